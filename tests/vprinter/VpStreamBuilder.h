// Test helper: a recorded one-card job, the bytes a filter sends to the
// printer built with the shared frame builder.
#ifndef VL_TESTS_VPRINTER_VPSTREAMBUILDER_H
#define VL_TESTS_VPRINTER_VPSTREAMBUILDER_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "VlTestFrames.h"
#include "VlTestHex.h"

// One step of a recorded exchange: bytes the filter writes, then how many
// reply bytes it reads before its next write.
struct tagVP_STEP {
    VlBytes vecSend;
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
    vec.push_back({CmdFrame(0x0400), 9});
    vec.push_back({CmdFrame(0x0400), 9});
    vec.push_back({CmdFrame(0x8001, {0x02}), 34});
    vec.push_back({CmdFrame(0x040C), 9});
    vec.push_back({CmdFrame(0x040B), 17});
    vec.push_back({CmdFrame(0x0400), 9});
    vec.push_back({CmdFrame(0x0400), 9});
    if (byBack != 0)
        vec.push_back({CmdFrame(0x8008), 7});
    vec.push_back({CmdFrame(0x0400), 9});
    vec.push_back({CmdFrame(0x0400), 9});
    vec.push_back({CmdFrame(0x0500, {0, 0, 0}), 9});
    const VlBytes vecFormat = {0x00,
                               static_cast<uint8_t>(wPrintLen >> 8),
                               static_cast<uint8_t>(wPrintLen),
                               0x00,
                               0x00,
                               byFront,
                               byBack,
                               0x00,
                               0x00,
                               0x10};
    vec.push_back({CmdFrame(0x8100, vecFormat), 6});
    vec.push_back({CmdFrame(0x8100, vecFormat), 6});
    vec.push_back({CmdFrame(0x8102, {0x01, 0x01}), 6});
    vec.push_back({CmdFrame(0x8200), 6});
    for (const auto& Panel : vecPanels) {
        vec.push_back({CmdFrame(Panel.wSelect), 6});
        const uint32_t dwLen = static_cast<uint32_t>(Panel.wLines) * 672;
        vec.push_back({DataBlockHeader(Panel.wStartLine, Panel.wLines, dwLen), 6});
        vec.push_back({VlBytes(dwLen, Panel.byValue), 0});
    }
    vec.push_back({CmdFrame(0x8201), 6});
    vec.push_back({CmdFrame(0x0501, {0, static_cast<uint8_t>(wJobId >> 8), static_cast<uint8_t>(wJobId)}), 6});
    return vec;
}

inline VlBytes VpStreamOf(const std::vector<tagVP_STEP>& vecSteps) {
    VlBytes vec;
    for (const auto& Step : vecSteps)
        vec.insert(vec.end(), Step.vecSend.begin(), Step.vecSend.end());
    return vec;
}

#endif  // VL_TESTS_VPRINTER_VPSTREAMBUILDER_H
