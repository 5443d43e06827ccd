// Running and stopping child processes of a test.
#include "VlChildProcess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Pause.h"

int VlRunCaptured(const std::vector<std::string>& vecArgs, std::string* lpOutput) {
    std::vector<char*> vecArgv;
    for (const auto& str : vecArgs)
        vecArgv.push_back(const_cast<char*>(str.c_str()));
    vecArgv.push_back(nullptr);
    int anOut[2];
    if (vecArgs.empty() || pipe(anOut) != 0)
        return -1;
    const pid_t nPid = fork();
    if (nPid == 0) {
        dup2(anOut[1], 1);
        dup2(anOut[1], 2);
        close(anOut[0]);
        close(anOut[1]);
        execvp(vecArgv[0], vecArgv.data());
        _exit(127);
    }
    close(anOut[1]);
    char ach[4096];
    ssize_t n;
    while ((n = read(anOut[0], ach, sizeof(ach))) > 0)
        lpOutput->append(ach, static_cast<size_t>(n));
    close(anOut[0]);
    int nStatus = 0;
    if (nPid > 0 && waitpid(nPid, &nStatus, 0) == nPid && WIFEXITED(nStatus))
        return WEXITSTATUS(nStatus);
    return -1;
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
