// Process-wide set-up of the fuzz harnesses.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <sanitizer/common_interface_defs.h>

#include "FuzzEnv.h"
#include "Pause.h"
#include "Util0.h"

namespace {

int g_fdRealStderr = -1;
int g_fdNull = -1;
std::string g_strTrace;
std::vector<std::string> g_vecScratch;

void NoPause(uint64_t) {}

void RemoveScratch()
{
    for (const std::string& strPath : g_vecScratch)
        unlink(strPath.c_str());
}

}  // namespace

std::string VlFuzzScratchPath(const char* lpStem)
{
    const std::string strPath = "/tmp/vl-fuzz-" + std::to_string(getpid()) + "-" + lpStem;
    if (g_vecScratch.empty())
        atexit(RemoveScratch);
    for (const std::string& str : g_vecScratch) {
        if (str == strPath)
            return strPath;
    }
    g_vecScratch.push_back(strPath);
    return strPath;
}

bool VlFuzzWriteFile(const std::string& strPath, const uint8_t* lpData, size_t nSize)
{
    const int fd = open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    size_t nDone = 0;
    while (nDone < nSize) {
        const ssize_t n = write(fd, lpData + nDone, nSize - nDone);
        if (n <= 0)
            break;
        nDone += static_cast<size_t>(n);
    }
    close(fd);
    return nDone == nSize;
}

void VlFuzzInit()
{
    VlSetPauseHook(NoPause);
    g_strTrace = VlFuzzScratchPath("trace.log");
    VlSetTracePath(g_strTrace.c_str());
    g_fdRealStderr = fcntl(2, F_DUPFD_CLOEXEC, 10);
    g_fdNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (g_fdRealStderr >= 0)
        __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(g_fdRealStderr)));
}

void VlFuzzNewInput()
{
    // Created 0600 by this process, so the trace accepts it.
    VlFuzzWriteFile(g_strTrace, nullptr, 0);
}

void VlFuzzQuietStderr(bool bQuiet)
{
    if (g_fdNull < 0 || g_fdRealStderr < 0)
        return;
    fflush(stderr);
    dup2(bQuiet ? g_fdNull : g_fdRealStderr, 2);
}
