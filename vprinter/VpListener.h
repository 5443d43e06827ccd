// The virtual printer on the network: a TCP listener on one address that
// takes one connection per job, as a card printer's raw socket port does.
// The connection carries the command stream in and the replies back.
#ifndef VL_VPRINTER_VPLISTENER_H
#define VL_VPRINTER_VPLISTENER_H

#include <csignal>
#include <cstdint>
#include <string>

#include "VpOptions.h"

class CVpListener {
public:
    CVpListener(const tagVP_OPTIONS& Options, const std::string& strOutDir);
    ~CVpListener();
    CVpListener(const CVpListener&) = delete;
    CVpListener& operator=(const CVpListener&) = delete;

    // Binds and listens on "HOST:PORT" (an IPv4 address; port 0 lets the
    // system choose). False with a message for a malformed address or a
    // failed bind.
    bool Open(const std::string& strAddress, std::string* lpError);

    // The port actually bound (after Open).
    uint16_t Port() const { return m_wPort; }

    // Serves connections one after another until *lpbStop is set or
    // nMaxJobs connections were served (0: no limit). Connection n writes
    // its report and pictures to <out>/job-<n>/. The ribbon count and the
    // job id counter left by one job are where the next starts; every other state comes from the
    // options again. A stop request also ends a job being served
    // (its report is still written). Returns 0, or an errno value when accepting failed.
    int Serve(const volatile sig_atomic_t* lpbStop, uint32_t nMaxJobs);

    uint32_t JobsServed() const { return m_nJobs; }

private:
    // Runs one job on an accepted connection and closes it.
    void ServeConnection(int fdConn);

    tagVP_OPTIONS m_Options;
    std::string m_strOutDir;
    int m_fdListen = -1;
    uint16_t m_wPort = 0;
    uint32_t m_nJobs = 0;
    const volatile sig_atomic_t* m_lpbStop = nullptr;  // set while serving
};

// Splits "HOST:PORT" into an IPv4 address and a port (0 to 65535). False with
// a message otherwise.
bool VpParseListenAddress(const std::string& strAddress, std::string* lpHost, uint16_t* lpPort, std::string* lpError);

#endif  // VL_VPRINTER_VPLISTENER_H
