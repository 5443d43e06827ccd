// Test helper: runs a program the way the spooler would, with a chosen
// standard input, file descriptor 3 on a pipe whose other end the test
// reads, and captured standard output and standard error.
#ifndef VL_TESTS_VPRINTER_VPPROCESS_H
#define VL_TESTS_VPRINTER_VPPROCESS_H

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "VlTestFiles.h"

struct tagVP_RUN {
    int nExit = -1;               // exit status, 128 + signal, or -1
    std::string strOut;           // standard output
    std::string strErr;           // standard error
    std::vector<uint8_t> vecFd3;  // bytes the program wrote to fd 3
};

// Starts vecArgs (vecArgs[0] is the program's path) with the environment
// additions vecEnv ("NAME=value"), standard input from strStdin (or
// /dev/null when empty), standard output and error into run.out and run.err
// of strTmpDir, and fd 3 on the write end of lpnFd3 when it is not null
// (else closed). Returns the child's pid, or -1.
inline pid_t VpSpawn(const std::vector<std::string>& vecArgs, const std::vector<std::string>& vecEnv,
                     const std::string& strStdin, const int* lpnFd3, const std::string& strTmpDir) {
    const std::string strOut = strTmpDir + "/run.out", strErr = strTmpDir + "/run.err";
    const pid_t nPid = fork();
    if (nPid == 0) {
        const int fdIn = open(strStdin.empty() ? "/dev/null" : strStdin.c_str(), O_RDONLY);
        const int fdOut = open(strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int fdErr = open(strErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fdIn < 0 || fdOut < 0 || fdErr < 0)
            _exit(126);
        dup2(fdIn, 0);
        dup2(fdOut, 1);
        dup2(fdErr, 2);
        if (lpnFd3 != nullptr) {
            close(lpnFd3[0]);
            dup2(lpnFd3[1], 3);
        } else {
            close(3);
        }
        for (const auto& strEnv : vecEnv)
            putenv(const_cast<char*>(strEnv.c_str()));
        std::vector<char*> vecArgv;
        for (const auto& strArg : vecArgs)
            vecArgv.push_back(const_cast<char*>(strArg.c_str()));
        vecArgv.push_back(nullptr);
        execv(vecArgv[0], vecArgv.data());
        _exit(127);
    }
    return nPid;
}

// Exit status of a child that ended with nStatus: its code, 128 + signal.
inline int VpExitOf(int nStatus) {
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
}

// Runs vecArgs as VpSpawn starts it, with fd 3 on a pipe when bFd3 is set,
// and collects what it wrote.
inline tagVP_RUN VpRun(const std::vector<std::string>& vecArgs, const std::vector<std::string>& vecEnv,
                       const std::string& strStdin, bool bFd3, const std::string& strTmpDir) {
    tagVP_RUN Run;
    int anFd3[2] = {-1, -1};
    if (bFd3 && pipe(anFd3) != 0)
        return Run;
    const pid_t nPid = VpSpawn(vecArgs, vecEnv, strStdin, bFd3 ? anFd3 : nullptr, strTmpDir);
    if (bFd3) {
        close(anFd3[1]);
        uint8_t aby[4096];
        ssize_t n;
        while ((n = read(anFd3[0], aby, sizeof(aby))) > 0)
            Run.vecFd3.insert(Run.vecFd3.end(), aby, aby + n);
        close(anFd3[0]);
    }
    int nStatus = 0;
    if (nPid > 0 && waitpid(nPid, &nStatus, 0) == nPid)
        Run.nExit = VpExitOf(nStatus);
    Run.strOut = ReadFileText(strTmpDir + "/run.out");
    Run.strErr = ReadFileText(strTmpDir + "/run.err");
    return Run;
}

#endif  // VL_TESTS_VPRINTER_VPPROCESS_H
