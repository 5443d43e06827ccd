// COneJob against the virtual printer's faults: every failed exchange ends
// the job with its own reason, before a printer job when it comes from the
// readiness checks, after the copy's end of job when it comes inside a copy;
// a spoiled reply does not desynchronise the exchanges after it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DravoCmd.h"
#include "JobTestSupport.h"

namespace {

constexpr uint64_t kReadHeaderError = 0x21;  // "Read header error."

// The job ran no printer job at all.
void ExpectNoPrinterJob(const tagJOB_RESULT& Job) {
    EXPECT_TRUE(FramesWith(Job.Printer.vecFrames, EJC_START_JOB).empty()) << CodesText(CodesOf(Job.Printer.vecFrames));
    EXPECT_TRUE(Job.Printer.jReport["jobs"].empty());
}

// Every printer job the printer saw was closed by an end of job, and the
// stream holds no cut frame.
void ExpectJobsClosed(const tagJOB_RESULT& Job) {
    for (const auto& jJob : Job.Printer.jReport["jobs"])
        EXPECT_EQ("end job", jJob["ended_by"]) << jJob.dump();
    EXPECT_FALSE(Job.Printer.jReport["stream"].contains("truncated")) << Job.Printer.jReport["stream"].dump();
}

}  // namespace

TEST(COneJobFailureTest, CalibrationThatCannotBePrintedEndsTheJobBeforeAnyPrinterJob) {
    struct tagCASE {
        const char* lpName;
        uint8_t byRibbon;
        std::vector<std::string> vecPrinter;
        uint64_t dwWant;
    };
    const tagCASE kCases[] = {
        {"garbled calibration reply", RIBBON_YMCKO, {"garbage=0x8001"}, kReadHeaderError},
        {"print length 0", RIBBON_YMCKO, {"cal=2:0,0,0,0"}, ONEJOB_BAD_CALIBRATION},
        {"print length 0 on a K ribbon", RIBBON_K, {"cal=2:3,4,0,1", "ribbon=0x02"}, ONEJOB_BAD_CALIBRATION},
        // Half-panel ribbons print 420 lines whatever the print length.
        {"print length 0 on a half-panel ribbon", RIBBON_HALF_YMCKO, {"cal=2:0,0,0,0", "ribbon=0x0B"}, 0},
        {"print length 1", RIBBON_YMCKO, {"cal=2:0,0,1,0"}, 0},
    };
    const tagTEST_PAGE Page = MakePage(672, 8);
    for (const tagCASE& Case : kCases) {
        SCOPED_TRACE(Case.lpName);
        const tagJOB_RESULT Job = RunJob(MakeSettings(Case.byRibbon, 1, 1), {&Page.Bmp}, VpOptions(Case.vecPrinter));
        ASSERT_EQ(1u, Job.vecPageRet.size());
        EXPECT_EQ(Case.dwWant, Job.vecPageRet[0]);
        if (Case.dwWant != 0) {
            ExpectNoPrinterJob(Job);
            // Nothing after the calibration query: no ribbon checks either.
            EXPECT_EQ(EDQ_CALIBRATION, CodesOf(Job.Printer.vecFrames).back());
        } else {
            EXPECT_EQ(1u, Job.Printer.jReport["jobs"].size());
        }
    }
}

TEST(COneJobFailureTest, FailedRibbonQueryEndsTheJobWithItsOwnReason) {
    struct tagCASE {
        const char* lpFault;
        size_t nFramesAfterCalibration;  // ribbon queries sent
    };
    // A failed exchange is no statement about the ribbon: neither "Ribbon
    // type mismatch!" nor "Out of ribbon!".
    const tagCASE kCases[] = {{"garbage=0x040C", 1}, {"garbage=0x040B", 2}};
    const tagTEST_PAGE Page = MakePage(672, 8);
    for (const tagCASE& Case : kCases) {
        SCOPED_TRACE(Case.lpFault);
        const tagJOB_RESULT Job = RunJob(MakeSettings(RIBBON_YMCKO, 1, 1), {&Page.Bmp}, VpOptions({Case.lpFault}));
        EXPECT_EQ(std::vector<uint64_t>({kReadHeaderError}), Job.vecPageRet);
        ExpectNoPrinterJob(Job);
        const std::vector<uint16_t> vecCodes = CodesOf(Job.Printer.vecFrames);
        ASSERT_GE(vecCodes.size(), 3u + Case.nFramesAfterCalibration);
        EXPECT_EQ(EDQ_CALIBRATION, vecCodes[vecCodes.size() - 1 - Case.nFramesAfterCalibration]);
    }
}

TEST(COneJobFailureTest, FailedExchangeInsideACopyEndsTheJobAfterItsEndJob) {
    struct tagCASE {
        const char* lpFault;
        bool bPageStarted;  // the copy got as far as the start of page
        size_t nBlocks;     // data blocks sent in the copy
    };
    // Two copies of a front YMC + K card are asked; each fault spoils one
    // reply of the first copy.
    const tagCASE kCases[] = {
        {"garbage=0x0500", false, 0},    // start of job
        {"garbage=0x8100", false, 0},    // first card format
        {"garbage=0x8100@2", false, 0},  // second card format
        {"garbage=0x8102", false, 0},    // heating table
        {"garbage=0x8200", true, 0},     // start of page
        {"garbage=0x8204", true, 2},     // cyan select: yellow and magenta went out
        {"garbage=0x8201", true, 4},     // end of page
    };
    const tagTEST_PAGE Page = MakePage(672, 8);
    for (const tagCASE& Case : kCases) {
        SCOPED_TRACE(Case.lpFault);
        const tagJOB_RESULT Job =
            RunJob(MakeSettings(RIBBON_YMCKO, 1, 1, 1), {&Page.Bmp}, VpOptions({Case.lpFault}), 2);
        EXPECT_EQ(std::vector<uint64_t>({kReadHeaderError}), Job.vecPageRet);
        const auto& vecFrames = Job.Printer.vecFrames;
        // One printer job, closed by its end of job, and no second copy.
        EXPECT_EQ(1u, FramesWith(vecFrames, EJC_START_JOB).size());
        ASSERT_FALSE(vecFrames.empty());
        EXPECT_EQ(EJC_END_JOB, vecFrames.back().wCode) << CodesText(CodesOf(vecFrames));
        EXPECT_EQ(Case.bPageStarted ? 1u : 0u, FramesWith(vecFrames, EPC_EP).size());
        EXPECT_EQ(Case.nBlocks, FramesWith(vecFrames, EDT_PRINT_DATA).size());
        ExpectJobsClosed(Job);
    }
}

// A spoiled reply to a data block header: the block's data are not sent,
// no further panel either, the printer job is still ended, and the job ends
// with the header's failure instead of a card with panels missing.
TEST(COneJobFailureTest, SpoiledDataBlockHeaderEndsTheJobAfterItsEndJob) {
    const tagTEST_PAGE Page = MakePage(672, 8);
    const tagJOB_RESULT Job =
        RunJob(MakeSettings(RIBBON_YMCKO, 1, 1, 1), {&Page.Bmp}, VpOptions({"garbage=0x8309@2"}), 2);
    EXPECT_EQ(std::vector<uint64_t>({kReadHeaderError}), Job.vecPageRet);
    const auto& jReport = Job.Printer.jReport;
    ASSERT_EQ(1u, jReport["jobs"].size()) << jReport["jobs"].dump();
    EXPECT_EQ("end job", jReport["jobs"][0]["ended_by"]);
    // Only the yellow panel arrived; magenta's header was spoiled.
    ASSERT_EQ(1u, jReport["jobs"][0]["panels"].size());
    EXPECT_EQ("yellow", jReport["jobs"][0]["panels"][0]["panel"]);
    EXPECT_TRUE(jReport["errors"].empty()) << jReport["errors"].dump();
}

// A spoiled reply with bytes after its start leaves no rest behind for the
// next exchange: the job ends on the right reason, within one timeout.
TEST(COneJobFailureTest, SpoiledReplyDoesNotDesynchroniseTheJob) {
    struct tagCASE {
        const char* lpFault;
        uint64_t dwWant;
    };
    const tagCASE kCases[] = {
        {"garbage=0x0400", kReadHeaderError},    // status: payload of 3 bytes
        {"garbage=0x0400@3", kReadHeaderError},  // status before the card
        {"garbage=0x8001", kReadHeaderError},    // calibration: 28 bytes
        {"garbage=0x040C", kReadHeaderError},    // ribbon type
        {"garbage=0x040B", kReadHeaderError},    // ribbon count list
        {"garbage=0x0500", kReadHeaderError},    // start of job: job id
    };
    const tagTEST_PAGE Page = MakePage(672, 8);
    for (const tagCASE& Case : kCases) {
        SCOPED_TRACE(Case.lpFault);
        const tagJOB_RESULT Job = RunJob(MakeSettings(RIBBON_YMCKO, 1, 1), {&Page.Bmp}, VpOptions({Case.lpFault}));
        EXPECT_EQ(std::vector<uint64_t>({Case.dwWant}), Job.vecPageRet);
        EXPECT_LT(Job.nSeconds, 10);
        // Every command after the spoiled reply met its own reply: the
        // printer reports no sequence error (a lost job id is asked for).
        const auto& jErrors = Job.Printer.jReport["errors"];
        EXPECT_TRUE(jErrors.empty()) << jErrors.dump();
        ExpectJobsClosed(Job);
    }
}

TEST(COneJobFailureTest, FailedFlipperQueryIsNoMissingFlipper) {
    const tagTEST_PAGE Page = MakePage(672, 8);
    const tagJOB_RESULT Job =
        RunJob(MakeSettings(RIBBON_YMCKO, 3, 3), {&Page.Bmp, &Page.Bmp}, VpOptions({"garbage=0x8008"}));
    EXPECT_EQ(std::vector<uint64_t>({0, kReadHeaderError}), Job.vecPageRet);
    ExpectNoPrinterJob(Job);
}
