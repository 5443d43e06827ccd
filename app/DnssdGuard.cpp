// The DNS-SD device scheme left out when avahi is not running.
#include "DnssdGuard.h"

#include <pappl/pappl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace {

bool ListNothing(pappl_device_cb_t, void*, pappl_deverror_cb_t, void*) {
    return false;
}

bool OpenNothing(pappl_device_t* lpDevice, const char*, const char*) {
    papplDeviceError(lpDevice, "%s", CDnssdGuard::UnavailableNote());
    return false;
}

void CloseNothing(pappl_device_t*) {}

ssize_t ReadNothing(pappl_device_t*, void*, size_t) {
    return -1;
}

ssize_t WriteNothing(pappl_device_t*, const void*, size_t) {
    return -1;
}

pappl_preason_t StatusNothing(pappl_device_t*) {
    return PAPPL_PREASON_OFFLINE;
}

}  // namespace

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

bool CDnssdGuard::LeaveOutWithoutDaemon() {
    if (DaemonRunning())
        return true;
    papplDeviceAddScheme("dnssd", PAPPL_DEVTYPE_DNS_SD, ListNothing, OpenNothing, CloseNothing, ReadNothing,
                         WriteNothing, StatusNothing, nullptr);
    return false;
}
