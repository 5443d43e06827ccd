// COneJob against a printer that stops answering: each case waits out the
// link's real 10-second back-channel timeout.
#include <gtest/gtest.h>

#include "JobTestSupport.h"

TEST(COneJobSlowTest, PrinterThatStopsAnsweringEndsTheJob) {
    struct tagCASE {
        const char* lpName;
        const char* lpFault;
        std::vector<uint64_t> vecWant;  // results of the page calls
        size_t nJobs;                   // printer jobs started
    };
    const tagCASE kCases[] = {
        // A later status query gets no reply: "Printer has no response." (0x27).
        // (The first one is waited for without limit.)
        {"silent printer", "noreply=0x0400@3", {0x27}, 0},
        // End job of the first of two copies unanswered: 0x27, no second copy.
        {"end job unanswered", "noreply=0x0501", {0x27}, 1},
        // Half a reply header, then silence: 0x28.
        {"end job half answered", "short=0x0501", {0x28}, 1},
    };
    const tagTEST_PAGE Page = MakePage(672, 6);
    for (const tagCASE& Case : kCases) {
        SCOPED_TRACE(Case.lpName);
        const tagJOB_RESULT Job =
            RunJob(MakeSettings(RIBBON_YMCKO, 1, 1), {&Page.Bmp, &Page.Bmp}, VpOptions({Case.lpFault}), 2);
        EXPECT_EQ(Case.vecWant, Job.vecPageRet);
        EXPECT_EQ(Case.nJobs, FramesWith(Job.Printer.vecFrames, 0x0500).size());
    }
}

// A calibration or ribbon reply that never comes, or stops halfway, ends the
// job with that exchange's reason after one timeout, before any printer job.
TEST(COneJobSlowTest, ReadinessQueryWithoutAWholeReplyEndsTheJobWithItsReason) {
    struct tagCASE {
        const char* lpFault;
        uint64_t dwWant;
    };
    const tagCASE kCases[] = {
        {"noreply=0x8001", 0x27},  // "Printer has no response."
        {"short=0x8001", 0x22},    // "Read length error."
        {"short=0x0400", 0x22},   {"short=0x040C", 0x22}, {"short=0x040B", 0x22},
    };
    const tagTEST_PAGE Page = MakePage(672, 6);
    for (const tagCASE& Case : kCases) {
        SCOPED_TRACE(Case.lpFault);
        const tagJOB_RESULT Job = RunJob(MakeSettings(RIBBON_YMCKO, 1, 1), {&Page.Bmp}, VpOptions({Case.lpFault}));
        EXPECT_EQ(std::vector<uint64_t>({Case.dwWant}), Job.vecPageRet);
        EXPECT_TRUE(FramesWith(Job.Printer.vecFrames, 0x0500).empty());
        EXPECT_LT(Job.nSeconds, 15);
    }
}

// A data block header without a reply: the block is not sent, the copy
// still ends its page and job, and the job ends with "Printer has no
// response." instead of a card with a panel missing.
TEST(COneJobSlowTest, UnansweredDataBlockEndsTheJobAfterTheCopy) {
    const tagTEST_PAGE Page = MakePage(672, 6);
    const tagJOB_RESULT Job = RunJob(MakeSettings(RIBBON_YMCKO, 1, 1), {&Page.Bmp}, VpOptions({"noreply=0x8309@2"}), 2);
    EXPECT_EQ(std::vector<uint64_t>({0x27}), Job.vecPageRet);
    const auto& vecFrames = Job.Printer.vecFrames;
    EXPECT_EQ(1u, FramesWith(vecFrames, 0x0500).size());
    // No panel after the unanswered block (the magenta one): no cyan select.
    EXPECT_EQ(1u, FramesWith(vecFrames, 0x8202).size());
    EXPECT_TRUE(FramesWith(vecFrames, 0x8204).empty());
}
