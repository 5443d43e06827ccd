// The runner, vlcard-vprinter, with a scripted filter: the filter's output
// reaches the printer, the replies come back on fd 3, standard error passes
// through and the filter's exit status is the runner's.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "VlTestFiles.h"
#include "VpProcess.h"
#include "VpStreamBuilder.h"
#include "VpTempDir.h"

namespace {

// Writes the script the scripted filter is given as its first argument: for each step, a
// big-endian 32-bit count of bytes to send, those bytes, then a big-endian 32-bit reply length.
// For example, a 6-byte frame with a 9-byte reply becomes 00 00 00 06, the six bytes, then 00 00
// 00 09.
void WriteScript(const std::string& strPath, const std::vector<tagVP_STEP>& vecSteps) {
    VlBytes vec;
    // Emits the most significant byte first, shifting by 24, 16, 8 and then 0.
    auto Be32 = [&vec](uint32_t dw) {
        for (int nShift = 24; nShift >= 0; nShift -= 8)
            vec.push_back(static_cast<uint8_t>(dw >> nShift));
    };
    for (const auto& Step : vecSteps) {
        Be32(static_cast<uint32_t>(Step.vecSend.size()));
        vec.insert(vec.end(), Step.vecSend.begin(), Step.vecSend.end());
        Be32(static_cast<uint32_t>(Step.nReplyLen));
    }
    // The temporary stream is flushed and closed at the end of this statement, so the script is
    // complete before any test starts the filter.
    std::ofstream(strPath, std::ios::binary).write(reinterpret_cast<const char*>(vec.data()), vec.size());
}

class CVpRunnerTest : public CVpTempDirTest {
protected:
    void SetUp() override {
        CVpTempDirTest::SetUp();
        // A fatal failure in the base setup ends SetUp here, so no script is written.
        if (HasFatalFailure())
            return;
        // The job has three 20-line panels. Its back byte is nonzero, so the step list also
        // includes the flipper query.
        m_vecSteps = VpOneCardJob({{0x8202, 0, 20, 40}, {0x8206, 0, 20, 255}, {0x820F, 0, 20, 255}}, 1, 20, 0x17, 0x80);
        WriteScript(m_strDir + "/script", m_vecSteps);
    }
    // Builds the command line as: the runner, the test's options, the output folder, "--", the
    // scripted filter, the script, the file the filter writes replies into, and strExit as the
    // filter's last argument.
    tagVP_RUN Runner(const std::vector<std::string>& vecOptions, const std::string& strExit) {
        std::vector<std::string> vecArgs = {VL_VPRINTER_RUNNER};
        vecArgs.insert(vecArgs.end(), vecOptions.begin(), vecOptions.end());
        vecArgs.insert(vecArgs.end(), {"--out", m_strDir + "/out", "--", VL_VPRINTER_SCRIPTED_FILTER,
                                       m_strDir + "/script", m_strDir + "/replies", strExit});
        // Runs with an empty stdin and no fd 3, since this runner test reads nothing from fd 3.
        return VpRun(vecArgs, {}, "", false);
    }
    std::vector<tagVP_STEP> m_vecSteps;
};

}  // namespace

TEST_F(CVpRunnerTest, RunsTheFilterAgainstThePrinter) {
    const tagVP_RUN Run = Runner({"--count=9", "--job-id", "1"}, "3");
    // The filter was given "3", so an exit of 3 shows that the filter's status passes through the
    // runner unchanged.
    EXPECT_EQ(3, Run.nExit) << Run.strErr;
    EXPECT_EQ("PAGE: 1 1\n", Run.strErr);
    // Every step got its full reply, in order.
    const std::string strReplies = ReadFileText(m_strDir + "/replies");
    // The replies file must hold exactly the sum of every step's reply length, which is what a
    // full reply per step adds up to.
    size_t nWant = 0;
    for (const auto& Step : m_vecSteps)
        nWant += Step.nReplyLen;
    ASSERT_EQ(nWant, strReplies.size());
    // The first 9 reply bytes answer the first 0x0400 status query.
    EXPECT_EQ(HexDump(EchoReply(0x0400, {0, 0, 0})), HexDump(VlBytes(strReplies.begin(), strReplies.begin() + 9)));
    const nlohmann::json j = nlohmann::json::parse(ReadFileText(m_strDir + "/out/report.json"));
    EXPECT_EQ(1, j["copies"]);
    EXPECT_EQ(7, j["final_state"]["ribbon_count"]);
    EXPECT_TRUE(j["errors"].empty()) << j["errors"].dump();
    for (const char* lpName : {"card-1-front.png", "card-1-back.png", "card-1-front-yellow.png",
                               "card-1-front-black.png", "card-1-back-overcoat.png"})
        EXPECT_EQ(0, access((m_strDir + "/out/" + lpName).c_str(), R_OK)) << lpName;
}

TEST_F(CVpRunnerTest, ChannelClosedMidJob) {
    // The printer goes away at the start of page: the filter's next read ends (exit 9).
    const tagVP_RUN Run = Runner({"--close=0x8200"}, "0");
    EXPECT_EQ(9, Run.nExit) << Run.strErr;
    const nlohmann::json j = nlohmann::json::parse(ReadFileText(m_strDir + "/out/report.json"));
    EXPECT_TRUE(j["stream"]["closed_by_fault"].get<bool>());
    EXPECT_EQ(0, j["copies"]);
    EXPECT_FALSE(j["jobs"][0]["complete"].get<bool>());
}

TEST_F(CVpRunnerTest, NoReplyMakesTheFilterWait) {
    // The scripted filter gives up after 5 seconds without its reply (exit 7).
    const tagVP_RUN Run = Runner({"--noreply=0x040C"}, "0");
    EXPECT_EQ(7, Run.nExit) << Run.strErr;
}

// Each malformed command line must give the listed exit status and put the listed text on standard
// error.
TEST_F(CVpRunnerTest, RefusesBadCommandLines) {
    struct tagBAD_CASE {
        const char* lpName;
        std::vector<std::string> vecArgs;
        int nExit;
        const char* lpErr;
    };
    const std::string strOut = m_strDir + "/bad";
    const tagBAD_CASE kCases[] = {
        {"unknown option", {VL_VPRINTER_RUNNER, "--colour=1", "--out", strOut, "--", "/bin/true"}, 2, "unknown option"},
        {"bad value", {VL_VPRINTER_RUNNER, "--ribbon=300", "--out", strOut, "--", "/bin/true"}, 2, "bad value"},
        {"no command", {VL_VPRINTER_RUNNER, "--out", strOut, "--"}, 2, "usage"},
        {"no output folder", {VL_VPRINTER_RUNNER, "--", "/bin/true"}, 2, "usage"},
        {"command not found", {VL_VPRINTER_RUNNER, "--out", strOut, "--", "/nonexistent/filter"}, 127, "cannot run"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.lpName);
        const tagVP_RUN Run = VpRun(c.vecArgs, {}, "", false);
        EXPECT_EQ(c.nExit, Run.nExit);
        EXPECT_NE(std::string::npos, Run.strErr.find(c.lpErr)) << Run.strErr;
    }
}
