// Test helper: the bytes a filter sends to the printer, built here straight
// from the frame layouts (independently of the filter's protocol code and of
// the virtual printer's parser), plus a recorded one-card job.
#ifndef VL_TESTS_VPRINTER_VPSTREAMBUILDER_H
#define VL_TESTS_VPRINTER_VPSTREAMBUILDER_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

typedef std::vector<uint8_t> VpBytes;

// A5, length (3 + parameters), 50, code, parameters.
inline VpBytes VpFrame(uint16_t wCode, const VpBytes& vecParams = {}) {
    const size_t nLength = 3 + vecParams.size();
    VpBytes vec = {0xA5, static_cast<uint8_t>(nLength >> 8), static_cast<uint8_t>(nLength), 0x50,
                   static_cast<uint8_t>(wCode >> 8), static_cast<uint8_t>(wCode)};
    vec.insert(vec.end(), vecParams.begin(), vecParams.end());
    return vec;
}

// The 11-byte header of a print data block of dwDataLen bytes: N = D + 8 in
// 24 bits, high bytes at offsets 1 and 2, low byte at 6.
inline VpBytes VpDataHeader(uint16_t wStartLine, uint16_t wLines, uint32_t dwDataLen) {
    const uint32_t dwN = dwDataLen + 8;
    return {0xA5, static_cast<uint8_t>(dwN >> 16), static_cast<uint8_t>(dwN >> 8), 0x50, 0x83, 0x09,
            static_cast<uint8_t>(dwN), static_cast<uint8_t>(wStartLine >> 8), static_cast<uint8_t>(wStartLine),
            static_cast<uint8_t>(wLines >> 8), static_cast<uint8_t>(wLines)};
}

// A reply as the printer sends it: A5, length, three bytes not examined
// (this printer echoes 50 and the command), payload.
inline VpBytes VpReply(uint16_t wCode, const VpBytes& vecPayload = {}) { return VpFrame(wCode, vecPayload); }

inline VpBytes VpJoin(std::initializer_list<VpBytes> lstParts) {
    VpBytes vec;
    for (const auto& Part : lstParts)
        vec.insert(vec.end(), Part.begin(), Part.end());
    return vec;
}

inline std::string VpHex(const VpBytes& vec) {
    std::string str;
    char sz[4];
    for (size_t i = 0; i < vec.size(); ++i) {
        snprintf(sz, sizeof(sz), i ? " %02X" : "%02X", vec[i]);
        str += sz;
    }
    return str;
}

// One step of a recorded exchange: bytes the filter writes, then how many
// reply bytes it reads before its next write.
struct tagVP_STEP {
    VpBytes vecSend;
    size_t nReplyLen;
};

// Panels of a recorded card: which select codes are sent, each with a block
// of wLines lines filled with byValue.
struct tagVP_JOB_PANEL {
    uint16_t wSelect;
    uint16_t wStartLine;
    uint16_t wLines;
    uint8_t byValue;
};

// The exchanges of a one-card, one-copy job as the print path makes them:
// readiness checks, status, flipper query for a back side, start job, card
// format twice, heating table (defaults), start of page, select + block per
// panel, end of page, end job with wJobId. Reply lengths follow the printer's
// payloads: status 3, ribbon type 3, ribbon count 11, calibration 28,
// flipper 1, start job 3, the rest none.
inline std::vector<tagVP_STEP> VpOneCardJob(const std::vector<tagVP_JOB_PANEL>& vecPanels, uint16_t wJobId,
                                            uint16_t wPrintLen, uint8_t byFront, uint8_t byBack) {
    std::vector<tagVP_STEP> vec;
    vec.push_back({VpFrame(0x0400), 9});
    vec.push_back({VpFrame(0x0400), 9});
    vec.push_back({VpFrame(0x8001, {0x02}), 34});
    vec.push_back({VpFrame(0x040C), 9});
    vec.push_back({VpFrame(0x040B), 17});
    vec.push_back({VpFrame(0x0400), 9});
    vec.push_back({VpFrame(0x0400), 9});
    if (byBack != 0)
        vec.push_back({VpFrame(0x8008), 7});
    vec.push_back({VpFrame(0x0400), 9});
    vec.push_back({VpFrame(0x0400), 9});
    vec.push_back({VpFrame(0x0500, {0, 0, 0}), 9});
    const VpBytes vecFormat = {0x00, static_cast<uint8_t>(wPrintLen >> 8), static_cast<uint8_t>(wPrintLen),
                               0x00, 0x00, byFront, byBack, 0x00, 0x00, 0x10};
    vec.push_back({VpFrame(0x8100, vecFormat), 6});
    vec.push_back({VpFrame(0x8100, vecFormat), 6});
    vec.push_back({VpFrame(0x8102, {0x01, 0x01}), 6});
    vec.push_back({VpFrame(0x8200), 6});
    for (const auto& Panel : vecPanels) {
        vec.push_back({VpFrame(Panel.wSelect), 6});
        const uint32_t dwLen = static_cast<uint32_t>(Panel.wLines) * 672;
        vec.push_back({VpDataHeader(Panel.wStartLine, Panel.wLines, dwLen), 6});
        vec.push_back({VpBytes(dwLen, Panel.byValue), 0});
    }
    vec.push_back({VpFrame(0x8201), 6});
    vec.push_back({VpFrame(0x0501, {0, static_cast<uint8_t>(wJobId >> 8), static_cast<uint8_t>(wJobId)}), 6});
    return vec;
}

inline VpBytes VpStreamOf(const std::vector<tagVP_STEP>& vecSteps) {
    VpBytes vec;
    for (const auto& Step : vecSteps)
        vec.insert(vec.end(), Step.vecSend.begin(), Step.vecSend.end());
    return vec;
}

#endif  // VL_TESTS_VPRINTER_VPSTREAMBUILDER_H
