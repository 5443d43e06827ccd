// COneJob against a printer that stops answering: each case waits out the
// link's real 10-second back-channel timeout.
#include <gtest/gtest.h>

#include "JobTestSupport.h"

TEST(COneJobSlowTest, PrinterThatStopsAnsweringEndsTheJob)
{
    struct tagCASE {
        const char* lpName;
        const char* lpFault;
        std::vector<uint64_t> vecWant;   // results of the page calls
        size_t nJobs;                    // printer jobs started
    };
    const tagCASE kCases[] = {
        // The first status query gets no reply: "Printer has no response." (0x27).
        {"silent printer", "noreply=0x0400", {0x27}, 0},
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
