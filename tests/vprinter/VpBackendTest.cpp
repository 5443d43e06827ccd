// The CUPS backend "vlcard": its device listing, a short job read from
// standard input or a file with the replies on the back channel (fd 3), the
// refusal of bad device URIs and job ids, a job folder name planted by
// another user refused rather than followed, and a closing message that
// leaves a failed job's reason in place.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "VlTestFiles.h"
#include "VpProcess.h"
#include "VpStreamBuilder.h"
#include "VpTempDir.h"

namespace {

class CVpBackendTest : public CVpTempDirTest {};

}  // namespace

TEST_F(CVpBackendTest, ListsItselfWithoutArguments) {
    const tagVP_RUN Run = VpRun({VL_VPRINTER_BACKEND}, {}, "", false);
    EXPECT_EQ(0, Run.nExit);
    // A URI lpadmin -v takes as it is, a model name, and the device id.
    EXPECT_EQ("direct vlcard:/var/spool/vlcard \"VL-Card Virtual Printer\" \"Virtual card printer "
              "(vlcard:/folder?options)\" \"MFG:VL;MDL:Card Virtual;CLS:PRINTER;\"\n",
              Run.strOut);
}

TEST_F(CVpBackendTest, PrintsAShortJob) {
    const auto vecSteps = VpOneCardJob({{0x8206, 0, 10, 255}}, 4, 10, 0x10, 0x00);
    const VlBytes vecStream = VpStreamOf(vecSteps);
    const std::string strStream = m_strDir + "/stream";
    std::ofstream(strStream, std::ios::binary).write(reinterpret_cast<const char*>(vecStream.data()), vecStream.size());
    // The replies a printer set up as below gives, step by step.
    VlBytes vecWant;
    for (const auto& Step : vecSteps) {
        const uint16_t wCode = static_cast<uint16_t>(Step.vecSend[4] << 8 | Step.vecSend[5]);
        VlBytes vecPayload;
        switch (Step.nReplyLen == 0 ? 0xFFFF : wCode) {
        case 0xFFFF: continue;  // block data: no reply
        case 0x0400: vecPayload = {0, 0, 0}; break;
        case 0x040C: vecPayload = {0, 0, 0x24}; break;
        case 0x040B: vecPayload = {2, 1, 0, 0, 0, 5, 3, 0, 0, 0, 5}; break;
        case 0x8001:
            vecPayload = VlBytes(28, 0);
            vecPayload[2] = vecPayload[16] = 0x03;
            vecPayload[3] = vecPayload[17] = 0xF8;
            break;
        case 0x0500: vecPayload = {0, 0, 4}; break;
        default: break;
        }
        const VlBytes vecReply = EchoReply(wCode, vecPayload);
        vecWant.insert(vecWant.end(), vecReply.begin(), vecReply.end());
    }
    struct tagJOB_CASE {
        const char* lpName;
        bool bFileArgument;
    };
    for (const tagJOB_CASE& c : {tagJOB_CASE{"standard input", false}, tagJOB_CASE{"file argument", true}}) {
        SCOPED_TRACE(c.lpName);
        std::vector<std::string> vecArgs = {VL_VPRINTER_BACKEND, "42", "user", "title", "1", ""};
        if (c.bFileArgument)
            vecArgs.push_back(strStream);
        const tagVP_RUN Run = VpRun(vecArgs, {"DEVICE_URI=vlcard:" + m_strDir + "/out?count=5&ribbon=0x24&job-id=4"},
                                    c.bFileArgument ? "" : strStream, true);
        EXPECT_EQ(0, Run.nExit) << Run.strErr;
        EXPECT_EQ(HexDump(vecWant), HexDump(Run.vecFd3));
        // A job that went through says so as the printer's state message.
        EXPECT_NE(std::string::npos, Run.strErr.find("INFO: virtual card printer: 1 card(s) printed, report in "))
            << Run.strErr;
        const nlohmann::json j = nlohmann::json::parse(ReadFileText(m_strDir + "/out/job-42/report.json"));
        EXPECT_EQ(1, j["copies"]);
        EXPECT_EQ(4, j["job_ids"][0]);
        EXPECT_EQ(4, j["final_state"]["ribbon_count"]);
        EXPECT_EQ(0, access((m_strDir + "/out/job-42/card-1-front.png").c_str(), R_OK));
        // Card pictures are personal data: the owner and the folder's group
        // may read them, nobody else, whatever umask the spooler gave.
        for (const char* lpName : {"", "/report.json", "/card-1-front.png"}) {
            struct stat St;
            ASSERT_EQ(0, stat((m_strDir + "/out/job-42" + lpName).c_str(), &St)) << lpName;
            EXPECT_EQ(*lpName ? 0640u : 0750u, St.st_mode & 0777) << lpName << " " << std::oct << (St.st_mode & 0777);
        }
    }
}

TEST_F(CVpBackendTest, RefusesBadDeviceUrisAndJobIds) {
    struct tagBAD_CASE {
        const char* lpName;
        std::string strUri;
        std::string strJob;
        int nExit;             // CUPS_BACKEND_STOP 4, CUPS_BACKEND_FAILED 1
        const char* lpReason;  // start of the job's last message, after "ERROR: "
    };
    std::ofstream(m_strDir + "/plain-file") << "x";
    const std::string strJobData = m_strDir + "/job-data";
    std::ofstream(strJobData) << std::string(200000, 'j');
    const tagBAD_CASE kCases[] = {
        {"other scheme", "file:" + m_strDir, "1", 4, "Bad device URI \"file:"},
        {"relative folder", "vlcard:out", "1", 4, "Bad device URI \"vlcard:out\": "},
        {"bad option", "vlcard:" + m_strDir + "?count=lots", "1", 4, "Bad device URI \"vlcard:"},
        {"output folder is a file", "vlcard:" + m_strDir + "/plain-file", "1", 4,
         "Virtual card printer cannot write its output: "},
        {"job id that is a path", "vlcard:" + m_strDir, "../x", 1, "job id"},
        // A ".." part, written out or escaped in any case, would leave the folder named.
        {"dot-dot", "vlcard:" + m_strDir + "/out/../plain-file", "1", 4, "Bad device URI \"vlcard:"},
        {"dot-dot at the end", "vlcard:" + m_strDir + "/..", "1", 4, "Bad device URI \"vlcard:"},
        {"escaped dot-dot", "vlcard:" + m_strDir + "/%2e%2e/x", "1", 4, "Bad device URI \"vlcard:"},
        {"escaped dot-dot, mixed case", "vlcard:" + m_strDir + "/%2E%2e/x", "1", 4, "Bad device URI \"vlcard:"},
        {"half-escaped dot-dot", "vlcard:" + m_strDir + "/.%2E/x", "1", 4, "Bad device URI \"vlcard:"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.lpName);
        // The job's data comes on standard input and is read to its end, so
        // that the reason comes after the filter's own last word.
        const tagVP_RUN Run = VpRun({VL_VPRINTER_BACKEND, c.strJob, "user", "title", "1", ""},
                                    {"DEVICE_URI=" + c.strUri}, strJobData, true);
        EXPECT_EQ(c.nExit, Run.nExit);
        EXPECT_EQ(0u, Run.strErr.find("ERROR: ")) << Run.strErr;
        EXPECT_TRUE(Run.vecFd3.empty());
        const std::string strReason = std::string("ERROR: ") + c.lpReason;
        const size_t nLast = Run.strErr.rfind("ERROR: ");
        EXPECT_EQ(0, Run.strErr.compare(nLast, strReason.size(), strReason)) << Run.strErr;
        if (c.nExit == 4) {
            EXPECT_NE(nLast, Run.strErr.find("ERROR: ")) << "said again once the job's data has ended";
        }
        if (std::string(c.lpName).find("dot-dot") != std::string::npos) {
            EXPECT_NE(std::string::npos, Run.strErr.find("has a \"..\" part")) << Run.strErr;
        }
    }
    const tagVP_RUN Run = VpRun({VL_VPRINTER_BACKEND, "1", "user"}, {}, "", false);
    EXPECT_EQ(1, Run.nExit);
    EXPECT_NE(std::string::npos, Run.strErr.find("Usage:"));
}

TEST_F(CVpBackendTest, CancelledJobStillLeavesItsReport) {
    int anIn[2], anFd3[2];
    ASSERT_EQ(0, pipe(anIn));
    ASSERT_EQ(0, pipe(anFd3));
    tagCHILD_SETUP Setup;
    Setup.vecArgs = {VL_VPRINTER_BACKEND, "5", "user", "title", "1", ""};
    Setup.vecEnv = {"DEVICE_URI=vlcard:" + m_strDir + "/out"};
    Setup.fdStdin = anIn[0];
    Setup.vecFds = {{anFd3[1], 3}};
    std::string strError;
    pid_t nPid = VlStartChild(Setup, &strError);
    ASSERT_GT(nPid, 0) << strError;
    close(anIn[0]);
    close(anFd3[1]);
    // One status exchange: the bytes of the reply that came back.
    const VlBytes vecStatus = CmdFrame(0x0400);
    auto Exchange = [&]() -> size_t {
        if (write(anIn[1], vecStatus.data(), vecStatus.size()) != 6)
            return 0;
        uint8_t abyReply[9];
        size_t nGot = 0;
        while (nGot < sizeof(abyReply)) {
            const ssize_t n = read(anFd3[0], abyReply + nGot, sizeof(abyReply) - nGot);
            if (n <= 0)
                break;
            nGot += static_cast<size_t>(n);
        }
        return nGot;
    };
    // One exchange shows the backend is reading; the stream then stays open, as during a job.
    EXPECT_EQ(9u, Exchange());
    kill(nPid, SIGTERM);
    // Like CUPS's own backends, it still takes and answers what the filter
    // sends to close the printer's job, until the stream ends.
    usleep(200000);
    EXPECT_EQ(9u, Exchange());
    close(anIn[1]);
    const int nExit = VlWaitChild(&nPid, 30000);
    const bool bEnded = nPid < 0;
    VlStopChild(&nPid);
    close(anFd3[0]);
    ASSERT_TRUE(bEnded) << "still running 30 s after its stream ended";
    EXPECT_EQ(0, nExit);
    const nlohmann::json j = nlohmann::json::parse(ReadFileText(m_strDir + "/out/job-5/report.json"));
    ASSERT_EQ(2u, j["commands"].size());
    EXPECT_EQ("EQS_STATUS", j["commands"][0]["name"]);
}

// In an output folder others may write to (mode 1777), another user can
// plant the name of a coming job's folder. The job then fails with a clear
// reason and writes nothing, neither where the planted name leads nor
// anywhere else; the next job prints.
TEST_F(CVpBackendTest, PlantedJobFolderIsRefusedNotFollowed) {
    const std::string strOut = m_strDir + "/out", strVictim = m_strDir + "/victim";
    ASSERT_EQ(0, mkdir(strOut.c_str(), 0700));
    ASSERT_EQ(0, chmod(strOut.c_str(), 01777));
    ASSERT_EQ(0, mkdir(strVictim.c_str(), 0700));
    std::ofstream(strVictim + "/report.json") << "kept";
    const auto vecSteps = VpOneCardJob({{0x8206, 0, 10, 255}}, 1, 10, 0x10, 0x00);
    const VlBytes vecStream = VpStreamOf(vecSteps);
    const std::string strStream = m_strDir + "/stream";
    std::ofstream(strStream, std::ios::binary).write(reinterpret_cast<const char*>(vecStream.data()), vecStream.size());
    struct tagCASE {
        const char* lpName;
        std::function<bool(const std::string& strJobDir)> fnPlant;
        const char* lpReason;
        bool bRootOnly = false;  // another user's folder can be made only by root
    };
    const tagCASE kCases[] = {
        {"link to a folder", [&](const std::string& p) { return symlink(strVictim.c_str(), p.c_str()) == 0; },
         "is not a folder (a link or a file)"},
        {"link to a file",
         [&](const std::string& p) { return symlink((strVictim + "/report.json").c_str(), p.c_str()) == 0; },
         "is not a folder (a link or a file)"},
        {"dangling link", [&](const std::string& p) { return symlink((strVictim + "/new").c_str(), p.c_str()) == 0; },
         "is not a folder (a link or a file)"},
        {"folder writable by all",
         [&](const std::string& p) { return mkdir(p.c_str(), 0700) == 0 && chmod(p.c_str(), 0777) == 0; },
         "belongs to another user or is writable by others"},
        {"folder of another user",
         [&](const std::string& p) { return mkdir(p.c_str(), 0755) == 0 && chown(p.c_str(), 65534, 65534) == 0; },
         "belongs to another user or is writable by others", true},
        // Only the job's own files could be links in a folder of its own: none is followed.
        {"link inside the job's folder",
         [&](const std::string& p) {
             return mkdir(p.c_str(), 0750) == 0 &&
                    symlink((strVictim + "/report.json").c_str(), (p + "/report.json").c_str()) == 0;
         },
         "cannot write "},
    };
    int nJob = 100;
    for (const auto& Case : kCases) {
        SCOPED_TRACE(Case.lpName);
        if (Case.bRootOnly && geteuid() != 0)
            continue;
        const std::string strJob = std::to_string(++nJob);
        ASSERT_TRUE(Case.fnPlant(strOut + "/job-" + strJob));
        const tagVP_RUN Run = VpRun({VL_VPRINTER_BACKEND, strJob, "user", "title", "1", ""},
                                    {"DEVICE_URI=vlcard:" + strOut}, strStream, true);
        EXPECT_NE(0, Run.nExit);
        EXPECT_NE(std::string::npos, Run.strErr.find(Case.lpReason)) << Run.strErr;
        EXPECT_EQ("kept", ReadFileText(strVictim + "/report.json"));
        EXPECT_EQ(-1, access((strVictim + "/new").c_str(), F_OK));
        EXPECT_EQ(-1, access((strVictim + "/card-1-front.png").c_str(), F_OK));
    }
    // Nothing planted: the job prints into its own folder.
    const tagVP_RUN Run =
        VpRun({VL_VPRINTER_BACKEND, "200", "user", "title", "1", ""}, {"DEVICE_URI=vlcard:" + strOut}, strStream, true);
    EXPECT_EQ(0, Run.nExit) << Run.strErr;
    EXPECT_EQ(0, access((strOut + "/job-200/card-1-front.png").c_str(), R_OK));
}

// The scheduler shows each INFO line as the printer's state message. After
// a job the driver gave up on, the backend's summary goes to the log only,
// so that the driver's reason stays shown.
TEST_F(CVpBackendTest, SummaryIsShownOnlyForAJobThatWentThrough) {
    struct tagCASE {
        const char* lpName;
        std::vector<tagVP_STEP> vecSteps;
        const char* lpUriOptions;
        const char* lpPrefix;
    };
    auto Cut = [](std::vector<tagVP_STEP> vec, size_t n) {
        vec.resize(n);
        return vec;
    };
    const auto vecJob = VpOneCardJob({{0x8206, 0, 10, 255}}, 1, 10, 0x10, 0x00);
    const tagCASE kCases[] = {
        {"printed", vecJob, "", "INFO: "},
        {"driver stopped after the status queries", Cut(vecJob, 4), "", "DEBUG: "},
        {"printer job left open", Cut(vecJob, 12), "", "DEBUG: "},
        {"alert left at the printer", vecJob, "&alert-after-card=0x00030000@1", "DEBUG: "},
    };
    for (const auto& Case : kCases) {
        SCOPED_TRACE(Case.lpName);
        const VlBytes vecStream = VpStreamOf(Case.vecSteps);
        const std::string strStream = m_strDir + "/stream";
        std::ofstream(strStream, std::ios::binary)
            .write(reinterpret_cast<const char*>(vecStream.data()), vecStream.size());
        const tagVP_RUN Run =
            VpRun({VL_VPRINTER_BACKEND, "7", "user", "title", "1", ""},
                  {"DEVICE_URI=vlcard:" + m_strDir + "/out?count=5" + Case.lpUriOptions}, strStream, true);
        const size_t nSummary = Run.strErr.find("virtual card printer: ");
        ASSERT_NE(std::string::npos, nSummary) << Run.strErr;
        const size_t nLineStart = Run.strErr.rfind('\n', nSummary);
        EXPECT_EQ(Case.lpPrefix,
                  Run.strErr.substr(nLineStart == std::string::npos ? 0 : nLineStart + 1, strlen(Case.lpPrefix)))
            << Run.strErr;
    }
}
