// The virtual printer listening on a TCP port: one connection per job,
// replies on the same connection, faults as on the pipes, the ribbon carried
// from job to job, a clean stop on SIGTERM, and bad addresses refused. A
// silent client is dropped after the idle time and leaves no job folder, and
// a flood of frames or random bytes leaves a bounded report and a bounded
// process.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "CListeningPrinter.h"
#include "VlTestFiles.h"
#include "VpProcess.h"
#include "VpStreamBuilder.h"
#include "VpTempDir.h"

namespace {

const std::vector<tagVP_JOB_PANEL> kTwoSided = {{0x8202, 0, 20, 40}, {0x820D, 0, 20, 255}, {0x820F, 0, 20, 255}};
const std::vector<tagVP_JOB_PANEL> kOneSided = {{0x8206, 0, 20, 255}};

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

// Sends nTotal bytes that fnFill makes, chunk by chunk, while reading and
// dropping whatever comes back, as a client that floods the printer would;
// then ends its stream and reads until the printer closes. False when the
// printer stopped taking bytes or never closed (30 s without progress).
bool Flood(int fd, uint64_t nTotal, const std::function<void(uint8_t*, size_t)>& fnFill) {
    std::vector<uint8_t> vecChunk(65532);  // a multiple of a 6-byte frame
    size_t nChunkLeft = 0, nChunkPos = 0;
    uint64_t nSent = 0;
    bool bShut = false;
    while (true) {
        if (nSent == nTotal && !bShut) {
            shutdown(fd, SHUT_WR);
            bShut = true;
        }
        struct pollfd Poll = {fd, static_cast<short>(POLLIN | (bShut ? 0 : POLLOUT)), 0};
        if (poll(&Poll, 1, 30000) <= 0)
            return false;
        if (Poll.revents & (POLLIN | POLLHUP)) {
            uint8_t aby[65536];
            const ssize_t n = read(fd, aby, sizeof(aby));
            if (n == 0)
                return bShut;
            if (n < 0)
                return false;
        }
        if (!bShut && (Poll.revents & POLLOUT)) {
            if (nChunkLeft == 0) {
                nChunkLeft = static_cast<size_t>(std::min<uint64_t>(vecChunk.size(), nTotal - nSent));
                nChunkPos = 0;
                fnFill(vecChunk.data(), nChunkLeft);
            }
            const ssize_t n = send(fd, vecChunk.data() + nChunkPos, nChunkLeft, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN)
                return false;
            if (n > 0) {
                nSent += static_cast<uint64_t>(n);
                nChunkPos += static_cast<size_t>(n);
                nChunkLeft -= static_cast<size_t>(n);
            }
        }
    }
}

// The peak resident memory of a process in KiB (VmHWM), or -1.
long PeakMemoryKb(pid_t nPid) {
    std::ifstream Status("/proc/" + std::to_string(nPid) + "/status");
    std::string strLine;
    while (std::getline(Status, strLine))
        if (strLine.compare(0, 6, "VmHWM:") == 0)
            return atol(strLine.c_str() + 6);
    return -1;
}

// The names in a folder, sorted.
std::vector<std::string> FolderNames(const std::string& strDir) {
    std::vector<std::string> vec;
    const tagVP_RUN Ls = VpRun({"/bin/ls", "-A", strDir}, {}, "", false);
    size_t nPos = 0;
    while (nPos < Ls.strOut.size()) {
        const size_t nEnd = Ls.strOut.find('\n', nPos);
        vec.push_back(Ls.strOut.substr(nPos, nEnd - nPos));
        nPos = nEnd == std::string::npos ? Ls.strOut.size() : nEnd + 1;
    }
    return vec;
}

class CVpListenerTest : public CVpTempDirTest {
protected:
    void StartListener(const std::vector<std::string>& vecOptions, const std::string& strListen = "127.0.0.1:0",
                       const std::string& strHost = "127.0.0.1") {
        std::string strError;
        ASSERT_TRUE(m_Printer.Start(VL_VPRINTER_RUNNER, m_strDir + "/out", vecOptions, &strError, strListen, strHost))
            << strError;
        m_nPort = m_Printer.Port();
    }
    int Connect(const char* lpHost = "127.0.0.1") const {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in Addr = {};
        Addr.sin_family = AF_INET;
        Addr.sin_port = htons(static_cast<uint16_t>(m_nPort));
        inet_pton(AF_INET, lpHost, &Addr.sin_addr);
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
    // Runs a one-card job (printer job id wJobId) on a new connection: every
    // reply comes and the report shows one clean card.
    void ServeOneCard(int nJob, uint16_t wJobId = 1) {
        const int fd = Connect();
        ASSERT_GE(fd, 0);
        const auto vecSteps = VpOneCardJob(kOneSided, wJobId, 20, 0x17, 0x80);
        size_t nDone = 0;
        Play(fd, vecSteps, &nDone);
        EXPECT_EQ(vecSteps.size(), nDone);
        shutdown(fd, SHUT_WR);
        EXPECT_EQ(0u, ReadReply(fd, 1, 10000).size());
        close(fd);
        const nlohmann::json j = Report(nJob);
        ASSERT_TRUE(j.is_object()) << "no report for job " << nJob;
        EXPECT_EQ(1, j["copies"]);
        EXPECT_TRUE(j["errors"].empty()) << j["errors"].dump();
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

// A listening printer counts its cards over its whole run: the fault set
// for its second card comes once, in the second job, and the third job
// finds the printer cleared, as after a person cleared a jam.
TEST_F(CVpListenerTest, CardFaultComesOnceOverTheRun) {
    ASSERT_NO_FATAL_FAILURE(StartListener({"--alert-after-card=0x00030000@2"}));
    const char* const kAlerts[] = {nullptr, "0x00030000", nullptr};
    for (int nJob = 1; nJob <= 3; ++nJob) {
        SCOPED_TRACE(nJob);
        ASSERT_NO_FATAL_FAILURE(ServeOneCard(nJob, static_cast<uint16_t>(nJob)));
        const nlohmann::json jAlert = Report(nJob)["final_state"]["alert"];
        if (kAlerts[nJob - 1] == nullptr)
            EXPECT_TRUE(jAlert.is_null()) << jAlert.dump();
        else
            EXPECT_EQ(kAlerts[nJob - 1], jAlert.value("code", "")) << jAlert.dump();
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
        {"no port", {"--listen", "127.0.0.1", "--out", "X"}, "is not [HOST:]PORT"},
        {"port too large", {"--listen", "127.0.0.1:65536", "--out", "X"}, "is not [HOST:]PORT"},
        {"port not a number", {"--listen", "127.0.0.1:ipp", "--out", "X"}, "is not [HOST:]PORT"},
        {"empty port", {"--listen", "127.0.0.1:", "--out", "X"}, "is not [HOST:]PORT"},
        {"host name", {"--listen", "localhost:0", "--out", "X"}, "is not an IPv4 address"},
        {"address not ours", {"--listen", "192.0.2.1:0", "--out", "X"}, "cannot listen on"},
        {"listen and a command", {"--listen", "127.0.0.1:0", "--out", "X", "--", "/bin/true"}, "usage:"},
        {"no output folder", {"--listen", "127.0.0.1:0"}, "usage:"},
        {"idle time 0", {"--listen", "0", "--idle-timeout=0", "--out", "X"}, "--idle-timeout takes 1 to 86400"},
        {"idle time not a number", {"--listen", "0", "--idle-timeout=1s", "--out", "X"}, "--idle-timeout takes"},
        {"idle time too long", {"--listen", "0", "--idle-timeout=86401", "--out", "X"}, "--idle-timeout takes"},
        {"idle time without listening", {"--idle-timeout=5", "--out", "X", "--", "/bin/true"}, "--idle-timeout takes"},
    };
    for (const auto& Case : kCases) {
        SCOPED_TRACE(Case.lpName);
        std::vector<std::string> vecArgs = {VL_VPRINTER_RUNNER};
        for (const auto& strArg : Case.vecArgs)
            vecArgs.push_back(strArg == "X" ? m_strDir + "/out" : strArg);
        const tagVP_RUN Run = VpRun(vecArgs, {}, "", false);
        EXPECT_EQ(2, Run.nExit);
        EXPECT_NE(std::string::npos, Run.strErr.find(Case.lpMessage)) << Run.strErr;
        EXPECT_TRUE(Run.strOut.empty()) << Run.strOut;
    }
}

// Without a host the printer listens on the loopback address only; a host
// that is given is taken as it is.
TEST_F(CVpListenerTest, ListensOnLoopbackUnlessAnAddressIsGiven) {
    struct tagCASE {
        const char* lpListen;
        const char* lpHost;
        const char* lpProcAddress;  // the local address as /proc/net/tcp shows it
    };
    const tagCASE kCases[] = {
        {"0", "127.0.0.1", "0100007F"},
        {":0", "127.0.0.1", "0100007F"},
        {"127.0.0.2:0", "127.0.0.2", "0200007F"},
    };
    for (const auto& Case : kCases) {
        SCOPED_TRACE(Case.lpListen);
        ASSERT_NO_FATAL_FAILURE(StartListener({}, Case.lpListen, Case.lpHost));
        char szWant[32];
        snprintf(szWant, sizeof(szWant), "%s:%04X 00000000:0000 0A", Case.lpProcAddress, m_nPort);
        const std::string strTable = ReadFileText("/proc/net/tcp");
        EXPECT_NE(std::string::npos, strTable.find(szWant)) << szWant << "\n" << strTable;
        const int fd = Connect(Case.lpHost);
        ASSERT_GE(fd, 0);
        size_t nDone = 0;
        Play(fd, {{CmdFrame(0x0400), 9}}, &nDone);
        EXPECT_EQ(1u, nDone);
        close(fd);
        EXPECT_EQ(0, Stop());
    }
}

// A client that sends nothing, or nothing that is a frame, is dropped after
// the idle time and leaves no job folder; one that goes quiet after a frame
// is dropped too, with its job's report. The job waiting behind them is
// served.
TEST_F(CVpListenerTest, QuietClientsAreDroppedAfterTheIdleTime) {
    ASSERT_NO_FATAL_FAILURE(StartListener({"--idle-timeout=1"}));
    const auto tStart = std::chrono::steady_clock::now();
    const int fdSilent = Connect();
    ASSERT_GE(fdSilent, 0);
    const int fdNoFrame = Connect();
    ASSERT_GE(fdNoFrame, 0);
    ASSERT_TRUE(SendAll(fdNoFrame, {'G', 'E', 'T', ' ', '/', '\r', '\n', '\r', '\n'}));
    const int fdQuiet = Connect();
    ASSERT_GE(fdQuiet, 0);
    ASSERT_TRUE(SendAll(fdQuiet, CmdFrame(0x0400)));
    // Each of the three holds the printer for one idle time at most.
    const int fd = Connect();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, CmdFrame(0x0400)));
    EXPECT_EQ(9u, ReadReply(fd, 9, 15000).size());
    const auto tServed = std::chrono::steady_clock::now() - tStart;
    EXPECT_GE(tServed, std::chrono::milliseconds(2900));
    EXPECT_LT(tServed, std::chrono::seconds(10));
    shutdown(fd, SHUT_WR);
    EXPECT_EQ(0u, ReadReply(fd, 1, 5000).size());
    close(fd);
    // The dropped clients see the end of the stream; the quiet one had its reply first.
    EXPECT_EQ(0u, ReadReply(fdSilent, 1, 1000).size());
    EXPECT_EQ(0u, ReadReply(fdNoFrame, 1, 1000).size());
    EXPECT_EQ(9u, ReadReply(fdQuiet, 10, 1000).size());
    for (int fdOld : {fdSilent, fdNoFrame, fdQuiet})
        close(fdOld);
    const nlohmann::json jQuiet = Report(1);
    ASSERT_TRUE(jQuiet.is_object());
    ASSERT_EQ(1u, jQuiet["commands"].size());
    EXPECT_EQ("EQS_STATUS", jQuiet["commands"][0]["name"]);
    ASSERT_TRUE(Report(2).is_object());
    EXPECT_EQ((std::vector<std::string>{"job-1", "job-2"}), FolderNames(m_strDir + "/out"));
    EXPECT_EQ(0, Stop());
}

// A flood of status queries or of random bytes on one connection: the
// printer's memory and report stay bounded, every byte is counted, and the
// next job is served as usual.
TEST_F(CVpListenerTest, FloodKeepsMemoryAndReportBounded) {
    struct tagCASE {
        const char* lpName;
        uint64_t nBytes;
        std::function<void(uint8_t*, size_t)> fnFill;
    };
    const VlBytes vecStatus = CmdFrame(0x0400);
    std::mt19937 Random(19);
    const tagCASE kCases[] = {
        {"status queries", 12u << 20,
         [&](uint8_t* lp, size_t n) {
             for (size_t i = 0; i < n; ++i)
                 lp[i] = vecStatus[i % vecStatus.size()];
         }},
        {"random bytes", 60u << 20,
         [&](uint8_t* lp, size_t n) {
             for (size_t i = 0; i < n; ++i)
                 lp[i] = static_cast<uint8_t>(Random());
         }},
    };
    // What the printer may grow to, in KiB: a report of its bounded size
    // and a card's panels, whatever came. Sanitizer builds keep freed
    // memory back and are not measured.
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool kMeasured = false;
#else
    constexpr bool kMeasured = true;
#endif
    constexpr long kPeakKb = 96 * 1024;
    constexpr long kReportBytes = 16 << 20;
    for (const auto& Case : kCases) {
        SCOPED_TRACE(Case.lpName);
        ASSERT_NO_FATAL_FAILURE(StartListener({}));
        const int fd = Connect();
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(Flood(fd, Case.nBytes, Case.fnFill));
        close(fd);
        const nlohmann::json j = Report(1);
        ASSERT_TRUE(j.is_object());
        EXPECT_EQ(Case.nBytes, j["stream"]["bytes"].get<uint64_t>());
        const uint64_t nFrames = j["stream"]["frames"].get<uint64_t>();
        EXPECT_EQ(nFrames, j["commands"].size() + j["omitted"]["commands"].get<uint64_t>());
        EXPECT_GT(j["omitted"]["commands"].get<uint64_t>(), 0u);
        struct stat St;
        ASSERT_EQ(0, stat((m_strDir + "/out/job-1/report.json").c_str(), &St));
        EXPECT_LT(St.st_size, kReportBytes);
        ASSERT_NO_FATAL_FAILURE(ServeOneCard(2));
        const long nPeakKb = PeakMemoryKb(m_Printer.Pid());
        ASSERT_GT(nPeakKb, 0);
        if (kMeasured) {
            EXPECT_LT(nPeakKb, kPeakKb);
        }
        printf("%s: peak memory %ld KiB, report %lld bytes\n", Case.lpName, nPeakKb,
               static_cast<long long>(St.st_size));
        EXPECT_EQ(0, Stop());
        ASSERT_TRUE(VlRemoveTree(m_strDir + "/out"));
    }
}
