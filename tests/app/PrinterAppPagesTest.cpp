// The printer application as its administrator meets it, end to end: the
// printer settings page (the calibration), what a person reads on the
// pages, in words and in the client's language, and a shutdown.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "CAppServer.h"
#include "CListeningPrinter.h"
#include "CScratchDir.h"
#include "CardDocuments.h"
#include "Pause.h"
#include "VlChildProcess.h"
#include "VlTestFiles.h"

namespace {

const std::string kIpp = VL_APP_TEST_DIR "/ipp/";
const std::string kLeakSuppressions = VL_APP_TEST_DIR "/lsan.supp";
constexpr tagPAGE_COLOURS kRedBlue = {{220, 40, 30}, {30, 40, 200}};

class CAppPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_Dir.Path().empty());
        std::string strError;
        ASSERT_TRUE(m_Printer.Start(VL_VPRINTER_RUNNER, m_Dir.Path() + "/out", {"--count=60"}, &strError)) << strError;
        ASSERT_NO_FATAL_FAILURE(StartApp());
        tagIPPTOOL_RUN Create =
            CAppServer::Ipptool(m_App.SystemUri(), kIpp + "create-printer.test",
                                {{"name", "card"}, {"driver", "vlc50"}, {"device", m_Printer.Uri()}});
        ASSERT_EQ(0, Create.nExit) << Create.strOutput;
        m_strPng = m_Dir.Path() + "/card.png";
        ASSERT_TRUE(VlWriteCardPng(m_strPng, kRedBlue));
    }

    void StartApp() {
        std::string strError;
        ASSERT_TRUE(m_App.Start(VL_PRINTER_APP, m_Dir.Path() + "/state", VL_PPD_DIR, VL_FILTER, "", &strError,
                                kLeakSuppressions))
            << strError;
    }

    // A page as the administrator reads it (the server's own socket), in
    // lpLanguage; with a form, posted.
    std::string Page(const std::string& strPath, const char* lpLanguage = "en", const std::string& strForm = "") {
        std::vector<std::string> vecArgs = {"curl",
                                            "-s",
                                            "--unix-socket",
                                            m_App.AdminSocket(),
                                            "-H",
                                            "Host: localhost",
                                            "-H",
                                            std::string("Accept-Language: ") + lpLanguage};
        if (!strForm.empty())
            vecArgs.insert(vecArgs.end(), {"--data", strForm});
        vecArgs.push_back("http://localhost" + strPath);
        return VlRunCommand(vecArgs).strOutput;
    }

    // The HTTP status of a page for anybody on the port, without a login.
    std::string PublicStatus(const std::string& strPath, const std::string& strForm = "") {
        std::vector<std::string> vecArgs = {"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}"};
        if (!strForm.empty())
            vecArgs.insert(vecArgs.end(), {"--data", strForm});
        vecArgs.push_back("http://127.0.0.1:" + std::to_string(m_App.Port()) + strPath);
        return VlRunCommand(vecArgs).strOutput;
    }

    // The settings page's form token.
    std::string Session() {
        const std::string strPage = Page("/vlcard/settings?1");
        const std::string strMark = "name=\"session\" value=\"";
        const size_t nAt = strPage.find(strMark);
        if (nAt == std::string::npos)
            return "";
        const size_t nStart = nAt + strMark.size();
        return strPage.substr(nStart, strPage.find('"', nStart) - nStart);
    }

    // Sends the card to a printer, one-sided in colour on a YMCKO ribbon.
    tagIPPTOOL_RUN SubmitCard(const std::string& strPrinter, const char* lpCardType) {
        return CAppServer::Ipptool(m_App.PrinterUri(strPrinter), kIpp + "submit.test",
                                   {{"file", m_strPng},
                                    {"format", "image/png"},
                                    {"sides", "one-sided"},
                                    {"colormode", "color"},
                                    {"ribbon", "YMCKO"},
                                    {"cardtype", lpCardType}});
    }

    // Prints the card and returns the options the filter was run with.
    std::string PrintAndFilterOptions() {
        tagIPPTOOL_RUN Submit = SubmitCard("card", "3");
        EXPECT_EQ(0, Submit.nExit) << Submit.strOutput;
        tagIPPTOOL_RUN Run = CAppServer::Ipptool(m_App.PrinterUri("card"), kIpp + "wait-job.test",
                                                 {{"job", Submit.mapValues["job-id"]}});
        EXPECT_EQ("completed", Run.mapValues["job-state"]) << Run.strOutput;
        const std::string strLog = ReadFileText(m_Dir.Path() + "/state/vlcard-printer-app.log");
        const std::string strMark = "[Job " + Submit.mapValues["job-id"] + "] Running ";
        const size_t nAt = strLog.rfind(strMark);
        return nAt == std::string::npos ? "" : strLog.substr(nAt, strLog.find('\n', nAt) - nAt);
    }

    CScratchDir m_Dir{"vlapp-pages-"};
    CListeningPrinter m_Printer;
    CAppServer m_App;
    std::string m_strPng;
};

}  // namespace

// A calibration saved on the settings page reaches every job's filter
// options and survives a restart; only an administrator sees or changes it.
TEST_F(CAppPagesTest, CalibrationFromTheSettingsPage) {
    // Before anything is set, the filter takes the PPD's defaults itself.
    EXPECT_EQ(std::string::npos, PrintAndFilterOptions().find("CardThick="));

    const std::string strSession = Session();
    ASSERT_NE("", strSession) << Page("/vlcard/settings?1");
    // A value the PPD does not offer is not kept.
    const std::string strForm =
        "session=" + strSession + "&card-thick=4&density-front-k=-3&sensitivity-back-rk=99&sensitivity-back-o=10";
    const std::string strSaved = Page("/vlcard/settings?1", "en", strForm);
    EXPECT_NE(std::string::npos, strSaved.find("Changes saved.")) << strSaved;
    EXPECT_NE(std::string::npos, strSaved.find("<option value=\"4\" selected>Thickest</option>")) << strSaved;

    // Nobody else reads or changes it; a form without its token changes nothing.
    EXPECT_EQ("401", PublicStatus("/vlcard/settings?1"));
    EXPECT_EQ("401", PublicStatus("/vlcard/settings?1", "card-thick=0"));
    EXPECT_NE(std::string::npos, Page("/vlcard/settings?1", "en", "card-thick=0").find("Invalid form submission."));
    // A printer that does not exist, or a model without calibration, has no page.
    EXPECT_EQ(std::string::npos, Page("/vlcard/settings?7").find("card-thick"));
    EXPECT_EQ(std::string::npos, Page("/vlcard/settings?x").find("card-thick"));

    std::string strOptions = PrintAndFilterOptions();
    EXPECT_NE(std::string::npos, strOptions.find("CardThick=4 DensityFrontK=-3 SensitivityBackO=10 ")) << strOptions;
    EXPECT_EQ(std::string::npos, strOptions.find("SensitivityBackRK")) << strOptions;

    // After a restart, on the page and in the next job.
    EXPECT_EQ(0, m_App.Stop());
    ASSERT_NO_FATAL_FAILURE(StartApp());
    strOptions = PrintAndFilterOptions();
    EXPECT_NE(std::string::npos, strOptions.find("CardThick=4 DensityFrontK=-3 SensitivityBackO=10 ")) << strOptions;
    EXPECT_NE(std::string::npos, Page("/vlcard/settings?1").find("<option value=\"4\" selected>Thickest</option>"));
}

// The pages in words: the options' labels and choices as the PPD has them,
// in the client's language; the ribbon as prints left, without a bar.
TEST_F(CAppPagesTest, PagesInWords) {
    const struct {
        const char* lpPath;
        const char* lpLanguage;
        std::vector<const char*> vecWords;
    } kCases[] = {
        {"/card/printing",
         "en",
         {"<th>Ribbon Type:</th>", ">Magnetic stripe (back)</option>", ">Yes</option>", ">0.50</option>"}},
        {"/card/printing", "de", {"<th>Farbbandtyp:</th>", ">Magnetstreifen (Rückseite)</option>"}},
        {"/card/printing", "fr", {"<th>Type de ruban:</th>"}},
        {"/vlcard/settings?1", "de", {"Kartendicke", "<h1 class=\"title\">Druckereinstellungen</h1>"}},
        {"/vlcard/settings?1", "fr", {"Épaisseur de carte"}},
        // The card, by the PPD's name for it.
        {"/card/media", "en", {">CR-80 Card (54 x 85.6 mm)</option>"}},
        {"/card/media", "de", {">CR-80-Karte (54 x 85,6 mm)</option>"}},
    };
    for (const auto& Case : kCases) {
        const std::string strPage = Page(Case.lpPath, Case.lpLanguage);
        for (const char* lpWords : Case.vecWords)
            EXPECT_NE(std::string::npos, strPage.find(lpWords))
                << Case.lpPath << " " << Case.lpLanguage << ": " << lpWords;
        // No raw IPP name as a label.
        EXPECT_EQ(std::string::npos, strPage.find("<th>print-ymc-front:")) << Case.lpPath;
        EXPECT_EQ(std::string::npos, strPage.find("<th>card-thick:")) << Case.lpPath;
    }

    // The printer's pages link the settings and supplies pages (added within
    // a second of the printer).
    std::string strPrinter = Page("/card");
    for (int n = 0; n < 50 && strPrinter.find("href=\"/vlcard/supplies?1\"") == std::string::npos; ++n) {
        VlPause(100);
        strPrinter = Page("/card");
    }
    EXPECT_NE(std::string::npos, strPrinter.find("href=\"/vlcard/settings?1\"")) << strPrinter;
    EXPECT_NE(std::string::npos, strPrinter.find("href=\"/vlcard/supplies?1\"")) << strPrinter;

    // Supplies: the printer's count before any job (the printer is asked
    // within a second of being added), then the prints left as the printer
    // counted them after the card; never a bar.
    std::string strBefore = Page("/vlcard/supplies?1");
    for (int n = 0; n < 100 && strBefore.find("YMCKO ribbon: 60 prints left</p>") == std::string::npos; ++n) {
        VlPause(100);
        strBefore = Page("/vlcard/supplies?1");
    }
    EXPECT_NE(std::string::npos, strBefore.find("YMCKO ribbon: 60 prints left</p>")) << strBefore;
    PrintAndFilterOptions();
    const std::string strSupplies = Page("/vlcard/supplies?1");
    EXPECT_NE(std::string::npos, strSupplies.find("YMCKO ribbon: 59 prints left</p>")) << strSupplies;
    EXPECT_EQ(std::string::npos, strSupplies.find("<meter")) << strSupplies;
    EXPECT_EQ(std::string::npos, strSupplies.find("%")) << strSupplies;
}

// PAPPL's own home and printer pages name the printer's reasons in a card
// printer's words, in the client's language: an empty ribbon is not ink,
// and the printer's own reason (a ribbon of the wrong type, which IPP calls
// "other") is named, not "see printer".
TEST_F(CAppPagesTest, PapplsPagesNameTheRibbon) {
    CListeningPrinter Empty, Wrong;
    std::string strError;
    ASSERT_TRUE(Empty.Start(VL_VPRINTER_RUNNER, m_Dir.Path() + "/out-empty", {"--count=0"}, &strError)) << strError;
    ASSERT_TRUE(Wrong.Start(VL_VPRINTER_RUNNER, m_Dir.Path() + "/out-wrong", {"--ribbon=0x02"}, &strError)) << strError;
    for (const auto& Printer : {std::make_pair("empty", &Empty), std::make_pair("wrong", &Wrong)}) {
        tagIPPTOOL_RUN Create =
            CAppServer::Ipptool(m_App.SystemUri(), kIpp + "create-printer.test",
                                {{"name", Printer.first}, {"driver", "vlc50"}, {"device", Printer.second->Uri()}});
        ASSERT_EQ(0, Create.nExit) << Create.strOutput;
        tagIPPTOOL_RUN Submit = SubmitCard(Printer.first, "0");
        ASSERT_EQ(0, Submit.nExit) << Submit.strOutput;
        tagIPPTOOL_RUN Run = CAppServer::Ipptool(m_App.PrinterUri(Printer.first), kIpp + "wait-job.test",
                                                 {{"job", Submit.mapValues["job-id"]}});
        EXPECT_EQ("aborted", Run.mapValues["job-state"]) << Run.strOutput;
    }
    const struct {
        const char* lpPath;
        const char* lpLanguage;
        std::vector<const char*> vecWords;
        std::vector<const char*> vecNotWords;  // PAPPL's own texts for the same reasons
    } kCases[] = {
        {"/",
         "en",
         {"Out of ribbon.", "Printer alert.", ">Ribbon of the wrong type</a>"},
         {"Out of ink", "See printer"}},
        {"/empty/", "en", {"Out of ribbon."}, {"Out of ink"}},
        {"/wrong/", "en", {"Printer alert.", ">Ribbon of the wrong type</a>"}, {"See printer"}},
        {"/",
         "de",
         {"Farbband verbraucht.", "Druckermeldung.", ">Farbband des falschen Typs</a>"},
         {"Tinte", "Siehe Drucker"}},
        {"/empty/", "de", {"Farbband verbraucht."}, {"Tinte"}},
        {"/",
         "fr",
         {"Ruban épuisé.", "Alerte de l'imprimante.", ">Ruban du mauvais type</a>"},
         {"encre", "Voir l'imprimante"}},
        {"/wrong/", "fr", {">Ruban du mauvais type</a>"}, {"Voir l'imprimante"}},
    };
    for (const auto& Case : kCases) {
        const std::string strPage = Page(Case.lpPath, Case.lpLanguage);
        for (const char* lpWords : Case.vecWords)
            EXPECT_NE(std::string::npos, strPage.find(lpWords))
                << Case.lpPath << " " << Case.lpLanguage << ": " << lpWords << "\n"
                << strPage;
        for (const char* lpWords : Case.vecNotWords)
            EXPECT_EQ(std::string::npos, strPage.find(lpWords))
                << Case.lpPath << " " << Case.lpLanguage << ": " << lpWords;
    }
}

// A shutdown does not wait for a job that cannot go on (its printer does
// not answer): the active jobs are cancelled and the server ends within a
// few seconds, not after PAPPL's minute.
TEST_F(CAppPagesTest, ShutdownEndsActiveJobs) {
    tagIPPTOOL_RUN Create =
        CAppServer::Ipptool(m_App.SystemUri(), kIpp + "create-printer.test",
                            {{"name", "gone"}, {"driver", "vlc50"}, {"device", "socket://127.0.0.1:1"}});
    ASSERT_EQ(0, Create.nExit) << Create.strOutput;
    tagIPPTOOL_RUN Submit = SubmitCard("gone", "0");
    ASSERT_EQ(0, Submit.nExit) << Submit.strOutput;
    VlPause(1000);
    const auto tStart = std::chrono::steady_clock::now();
    tagIPPTOOL_RUN Shutdown = CAppServer::Ipptool(m_App.SystemUri(), kIpp + "shutdown.test", {});
    ASSERT_EQ(0, Shutdown.nExit) << Shutdown.strOutput;
    while (CAppServer::Answers(m_App.Port()) && std::chrono::steady_clock::now() - tStart < std::chrono::seconds(30))
        VlPause(100);
    EXPECT_LT(std::chrono::steady_clock::now() - tStart, std::chrono::seconds(10));
    EXPECT_EQ(0, m_App.Stop());
    const std::string strLog = ReadFileText(m_Dir.Path() + "/state/vlcard-printer-app.log");
    EXPECT_NE(std::string::npos, strLog.find("[Job " + Submit.mapValues["job-id"] + "] Canceled")) << strLog;
}
