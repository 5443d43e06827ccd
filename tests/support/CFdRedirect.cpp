// Pipes on fd 1 and fd 3, in the test process or in a forked child.
#include "CFdRedirect.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CPipePeer.h"
#include "VlChildProcess.h"

namespace {

// Pipe ends are kept at 10 and above so that creating them never takes
// fd 1 or fd 3 themselves, and close-on-exec so that they do not leak into
// programs that tests start.
constexpr int kFirstHighFd = 10;

int MoveHigh(int fd) {
    if (fd < 0)
        return -1;
    int fdHigh = fcntl(fd, F_DUPFD_CLOEXEC, kFirstHighFd);
    close(fd);
    return fdHigh;
}

void CloseFd(int& fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// Creates the command pipe (fdCommand[0] read, [1] write) and the reply
// pipe; false (and nothing left open) on failure.
bool MakePipes(int fdCommand[2], int fdReply[2]) {
    int fdA[2] = {-1, -1};
    int fdB[2] = {-1, -1};
    if (pipe2(fdA, O_CLOEXEC) != 0)
        return false;
    if (pipe2(fdB, O_CLOEXEC) != 0) {
        close(fdA[0]);
        close(fdA[1]);
        return false;
    }
    fdCommand[0] = MoveHigh(fdA[0]);
    fdCommand[1] = MoveHigh(fdA[1]);
    fdReply[0] = MoveHigh(fdB[0]);
    fdReply[1] = MoveHigh(fdB[1]);
    if (fdCommand[0] < 0 || fdCommand[1] < 0 || fdReply[0] < 0 || fdReply[1] < 0) {
        for (int* lpFd : {&fdCommand[0], &fdCommand[1], &fdReply[0], &fdReply[1]})
            CloseFd(*lpFd);
        return false;
    }
    return true;
}

void SetBlocking(int fd, bool bBlocking) {
    int nFlags = fcntl(fd, F_GETFL);
    if (nFlags < 0)
        return;
    nFlags = bBlocking ? (nFlags & ~O_NONBLOCK) : (nFlags | O_NONBLOCK);
    fcntl(fd, F_SETFL, nFlags);
}

// Puts the child's ends on fd 1 and fd 3 as eBack says. dup2 clears
// close-on-exec on the copies; the originals are closed.
bool WireDescriptors(int& fdCommandWrite, int& fdReplyRead, EVL_BACK_CHANNEL eBack) {
    if (dup2(fdCommandWrite, STDOUT_FILENO) < 0)
        return false;
    SetBlocking(STDOUT_FILENO, true);
    CloseFd(fdCommandWrite);
    if (eBack == eBackNone) {
        close(3);
    } else {
        if (dup2(fdReplyRead, 3) < 0)
            return false;
        SetBlocking(3, eBack == eBackBlocking);
    }
    CloseFd(fdReplyRead);
    return true;
}

}  // namespace

CFdRedirect::CFdRedirect(EVL_BACK_CHANNEL eBack)
    : m_bActive(false), m_fdSaved1(-1), m_fdSaved3(-1), m_fdCommandRead(-1), m_fdReplyWrite(-1) {
    signal(SIGPIPE, SIG_IGN);
    fflush(stdout);

    // Save fd 1 and fd 3 (if open) before any pipe can take a low number.
    m_fdSaved1 = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, kFirstHighFd);
    if (fcntl(3, F_GETFD) != -1) {
        m_fdSaved3 = fcntl(3, F_DUPFD_CLOEXEC, kFirstHighFd);
        if (m_fdSaved3 < 0) {
            CloseFd(m_fdSaved1);
            return;
        }
    }
    if (m_fdSaved1 < 0) {
        CloseFd(m_fdSaved3);
        return;
    }

    int fdCommand[2];
    int fdReply[2];
    if (!MakePipes(fdCommand, fdReply)) {
        CloseFd(m_fdSaved1);
        CloseFd(m_fdSaved3);
        return;
    }
    m_fdCommandRead = fdCommand[0];
    m_fdReplyWrite = fdReply[1];
    m_bActive = true;  // from here on Restore() puts the originals back
    if (!WireDescriptors(fdCommand[1], fdReply[0], eBack)) {
        CloseFd(fdCommand[1]);
        CloseFd(fdReply[0]);
        Restore();
        CloseFd(m_fdCommandRead);
        CloseFd(m_fdReplyWrite);
    }
}

CFdRedirect::~CFdRedirect() {
    Restore();
    CloseFd(m_fdCommandRead);
    CloseFd(m_fdReplyWrite);
}

void CFdRedirect::Restore() {
    if (!m_bActive)
        return;
    m_bActive = false;
    fflush(stdout);
    dup2(m_fdSaved1, STDOUT_FILENO);
    CloseFd(m_fdSaved1);
    if (m_fdSaved3 >= 0) {
        dup2(m_fdSaved3, 3);
        CloseFd(m_fdSaved3);
    } else {
        close(3);
    }
}

int CFdRedirect::TakeCommandReadFd() {
    int fd = m_fdCommandRead;
    m_fdCommandRead = -1;
    return fd;
}

int CFdRedirect::TakeReplyWriteFd() {
    int fd = m_fdReplyWrite;
    m_fdReplyWrite = -1;
    return fd;
}

tagVL_CHILD_RESULT VlRunInChild(const std::function<int()>& fnChild, CPipePeer* lpPeer, EVL_BACK_CHANNEL eBack,
                                uint64_t dwTimeoutMs) {
    tagVL_CHILD_RESULT result = {-1, false, 0};
    signal(SIGPIPE, SIG_IGN);  // inherited by the child

    int fdCommand[2];
    int fdReply[2];
    if (!MakePipes(fdCommand, fdReply))
        return result;

    const auto tStart = std::chrono::steady_clock::now();
    pid_t pid = VlForkChild([&]() {
        // Child: keep only its own ends, on fd 1 and fd 3.
        close(fdCommand[0]);
        close(fdReply[1]);
        return WireDescriptors(fdCommand[1], fdReply[0], eBack) ? fnChild() : 125;
    });
    CloseFd(fdCommand[1]);
    CloseFd(fdReply[0]);
    if (pid < 0) {
        CloseFd(fdCommand[0]);
        CloseFd(fdReply[1]);
        return result;
    }

    if (lpPeer != nullptr) {
        lpPeer->Start(fdCommand[0], fdReply[1]);
    } else {
        CloseFd(fdCommand[0]);
        CloseFd(fdReply[1]);
    }

    // Wait for the child, killing it when it outlives the timeout.
    result.nExitCode = VlWaitChild(&pid, static_cast<int>(dwTimeoutMs));
    if (pid > 0) {
        kill(pid, SIGKILL);
        int nStatus = 0;
        waitpid(pid, &nStatus, 0);
        result.nExitCode = WIFSIGNALED(nStatus) ? 128 + WTERMSIG(nStatus) : WEXITSTATUS(nStatus);
        result.bTimedOut = true;
    }
    result.dwElapsedMs = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tStart).count());
    if (lpPeer != nullptr)
        lpPeer->Stop();
    return result;
}
