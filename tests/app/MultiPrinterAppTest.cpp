// One printer application serving three card printers, each on a virtual
// printer of its own, with jobs sent to all of them at once: every card is
// accounted for by the number it carries, a jam on one printer stops only
// that printer's job, and a cancel ends only the job it names.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CAppServer.h"
#include "CListeningPrinter.h"
#include "CScratchDir.h"
#include "TestDocuments.h"
#include "VlTestFiles.h"

namespace {

const std::string kIpp = VL_APP_TEST_DIR "/ipp/";
const std::string kLeakSuppressions = VL_APP_TEST_DIR "/lsan.supp";

// One job: the printer it goes to, the number on its card, its copies.
struct tagSENT_JOB {
    int nPrinter;
    int nTag;
    int nCopies;
    std::string strJobId;
};

class CMultiPrinterAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_strRoot.empty());
        std::string strError;
        ASSERT_TRUE(m_App.Start(VL_PRINTER_APP, m_strRoot + "/state", VL_PPD_DIR, VL_FILTER, m_strRoot + "/preview",
                                &strError, kLeakSuppressions))
            << strError;
    }
    void TearDown() override {
        m_App.Stop();
        for (auto& lpPrinter : m_vecPrinters)
            lpPrinter->Stop();
    }

    // A virtual printer with these options and the application's printer
    // "cardN" on it.
    void AddPrinter(const std::vector<std::string>& vecOptions) {
        const std::string strName = "card" + std::to_string(m_vecPrinters.size() + 1);
        m_vecOutDirs.push_back(m_strRoot + "/" + strName);
        m_vecPrinters.push_back(std::make_unique<CListeningPrinter>());
        std::string strError;
        ASSERT_TRUE(m_vecPrinters.back()->Start(VL_VPRINTER_RUNNER, m_vecOutDirs.back(), vecOptions, &strError))
            << strError;
        const tagIPPTOOL_RUN Run =
            CAppServer::Ipptool(m_App.SystemUri(), kIpp + "create-printer.test",
                                {{"name", strName}, {"driver", "vlc50"}, {"device", m_vecPrinters.back()->Uri()}});
        ASSERT_EQ(0, Run.nExit) << Run.strOutput;
    }

    // Sends a card with its number to printer nPrinter (0-based).
    void Send(tagSENT_JOB* lpJob) {
        const std::string strPng = m_strRoot + "/card-" + std::to_string(lpJob->nTag) + ".png";
        ASSERT_TRUE(WritePng(strPng, MakeTaggedCard(lpJob->nTag)));
        const tagIPPTOOL_RUN Submit = CAppServer::Ipptool(
            PrinterUri(lpJob->nPrinter), kIpp + "submit-copies.test",
            {{"file", strPng}, {"format", "image/png"}, {"copies", std::to_string(lpJob->nCopies)}});
        ASSERT_EQ(0, Submit.nExit) << Submit.strOutput;
        lpJob->strJobId = Submit.mapValues.at("job-id");
    }

    tagIPPTOOL_RUN Wait(const tagSENT_JOB& Job) {
        return CAppServer::Ipptool(PrinterUri(Job.nPrinter), kIpp + "wait-job.test", {{"job", Job.strJobId}});
    }
    std::string PrinterUri(int nPrinter) const { return m_App.PrinterUri("card" + std::to_string(nPrinter + 1)); }

    CScratchDir m_Root{"vlmulti-test-"};
    const std::string m_strRoot = m_Root.Path();
    CAppServer m_App;
    std::vector<std::unique_ptr<CListeningPrinter>> m_vecPrinters;
    std::vector<std::string> m_vecOutDirs;
};

}  // namespace

// Three printers, three jobs each, all sent before any ends:
// - card1 is slow, and its first job is cancelled while its card is made;
// - card2 prints everything;
// - card3 jams on its first card, which its filter finds before the second
//   copy of that job (jobs of two copies there). The application keeps its
//   connection to the printer from job to job, and a jam stays until a
//   person clears it, so card3's later jobs end with the jam too, before
//   any card.
// Each printer's cards are its own jobs' cards, each made once.
TEST_F(CMultiPrinterAppTest, JobsOnSeveralPrintersAtOnce) {
    ASSERT_NO_FATAL_FAILURE(AddPrinter({"--slow=5"}));
    ASSERT_NO_FATAL_FAILURE(AddPrinter({}));
    ASSERT_NO_FATAL_FAILURE(AddPrinter({"--alert-after-card=0x00030000@1"}));
    std::vector<tagSENT_JOB> vecJobs;
    for (int nRound = 0; nRound < 3; ++nRound)
        for (int nPrinter = 0; nPrinter < 3; ++nPrinter)
            vecJobs.push_back({nPrinter, static_cast<int>(vecJobs.size()), nPrinter == 2 ? 2 : 1, ""});
    for (tagSENT_JOB& Job : vecJobs)
        ASSERT_NO_FATAL_FAILURE(Send(&Job));

    // The cancel, once card1's first job is printing its card.
    const tagSENT_JOB& Cancelled = vecJobs[0];
    const tagIPPTOOL_RUN Printing = CAppServer::Ipptool(PrinterUri(0), kIpp + "wait-message.test",
                                                        {{"job", Cancelled.strJobId}, {"message", "Printing card 1"}});
    ASSERT_EQ(0, Printing.nExit) << Printing.strOutput;
    const tagIPPTOOL_RUN Cancel =
        CAppServer::Ipptool(PrinterUri(0), kIpp + "cancel-job.test", {{"job", Cancelled.strJobId}});
    ASSERT_EQ(0, Cancel.nExit) << Cancel.strOutput;

    // Every job's end: the cancelled one cancelled, card3's aborted by the
    // jam, all others completed.
    const int nJammedTag = vecJobs[2].nTag;
    for (const tagSENT_JOB& Job : vecJobs) {
        tagIPPTOOL_RUN Run = Wait(Job);
        SCOPED_TRACE("job " + Job.strJobId + " on card" + std::to_string(Job.nPrinter + 1));
        ASSERT_EQ(0, Run.nExit) << Run.strOutput;
        const std::string strState = Run.mapValues["job-state"];
        if (&Job == &Cancelled) {
            EXPECT_EQ("canceled", strState);
        } else if (Job.nPrinter == 2) {
            EXPECT_EQ("aborted", strState);
            EXPECT_NE(std::string::npos, Run.mapValues["job-state-message"].find("jam")) << Run.strOutput;
        } else {
            EXPECT_EQ("completed", strState) << Run.strOutput;
        }
    }

    // What each printer made: its own jobs' cards, each copy once; the
    // cancelled job at most its card in progress, card3 the one card before
    // the jam.
    std::vector<std::multiset<int>> vecCards;
    for (size_t i = 0; i < m_vecPrinters.size(); ++i) {
        EXPECT_EQ(0, m_vecPrinters[i]->Stop());
        vecCards.push_back(CardsIn(m_vecOutDirs[i]));
    }
    std::vector<std::multiset<int>> vecExpected(3);
    for (const tagSENT_JOB& Job : vecJobs) {
        int nCopies = Job.nCopies;
        if (&Job == &Cancelled)
            nCopies = static_cast<int>(vecCards[0].count(Job.nTag));
        else if (Job.nPrinter == 2)
            nCopies = Job.nTag == nJammedTag ? 1 : 0;
        for (int i = 0; i < nCopies; ++i)
            vecExpected[Job.nPrinter].insert(Job.nTag);
    }
    EXPECT_LE(vecCards[0].count(Cancelled.nTag), 1u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(vecExpected[i], vecCards[i]) << "card" << i + 1;
}
