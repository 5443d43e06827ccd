// PAPPL's DNS-SD device listing asserts inside avahi when the avahi daemon
// is not running, which takes the whole server (or the devices command)
// down. The browse without a daemon is made to fail cleanly instead (see
// the .cpp), so the listing goes on with USB and socket:// devices.
#ifndef VL_APP_DNSSDGUARD_H
#define VL_APP_DNSSDGUARD_H

#include <string>

class CDnssdGuard {
public:
    // True when the avahi daemon answers on its socket (strSocket, the
    // daemon's by default).
    static bool DaemonRunning(const std::string& strSocket = "/run/avahi-daemon/socket");

    // The note the device listing gives when DNS-SD is left out.
    static const char* UnavailableNote() {
        return "Network discovery (DNS-SD) is unavailable: avahi-daemon is not running; USB and socket:// "
               "devices can be used.";
    }
};

#endif  // VL_APP_DNSSDGUARD_H
