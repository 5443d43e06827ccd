// Byte and text pieces of the virtual printer's replies and report.
#include "VpWire.h"

#include <cstdio>

namespace {

// By the alert code's group: ribbon alerts, card path and system errors,
// flipper, door and boxes, card mismatch, everything else.
const tagVP_ALERT_ROUTE kAlertRoutes[] = {
    {0x08, 0x00, 0x02, 0x0407}, {0x03, 0x00, 0x04, 0x0408}, {0x04, 0x00, 0x08, 0x0406},
    {0x05, 0x02, 0x00, 0x0405}, {0x01, 0x08, 0x00, 0x0403},
};
const tagVP_ALERT_ROUTE kOtherAlertRoute = {0xFF, 0x01, 0x00, 0x040A};

}  // namespace

const tagVP_ALERT_ROUTE& VpAlertRoute(const tagVP_ALERT& Alert) {
    // The four-digit form always takes the last route: its 24-bit code is the digits' value.
    if (!Alert.bDigits)
        for (const auto& Route : kAlertRoutes)
            if (Route.byGroup == ((Alert.dwCode >> 16) & 0xFF))
                return Route;
    return kOtherAlertRoute;
}

std::string VpHex(const uint8_t* lpData, size_t nLen) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string str;
    str.reserve(nLen * 3);
    for (size_t i = 0; i < nLen; ++i) {
        if (i)
            str += ' ';
        str += kDigits[lpData[i] >> 4];
        str += kDigits[lpData[i] & 15];
    }
    return str;
}

std::string VpHex(const std::vector<uint8_t>& vec) {
    return VpHex(vec.data(), vec.size());
}

std::string VpCodeText(uint32_t dwCode, int nDigits) {
    char sz[16];
    snprintf(sz, sizeof(sz), "0x%0*X", nDigits, dwCode);
    return sz;
}

void VpPutBe16(std::vector<uint8_t>* lpVec, uint16_t w) {
    lpVec->push_back(static_cast<uint8_t>(w >> 8));
    lpVec->push_back(static_cast<uint8_t>(w));
}

void VpPutBe32(std::vector<uint8_t>* lpVec, uint32_t dw) {
    VpPutBe16(lpVec, static_cast<uint16_t>(dw >> 16));
    VpPutBe16(lpVec, static_cast<uint16_t>(dw));
}

void VpPutCalibrationBlock(std::vector<uint8_t>* lpVec, const tagVP_CALIBRATION_BLOCK& Block) {
    lpVec->push_back(static_cast<uint8_t>(Block.chH));
    lpVec->push_back(static_cast<uint8_t>(Block.chV));
    VpPutBe16(lpVec, Block.wPrintLen);
    lpVec->push_back(Block.bySensorStep);
    // Fields the filter never reads: extra values 1 to 6 are sent as 0.
    lpVec->insert(lpVec->end(), 9, 0);
}

nlohmann::ordered_json VpAlertJson(const tagVP_ALERT& Alert) {
    if (!Alert.bSet)
        return nullptr;
    nlohmann::ordered_json j;
    j["code"] = VpCodeText(Alert.dwCode, 8);
    if (Alert.bDigits)
        j["digits"] = Alert.szDigits;
    return j;
}
