// Card production on a CUPS class: three queues, each on a virtual card
// printer listening on the network (CUPS's socket backend carries the
// replies back to the filter), and one class over them. The scheduler hands
// each job to the next idle member; these tests account for every card.
//
// Every job prints a card that carries its own number (MakeTaggedCard), so
// the cards the printers made can be told apart and counted on their
// previews: each card is found by its number, whichever member printed it.
// Runs as root (cupsd runs only root-owned filters).
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "CListeningPrinter.h"
#include "CPrivateScheduler.h"
#include "CSchedulerEnvironment.h"
#include "Pause.h"
#include "TestDocuments.h"
#include "VlChildProcess.h"
#include "VlTestFiles.h"

namespace {

testing::Environment* const kEnvironment = testing::AddGlobalTestEnvironment(new CSchedulerEnvironment);

// A printer's state reasons as the scheduler keeps them.
std::set<std::string> PrinterReasons(const std::string& strQueue) {
    std::set<std::string> setReasons;
    const std::string strUri = "ipp://localhost/printers/" + strQueue;
    ipp_t* lpRequest = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(lpRequest, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, strUri.c_str());
    ippAddString(lpRequest, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "printer-state-reasons");
    ipp_t* lpResponse = cupsDoRequest(CUPS_HTTP_DEFAULT, lpRequest, "/");
    if (ipp_attribute_t* lpReasons = ippFindAttribute(lpResponse, "printer-state-reasons", IPP_TAG_KEYWORD))
        for (int i = 0; i < ippGetCount(lpReasons); ++i)
            setReasons.insert(ippGetString(lpReasons, i, nullptr));
    ippDelete(lpResponse);
    return setReasons;
}

// A class of card printers, each a virtual printer with a K resin ribbon on
// the network, made for one test and stopped with it.
class CCardClassTest : public testing::Test {
protected:
    void SetUp() override {
        if (getuid() != 0)
            GTEST_SKIP() << "cupsd runs only root-owned filters; run as root (CI does)";
        m_lpSched = CSchedulerEnvironment::Get();
        ASSERT_NE(nullptr, m_lpSched) << CSchedulerEnvironment::StartError();
        m_strDir = m_lpSched->Root() + "/" + testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_EQ(0, VlRunCommand({"mkdir", "-p", m_strDir}).nExit);
    }

    // Adds member queues <prefix>1.. on printers with these options (one
    // entry per member) and the class strClass over them.
    void MakeClass(const std::string& strClass, const std::vector<std::vector<std::string>>& vecPrinters) {
        for (size_t i = 0; i < vecPrinters.size(); ++i) {
            const std::string strQueue = strClass + "-" + std::to_string(i + 1);
            std::vector<std::string> vecOptions = {"--ribbon=0x02", "--count=5000"};
            vecOptions.insert(vecOptions.end(), vecPrinters[i].begin(), vecPrinters[i].end());
            m_vecPrinters.push_back(std::make_unique<CListeningPrinter>());
            m_vecOutDirs.push_back(m_strDir + "/" + strQueue);
            std::string strError;
            ASSERT_TRUE(m_vecPrinters.back()->Start(VL_VPRINTER_RUNNER, m_vecOutDirs.back(), vecOptions, &strError))
                << strError;
            const tagCOMMAND_RESULT Add =
                VlRunCommand({"lpadmin", "-p", strQueue, "-E", "-v", m_vecPrinters.back()->Uri(), "-m",
                              "vlcard/vlc50.ppd", "-o", "RibbonType=K", "-o", "printer-error-policy=retry-job"});
            ASSERT_EQ(0, Add.nExit) << Add.strOutput;
            const tagCOMMAND_RESULT Join = VlRunCommand({"lpadmin", "-p", strQueue, "-c", strClass});
            ASSERT_EQ(0, Join.nExit) << Join.strOutput;
            m_vecQueues.push_back(strQueue);
        }
        ASSERT_EQ(0, VlRunCommand({"cupsenable", strClass}).nExit);
        ASSERT_EQ(0, VlRunCommand({"cupsaccept", strClass}).nExit);
        m_strClass = strClass;
    }

    // Submits nCopies of one tagged card; its job id.
    int Submit(int nTag, int nCopies = 1) {
        const std::string strRaster = m_strDir + "/card-" + std::to_string(nTag) + ".ras";
        if (!WriteRaster(strRaster, MakeTaggedCard(nTag), static_cast<unsigned>(nCopies)))
            return 0;
        std::string strError;
        const int nJob = m_lpSched->Print(m_strClass, strRaster, 1, {}, &strError);
        EXPECT_GT(nJob, 0) << strError;
        m_mapTags[nJob] = nTag;
        return nJob;
    }

    // Waits until none of the jobs is pending or processing; their states.
    std::map<int, tagJOB_STATE> WaitForJobs(const std::vector<int>& vecJobs, int nTimeoutSec) const {
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(nTimeoutSec);
        std::map<int, tagJOB_STATE> mapStates;
        for (;;) {
            bool bBusy = false;
            for (int nJob : vecJobs) {
                mapStates[nJob] = m_lpSched->QueryJob(nJob);
                bBusy = bBusy || mapStates[nJob].nState < IPP_JSTATE_STOPPED;
            }
            if (!bBusy || std::chrono::steady_clock::now() >= tEnd)
                return mapStates;
            VlPause(250);
        }
    }

    // The numbers on each member's cards; the printers are stopped first,
    // so every report and preview is written.
    std::vector<std::multiset<int>> StopAndCollect() {
        std::vector<std::multiset<int>> vecCards;
        for (size_t i = 0; i < m_vecPrinters.size(); ++i) {
            EXPECT_EQ(0, m_vecPrinters[i]->Stop());
            vecCards.push_back(CardsIn(m_vecOutDirs[i]));
        }
        return vecCards;
    }

    CPrivateScheduler* m_lpSched = nullptr;
    std::string m_strDir;
    std::string m_strClass;
    std::vector<std::unique_ptr<CListeningPrinter>> m_vecPrinters;
    std::vector<std::string> m_vecOutDirs;
    std::vector<std::string> m_vecQueues;
    std::map<int, int> m_mapTags;  // job id -> the number on its card
};

}  // namespace

// Sixty one-card jobs at once: every job completes once, the printers
// together made exactly the submitted cards, and every member printed.
TEST_F(CCardClassTest, EveryCardOnceAcrossTheMembers) {
    ASSERT_NO_FATAL_FAILURE(MakeClass("cards", {{}, {}, {}}));
    constexpr int kJobs = 60;
    std::vector<int> vecJobs;
    for (int nTag = 0; nTag < kJobs; ++nTag)
        vecJobs.push_back(Submit(nTag));
    const std::map<int, tagJOB_STATE> mapStates = WaitForJobs(vecJobs, 300);
    for (int nJob : vecJobs)
        EXPECT_EQ(IPP_JSTATE_COMPLETED, mapStates.at(nJob).nState)
            << "job " << nJob << ": " << mapStates.at(nJob).strMessage << "\n"
            << m_lpSched->JobLog(nJob);

    const std::vector<std::multiset<int>> vecCards = StopAndCollect();
    std::multiset<int> setAll;
    for (size_t i = 0; i < vecCards.size(); ++i) {
        EXPECT_FALSE(vecCards[i].empty()) << m_vecQueues[i] << " printed nothing";
        setAll.insert(vecCards[i].begin(), vecCards[i].end());
    }
    std::multiset<int> setSubmitted;
    for (int nTag = 0; nTag < kJobs; ++nTag)
        setSubmitted.insert(nTag);
    EXPECT_EQ(setSubmitted, setAll);
}

// Jobs of two copies; one member jams on its first card, which the filter
// finds before the second copy. The jam's reason reaches the job, the job
// stops there (CUPS stops a job whose filter failed, whatever the error
// policy: a card job is never printed again by itself), the other members
// go on, and the member keeps the reason until its next good job clears it.
// Restarted, the job completes on a member; no other card was made twice.
TEST_F(CCardClassTest, JamStopsOneJobAndTheOthersGoOn) {
    ASSERT_NO_FATAL_FAILURE(MakeClass("jamcards", {{}, {}, {"--alert-after-card=0x00030000@1"}}));
    const std::string& strJammer = m_vecQueues[2];

    // Rounds of three jobs until the jamming member has had one.
    std::vector<int> vecJobs;
    int nJammed = 0;
    for (int nRound = 0; nRound < 5 && nJammed == 0; ++nRound) {
        std::vector<int> vecRound;
        for (int i = 0; i < 3; ++i)
            vecRound.push_back(Submit(static_cast<int>(vecJobs.size() + vecRound.size()), 2));
        for (const auto& [nJob, State] : WaitForJobs(vecRound, 120)) {
            if (State.nState == IPP_JSTATE_STOPPED) {
                EXPECT_EQ(0, nJammed) << "a second job stopped: " << State.strMessage;
                EXPECT_NE(std::string::npos, State.strMessage.find("jam")) << State.strMessage;
                nJammed = nJob;
            } else {
                EXPECT_EQ(IPP_JSTATE_COMPLETED, State.nState) << "job " << nJob << ": " << State.strMessage;
            }
        }
        vecJobs.insert(vecJobs.end(), vecRound.begin(), vecRound.end());
    }
    ASSERT_NE(0, nJammed) << "no job reached the jamming member";
    EXPECT_EQ(1u, PrinterReasons(strJammer).count("media-jam-error"));

    // Nine more jobs; the cleared member takes some and drops the reason.
    std::vector<int> vecMore;
    for (int i = 0; i < 9; ++i)
        vecMore.push_back(Submit(static_cast<int>(vecJobs.size() + vecMore.size()), 2));
    for (const auto& [nJob, State] : WaitForJobs(vecMore, 180))
        EXPECT_EQ(IPP_JSTATE_COMPLETED, State.nState) << "job " << nJob << ": " << State.strMessage;
    vecJobs.insert(vecJobs.end(), vecMore.begin(), vecMore.end());
    EXPECT_EQ(0u, PrinterReasons(strJammer).count("media-jam-error"));

    // The operator restarts the stopped job; it completes on some member.
    const tagCOMMAND_RESULT Restart = VlRunCommand({"lp", "-i", std::to_string(nJammed), "-H", "restart"});
    ASSERT_EQ(0, Restart.nExit) << Restart.strOutput;
    const tagJOB_STATE Again = WaitForJobs({nJammed}, 120).at(nJammed);
    EXPECT_EQ(IPP_JSTATE_COMPLETED, Again.nState) << Again.strMessage << "\n" << m_lpSched->JobLog(nJammed);

    // The jam cost the card the jamming member made before it (spoiled),
    // and the job's copies were all printed again. Every other job's two
    // cards were made once.
    const std::vector<std::multiset<int>> vecCards = StopAndCollect();
    const int nJammedTag = m_mapTags.at(nJammed);
    EXPECT_GE(vecCards[2].count(nJammedTag), 1u) << "the spoiled card is not on the jamming member";
    EXPECT_GT(vecCards[2].size(), 1u) << "the jamming member printed nothing after the jam";
    std::multiset<int> setAll;
    for (const auto& setCards : vecCards)
        setAll.insert(setCards.begin(), setCards.end());
    std::multiset<int> setExpected = {nJammedTag};
    for (int nJob : vecJobs)
        setExpected.insert({m_mapTags.at(nJob), m_mapTags.at(nJob)});
    EXPECT_EQ(setExpected, setAll);
}
