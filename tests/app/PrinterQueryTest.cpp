// The printer application knows a card printer without a job: its ribbon and
// state over IPP as soon as it is added (through the command filter's
// ReportLevels on the printer's device), at most one question in 30 seconds
// and none while a job runs; and its "Print Test Page" button prints the test
// card. Against listening virtual printers, driven by ipptool and curl.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "CAppServer.h"
#include "CListeningPrinter.h"
#include "CardDocuments.h"
#include "VlChildProcess.h"
#include "VlTestFiles.h"

namespace {

const std::string kIpp = VL_APP_TEST_DIR "/ipp/";

// The reports of the connections the virtual printer took, in order.
std::vector<nlohmann::json> Connections(const std::string& strOutDir) {
    std::vector<nlohmann::json> vec;
    for (int n = 1;; ++n) {
        const std::string strText = ReadFileText(strOutDir + "/job-" + std::to_string(n) + "/report.json");
        if (strText.empty())
            return vec;
        vec.push_back(nlohmann::json::parse(strText, nullptr, false));
    }
}

class CPrinterQueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        char szDir[] = "/tmp/vlapp-query-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(szDir));
        m_strRoot = szDir;
        std::string strError;
        ASSERT_TRUE(m_App.Start(VL_PRINTER_APP, m_strRoot + "/state", VL_PPD_DIR, VL_FILTER, "", &strError,
                                VL_APP_TEST_DIR "/lsan.supp"))
            << strError;
    }
    void TearDown() override {
        m_App.Stop();
        if (!m_strRoot.empty() && !getenv("VL_KEEP_TEST_FILES"))
            VlRunCommand({"rm", "-rf", m_strRoot});
    }

    void AddPrinter(const std::string& strName, const std::vector<std::string>& vecOptions,
                    CListeningPrinter* lpPrinter, std::string* lpOutDir) {
        *lpOutDir = m_strRoot + "/" + strName;
        std::string strError;
        ASSERT_TRUE(lpPrinter->Start(VL_VPRINTER_RUNNER, *lpOutDir, vecOptions, &strError)) << strError;
        const tagIPPTOOL_RUN Run =
            CAppServer::Ipptool(m_App.SystemUri(), kIpp + "create-printer.test",
                                {{"name", strName}, {"driver", "vlc50"}, {"device", lpPrinter->Uri()}});
        ASSERT_EQ(0, Run.nExit) << Run.strOutput;
    }
    tagIPPTOOL_RUN Attributes(const std::string& strName) {
        return CAppServer::Ipptool(m_App.PrinterUri(strName), kIpp + "printer-attributes.test", {});
    }

    CAppServer m_App;
    std::string m_strRoot;
};

std::string ValueOf(const tagIPPTOOL_RUN& Run, const std::string& strName) {
    const auto It = Run.mapValues.find(strName);
    return It == Run.mapValues.end() ? "" : It->second;
}

}  // namespace

// A printer just added, no job: the printer is asked at once, and its
// attributes show its ribbon and state. Every request for them is answered
// at once, also while the printer is slow to answer (the question runs
// beside the server's answers, never inside them).
TEST_F(CPrinterQueryTest, NewPrinterShowsItsRibbonAndStateWithoutAJob) {
    const struct {
        const char* lpName;
        std::vector<std::string> vecPrinter;
        const char* lpReasons;  // printer-state-reasons
        const char* lpSupply;   // printer-supply-description, or "" for none
    } kCases[] = {
        {"ready", {"--count=37"}, "none", "YMCKO ribbon"},
        {"empty", {"--count=0"}, "marker-supply-empty", "YMCKO ribbon"},
        // A K ribbon is shown as it is; only a job judges its type.
        {"black", {"--ribbon=0x02"}, "none", "K ribbon"},
        // No reply to the status query: the printer's reason, within the
        // link's timeouts.
        {"silent", {"--noreply=0x0400"}, "offline", ""},
    };
    for (const auto& Case : kCases) {
        SCOPED_TRACE(Case.lpName);
        CListeningPrinter Printer;
        std::string strOut;
        ASSERT_NO_FATAL_FAILURE(AddPrinter(Case.lpName, Case.vecPrinter, &Printer, &strOut));
        const auto tAdded = std::chrono::steady_clock::now();
        tagIPPTOOL_RUN Attrs;
        std::chrono::steady_clock::duration tSlowest{};
        do {
            const auto tAsk = std::chrono::steady_clock::now();
            Attrs = Attributes(Case.lpName);
            tSlowest = std::max(tSlowest, std::chrono::steady_clock::now() - tAsk);
            ASSERT_EQ(0, Attrs.nExit) << Attrs.strOutput;
        } while ((ValueOf(Attrs, "printer-state-reasons") != Case.lpReasons ||
                  ValueOf(Attrs, "printer-supply-description") != Case.lpSupply) &&
                 std::chrono::steady_clock::now() - tAdded < std::chrono::seconds(40));
        EXPECT_EQ(Case.lpReasons, ValueOf(Attrs, "printer-state-reasons")) << Attrs.strOutput;
        EXPECT_EQ(Case.lpSupply, ValueOf(Attrs, "printer-supply-description")) << Attrs.strOutput;
        // ipptool's own start included; the silent printer takes 10 s.
        EXPECT_LT(tSlowest, std::chrono::seconds(3));
        // Asked again at once: the printer is not asked a second time.
        EXPECT_EQ(0, Attributes(Case.lpName).nExit);
        EXPECT_EQ(0, Printer.Stop());
        const std::vector<nlohmann::json> vecConnections = Connections(strOut);
        ASSERT_EQ(1u, vecConnections.size());
        // The question prints nothing and leaves no printer job open.
        EXPECT_EQ(0, vecConnections[0]["copies"]) << vecConnections[0].dump();
        EXPECT_TRUE(vecConnections[0]["printer"]["job_open"].is_null()) << vecConnections[0].dump();
    }
}

// No question while a job runs on the printer: every connection the
// printer took besides the job's is the first query.
TEST_F(CPrinterQueryTest, NoQuestionWhileAJobRuns) {
    CListeningPrinter Printer;
    std::string strOut;
    ASSERT_NO_FATAL_FAILURE(AddPrinter("busy", {"--count=30", "--slow=3"}, &Printer, &strOut));
    const std::string strDoc = m_strRoot + "/card.png";
    ASSERT_TRUE(VlWriteCardPng(strDoc, {{220, 40, 30}, {30, 40, 200}}));
    const tagIPPTOOL_RUN Submit = CAppServer::Ipptool(m_App.PrinterUri("busy"), kIpp + "submit.test",
                                                      {{"file", strDoc},
                                                       {"format", "image/png"},
                                                       {"sides", "one-sided"},
                                                       {"colormode", "color"},
                                                       {"ribbon", "YMCKO"},
                                                       {"cardtype", "0"}});
    ASSERT_EQ(0, Submit.nExit) << Submit.strOutput;
    for (int n = 0; n < 5; ++n)
        EXPECT_EQ(0, Attributes("busy").nExit);
    const tagIPPTOOL_RUN Done =
        CAppServer::Ipptool(m_App.PrinterUri("busy"), kIpp + "wait-job.test",
                            {{"job", Submit.mapValues.count("job-id") ? Submit.mapValues.at("job-id") : "0"}});
    EXPECT_EQ("completed", Done.mapValues.count("job-state") ? Done.mapValues.at("job-state") : "") << Done.strOutput;
    EXPECT_EQ(0, Printer.Stop());
    // The application's log: no query line from the job's start to its end.
    std::ifstream Log(m_strRoot + "/state/vlcard-printer-app.log");
    std::string strLine;
    bool bInJob = false;
    int nJobs = 0;
    while (std::getline(Log, strLine)) {
        if (strLine.find("Running ") != std::string::npos && strLine.find("rastertovlcard") != std::string::npos) {
            bInJob = true;
            ++nJobs;
        } else if (strLine.find("The card filter ended") != std::string::npos) {
            bInJob = false;
        }
        EXPECT_FALSE(bInJob && strLine.find("query: ") != std::string::npos) << strLine;
    }
    EXPECT_EQ(1, nJobs);
    int nCards = 0, nQueries = 0;
    for (const nlohmann::json& j : Connections(strOut))
        (j["copies"] == 1 ? nCards : nQueries) += 1;
    EXPECT_EQ(1, nCards);
    EXPECT_LE(nQueries, 1);
}

// The printer page's "Print Test Page" button (a form of the administrator,
// here through the application's own socket) prints the test card: one card,
// front and back, black resin on both sides, the overcoat on the back.
TEST_F(CPrinterQueryTest, TestPageButtonPrintsTheTestCard) {
    CListeningPrinter Printer;
    std::string strOut;
    ASSERT_NO_FATAL_FAILURE(AddPrinter("testcard", {"--count=30"}, &Printer, &strOut));
    const std::vector<std::string> vecCurl = {"curl",           "-s", "--unix-socket", m_App.AdminSocket(), "-H",
                                              "Host: localhost"};
    std::vector<std::string> vecGet = vecCurl;
    vecGet.push_back("http://localhost/testcard");
    const std::string strPage = VlRunCommand(vecGet).strOutput;
    const std::string kField = "name=\"session\" value=\"";
    const size_t nField = strPage.find(kField);
    ASSERT_NE(std::string::npos, nField) << strPage;
    const std::string strSession =
        strPage.substr(nField + kField.size(), strPage.find('"', nField + kField.size()) - nField - kField.size());
    std::vector<std::string> vecPost = vecCurl;
    vecPost.insert(vecPost.end(),
                   {"-o", "/dev/null", "-w", "%{http_code}", "-H", "Content-Type: application/x-www-form-urlencoded",
                    "--data", "session=" + strSession + "&action=print-test-page", "http://localhost/testcard"});
    EXPECT_EQ("200", VlRunCommand(vecPost).strOutput);
    const tagIPPTOOL_RUN Done =
        CAppServer::Ipptool(m_App.PrinterUri("testcard"), kIpp + "wait-job.test", {{"job", "1"}});
    EXPECT_EQ("completed", Done.mapValues.count("job-state") ? Done.mapValues.at("job-state") : "") << Done.strOutput;
    EXPECT_EQ(0, Printer.Stop());
    std::string strCardDir;
    for (size_t n = 0; n < Connections(strOut).size(); ++n)
        if (Connections(strOut)[n]["copies"] == 1)
            strCardDir = strOut + "/job-" + std::to_string(n + 1);
    ASSERT_FALSE(strCardDir.empty()) << "no card reached the printer";
    for (const char* lpPanel : {"front-black", "front-cyan", "back-black", "back-overcoat"})
        EXPECT_EQ(0, access((strCardDir + "/card-1-" + std::string(lpPanel) + ".png").c_str(), R_OK)) << lpPanel;
}

// The test card's document type is the button's own: a client's document
// of that type, typed by the client or found by its first line, ends
// aborted with the reason, and the printer makes no card.
TEST_F(CPrinterQueryTest, ClientsTestCardDocumentIsRefused) {
    CListeningPrinter Printer;
    std::string strOut;
    ASSERT_NO_FATAL_FAILURE(AddPrinter("refuse", {"--count=30"}, &Printer, &strOut));
    const std::string strDoc = m_strRoot + "/not-a-card.bin";
    const std::string strText = "VLCARD-TEST-CARD 1\nRaS3 anything at all";
    ASSERT_TRUE(WriteFileBytes(strDoc, std::vector<uint8_t>(strText.begin(), strText.end())));
    for (const char* lpFormat : {"application/vnd.vlcard-test-card", "application/octet-stream"}) {
        SCOPED_TRACE(lpFormat);
        const tagIPPTOOL_RUN Submit =
            CAppServer::Ipptool(m_App.PrinterUri("refuse"), kIpp + "print-document.test",
                                {{"file", strDoc}, {"format", lpFormat}, {"sides", "one-sided"}, {"scaling", "auto"}});
        ASSERT_EQ(0, Submit.nExit) << Submit.strOutput;
        const tagIPPTOOL_RUN Done = CAppServer::Ipptool(m_App.PrinterUri("refuse"), kIpp + "wait-job.test",
                                                        {{"job", ValueOf(Submit, "job-id")}});
        EXPECT_EQ("aborted", ValueOf(Done, "job-state")) << Done.strOutput;
        EXPECT_EQ("This document format is only for the printer's own test card.", ValueOf(Done, "job-state-message"))
            << Done.strOutput;
    }
    EXPECT_EQ(0, Printer.Stop());
    for (const nlohmann::json& j : Connections(strOut))
        EXPECT_EQ(0, j["copies"]) << j.dump();
}
