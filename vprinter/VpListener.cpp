// The virtual printer's TCP listener: one connection, one job.
#include "VpListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "VpPrinter.h"
#include "VpSession.h"

bool VpParseListenAddress(const std::string& strAddress, std::string* lpHost, uint16_t* lpPort, std::string* lpError) {
    const size_t nColon = strAddress.rfind(':');
    const std::string strPort = nColon == std::string::npos ? "" : strAddress.substr(nColon + 1);
    if (nColon == std::string::npos || strPort.empty() || strPort.size() > 5 ||
        strPort.find_first_not_of("0123456789") != std::string::npos || atoi(strPort.c_str()) > 65535) {
        *lpError = "listen address \"" + strAddress + "\" is not HOST:PORT with a port from 0 to 65535";
        return false;
    }
    in_addr Addr;
    *lpHost = strAddress.substr(0, nColon);
    if (inet_pton(AF_INET, lpHost->c_str(), &Addr) != 1) {
        *lpError = "listen address \"" + *lpHost + "\" is not an IPv4 address";
        return false;
    }
    *lpPort = static_cast<uint16_t>(atoi(strPort.c_str()));
    return true;
}

CVpListener::CVpListener(const tagVP_OPTIONS& Options, const std::string& strOutDir)
    : m_Options(Options), m_strOutDir(strOutDir) {}

CVpListener::~CVpListener() {
    if (m_fdListen >= 0)
        close(m_fdListen);
}

bool CVpListener::Open(const std::string& strAddress, std::string* lpError) {
    std::string strHost;
    uint16_t wPort = 0;
    if (!VpParseListenAddress(strAddress, &strHost, &wPort, lpError))
        return false;
    sockaddr_in Addr;
    memset(&Addr, 0, sizeof(Addr));
    Addr.sin_family = AF_INET;
    Addr.sin_port = htons(wPort);
    inet_pton(AF_INET, strHost.c_str(), &Addr.sin_addr);
    m_fdListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int nOn = 1;
    if (m_fdListen < 0 || setsockopt(m_fdListen, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof(nOn)) != 0 ||
        bind(m_fdListen, reinterpret_cast<sockaddr*>(&Addr), sizeof(Addr)) != 0 || listen(m_fdListen, 4) != 0) {
        *lpError = "cannot listen on " + strAddress + ": " + strerror(errno);
        return false;
    }
    socklen_t nLen = sizeof(Addr);
    getsockname(m_fdListen, reinterpret_cast<sockaddr*>(&Addr), &nLen);
    m_wPort = ntohs(Addr.sin_port);
    return true;
}

int CVpListener::Serve(const volatile sig_atomic_t* lpbStop, uint32_t nMaxJobs) {
    m_lpbStop = lpbStop;
    while (!*lpbStop && (nMaxJobs == 0 || m_nJobs < nMaxJobs)) {
        // Waiting in steps of a second lets a stop request end the loop.
        struct pollfd Poll = {m_fdListen, POLLIN, 0};
        if (poll(&Poll, 1, 1000) <= 0)
            continue;
        const int fdConn = accept4(m_fdListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fdConn < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN)
                continue;
            return errno;
        }
        ServeConnection(fdConn);
    }
    return 0;
}

void CVpListener::ServeConnection(int fdConn) {
    ++m_nJobs;
    const std::string strJobDir = m_strOutDir + "/job-" + std::to_string(m_nJobs);
    std::string strError;
    if (!VpMakeFolder(strJobDir, &strError)) {
        fprintf(stderr, "vlcard-vprinter: %s\n", strError.c_str());
        close(fdConn);
        return;
    }
    CVpPrinter Printer(m_Options, strJobDir);
    const int nServe = VpServe(
        &Printer, fdConn,
        [fdConn](const uint8_t* lpData, size_t nLen) { return VpWriteAll(fdConn, lpData, nLen, 10000); },
        m_Options.dwSlowMs, m_lpbStop);
    if (nServe != 0)
        fprintf(stderr, "vlcard-vprinter: job %u: reading the command stream failed: %s\n", m_nJobs, strerror(nServe));
    // The report and previews are written before the connection closes, so a
    // sender that sees the end of file finds the job's record complete.
    if (!Printer.Finish(&strError))
        fprintf(stderr, "vlcard-vprinter: job %u: %s\n", m_nJobs, strError.c_str());
    // Closing tells the sender the job is over (or that the printer went away
    // for a close fault); a client still reading replies sees end of file.
    close(fdConn);
    fprintf(stderr, "vlcard-vprinter: job %u: %u card(s) printed, %u prints left, report in %s/report.json\n", m_nJobs,
            Printer.CardsPrinted(), Printer.RibbonCount(), strJobDir.c_str());
    // The ribbon is the same ribbon for the next job, and still as long.
    if (m_Options.dwRibbonCapacity == 0)
        m_Options.dwRibbonCapacity = m_Options.dwRibbonCount;
    m_Options.dwRibbonCount = Printer.RibbonCount();
    // Job ids go on counting, as the printer's own counter does.
    m_Options.wFirstJobId = Printer.NextJobId();
}
