// Running commands and stopping child processes of a test.
#include "VlChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "Pause.h"

tagCOMMAND_RESULT VlRunCommand(const std::vector<std::string>& vecArgs, int nTimeoutSec) {
    tagCOMMAND_RESULT Result = {-1, ""};
    if (vecArgs.empty())
        return Result;
    int aPipe[2];
    if (pipe2(aPipe, O_CLOEXEC) != 0) {
        Result.strOutput = std::string("pipe: ") + strerror(errno);
        return Result;
    }
    std::vector<char*> vecArgv;
    for (const std::string& strArg : vecArgs)
        vecArgv.push_back(const_cast<char*>(strArg.c_str()));
    vecArgv.push_back(nullptr);

    const pid_t nPid = fork();
    if (nPid == 0) {
        const int fdNull = open("/dev/null", O_RDONLY);
        if (fdNull < 0 || dup2(fdNull, 0) < 0 || dup2(aPipe[1], 1) < 0 || dup2(aPipe[1], 2) < 0)
            _exit(127);
        execvp(vecArgv[0], vecArgv.data());
        dprintf(2, "cannot run %s: %s\n", vecArgv[0], strerror(errno));
        _exit(127);
    }
    close(aPipe[1]);
    if (nPid < 0) {
        close(aPipe[0]);
        Result.strOutput = std::string("fork: ") + strerror(errno);
        return Result;
    }

    // Read until the command closes its output or the time is up.
    using CClock = std::chrono::steady_clock;
    const CClock::time_point tEnd = CClock::now() + std::chrono::seconds(nTimeoutSec);
    bool bTimedOut = false;
    for (;;) {
        const auto nLeft = std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - CClock::now()).count();
        if (nLeft <= 0) {
            bTimedOut = true;
            break;
        }
        pollfd Poll = {aPipe[0], POLLIN, 0};
        const int nReady = poll(&Poll, 1, static_cast<int>(nLeft));
        if (nReady < 0 && errno == EINTR)
            continue;
        if (nReady <= 0)
            continue;
        char aBuf[4096];
        const ssize_t nRead = read(aPipe[0], aBuf, sizeof(aBuf));
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead <= 0)
            break;
        Result.strOutput.append(aBuf, static_cast<size_t>(nRead));
    }
    close(aPipe[0]);
    if (bTimedOut) {
        kill(nPid, SIGKILL);
        waitpid(nPid, nullptr, 0);
        Result.strOutput += "\n[killed after " + std::to_string(nTimeoutSec) + " s]";
        return Result;
    }
    int nStatus = 0;
    if (waitpid(nPid, &nStatus, 0) == nPid && WIFEXITED(nStatus))
        Result.nExit = WEXITSTATUS(nStatus);
    return Result;
}

int VlStopChild(pid_t* lpPid) {
    if (*lpPid <= 0)
        return -1;
    kill(*lpPid, SIGTERM);
    int nStatus = 0;
    for (int i = 0; i < 200; ++i) {
        if (waitpid(*lpPid, &nStatus, WNOHANG) == *lpPid) {
            *lpPid = -1;
            return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
        }
        VlPause(50);
    }
    kill(*lpPid, SIGKILL);
    waitpid(*lpPid, &nStatus, 0);
    *lpPid = -1;
    return -1;
}
