// Process-wide set-up of the fuzz harnesses.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "CScratchDir.h"
#include "FuzzEnv.h"
#include "Pause.h"
#include "Util0.h"

namespace {

std::string g_strTrace;

void NoPause(uint64_t) {}

// The process's scratch folder, removed with its files when the process
// exits.
const CScratchDir& Scratch() {
    static const CScratchDir s_Dir("vl-fuzz-");
    if (s_Dir.Path().empty()) {
        fprintf(stderr, "cannot make a scratch folder under /tmp\n");
        exit(1);
    }
    return s_Dir;
}

}  // namespace

std::string VlFuzzScratchPath(const char* lpStem) {
    return Scratch().Path() + "/" + lpStem;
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
