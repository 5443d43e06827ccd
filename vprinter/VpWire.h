// Byte and text pieces of the virtual printer's replies and report: hex
// dumps and code texts, big-endian fields, calibration blocks, and where an
// alert shows in the status bytes.
#ifndef VL_VPRINTER_VPWIRE_H
#define VL_VPRINTER_VPWIRE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "VpOptions.h"

// Where an alert shows in the status bytes and which alert query answers it,
// chosen by the alert code's group (bits 16 to 23).
struct tagVP_ALERT_ROUTE {
    uint8_t byGroup;
    uint8_t byS1;
    uint8_t byS2;
    uint16_t wQuery;
};

const tagVP_ALERT_ROUTE& VpAlertRoute(const tagVP_ALERT& Alert);

// "A5 00 03" for the bytes given.
std::string VpHex(const uint8_t* lpData, size_t nLen);
std::string VpHex(const std::vector<uint8_t>& vec);

// "0x0400" for a code with nDigits hexadecimal digits.
std::string VpCodeText(uint32_t dwCode, int nDigits);

void VpPutBe16(std::vector<uint8_t>* lpVec, uint16_t w);
void VpPutBe32(std::vector<uint8_t>* lpVec, uint32_t dw);

// One 14-byte block of the calibration reply.
void VpPutCalibrationBlock(std::vector<uint8_t>* lpVec, const tagVP_CALIBRATION_BLOCK& Block);

// The alert in the report: its code (and digits), or null when none is set.
nlohmann::ordered_json VpAlertJson(const tagVP_ALERT& Alert);

#endif  // VL_VPRINTER_VPWIRE_H
