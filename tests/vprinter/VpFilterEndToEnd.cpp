// End to end: the real rastertovlcard, run as the spooler runs it (job user
// title copies options file, PPD in the environment), prints the sample card
// into the virtual printer through the runner. Both readings of the protocol
// meet here: the filter's and the printer's.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>

#include "VlTestFiles.h"
#include "VpProcess.h"
#include "VpTempDir.h"

namespace {

const char kOptions[] = "PrintFrontSide=1 PrintBackSide=1 PrintKFront=1 PrintKBack=1";

// The PAGE: and ERROR: lines of a filter's standard error, without its
// status lines (STATE:, ATTR:, INFO:).
std::string SpoolerLines(const std::string& strErr) {
    std::string strOut;
    size_t nStart = 0;
    while (nStart < strErr.size()) {
        size_t nEnd = strErr.find('\n', nStart);
        nEnd = nEnd == std::string::npos ? strErr.size() : nEnd + 1;
        const std::string strLine = strErr.substr(nStart, nEnd - nStart);
        if (strLine.compare(0, 5, "PAGE:") == 0 || strLine.compare(0, 6, "ERROR:") == 0)
            strOut += strLine;
        nStart = nEnd;
    }
    return strOut;
}

class CVpFilterEndToEndTest : public CVpTempDirTest {
protected:
    void SetUp() override {
        CVpTempDirTest::SetUp();
        if (HasFatalFailure())
            return;
        const tagVP_RUN Run = VpRun({VL_VPRINTER_SAMPLE, m_strDir + "/card.ras"}, {}, "", false);
        ASSERT_EQ(0, Run.nExit) << Run.strErr;
    }
    tagVP_RUN PrintSample(const std::vector<std::string>& vecPrinterOptions) {
        std::vector<std::string> vecArgs = {VL_VPRINTER_RUNNER};
        vecArgs.insert(vecArgs.end(), vecPrinterOptions.begin(), vecPrinterOptions.end());
        vecArgs.insert(vecArgs.end(), {"--out", m_strDir + "/out", "--", VL_FILTER, "7", "user", "Sample card", "1",
                                       kOptions, m_strDir + "/card.ras"});
        return VpRun(vecArgs, {std::string("PPD=") + VL_TEST_DATA_DIR + "/vlcard-model50.ppd"}, "", false);
    }
    nlohmann::json Report() { return nlohmann::json::parse(ReadFileText(m_strDir + "/out/report.json")); }

    // Prints the sample as PrintSample does, but sends the runner (which
    // passes it on to the filter, as the spooler cancels a job) a SIGTERM
    // lpAfter ms after the filter wrote the line lpTrigger. *lpnMsToExit gets
    // the time from the signal to the end.
    tagVP_RUN PrintAndCancel(const std::vector<std::string>& vecPrinterOptions, const char* lpTrigger, int nAfterMs,
                             int64_t* lpnMsToExit) {
        std::vector<std::string> vecArgs = {VL_VPRINTER_RUNNER};
        vecArgs.insert(vecArgs.end(), vecPrinterOptions.begin(), vecPrinterOptions.end());
        vecArgs.insert(vecArgs.end(), {"--out", m_strDir + "/out", "--", VL_FILTER, "7", "user", "Sample card", "1",
                                       kOptions, m_strDir + "/card.ras"});
        const std::string strErr = m_strDir + "/run.err";
        tagVP_RUN Run;
        tagCHILD_SETUP Setup;
        Setup.vecArgs = vecArgs;
        Setup.vecEnv = {std::string("PPD=") + VL_TEST_DATA_DIR + "/vlcard-model50.ppd"};
        Setup.strOutputFile = m_strDir + "/run.out";
        Setup.strErrorFile = strErr;
        std::string strError;
        pid_t nPid = VlStartChild(Setup, &strError);
        if (nPid < 0) {
            ADD_FAILURE() << strError;
            return Run;
        }
        // Wait (at most 60 s) for the trigger line, then for the delay.
        for (int n = 0; n < 6000 && ReadFileText(strErr).find(lpTrigger) == std::string::npos; ++n)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(nAfterMs));
        const auto tTerm = std::chrono::steady_clock::now();
        kill(nPid, SIGTERM);
        Run.nExit = VlWaitChild(&nPid, 60000);
        EXPECT_LT(nPid, 0) << "still running a minute after the cancel";
        VlStopChild(&nPid);
        *lpnMsToExit =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tTerm).count();
        Run.strErr = ReadFileText(strErr);
        return Run;
    }
};

}  // namespace

TEST_F(CVpFilterEndToEndTest, PrintsTheSampleCard) {
    const tagVP_RUN Run = PrintSample({"--count=10", "--cal=2:0,0,1011,0"});
    EXPECT_EQ(0, Run.nExit);
    EXPECT_EQ("PAGE: 1 1\nPAGE: 2 1\n", SpoolerLines(Run.strErr));
    const nlohmann::json j = Report();
    EXPECT_TRUE(j["errors"].empty()) << j["errors"].dump();
    EXPECT_EQ(1, j["copies"]);
    ASSERT_EQ(1u, j["jobs"].size());
    const auto& jJob = j["jobs"][0];
    ASSERT_EQ(2u, jJob["card_formats"].size());
    EXPECT_EQ(jJob["card_formats"][0], jJob["card_formats"][1]);
    EXPECT_EQ(1011, jJob["card_formats"][0]["wHeight"]);
    EXPECT_EQ("0x17", jJob["card_formats"][0]["byColorFrontM"]);
    EXPECT_EQ("0x97", jJob["card_formats"][0]["byColorBackM"]);
    // Front Y, M, C, K; back Y, M, C, K, O: every one 1011 lines of 672 bytes.
    const char* const kWant[9][2] = {{"front", "yellow"}, {"front", "magenta"}, {"front", "cyan"},
                                     {"front", "black"},  {"back", "yellow"},   {"back", "magenta"},
                                     {"back", "cyan"},    {"back", "black"},    {"back", "overcoat"}};
    ASSERT_EQ(9u, jJob["panels"].size());
    for (size_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kWant[i][0], jJob["panels"][i]["side"]);
        EXPECT_EQ(kWant[i][1], jJob["panels"][i]["panel"]);
        EXPECT_EQ(1011, jJob["panels"][i]["lines"]);
        EXPECT_EQ(1011 * 672, jJob["panels"][i]["bytes"]);
    }
    EXPECT_EQ(8, j["final_state"]["ribbon_count"]);
    for (const char* lpName : {"card-1-front.png", "card-1-back.png", "card-1-back-overcoat.png"})
        EXPECT_EQ(0, access((m_strDir + "/out/" + lpName).c_str(), R_OK)) << lpName;
}

TEST_F(CVpFilterEndToEndTest, ChannelClosedMidJobEndsTheFilterWithAnError) {
    const tagVP_RUN Run = PrintSample({"--close=0x8309@3"});
    EXPECT_EQ(1, Run.nExit);
    EXPECT_NE(std::string::npos, Run.strErr.find("ERROR: ")) << Run.strErr;
    const nlohmann::json j = Report();
    EXPECT_TRUE(j["stream"]["closed_by_fault"].get<bool>());
    EXPECT_EQ(0, j["copies"]);
}

// Waits out the filter's real 10-second reply timeout (on a later status
// query: the job's first reply is waited for without limit).
TEST_F(CVpFilterEndToEndTest, NoReplyReachesTheFilterTimeout) {
    const tagVP_RUN Run = PrintSample({"--noreply=0x0400@3"});
    EXPECT_EQ(1, Run.nExit);
    EXPECT_EQ("ERROR: Printer has no response.\n", SpoolerLines(Run.strErr));
}

// Status lines for the spooler: the printer's conditions as state reasons
// (set when they start, cleared when they end), the ribbon as a marker and
// progress a person can follow.
TEST_F(CVpFilterEndToEndTest, StatusLinesShowConditionsRibbonAndProgress) {
    struct tagCASE {
        const char* lpName;
        std::vector<std::string> vecOptions;
        int nExit;
        std::vector<const char*> vecWant;  // lines that must be there, in this order
    };
    const tagCASE kCases[] = {
        {"busy, then ready",
         {"--busy=4", "--count=87"},
         0,
         {"STATE: +com.vlcard-printer-busy-report\n", "INFO: Waiting for the printer: busy (poll 1)\n",
          "INFO: Waiting for the printer: busy (poll 2)\n", "STATE: -com.vlcard-printer-busy-report\n",
          "INFO: Checking the ribbon\n", "ATTR: marker-names=\"YMCKO ribbon\"\n", "ATTR: marker-levels=-3\n",
          "ATTR: marker-message=\"87 prints left\"\n", "INFO: Printing card 1 (copy 1 of 1)\n", "INFO: Done\n"}},
        {"few prints left", {"--count=3"}, 0, {"STATE: +marker-supply-low-warning\n", "INFO: Done\n"}},
        {"ribbon used up", {"--count=0"}, 1, {"ATTR: marker-levels=0\n", "STATE: +marker-supply-empty-error\n"}},
        {"ribbon that does not fit",
         {"--ribbon=0x02"},
         1,
         {"ATTR: marker-names=\"K ribbon\"\n", "STATE: +com.vlcard-ribbon-mismatch-error\n"}},
        {"card jam", {"--alert=0x00030000"}, 1, {"STATE: +media-jam-error\n"}},
        {"cover open", {"--alert=hex:0100"}, 1, {"STATE: +cover-open-error\n"}},
        {"card feeder empty", {"--alert=0x00008000"}, 1, {"STATE: +media-empty-error\n"}},
        {"no flipper", {"--flipper=0"}, 1, {"STATE: +com.vlcard-flipper-missing-error\n"}},
        {"garbled status reply", {"--garbage=0x0400"}, 1, {"STATE: +offline-error\n"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.lpName);
        const tagVP_RUN Run = PrintSample(c.vecOptions);
        EXPECT_EQ(c.nExit, Run.nExit);
        size_t nPos = 0;
        for (const char* lpLine : c.vecWant) {
            const size_t nFound = Run.strErr.find(lpLine, nPos);
            EXPECT_NE(std::string::npos, nFound) << lpLine << " in\n" << Run.strErr;
            if (nFound != std::string::npos)
                nPos = nFound + 1;
        }
        // Every status line is one the spooler knows.
        size_t nStart = 0;
        while (nStart < Run.strErr.size()) {
            const size_t nEnd = Run.strErr.find('\n', nStart);
            const std::string strLine = Run.strErr.substr(nStart, nEnd - nStart);
            EXPECT_TRUE(strLine.rfind("PAGE: ", 0) == 0 || strLine.rfind("ERROR: ", 0) == 0 ||
                        strLine.rfind("STATE: ", 0) == 0 || strLine.rfind("ATTR: ", 0) == 0 ||
                        strLine.rfind("INFO: ", 0) == 0)
                << strLine;
            nStart = nEnd == std::string::npos ? Run.strErr.size() : nEnd + 1;
        }
    }
}

// The calibration is read before anything is printed; one the printer
// cannot print with ends the job before a printer job, with a clear reason.
TEST_F(CVpFilterEndToEndTest, UnusableCalibrationEndsTheJobBeforeACard) {
    const tagVP_RUN Run = PrintSample({"--cal=2:0,0,0,0"});
    EXPECT_EQ(1, Run.nExit);
    EXPECT_EQ("ERROR: The printer returned no usable calibration for this card thickness.\n", SpoolerLines(Run.strErr));
    EXPECT_TRUE(Report()["jobs"].empty());
}

// A cancel (SIGTERM) in the middle of a card or while the printer is busy:
// the filter closes what it opened, reports no error and ends.
TEST_F(CVpFilterEndToEndTest, CancelLeavesThePrinterClean) {
    struct tagCASE {
        const char* lpName;
        std::vector<std::string> vecOptions;
        const char* lpTrigger;
        int nAfterMs;
        int64_t nMaxMs;  // from the signal to the end
        size_t nJobs;    // printer jobs started (and closed)
    };
    const tagCASE kCases[] = {
        {"in the middle of a card", {"--slow=2"}, "INFO: Printing card 1", 1200, 5000, 1},
        {"while the printer is busy", {"--busy=100000"}, "INFO: Waiting for the printer: busy (poll 2)", 0, 1500, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.lpName);
        int64_t nMs = 0;
        const tagVP_RUN Run = PrintAndCancel(c.vecOptions, c.lpTrigger, c.nAfterMs, &nMs);
        EXPECT_EQ(0, Run.nExit) << Run.strErr;
        EXPECT_EQ(std::string::npos, Run.strErr.find("ERROR:")) << Run.strErr;
        EXPECT_LT(nMs, c.nMaxMs);
        const nlohmann::json j = Report();
        EXPECT_FALSE(j["stream"].contains("truncated")) << j["stream"].dump();
        EXPECT_TRUE(j["errors"].empty()) << j["errors"].dump();
        ASSERT_EQ(c.nJobs, j["jobs"].size());
        for (const auto& jJob : j["jobs"]) {
            EXPECT_EQ("end job", jJob["ended_by"]);
            // Cut before its last panel: the back overcoat never came.
            EXPECT_LT(jJob["panels"].size(), 9u);
        }
    }
}

// The sample maker's copy count reaches the filter through the raster header:
// each copy is a printer job of its own with the same panels.
TEST_F(CVpFilterEndToEndTest, PrintsTheCopiesTheSampleAsksFor) {
    const tagVP_RUN Make = VpRun({VL_VPRINTER_SAMPLE, "--copies", "3", m_strDir + "/card.ras"}, {}, "", false);
    ASSERT_EQ(0, Make.nExit) << Make.strErr;
    const tagVP_RUN Run = PrintSample({"--count=10"});
    EXPECT_EQ(0, Run.nExit);
    EXPECT_EQ("PAGE: 1 3\nPAGE: 2 3\n", SpoolerLines(Run.strErr));
    const nlohmann::json j = Report();
    EXPECT_TRUE(j["errors"].empty()) << j["errors"].dump();
    ASSERT_EQ(3u, j["jobs"].size());
    for (size_t i = 1; i < 3; ++i)
        EXPECT_EQ(j["jobs"][0]["panels"], j["jobs"][i]["panels"]) << "copy " << i + 1;
    EXPECT_EQ(4, j["final_state"]["ribbon_count"]);  // two prints a two-sided copy
}

TEST_F(CVpFilterEndToEndTest, SampleMakerRefusesBadArguments) {
    const std::vector<std::vector<std::string>> vecBad = {
        {"--copies", "0"}, {"--copies", "1001"}, {"--copies", "2x"}, {"--copies", ""}, {"--copies"},
        {"--pages", "2"},  {"--scale", "3"},     {"--scale", "0"},   {"--scale"},      {},
    };
    for (const auto& vecArgs : vecBad) {
        std::vector<std::string> vecCall = {VL_VPRINTER_SAMPLE};
        vecCall.insert(vecCall.end(), vecArgs.begin(), vecArgs.end());
        if (!vecArgs.empty() && vecArgs.back() != "--copies" && vecArgs.back() != "--scale")
            vecCall.push_back(m_strDir + "/bad.ras");
        const tagVP_RUN Run = VpRun(vecCall, {}, "", false);
        EXPECT_EQ(2, Run.nExit) << vecCall.size() << " arguments: " << Run.strErr;
        EXPECT_NE(std::string::npos, Run.strErr.find("vlcard-sample")) << Run.strErr;
    }
}

// The sample at twice the size in each direction (600 dpi pages of 1276 x
// 2022 pixels) prints as one card whose panels are all the same height.
TEST_F(CVpFilterEndToEndTest, PrintsTheSampleAtTwiceTheSize) {
    const tagVP_RUN Make = VpRun({VL_VPRINTER_SAMPLE, "--scale", "2", m_strDir + "/card.ras"}, {}, "", false);
    ASSERT_EQ(0, Make.nExit) << Make.strErr;
    EXPECT_EQ(15484028, ReadFileText(m_strDir + "/card.ras").size()) << "two pages of 1276 x 2022 x 3 bytes";
    const tagVP_RUN Run = PrintSample({"--count=10", "--cal=2:0,0,1011,0"});
    EXPECT_EQ(0, Run.nExit);
    EXPECT_EQ("PAGE: 1 1\nPAGE: 2 1\n", SpoolerLines(Run.strErr));
    const nlohmann::json j = Report();
    EXPECT_TRUE(j["errors"].empty()) << j["errors"].dump();
    ASSERT_EQ(1u, j["jobs"].size());
    ASSERT_EQ(9u, j["jobs"][0]["panels"].size());
    for (const auto& jPanel : j["jobs"][0]["panels"])
        EXPECT_EQ(1011, jPanel["lines"]) << jPanel.dump();
}
