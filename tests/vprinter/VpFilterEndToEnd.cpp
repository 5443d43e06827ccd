// End to end: the real rastertovlcard, run as the spooler runs it (job user
// title copies options file, PPD in the environment), prints the sample card
// into the virtual printer through the runner. Both readings of the protocol
// meet here: the filter's and the printer's.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "VpProcess.h"
#include "VpTempDir.h"

namespace {

const char kOptions[] = "PrintFrontSide=1 PrintBackSide=1 PrintKFront=1 PrintKBack=1";

class CVpFilterEndToEndTest : public CVpTempDirTest {
protected:
    void SetUp() override {
        CVpTempDirTest::SetUp();
        if (HasFatalFailure())
            return;
        const tagVP_RUN Run = VpRun({VL_VPRINTER_SAMPLE, m_strDir + "/card.ras"}, {}, "", false, m_strDir);
        ASSERT_EQ(0, Run.nExit) << Run.strErr;
    }
    tagVP_RUN PrintSample(const std::vector<std::string>& vecPrinterOptions) {
        std::vector<std::string> vecArgs = {VL_VPRINTER_RUNNER};
        vecArgs.insert(vecArgs.end(), vecPrinterOptions.begin(), vecPrinterOptions.end());
        vecArgs.insert(vecArgs.end(), {"--out", m_strDir + "/out", "--", VL_FILTER, "7", "user", "Sample card", "1",
                                       kOptions, m_strDir + "/card.ras"});
        return VpRun(vecArgs, {std::string("PPD=") + VL_TEST_DATA_DIR + "/vlcard-model50.ppd"}, "", false, m_strDir);
    }
    nlohmann::json Report() { return nlohmann::json::parse(VpReadFile(m_strDir + "/out/report.json")); }
};

}  // namespace

TEST_F(CVpFilterEndToEndTest, PrintsTheSampleCard) {
    const tagVP_RUN Run = PrintSample({"--count=10", "--cal=2:0,0,1011,0"});
    EXPECT_EQ(0, Run.nExit);
    EXPECT_EQ("PAGE: 1 1\nPAGE: 2 1\n", Run.strErr);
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

TEST_F(CVpFilterEndToEndTest, PrinterStatesReachTheSpooler) {
    struct tagSTATE_CASE {
        const char* lpName;
        std::vector<std::string> vecOptions;
        int nExit;
        const char* lpErr;
    };
    const tagSTATE_CASE kCases[] = {
        {"busy, then ready", {"--busy=3"}, 0, "PAGE: 1 1\nPAGE: 2 1\n"},
        {"alert in 24-bit form", {"--alert=0x00080103"}, 1, "PAGE: 1 1\nERROR: Out of ribbon!\n"},
        {"alert in four-digit form", {"--alert=hex:0301"}, 1, "PAGE: 1 1\nERROR: 0301 Ribbon out.\n"},
        {"ribbon that does not fit", {"--ribbon=0x02"}, 1, "PAGE: 1 1\nERROR: Ribbon type mismatch!\n"},
        {"ribbon used up", {"--count=0"}, 1, "PAGE: 1 1\nERROR: Out of ribbon!\n"},
        {"no flipper for a back side", {"--flipper=0"}, 1, "PAGE: 1 1\nPAGE: 2 1\nERROR: The flipper module is not attached.\n"},
        {"garbage status reply", {"--garbage=0x0400"}, 1, "PAGE: 1 1\nERROR: Read header error.\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.lpName);
        const tagVP_RUN Run = PrintSample(c.vecOptions);
        EXPECT_EQ(c.nExit, Run.nExit);
        EXPECT_EQ(c.lpErr, Run.strErr);
        // No printer job is started when the checks fail.
        if (c.nExit != 0) {
            EXPECT_EQ(0, Report()["copies"]);
        }
    }
}

TEST_F(CVpFilterEndToEndTest, ChannelClosedMidJobEndsTheFilterWithAnError) {
    const tagVP_RUN Run = PrintSample({"--close=0x8309@3"});
    EXPECT_EQ(1, Run.nExit);
    EXPECT_NE(std::string::npos, Run.strErr.find("ERROR: ")) << Run.strErr;
    const nlohmann::json j = Report();
    EXPECT_TRUE(j["stream"]["closed_by_fault"].get<bool>());
    EXPECT_EQ(0, j["copies"]);
}

// Waits out the filter's real 10-second reply timeout.
TEST_F(CVpFilterEndToEndTest, NoReplyReachesTheFilterTimeout) {
    const tagVP_RUN Run = PrintSample({"--noreply=0x0400"});
    EXPECT_EQ(1, Run.nExit);
    EXPECT_EQ("PAGE: 1 1\nERROR: Printer has no response.\n", Run.strErr);
}
