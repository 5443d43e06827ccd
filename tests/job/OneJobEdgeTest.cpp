// COneJob at the edges of a printer's answers, against the virtual printer:
// the first reply waited for until a cancel, a busy poll that fails, a lost
// StartJob reply, a printer that falls silent inside a copy, a ribbon with
// fewer prints than a card needs, and which cards count as printed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "CPipePeer.h"
#include "CUsbLink.h"
#include "DravoCmd.h"
#include "JobTestSupport.h"
#include "VlTestHex.h"

namespace {

// Events that record what the engine tells and cancel when the test says.
class CRecordingEvents : public CJobEvents {
public:
    bool IsCancelled() override { return m_bCancelled.load(); }
    void OnPrinterState(uint64_t, uint64_t) override {}
    void OnCheckingRibbon() override {}
    void OnRibbon(uint8_t, uint64_t) override {}
    void OnPrintingCard(uint64_t, int, int) override {}
    void OnWaitingForPrinter(bool bWaiting) override { m_vecWaiting.push_back(bWaiting); }
    void OnCardPrinted(int nFirstPage, int nLastPage, int nCopies) override {
        m_vecPrinted.push_back({nFirstPage, nLastPage, nCopies});
    }

    std::atomic<bool> m_bCancelled{false};
    std::vector<bool> m_vecWaiting;
    std::vector<std::vector<int>> m_vecPrinted;  // first page, last page, copies
};

// COneJob with its link reachable, so that a test can shorten the timeout.
class CLinkJob : public COneJob {
public:
    CUsbLink& Link() { return *m_Usb; }
};

struct tagEDGE_RUN {
    std::vector<uint64_t> vecPageRet;
    uint64_t dwEndRet = 0;
    tagPRINTER_RUN Printer;
    int64_t nMs = 0;
};

// The pages with nCopies each, then EndJob, with the link's timeout set to
// dwTimeoutMs and a cancel after nCancelAfterMs (0: none).
tagEDGE_RUN RunEdge(CRecordingEvents* lpEvents, const tagVORLA_JOB_PROPERTY_CUPS& Prop,
                    const std::vector<const tagBITMAP*>& vecPages, const std::vector<std::string>& vecPrinter,
                    uint64_t dwTimeoutMs, int nCopies = 1, int nCancelAfterMs = 0) {
    tagEDGE_RUN Run;
    const auto tStart = std::chrono::steady_clock::now();
    Run.Printer = RunWithPrinter(VpOptions(vecPrinter), [&] {
        std::thread Canceller;
        if (nCancelAfterMs != 0)
            Canceller = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(nCancelAfterMs));
                lpEvents->m_bCancelled = true;
            });
        CLinkJob Job;
        Job.SetEvents(lpEvents);
        Job.Link().SetTimeout(dwTimeoutMs);
        int nPage = 0;
        bool bFailed = false;
        for (const tagBITMAP* lpPage : vecPages) {
            const uint64_t dwRet = Job.SendOnePageData(&Prop, lpPage, nCopies, ++nPage);
            Run.vecPageRet.push_back(dwRet);
            if ((bFailed = dwRet != 0))
                break;
        }
        if (!bFailed)
            Run.dwEndRet = Job.EndJob();
        Run.nMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tStart).count();
        if (Canceller.joinable())
            Canceller.join();
    });
    return Run;
}

}  // namespace

// A printer the backend cannot reach: the first query stays in its pipe.
// The job waits beyond every timeout, says so once, sends nothing else, and
// a cancel ends it at once.
TEST(COneJobEdgeTest, FirstReplyIsAwaitedUntilACancel) {
    CRecordingEvents Events;
    const tagTEST_PAGE Page = MakePage(672, 6);
    const tagVORLA_JOB_PROPERTY_CUPS Prop = MakeSettings(RIBBON_YMCKO, 1, 1);
    uint64_t dwRet = 0;
    int64_t nMs = 0;
    // The peer takes nothing until well after the cancel, then reads what
    // was sent.
    CPipePeer Peer;
    Peer.Stall(5500).Drain();
    {
        CFdRedirect Redirect;
        ASSERT_TRUE(Peer.Start(Redirect));
        std::thread Canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(4500));
            Events.m_bCancelled = true;
        });
        const auto tStart = std::chrono::steady_clock::now();
        CLinkJob Job;
        Job.SetEvents(&Events);
        Job.Link().SetTimeout(500);
        dwRet = Job.SendOnePageData(&Prop, &Page.Bmp, 1, 1);
        nMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tStart).count();
        Canceller.join();
        Redirect.Restore();
    }
    Peer.Join();
    EXPECT_EQ(ONEJOB_CANCELLED, dwRet);
    EXPECT_EQ(std::vector<bool>({true}), Events.m_vecWaiting);
    EXPECT_EQ(HexDump(VlBytes({0xA5, 0x00, 0x03, 0x50, 0x04, 0x00})), HexDump(Peer.Received()));
    EXPECT_GE(nMs, 4400);
    EXPECT_LT(nMs, 5500);
}

// A busy poll whose reply is lost or spoiled ends the job with that reason
// before anything further goes out, whether it comes in the readiness checks
// or right before a copy.
TEST(COneJobEdgeTest, FailedBusyPollEndsTheJob) {
    struct tagCASE {
        const char* lpFault;
        uint64_t dwWant;
        size_t nFrames;  // frames sent in all, the failed poll the last
    };
    const tagCASE kCases[] = {
        {"garbage=0x0400@2", 0x21, 2},  // readiness checks: status, busy poll
        {"noreply=0x0400@2", 0x27, 2},
        {"garbage=0x0400@6", 0x21, 9},  // before the copy
        {"noreply=0x0400@6", 0x27, 9},
    };
    const tagTEST_PAGE Page = MakePage(672, 6);
    for (const tagCASE& Case : kCases) {
        SCOPED_TRACE(Case.lpFault);
        CRecordingEvents Events;
        const tagEDGE_RUN Run = RunEdge(&Events, MakeSettings(RIBBON_YMCKO, 1, 1), {&Page.Bmp}, {Case.lpFault}, 500);
        EXPECT_EQ(std::vector<uint64_t>({Case.dwWant}), Run.vecPageRet);
        const std::vector<uint16_t> vecCodes = CodesOf(Run.Printer.vecFrames);
        EXPECT_EQ(Case.nFrames, vecCodes.size()) << CodesText(vecCodes);
        EXPECT_TRUE(FramesWith(Run.Printer.vecFrames, EJC_START_JOB).empty());
        EXPECT_TRUE(Events.m_vecPrinted.empty());
    }
}

// StartJob's reply lost or spoiled: the printer opened its job all the
// same, and the job's end names the id the printer lists as open, so the
// printer is left without a sequence error.
TEST(COneJobEdgeTest, LostStartJobReplyEndsThePrintersOwnJob) {
    for (const char* lpFault : {"noreply=0x0500", "garbage=0x0500"}) {
        SCOPED_TRACE(lpFault);
        CRecordingEvents Events;
        const tagTEST_PAGE Page = MakePage(672, 6);
        const tagEDGE_RUN Run =
            RunEdge(&Events, MakeSettings(RIBBON_YMCKO, 1, 1), {&Page.Bmp}, {lpFault, "job-id=300"}, 500);
        ASSERT_EQ(1u, Run.vecPageRet.size());
        EXPECT_NE(0u, Run.vecPageRet[0]);
        const std::vector<tagSENT_FRAME> vecEnd = FramesWith(Run.Printer.vecFrames, EJC_END_JOB);
        ASSERT_EQ(1u, vecEnd.size()) << CodesText(CodesOf(Run.Printer.vecFrames));
        EXPECT_EQ(VlBytes({0x00, 0x01, 0x2C}), vecEnd[0].vecParams);
        const auto& jReport = Run.Printer.jReport;
        EXPECT_TRUE(jReport["errors"].empty()) << jReport["errors"].dump();
        ASSERT_EQ(1u, jReport["jobs"].size());
        EXPECT_EQ("end job", jReport["jobs"][0]["ended_by"]);
        EXPECT_TRUE(Events.m_vecPrinted.empty());
    }
}

// The printer falls silent at the start of page: its end of page and end of
// job still go out, but each waits only briefly, so the job ends soon after
// the one full timeout.
TEST(COneJobEdgeTest, SilentPrinterGetsShortClosingWaits) {
    CRecordingEvents Events;
    const tagTEST_PAGE Page = MakePage(672, 6);
    const uint64_t dwTimeoutMs = 3000;
    const tagEDGE_RUN Run = RunEdge(&Events, MakeSettings(RIBBON_YMCKO, 1, 1), {&Page.Bmp},
                                    {"noreply=0x8200", "noreply=0x8201", "noreply=0x0501"}, dwTimeoutMs);
    EXPECT_EQ(std::vector<uint64_t>({0x27}), Run.vecPageRet);
    const std::vector<uint16_t> vecCodes = CodesOf(Run.Printer.vecFrames);
    ASSERT_GE(vecCodes.size(), 2u);
    EXPECT_EQ(EPC_EP, vecCodes[vecCodes.size() - 2]) << CodesText(vecCodes);
    EXPECT_EQ(EJC_END_JOB, vecCodes.back());
    // One full timeout, then about a second for each closing exchange; two
    // more full timeouts would take 6 s.
    EXPECT_GE(Run.nMs, static_cast<int64_t>(dwTimeoutMs));
    EXPECT_LT(Run.nMs, static_cast<int64_t>(dwTimeoutMs) + 2600);
}

// One print of the ribbon per printed side: a card needs as many prints as
// it has sides.
TEST(COneJobEdgeTest, RibbonCountIsCheckedAgainstTheSidesOfACard) {
    struct tagCASE {
        const char* lpName;
        uint8_t byPrintSide;
        const char* lpCount;
        uint64_t dwWant;
    };
    const tagCASE kCases[] = {
        {"two sides, one print left", 3, "count=1", ONEJOB_RIBBON_TOO_LOW},
        {"two sides, two prints left", 3, "count=2", 0},
        {"one side, one print left", 1, "count=1", 0},
        {"one side, none left", 1, "count=0", ONEJOB_RIBBON_OUT},
    };
    const tagTEST_PAGE Page = MakePage(672, 6);
    for (const tagCASE& Case : kCases) {
        SCOPED_TRACE(Case.lpName);
        CRecordingEvents Events;
        std::vector<const tagBITMAP*> vecPages(Case.byPrintSide == 3 ? 2 : 1, &Page.Bmp);
        const tagEDGE_RUN Run = RunEdge(&Events, MakeSettings(RIBBON_YMCKO, Case.byPrintSide, 3), vecPages,
                                        {Case.lpCount}, USBLINK_DEFAULT_TIMEOUT_MS);
        ASSERT_FALSE(Run.vecPageRet.empty());
        EXPECT_EQ(Case.dwWant, Run.vecPageRet[0]);
        if (Case.dwWant != 0) {
            EXPECT_TRUE(FramesWith(Run.Printer.vecFrames, EJC_START_JOB).empty());
        } else {
            EXPECT_TRUE(Run.Printer.jReport["errors"].empty()) << Run.Printer.jReport["errors"].dump();
            const auto& jJobs = Run.Printer.jReport["jobs"];
            ASSERT_EQ(1u, jJobs.size());
            EXPECT_EQ(0u, jJobs[0]["ribbon_count_after"]);
        }
    }
}

// A card counts as printed with the copies whose printer job ended well,
// and a card stopped before printing counts not at all.
TEST(COneJobEdgeTest, CardsCountWithTheCopiesPrinted) {
    struct tagCASE {
        const char* lpName;
        std::vector<std::string> vecPrinter;
        std::vector<std::vector<int>> vecPrinted;
    };
    const tagCASE kCases[] = {
        {"both copies of both cards", {}, {{1, 2, 2}, {3, 4, 2}}},
        // The jam after the first card's first copy stops its second copy.
        {"jam after the first copy", {"alert-after-card=hex:0502@1"}, {{1, 2, 1}}},
        {"no flipper", {"flipper=0"}, {}},
        {"ribbon that does not fit", {"ribbon=0x02"}, {}},
    };
    const tagTEST_PAGE Page = MakePage(672, 6);
    for (const tagCASE& Case : kCases) {
        SCOPED_TRACE(Case.lpName);
        CRecordingEvents Events;
        RunEdge(&Events, MakeSettings(RIBBON_YMCKO, 3, 3), {&Page.Bmp, &Page.Bmp, &Page.Bmp, &Page.Bmp},
                Case.vecPrinter, USBLINK_DEFAULT_TIMEOUT_MS, 2);
        EXPECT_EQ(Case.vecPrinted, Events.m_vecPrinted);
    }
}
