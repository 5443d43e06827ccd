// The filter as the printer application's child: it gets its four streams
// and nothing else of the server's, and a printer that closes its side ends
// the filter's wait for a reply instead of holding the job forever.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CAppServer.h"
#include "CListeningPrinter.h"
#include "CScratchDir.h"
#include "CardDocuments.h"
#include "Pause.h"
#include "VlTestFiles.h"

namespace {

const std::string kIpp = VL_APP_TEST_DIR "/ipp/";
const std::string kLeakSuppressions = VL_APP_TEST_DIR "/lsan.supp";

class CFilterChildTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(m_strRoot.empty()); }
    void TearDown() override {
        m_App.Stop();
        m_Printer.Stop();
    }
    // The application running strFilter, with one printer "card" on a
    // virtual printer with these options.
    void Start(const std::string& strFilter, const std::vector<std::string>& vecPrinter) {
        std::string strError;
        ASSERT_TRUE(m_Printer.Start(VL_VPRINTER_RUNNER, m_strRoot + "/out", vecPrinter, &strError)) << strError;
        ASSERT_TRUE(m_App.Start(VL_PRINTER_APP, m_strRoot + "/state", VL_PPD_DIR, strFilter, m_strRoot + "/preview",
                                &strError, kLeakSuppressions))
            << strError;
        const tagIPPTOOL_RUN Run =
            CAppServer::Ipptool(m_App.SystemUri(), kIpp + "create-printer.test",
                                {{"name", "card"}, {"driver", "vlc50"}, {"device", m_Printer.Uri()}});
        ASSERT_EQ(0, Run.nExit) << Run.strOutput;
    }
    // Sends a PNG card; its job id.
    std::string Print() {
        const std::string strPng = m_strRoot + "/card.png";
        EXPECT_TRUE(VlWriteCardPng(strPng, {{220, 40, 30}, {30, 40, 200}}));
        const tagIPPTOOL_RUN Submit = CAppServer::Ipptool(m_App.PrinterUri("card"), kIpp + "submit-copies.test",
                                                          {{"file", strPng}, {"format", "image/png"}, {"copies", "1"}});
        EXPECT_EQ(0, Submit.nExit) << Submit.strOutput;
        return Submit.mapValues.count("job-id") ? Submit.mapValues.at("job-id") : "0";
    }

    CScratchDir m_Root{"vlchild-test-"};
    const std::string m_strRoot = m_Root.Path();
    CAppServer m_App;
    CListeningPrinter m_Printer;
};

}  // namespace

// A stand-in filter reports its open descriptors as the job's message: only
// the raster, the printer stream, the status lines and the back channel.
TEST_F(CFilterChildTest, FilterGetsOnlyItsOwnStreams) {
    ASSERT_NO_FATAL_FAILURE(Start(VL_LIST_FDS_FILTER, {}));
    const std::string strJob = Print();
    tagIPPTOOL_RUN Run = CAppServer::Ipptool(m_App.PrinterUri("card"), kIpp + "wait-job.test", {{"job", strJob}});
    ASSERT_EQ(0, Run.nExit) << Run.strOutput;
    EXPECT_EQ("descriptors 0 1 2 3", Run.mapValues["job-state-message"]) << Run.strOutput;
}

// The printer closes the connection at the first command: the filter's
// patient wait for its first reply ends, and so does the job, with a reason.
TEST_F(CFilterChildTest, PrinterThatClosesEndsTheJob) {
    ASSERT_NO_FATAL_FAILURE(Start(VL_FILTER, {"--close=0x0400"}));
    const auto tStart = std::chrono::steady_clock::now();
    const std::string strJob = Print();
    const tagIPPTOOL_RUN Run = CAppServer::Ipptool(m_App.PrinterUri("card"), kIpp + "wait-job.test", {{"job", strJob}});
    ASSERT_EQ(0, Run.nExit) << Run.strOutput;
    EXPECT_EQ("aborted", Run.mapValues.at("job-state")) << Run.strOutput;
    EXPECT_LT(std::chrono::steady_clock::now() - tStart, std::chrono::seconds(60));
}
