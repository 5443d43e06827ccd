// The listening virtual printer as a child process of a test.
#include "CListeningPrinter.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "VlChildProcess.h"

// Callers pass a non-null lpError, since both failure paths write through it; on success it is
// left as VlStartChild left it.
bool CListeningPrinter::Start(const std::string& strRunner, const std::string& strOutDir,
                              const std::vector<std::string>& vecOptions, std::string* lpError,
                              const std::string& strListen, const std::string& strHost) {
    int anOut[2];
    if (pipe2(anOut, O_CLOEXEC) != 0) {
        *lpError = "pipe failed";
        return false;
    }
    tagCHILD_SETUP Setup;
    Setup.vecArgs = {strRunner, "--listen", strListen, "--out", strOutDir};
    Setup.vecArgs.insert(Setup.vecArgs.end(), vecOptions.begin(), vecOptions.end());
    Setup.vecFds = {{anOut[1], 1}};
    // The child gets the pipe's write end as its fd 1; the parent closes its own copy right away
    // so that the reads below see end of file once the child exits or closes its stdout.
    m_nPid = VlStartChild(Setup, lpError);
    close(anOut[1]);
    // The first line is "listening on HOST:PORT".
    std::string strLine;
    char ch = 0;
    while (ch != '\n') {
        struct pollfd Poll = {anOut[0], POLLIN, 0};
        // Each byte may wait up to 10 seconds; a timeout, end of file or read error ends the line
        // early, and the prefix check below rejects it.
        if (poll(&Poll, 1, 10000) <= 0 || read(anOut[0], &ch, 1) != 1)
            break;
        strLine += ch;
    }
    close(anOut[0]);
    const std::string strWant = "listening on " + strHost + ":";
    if (m_nPid < 0 || strLine.compare(0, strWant.size(), strWant) != 0) {
        *lpError = "the virtual printer did not start: \"" + strLine + "\" " + *lpError;
        Stop();
        return false;
    }
    m_nPort = atoi(strLine.c_str() + strWant.size());
    return m_nPort > 0;
}

int CListeningPrinter::Stop() {
    return VlStopChild(&m_nPid);
}
