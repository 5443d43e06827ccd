// The scripted printer side of the command and reply pipes.
#include "CPipePeer.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "CFdRedirect.h"
#include "VlTestFrames.h"

namespace {

// Upper bound for one read() call, and the size of every stack buffer below.
constexpr size_t kReadChunk = 65536;

void CloseFd(int& fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// Maps kForever to poll's -1 (no limit) and clamps longer waits to INT_MAX because poll takes an
// int; 5000 ms stays 5000.
int PollTimeout(uint64_t dwMilliSeconds) {
    if (dwMilliSeconds == CPipePeer::kForever)
        return -1;
    return dwMilliSeconds > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(dwMilliSeconds);
}

}  // namespace

CPipePeer::CPipePeer()
    : m_nFirstStep(0), m_bEndWithDrain(false), m_fdCommand(-1), m_fdReply(-1), m_fdWake{-1, -1}, m_bStop(false),
      m_dwPending(0), m_bCompleted(false), m_bSawEof(false) {
    // The wake pipe is non-blocking so that Stop() never blocks on writing its byte; when it
    // cannot be made, both ends stay -1 and Start() refuses to run.
    if (pipe2(m_fdWake, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_fdWake[0] = -1;
        m_fdWake[1] = -1;
        return;
    }
    // The wake pipe must not sit on fd 1 or fd 3: a peer made before the
    // redirection (fd 3 is free when the test runs outside ctest) would lose
    // it to the reply pipe and take the printer's own bytes for a wake.
    for (int& fd : m_fdWake) {
        // When the copy fails the end simply keeps its low number.
        const int fdHigh = fcntl(fd, F_DUPFD_CLOEXEC, 10);
        if (fdHigh >= 0) {
            close(fd);
            fd = fdHigh;
        }
    }
}

// Stop() runs first so the thread has finished with the descriptors before they are closed.
CPipePeer::~CPipePeer() {
    Stop();
    CloseFd(m_fdCommand);
    CloseFd(m_fdReply);
    CloseFd(m_fdWake[0]);
    CloseFd(m_fdWake[1]);
}

// ReadBytes is the only step that carries its own time limit; every other step keeps the default
// kForever in dwWithinMs.
CPipePeer& CPipePeer::ReadBytes(uint64_t dwCount, uint64_t dwWithinMilliSeconds) {
    m_vecSteps.push_back({eReadBytes, dwCount, {}, dwWithinMilliSeconds});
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
CPipePeer& CPipePeer::Quiet(uint64_t dwMilliSeconds) {
    m_vecSteps.push_back({eQuiet, dwMilliSeconds, {}});
    return *this;
}
CPipePeer& CPipePeer::EndWithDrain() {
    m_bEndWithDrain = true;
    return *this;
}

// Refuses a second start, a missing command end or a missing wake pipe, and then closes the passed
// ends so the caller is left holding nothing open; a -1 reply end alone is accepted.
bool CPipePeer::Start(int fdCommandRead, int fdReplyWrite) {
    if (m_thread.joinable() || m_fdCommand >= 0 || m_fdReply >= 0 || fdCommandRead < 0 || m_fdWake[0] < 0) {
        if (fdCommandRead >= 0)
            close(fdCommandRead);
        if (fdReplyWrite >= 0)
            close(fdReplyWrite);
        return false;
    }
    m_fdCommand = fdCommandRead;
    m_fdReply = fdReplyWrite;  // may be -1: replies then fail
    // Leading close steps run here on the caller's thread, before the peer thread exists;
    // m_nFirstStep then makes RunSteps skip them.
    for (; m_nFirstStep < m_vecSteps.size(); ++m_nFirstStep) {
        const EStep eKind = m_vecSteps[m_nFirstStep].eKind;
        if (eKind != eCloseReply && eKind != eCloseCommand)
            break;
        RunStep(m_vecSteps[m_nFirstStep]);
    }
    m_thread = std::thread(&CPipePeer::Run, this);
    return true;
}

// Both ends are taken out of the redirect, so its destructor no longer closes them and this peer
// owns them.
bool CPipePeer::Start(CFdRedirect& redirect) {
    int fdCommand = redirect.TakeCommandReadFd();
    int fdReply = redirect.TakeReplyWriteFd();
    return Start(fdCommand, fdReply);
}

void CPipePeer::Join() {
    if (m_thread.joinable())
        m_thread.join();
}

// The flag is set before the byte is written so that a step woken by the byte sees it. The byte is
// never read back, so every later poll on m_fdWake[0] returns at once and each waiting step ends
// immediately.
void CPipePeer::Stop() {
    m_bStop = true;
    if (m_fdWake[1] >= 0) {
        const uint8_t byWake = 1;
        ssize_t nIgnored = write(m_fdWake[1], &byWake, 1);
        (void)nIgnored;  // a full wake pipe already wakes the thread
    }
    Join();
}

// These accessors copy under m_mutex, so they may be called while the thread runs; the values are
// final only after Join() or Stop().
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

// The final drain runs whether the steps ended normally or early; the reply end is closed before
// it, and if Stop() interrupts the read, the bytes already buffered are still taken.
void CPipePeer::Run() {
    RunSteps();
    if (!m_bEndWithDrain)
        return;
    CloseFd(m_fdReply);
    if (m_fdCommand < 0)
        return;
    std::vector<uint8_t> vecUnit;
    if (ReadExact(UINT64_MAX, vecUnit) == eIoStopped)
        DrainAvailable(vecUnit);
    Record(vecUnit);
}

void CPipePeer::RunSteps() {
    for (size_t n = m_nFirstStep; n < m_vecSteps.size(); ++n) {
        const tagSTEP& step = m_vecSteps[n];
        // A Stop() between steps skips the rest; a Drain reached just then
        // still collects what is in the pipe, as a running one would.
        if (m_bStop && step.eKind != eDrain)
            return;
        if (!RunStep(step))
            return;
    }
    // Reached only when the loop runs out of steps; every early return leaves m_bCompleted false.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bCompleted = true;
}

bool CPipePeer::RunStep(const tagSTEP& step) {
    switch (step.eKind) {
    case eReadBytes:
    case eReadPending: {
        // ReadPending consumes the pending count and resets it, so a second ReadPending asks for 0
        // bytes, which ReadExact returns at once as eIoOk and Record skips.
        uint64_t dwCount = step.eKind == eReadBytes ? step.dwValue : m_dwPending;
        if (step.eKind == eReadPending)
            m_dwPending = 0;
        std::vector<uint8_t> vecUnit;
        EIo eIo = ReadExact(dwCount, vecUnit, step.dwWithinMs);
        // Bytes read before a timeout, end of file or stop are still recorded as a unit.
        Record(vecUnit);
        if (eIo == eIoTimeout)
            Fail("command bytes stopped coming before the piece was whole");
        return eIo == eIoOk;
    }
    case eQuiet: return WatchQuiet(step.dwValue);
    case eReadFrame: return ReadFrameHead(true);
    case eReadHeader: return ReadFrameHead(false);
    case eReply: {
        size_t nDone = 0;
        while (nDone < step.vecBytes.size()) {
            if (m_fdReply < 0) {
                Fail("reply pipe is closed");
                return false;
            }
            // The wake pipe is polled as well, so a reader of fd 3 that never reads cannot keep
            // Stop() waiting on a full reply pipe.
            pollfd fds[2] = {{m_fdReply, POLLOUT, 0}, {m_fdWake[0], POLLIN, 0}};
            int nReady = poll(fds, 2, -1);
            if (nReady < 0 && errno == EINTR)
                continue;
            if (nReady < 0) {
                Fail(std::string("poll on the reply pipe: ") + strerror(errno));
                return false;
            }
            // A stop wins even when the reply pipe is writable at the same time.
            if (fds[1].revents != 0 || m_bStop)
                return false;
            ssize_t nWritten = write(m_fdReply, step.vecBytes.data() + nDone, step.vecBytes.size() - nDone);
            if (nWritten < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (nWritten < 0) {
                Fail(std::string("write to the reply pipe: ") + strerror(errno));
                return false;
            }
            // A partial write advances nDone and the loop writes the rest.
            nDone += static_cast<size_t>(nWritten);
        }
        return true;
    }
    case eDelay:
    case eStall: return WaitStop(step.dwValue);
    case eDrain: {
        std::vector<uint8_t> vecUnit;
        // UINT64_MAX bytes never arrive, so this ends only on end of file, stop or an error; on
        // stop, DrainAvailable picks up what is already buffered without waiting.
        EIo eIo = ReadExact(UINT64_MAX, vecUnit);
        if (eIo == eIoStopped)
            DrainAvailable(vecUnit);
        Record(vecUnit);
        if (eIo == eIoEof) {
            // End of file is how a drain is meant to end.
            std::lock_guard<std::mutex> lock(m_mutex);
            // A drain that reaches end of file clears m_bSawEof, which ReadExact has just set, and
            // lets the script go on.
            m_bSawEof = false;
            return true;
        }
        return false;
    }
    // Later steps that use a closed end fail with "command pipe is closed" or "reply pipe is
    // closed".
    case eCloseReply: CloseFd(m_fdReply); return true;
    case eCloseCommand: CloseFd(m_fdCommand); return true;
    }
    return false;
}

// Reads the header of the next frame; with bWholeFrame also its parameter
// bytes (except the data of a 0x8309 block, which follow the reply).
bool CPipePeer::ReadFrameHead(bool bWholeFrame) {
    // The header is read into vecUnit; for the data-block code the remaining block-head bytes are
    // appended to it, so the whole block head becomes one unit and FrameHeadOf on it gives the
    // count left pending.
    std::vector<uint8_t> vecUnit;
    EIo eIo = ReadExact(kVlFrameHeadBytes, vecUnit);
    if (eIo != eIoOk) {
        Record(vecUnit);
        return false;
    }
    // The bad bytes are recorded before failing so the test can see what arrived.
    if (vecUnit[0] != kVlFrameStart) {
        Record(vecUnit);
        Fail("frame does not start with 0xA5");
        return false;
    }
    tagFRAME_HEAD Head = FrameHeadOf(vecUnit.data(), vecUnit.size());
    if (Head.wCode == kVlDataBlockCode) {
        eIo = ReadExact(kVlBlockHeadBytes - kVlFrameHeadBytes, vecUnit);
        Record(vecUnit);
        if (eIo != eIoOk)
            return false;
        m_dwPending = FrameHeadOf(vecUnit.data(), vecUnit.size()).nRestBytes;
        return true;
    }
    // ReadHeader records only the header and leaves its announced rest pending.
    if (!bWholeFrame) {
        Record(vecUnit);
        m_dwPending = Head.nRestBytes;
        return true;
    }
    // A whole frame leaves nothing pending; header and parameters are recorded as one unit.
    m_dwPending = 0;
    eIo = ReadExact(Head.nRestBytes, vecUnit);
    Record(vecUnit);
    return eIo == eIoOk;
}

// Watches the command pipe for dwMilliSeconds; bytes that come are recorded
// and end the script. End of file keeps the quiet.
bool CPipePeer::WatchQuiet(uint64_t dwMilliSeconds) {
    if (m_fdCommand < 0)
        return true;
    pollfd fds[2] = {{m_fdCommand, POLLIN, 0}, {m_fdWake[0], POLLIN, 0}};
    int nReady;
    do {
        nReady = poll(fds, 2, PollTimeout(dwMilliSeconds));
    } while (nReady < 0 && errno == EINTR);
    // A timeout with nothing readable means the quiet held.
    if (nReady == 0)
        return true;
    if (nReady < 0 || fds[1].revents != 0 || m_bStop)
        return false;
    uint8_t byBuffer[kReadChunk];
    ssize_t nRead;
    do {
        nRead = read(m_fdCommand, byBuffer, sizeof(byBuffer));
    } while (nRead < 0 && errno == EINTR);
    // End of file (0) or a read error counts as quiet.
    if (nRead <= 0)
        return true;
    Record(std::vector<uint8_t>(byBuffer, byBuffer + nRead));
    Fail("command bytes came during a quiet step");
    return false;
}

// Appends up to dwCount bytes to vecOut; UINT64_MAX reads until end of file.
// eIoTimeout when dwWithinMs passes without a new byte.
CPipePeer::EIo CPipePeer::ReadExact(uint64_t dwCount, std::vector<uint8_t>& vecOut, uint64_t dwWithinMs) {
    uint8_t byBuffer[kReadChunk];
    uint64_t dwGot = 0;
    while (dwGot < dwCount) {
        if (m_fdCommand < 0) {
            Fail("command pipe is closed");
            return eIoError;
        }
        pollfd fds[2] = {{m_fdCommand, POLLIN, 0}, {m_fdWake[0], POLLIN, 0}};
        // The time limit applies to each poll, that is, to each new chunk, not to the whole count:
        // with 200 ms and a byte every 100 ms it never times out.
        int nReady = poll(fds, 2, PollTimeout(dwWithinMs));
        if (nReady < 0 && errno == EINTR)
            continue;
        if (nReady < 0) {
            Fail(std::string("poll on the command pipe: ") + strerror(errno));
            return eIoError;
        }
        if (nReady == 0)
            return eIoTimeout;
        // The wake pipe is checked before reading, so a stop is honoured even while command bytes
        // are waiting.
        if (fds[1].revents != 0 || m_bStop)
            return eIoStopped;
        // For 70000 bytes still wanted, the first read asks for 65536 and the next for 4464.
        const uint64_t dwWant = dwCount - dwGot < kReadChunk ? dwCount - dwGot : kReadChunk;
        ssize_t nRead = read(m_fdCommand, byBuffer, static_cast<size_t>(dwWant));
        if (nRead < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (nRead < 0) {
            Fail(std::string("read from the command pipe: ") + strerror(errno));
            return eIoError;
        }
        // On end of file the bytes already read stay in vecOut for the caller to record.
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
    if (m_fdCommand < 0)
        return;
    // The command end is made non-blocking for this pass so that an empty pipe ends the loop with
    // EAGAIN instead of blocking; the old flags are put back afterwards.
    int nFlags = fcntl(m_fdCommand, F_GETFL);
    if (nFlags < 0 || fcntl(m_fdCommand, F_SETFL, nFlags | O_NONBLOCK) != 0)
        return;
    uint8_t byBuffer[kReadChunk];
    for (;;) {
        ssize_t nRead = read(m_fdCommand, byBuffer, sizeof(byBuffer));
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead <= 0)
            break;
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
    // True only when the full time passed with no wake byte and no stop; a poll error also gives
    // false.
    return nReady == 0 && !m_bStop;
}

// Empty units are dropped, so Units() has entries only for steps that read something.
void CPipePeer::Record(const std::vector<uint8_t>& vecUnit) {
    if (vecUnit.empty())
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vecReceived.insert(m_vecReceived.end(), vecUnit.begin(), vecUnit.end());
    m_vecUnits.push_back(vecUnit);
}

// Only the first failure is kept; later messages are dropped.
void CPipePeer::Fail(const std::string& strWhy) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_strError.empty())
        m_strError = strWhy;
}
