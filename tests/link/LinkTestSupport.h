// Helpers shared by the link tests: running code in the test process with
// fd 1 and fd 3 on pipes to a scripted peer, test data, and private log
// files under /tmp.
#ifndef VL_TESTS_LINK_LINKTESTSUPPORT_H
#define VL_TESTS_LINK_LINKTESTSUPPORT_H

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "CFdRedirect.h"
#include "CPipePeer.h"

namespace vltest {

// Runs fnBody with fd 1 and fd 3 on pipes whose printer ends the already
// scripted lpPeer plays, and puts the descriptors back before returning.
// Returns the time fnBody took in milliseconds, or UINT64_MAX when the pipes
// could not be set up. The peer is left running: the caller Join()s or
// Stop()s it. fnBody must not assert (fd 1 is a pipe while it runs).
inline uint64_t RunWithPeer(CPipePeer& peer, EVL_BACK_CHANNEL eBack, const std::function<void()>& fnBody) {
    CFdRedirect redirect(eBack);
    if (!redirect.IsActive() || !peer.Start(redirect))
        return UINT64_MAX;
    const auto tStart = std::chrono::steady_clock::now();
    fnBody();
    const auto tEnd = std::chrono::steady_clock::now();
    redirect.Restore();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - tStart).count());
}

// dwLen bytes of a pattern that does not repeat within a block or a pipe's
// worth of data, so a lost, doubled or reordered piece shows.
inline std::vector<uint8_t> PatternBytes(uint64_t dwLen) {
    std::vector<uint8_t> vecData(dwLen);
    for (uint64_t i = 0; i < dwLen; ++i)
        vecData[i] = static_cast<uint8_t>((i * 131 + (i >> 8) * 7 + 3) & 0xFF);
    return vecData;
}

// A log name unique to the running test and process, and its path.
inline std::string UniqueLogName(const std::string& strSuffix = "") {
    const ::testing::TestInfo* lpInfo = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string strName = std::string("VlLinkTest-") + lpInfo->test_suite_name() + "-" + lpInfo->name() + "-" +
                          std::to_string(getpid()) + strSuffix;
    for (char& ch : strName)
        if (ch == '/')
            ch = '_';
    return strName;
}

inline std::string LogPath(const std::string& strName) {
    return "/tmp/" + strName + ".log";
}

// Removes the file when the test ends.
class CFileRemover {
public:
    explicit CFileRemover(std::string strPath) : m_strPath(std::move(strPath)) { unlink(m_strPath.c_str()); }
    ~CFileRemover() { unlink(m_strPath.c_str()); }
    CFileRemover(const CFileRemover&) = delete;
    CFileRemover& operator=(const CFileRemover&) = delete;

private:
    std::string m_strPath;
};

}  // namespace vltest

#endif  // VL_TESTS_LINK_LINKTESTSUPPORT_H
