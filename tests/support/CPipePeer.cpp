// The scripted printer side of the command and reply pipes.
#include "CPipePeer.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "CFdRedirect.h"

namespace {

constexpr uint8_t kStartByte = 0xA5;
constexpr uint16_t kDataBlockCommand = 0x8309;   // header of 11 bytes, data after the reply
constexpr uint64_t kCommandHeaderBytes = 6;
constexpr uint64_t kDataBlockHeaderBytes = 11;
constexpr size_t kReadChunk = 65536;

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

int PollTimeout(uint64_t dwMilliSeconds) {
    if (dwMilliSeconds == CPipePeer::kForever) return -1;
    return dwMilliSeconds > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(dwMilliSeconds);
}

}  // namespace

CPipePeer::CPipePeer()
    : m_fdCommand(-1), m_fdReply(-1), m_fdWake{-1, -1}, m_bStop(false), m_dwPending(0),
      m_bCompleted(false), m_bSawEof(false) {
    if (pipe2(m_fdWake, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_fdWake[0] = -1;
        m_fdWake[1] = -1;
    }
}

CPipePeer::~CPipePeer() {
    Stop();
    CloseFd(m_fdCommand);
    CloseFd(m_fdReply);
    CloseFd(m_fdWake[0]);
    CloseFd(m_fdWake[1]);
}

CPipePeer& CPipePeer::ReadBytes(uint64_t dwCount) {
    m_vecSteps.push_back({eReadBytes, dwCount, {}});
    return *this;
}
CPipePeer& CPipePeer::ReadFrame() {
    m_vecSteps.push_back({eReadFrame, 0, {}});
    return *this;
}
CPipePeer& CPipePeer::ReadHeader() {
    m_vecSteps.push_back({eReadHeader, 0, {}});
    return *this;
}
CPipePeer& CPipePeer::ReadPending() {
    m_vecSteps.push_back({eReadPending, 0, {}});
    return *this;
}
CPipePeer& CPipePeer::Reply(const std::vector<uint8_t>& vecBytes) {
    m_vecSteps.push_back({eReply, 0, vecBytes});
    return *this;
}
CPipePeer& CPipePeer::Delay(uint64_t dwMilliSeconds) {
    m_vecSteps.push_back({eDelay, dwMilliSeconds, {}});
    return *this;
}
CPipePeer& CPipePeer::Stall(uint64_t dwMilliSeconds) {
    m_vecSteps.push_back({eStall, dwMilliSeconds, {}});
    return *this;
}
CPipePeer& CPipePeer::Drain() {
    m_vecSteps.push_back({eDrain, 0, {}});
    return *this;
}
CPipePeer& CPipePeer::CloseReply() {
    m_vecSteps.push_back({eCloseReply, 0, {}});
    return *this;
}
CPipePeer& CPipePeer::CloseCommand() {
    m_vecSteps.push_back({eCloseCommand, 0, {}});
    return *this;
}

bool CPipePeer::Start(int fdCommandRead, int fdReplyWrite) {
    if (m_thread.joinable() || m_fdCommand >= 0 || m_fdReply >= 0 || fdCommandRead < 0 ||
        m_fdWake[0] < 0) {
        if (fdCommandRead >= 0) close(fdCommandRead);
        if (fdReplyWrite >= 0) close(fdReplyWrite);
        return false;
    }
    m_fdCommand = fdCommandRead;
    m_fdReply = fdReplyWrite;   // may be -1: replies then fail
    m_thread = std::thread(&CPipePeer::Run, this);
    return true;
}

bool CPipePeer::Start(CFdRedirect& redirect) {
    int fdCommand = redirect.TakeCommandReadFd();
    int fdReply = redirect.TakeReplyWriteFd();
    return Start(fdCommand, fdReply);
}

void CPipePeer::Join() {
    if (m_thread.joinable()) m_thread.join();
}

void CPipePeer::Stop() {
    m_bStop = true;
    if (m_fdWake[1] >= 0) {
        const uint8_t byWake = 1;
        ssize_t nIgnored = write(m_fdWake[1], &byWake, 1);
        (void)nIgnored;   // a full wake pipe already wakes the thread
    }
    Join();
}

std::vector<uint8_t> CPipePeer::Received() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vecReceived;
}

std::vector<std::vector<uint8_t>> CPipePeer::Units() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vecUnits;
}

bool CPipePeer::Completed() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bCompleted;
}

bool CPipePeer::SawEof() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bSawEof;
}

std::string CPipePeer::Error() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strError;
}

void CPipePeer::Run() {
    for (const tagSTEP& step : m_vecSteps) {
        // A Stop() between steps skips the rest; a Drain reached just then
        // still collects what is in the pipe, as a running one would.
        if (m_bStop && step.eKind != eDrain) return;
        if (!RunStep(step)) return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bCompleted = true;
}

bool CPipePeer::RunStep(const tagSTEP& step) {
    switch (step.eKind) {
    case eReadBytes:
    case eReadPending: {
        uint64_t dwCount = step.eKind == eReadBytes ? step.dwValue : m_dwPending;
        if (step.eKind == eReadPending) m_dwPending = 0;
        std::vector<uint8_t> vecUnit;
        EIo eIo = ReadExact(dwCount, vecUnit);
        Record(vecUnit);
        return eIo == eIoOk;
    }
    case eReadFrame:
        return ReadFrameHead(true);
    case eReadHeader:
        return ReadFrameHead(false);
    case eReply: {
        size_t nDone = 0;
        while (nDone < step.vecBytes.size()) {
            if (m_fdReply < 0) {
                Fail("reply pipe is closed");
                return false;
            }
            pollfd fds[2] = {{m_fdReply, POLLOUT, 0}, {m_fdWake[0], POLLIN, 0}};
            int nReady = poll(fds, 2, -1);
            if (nReady < 0 && errno == EINTR) continue;
            if (nReady < 0) {
                Fail(std::string("poll on the reply pipe: ") + strerror(errno));
                return false;
            }
            if (fds[1].revents != 0 || m_bStop) return false;
            ssize_t nWritten = write(m_fdReply, step.vecBytes.data() + nDone, step.vecBytes.size() - nDone);
            if (nWritten < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (nWritten < 0) {
                Fail(std::string("write to the reply pipe: ") + strerror(errno));
                return false;
            }
            nDone += static_cast<size_t>(nWritten);
        }
        return true;
    }
    case eDelay:
    case eStall:
        return WaitStop(step.dwValue);
    case eDrain: {
        std::vector<uint8_t> vecUnit;
        EIo eIo = ReadExact(UINT64_MAX, vecUnit);
        if (eIo == eIoStopped) DrainAvailable(vecUnit);
        Record(vecUnit);
        if (eIo == eIoEof) {
            // End of file is how a drain is meant to end.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bSawEof = false;
            return true;
        }
        return false;
    }
    case eCloseReply:
        CloseFd(m_fdReply);
        return true;
    case eCloseCommand:
        CloseFd(m_fdCommand);
        return true;
    }
    return false;
}

// Reads the header of the next frame; with bWholeFrame also its parameter
// bytes (except the data of a 0x8309 block, which follow the reply).
bool CPipePeer::ReadFrameHead(bool bWholeFrame) {
    std::vector<uint8_t> vecUnit;
    EIo eIo = ReadExact(kCommandHeaderBytes, vecUnit);
    if (eIo != eIoOk) {
        Record(vecUnit);
        return false;
    }
    if (vecUnit[0] != kStartByte) {
        Record(vecUnit);
        Fail("frame does not start with 0xA5");
        return false;
    }
    const uint16_t wCode = static_cast<uint16_t>((vecUnit[4] << 8) | vecUnit[5]);
    if (wCode == kDataBlockCommand) {
        eIo = ReadExact(kDataBlockHeaderBytes - kCommandHeaderBytes, vecUnit);
        Record(vecUnit);
        if (eIo != eIoOk) return false;
        const uint64_t dwN = (static_cast<uint64_t>(vecUnit[1]) << 16) | (static_cast<uint64_t>(vecUnit[2]) << 8) |
                             vecUnit[6];
        m_dwPending = dwN >= 8 ? dwN - 8 : 0;
        return true;
    }
    const uint64_t dwLength = (static_cast<uint64_t>(vecUnit[1]) << 8) | vecUnit[2];
    const uint64_t dwRest = dwLength >= 3 ? dwLength - 3 : 0;
    if (!bWholeFrame) {
        Record(vecUnit);
        m_dwPending = dwRest;
        return true;
    }
    m_dwPending = 0;
    eIo = ReadExact(dwRest, vecUnit);
    Record(vecUnit);
    return eIo == eIoOk;
}

// Appends up to dwCount bytes to vecOut; UINT64_MAX reads until end of file.
CPipePeer::EIo CPipePeer::ReadExact(uint64_t dwCount, std::vector<uint8_t>& vecOut) {
    uint8_t byBuffer[kReadChunk];
    uint64_t dwGot = 0;
    while (dwGot < dwCount) {
        if (m_fdCommand < 0) {
            Fail("command pipe is closed");
            return eIoError;
        }
        pollfd fds[2] = {{m_fdCommand, POLLIN, 0}, {m_fdWake[0], POLLIN, 0}};
        int nReady = poll(fds, 2, -1);
        if (nReady < 0 && errno == EINTR) continue;
        if (nReady < 0) {
            Fail(std::string("poll on the command pipe: ") + strerror(errno));
            return eIoError;
        }
        if (fds[1].revents != 0 || m_bStop) return eIoStopped;
        const uint64_t dwWant = dwCount - dwGot < kReadChunk ? dwCount - dwGot : kReadChunk;
        ssize_t nRead = read(m_fdCommand, byBuffer, static_cast<size_t>(dwWant));
        if (nRead < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (nRead < 0) {
            Fail(std::string("read from the command pipe: ") + strerror(errno));
            return eIoError;
        }
        if (nRead == 0) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bSawEof = true;
            return eIoEof;
        }
        vecOut.insert(vecOut.end(), byBuffer, byBuffer + nRead);
        dwGot += static_cast<uint64_t>(nRead);
    }
    return eIoOk;
}

// Collects what is already in the command pipe without waiting.
void CPipePeer::DrainAvailable(std::vector<uint8_t>& vecOut) {
    if (m_fdCommand < 0) return;
    int nFlags = fcntl(m_fdCommand, F_GETFL);
    if (nFlags < 0 || fcntl(m_fdCommand, F_SETFL, nFlags | O_NONBLOCK) != 0) return;
    uint8_t byBuffer[kReadChunk];
    for (;;) {
        ssize_t nRead = read(m_fdCommand, byBuffer, sizeof(byBuffer));
        if (nRead < 0 && errno == EINTR) continue;
        if (nRead <= 0) break;
        vecOut.insert(vecOut.end(), byBuffer, byBuffer + nRead);
    }
    fcntl(m_fdCommand, F_SETFL, nFlags);
}

// Waits dwMilliSeconds or until Stop(); false when stopped.
bool CPipePeer::WaitStop(uint64_t dwMilliSeconds) {
    pollfd fd = {m_fdWake[0], POLLIN, 0};
    int nReady;
    do {
        nReady = poll(&fd, 1, PollTimeout(dwMilliSeconds));
    } while (nReady < 0 && errno == EINTR);
    return nReady == 0 && !m_bStop;
}

void CPipePeer::Record(const std::vector<uint8_t>& vecUnit) {
    if (vecUnit.empty()) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vecReceived.insert(m_vecReceived.end(), vecUnit.begin(), vecUnit.end());
    m_vecUnits.push_back(vecUnit);
}

void CPipePeer::Fail(const std::string& strWhy) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_strError.empty()) m_strError = strWhy;
}
