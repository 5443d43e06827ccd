// The virtual printer's read loop and descriptor helpers.
#include "VpSession.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "Pause.h"
#include "VpPrinter.h"

int VpServe(CVpPrinter* lpPrinter, int fdIn, const VpReplyWriter& fnWrite, uint64_t dwSlowMs,
            const volatile sig_atomic_t* lpbStop, uint64_t dwDrainMs, uint64_t dwIdleMs) {
    // A slow reader takes small bites, so the filter feels every pause.
    const size_t kChunk = dwSlowMs != 0 ? 4096 : 65536;
    std::unique_ptr<uint8_t[]> lpBuffer(new uint8_t[kChunk]);
    bool bWriterAlive = true;
    auto tLastInput = std::chrono::steady_clock::now();
    while (!lpPrinter->IsClosed()) {
        if (lpbStop && *lpbStop) {
            // Stopped: what the driver still sends to close its job is taken
            // until the stream stays quiet.
            struct pollfd Poll = {fdIn, POLLIN, 0};
            if (dwDrainMs == 0 || poll(&Poll, 1, static_cast<int>(dwDrainMs)) <= 0)
                break;
        } else if (lpbStop || dwIdleMs != 0) {
            // The wait is cut into seconds at most, so a signal that lands just
            // before the wait is seen at the latest one second later, and a
            // sender quiet for too long is noticed in time.
            int nWaitMs = 1000;
            if (dwIdleMs != 0) {
                const uint64_t dwQuietMs = static_cast<uint64_t>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tLastInput)
                        .count());
                if (dwQuietMs >= dwIdleMs)
                    return ETIMEDOUT;
                nWaitMs = static_cast<int>(std::min<uint64_t>(1000, dwIdleMs - dwQuietMs));
            }
            struct pollfd Poll = {fdIn, POLLIN, 0};
            if (poll(&Poll, 1, nWaitMs) <= 0)
                continue;
        }
        const ssize_t nRead = read(fdIn, lpBuffer.get(), kChunk);
        if (nRead < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                struct pollfd Poll = {fdIn, POLLIN, 0};
                poll(&Poll, 1, 1000);
                continue;
            }
            return errno;
        }
        if (nRead == 0)
            break;
        tLastInput = std::chrono::steady_clock::now();
        lpPrinter->Feed(lpBuffer.get(), static_cast<size_t>(nRead));
        const std::vector<uint8_t> vecReply = lpPrinter->TakeReplies();
        // Once the filter stopped taking replies, later ones are dropped;
        // the stream is still read to its end so the filter never blocks.
        if (!vecReply.empty() && bWriterAlive)
            bWriterAlive = fnWrite(vecReply.data(), vecReply.size());
        if (dwSlowMs != 0)
            VlPause(dwSlowMs);
    }
    return 0;
}

bool VpWriteAll(int fd, const uint8_t* lpData, size_t nLen, int nTimeoutMs) {
    while (nLen != 0) {
        const ssize_t nWritten = write(fd, lpData, nLen);
        if (nWritten > 0) {
            lpData += nWritten;
            nLen -= static_cast<size_t>(nWritten);
            continue;
        }
        if (nWritten < 0 && errno == EINTR)
            continue;
        if (nWritten < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd Poll = {fd, POLLOUT, 0};
            if (poll(&Poll, 1, nTimeoutMs) <= 0 || (Poll.revents & (POLLERR | POLLHUP)))
                return false;
            continue;
        }
        return false;
    }
    return true;
}

bool VpMakeFolder(const std::string& strPath, std::string* lpError) {
    if (strPath.empty()) {
        if (lpError)
            *lpError = "empty folder name";
        return false;
    }
    for (size_t nPos = 1; nPos <= strPath.size(); ++nPos) {
        if (nPos != strPath.size() && strPath[nPos] != '/')
            continue;
        const std::string strPart = strPath.substr(0, nPos);
        if (mkdir(strPart.c_str(), 0755) != 0 && errno != EEXIST) {
            if (lpError)
                *lpError = "cannot create " + strPart + ": " + strerror(errno);
            return false;
        }
    }
    struct stat St;
    if (stat(strPath.c_str(), &St) != 0 || !S_ISDIR(St.st_mode)) {
        if (lpError)
            *lpError = strPath + " is not a folder";
        return false;
    }
    return true;
}
