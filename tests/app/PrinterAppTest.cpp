// The printer application end to end: the application on a private state
// folder and port, printers added on listening virtual printers, and IPP
// through ipptool: capabilities, PNG, JPEG and PWG raster jobs with card
// options, the reasons of jobs the printer refuses, and cancel.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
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

// The virtual printer's report of the connection that carried the job: the
// one with the most commands (the application may also connect briefly
// without sending anything).
nlohmann::json JobReport(const std::string& strOutDir, std::string* lpJobDir) {
    nlohmann::json jBest;
    size_t nBest = 0;
    std::unique_ptr<DIR, int (*)(DIR*)> lpDir(opendir(strOutDir.c_str()), closedir);
    while (lpDir) {
        const dirent* lpEntry = readdir(lpDir.get());
        if (!lpEntry)
            break;
        if (strncmp(lpEntry->d_name, "job-", 4) != 0)
            continue;
        const std::string strDir = strOutDir + "/" + lpEntry->d_name;
        const nlohmann::json j = nlohmann::json::parse(ReadFileText(strDir + "/report.json"), nullptr, false);
        if (j.is_object() && j["commands"].is_array() && j["commands"].size() > nBest) {
            nBest = j["commands"].size();
            jBest = j;
            *lpJobDir = strDir;
        }
    }
    return jBest;
}

class CPrinterAppTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ms_lpRoot = new CScratchDir("vlapp-test-");
        ms_strRoot = ms_lpRoot->Path();
        if (ms_strRoot.empty()) {
            ms_strStartError = "cannot make a scratch folder under /tmp";
            return;
        }
        ms_lpApp = new CAppServer();
        if (!ms_lpApp->Start(VL_PRINTER_APP, ms_strRoot + "/state", VL_PPD_DIR, VL_FILTER, ms_strRoot + "/preview",
                             &ms_strStartError, kLeakSuppressions)) {
            delete ms_lpApp;
            ms_lpApp = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete ms_lpApp;  // stops the application by its pid
        ms_lpApp = nullptr;
        delete ms_lpRoot;
        ms_lpRoot = nullptr;
    }
    void SetUp() override { ASSERT_NE(nullptr, ms_lpApp) << ms_strStartError; }

    // A virtual printer of the test's own and a printer of the application on it.
    void AddPrinter(const std::string& strName, const std::vector<std::string>& vecPrinterOptions,
                    CListeningPrinter* lpPrinter, std::string* lpOutDir) {
        *lpOutDir = ms_strRoot + "/" + strName;
        std::string strError;
        ASSERT_TRUE(lpPrinter->Start(VL_VPRINTER_RUNNER, *lpOutDir, vecPrinterOptions, &strError)) << strError;
        tagIPPTOOL_RUN Run =
            CAppServer::Ipptool(ms_lpApp->SystemUri(), kIpp + "create-printer.test",
                                {{"name", strName}, {"driver", "vlc50"}, {"device", lpPrinter->Uri()}});
        ASSERT_EQ(0, Run.nExit) << Run.strOutput;
    }

    // Submits a document and waits until its job has ended.
    tagIPPTOOL_RUN PrintAndWait(const std::string& strPrinter, const std::string& strFile, const char* lpFormat,
                                const char* lpSides, const char* lpRibbon, int nCardType) {
        tagIPPTOOL_RUN Submit = Submit_(strPrinter, strFile, lpFormat, lpSides, lpRibbon, nCardType);
        EXPECT_EQ(0, Submit.nExit) << Submit.strOutput;
        return Wait(strPrinter, Submit.mapValues.count("job-id") ? Submit.mapValues.at("job-id") : "0");
    }
    tagIPPTOOL_RUN Submit_(const std::string& strPrinter, const std::string& strFile, const char* lpFormat,
                           const char* lpSides, const char* lpRibbon, int nCardType) {
        return CAppServer::Ipptool(ms_lpApp->PrinterUri(strPrinter), kIpp + "submit.test",
                                   {{"file", strFile},
                                    {"format", lpFormat},
                                    {"sides", lpSides},
                                    {"colormode", m_strColorMode},
                                    {"ribbon", lpRibbon},
                                    {"cardtype", std::to_string(nCardType)}});
    }
    tagIPPTOOL_RUN Wait(const std::string& strPrinter, const std::string& strJob) {
        return CAppServer::Ipptool(ms_lpApp->PrinterUri(strPrinter), kIpp + "wait-job.test", {{"job", strJob}});
    }

    std::string m_strColorMode = "color";  // print-color-mode of the jobs
    static CAppServer* ms_lpApp;
    static CScratchDir* ms_lpRoot;
    static std::string ms_strRoot;
    static std::string ms_strStartError;
};

CAppServer* CPrinterAppTest::ms_lpApp = nullptr;
CScratchDir* CPrinterAppTest::ms_lpRoot = nullptr;
std::string CPrinterAppTest::ms_strRoot;
std::string CPrinterAppTest::ms_strStartError;

constexpr tagPAGE_COLOURS kRedBlue = {{220, 40, 30}, {30, 40, 200}};
constexpr tagPAGE_COLOURS kGreenWhite = {{30, 180, 40}, {255, 255, 255}};

// One job through the application and what the virtual printer must show.
struct tagAPP_CASE {
    const char* lpName;
    std::vector<std::string> vecPrinter;  // the virtual printer's state
    const char* lpDocument;               // "png", "jpeg", "pwg" or "urf" (two pages)
    const char* lpColorMode;              // print-color-mode
    const char* lpSides;
    const char* lpRibbon;          // ribbon-type
    int nCardType;                 // card-type
    const char* lpJobState;        // job-state at the end
    const char* lpMessage;         // job-state-message, or nullptr
    const char* lpJobReason;       // among job-state-reasons, or nullptr
    const char* lpPrinterReasons;  // printer-state-reasons after the job
    const char* lpLevel;           // the ribbon's marker-levels after the job
    int nCards;                    // cards printed
    bool bBack;                    // with a printed back
    bool bColour;                  // colour panels on the front
};

// One row a case reads better than one field a line.
// clang-format off
const tagAPP_CASE kAppCases[] = {
    // name, printer, document, colour mode, sides, ribbon, card type,
    //   job state, message, job reason, printer reasons, level, cards, back, colour
    {"PngOneSided", {"--count=50"}, "png", "color", "one-sided", "YMCKO", 0,
     "completed", nullptr, nullptr, "none", nullptr, 1, false, true},
    // A black resin ribbon: only the black panel.
    {"JpegBlackRibbon", {"--ribbon=0x07"}, "jpeg", "color", "one-sided", "KO", 0,
     "completed", nullptr, nullptr, "none", nullptr, 1, false, false},
    // Two pages and two sides make one two-sided card.
    {"PwgTwoSided", {}, "pwg", "color", "two-sided-long-edge", "YMCKO", 3,
     "completed", nullptr, nullptr, "none", nullptr, 1, true, true},
    {"AppleRasterTwoSided", {}, "urf", "color", "two-sided-long-edge", "YMCKO", 0,
     "completed", nullptr, nullptr, "none", nullptr, 1, true, true},
    // Monochrome pages reach the filter as grey RGB: a grey card.
    {"PngMonochrome", {}, "png", "monochrome", "one-sided", "YMCKO", 0,
     "completed", nullptr, nullptr, "none", nullptr, 1, false, true},
    // The printer refuses the job: the filter's reason is the job's, and the
    // printer shows why (PAPPL drops the suffixes; a vendor reason is "other").
    {"RibbonMismatch", {"--ribbon=0x02"}, "png", "color", "one-sided", "YMCKO", 0,
     "aborted", "Ribbon type mismatch!", "errors-detected", "other", nullptr, 0, false, false},
    {"OutOfRibbon", {"--count=0"}, "png", "color", "one-sided", "YMCKO", 0,
     "aborted", "Out of ribbon!", "errors-detected", "marker-supply-empty", "0", 0, false, false},
};
// clang-format on

// Shown by GoogleTest when a case fails.
void PrintTo(const tagAPP_CASE& Case, std::ostream* lpOut) {
    *lpOut << Case.lpName;
}

class CPrinterAppCaseTest : public CPrinterAppTest, public ::testing::WithParamInterface<tagAPP_CASE> {};

}  // namespace

TEST_F(CPrinterAppTest, AdvertisesTheCardPrinter) {
    CListeningPrinter Printer;
    std::string strOut;
    ASSERT_NO_FATAL_FAILURE(AddPrinter("attrs", {}, &Printer, &strOut));
    tagIPPTOOL_RUN Run = CAppServer::Ipptool(ms_lpApp->PrinterUri("attrs"), kIpp + "printer-attributes.test", {});
    EXPECT_EQ(0, Run.nExit) << Run.strOutput;
    // One device id, with the PPD's manufacturer and model (the PPD says
    // MFG:VL;MDL:Card C50;): a second one would fail the ipptool run.
    EXPECT_EQ("VL Card C50", Run.mapValues["printer-make-and-model"]);
    EXPECT_EQ(0u, Run.mapValues["printer-device-id"].find("MFG:VL;MDL:Card C50;"))
        << Run.mapValues["printer-device-id"];
    EXPECT_EQ("0,1,2,3,4", Run.mapValues["card-type-supported"]);
    EXPECT_EQ("idle", Run.mapValues["printer-state"]);
    // The calibration is the printer settings page's, not a job's.
    const std::string strJobAttributes = "," + Run.mapValues["job-creation-attributes-supported"] + ",";
    EXPECT_NE(std::string::npos, strJobAttributes.find(",card-brightness,")) << strJobAttributes;
    EXPECT_EQ(std::string::npos, strJobAttributes.find(",card-thick,")) << strJobAttributes;
    EXPECT_EQ(std::string::npos, strJobAttributes.find(",density-")) << strJobAttributes;

    // A driver name that is not a model, and a device the application cannot use.
    tagIPPTOOL_RUN Bad = CAppServer::Ipptool(ms_lpApp->SystemUri(), kIpp + "create-printer.test",
                                             {{"name", "nomodel"}, {"driver", "vlc99"}, {"device", Printer.Uri()}});
    EXPECT_NE(0, Bad.nExit) << Bad.strOutput;
}

TEST_P(CPrinterAppCaseTest, PrintsThroughTheFilter) {
    const tagAPP_CASE& Case = GetParam();
    CListeningPrinter Printer;
    std::string strOut;
    ASSERT_NO_FATAL_FAILURE(AddPrinter(Case.lpName, Case.vecPrinter, &Printer, &strOut));

    const std::string strDoc = ms_strRoot + "/" + Case.lpName + "." + Case.lpDocument;
    const std::string strDocument = Case.lpDocument;
    const char* lpFormat = strDocument == "png"    ? "image/png"
                           : strDocument == "jpeg" ? "image/jpeg"
                           : strDocument == "urf"  ? "image/urf"
                                                   : "image/pwg-raster";
    if (strDocument == "png")
        ASSERT_TRUE(VlWriteCardPng(strDoc, kRedBlue));
    else if (strDocument == "jpeg")
        ASSERT_TRUE(VlWriteCardJpeg(strDoc, kRedBlue));
    else
        ASSERT_TRUE(VlWriteCardPwg(strDoc, {kRedBlue, kGreenWhite}, true, strDocument == "urf"));
    m_strColorMode = Case.lpColorMode;

    tagIPPTOOL_RUN Run = PrintAndWait(Case.lpName, strDoc, lpFormat, Case.lpSides, Case.lpRibbon, Case.nCardType);
    EXPECT_EQ(0, Run.nExit) << Run.strOutput;
    EXPECT_EQ(Case.lpJobState, Run.mapValues["job-state"]) << Run.strOutput;
    if (Case.lpMessage) {
        EXPECT_EQ(Case.lpMessage, Run.mapValues["job-state-message"]) << Run.strOutput;
    }
    if (Case.lpJobReason) {
        EXPECT_NE(std::string::npos, Run.mapValues["job-state-reasons"].find(Case.lpJobReason)) << Run.strOutput;
    }
    // What the filter reported of the printer is the printer's state.
    tagIPPTOOL_RUN Attrs = CAppServer::Ipptool(ms_lpApp->PrinterUri(Case.lpName), kIpp + "printer-attributes.test", {});
    EXPECT_EQ(Case.lpPrinterReasons, Attrs.mapValues["printer-state-reasons"]) << Attrs.strOutput;
    if (Case.lpLevel) {
        EXPECT_EQ(Case.lpLevel, Attrs.mapValues["marker-levels"]) << Attrs.strOutput;
    }
    // The printer's report is complete once its connection has ended.
    EXPECT_EQ(0, Printer.Stop());
    std::string strJobDir;
    const nlohmann::json j = JobReport(strOut, &strJobDir);
    ASSERT_TRUE(j.is_object()) << "the virtual printer got no job";
    EXPECT_EQ(Case.nCards, j["copies"]) << strJobDir;
    EXPECT_TRUE(j["errors"].empty()) << j["errors"].dump();
    if (Case.nCards == 0)
        return;
    auto Exists = [&strJobDir](const char* lpFile) { return access((strJobDir + "/" + lpFile).c_str(), R_OK) == 0; };
    EXPECT_EQ(Case.bBack, Exists("card-1-back.png"));
    EXPECT_EQ(Case.bColour, Exists("card-1-front-yellow.png"));
    EXPECT_EQ(!Case.bColour, Exists("card-1-front-black.png"));
    // The front is the first page, the right way up: red above blue.
    double adTop[3], adBottom[3];
    ASSERT_TRUE(VlPngHalves(strJobDir + "/card-1-front.png", adTop, adBottom));
    if (Case.bColour && std::string(Case.lpColorMode) == "color") {
        EXPECT_GT(adTop[0], adTop[2] + 60) << "top half not red";
        EXPECT_GT(adBottom[2], adBottom[0] + 60) << "bottom half not blue";
    } else if (Case.bColour) {
        // PAPPL's own grey of the two colours: still two different tones.
        for (const double* lpHalf : {adTop, adBottom}) {
            EXPECT_NEAR(lpHalf[0], lpHalf[1], 12) << "not grey";
            EXPECT_NEAR(lpHalf[1], lpHalf[2], 12) << "not grey";
        }
        EXPECT_GT(std::abs(adTop[1] - adBottom[1]), 40) << "the halves came out alike";
    }
    if (Case.bBack) {
        ASSERT_TRUE(VlPngHalves(strJobDir + "/card-1-back.png", adTop, adBottom));
        EXPECT_GT(adTop[1], adTop[0] + 60) << "back: top half not green";
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, CPrinterAppCaseTest, ::testing::ValuesIn(kAppCases),
                         [](const ::testing::TestParamInfo<tagAPP_CASE>& Info) { return Info.param.lpName; });

TEST_F(CPrinterAppTest, CancelStopsTheFilterAndThePrinterGoesOn) {
    CListeningPrinter Printer;
    std::string strOut;
    // A slow printer: the card's data takes some seconds.
    ASSERT_NO_FATAL_FAILURE(AddPrinter("cancel", {"--slow=20"}, &Printer, &strOut));
    // A spooled format: a raster job streams, and its Print-Job answers only
    // once the job has ended.
    const std::string strDoc = ms_strRoot + "/cancel.png";
    ASSERT_TRUE(VlWriteCardPng(strDoc, kRedBlue));
    tagIPPTOOL_RUN Submit = Submit_("cancel", strDoc, "image/png", "one-sided", "YMCKO", 0);
    ASSERT_EQ(0, Submit.nExit) << Submit.strOutput;
    const std::string strJob = Submit.mapValues.at("job-id");

    // Cancel while the card is on its way.
    VlPause(1500);
    tagIPPTOOL_RUN Cancel =
        CAppServer::Ipptool(ms_lpApp->PrinterUri("cancel"), kIpp + "cancel-job.test", {{"job", strJob}});
    EXPECT_EQ(0, Cancel.nExit) << Cancel.strOutput;
    const auto tStart = std::chrono::steady_clock::now();
    tagIPPTOOL_RUN Run = Wait("cancel", strJob);
    EXPECT_EQ("canceled", Run.mapValues["job-state"]) << Run.strOutput;
    EXPECT_LT(std::chrono::steady_clock::now() - tStart, std::chrono::seconds(15));
    // The filter had the cancel as SIGTERM.
    const std::string strLog = ReadFileText(ms_strRoot + "/state/vlcard-printer-app.log");
    EXPECT_NE(std::string::npos, strLog.find("[Job " + strJob + "] The card filter ended with")) << strLog;

    // The printer saw a whole stream and a closed job, with no error: the
    // card being made when the cancel came is finished, no other begun. The
    // report is written once the connection has ended.
    std::string strJobDir;
    nlohmann::json j = JobReport(strOut, &strJobDir);
    for (int n = 0; n < 100 && !j.is_object(); ++n) {
        VlPause(100);
        j = JobReport(strOut, &strJobDir);
    }
    ASSERT_TRUE(j.is_object()) << "the virtual printer wrote no report";
    EXPECT_FALSE(j["stream"].contains("truncated")) << j["stream"].dump();
    EXPECT_TRUE(j["errors"].empty()) << j["errors"].dump();
    EXPECT_LE(j["copies"], 1) << strJobDir;
    ASSERT_EQ(1u, j["jobs"].size()) << j.dump();
    EXPECT_EQ("end job", j["jobs"][0]["ended_by"]);

    // The printer takes the next job.
    const std::string strPng = ms_strRoot + "/after-cancel.png";
    ASSERT_TRUE(VlWriteCardPng(strPng, kRedBlue));
    tagIPPTOOL_RUN Next = PrintAndWait("cancel", strPng, "image/png", "one-sided", "YMCKO", 0);
    EXPECT_EQ("completed", Next.mapValues["job-state"]) << Next.strOutput;
}

// A cancel during the second card of five: the filter finishes that card,
// begins no other, and closes the printer's job; the application feeds no
// further page (no white or partial card).
TEST_F(CPrinterAppTest, CancelFinishesTheCardInProgressAndBeginsNoOther) {
    CListeningPrinter Printer;
    std::string strOut;
    ASSERT_NO_FATAL_FAILURE(AddPrinter("cancel5", {"--slow=20"}, &Printer, &strOut));
    const std::string strDoc = ms_strRoot + "/cancel5.png";
    ASSERT_TRUE(VlWriteCardPng(strDoc, kRedBlue));
    tagIPPTOOL_RUN Submit = CAppServer::Ipptool(ms_lpApp->PrinterUri("cancel5"), kIpp + "submit-copies.test",
                                                {{"file", strDoc}, {"format", "image/png"}, {"copies", "5"}});
    ASSERT_EQ(0, Submit.nExit) << Submit.strOutput;
    const std::string strJob = Submit.mapValues.at("job-id");

    tagIPPTOOL_RUN Card2 = CAppServer::Ipptool(ms_lpApp->PrinterUri("cancel5"), kIpp + "wait-message.test",
                                               {{"job", strJob}, {"message", "Printing card 2"}});
    ASSERT_EQ(0, Card2.nExit) << Card2.strOutput;
    tagIPPTOOL_RUN Cancel =
        CAppServer::Ipptool(ms_lpApp->PrinterUri("cancel5"), kIpp + "cancel-job.test", {{"job", strJob}});
    EXPECT_EQ(0, Cancel.nExit) << Cancel.strOutput;
    tagIPPTOOL_RUN Run = Wait("cancel5", strJob);
    EXPECT_EQ("canceled", Run.mapValues["job-state"]) << Run.strOutput;

    // The report is complete once the connection has ended.
    EXPECT_EQ(0, Printer.Stop());
    std::string strJobDir;
    const nlohmann::json j = JobReport(strOut, &strJobDir);
    ASSERT_TRUE(j.is_object()) << "the virtual printer got no job";
    EXPECT_FALSE(j["stream"].contains("truncated")) << j["stream"].dump();
    EXPECT_TRUE(j["errors"].empty()) << j["errors"].dump();
    EXPECT_EQ(2, j["copies"]) << strJobDir;
    ASSERT_EQ(2u, j["jobs"].size()) << j["jobs"].dump();
    // Both cards whole: closed by an end of job, with every panel of the first.
    for (const auto& jCard : j["jobs"]) {
        EXPECT_EQ("end job", jCard["ended_by"]) << jCard.dump();
        EXPECT_EQ(true, jCard["complete"]) << jCard.dump();
    }
    EXPECT_FALSE(j["jobs"][0]["panels"].empty());
    EXPECT_EQ(j["jobs"][0]["panels"], j["jobs"][1]["panels"]);

    // The filter ended within a second of the second card: its last card
    // closed at the printer, then the job's end in the application's log.
    const std::string strLog = ReadFileText(ms_strRoot + "/state/vlcard-printer-app.log");
    EXPECT_NE(std::string::npos, strLog.find("[Job " + strJob + "] The card filter ended with")) << strLog;
}

// Reasons the filter set on the printer go back to the filter with the next
// job, as the spooler gives them, so they end with their condition: an
// empty ribbon, or a ribbon of the wrong type (a vendor reason), is
// changed, and one good job clears the printer's reasons.
TEST_F(CPrinterAppTest, ReasonsEndWithTheirCondition) {
    const struct {
        const char* lpName;
        const char* lpFault;   // the virtual printer's option for the fault
        const char* lpReason;  // what the printer shows over IPP
    } kFaults[] = {{"ribbon-empty", "--count=0", "marker-supply-empty"}, {"ribbon-wrong", "--ribbon=0x02", "other"}};
    for (const auto& Fault : kFaults) {
        SCOPED_TRACE(Fault.lpName);
        CListeningPrinter Faulty;
        std::string strOut;
        ASSERT_NO_FATAL_FAILURE(AddPrinter(Fault.lpName, {Fault.lpFault}, &Faulty, &strOut));
        const std::string strDoc = ms_strRoot + "/" + Fault.lpName + ".png";
        ASSERT_TRUE(VlWriteCardPng(strDoc, kRedBlue));
        tagIPPTOOL_RUN Run = PrintAndWait(Fault.lpName, strDoc, "image/png", "one-sided", "YMCKO", 0);
        EXPECT_EQ("aborted", Run.mapValues["job-state"]) << Run.strOutput;
        tagIPPTOOL_RUN Attrs =
            CAppServer::Ipptool(ms_lpApp->PrinterUri(Fault.lpName), kIpp + "printer-attributes.test", {});
        EXPECT_EQ(Fault.lpReason, Attrs.mapValues["printer-state-reasons"]) << Attrs.strOutput;

        // The same printer (its address) with a fresh ribbon of the right type.
        const int nPort = Faulty.Port();
        EXPECT_EQ(0, Faulty.Stop());
        CListeningPrinter Fixed;
        std::string strError;
        ASSERT_TRUE(Fixed.Start(VL_VPRINTER_RUNNER, strOut + "-fixed", {"--listen=127.0.0.1:" + std::to_string(nPort)},
                                &strError))
            << strError;
        ASSERT_EQ(nPort, Fixed.Port());
        Run = PrintAndWait(Fault.lpName, strDoc, "image/png", "one-sided", "YMCKO", 0);
        EXPECT_EQ("completed", Run.mapValues["job-state"]) << Run.strOutput;
        Attrs = CAppServer::Ipptool(ms_lpApp->PrinterUri(Fault.lpName), kIpp + "printer-attributes.test", {});
        EXPECT_EQ("none", Attrs.mapValues["printer-state-reasons"]) << Attrs.strOutput;
        // The ribbon's level is the fresh ribbon's: prints left, capacity unknown.
        EXPECT_EQ("-3", Attrs.mapValues["marker-levels"]) << Attrs.strOutput;
    }
}

namespace {

// A plain HTTP GET on 127.0.0.1; the whole response, headers included.
std::string HttpGet(int nPort, const std::string& strPath) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in Addr = {};
    Addr.sin_family = AF_INET;
    Addr.sin_port = htons(static_cast<uint16_t>(nPort));
    Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string strResponse;
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&Addr), sizeof(Addr)) == 0) {
        const std::string strRequest = "GET " + strPath + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
        if (write(fd, strRequest.data(), strRequest.size()) == static_cast<ssize_t>(strRequest.size())) {
            // The server keeps the connection open: the response ends with
            // its last chunk or its Content-Length.
            char ach[4096];
            ssize_t n;
            while ((n = read(fd, ach, sizeof(ach))) > 0) {
                strResponse.append(ach, static_cast<size_t>(n));
                const size_t nBody = strResponse.find("\r\n\r\n");
                const size_t nLength = strResponse.find("Content-Length: ");
                if (nBody != std::string::npos && nLength != std::string::npos && nLength < nBody &&
                    strResponse.size() >= nBody + 4 + std::stoul(strResponse.substr(nLength + 16)))
                    break;
                if (strResponse.size() >= 5 && strResponse.compare(strResponse.size() - 5, 5, "0\r\n\r\n") == 0)
                    break;
            }
        }
    }
    if (fd >= 0)
        close(fd);
    return strResponse;
}

}  // namespace

// The filter's status lines reach the printer's IPP state and the status
// page: the ribbon it reports, and reasons a stand-in adds before running it
// (a jam and a vendor reason, which the virtual printer does not raise on a
// job that prints).
TEST_F(CPrinterAppTest, StatusLinesBecomePrinterState) {
    const std::string strDir = ms_strRoot + "/status";
    for (const std::string& strMake : {strDir, strDir + "/state"})
        ASSERT_TRUE(mkdir(strMake.c_str(), 0700) == 0 || errno == EEXIST) << strMake << ": " << strerror(errno);
    const std::string strLines = strDir + "/lines";
    const std::string strFilter = strDir + "/status-filter";
    {
        std::ofstream Script(strFilter);
        Script << "#!/bin/sh\ncat '" << strLines << "' >&2\nexec '" << VL_FILTER << "' \"$@\"\n";
    }
    ASSERT_EQ(0, chmod(strFilter.c_str(), 0755));
    auto SetLines = [&strLines](const char* lpText) { std::ofstream(strLines) << lpText; };

    CListeningPrinter Printer;
    std::string strError;
    ASSERT_TRUE(Printer.Start(VL_VPRINTER_RUNNER, strDir + "/out", {}, &strError)) << strError;
    CAppServer App;
    ASSERT_TRUE(App.Start(VL_PRINTER_APP, strDir + "/state", VL_PPD_DIR, strFilter, strDir + "/out", &strError,
                          kLeakSuppressions))
        << strError;
    tagIPPTOOL_RUN Create = CAppServer::Ipptool(App.SystemUri(), kIpp + "create-printer.test",
                                                {{"name", "status"}, {"driver", "vlc10"}, {"device", Printer.Uri()}});
    ASSERT_EQ(0, Create.nExit) << Create.strOutput;
    const std::string strPng = strDir + "/card.png";
    ASSERT_TRUE(VlWriteCardPng(strPng, kRedBlue));
    auto PrintOne = [&]() {
        tagIPPTOOL_RUN Submit = CAppServer::Ipptool(App.PrinterUri("status"), kIpp + "submit.test",
                                                    {{"file", strPng},
                                                     {"format", "image/png"},
                                                     {"sides", "one-sided"},
                                                     {"colormode", "color"},
                                                     {"ribbon", "YMCKO"},
                                                     {"cardtype", "0"}});
        EXPECT_EQ(0, Submit.nExit) << Submit.strOutput;
        return CAppServer::Ipptool(App.PrinterUri("status"), kIpp + "wait-job.test",
                                   {{"job", Submit.mapValues["job-id"]}});
    };

    // First job: the filter reports the ribbon (100 prints left on the
    // virtual printer before the card, 99 after it, capacity unknown); a jam
    // and a vendor reason come first.
    SetLines("STATE: +media-jam-error,com.vlcard-ribbon-mismatch-error\n");
    tagIPPTOOL_RUN Run = PrintOne();
    EXPECT_EQ("completed", Run.mapValues["job-state"]) << Run.strOutput;
    tagIPPTOOL_RUN Attrs = CAppServer::Ipptool(App.PrinterUri("status"), kIpp + "printer-attributes.test", {});
    EXPECT_NE(std::string::npos, Attrs.mapValues["printer-state-reasons"].find("media-jam")) << Attrs.strOutput;
    EXPECT_NE(std::string::npos, Attrs.mapValues["printer-state-reasons"].find("other")) << Attrs.strOutput;
    EXPECT_EQ("YMCKO ribbon", Attrs.mapValues["marker-names"]) << Attrs.strOutput;
    EXPECT_EQ("-3", Attrs.mapValues["marker-levels"]) << Attrs.strOutput;
    EXPECT_NE(std::string::npos, Attrs.mapValues["printer-supply"].find("type=inkRibbon")) << Attrs.strOutput;

    // The status page shows the ribbon, the reasons and the last card.
    const std::string strPage = HttpGet(App.Port(), "/vlcard");
    EXPECT_NE(std::string::npos, strPage.find("99 prints left")) << strPage;
    // The reasons in words, the vendor's too.
    EXPECT_NE(std::string::npos, strPage.find(">Ribbon of the wrong type, Card jam</td>")) << strPage;
    EXPECT_EQ(std::string::npos, strPage.find("com.vlcard")) << strPage;
    EXPECT_NE(std::string::npos, strPage.find("<img src=\"/vlcard/front.png\"")) << strPage;
    EXPECT_NE(std::string::npos, HttpGet(App.Port(), "/vlcard/front.png").find("\x89PNG")) << "no preview";
    // PAPPL's home page names them too, the vendor's as a link to that page.
    const std::string strHome = HttpGet(App.Port(), "/");
    EXPECT_NE(std::string::npos, strHome.find(", Printer alert, Card jam.")) << strHome;
    EXPECT_NE(std::string::npos, strHome.find("href=\"/vlcard\">Ribbon of the wrong type</a>")) << strHome;

    // Second job: the jam is over, one print fewer.
    SetLines("STATE: -media-jam-error,com.vlcard-ribbon-mismatch-error\n");
    Run = PrintOne();
    EXPECT_EQ("completed", Run.mapValues["job-state"]) << Run.strOutput;
    Attrs = CAppServer::Ipptool(App.PrinterUri("status"), kIpp + "printer-attributes.test", {});
    EXPECT_EQ("none", Attrs.mapValues["printer-state-reasons"]) << Attrs.strOutput;
    EXPECT_EQ("-3", Attrs.mapValues["marker-levels"]) << Attrs.strOutput;
    EXPECT_NE(std::string::npos, HttpGet(App.Port(), "/vlcard").find("98 prints left"));
    // Gone from the home page too.
    const std::string strHomeAfter = HttpGet(App.Port(), "/");
    EXPECT_EQ(std::string::npos, strHomeAfter.find("Card jam")) << strHomeAfter;
    EXPECT_EQ(std::string::npos, strHomeAfter.find("Ribbon of the wrong type")) << strHomeAfter;
    EXPECT_EQ(0, App.Stop());
}
