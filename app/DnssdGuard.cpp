// The DNS-SD device scheme left out when avahi is not running.
#include "DnssdGuard.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

// PAPPL browses with the avahi client it could not make (null) when the
// daemon is down, and avahi asserts. This definition comes before avahi's
// in the lookup of PAPPL's call: a browse without a client fails cleanly,
// any other goes on to avahi.
extern "C" void* avahi_service_browser_new(void* lpClient, int nInterface, int nProtocol, const char* lpType,
                                           const char* lpDomain, int nFlags, void* lpCallback, void* lpUserData) {
    typedef void* (*PFN_BROWSER_NEW)(void*, int, int, const char*, const char*, int, void*, void*);
    static const auto s_lpfnAvahi = reinterpret_cast<PFN_BROWSER_NEW>(dlsym(RTLD_NEXT, "avahi_service_browser_new"));
    if (!lpClient || !s_lpfnAvahi)
        return nullptr;
    return s_lpfnAvahi(lpClient, nInterface, nProtocol, lpType, lpDomain, nFlags, lpCallback, lpUserData);
}

bool CDnssdGuard::DaemonRunning(const std::string& strSocket) {
    sockaddr_un Addr = {};
    Addr.sun_family = AF_UNIX;
    if (strSocket.size() >= sizeof(Addr.sun_path))
        return false;
    memcpy(Addr.sun_path, strSocket.c_str(), strSocket.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool bUp = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&Addr), sizeof(Addr)) == 0;
    if (fd >= 0)
        close(fd);
    return bUp;
}
