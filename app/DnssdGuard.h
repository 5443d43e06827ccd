// PAPPL's DNS-SD device listing asserts inside avahi when the avahi daemon
// is not running, which takes the whole server (or the devices command)
// down. Without the daemon, the "dnssd" device scheme is taken by one that
// lists nothing and opens nothing, so USB and socket:// devices stay.
#ifndef VL_APP_DNSSDGUARD_H
#define VL_APP_DNSSDGUARD_H

#include <string>

class CDnssdGuard {
public:
    // True when the avahi daemon answers on its socket (strSocket, the
    // daemon's by default).
    static bool DaemonRunning(const std::string& strSocket = "/run/avahi-daemon/socket");

    // Without the daemon: registers the empty "dnssd" scheme before PAPPL
    // registers its own (PAPPL keeps the first scheme of a name) and
    // returns false. Call before any device listing.
    static bool LeaveOutWithoutDaemon();

    // The note the device listing gives when DNS-SD is left out.
    static const char* UnavailableNote() {
        return "Network discovery (DNS-SD) is unavailable: avahi-daemon is not running; USB and socket:// "
               "devices can be used.";
    }
};

#endif  // VL_APP_DNSSDGUARD_H
