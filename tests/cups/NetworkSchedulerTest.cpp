// Printing through a private cupsd to printers on the network: CUPS's own
// socket backend (which carries the printer's replies back to the filter)
// onto the virtual card printer listening on a TCP port of 127.0.0.1, and
// a driverless queue (-m everywhere) on the card printer application.
// Runs as root (cupsd runs only root-owned filters).
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "CAppServer.h"
#include "CListeningPrinter.h"
#include "CSchedulerEnvironment.h"
#include "CardDocuments.h"
#include "VlTestFiles.h"

namespace {

testing::Environment* const kEnvironment = testing::AddGlobalTestEnvironment(new CSchedulerEnvironment);

// A job on a socket:// queue and what the virtual printer must show.
struct tagSOCKET_CASE {
    const char* lpName;
    std::vector<std::string> vecPrinter;  // the virtual printer's options
    std::vector<std::string> vecOptions;  // lp -o
    int nJobState;
    const char* lpMessage;  // the job's state message, or nullptr
    int nCards;             // cards the printer made
    bool bBack;             // the card has a printed back
};

const tagSOCKET_CASE kSocketCases[] = {
    // Front and back of the sample card make one two-sided card.
    {"TwoSidedCard", {"--count=50"}, {"PrintBackSide=1", "CardThick=2"}, IPP_JSTATE_COMPLETED, nullptr, 1, true},
    // The ribbon check needs the printer's reply, which only the back
    // channel of the socket backend brings: the job stops with the reason.
    {"RibbonMismatchThroughTheBackChannel",
     {"--ribbon=0x02"},
     {"RibbonType=YMCKO"},
     IPP_JSTATE_STOPPED,
     "Ribbon type mismatch!",
     0,
     false},
};

class CSocketBackendTest : public testing::TestWithParam<tagSOCKET_CASE> {};

}  // namespace

TEST_P(CSocketBackendTest, PrintsThroughCupsSocketBackend) {
    const tagSOCKET_CASE& Case = GetParam();
    if (getuid() != 0)
        GTEST_SKIP() << "cupsd runs only root-owned filters; run as root (CI does)";
    CPrivateScheduler* lpSched = CSchedulerEnvironment::Get();
    ASSERT_NE(nullptr, lpSched) << CSchedulerEnvironment::StartError();

    // The sample card's front and back as a CUPS raster.
    const std::string strDir = lpSched->Root() + "/" + Case.lpName;
    ASSERT_EQ(0, VlRunCommand({"mkdir", "-p", strDir}).nExit);
    const std::string strRaster = strDir + "/card.ras";
    const tagCOMMAND_RESULT Sample = VlRunCommand({VL_VPRINTER_SAMPLE, strRaster});
    ASSERT_EQ(0, Sample.nExit) << Sample.strOutput;

    CListeningPrinter Printer;
    std::string strError;
    ASSERT_TRUE(Printer.Start(VL_VPRINTER_RUNNER, strDir + "/out", Case.vecPrinter, &strError)) << strError;
    const std::string strQueue = std::string("net") + Case.lpName;
    const tagCOMMAND_RESULT Add =
        VlRunCommand({"lpadmin", "-p", strQueue, "-E", "-v", Printer.Uri(), "-m", "vlcard/vlc50.ppd"});
    ASSERT_EQ(0, Add.nExit) << Add.strOutput;

    const int nJob = lpSched->Print(strQueue, strRaster, 1, Case.vecOptions, &strError);
    ASSERT_GT(nJob, 0) << strError;
    const tagJOB_STATE State = lpSched->WaitForJob(nJob, 180);
    EXPECT_EQ(Case.nJobState, State.nState) << lpSched->JobLog(nJob);
    if (Case.lpMessage) {
        EXPECT_EQ(Case.lpMessage, State.strMessage) << lpSched->JobLog(nJob);
    }
    // The backend closes the connection at the end of the job; the printer
    // then writes its report. Stopping it waits for that.
    EXPECT_EQ(0, Printer.Stop());

    const std::string strReport = ReadFileText(strDir + "/out/job-1/report.json");
    ASSERT_FALSE(strReport.empty()) << "the printer got no connection";
    const nlohmann::json j = nlohmann::json::parse(strReport, nullptr, false);
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(Case.nCards, j["copies"]) << strReport;
    EXPECT_TRUE(j["errors"].empty()) << j["errors"].dump();
    if (Case.nCards > 0) {
        EXPECT_EQ(0, access((strDir + "/out/job-1/card-1-front.png").c_str(), R_OK));
        EXPECT_EQ(Case.bBack, access((strDir + "/out/job-1/card-1-back.png").c_str(), R_OK) == 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Socket, CSocketBackendTest, testing::ValuesIn(kSocketCases),
                         [](const testing::TestParamInfo<tagSOCKET_CASE>& Info) { return Info.param.lpName; });

// A driverless queue: cupsd makes its PPD from the application's IPP
// attributes, turns a PNG into raster itself and sends it over IPP; the
// application runs the card filter into the virtual printer.
TEST(CEverywhereTest, CupsPrintsThroughTheApplication) {
    if (getuid() != 0)
        GTEST_SKIP() << "cupsd runs only root-owned filters; run as root (CI does)";
    CPrivateScheduler* lpSched = CSchedulerEnvironment::Get();
    ASSERT_NE(nullptr, lpSched) << CSchedulerEnvironment::StartError();
    const std::string strDir = lpSched->Root() + "/everywhere";
    ASSERT_EQ(0, VlRunCommand({"mkdir", "-p", strDir + "/state"}).nExit);

    CListeningPrinter Printer;
    std::string strError;
    ASSERT_TRUE(Printer.Start(VL_VPRINTER_RUNNER, strDir + "/out", {"--count=20"}, &strError)) << strError;
    CAppServer App;
    ASSERT_TRUE(App.Start(VL_PRINTER_APP, strDir + "/state", VL_PPD_DIR, VL_FILTER, strDir + "/out", &strError))
        << strError;
    tagIPPTOOL_RUN Create = CAppServer::Ipptool(App.SystemUri(), VL_APP_TEST_DIR "/ipp/create-printer.test",
                                                {{"name", "card"}, {"driver", "vlc50"}, {"device", Printer.Uri()}});
    ASSERT_EQ(0, Create.nExit) << Create.strOutput;

    const tagCOMMAND_RESULT Add =
        VlRunCommand({"lpadmin", "-p", "everywhere", "-E", "-v", App.PrinterUri("card"), "-m", "everywhere"}, 120);
    ASSERT_EQ(0, Add.nExit) << Add.strOutput;
    const std::string strPng = strDir + "/card.png";
    ASSERT_TRUE(VlWriteCardPng(strPng, {{220, 40, 30}, {30, 40, 200}}));
    const int nJob = lpSched->Print("everywhere", strPng, 1, {}, &strError);
    ASSERT_GT(nJob, 0) << strError;
    const tagJOB_STATE State = lpSched->WaitForJob(nJob, 180);
    EXPECT_EQ(IPP_JSTATE_COMPLETED, State.nState) << State.strMessage << "\n" << lpSched->JobLog(nJob);

    EXPECT_EQ(0, App.Stop());
    EXPECT_EQ(0, Printer.Stop());
    // One card, its front as the PNG was drawn: red above blue.
    std::string strJobDir;
    for (int n = 1; n < 10 && strJobDir.empty(); ++n) {
        const std::string strCandidate = strDir + "/out/job-" + std::to_string(n);
        const nlohmann::json j = nlohmann::json::parse(ReadFileText(strCandidate + "/report.json"), nullptr, false);
        if (j.is_object() && j["copies"] == 1)
            strJobDir = strCandidate;
    }
    ASSERT_FALSE(strJobDir.empty()) << "no card reached the virtual printer";
    double adTop[3], adBottom[3];
    ASSERT_TRUE(VlPngHalves(strJobDir + "/card-1-front.png", adTop, adBottom));
    EXPECT_GT(adTop[0], adTop[2] + 60) << "top half not red";
    EXPECT_GT(adBottom[2], adBottom[0] + 60) << "bottom half not blue";
}
