// Test helper: runs a program the way the spooler would, with a chosen
// standard input, file descriptor 3 on a pipe whose other end the test
// reads, and captured standard output and standard error (VlChildProcess).
#ifndef VL_TESTS_VPRINTER_VPPROCESS_H
#define VL_TESTS_VPRINTER_VPPROCESS_H

#include <cstdint>
#include <string>
#include <vector>

#include "VlChildProcess.h"

struct tagVP_RUN {
    int nExit = -1;               // exit status, 128 + signal, or -1
    std::string strOut;           // standard output
    std::string strErr;           // standard error
    std::vector<uint8_t> vecFd3;  // bytes the program wrote to fd 3
};

// Runs vecArgs (vecArgs[0] is the program's path) with the environment
// additions vecEnv ("NAME=value"), standard input from strStdin (or
// /dev/null when empty) and fd 3 on a pipe when bFd3 is set (else closed),
// and collects what it wrote. A run that outlives two minutes is killed and
// fails the test.
inline tagVP_RUN VpRun(const std::vector<std::string>& vecArgs, const std::vector<std::string>& vecEnv,
                       const std::string& strStdin, bool bFd3) {
    tagCHILD_SETUP Setup;
    Setup.vecArgs = vecArgs;
    Setup.vecEnv = vecEnv;
    Setup.strStdin = strStdin;
    Setup.fdCapture = bFd3 ? 3 : -1;
    const tagCHILD_RUN Child = VlRunChild(Setup, 120);
    tagVP_RUN Run;
    Run.nExit = Child.nExit;
    Run.strOut = Child.strOut;
    Run.strErr = Child.strErr;
    Run.vecFd3 = Child.vecCaptured;
    return Run;
}

#endif  // VL_TESTS_VPRINTER_VPPROCESS_H
