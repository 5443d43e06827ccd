// CUsbLink: block writes to fd 1 and back-channel reads from fd 3, each with
// a bound (10 seconds unless set otherwise), and the optional hex log of the traffic.
#include "CUsbLink.h"

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstring>

#include <cups/sidechannel.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Pause.h"
#include "PrivateFile.h"

namespace {

constexpr uint64_t kBlockSize = 8192;
constexpr int kBackChannelFd = 3;
constexpr uint64_t kLargeWriteBytes = 1048576;  // above this a complete write pauses
constexpr uint64_t kLargeWritePauseMs = 1000;
constexpr uint64_t kMaxDumpBytes = 256;  // larger writes get a summary line
constexpr uint64_t kDumpPieceBytes = 1024;
constexpr size_t kLogPathBytes = 512;
constexpr size_t kLogMessageBytes = 1024;

using CClock = std::chrono::steady_clock;

long long MsUntil(CClock::time_point tDeadline) {
    long long nMs = std::chrono::duration_cast<std::chrono::milliseconds>(tDeadline - CClock::now()).count();
    return nMs > 0 ? nMs : 0;
}

// Makes a descriptor non-blocking for the life of the object and puts its
// original flags back afterwards. A descriptor that is not open is left
// alone (the wait on it then fails and reports it).
class CNonBlockingScope {
public:
    explicit CNonBlockingScope(int fd) : m_fd(fd), m_nFlags(fcntl(fd, F_GETFL)) {
        if (m_nFlags >= 0 && (m_nFlags & O_NONBLOCK) == 0)
            fcntl(m_fd, F_SETFL, m_nFlags | O_NONBLOCK);
    }
    ~CNonBlockingScope() {
        if (m_nFlags >= 0 && (m_nFlags & O_NONBLOCK) == 0)
            fcntl(m_fd, F_SETFL, m_nFlags);
    }
    CNonBlockingScope(const CNonBlockingScope&) = delete;
    CNonBlockingScope& operator=(const CNonBlockingScope&) = delete;

private:
    int m_fd;
    int m_nFlags;
};

// Waits up to nWaitMs (not negative) for standard output to take bytes:
// select()'s result, 1 when it has room, 0 after the time, -1 on failure
// (errno tells why).
int WaitForRoom(long long nWaitMs) {
    fd_set fdsWrite;
    FD_ZERO(&fdsWrite);
    FD_SET(STDOUT_FILENO, &fdsWrite);
    timeval tvWait = {static_cast<time_t>(nWaitMs / 1000), static_cast<suseconds_t>((nWaitMs % 1000) * 1000)};
    return select(STDOUT_FILENO + 1, nullptr, &fdsWrite, nullptr, &tvWait);
}

}  // namespace

CUsbLink::CUsbLink()
    : m_dwBlockSize(kBlockSize), m_dwBlockDelay(0), m_byFlag(1), m_dwReserved(0), m_dwLogLevel(0),
      m_fpLog(nullptr, fclose), m_lpfnCancelled(nullptr), m_lpCancelContext(nullptr),
      m_dwTimeoutMs(USBLINK_DEFAULT_TIMEOUT_MS) {
    (void)m_byFlag;  // kept for the record's layout; read by no operation
    (void)m_dwReserved;
}

CUsbLink::~CUsbLink() {
    if (m_fpLog) {
        LOG_STRING(USBLINK_LOG_SUMMARY, "========================== End ========================\n\n");
        m_fpLog.reset();
    }
}

uint8_t CUsbLink::WriteData(const uint8_t* lpData, uint64_t dwLen, uint64_t* lpdwSent) {
    uint64_t dwSentLocal = 0;
    uint64_t& dwSent = lpdwSent != nullptr ? *lpdwSent : dwSentLocal;

    LOG_STRING(USBLINK_LOG_DETAIL, "CUsbLink::WriteData(), dwLen = %d,\n", static_cast<int>(dwLen));
    dwSent = 0;
    uint8_t byRet = USBLINK_WRITE_OK;
    uint64_t dwRemain = dwLen;
    uint64_t dwBlockLen = m_dwBlockSize;
    if (lpData == nullptr && dwLen != 0) {
        LOG_STRING(USBLINK_LOG_SUMMARY, "CUsbLink::WriteData(), no data, dwLen = %d,\n", static_cast<int>(dwLen));
        return USBLINK_WRITE_NONE;
    }

    // Whatever sits in the stdout stream must reach the printer before our
    // bytes; from here on the descriptor is written directly.
    fflush(stdout);
    // A writable descriptor only promises room for some bytes, not for a
    // whole block: written non-blocking, a block the reader does not take at
    // once goes out in parts, each pass bounded by the timeout.
    CNonBlockingScope nonBlocking(STDOUT_FILENO);

    const uint8_t* lpPos = lpData;
    CClock::time_point tDeadline = CClock::now() + std::chrono::milliseconds(m_dwTimeoutMs);
    // A pass writes first and waits only when the pipe has no room, so a
    // reader that keeps up costs one system call per block. With the detail
    // log on, every pass waits first, so the log shows each pass's wait.
    const bool bDetailLog = m_dwLogLevel >= USBLINK_LOG_DETAIL;
    bool bWaitFirst = bDetailLog;
    while (dwRemain > 0) {
        if (dwRemain < m_dwBlockSize)
            dwBlockLen = dwRemain;

        if (bWaitFirst) {
            // Wait for room: the timeout from the last progress.
            const int nSelect = WaitForRoom(MsUntil(tDeadline));
            LOG_STRING(USBLINK_LOG_DETAIL, "[W0]: select() return = %d,\n", nSelect);
            // A signal (a cancel, for one) does not end the block: wait again,
            // still bounded by the deadline.
            if (nSelect == -1 && errno == EINTR && MsUntil(tDeadline) > 0)
                continue;
            if (nSelect == -1) {
                LOG_STRING(USBLINK_LOG_SUMMARY, "[W0]: select() return = -1,\n");
                return USBLINK_WRITE_WAIT_FAIL;
            }
            if (nSelect == 0) {
                LOG_STRING(USBLINK_LOG_SUMMARY, "[W0]: select() return = 0,\n");
                return USBLINK_WRITE_TIMEOUT;
            }
        }

        ssize_t nWritten = write(STDOUT_FILENO, lpPos, static_cast<size_t>(dwBlockLen));
        const int nErrno = errno;
        const uint64_t dwWritten = nWritten > 0 ? static_cast<uint64_t>(nWritten) : 0;
        LOG_STRING(USBLINK_LOG_DETAIL, "CUsbLink::WriteData:: fwrite(), dwWriteLen = %d, dwBytesWritten = %d,\n",
                   static_cast<int>(dwBlockLen), static_cast<int>(dwWritten));
        // No room (after all), or a signal: wait, still bounded by the deadline.
        // Any other failure of a write that was not waited for is looked at
        // again after the wait, which reports a descriptor that cannot be
        // waited on as before.
        if (nWritten < 0 && (!bWaitFirst || nErrno == EAGAIN || nErrno == EWOULDBLOCK || nErrno == EINTR)) {
            bWaitFirst = true;
            continue;
        }

        if (dwWritten == dwBlockLen) {
            byRet = USBLINK_WRITE_OK;
        } else if (dwWritten == 0) {
            byRet = USBLINK_WRITE_NONE;
        }
        lpPos += dwWritten;
        dwRemain -= dwWritten;
        dwSent += dwWritten;

        if (byRet == USBLINK_WRITE_NONE) {
            LOG_STRING(USBLINK_LOG_SUMMARY, "[W1]: write() failed, errno = %d,\n", nErrno);
            break;
        }
        if (m_dwBlockDelay != 0)
            VlPause(m_dwBlockDelay);
        tDeadline = CClock::now() + std::chrono::milliseconds(m_dwTimeoutMs);
        // A part of a block means the pipe is full: wait before the rest.
        bWaitFirst = bDetailLog || dwWritten < dwBlockLen;
    }

    if (dwSent > kMaxDumpBytes) {
        LOG_STRING(USBLINK_LOG_SUMMARY, "OUT> dwDataLen = %d, dwSendRtrn = %d,\n", static_cast<int>(dwLen),
                   static_cast<int>(dwSent));
    } else {
        LOG_BUFFER(USBLINK_LOG_SUMMARY, lpData, dwSent, USBLINK_DIR_OUT);
    }

    // A large transfer gets a second for the printer to take it in.
    if (byRet == USBLINK_WRITE_OK && dwLen > kLargeWriteBytes)
        VlPause(kLargeWritePauseMs);
    return byRet;
}

uint8_t CUsbLink::ReadData(uint8_t* lpBuffer, uint64_t dwSize, uint64_t* lpdwReceived) {
    uint64_t dwReceivedLocal = 0;
    uint64_t& dwReceived = lpdwReceived != nullptr ? *lpdwReceived : dwReceivedLocal;

    dwReceived = 0;
    uint64_t dwTotal = 0;
    uint64_t dwRemain = dwSize;
    uint64_t dwReadLen = m_dwBlockSize;
    LOG_STRING(USBLINK_LOG_DETAIL, "CUsbLink::ReadData(), Length To Read = %d,\n", static_cast<int>(dwSize));
    // Only a cancel that comes during this call cuts its waits.
    const bool bCuttable = m_lpfnCancelled != nullptr && !IsCancelled();

    while (lpBuffer != nullptr && dwTotal < dwSize) {
        if (dwRemain < m_dwBlockSize)
            dwReadLen = dwRemain;
        ssize_t nRead = ReadBackChannelBounded(lpBuffer + dwTotal, dwReadLen, bCuttable);
        LOG_STRING(USBLINK_LOG_DETAIL, "[R]:: dwBytesRead = %d, dwReadLen = %d,\n", static_cast<int>(nRead),
                   static_cast<int>(dwReadLen));
        // Nothing within the timeout, an error, or end of file: the printer
        // side closed, so waiting again would never bring more.
        if (nRead < 1)
            break;
        dwTotal += static_cast<uint64_t>(nRead);
        dwRemain -= static_cast<uint64_t>(nRead);
        LOG_STRING(USBLINK_LOG_DETAIL, "[R]:: dwReadTotal = %d, dwSize = %d, dwBytesRead = %d,\n",
                   static_cast<int>(dwTotal), static_cast<int>(dwSize), static_cast<int>(nRead));
    }

    dwReceived = dwTotal;
    uint8_t byRet = USBLINK_READ_OK;
    if (dwTotal != dwSize)
        byRet = dwTotal == 0 ? USBLINK_READ_NONE : USBLINK_READ_PART;
    LOG_BUFFER(USBLINK_LOG_SUMMARY, lpBuffer, dwTotal < kMaxDumpBytes ? dwTotal : kMaxDumpBytes, USBLINK_DIR_IN);
    return byRet;
}

// One back-channel read of at most dwLen bytes, bounded by the link's
// timeout. cupsBackChannelRead alone cannot be trusted with the
// wait: it retries its select forever when fd 3 is not open, and after a
// select timeout it still calls read, which never returns on a blocking
// back channel whose printer stays silent. So the wait happens here, and
// cupsBackChannelRead is called with timeout 0 only once fd 3 has data or
// has been closed by the printer side, when its read cannot block. With
// bCuttable the wait looks at the cancel check at least every
// USBLINK_CANCEL_SLICE_MS and gives up once it is set.
// Returns the bytes read, 0 at end of file, -1 on timeout, cancel or error.
ssize_t CUsbLink::ReadBackChannelBounded(uint8_t* lpBuffer, uint64_t dwLen, bool bCuttable) {
    if (fcntl(kBackChannelFd, F_GETFD) == -1)
        return -1;  // fd 3 not open
    const CClock::time_point tDeadline = CClock::now() + std::chrono::milliseconds(m_dwTimeoutMs);
    for (;;) {
        if (bCuttable && IsCancelled()) {
            LOG_STRING(USBLINK_LOG_SUMMARY, "[R]: wait ended by a cancel,\n");
            return -1;
        }
        long long nWaitMs = MsUntil(tDeadline);
        if (bCuttable && nWaitMs > static_cast<long long>(USBLINK_CANCEL_SLICE_MS))
            nWaitMs = static_cast<long long>(USBLINK_CANCEL_SLICE_MS);
        pollfd fdWait = {kBackChannelFd, POLLIN, 0};
        int nReady = poll(&fdWait, 1, static_cast<int>(nWaitMs));
        if ((nReady == 0 || (nReady < 0 && errno == EINTR)) && MsUntil(tDeadline) > 0)
            continue;
        if (nReady <= 0)
            return -1;  // timeout or failed wait
        if ((fdWait.revents & POLLNVAL) != 0)
            return -1;
        ssize_t nRead = cupsBackChannelRead(reinterpret_cast<char*>(lpBuffer), static_cast<size_t>(dwLen), 0.0);
        // Readiness that vanished before the read: wait again for the rest of the time.
        if (nRead < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) && MsUntil(tDeadline) > 0)
            continue;
        return nRead;
    }
}

EUsbLinkWait CUsbLink::WaitForInput(uint64_t dwMs) {
    if (fcntl(kBackChannelFd, F_GETFD) == -1)
        return USBLINK_WAIT_READY;  // the read reports the missing channel
    const CClock::time_point tDeadline = CClock::now() + std::chrono::milliseconds(dwMs);
    for (;;) {
        if (IsCancelled())
            return USBLINK_WAIT_CANCELLED;
        long long nWaitMs = MsUntil(tDeadline);
        if (nWaitMs <= 0)
            return USBLINK_WAIT_TIMEOUT;
        if (nWaitMs > static_cast<long long>(USBLINK_CANCEL_SLICE_MS))
            nWaitMs = static_cast<long long>(USBLINK_CANCEL_SLICE_MS);
        pollfd fdWait = {kBackChannelFd, POLLIN, 0};
        const int nReady = poll(&fdWait, 1, static_cast<int>(nWaitMs));
        if (nReady > 0 || (nReady < 0 && errno != EINTR))
            return USBLINK_WAIT_READY;
    }
}

uint64_t CUsbLink::DiscardInput(uint64_t dwQuietMs, uint64_t dwLimitMs) {
    if (fcntl(kBackChannelFd, F_GETFD) == -1)
        return 0;
    const CClock::time_point tLimit = CClock::now() + std::chrono::milliseconds(dwLimitMs);
    uint64_t dwDropped = 0;
    uint8_t byDrop[512];
    for (;;) {
        long long nWaitMs = MsUntil(tLimit);
        if (nWaitMs > static_cast<long long>(dwQuietMs))
            nWaitMs = static_cast<long long>(dwQuietMs);
        if (nWaitMs <= 0)
            break;
        pollfd fdWait = {kBackChannelFd, POLLIN, 0};
        const int nReady = poll(&fdWait, 1, static_cast<int>(nWaitMs));
        if (nReady < 0 && errno == EINTR)
            continue;
        // Quiet for the whole time, a failed wait, or a closed channel: done.
        if (nReady <= 0 || (fdWait.revents & POLLNVAL) != 0)
            break;
        const ssize_t nRead = cupsBackChannelRead(reinterpret_cast<char*>(byDrop), sizeof(byDrop), 0.0);
        if (nRead < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (nRead <= 0)
            break;
        dwDropped += static_cast<uint64_t>(nRead);
    }
    LOG_STRING(USBLINK_LOG_SUMMARY, "CUsbLink::DiscardInput(), dwDropped = %d,\n", static_cast<int>(dwDropped));
    return dwDropped;
}

void CUsbLink::SetLogEnable(uint64_t dwLevel, const char* lpName, bool bFlag) {
    (void)bFlag;
    m_dwLogLevel = dwLevel;
    if (dwLevel == 0) {
        m_fpLog.reset();
        return;
    }

    bool bOpenedNow = false;
    if (!m_fpLog) {
        // The log stays directly under /tmp: a name with a '/' or one whose
        // path does not fit the 512-byte path buffer opens nothing.
        const char* lpBase = (lpName != nullptr && lpName[0] != '\0') ? lpName : "DravoCmd";
        char szPath[kLogPathBytes];
        int nPathLen = snprintf(szPath, sizeof(szPath), "/tmp/%s.log", lpBase);
        if (strchr(lpBase, '/') == nullptr && nPathLen > 0 && static_cast<size_t>(nPathLen) < sizeof(szPath)) {
            FILE* fpLog = VlOpenPrivateFile(szPath, "a");
            if (fpLog != nullptr) {
                m_fpLog.reset(fpLog);
                bOpenedNow = true;
            }
        }
    }
    if (m_fpLog) {
        fseek(m_fpLog.get(), 0, SEEK_END);
        if (bOpenedNow)
            LOG_STRING(USBLINK_LOG_SUMMARY, "========================== Start ========================\n\n");
    }
}

void CUsbLink::LOG_STRING(uint64_t dwLevel, const char* lpFormat, ...) {
    if (m_dwLogLevel == 0 || !m_fpLog || m_dwLogLevel < dwLevel || lpFormat == nullptr)
        return;
    char szMessage[kLogMessageBytes] = {0};
    va_list args;
    va_start(args, lpFormat);
    vsnprintf(szMessage, sizeof(szMessage), lpFormat, args);  // longer messages are cut
    va_end(args);
    fwrite(szMessage, 1, strlen(szMessage), m_fpLog.get());
    fflush(m_fpLog.get());
}

void CUsbLink::LOG_BUFFER(uint64_t dwLevel, const uint8_t* lpData, uint64_t dwLen, int nDirection) {
    if (lpData == nullptr || m_dwLogLevel == 0 || !m_fpLog || m_dwLogLevel < dwLevel)
        return;
    static const char kHex[] = "0123456789ABCDEF";
    FILE* fpLog = m_fpLog.get();

    const char* lpPrefix = nDirection == USBLINK_DIR_OUT ? "OUT> " : nDirection == USBLINK_DIR_IN ? "IN > " : "--> ";
    fseek(fpLog, 0, SEEK_END);
    fputs(lpPrefix, fpLog);
    // An empty or multi-piece dump starts its values on the next line.
    if (dwLen == 0 || dwLen > kDumpPieceBytes)
        fputs("\n", fpLog);

    // Pieces of up to 1024 bytes: 16 values a line, later lines indented by
    // five spaces to stand under the values after "OUT> " / "IN > ".
    // Worst case 1024 * 3 + 63 * 6 + 2 characters, well inside the buffer.
    for (uint64_t dwOffset = 0; dwOffset < dwLen; dwOffset += kDumpPieceBytes) {
        const uint64_t dwPiece = dwLen - dwOffset < kDumpPieceBytes ? dwLen - dwOffset : kDumpPieceBytes;
        char szText[4096];
        size_t nPos = 0;
        for (uint64_t i = 0; i < dwPiece; ++i) {
            if (i != 0 && i % 16 == 0) {
                memcpy(szText + nPos, "\n     ", 6);
                nPos += 6;
            }
            const uint8_t byValue = lpData[dwOffset + i];
            szText[nPos++] = kHex[byValue >> 4];
            szText[nPos++] = kHex[byValue & 0x0F];
            szText[nPos++] = ' ';
        }
        szText[nPos++] = '\n';
        fwrite(szText, 1, nPos, fpLog);
    }
    if (nDirection != USBLINK_DIR_OUT && nDirection != USBLINK_DIR_IN)
        fputs("\n", fpLog);
    fflush(fpLog);
}
