// Checks of IPP requests before PAPPL carries them out: documents larger
// than the application takes are refused before they are spooled, and a
// printer on a file: device only when the administrator allows such
// devices (a test setting).
#ifndef VL_APP_REQUESTGUARD_H
#define VL_APP_REQUESTGUARD_H

#include <pappl/pappl.h>

#include <cstdint>
#include <string>

class CRequestGuard {
public:
    // The largest document spooled: a two-sided card at 1200 dpi is 62 MB
    // of raster, and raster streams without being spooled; every picture
    // file of a card is far smaller.
    static constexpr uint64_t kMaxDocumentBytes = 64ull << 20;

    explicit CRequestGuard(bool bFileDevices) : m_bFileDevices(bFileDevices) {}

    // Installs the check as lpSystem's operation callback.
    void Install(pappl_system_t* lpSystem);

    // True when lpUri names a file: device.
    static bool IsFileUri(const char* lpUri);
    // The reason a file: device is refused.
    static std::string FileDeviceError();

    // PAPPL's operation callback: true when it has answered the request.
    static bool Check(pappl_client_t* lpClient, void* lpData);

private:
    bool m_bFileDevices;
};

#endif  // VL_APP_REQUESTGUARD_H
