// The debug dumps of the job engine under /tmp: names, contents, modes, and
// no symbolic link followed. These tests run alone (RUN_SERIAL).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "JobTestSupport.h"

namespace {

std::vector<uint8_t> ReadFile(const std::string& strPath)
{
    std::ifstream File(strPath, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

}  // namespace
