// The CUPS backend "vlcard": its device listing, a short job read from
// standard input or a file with the replies on the back channel (fd 3), and
// the refusal of bad device URIs and job ids.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "VpProcess.h"
#include "VpStreamBuilder.h"
#include "VpTempDir.h"

namespace {

class CVpBackendTest : public CVpTempDirTest {};

}  // namespace

TEST_F(CVpBackendTest, ListsItselfWithoutArguments) {
    const tagVP_RUN Run = VpRun({VL_VPRINTER_BACKEND}, {}, "", false, m_strDir);
    EXPECT_EQ(0, Run.nExit);
    EXPECT_EQ("direct vlcard \"Unknown\" \"Virtual card printer (vlcard:/folder?options)\"\n", Run.strOut);
}

TEST_F(CVpBackendTest, PrintsAShortJob) {
    const auto vecSteps = VpOneCardJob({{0x8206, 0, 10, 255}}, 4, 10, 0x10, 0x00);
    const VpBytes vecStream = VpStreamOf(vecSteps);
    const std::string strStream = m_strDir + "/stream";
    std::ofstream(strStream, std::ios::binary).write(reinterpret_cast<const char*>(vecStream.data()), vecStream.size());
    // The replies a printer set up as below gives, step by step.
    VpBytes vecWant;
    for (const auto& Step : vecSteps) {
        const uint16_t wCode = static_cast<uint16_t>(Step.vecSend[4] << 8 | Step.vecSend[5]);
        VpBytes vecPayload;
        switch (Step.nReplyLen == 0 ? 0xFFFF : wCode) {
        case 0xFFFF: continue;  // block data: no reply
        case 0x0400: vecPayload = {0, 0, 0}; break;
        case 0x040C: vecPayload = {0, 0, 0x24}; break;
        case 0x040B: vecPayload = {2, 1, 0, 0, 0, 5, 3, 0, 0, 0, 5}; break;
        case 0x8001: vecPayload = VpBytes(28, 0); vecPayload[2] = vecPayload[16] = 0x03; vecPayload[3] = vecPayload[17] = 0xF8; break;
        case 0x0500: vecPayload = {0, 0, 4}; break;
        default: break;
        }
        const VpBytes vecReply = VpReply(wCode, vecPayload);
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
                                    c.bFileArgument ? "" : strStream, true, m_strDir);
        EXPECT_EQ(0, Run.nExit) << Run.strErr;
        EXPECT_EQ(VpHex(vecWant), VpHex(Run.vecFd3));
        const nlohmann::json j = nlohmann::json::parse(VpReadFile(m_strDir + "/out/job-42/report.json"));
        EXPECT_EQ(1, j["copies"]);
        EXPECT_EQ(4, j["job_ids"][0]);
        EXPECT_EQ(4, j["final_state"]["ribbon_count"]);
        EXPECT_EQ(0, access((m_strDir + "/out/job-42/card-1-front.png").c_str(), R_OK));
    }
}

TEST_F(CVpBackendTest, RefusesBadDeviceUrisAndJobIds) {
    struct tagBAD_CASE {
        const char* lpName;
        std::string strUri;
        std::string strJob;
        int nExit;  // CUPS_BACKEND_STOP 4, CUPS_BACKEND_FAILED 1
    };
    const tagBAD_CASE kCases[] = {
        {"other scheme", "file:" + m_strDir, "1", 4},
        {"relative folder", "vlcard:out", "1", 4},
        {"bad option", "vlcard:" + m_strDir + "?count=lots", "1", 4},
        {"job id that is a path", "vlcard:" + m_strDir, "../x", 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.lpName);
        const tagVP_RUN Run = VpRun({VL_VPRINTER_BACKEND, c.strJob, "user", "title", "1", ""},
                                    {"DEVICE_URI=" + c.strUri}, "", true, m_strDir);
        EXPECT_EQ(c.nExit, Run.nExit);
        EXPECT_EQ(0u, Run.strErr.find("ERROR: ")) << Run.strErr;
        EXPECT_TRUE(Run.vecFd3.empty());
    }
    const tagVP_RUN Run = VpRun({VL_VPRINTER_BACKEND, "1", "user"}, {}, "", false, m_strDir);
    EXPECT_EQ(1, Run.nExit);
    EXPECT_NE(std::string::npos, Run.strErr.find("Usage:"));
}
