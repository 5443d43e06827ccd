// The filter as a child process and the three threads that carry its
// streams.
#include "FilterRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "Pause.h"

extern char** environ;

namespace {

void CloseFd(int* lpFd) {
    if (*lpFd >= 0)
        close(*lpFd);
    *lpFd = -1;
}

}  // namespace

CFilterRun::CFilterRun(pappl_device_t* lpDevice, VlStatusLineFn fnStatus, VlCancelledFn fnCancelled)
    : m_lpDevice(lpDevice), m_fnStatus(std::move(fnStatus)), m_fnCancelled(std::move(fnCancelled)) {}

CFilterRun::~CFilterRun() {
    if (m_nPid > 0) {
        {
            std::lock_guard<std::mutex> Lock(m_CancelMutex);
            SignalCancel();
        }
        Finish();
    }
}

bool CFilterRun::Start(const std::string& strFilter, const std::vector<std::string>& vecEnv, int nJobId,
                       const std::string& strUser, const std::string& strTitle, const std::string& strOptions,
                       std::string* lpError) {
    if (!Launch(strFilter, vecEnv, nJobId, strUser, strTitle, strOptions, lpError))
        return false;
    m_lpRaster = cupsRasterOpen(m_fdRaster, CUPS_RASTER_WRITE);
    return m_lpRaster != nullptr;
}

bool CFilterRun::StartWithDocument(const std::string& strFilter, const std::vector<std::string>& vecEnv, int nJobId,
                                   const std::string& strUser, const std::string& strTitle,
                                   const std::string& strOptions, const std::string& strDocument,
                                   std::string* lpError) {
    if (!Launch(strFilter, vecEnv, nJobId, strUser, strTitle, strOptions, lpError))
        return false;
    // A filter that stops reading early makes the write fail: that is its
    // own answer, which its exit status gives.
    for (size_t nDone = 0; nDone < strDocument.size();) {
        const ssize_t n = write(m_fdRaster, strDocument.data() + nDone, strDocument.size() - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        nDone += static_cast<size_t>(n);
    }
    CloseFd(&m_fdRaster);
    return true;
}

bool CFilterRun::Launch(const std::string& strFilter, const std::vector<std::string>& vecEnv, int nJobId,
                        const std::string& strUser, const std::string& strTitle, const std::string& strOptions,
                        std::string* lpError) {
    int anIn[2], anOut[2], anBack[2], anErr[2];
    if (pipe2(anIn, O_CLOEXEC) != 0 || pipe2(anOut, O_CLOEXEC) != 0 || pipe2(anBack, O_CLOEXEC) != 0 ||
        pipe2(anErr, O_CLOEXEC) != 0) {
        *lpError = std::string("pipe: ") + strerror(errno);
        return false;
    }
    // The spooler's back channel is non-blocking for the filter; so is this one.
    fcntl(anBack[0], F_SETFL, fcntl(anBack[0], F_GETFL) | O_NONBLOCK);

    const std::string strJob = std::to_string(nJobId);
    std::set<std::string> setNames;
    for (const auto& str : vecEnv)
        setNames.insert(str.substr(0, str.find('=')));
    std::vector<char*> vecEnvp;
    for (const auto& str : vecEnv)
        vecEnvp.push_back(const_cast<char*>(str.c_str()));
    for (char** lpp = environ; *lpp; ++lpp) {
        const char* lpEq = strchr(*lpp, '=');
        if (!lpEq || setNames.count(std::string(*lpp, static_cast<size_t>(lpEq - *lpp))) == 0)
            vecEnvp.push_back(*lpp);
    }
    vecEnvp.push_back(nullptr);
    const char* const apArgv[] = {strFilter.c_str(),  strJob.c_str(), strUser.c_str(), strTitle.c_str(), "1",
                                  strOptions.c_str(), nullptr};

    const std::string strExecError = "ERROR: cannot run the filter " + strFilter + "\n";
    const char* lpExecError = strExecError.c_str();
    // The server holds files PAPPL opened without close-on-exec: other jobs'
    // documents, clients' connections, other printers' devices. The filter
    // gets none of them: a device connection kept open in a filter would
    // keep that printer's connection alive after PAPPL closed it.
    struct rlimit Files;
    const int nMaxFd = getrlimit(RLIMIT_NOFILE, &Files) == 0 && Files.rlim_cur != RLIM_INFINITY
                           ? static_cast<int>(std::min<rlim_t>(Files.rlim_cur, 1 << 20))
                           : 1 << 16;
    m_nPid = fork();
    if (m_nPid == 0) {
        // dup2 gives copies without close-on-exec.
        if (dup2(anIn[0], 0) < 0 || dup2(anOut[1], 1) < 0 || dup2(anErr[1], 2) < 0 || dup2(anBack[0], 3) < 0)
            _exit(127);
        if (syscall(SYS_close_range, 4U, ~0U, 0U) != 0)
            for (int fd = 4; fd < nMaxFd; ++fd)
                close(fd);
        signal(SIGPIPE, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        // The server's own bound on the files it writes is not the filter's.
        signal(SIGXFSZ, SIG_DFL);
        struct rlimit Limit;
        if (getrlimit(RLIMIT_FSIZE, &Limit) == 0) {
            Limit.rlim_cur = Limit.rlim_max;
            setrlimit(RLIMIT_FSIZE, &Limit);
        }
        sigset_t Set;
        sigemptyset(&Set);
        sigprocmask(SIG_SETMASK, &Set, nullptr);
        execve(apArgv[0], const_cast<char* const*>(apArgv), vecEnvp.data());
        // Only async-signal-safe calls between fork and exec: the message is prepared.
        (void)!write(2, lpExecError, strlen(lpExecError));
        _exit(127);
    }
    close(anIn[0]);
    close(anOut[1]);
    close(anBack[0]);
    close(anErr[1]);
    if (m_nPid < 0) {
        *lpError = std::string("fork: ") + strerror(errno);
        close(anIn[1]);
        close(anOut[0]);
        close(anBack[1]);
        close(anErr[0]);
        return false;
    }
    m_fdRaster = anIn[1];
    m_fdOutput = anOut[0];
    m_fdReplies = anBack[1];
    m_fdStatus = anErr[0];
    m_Output = std::thread(&CFilterRun::CarryOutput, this);
    m_Replies = std::thread(&CFilterRun::CarryReplies, this);
    m_Status = std::thread(&CFilterRun::ReadStatus, this);
    m_Watch = std::thread(&CFilterRun::WatchCancel, this);
    return true;
}

bool CFilterRun::WritePageHeader(const cups_page_header2_t& Header) {
    if (!m_lpRaster || m_bRasterBroken)
        return false;
    cups_page_header2_t Copy = Header;
    m_bRasterBroken = !cupsRasterWriteHeader2(m_lpRaster, &Copy);
    m_nLinesLeft = Header.cupsHeight;
    return !m_bRasterBroken;
}

bool CFilterRun::WriteLine(const unsigned char* lpLine, size_t nBytes) {
    if (!m_lpRaster || m_bRasterBroken)
        return false;
    m_bRasterBroken =
        cupsRasterWritePixels(m_lpRaster, const_cast<unsigned char*>(lpLine), static_cast<unsigned>(nBytes)) != nBytes;
    if (m_nLinesLeft > 0)
        --m_nLinesLeft;
    return !m_bRasterBroken;
}

bool CFilterRun::Cancelling() {
    // Asked for every raster line: once requested, the flag alone answers,
    // read without the lock.
    if (!m_bCancelRequested && m_fnCancelled && m_fnCancelled())
        RequestCancel();
    return m_bCancelRequested;
}

void CFilterRun::RequestCancel() {
    std::lock_guard<std::mutex> Lock(m_CancelMutex);
    m_bCancelRequested = true;
    if (!m_bCardInProgress)
        SignalCancel();
}

void CFilterRun::SignalCancel() {
    if (m_nPid > 0 && !m_bCancelSent)
        kill(m_nPid, SIGTERM);
    m_bCancelSent = true;
}

void CFilterRun::NoteCardLine(const std::string& strLine) {
    // The filter says "INFO: Printing card N ..." as it begins a card at
    // the printer and "PAGE: N ..." as it begins to read a page, which it
    // does only once the card before is finished.
    static const std::string kPrinting = "INFO: Printing card ", kPage = "PAGE:";
    std::lock_guard<std::mutex> Lock(m_CancelMutex);
    if (strLine.compare(0, kPrinting.size(), kPrinting) == 0) {
        m_bCardInProgress = true;
    } else if (strLine.compare(0, kPage.size(), kPage) == 0) {
        m_bCardInProgress = false;
        if (m_bCancelRequested)
            SignalCancel();
    }
}

void CFilterRun::WatchCancel() {
    // A job thread blocked in a write to a filter that is busy with a card
    // does not see the cancel: this thread does.
    while (!m_bStopWatch) {
        if (m_fnCancelled && m_fnCancelled()) {
            RequestCancel();
            break;
        }
        VlPause(50);
    }
}

bool CFilterRun::RasterMayEnd() {
    // A page cut short by a cancel stays open until the filter has the
    // SIGTERM: closed earlier, the filter would read it as damaged.
    std::lock_guard<std::mutex> Lock(m_CancelMutex);
    return m_nLinesLeft == 0 || !m_bCancelRequested || m_bCancelSent;
}

void CFilterRun::CloseRaster() {
    if (m_lpRaster)
        cupsRasterClose(m_lpRaster);
    m_lpRaster = nullptr;
    CloseFd(&m_fdRaster);
}

int CFilterRun::Finish() {
    if (m_nPid <= 0)
        return -1;
    // End of the raster stream: the filter prints what it has and exits.
    // The filter is only looked at here: it is reaped once nothing can
    // signal it any more.
    for (;;) {
        if (m_fdRaster >= 0 && RasterMayEnd())
            CloseRaster();
        siginfo_t Info;
        memset(&Info, 0, sizeof(Info));
        const int nDone = waitid(P_PID, static_cast<id_t>(m_nPid), &Info, WEXITED | WNOHANG | WNOWAIT);
        if ((nDone == 0 && Info.si_pid == m_nPid) || (nDone < 0 && errno != EINTR))
            break;
        VlPause(50);
    }
    m_bStopWatch = true;
    if (m_Watch.joinable())
        m_Watch.join();
    CloseRaster();

    // The output and status carriers end with the filter's ends of the pipes;
    // the replies carrier is told to stop.
    if (m_Output.joinable())
        m_Output.join();
    if (m_Status.joinable())
        m_Status.join();
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        m_bStopReplies = true;
    }
    m_Wake.notify_all();
    if (m_Replies.joinable())
        m_Replies.join();
    CloseFd(&m_fdOutput);
    CloseFd(&m_fdReplies);
    CloseFd(&m_fdStatus);
    int nStatus = 0;
    {
        std::lock_guard<std::mutex> Lock(m_CancelMutex);
        while (waitpid(m_nPid, &nStatus, 0) < 0 && errno == EINTR) {}
        m_nPid = -1;
    }
    if (WIFEXITED(nStatus))
        return WEXITSTATUS(nStatus);
    m_nTermSignal = WIFSIGNALED(nStatus) ? WTERMSIG(nStatus) : 0;
    return m_nTermSignal ? 128 + m_nTermSignal : -1;
}

std::string CFilterRun::EndText(int nExit, int nTermSignal) {
    if (nTermSignal > 0) {
        const char* lpName = strsignal(nTermSignal);
        return "killed by signal " + std::to_string(nTermSignal) + " (" + (lpName ? lpName : "unknown") + ")";
    }
    return "exit status " + std::to_string(nExit);
}

void CFilterRun::CarryOutput() {
    // A read of the device that has just started gets this long to pass the
    // flush at its start before output touches the device's buffer again.
    constexpr auto kReadStartMs = std::chrono::milliseconds(5);
    unsigned char aby[65536];
    bool bCarried = false;  // bytes carried since the reply carrier was last woken
    for (;;) {
        const ssize_t n = read(m_fdOutput, aby, sizeof(aby));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        std::chrono::steady_clock::duration tWait{};
        {
            std::lock_guard<std::mutex> Lock(m_Mutex);
            m_bOutputBusy = true;
            tWait = m_tReadStart + kReadStartMs - std::chrono::steady_clock::now();
        }
        if (tWait.count() > 0)
            VlPause(static_cast<uint64_t>(std::chrono::ceil<std::chrono::milliseconds>(tWait).count()));
        // A printer that no longer takes bytes: the rest is drained so the
        // filter meets its own write timeout rather than a full pipe.
        if (papplDeviceWrite(m_lpDevice, aby, static_cast<size_t>(n)) >= 0) {
            papplDeviceFlush(m_lpDevice);
            bCarried = true;
        }
        // The rest of a burst already waiting goes out before the reply
        // carrier may read: the filter sends nothing while it waits for a
        // reply, so it is woken once the filter has paused.
        pollfd Ready = {m_fdOutput, POLLIN, 0};
        if (poll(&Ready, 1, 0) > 0)
            continue;
        {
            std::lock_guard<std::mutex> Lock(m_Mutex);
            m_bOutputBusy = false;
            if (bCarried)
                ++m_dwUnanswered;
        }
        bCarried = false;
        m_Wake.notify_all();
    }
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        m_bOutputBusy = false;
        if (bCarried)
            ++m_dwUnanswered;
    }
    m_Wake.notify_all();
}

void CFilterRun::CarryReplies() {
    // The device's read waits up to 10 seconds for data and cannot be cut
    // short, so the carrier reads only while a reply can be due: after the
    // filter has sent something that no reply has answered yet. The filter
    // sends its next command only after the reply to the last one, so a
    // reply answers everything sent before it; data sent without a reply of
    // its own is answered by the reply to the command after it. Once the
    // filter has its last reply the carrier waits here, not in the device,
    // and the job ends as soon as the filter exits.
    unsigned char aby[4096];
    bool bFilterReading = true;
    for (;;) {
        {
            std::unique_lock<std::mutex> Lock(m_Mutex);
            m_Wake.wait(Lock, [this] { return m_bStopReplies || (m_dwUnanswered != 0 && !m_bOutputBusy); });
            if (m_bStopReplies)
                break;
            m_tReadStart = std::chrono::steady_clock::now();
        }
        const ssize_t n = papplDeviceRead(m_lpDevice, aby, sizeof(aby));
        if (n == 0) {
            // The printer closed its side: so does the filter's back channel,
            // and the filter, which may be waiting for its first reply
            // without a limit, ends with the printer's silence as its reason.
            CloseFd(&m_fdReplies);
            break;
        }
        if (n < 0)
            continue;  // nothing within the device's wait
        {
            // Before the filter sees the reply, so its next command counts anew.
            std::lock_guard<std::mutex> Lock(m_Mutex);
            m_dwUnanswered = 0;
        }
        if (!bFilterReading)
            continue;
        for (ssize_t nDone = 0; nDone < n;) {
            const ssize_t nWritten = write(m_fdReplies, aby + nDone, static_cast<size_t>(n - nDone));
            if (nWritten < 0 && errno == EINTR)
                continue;
            if (nWritten <= 0) {
                bFilterReading = false;  // the filter has gone; the rest is dropped
                break;
            }
            nDone += nWritten;
        }
    }
}

void CFilterRun::ReadStatus() {
    std::string strPending;
    char ach[4096];
    for (;;) {
        const ssize_t n = read(m_fdStatus, ach, sizeof(ach));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        strPending.append(ach, static_cast<size_t>(n));
        size_t nEnd;
        while ((nEnd = strPending.find('\n')) != std::string::npos) {
            NoteCardLine(strPending.substr(0, nEnd));
            m_fnStatus(strPending.substr(0, nEnd));
            strPending.erase(0, nEnd + 1);
        }
        // A line longer than any status line is cut rather than kept growing.
        if (strPending.size() > 65536) {
            m_fnStatus(strPending);
            strPending.clear();
        }
    }
    if (!strPending.empty())
        m_fnStatus(strPending);
}
