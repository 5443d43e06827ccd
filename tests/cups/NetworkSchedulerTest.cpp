// Printing through a private cupsd to printers on the network: CUPS's own
// socket backend (which carries the printer's replies back to the filter)
// onto the virtual card printer listening on a TCP port of 127.0.0.1, and
// a driverless queue (-m everywhere) on the card printer application.
// Runs as root (cupsd runs only root-owned filters).
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "CAppServer.h"
#include "CListeningPrinter.h"
#include "CSchedulerEnvironment.h"
#include "CardDocuments.h"
#include "Pause.h"
#include "TestDocuments.h"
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

namespace {

// A document printed three ways: through a PPD queue (the reference), a
// driverless queue made as the README says (lpadmin -m everywhere) onto the
// application, and straight to the application over IPP in its own format.
struct tagSAME_CARD_CASE {
    const char* lpName;
    const char* lpFile;  // file name; its extension gives the format
    bool (*lpfnWrite)(const std::string& strPath);
    bool bTwoSided;         // sides=two-sided-long-edge: a front and a back
    const char* lpScaling;  // print-scaling, or nullptr for the default
    bool bDirect;           // the application takes the format itself
    // Compared on the driverless queue too. Not where CUPS 2.4 decides
    // alone: its ipp backend does not pass print-scaling on (pictures come
    // with the application's default, fit); and the PPD it makes for the
    // queue has no *LandscapeOrientation, so its pdftopdf turns a landscape
    // PDF page clockwise (Minus90, libcups's default) before the
    // application sees it, where the model's PPD says Plus90.
    bool bThroughQueue = true;
};

void PrintTo(const tagSAME_CARD_CASE& Case, std::ostream* lpOut) {
    *lpOut << Case.lpName;
}

// Pictures with a red top, a black band and a blue bottom show which way
// they were turned; PDF pages carry a black block near their corner.
const tagSAME_CARD_CASE kSameCardCases[] = {
    {"TwoSidedCardPdf", "card.pdf",
     [](const std::string& p) {
         return WritePdf(p, 153.07, 242.65, {"0.9 0.1 0.1", "0.1 0.2 0.9"});
     },
     true, nullptr, true},
    {"A4Pdf", "a4.pdf", [](const std::string& p) { return WritePdf(p, 595.28, 841.89, {"0.9 0.1 0.1"}); }, false,
     nullptr, true},
    {"LetterPdf", "letter.pdf", [](const std::string& p) { return WritePdf(p, 612, 792, {"0.1 0.6 0.2"}); }, false,
     nullptr, true},
    // Landscape pages: turned onto the portrait card as the PPD queue turns
    // them (the black block lands near the card's lower right corner); the
    // card-sized page fills the card, the A4 one is fitted and centred.
    {"LandscapeCardPdf", "landscape-card.pdf",
     [](const std::string& p) { return WritePdf(p, 242.65, 153.07, {"0.9 0.1 0.1"}); }, false, nullptr, true, false},
    {"A4LandscapePdf", "a4-landscape.pdf",
     [](const std::string& p) { return WritePdf(p, 841.89, 595.28, {"0.1 0.2 0.9"}); }, false, nullptr, true, false},
    {"PortraitJpeg", "portrait.jpg", [](const std::string& p) { return WriteJpeg(p, MakeTwoToneCard(500, 700)); },
     false, nullptr, true},
    {"LandscapePng", "landscape.png", [](const std::string& p) { return WritePng(p, MakeTwoToneCard(900, 560)); },
     false, nullptr, true},
    {"SquarePng", "square.png", [](const std::string& p) { return WritePng(p, MakeTwoToneCard(600, 600)); }, false,
     nullptr, true},
    {"LandscapePngFill", "landscape.png", [](const std::string& p) { return WritePng(p, MakeTwoToneCard(900, 560)); },
     false, "fill", true, false},
};

// Mean colours of a grid of blocks over the card's rows, at head width.
constexpr int kGridColumns = 8;
constexpr int kGridRows = 12;
constexpr int kPreviewRows = 1011;

std::vector<double> GridMeans(const tagPICTURE& Preview) {
    std::vector<double> vecMeans(kGridColumns * kGridRows * 3, 0.0);
    std::vector<int> vecCounts(kGridColumns * kGridRows, 0);
    const int nRows = std::min(Preview.nHeight, kPreviewRows);
    for (int y = 0; y < nRows; ++y)
        for (int x = 0; x < Preview.nWidth; ++x) {
            const int nCell = (y * kGridRows / kPreviewRows) * kGridColumns + x * kGridColumns / Preview.nWidth;
            const uint8_t* lpPixel = &Preview.vecRgb[3 * (static_cast<size_t>(y) * Preview.nWidth + x)];
            for (int c = 0; c < 3; ++c)
                vecMeans[nCell * 3 + c] += lpPixel[c];
            ++vecCounts[nCell];
        }
    for (size_t i = 0; i < vecMeans.size(); ++i)
        vecMeans[i] /= std::max(1, vecCounts[i / 3]);
    return vecMeans;
}

// The previews of one side, compared: the same picture box within a few
// dots and the same colours block by block.
void ExpectSameSide(const std::string& strReference, const std::string& strOther, const char* lpWay) {
    SCOPED_TRACE(lpWay);
    tagPICTURE Reference, Other;
    ASSERT_TRUE(ReadPng(strReference, &Reference)) << strReference;
    ASSERT_TRUE(ReadPng(strOther, &Other)) << strOther;
    ASSERT_EQ(Reference.nWidth, Other.nWidth);
    const tagPREVIEW_STATS RefStats = MeasurePicture(Reference), Stats = MeasurePicture(Other);
    constexpr int kSlack = 4;  // dots of rounding between the prefilters and the application
    EXPECT_NEAR(RefStats.Picture.nLeft, Stats.Picture.nLeft, kSlack);
    EXPECT_NEAR(RefStats.Picture.nTop, Stats.Picture.nTop, kSlack);
    EXPECT_NEAR(RefStats.Picture.nRight, Stats.Picture.nRight, kSlack);
    EXPECT_NEAR(RefStats.Picture.nBottom, Stats.Picture.nBottom, kSlack);
    const std::vector<double> vecRef = GridMeans(Reference), vecOther = GridMeans(Other);
    double dWorst = 0;
    size_t nWorst = 0;
    for (size_t i = 0; i < vecRef.size(); ++i)
        if (std::fabs(vecRef[i] - vecOther[i]) > dWorst) {
            dWorst = std::fabs(vecRef[i] - vecOther[i]);
            nWorst = i;
        }
    // A turn the other way, a shift or a crop moves whole blocks from red or
    // blue to white; rounding and colour conversion stay far below.
    EXPECT_LT(dWorst, 40.0) << "block " << nWorst / 3 << " channel " << nWorst % 3 << ": " << vecRef[nWorst]
                            << " against " << vecOther[nWorst];
}

// The first job folder after *lpSeen with a report of one card, or empty.
std::string NextReportedJobDir(const std::string& strOutDir, int* lpSeen) {
    for (int n = *lpSeen + 1; n < *lpSeen + 20; ++n) {
        const std::string strDir = strOutDir + "/job-" + std::to_string(n);
        if (access((strDir + "/report.json").c_str(), R_OK) != 0)
            continue;
        const nlohmann::json j = nlohmann::json::parse(ReadFileText(strDir + "/report.json"), nullptr, false);
        *lpSeen = n;
        if (j.is_object() && j["copies"] == 1)
            return strDir;
    }
    return "";
}

// The next job folder of a virtual printer's output with one card, waited
// for: the printer writes its report once the connection has closed.
std::string NextJobDir(const std::string& strOutDir, int* lpSeen) {
    for (int nTry = 0; nTry < 100; ++nTry) {
        const std::string strDir = NextReportedJobDir(strOutDir, lpSeen);
        if (!strDir.empty())
            return strDir;
        VlPause(100);
    }
    return "";
}

// The application with one printer on a listening virtual printer and a
// driverless queue on it, shared by every case.
class CSameCardTest : public testing::TestWithParam<tagSAME_CARD_CASE> {
protected:
    static void SetUpTestSuite() {
        CPrivateScheduler* lpSched = CSchedulerEnvironment::Get();
        if (getuid() != 0 || !lpSched)
            return;
        ms_strDir = lpSched->Root() + "/samecard";
        VlRunCommand({"mkdir", "-p", ms_strDir + "/state"});
        ms_lpPrinter = new CListeningPrinter();
        ms_lpApp = new CAppServer();
        std::string strError, strOut;
        if (!ms_lpPrinter->Start(VL_VPRINTER_RUNNER, ms_strDir + "/app-out", {"--count=500"}, &strError) ||
            !ms_lpApp->Start(VL_PRINTER_APP, ms_strDir + "/state", VL_PPD_DIR, VL_FILTER, "", &strError) ||
            CAppServer::Ipptool(ms_lpApp->SystemUri(), VL_APP_TEST_DIR "/ipp/create-printer.test",
                                {{"name", "card"}, {"driver", "vlc50"}, {"device", ms_lpPrinter->Uri()}})
                    .nExit != 0 ||
            VlRunCommand({"lpadmin", "-p", "samecard", "-E", "-v", ms_lpApp->PrinterUri("card"), "-m", "everywhere"},
                         120)
                    .nExit != 0 ||
            !lpSched->AddQueue("sameppd", "vlcard/vlc50.ppd", "ribbon=0x01", &ms_strPpdOut, &strError))
            ms_strError = "setting up failed: " + strError;
    }
    static void TearDownTestSuite() {
        delete ms_lpApp;
        ms_lpApp = nullptr;
        delete ms_lpPrinter;
        ms_lpPrinter = nullptr;
    }
    void SetUp() override {
        if (getuid() != 0)
            GTEST_SKIP() << "cupsd runs only root-owned filters; run as root (CI does)";
        ASSERT_NE(nullptr, CSchedulerEnvironment::Get()) << CSchedulerEnvironment::StartError();
        ASSERT_TRUE(ms_strError.empty()) << ms_strError;
    }

    // Prints through a CUPS queue and returns the job's folder of previews.
    static std::string PrintThroughCups(const std::string& strQueue, const std::string& strFile,
                                        const std::vector<std::string>& vecOptions, const std::string& strOutDir,
                                        int* lpSeen) {
        CPrivateScheduler* lpSched = CSchedulerEnvironment::Get();
        std::string strError;
        const int nJob = lpSched->Print(strQueue, strFile, 1, vecOptions, &strError);
        EXPECT_GT(nJob, 0) << strError;
        const tagJOB_STATE State = lpSched->WaitForJob(nJob, 180);
        EXPECT_EQ(IPP_JSTATE_COMPLETED, State.nState) << State.strMessage << "\n" << lpSched->JobLog(nJob);
        if (lpSeen)
            return NextJobDir(strOutDir, lpSeen);
        return strOutDir + "/job-" + std::to_string(nJob);
    }

    static CListeningPrinter* ms_lpPrinter;
    static CAppServer* ms_lpApp;
    static std::string ms_strDir, ms_strPpdOut, ms_strError;
    static int ms_nAppJobs;  // job folders of the application's printer seen so far
};

CListeningPrinter* CSameCardTest::ms_lpPrinter = nullptr;
CAppServer* CSameCardTest::ms_lpApp = nullptr;
std::string CSameCardTest::ms_strDir, CSameCardTest::ms_strPpdOut, CSameCardTest::ms_strError;
int CSameCardTest::ms_nAppJobs = 0;

}  // namespace

// Every way gives the card the PPD queue gives, side by side.
TEST_P(CSameCardTest, GivesThePpdQueuesCard) {
    const tagSAME_CARD_CASE& c = GetParam();
    const std::string strFile = ms_strDir + "/" + c.lpName + "-" + c.lpFile;
    ASSERT_TRUE(c.lpfnWrite(strFile));
    std::vector<std::string> vecOptions;
    if (c.bTwoSided)
        vecOptions.push_back("sides=two-sided-long-edge");
    if (c.lpScaling)
        vecOptions.push_back(std::string("print-scaling=") + c.lpScaling);

    const std::string strReference = PrintThroughCups("sameppd", strFile, vecOptions, ms_strPpdOut, nullptr);
    std::vector<const char*> vecSides = {"front"};
    if (c.bTwoSided)
        vecSides.push_back("back");
    for (const char* lpSide : vecSides)
        ASSERT_EQ(0, access((strReference + "/card-1-" + lpSide + ".png").c_str(), R_OK)) << strReference;
    if (c.bThroughQueue) {
        const std::string strEverywhere =
            PrintThroughCups("samecard", strFile, vecOptions, ms_strDir + "/app-out", &ms_nAppJobs);
        ASSERT_FALSE(strEverywhere.empty()) << "no card from the driverless queue";
        for (const char* lpSide : vecSides) {
            const std::string strPreview = std::string("/card-1-") + lpSide + ".png";
            ExpectSameSide(strReference + strPreview, strEverywhere + strPreview, "-m everywhere queue");
        }
    }
    if (!c.bDirect)
        return;
    const std::string strExtension = strFile.substr(strFile.rfind('.') + 1);
    const std::string strFormat = strExtension == "pdf"   ? "application/pdf"
                                  : strExtension == "png" ? "image/png"
                                                          : "image/jpeg";
    const tagIPPTOOL_RUN Submit =
        CAppServer::Ipptool(ms_lpApp->PrinterUri("card"), VL_APP_TEST_DIR "/ipp/print-document.test",
                            {{"file", strFile},
                             {"format", strFormat},
                             {"sides", c.bTwoSided ? "two-sided-long-edge" : "one-sided"},
                             {"scaling", c.lpScaling ? c.lpScaling : "fit"}});
    ASSERT_EQ(0, Submit.nExit) << Submit.strOutput;
    const tagIPPTOOL_RUN Wait = CAppServer::Ipptool(ms_lpApp->PrinterUri("card"), VL_APP_TEST_DIR "/ipp/wait-job.test",
                                                    {{"job", Submit.mapValues.at("job-id")}});
    ASSERT_EQ(0, Wait.nExit) << Wait.strOutput;
    EXPECT_EQ("completed", Wait.mapValues.at("job-state")) << Wait.strOutput;
    const std::string strDirect = NextJobDir(ms_strDir + "/app-out", &ms_nAppJobs);
    ASSERT_FALSE(strDirect.empty()) << "no card from the direct job";
    for (const char* lpSide : vecSides) {
        const std::string strPreview = std::string("/card-1-") + lpSide + ".png";
        ExpectSameSide(strReference + strPreview, strDirect + strPreview, "direct IPP");
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, CSameCardTest, testing::ValuesIn(kSameCardCases),
                         [](const testing::TestParamInfo<tagSAME_CARD_CASE>& Info) { return Info.param.lpName; });

// The PPD cupsd made for the driverless queue from the application's
// attributes defaults to a page size it has: the card, printed edge to
// edge (the size with hair margins stands for the same card).
TEST(CEverywherePpdTest, DefaultPageSizeIsTheCard) {
    if (getuid() != 0)
        GTEST_SKIP() << "cupsd runs only root-owned filters; run as root (CI does)";
    CPrivateScheduler* lpSched = CSchedulerEnvironment::Get();
    ASSERT_NE(nullptr, lpSched) << CSchedulerEnvironment::StartError();
    const std::string strDir = lpSched->Root() + "/everywhere-ppd";
    ASSERT_EQ(0, VlRunCommand({"mkdir", "-p", strDir + "/state"}).nExit);
    CListeningPrinter Printer;
    std::string strError;
    ASSERT_TRUE(Printer.Start(VL_VPRINTER_RUNNER, strDir + "/out", {}, &strError)) << strError;
    CAppServer App;
    ASSERT_TRUE(App.Start(VL_PRINTER_APP, strDir + "/state", VL_PPD_DIR, VL_FILTER, "", &strError)) << strError;
    ASSERT_EQ(0, CAppServer::Ipptool(App.SystemUri(), VL_APP_TEST_DIR "/ipp/create-printer.test",
                                     {{"name", "card"}, {"driver", "vlc50"}, {"device", Printer.Uri()}})
                     .nExit);
    ASSERT_EQ(
        0, VlRunCommand({"lpadmin", "-p", "evppd", "-E", "-v", App.PrinterUri("card"), "-m", "everywhere"}, 120).nExit);
    // cupsd makes the PPD in the background after lpadmin has returned.
    const std::string strKey = "*DefaultPageSize: ";
    std::string strPpd;
    for (int nTry = 0; nTry < 300 && strPpd.find("*CloseUI: *PageSize") == std::string::npos; ++nTry) {
        if (nTry > 0)
            VlPause(100);
        strPpd = ReadFileText(lpSched->Root() + "/conf/ppd/evppd.ppd");
    }
    const size_t nDefault = strPpd.find(strKey);
    ASSERT_NE(std::string::npos, nDefault) << strPpd;
    const std::string strDefault =
        strPpd.substr(nDefault + strKey.size(), strPpd.find('\n', nDefault) - nDefault - strKey.size());
    EXPECT_EQ("54x85.6mm", strDefault);
    EXPECT_NE(std::string::npos, strPpd.find("*PageSize " + strDefault + ":")) << "no size " << strDefault;
    EXPECT_NE(std::string::npos, strPpd.find("*ImageableArea 54x85.6mm.Borderless: \"0 0 ")) << strPpd;
    EXPECT_EQ(0, App.Stop());
    EXPECT_EQ(0, Printer.Stop());
}
