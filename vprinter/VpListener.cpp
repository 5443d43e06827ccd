// The virtual printer's TCP listener: one connection, one job.
#include "VpListener.h"

#include <arpa/inet.h>
#include <malloc.h>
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

namespace {

// Room for clients that wait while a job is served: each is taken in turn.
constexpr int kBacklog = 128;

}  // namespace

bool VpParseListenAddress(const std::string& strAddress, std::string* lpHost, uint16_t* lpPort, std::string* lpError) {
    const size_t nColon = strAddress.rfind(':');
    const std::string strPort = nColon == std::string::npos ? strAddress : strAddress.substr(nColon + 1);
    if (strPort.empty() || strPort.size() > 5 || strPort.find_first_not_of("0123456789") != std::string::npos ||
        atoi(strPort.c_str()) > 65535) {
        *lpError = "listen address \"" + strAddress + "\" is not [HOST:]PORT with a port from 0 to 65535";
        return false;
    }
    in_addr Addr;
    *lpHost = nColon == std::string::npos || nColon == 0 ? VP_DEFAULT_LISTEN_HOST : strAddress.substr(0, nColon);
    if (inet_pton(AF_INET, lpHost->c_str(), &Addr) != 1) {
        *lpError = "listen address \"" + *lpHost + "\" is not an IPv4 address";
        return false;
    }
    *lpPort = static_cast<uint16_t>(atoi(strPort.c_str()));
    return true;
}

CVpListener::CVpListener(const tagVP_OPTIONS& Options, const std::string& strOutDir, uint64_t dwIdleMs)
    : m_Options(Options), m_strOutDir(strOutDir), m_dwIdleMs(dwIdleMs) {}

CVpListener::~CVpListener() {
    if (m_fdListen >= 0)
        close(m_fdListen);
}

bool CVpListener::Open(const std::string& strAddress, std::string* lpError) {
    uint16_t wPort = 0;
    if (!VpParseListenAddress(strAddress, &m_strHost, &wPort, lpError))
        return false;
    sockaddr_in Addr;
    memset(&Addr, 0, sizeof(Addr));
    Addr.sin_family = AF_INET;
    Addr.sin_port = htons(wPort);
    inet_pton(AF_INET, m_strHost.c_str(), &Addr.sin_addr);
    m_fdListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int nOn = 1;
    if (m_fdListen < 0 || setsockopt(m_fdListen, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof(nOn)) != 0 ||
        bind(m_fdListen, reinterpret_cast<sockaddr*>(&Addr), sizeof(Addr)) != 0 || listen(m_fdListen, kBacklog) != 0) {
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
        sockaddr_in Peer;
        socklen_t nPeerLen = sizeof(Peer);
        const int fdConn = accept4(m_fdListen, reinterpret_cast<sockaddr*>(&Peer), &nPeerLen, SOCK_CLOEXEC);
        if (fdConn < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN)
                continue;
            return errno;
        }
        char szPeer[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &Peer.sin_addr, szPeer, sizeof(szPeer));
        ServeConnection(fdConn, std::string(szPeer) + ":" + std::to_string(ntohs(Peer.sin_port)));
    }
    return 0;
}

void CVpListener::ServeJob(int fdConn, const std::string& strPeer) {
    // The job's number is taken only once a frame has come.
    const uint32_t nJob = m_nJobs + 1;
    const std::string strJobDir = m_strOutDir + "/job-" + std::to_string(nJob);
    CVpPrinter Printer(m_Options, strJobDir);
    const int nServe = VpServe(
        &Printer, fdConn,
        [fdConn](const uint8_t* lpData, size_t nLen) { return VpWriteAll(fdConn, lpData, nLen, 10000); },
        m_Options.dwSlowMs, m_lpbStop, 0, m_dwIdleMs);
    if (!Printer.AnyFrame()) {
        close(fdConn);
        if (nServe == ETIMEDOUT)
            fprintf(stderr, "vlcard-vprinter: connection from %s sent no frame for %llu ms and was dropped; no job\n",
                    strPeer.c_str(), static_cast<unsigned long long>(m_dwIdleMs));
        else
            fprintf(stderr, "vlcard-vprinter: connection from %s ended without a frame; no job\n", strPeer.c_str());
        return;
    }
    m_nJobs = nJob;
    if (nServe == ETIMEDOUT)
        fprintf(stderr, "vlcard-vprinter: job %u: %s sent nothing for %llu ms; connection dropped\n", nJob,
                strPeer.c_str(), static_cast<unsigned long long>(m_dwIdleMs));
    else if (nServe != 0)
        fprintf(stderr, "vlcard-vprinter: job %u: reading the command stream failed: %s\n", nJob, strerror(nServe));
    // The report and previews are written before the connection closes, so a
    // sender that sees the end of file finds the job's record complete.
    std::string strError;
    if (!Printer.Finish(&strError))
        fprintf(stderr, "vlcard-vprinter: job %u: %s\n", nJob, strError.c_str());
    // Closing tells the sender the job is over (or that the printer went away
    // for a close fault); a client still reading replies sees end of file.
    close(fdConn);
    fprintf(stderr, "vlcard-vprinter: job %u from %s: %u card(s) printed, %u prints left, report in %s/report.json\n",
            nJob, strPeer.c_str(), Printer.CardsPrinted(), Printer.RibbonCount(), strJobDir.c_str());
    // The ribbon is the same ribbon for the next job, and still as long.
    if (m_Options.dwRibbonCapacity == 0)
        m_Options.dwRibbonCapacity = m_Options.dwRibbonCount;
    m_Options.dwRibbonCount = Printer.RibbonCount();
    // Job ids and the card counter go on, as the printer's own counters do.
    m_Options.wFirstJobId = Printer.NextJobId();
    m_Options.dwCardsBefore += Printer.CardsPrinted();
}

void CVpListener::ServeConnection(int fdConn, const std::string& strPeer) {
    ServeJob(fdConn, strPeer);
    // What one job took (a flood's report at most) goes back to the system
    // before the next client, rather than staying with the idle process.
    malloc_trim(0);
}
