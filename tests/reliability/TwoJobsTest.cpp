// Two jobs of the filter at the same time, each with its own printer, both
// keeping debug images under the same fixed names: both print their cards
// whole and end normally.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "ReliabilitySupport.h"

TEST(CTwoJobsTest, TwoJobsAtOnceBothPrint) {
    // Debug images another user left under the fixed names are rightly not
    // written and named on a DEBUG line, which this test does not expect.
    for (const char* lpName : {"/tmp/BmpOrg.bmp", "/tmp/output.raw", "/tmp/front-0.raw", "/tmp/back-0.raw"}) {
        struct stat St;
        if (lstat(lpName, &St) == 0 && St.st_uid != geteuid())
            GTEST_SKIP() << lpName << " belongs to another user; the debug images cannot be shared here";
    }
    CScratchDir Dir("vl-rel-", kRunDirMode);
    const std::string strRaster = Dir.Write("job.ras", MakeRasterBytes({{638, 64}, {638, 64}}));
    const char* const kOptions[2] = {"RibbonType=KO PrintBackSide=1 DebugImages=1",
                                     "RibbonType=KO PrintYMCFront=0 PrintKFront=3 DebugImages=1"};
    tagRUN_RESULT Runs[2];
    std::vector<std::thread> vecJobs;
    for (int n = 0; n < 2; ++n) {
        vecJobs.emplace_back([&, n] {
            tagRUN_PLAN Plan;
            Plan.vecPrinter = {"ribbon=0x07"};
            Plan.strOptions = kOptions[n];
            Plan.strRaster = strRaster;
            Plan.strOutDir = Dir.Path() + "/job-" + std::to_string(n);
            Plan.dHardLimit = 60;
            Runs[n] = RunThroughPrinter(Plan);
        });
    }
    for (std::thread& Job : vecJobs)
        Job.join();

    // The first job prints one two-sided card, the second two front cards.
    const size_t nPanels[2] = {3, 2};
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(kOptions[n]);
        EXPECT_EQ(0, Runs[n].nExit);
        EXPECT_EQ("PAGE: 1 1\nPAGE: 2 1\n", Runs[n].SpoolerLines());
        ASSERT_TRUE(Runs[n].jReport.is_object());
        EXPECT_TRUE(Runs[n].jReport["errors"].empty()) << Runs[n].jReport["errors"].dump();
        size_t nBlocks = 0;
        for (const auto& jCommand : Runs[n].jReport["commands"])
            nBlocks += jCommand.value("code", "") == "0x8309" && jCommand.value("data_bytes", 0) == 64 * 672;
        EXPECT_EQ(nPanels[n], nBlocks);
    }
}
