// The listening virtual printer as a child process of a test.
#include "CListeningPrinter.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "VlChildProcess.h"

bool CListeningPrinter::Start(const std::string& strRunner, const std::string& strOutDir,
                              const std::vector<std::string>& vecOptions, std::string* lpError,
                              const std::string& strListen, const std::string& strHost) {
    int anOut[2];
    if (pipe(anOut) != 0) {
        *lpError = "pipe failed";
        return false;
    }
    std::vector<std::string> vecArgs = {strRunner, "--listen", strListen, "--out", strOutDir};
    vecArgs.insert(vecArgs.end(), vecOptions.begin(), vecOptions.end());
    std::vector<char*> vecArgv;
    for (auto& strArg : vecArgs)
        vecArgv.push_back(const_cast<char*>(strArg.c_str()));
    vecArgv.push_back(nullptr);
    m_nPid = fork();
    if (m_nPid == 0) {
        dup2(anOut[1], 1);
        close(anOut[0]);
        close(anOut[1]);
        execv(vecArgv[0], vecArgv.data());
        _exit(127);
    }
    close(anOut[1]);
    // The first line is "listening on HOST:PORT".
    std::string strLine;
    char ch = 0;
    while (ch != '\n') {
        struct pollfd Poll = {anOut[0], POLLIN, 0};
        if (poll(&Poll, 1, 10000) <= 0 || read(anOut[0], &ch, 1) != 1)
            break;
        strLine += ch;
    }
    close(anOut[0]);
    const std::string strWant = "listening on " + strHost + ":";
    if (m_nPid < 0 || strLine.compare(0, strWant.size(), strWant) != 0) {
        *lpError = "the virtual printer did not start: \"" + strLine + "\"";
        Stop();
        return false;
    }
    m_nPort = atoi(strLine.c_str() + strWant.size());
    return m_nPort > 0;
}

int CListeningPrinter::Stop() {
    return VlStopChild(&m_nPid);
}
