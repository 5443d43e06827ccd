// Limits of what the application takes from its clients.
#include "RequestGuard.h"

#include <strings.h>

bool CRequestGuard::IsFileUri(const char* lpUri) {
    return lpUri && strncasecmp(lpUri, "file:", 5) == 0;
}

std::string CRequestGuard::FileDeviceError() {
    return "file: devices are disabled; the administrator enables them for tests with the server option "
           "file-devices=yes.";
}
