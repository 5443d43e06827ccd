// The printer conversations the replies harness and the seed maker run.
#include "FuzzJobs.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "CUsbLink.h"
#include "DravoCmd.h"
#include "OneJob.h"

namespace {

// A small page whose pixels give every panel something: a dark gradient.
struct tagFUZZ_PAGE {
    // Holds 24 by 6 pixels of 3 bytes each, 432 bytes in all; a row is 72 bytes, already a
    // multiple of 4, so the rows need no padding.
    uint8_t byPixels[24 * 6 * 3];
    tagBITMAP Bmp;
    tagFUZZ_PAGE() {
        // n * 7 % 97 keeps every byte below 97, which is what keeps the page dark; for example, n
        // = 20 gives 140 % 97 = 43.
        for (size_t n = 0; n < sizeof(byPixels); ++n)
            byPixels[n] = static_cast<uint8_t>(n * 7 % 97);
        memset(&Bmp, 0, sizeof(Bmp));
        Bmp.bmType = 0x5250;
        Bmp.bmWidth = 24;
        Bmp.bmHeight = 6;
        Bmp.bmWidthBytes = 24 * 3;
        Bmp.bmPlanes = 1;
        Bmp.bmBitsPixel = 24;
        // Bmp points into this object's own byPixels, so a page must stay where it was built;
        // VlFuzzRunJob keeps a single static one.
        Bmp.bmBits = byPixels;
    }
};

// Settings of the job runs: ribbon, sides, colour and black per side.
struct tagJOB_CHOICE {
    uint8_t byRibbon, byPrintSide, byPrintYMC, byPrintK, byPrintKThreshold, byCardThick;
    int nCopies;
};

// Indexed by nJob % VL_FUZZ_JOBS; the fields follow tagJOB_CHOICE in order, with nCopies last.
const tagJOB_CHOICE kJobs[VL_FUZZ_JOBS] = {
    {RIBBON_YMCKO, 1, 1, 1, 0, 2, 1}, {RIBBON_YMCKO, 3, 3, 3, 0, 2, 2},      {RIBBON_K, 1, 0, 0x04, 0, 0, 1},
    {RIBBON_KO, 3, 0, 0, 3, 1, 1},    {RIBBON_HALF_YMCKO, 1, 1, 0, 0, 2, 1}, {RIBBON_YMCKOK, 2, 2, 2, 0, 4, 1},
    {RIBBON_YMCO, 3, 1, 0, 2, 2, 3},  {RIBBON_BFO, 1, 1, 1, 0, 255, 1},
};

}  // namespace

const char* VlFuzzJobRibbonCode(int nJob) {
    // Entry n is the ribbon the virtual printer is given for kJobs[n], so both tables must keep
    // the same order and length.
    static const char* const kCodes[VL_FUZZ_JOBS] = {"0x01", "0x01", "0x02", "0x07", "0x0B", "0x08", "0x01", "0x35"};
    return kCodes[nJob % VL_FUZZ_JOBS];
}

void VlFuzzRunJob(int nJob) {
    // The replies harness passes (byte 0 >> 1) & 7, so the index is 0 to 7, and the modulo keeps
    // other callers in range; nJob 9 runs job 1.
    const tagJOB_CHOICE& Choice = kJobs[nJob % VL_FUZZ_JOBS];
    static const tagFUZZ_PAGE Page;
    tagVORLA_JOB_PROPERTY_CUPS Prop;
    memset(&Prop, 0, sizeof(Prop));
    Prop.byRibbonType = Choice.byRibbon;
    Prop.byPrintSide = Choice.byPrintSide;
    Prop.byPrintYMC = Choice.byPrintYMC;
    Prop.byPrintK = Choice.byPrintK;
    Prop.byPrintKThreshold = Choice.byPrintKThreshold;
    Prop.byCardThick = Choice.byCardThick;
    Prop.shGamma = 100;
    Prop.shSharpness = 50;
    Prop.byDensityFrontK = -3;  // a heating table with content
    COneJob Job;
    // Pages are numbered 1 to 3; the first nonzero result ends the run without calling EndJob.
    for (int nPage = 1; nPage <= 3; ++nPage) {
        if (Job.SendOnePageData(&Prop, &Page.Bmp, Choice.nCopies, nPage) != 0)
            return;
    }
    Job.EndJob();
}

void VlFuzzRunQueries() {
    CUsbLink Link;
    CDravoCmd Cmd;
    Cmd.SetUsbLink(&Link);
    uint64_t dwValue = 0;
    // Return values are ignored on purpose, so every later query still runs and reads its reply
    // even when an earlier one failed.
    Cmd.CheckDeviceStatus(&dwValue);
    for (uint16_t wAlert : {EQS_ALERT_03, EQS_ALERT_05, EQS_ALERT_06, EQS_ALERT_07, EQS_ALERT_08, EQS_ALERT_0A})
        Cmd.CheckDeviceAlert(wAlert, &dwValue);
    bool bBusy = false;
    Cmd.QueryBusy(&bBusy);
    tagCALIBRATION_VALUE_CARD Cali;
    memset(&Cali, 0, sizeof(Cali));
    Cmd.GetCalibrationValuesCard(2, &Cali);
    Cmd.QueryRibbonCount(&dwValue);
    char szVersion[DRAVO_FW_VERSION_SIZE];
    Cmd.QueryFwVersion(szVersion);
    char szSerial[DRAVO_SERIAL_SIZE];
    Cmd.QuerySerial(szSerial, &dwValue);
    uint16_t wJobId = 0;
    // wJobId stays 0 unless StartJob writes it, and the following job calls use it either way.
    Cmd.StartJob(&wJobId);
    int64_t nCount = 0;
    Cmd.QueryJobQueuedActive(wJobId, &nCount);
    Cmd.QueryJobCompleted(wJobId);
    Cmd.ResumeAllSuspendedJob();
    Cmd.EndJob(wJobId);
    Cmd.WaitBusy(1000, true);
    const uint8_t* lpData = nullptr;
    Cmd.GetRspData(&lpData, &dwValue);
}
