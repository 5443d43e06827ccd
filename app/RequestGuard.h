// What the application takes from its clients: the largest document it
// spools, and file: devices only when the administrator allows them (a test
// setting). PAPPL calls an application's operation callback only for
// operations it does not carry out itself, so these limits are applied where
// PAPPL hands over: the file size limit of the server process while a
// document is spooled, and the driver callback when a printer is created.
#ifndef VL_APP_REQUESTGUARD_H
#define VL_APP_REQUESTGUARD_H

#include <cstdint>
#include <string>

class CRequestGuard {
public:
    // The largest document spooled: a two-sided card at 1200 dpi is 62 MB
    // of raster, and raster streams without being spooled; every picture
    // file of a card is far smaller.
    static constexpr uint64_t kMaxDocumentBytes = 64ull << 20;

    // True when lpUri names a file: device.
    static bool IsFileUri(const char* lpUri);
    // The reason a file: device is refused.
    static std::string FileDeviceError();
};

#endif  // VL_APP_REQUESTGUARD_H
