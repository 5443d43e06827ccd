// Shared pieces of the job engine tests: pages in memory, settings records,
// a COneJob with its state opened up, and a run against the virtual printer.
#ifndef VL_TESTS_JOB_JOBTESTSUPPORT_H
#define VL_TESTS_JOB_JOBTESTSUPPORT_H

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CFdRedirect.h"
#include "CPauseRecorder.h"
#include "CVpPeer.h"
#include "OneJob.h"

// COneJob with its state visible to the tests.
class CTestJob : public COneJob {
public:
    using COneJob::m_CaliValue;
    using COneJob::m_dwBottomK1;
    using COneJob::m_dwBottomK2;
    using COneJob::m_dwBottomO1;
    using COneJob::m_dwBottomO2;
    using COneJob::m_dwBottomYMC1;
    using COneJob::m_dwBottomYMC2;
    using COneJob::m_dwPageHeight;
    using COneJob::m_dwPageInSheet;
    using COneJob::m_dwTopK1;
    using COneJob::m_dwTopK2;
    using COneJob::m_dwTopO1;
    using COneJob::m_dwTopO2;
    using COneJob::m_dwTopYMC1;
    using COneJob::m_dwTopYMC2;
    using COneJob::m_JobProp;
    using COneJob::m_lpK1;
    using COneJob::m_lpK2;
    using COneJob::m_lpO1;
    using COneJob::m_lpO2;
    using COneJob::m_lpYMC1;
    using COneJob::m_lpYMC2;
    using COneJob::m_nCopies;
    using COneJob::m_nOffsetH;
    using COneJob::m_wPageReceived;
};

// A raster page in memory: 24-bit red, green, blue rows.
struct tagTEST_PAGE {
    std::vector<uint8_t> vecPixels;
    tagBITMAP Bmp;
};

// A page of nWidth x nHeight pixels, every pixel (byRed, byGreen, byBlue).
inline tagTEST_PAGE MakePage(int nWidth, int nHeight, uint8_t byRed = 40, uint8_t byGreen = 90, uint8_t byBlue = 200) {
    tagTEST_PAGE Page;
    Page.vecPixels.resize(static_cast<size_t>(nWidth) * nHeight * 3 + 1);
    for (size_t n = 0; n + 2 < Page.vecPixels.size(); n += 3) {
        Page.vecPixels[n] = byRed;
        Page.vecPixels[n + 1] = byGreen;
        Page.vecPixels[n + 2] = byBlue;
    }
    memset(&Page.Bmp, 0, sizeof(Page.Bmp));
    Page.Bmp.bmType = 0x5250;
    Page.Bmp.bmWidth = nWidth;
    Page.Bmp.bmHeight = nHeight;
    Page.Bmp.bmWidthBytes = 3 * nWidth;
    Page.Bmp.bmPlanes = 1;
    Page.Bmp.bmBitsPixel = 24;
    Page.Bmp.bmBits = Page.vecPixels.data();
    return Page;
}

// A settings record as GetUISettings leaves it for the given choices.
inline tagVORLA_JOB_PROPERTY_CUPS MakeSettings(uint8_t byRibbon, uint8_t byPrintSide, uint8_t byPrintYMC,
                                               uint8_t byPrintK = 0, uint8_t byPrintKThreshold = 0) {
    tagVORLA_JOB_PROPERTY_CUPS Prop;
    memset(&Prop, 0, sizeof(Prop));
    Prop.byRibbonType = byRibbon;
    Prop.bySharpenMode = 1;
    Prop.shSharpness = 50;
    Prop.shGamma = 100;
    Prop.byPrintSide = byPrintSide;
    Prop.byPrintYMC = byPrintYMC;
    Prop.byPrintK = byPrintK;
    Prop.byPrintKThreshold = byPrintKThreshold;
    Prop.byCardThick = 2;
    return Prop;
}

// The virtual printer's option that loads a ribbon fitting the job's ribbon
// type: the first printer code of its row.
inline std::string LoadedRibbonOption(uint8_t byRibbonType) {
    char sz[24];
    snprintf(sz, sizeof(sz), "ribbon=0x%02X", RibbonTypeOf(byRibbonType).byCodes[0]);
    return sz;
}

// What the printer saw during a run.
struct tagPRINTER_RUN {
    std::vector<tagSENT_FRAME> vecFrames;
    std::vector<uint64_t> vecPauses;
    nlohmann::ordered_json jReport;
};

// Runs fnBody with fd 1 and fd 3 on pipes to a virtual printer set up with
// Options and the pause recorder installed. fnBody must not assert (fd 1
// is a pipe while it runs); it keeps its results for the caller.
inline tagPRINTER_RUN RunWithPrinter(const tagVP_OPTIONS& Options, const std::function<void()>& fnBody) {
    tagPRINTER_RUN Run;
    CPauseRecorder Pauses;
    CVpPeer Peer(Options);
    {
        CFdRedirect Redirect;
        Peer.Start(&Redirect);
        fnBody();
        Redirect.Restore();
    }
    Peer.Join();
    Run.vecFrames = Peer.Frames();
    Run.vecPauses = Pauses.Pauses();
    Run.jReport = Peer.Report();
    return Run;
}

// The result of one job: every page call, then EndJob.
struct tagJOB_RESULT {
    std::vector<uint64_t> vecPageRet;
    uint64_t dwEndRet = 0;
    tagPRINTER_RUN Printer;
    int64_t nSeconds = 0;  // whole seconds the run took
};

// Sends the pages in order with nCopies each and calls EndJob when no page
// call failed, as main does.
inline tagJOB_RESULT RunJob(const tagVORLA_JOB_PROPERTY_CUPS& Prop, const std::vector<const tagBITMAP*>& vecPages,
                            const tagVP_OPTIONS& Options, int nCopies = 1) {
    tagJOB_RESULT Result;
    const auto tStart = std::chrono::steady_clock::now();
    Result.Printer = RunWithPrinter(Options, [&] {
        COneJob Job;
        int nPage = 0;
        for (const tagBITMAP* lpPage : vecPages) {
            const uint64_t dwRet = Job.SendOnePageData(&Prop, lpPage, nCopies, ++nPage);
            Result.vecPageRet.push_back(dwRet);
            if (dwRet != 0)
                return;
        }
        Result.dwEndRet = Job.EndJob();
    });
    Result.nSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - tStart).count();
    return Result;
}

// Frames with the given command code.
inline std::vector<tagSENT_FRAME> FramesWith(const std::vector<tagSENT_FRAME>& vecFrames, uint16_t wCode) {
    std::vector<tagSENT_FRAME> vecOut;
    for (const tagSENT_FRAME& Frame : vecFrames) {
        if (Frame.wCode == wCode)
            vecOut.push_back(Frame);
    }
    return vecOut;
}

// Command codes as text for readable failure messages.
inline std::string CodesText(const std::vector<uint16_t>& vecCodes) {
    std::string str;
    char sz[8];
    for (uint16_t w : vecCodes) {
        snprintf(sz, sizeof(sz), "%04X ", w);
        str += sz;
    }
    return str;
}

#endif  // VL_TESTS_JOB_JOBTESTSUPPORT_H
