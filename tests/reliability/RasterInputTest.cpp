// Rasters that ask for too much or stop early. A page far beyond any card is
// refused before memory is taken for it; a page at the bound is printed in
// bounded memory; a stream cut anywhere ends with status 0 or 1, an "ERROR:"
// line whenever it is 1, and never a hang.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <cups/raster.h>

#include "ReliabilitySupport.h"

namespace {

tagRUN_RESULT PrintRaster(const CScratchDir& Dir, const std::string& strName, const std::vector<uint8_t>& vecRaster,
                          bool bStdin = false) {
    tagRUN_PLAN Plan;
    Plan.vecPrinter = {"ribbon=0x02"};
    Plan.strOptions = "RibbonType=K";
    Plan.strRaster = Dir.Write(strName + ".ras", vecRaster);
    Plan.bStdin = bStdin;
    Plan.strOutDir = Dir.Path() + "/" + strName;
    Plan.dHardLimit = 90;
    return RunThroughPrinter(Plan);
}

}  // namespace

// Headers that ask for gigabytes: one ERROR line and status 1 at once, with
// the memory of a small job.
TEST(CRasterInputTest, PagesFarBeyondAnyCardAreRefusedBeforeAllocation) {
    CScratchDir Dir("vl-rel-", kRunDirMode);
    const struct {
        const char* lpName;
        unsigned nWidth, nHeight;
        const char* lpError;
    } kCases[] = {
        // 2 x (2^31 - 2) bytes: passes a 4 GiB check, once took 4 GB.
        {"two-lines-of-2-GiB", 715827882, 2,
         "ERROR: Page 1 is too large: 715827882 x 2 pixels, 4294967292 bytes; at most 16384 lines and 256 MiB are "
         "printed."},
        {"4-GiB", 65536, 21846,
         "ERROR: Page 1 is too large: 65536 x 21846 pixels, 4295098368 bytes; at most 16384 lines and 256 MiB are "
         "printed."},
        {"4-billion-lines", 1, 4294967295u,
         "ERROR: Page 1 is too large: 1 x 4294967295 pixels, 12884901885 bytes; at most 16384 lines and 256 MiB "
         "are printed."},
        {"one-line-too-many", 16, 16385,
         "ERROR: Page 1 is too large: 16 x 16385 pixels, 786480 bytes; at most 16384 lines and 256 MiB are "
         "printed."},
    };
    for (const auto& Case : kCases) {
        SCOPED_TRACE(Case.lpName);
        const tagRUN_RESULT Run =
            PrintRaster(Dir, Case.lpName, MakeRasterBytes({{Case.nWidth, Case.nHeight, 24, 1, ePixelsNone}}));
        EXPECT_EQ(1, Run.nExit);
        EXPECT_EQ(std::string(Case.lpError) + "\n", Run.SpoolerLines());
        EXPECT_LT(Run.dSeconds, 10.0);
        EXPECT_LT(Run.nMaxRssKb, 64 * 1024) << "kB";
        ASSERT_TRUE(Run.jReport.is_object());
        EXPECT_TRUE(Run.jReport["commands"].empty()) << "nothing is sent for a refused first page";
    }
}

// A page at the line bound is printed, and the filter stays far below the
// memory a refused header asked for.
TEST(CRasterInputTest, PageAtTheBoundIsPrintedInBoundedMemory) {
    CScratchDir Dir("vl-rel-", kRunDirMode);
    const tagRUN_RESULT Run = PrintRaster(Dir, "tall", MakeRasterBytes({{16, 16384}}));
    EXPECT_EQ(0, Run.nExit) << Run.strStderr;
    EXPECT_EQ("PAGE: 1 1\n", Run.SpoolerLines());
    EXPECT_LT(Run.nMaxRssKb, 450 * 1024) << "kB";
    ASSERT_TRUE(Run.jReport.is_object());
    EXPECT_EQ(1, Run.jReport["copies"]);
}

// A two-page stream cut at every kind of place, from a file and on standard
// input. Where the outcome is the same whatever the filter makes of a page
// short of pixels, it is checked exactly.
TEST(CRasterInputTest, TruncatedStreamsEndWithAReason) {
    CScratchDir Dir("vl-rel-", kRunDirMode);
    const std::vector<uint8_t> vecFull = MakeRasterBytes({{638, 8}, {638, 8}});
    const size_t nHeader = sizeof(cups_page_header2_t);
    const size_t nPage = nHeader + 638 * 8 * 3;
    ASSERT_EQ(4 + 2 * nPage, vecFull.size());
    const struct {
        const char* lpName;
        size_t nKeep;
        int nExit;             // -1: 0 or 1
        const char* lpStderr;  // nullptr: not checked exactly
    } kCases[] = {
        {"empty", 0, 1, "ERROR: The job has no raster data (its input is empty).\n"},
        {"inside the sync word", 2, 1, "ERROR: The job's data is not a CUPS raster stream.\n"},
        {"sync word only", 4, 0, ""},
        {"inside the first header", 4 + 100, 1, "ERROR: The raster data is damaged after page 0.\n"},
        {"first header without pixels", 4 + nHeader, -1, nullptr},
        {"inside the first page's pixels", 4 + nHeader + 5000, -1, nullptr},
        {"after the first page", 4 + nPage, 0, "PAGE: 1 1\n"},
        {"inside the second header", 4 + nPage + 7, 1, "PAGE: 1 1\nERROR: The raster data is damaged after page 1.\n"},
        {"last byte missing", vecFull.size() - 1, -1, nullptr},
        {"whole", vecFull.size(), 0, "PAGE: 1 1\nPAGE: 2 1\n"},
    };
    for (const auto& Case : kCases) {
        for (const bool bStdin : {false, true}) {
            SCOPED_TRACE(std::string(Case.lpName) + (bStdin ? ", standard input" : ", file"));
            const std::vector<uint8_t> vecCut(vecFull.begin(), vecFull.begin() + static_cast<long>(Case.nKeep));
            const tagRUN_RESULT Run =
                PrintRaster(Dir, "cut-" + std::to_string(Case.nKeep) + (bStdin ? "-in" : ""), vecCut, bStdin);
            EXPECT_FALSE(Run.bKilled);
            EXPECT_TRUE(Run.nExit == 0 || Run.nExit == 1) << Run.nExit;
            if (Case.nExit >= 0) {
                EXPECT_EQ(Case.nExit, Run.nExit);
            }
            EXPECT_EQ(Run.nExit != 0 ? 1u : 0u, Run.ErrorLines().size()) << Run.strStderr;
            if (Case.lpStderr != nullptr) {
                EXPECT_EQ(Case.lpStderr, Run.SpoolerLines());
            }
            EXPECT_LT(Run.dSeconds, 30.0);
        }
    }
}
