// The virtual printer listening on a TCP port: one connection per job,
// replies on the same connection, faults as on the pipes, the ribbon carried
// from job to job, a clean stop on SIGTERM, and bad addresses refused.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "CListeningPrinter.h"
#include "VlTestFiles.h"
#include "VpProcess.h"
#include "VpStreamBuilder.h"
#include "VpTempDir.h"

namespace {

// Reads exactly nLen bytes within nTimeoutMs; fewer when the peer closes or
// the time is up.
VlBytes ReadReply(int fd, size_t nLen, int nTimeoutMs) {
    VlBytes vec;
    while (vec.size() < nLen) {
        struct pollfd Poll = {fd, POLLIN, 0};
        if (poll(&Poll, 1, nTimeoutMs) <= 0)
            break;
        uint8_t aby[256];
        const ssize_t n = read(fd, aby, std::min(sizeof(aby), nLen - vec.size()));
        if (n <= 0)
            break;
        vec.insert(vec.end(), aby, aby + n);
    }
    return vec;
}

bool SendAll(int fd, const VlBytes& vec) {
    size_t nDone = 0;
    while (nDone < vec.size()) {
        const ssize_t n = send(fd, vec.data() + nDone, vec.size() - nDone, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        nDone += static_cast<size_t>(n);
    }
    return true;
}

class CVpListenerTest : public CVpTempDirTest {
protected:
    void StartListener(const std::vector<std::string>& vecOptions) {
        std::string strError;
        ASSERT_TRUE(m_Printer.Start(VL_VPRINTER_RUNNER, m_strDir + "/out", vecOptions, &strError)) << strError;
        m_nPort = m_Printer.Port();
    }
    int Connect() const {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in Addr = {};
        Addr.sin_family = AF_INET;
        Addr.sin_port = htons(static_cast<uint16_t>(m_nPort));
        inet_pton(AF_INET, "127.0.0.1", &Addr.sin_addr);
        if (connect(fd, reinterpret_cast<sockaddr*>(&Addr), sizeof(Addr)) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }
    // Plays the steps as the filter would and returns the replies; stops at
    // the first reply that does not come complete.
    VlBytes Play(int fd, const std::vector<tagVP_STEP>& vecSteps, size_t* lpStepsDone) {
        VlBytes vecAll;
        *lpStepsDone = 0;
        for (const auto& Step : vecSteps) {
            if (!SendAll(fd, Step.vecSend))
                break;
            const VlBytes vec = ReadReply(fd, Step.nReplyLen, 5000);
            vecAll.insert(vecAll.end(), vec.begin(), vec.end());
            if (vec.size() != Step.nReplyLen)
                break;
            ++*lpStepsDone;
        }
        return vecAll;
    }
    // Waits until the printer has written the report of job n.
    nlohmann::json Report(int nJob) const {
        const std::string strPath = m_strDir + "/out/job-" + std::to_string(nJob) + "/report.json";
        for (int i = 0; i < 100 && access(strPath.c_str(), R_OK) != 0; ++i)
            usleep(50000);
        const std::string strText = ReadFileText(strPath);
        return strText.empty() ? nlohmann::json() : nlohmann::json::parse(strText, nullptr, false);
    }
    int Stop() { return m_Printer.Stop(); }
    void TearDown() override {
        m_Printer.Stop();
        CVpTempDirTest::TearDown();
    }
    CListeningPrinter m_Printer;
    int m_nPort = 0;
};

const std::vector<tagVP_JOB_PANEL> kTwoSided = {{0x8202, 0, 20, 40}, {0x820D, 0, 20, 255}, {0x820F, 0, 20, 255}};

}  // namespace

TEST_F(CVpListenerTest, OneJobPerConnectionWithTheRibbonCarriedOver) {
    ASSERT_NO_FATAL_FAILURE(StartListener({"--count=9"}));
    for (int nJob = 1; nJob <= 2; ++nJob) {
        SCOPED_TRACE(nJob);
        const int fd = Connect();
        ASSERT_GE(fd, 0);
        const auto vecSteps = VpOneCardJob(kTwoSided, static_cast<uint16_t>(nJob), 20, 0x17, 0x80);
        size_t nDone = 0;
        const VlBytes vecReplies = Play(fd, vecSteps, &nDone);
        EXPECT_EQ(vecSteps.size(), nDone);
        ASSERT_GE(vecReplies.size(), 9u);
        EXPECT_EQ(HexDump(EchoReply(0x0400, {0, 0, 0})), HexDump(VlBytes(vecReplies.begin(), vecReplies.begin() + 9)));
        // The end of the sender's stream ends the job; the printer closes.
        shutdown(fd, SHUT_WR);
        EXPECT_EQ(0u, ReadReply(fd, 1, 5000).size());
        close(fd);
        const nlohmann::json j = Report(nJob);
        ASSERT_TRUE(j.is_object()) << "no report for job " << nJob;
        EXPECT_EQ(1, j["copies"]);
        EXPECT_TRUE(j["errors"].empty()) << j["errors"].dump();
        // Two printed sides per card: 9 -> 7 -> 5.
        EXPECT_EQ(9 - 2 * nJob, j["final_state"]["ribbon_count"]);
        EXPECT_EQ(0, access((m_strDir + "/out/job-" + std::to_string(nJob) + "/card-1-back.png").c_str(), R_OK));
    }
    EXPECT_EQ(0, Stop());
}

TEST_F(CVpListenerTest, CloseFaultEndsTheConnection) {
    ASSERT_NO_FATAL_FAILURE(StartListener({"--close=0x8200"}));
    const int fd = Connect();
    ASSERT_GE(fd, 0);
    const auto vecSteps = VpOneCardJob(kTwoSided, 1, 20, 0x17, 0x80);
    size_t nDone = 0;
    Play(fd, vecSteps, &nDone);
    // Everything before the start of page was answered; that one got end of file.
    size_t nStartPage = 0;
    while (nStartPage < vecSteps.size() && vecSteps[nStartPage].vecSend != CmdFrame(0x8200))
        ++nStartPage;
    EXPECT_EQ(nStartPage, nDone);
    close(fd);
    const nlohmann::json j = Report(1);
    ASSERT_TRUE(j.is_object());
    EXPECT_TRUE(j["stream"]["closed_by_fault"].get<bool>());
    // The next job gets a printer again.
    const int fd2 = Connect();
    ASSERT_GE(fd2, 0);
    Play(fd2, {{CmdFrame(0x0400), 9}}, &nDone);
    EXPECT_EQ(1u, nDone);
    close(fd2);
    EXPECT_EQ(0, Stop());
}

TEST_F(CVpListenerTest, StopMidJobWritesTheReport) {
    ASSERT_NO_FATAL_FAILURE(StartListener({}));
    const int fd = Connect();
    ASSERT_GE(fd, 0);
    auto vecSteps = VpOneCardJob(kTwoSided, 1, 20, 0x17, 0x80);
    vecSteps.resize(12);  // up to the card format: a printer job left open
    size_t nDone = 0;
    Play(fd, vecSteps, &nDone);
    EXPECT_EQ(12u, nDone);
    const auto tStart = std::chrono::steady_clock::now();
    EXPECT_EQ(0, Stop());
    EXPECT_LT(std::chrono::steady_clock::now() - tStart, std::chrono::seconds(3));
    close(fd);
    const nlohmann::json j = Report(1);
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(0, j["copies"]);
    ASSERT_FALSE(j["jobs"].empty());
    EXPECT_FALSE(j["jobs"][0]["complete"].get<bool>());
}

TEST_F(CVpListenerTest, BadArgumentsAreRefused) {
    struct tagCASE {
        const char* lpName;
        std::vector<std::string> vecArgs;
        const char* lpMessage;
    };
    const tagCASE kCases[] = {
        {"no port", {"--listen", "127.0.0.1", "--out", "X"}, "is not HOST:PORT"},
        {"port too large", {"--listen", "127.0.0.1:65536", "--out", "X"}, "is not HOST:PORT"},
        {"port not a number", {"--listen", "127.0.0.1:ipp", "--out", "X"}, "is not HOST:PORT"},
        {"host name", {"--listen", "localhost:0", "--out", "X"}, "is not an IPv4 address"},
        {"address not ours", {"--listen", "192.0.2.1:0", "--out", "X"}, "cannot listen on"},
        {"listen and a command", {"--listen", "127.0.0.1:0", "--out", "X", "--", "/bin/true"}, "usage:"},
        {"no output folder", {"--listen", "127.0.0.1:0"}, "usage:"},
    };
    for (const auto& Case : kCases) {
        SCOPED_TRACE(Case.lpName);
        std::vector<std::string> vecArgs = {VL_VPRINTER_RUNNER};
        for (const auto& strArg : Case.vecArgs)
            vecArgs.push_back(strArg == "X" ? m_strDir + "/out" : strArg);
        const tagVP_RUN Run = VpRun(vecArgs, {}, "", false, m_strDir);
        EXPECT_EQ(2, Run.nExit);
        EXPECT_NE(std::string::npos, Run.strErr.find(Case.lpMessage)) << Run.strErr;
        EXPECT_TRUE(Run.strOut.empty()) << Run.strOut;
    }
}
