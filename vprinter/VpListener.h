// The virtual printer on the network: a TCP listener on one address that
// takes one connection per job, as a card printer's raw socket port does.
// The connection carries the command stream in and the replies back. Like
// the printer, it serves one job at a time; others wait in the listen queue.
// A connection that sends nothing for the idle time is dropped, so a silent
// client cannot hold the printer, and one that brings no frame leaves no job
// folder.
#ifndef VL_VPRINTER_VPLISTENER_H
#define VL_VPRINTER_VPLISTENER_H

#include <csignal>
#include <cstdint>
#include <string>

#include "VpOptions.h"

class CVpListener {
public:
    // dwIdleMs: how long a connection may send nothing before it is dropped.
    CVpListener(const tagVP_OPTIONS& Options, const std::string& strOutDir, uint64_t dwIdleMs);
    ~CVpListener();
    CVpListener(const CVpListener&) = delete;
    CVpListener& operator=(const CVpListener&) = delete;

    // Binds and listens on "[HOST:]PORT" (an IPv4 address, 127.0.0.1 when
    // none is given; port 0 lets the system choose). False with a message
    // for a malformed address or a failed bind.
    bool Open(const std::string& strAddress, std::string* lpError);

    // The address and the port actually bound (after Open).
    const std::string& Host() const { return m_strHost; }
    uint16_t Port() const { return m_wPort; }

    // Serves connections one after another until *lpbStop is set or
    // nMaxJobs jobs were served (0: no limit). The n-th connection that
    // brings a frame writes its report and pictures to <out>/job-<n>/,
    // made when its first frame came. The ribbon count and the
    // job id counter left by one job are where the next starts; every other state comes from the
    // options again. A stop request also ends a job being served
    // (its report is still written). Returns 0, or an errno value when accepting failed.
    int Serve(const volatile sig_atomic_t* lpbStop, uint32_t nMaxJobs);

    uint32_t JobsServed() const { return m_nJobs; }

private:
    // Runs one job on an accepted connection and closes it, then hands the
    // job's memory back.
    void ServeConnection(int fdConn, const std::string& strPeer);
    void ServeJob(int fdConn, const std::string& strPeer);

    tagVP_OPTIONS m_Options;
    std::string m_strOutDir;
    uint64_t m_dwIdleMs;
    int m_fdListen = -1;
    std::string m_strHost;
    uint16_t m_wPort = 0;
    uint32_t m_nJobs = 0;
    const volatile sig_atomic_t* m_lpbStop = nullptr;  // set while serving
};

// The address listened on when only a port is given: this machine alone.
constexpr const char* VP_DEFAULT_LISTEN_HOST = "127.0.0.1";

// Splits "[HOST:]PORT" into an IPv4 address (VP_DEFAULT_LISTEN_HOST when
// only a port is given) and a port (0 to 65535). False with a message
// otherwise.
bool VpParseListenAddress(const std::string& strAddress, std::string* lpHost, uint16_t* lpPort, std::string* lpError);

#endif  // VL_VPRINTER_VPLISTENER_H
