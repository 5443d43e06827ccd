// Every fault option of the virtual printer against every exchange of a
// two-sided card job, and the printer states the filter must cope with: the
// filter always ends with status 0 or 1, says why on an "ERROR:" line
// whenever it ends with 1 (never more than one such line), and ends within
// the time its fixed timeouts allow. The cases run several at a time: the
// filter spends them waiting, not computing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ReliabilitySupport.h"

namespace {

// The job: a KO ribbon, two sides of 24 lines, black on both sides and the
// overcoat on the back. Its exchanges, in order (a data block's reply comes
// after its header).
const char kJobOptions[] = "RibbonType=KO PrintFrontSide=1 PrintBackSide=1 CardThick=2";
const char* const kExchanges[] = {
    "0x0400", "0x0400", "0x8001", "0x040C", "0x040B",                      // first page: status, calibration, ribbon
    "0x0400", "0x0400", "0x8008",                                          // the card: status, flipper
    "0x0400", "0x0400", "0x0500", "0x8100", "0x8100", "0x8102", "0x8200",  // the copy: job, format, heating, page
    "0x8206", "0x8309", "0x820D", "0x8309", "0x820F", "0x8309",            // front K, back K and O
    "0x8201", "0x0501",                                                    // end of page and job
};
constexpr int kExchangeCount = static_cast<int>(sizeof(kExchanges) / sizeof(kExchanges[0]));

// The fault options. The time a fault may cost is bounded by the filter's
// fixed timeouts: every exchange from the spoiled one on may wait out one
// 10-second reply timeout (a reply that is withheld, cut or spoiled can put
// later replies out of step), a closed channel costs none.
const char* const kFaultKinds[] = {"noreply", "short", "garbage", "close"};

// The job's own time without a fault (three data blocks, half a second of
// pauses each, and the rest), with room for a loaded machine.
constexpr double kBaseSeconds = 12.0;
constexpr double kReplyTimeout = 10.0;

struct tagMATRIX_CASE {
    std::string strName;
    std::vector<std::string> vecPrinter;
    double dLimit;         // seconds the case may take
    int nExit;             // required exit status, or -1 for 0 or 1
    std::string strError;  // required ERROR line, or empty
    double dCancelAfter;   // seconds until the cancel, 0: none
};

// The job's first reply is waited for without limit: with no reply at all
// the job waits, says so, and ends by the cancel within a second.
constexpr double kFirstWaitCancel = 5.0;

std::vector<tagMATRIX_CASE> MatrixCases() {
    std::vector<tagMATRIX_CASE> vecCases;
    for (const char* lpKind : kFaultKinds) {
        const bool bClose = std::string(lpKind) == "close";
        // Every exchange of the job: the K-th frame with its code.
        for (int i = 0; i < kExchangeCount; ++i) {
            int nOccurrence = 0;
            for (int j = 0; j <= i; ++j)
                nOccurrence += std::string(kExchanges[j]) == kExchanges[i];
            const std::string strFault =
                std::string(lpKind) + "=" + kExchanges[i] + (nOccurrence > 1 ? "@" + std::to_string(nOccurrence) : "");
            if (i == 0 && std::string(lpKind) == "noreply") {
                vecCases.push_back(
                    {strFault, {"ribbon=0x07", strFault}, kFirstWaitCancel + 1.5, 0, "", kFirstWaitCancel});
                continue;
            }
            vecCases.push_back({strFault,
                                {"ribbon=0x07", strFault},
                                kBaseSeconds + (bClose ? 0 : kReplyTimeout * (kExchangeCount - i)),
                                -1,
                                "",
                                0});
        }
        // An alert query only comes with an alert (status, then the query):
        // every fault on it too.
        vecCases.push_back({std::string(lpKind) + " on the alert query",
                            {"ribbon=0x07", "alert=0x00080103", std::string(lpKind) + "=0x0407"},
                            kBaseSeconds + kReplyTimeout,
                            1,
                            "",
                            0});
    }
    // Printer states: these outcomes are the printer's word and do not depend
    // on how the filter reads its replies.
    const tagMATRIX_CASE kStates[] = {
        {"no fault", {"ribbon=0x07"}, kBaseSeconds, 0, "", 0},
        {"busy for three polls", {"ribbon=0x07", "busy=3"}, kBaseSeconds + 3, 0, "", 0},
        {"alert before the job", {"ribbon=0x07", "alert=0x00080103"}, kBaseSeconds, 1, "ERROR: Out of ribbon!", 0},
        {"alert in four-digit form", {"ribbon=0x07", "alert=hex:0500"}, kBaseSeconds, 1, "ERROR: 0500 Card jam.", 0},
        {"alert after the card", {"ribbon=0x07", "alert-after-card=hex:0502@1"}, kBaseSeconds, 0, "", 0},
        {"no flipper", {"ribbon=0x07", "flipper=0"}, kBaseSeconds, 1, "ERROR: The flipper module is not attached.", 0},
        {"ribbon used up", {"ribbon=0x07", "count=0"}, kBaseSeconds, 1, "ERROR: Out of ribbon!", 0},
        {"ribbon that does not fit", {"ribbon=0x02"}, kBaseSeconds, 1, "ERROR: Ribbon type mismatch!", 0},
        {"suspended jobs", {"ribbon=0x07", "suspended=7", "suspended=9"}, kBaseSeconds, 0, "", 0},
        {"slow printer", {"ribbon=0x07", "slow=5"}, kBaseSeconds + 5, 0, "", 0},
        {"other job ids", {"ribbon=0x07", "job-id=65535"}, kBaseSeconds, 0, "", 0},
    };
    vecCases.insert(vecCases.end(), std::begin(kStates), std::end(kStates));
    return vecCases;
}

}  // namespace

TEST(CFaultMatrixTest, EveryFaultEndsWithAReasonInTime) {
    CScratchDir Dir("vl-rel-", kRunDirMode);
    ASSERT_FALSE(Dir.Path().empty());
    const std::string strRaster = Dir.Write("job.ras", MakeRasterBytes({{638, 24}, {638, 24}}));
    const std::vector<tagMATRIX_CASE> vecCases = MatrixCases();
    std::vector<tagRUN_RESULT> vecResults(vecCases.size());

    // Twelve cases at a time; the filter spends them waiting.
    std::atomic<size_t> nNext(0);
    std::vector<std::thread> vecWorkers;
    for (int n = 0; n < 12; ++n) {
        vecWorkers.emplace_back([&] {
            for (size_t i = nNext++; i < vecCases.size(); i = nNext++) {
                tagRUN_PLAN Plan;
                Plan.vecPrinter = vecCases[i].vecPrinter;
                Plan.strOptions = kJobOptions;
                Plan.strRaster = strRaster;
                Plan.strOutDir = Dir.Path() + "/case-" + std::to_string(i);
                Plan.dHardLimit = vecCases[i].dLimit + 30;
                Plan.dCancelAfter = vecCases[i].dCancelAfter;
                vecResults[i] = RunThroughPrinter(Plan);
            }
        });
    }
    for (std::thread& Worker : vecWorkers)
        Worker.join();

    // On a machine loaded far beyond its cores (a sanitizer build beside
    // other builds) the job itself can take longer than the base allows. The
    // fault-free case ran among the others under the same load: every bound
    // grows by what twice its time goes beyond the base, so only a wait the
    // timeouts do not explain fails, whatever the load.
    const auto itClean = std::find_if(vecCases.begin(), vecCases.end(),
                                      [](const tagMATRIX_CASE& Case) { return Case.strName == "no fault"; });
    ASSERT_NE(vecCases.end(), itClean);
    const double dClean = vecResults[static_cast<size_t>(itClean - vecCases.begin())].dSeconds;
    const double dLoadSlack = std::max(0.0, 2 * dClean - kBaseSeconds);
    if (dLoadSlack > 0)
        printf("the fault-free job took %.1f s: every bound grows by %.1f s\n", dClean, dLoadSlack);

    for (size_t i = 0; i < vecCases.size(); ++i) {
        const tagMATRIX_CASE& Case = vecCases[i];
        const tagRUN_RESULT& Run = vecResults[i];
        SCOPED_TRACE(Case.strName + "\n" + Run.strStderr);
        EXPECT_FALSE(Run.bKilled) << "still running after " << Run.dSeconds << " s";
        EXPECT_TRUE(Run.nExit == 0 || Run.nExit == 1) << "exit " << Run.nExit;
        if (Case.nExit >= 0) {
            EXPECT_EQ(Case.nExit, Run.nExit);
        }
        const std::vector<std::string> vecErrors = Run.ErrorLines();
        EXPECT_EQ(Run.nExit != 0 ? 1u : 0u, vecErrors.size());
        if (!Case.strError.empty() && !vecErrors.empty()) {
            EXPECT_EQ(Case.strError, vecErrors[0]);
        }
        EXPECT_LE(Run.dSeconds, Case.dLimit + dLoadSlack);
        if (Run.dSeconds > kBaseSeconds)
            printf("%-40s exit %d after %.1f s\n", Case.strName.c_str(), Run.nExit, Run.dSeconds);
        if (Case.dCancelAfter > 0) {
            EXPECT_NE(std::string::npos, Run.strStderr.find("INFO: Waiting for the printer to answer\n"));
            EXPECT_NE(std::string::npos, Run.strStderr.find("STATE: +offline-report\n"));
            EXPECT_GE(Run.dSeconds, Case.dCancelAfter);
        }
        // The printer's record is there to read, whatever happened.
        EXPECT_TRUE(Run.jReport.is_object());
    }
}
