// Process-wide set-up of the fuzz harnesses.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "FuzzEnv.h"
#include "Pause.h"
#include "Util0.h"

namespace {

std::string g_strTrace;
std::vector<std::string> g_vecScratch;

void NoPause(uint64_t) {}

void RemoveScratch() {
    for (const std::string& strPath : g_vecScratch)
        unlink(strPath.c_str());
}

}  // namespace

std::string VlFuzzScratchPath(const char* lpStem) {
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

bool VlFuzzWriteFile(const std::string& strPath, const uint8_t* lpData, size_t nSize) {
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

void VlFuzzInit() {
    VlSetPauseHook(NoPause);
    g_strTrace = VlFuzzScratchPath("trace.log");
    VlSetTracePath(g_strTrace.c_str());
}

void VlFuzzNewInput() {
    // Created 0600 by this process, so the trace accepts it.
    VlFuzzWriteFile(g_strTrace, nullptr, 0);
}

void VlFuzzQuietStderr(bool bQuiet) {
    // Only the C stream changes: the filter's lines go to /dev/null, while
    // libFuzzer (its own stream, taken at start-up) and the sanitizers
    // (fd 2 itself) still report a failure in the middle of the call.
    static FILE* s_lpNull = fopen("/dev/null", "w");
    static FILE* s_lpRealStderr = stderr;
    if (s_lpNull == nullptr)
        return;
    fflush(stderr);
    stderr = bQuiet ? s_lpNull : s_lpRealStderr;
}
