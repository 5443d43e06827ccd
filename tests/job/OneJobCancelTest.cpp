// COneJob cancelled at every stage of a card against the virtual printer:
// the data block being sent is finished, no further panel goes out, a
// started printer job is closed by its end of page and end of job, no
// further copy is started, and waits end within a second.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "DravoCmd.h"
#include "JobTestSupport.h"
#include "Pause.h"

namespace {

// Events whose cancel flag the test sets, directly or at a chosen event.
class CCancelEvents : public CJobEvents {
public:
    bool IsCancelled() override { return m_bCancelled.load(); }
    void OnPrinterState(uint64_t, uint64_t dwBusyPolls) override {
        if (m_dwCancelAtBusyPoll != 0 && dwBusyPolls >= m_dwCancelAtBusyPoll)
            m_bCancelled = true;
    }
    void OnCheckingRibbon() override {}
    void OnRibbon(uint8_t, uint64_t) override {}
    void OnPrintingCard(uint64_t, int nCopy, int) override {
        if (m_nCancelAtCopy != 0 && nCopy >= m_nCancelAtCopy)
            m_bCancelled = true;
    }
    void OnWaitingForPrinter(bool) override {}
    void OnCardPrinted(int, int, int) override {}

    std::atomic<bool> m_bCancelled{false};
    uint64_t m_dwCancelAtBusyPoll = 0;
    int m_nCancelAtCopy = 0;
};

// The pause hook sets the flag of s_lpEvents at pause number s_nCancelAtPause
// (from 1): the pauses around a data block are 100 ms after its header,
// 200 ms before its data and 200 ms after it.
CCancelEvents* s_lpEvents = nullptr;
int s_nPauses = 0;
int s_nCancelAtPause = 0;

void CancellingPause(uint64_t) {
    if (++s_nPauses == s_nCancelAtPause && s_lpEvents != nullptr)
        s_lpEvents->m_bCancelled = true;
}

struct tagCANCEL_RUN {
    std::vector<uint64_t> vecPageRet;
    tagPRINTER_RUN Printer;
    int64_t nMs = 0;
};

// One front YMC + K card in two copies, cancelled as Events or the pause
// number say.
tagCANCEL_RUN RunCancelled(CCancelEvents* lpEvents, int nCancelAtPause, const std::vector<std::string>& vecPrinter,
                           int nCancelAfterMs = 0) {
    tagCANCEL_RUN Run;
    const tagTEST_PAGE Page = MakePage(672, 8);
    const tagVORLA_JOB_PROPERTY_CUPS Prop = MakeSettings(RIBBON_YMCKO, 1, 1, 1);
    const auto tStart = std::chrono::steady_clock::now();
    Run.Printer = RunWithPrinter(VpOptions(vecPrinter), [&] {
        s_lpEvents = lpEvents;
        s_nPauses = 0;
        s_nCancelAtPause = nCancelAtPause;
        const PFN_VL_PAUSE lpfnOld = VlSetPauseHook(&CancellingPause);
        std::thread Canceller;
        if (nCancelAfterMs != 0) {
            Canceller = std::thread([lpEvents, nCancelAfterMs] {
                std::this_thread::sleep_for(std::chrono::milliseconds(nCancelAfterMs));
                lpEvents->m_bCancelled = true;
            });
        }
        COneJob Job;
        Job.SetEvents(lpEvents);
        Run.vecPageRet.push_back(Job.SendOnePageData(&Prop, &Page.Bmp, 2, 1));
        if (Canceller.joinable())
            Canceller.join();
        VlSetPauseHook(lpfnOld);
        s_lpEvents = nullptr;
    });
    Run.nMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tStart).count();
    return Run;
}

}  // namespace

TEST(COneJobCancelTest, CancelInsideACopyClosesThePrinterJob) {
    struct tagCASE {
        const char* lpName;
        int nCancelAtPause;
        int nCancelAtCopy;
        size_t nBlocks;  // data blocks sent, all of them whole
        size_t nJobs;    // printer jobs started and closed
    };
    const tagCASE kCases[] = {
        {"after a block's header, before its data", 2, 0, 1, 1},
        {"between the second and third panel", 6, 0, 2, 1},
        {"after the last panel", 12, 0, 4, 1},
        {"before the second copy", 0, 2, 4, 1},
        {"before the first copy", 0, 1, 0, 0},
    };
    for (const tagCASE& Case : kCases) {
        SCOPED_TRACE(Case.lpName);
        CCancelEvents Events;
        Events.m_nCancelAtCopy = Case.nCancelAtCopy;
        const tagCANCEL_RUN Run = RunCancelled(&Events, Case.nCancelAtPause, {});
        EXPECT_EQ(std::vector<uint64_t>({ONEJOB_CANCELLED}), Run.vecPageRet);
        const auto& vecFrames = Run.Printer.vecFrames;
        const auto& jReport = Run.Printer.jReport;
        EXPECT_EQ(Case.nJobs, FramesWith(vecFrames, EJC_START_JOB).size());
        EXPECT_EQ(Case.nJobs, FramesWith(vecFrames, EJC_END_JOB).size());
        EXPECT_EQ(Case.nJobs, FramesWith(vecFrames, EPC_EP).size());
        const auto vecBlocks = FramesWith(vecFrames, EDT_PRINT_DATA);
        EXPECT_EQ(Case.nBlocks, vecBlocks.size());
        for (const tagSENT_FRAME& Block : vecBlocks)
            EXPECT_EQ(8u * 672u, Block.vecData.size());
        // The printer saw a whole stream and every job closed by its end of
        // job, with no sequence error.
        EXPECT_FALSE(jReport["stream"].contains("truncated")) << jReport["stream"].dump();
        EXPECT_TRUE(jReport["errors"].empty()) << jReport["errors"].dump();
        ASSERT_EQ(Case.nJobs, jReport["jobs"].size());
        for (const auto& jJob : jReport["jobs"])
            EXPECT_EQ("end job", jJob["ended_by"]);
        // Cancelled inside a copy: its end of job is the last word.
        if (Case.nCancelAtPause != 0) {
            EXPECT_EQ(EJC_END_JOB, vecFrames.back().wCode);
        }
    }
}

TEST(COneJobCancelTest, CancelEndsAWaitWithinASecond) {
    // A printer that stays busy: the cancel comes with the second busy
    // answer, and the wait ends without another poll.
    CCancelEvents Busy;
    Busy.m_dwCancelAtBusyPoll = 2;
    const tagCANCEL_RUN BusyRun = RunCancelled(&Busy, 0, {"busy=1000"});
    EXPECT_EQ(std::vector<uint64_t>({ONEJOB_CANCELLED}), BusyRun.vecPageRet);
    EXPECT_EQ(4u, BusyRun.Printer.vecFrames.size());
    EXPECT_TRUE(FramesWith(BusyRun.Printer.vecFrames, EJC_START_JOB).empty());

    // A reply that never comes: the cancel 300 ms into the wait ends it
    // long before the 10-second timeout.
    for (const char* lpFault : {"noreply=0x0400", "noreply=0x8001", "noreply=0x040C"}) {
        SCOPED_TRACE(lpFault);
        CCancelEvents Events;
        const tagCANCEL_RUN Run = RunCancelled(&Events, 0, {lpFault}, 300);
        EXPECT_EQ(std::vector<uint64_t>({ONEJOB_CANCELLED}), Run.vecPageRet);
        EXPECT_LT(Run.nMs, 1300);
        EXPECT_TRUE(FramesWith(Run.Printer.vecFrames, EJC_START_JOB).empty());
    }
}
