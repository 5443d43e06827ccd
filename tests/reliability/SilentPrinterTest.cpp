// The filter against a printer that falls silent inside a card, or answers
// later than the reply timeout: a failure or a cancel ends within about 12 s
// of the silence (one full timeout, then a short wait per closing exchange),
// and a late reply is never read as the answer to the next command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReliabilitySupport.h"

namespace {

const char kJobOptions[] = "RibbonType=KO PrintFrontSide=1 PrintBackSide=1 CardThick=2";

// The printer stops answering at the start of page: neither it nor the end
// of page nor the end of job get a reply.
const std::vector<std::string> kSilentFromPage = {"ribbon=0x07", "noreply=0x8200", "noreply=0x8201", "noreply=0x0501"};

// One full reply timeout and the two short closing waits, each with the
// drain before it.
constexpr double kSilenceSeconds = 12.0;
// Room for process start and a loaded machine.
constexpr double kSlack = 1.5;

tagRUN_RESULT RunCase(const CScratchDir& Dir, const std::string& strRaster, const std::string& strName,
                      const std::vector<std::string>& vecPrinter, double dCancelAfter = 0) {
    tagRUN_PLAN Plan;
    Plan.vecPrinter = vecPrinter;
    Plan.strOptions = kJobOptions;
    Plan.strRaster = strRaster;
    Plan.strOutDir = Dir.Path() + "/" + strName;
    Plan.dHardLimit = 60;
    Plan.dCancelAfter = dCancelAfter;
    return RunThroughPrinter(Plan);
}

}  // namespace

TEST(CSilentPrinterTest, FailureAndCancelEndSoonAfterThePrinterFallsSilent) {
    CScratchDir Dir("vl-rel-", kRunDirMode);
    ASSERT_FALSE(Dir.Path().empty());
    const std::string strRaster = Dir.Write("job.ras", MakeRasterBytes({{638, 24}, {638, 24}}));
    // The clean job's time bounds the part before the start of page.
    const tagRUN_RESULT Clean = RunCase(Dir, strRaster, "clean", {"ribbon=0x07"});
    ASSERT_EQ(0, Clean.nExit) << Clean.strStderr;

    const tagRUN_RESULT Failed = RunCase(Dir, strRaster, "failed", kSilentFromPage);
    EXPECT_EQ(1, Failed.nExit);
    EXPECT_EQ(std::vector<std::string>({"ERROR: Printer has no response."}), Failed.ErrorLines());
    EXPECT_LE(Failed.dSeconds, Clean.dSeconds + kSilenceSeconds + kSlack);
    // Nothing was printed, so no page is counted.
    EXPECT_EQ("ERROR: Printer has no response.\n", Failed.SpoolerLines());

    // The cancel comes 3 s into the silence: the closing exchanges still go
    // out, and the filter ends within the same time, without an error.
    const tagRUN_RESULT Cancelled = RunCase(Dir, strRaster, "cancelled", kSilentFromPage, 3);
    EXPECT_EQ(0, Cancelled.nExit) << Cancelled.strStderr;
    EXPECT_TRUE(Cancelled.ErrorLines().empty()) << Cancelled.strStderr;
    EXPECT_LE(Cancelled.dSeconds, Clean.dSeconds + kSilenceSeconds + kSlack);
    ASSERT_TRUE(Cancelled.jReport.is_object());
    size_t nEndJobs = 0;
    for (const auto& jCommand : Cancelled.jReport["commands"])
        nEndJobs += jCommand.value("code", "") == "0x0501";
    EXPECT_EQ(1u, nEndJobs);
}

// A printer that answers 11 s late (it reads the next command only after
// that pause): the busy poll times out and the job ends with "no response"
// at once, instead of reading the late reply as the next command's.
TEST(CSilentPrinterTest, ReplyLaterThanTheTimeoutIsNoResponse) {
    CScratchDir Dir("vl-rel-", kRunDirMode);
    ASSERT_FALSE(Dir.Path().empty());
    const std::string strRaster = Dir.Write("job.ras", MakeRasterBytes({{638, 24}, {638, 24}}));
    const tagRUN_RESULT Run = RunCase(Dir, strRaster, "slow", {"ribbon=0x07", "slow=11000"});
    EXPECT_EQ(1, Run.nExit);
    EXPECT_EQ(std::vector<std::string>({"ERROR: Printer has no response."}), Run.ErrorLines()) << Run.strStderr;
    ASSERT_TRUE(Run.jReport.is_object());
    // The job stopped at the unanswered busy poll: nothing after it (the
    // runner's time is the slow printer's, not the filter's).
    std::vector<std::string> vecCodes;
    for (const auto& jCommand : Run.jReport["commands"])
        vecCodes.push_back(jCommand.value("code", ""));
    EXPECT_EQ(std::vector<std::string>({"0x0400", "0x0400"}), vecCodes);
    EXPECT_TRUE(Run.jReport["jobs"].empty());
}
