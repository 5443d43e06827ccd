// COneJob's queries outside a card against the virtual printer: the
// printer's state and ribbon on demand (no printer job, one status query, no
// busy wait) and the prints left once more after a job that printed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CUsbLink.h"
#include "DravoCmd.h"
#include "JobTestSupport.h"

namespace {

// Events that keep what the query reports.
class CQueryEvents : public CJobEvents {
public:
    bool IsCancelled() override { return false; }
    void OnPrinterState(uint64_t dwState, uint64_t dwBusyPolls) override {
        m_vecStates.push_back(dwState);
        m_dwBusyPolls += dwBusyPolls;
    }
    void OnCheckingRibbon() override {}
    void OnRibbon(uint8_t byRibbon, uint64_t dwRemain) override { m_vecRibbons.push_back({byRibbon, dwRemain}); }
    void OnPrintingCard(uint64_t, int, int) override {}
    void OnWaitingForPrinter(bool) override {}
    void OnCardPrinted(int, int, int) override {}

    std::vector<uint64_t> m_vecStates;
    uint64_t m_dwBusyPolls = 0;
    std::vector<std::pair<uint8_t, uint64_t>> m_vecRibbons;  // code, prints left
};

// COneJob with its link reachable, so that a silent printer is given up
// on quickly.
class CQueryJob : public COneJob {
public:
    CUsbLink& Link() { return *m_Usb; }
};

struct tagQUERY_RUN {
    uint64_t dwRet = 0;
    CQueryEvents Events;
    tagPRINTER_RUN Printer;
};

tagQUERY_RUN RunQuery(uint8_t byJobRibbon, const std::vector<std::string>& vecPrinter) {
    tagQUERY_RUN Run;
    Run.Printer = RunWithPrinter(VpOptions(vecPrinter), [&] {
        CQueryJob Job;
        Job.SetEvents(&Run.Events);
        Job.Link().SetTimeout(300);
        const tagVORLA_JOB_PROPERTY_CUPS Prop = MakeSettings(byJobRibbon, 3, 1);
        Run.dwRet = Job.QueryPrinterState(&Prop);
    });
    return Run;
}

}  // namespace

TEST(COneJobQueryTest, ReportsStateAndRibbonWithoutAPrinterJob) {
    struct tagCASE {
        const char* lpName;
        uint8_t byJobRibbon;
        std::vector<std::string> vecPrinter;
        uint64_t dwWant;                                       // the query's result
        std::vector<uint64_t> vecStates;                       // OnPrinterState
        std::vector<std::pair<uint8_t, uint64_t>> vecRibbons;  // OnRibbon
        std::vector<uint16_t> vecCodes;                        // what the printer received
    };
    const std::vector<uint16_t> kAll = {EQS_STATUS, EQS_RIBBON_TYPE, EQS_RIBBON_COUNT};
    const tagCASE kCases[] = {
        {"ready", RIBBON_YMCKO, {"count=42"}, 0, {0}, {{0x01, 42}}, kAll},
        // A two-sided job's need of two prints is no concern of a query.
        {"one print left", RIBBON_YMCKO, {"count=1"}, 0, {0}, {{0x01, 1}}, kAll},
        {"ribbon used up", RIBBON_YMCKO, {"count=0"}, ONEJOB_RIBBON_OUT, {0}, {{0x01, 0}}, kAll},
        // A K ribbon is reported as it is: a query has no ribbon type to
        // hold it against.
        {"ribbon of another type", RIBBON_YMCKO, {"ribbon=0x02", "count=9"}, 0, {0}, {{0x02, 9}}, kAll},
        // An alert is the printer's state; the ribbon is still read.
        {"card jam",
         RIBBON_YMCKO,
         {"alert=0x00030000", "count=5"},
         0x00030000,
         {0x00030000},
         {{0x01, 5}},
         {EQS_STATUS, EQS_ALERT_08, EQS_RIBBON_TYPE, EQS_RIBBON_COUNT}},
        // A busy printer is not waited for.
        {"busy", RIBBON_YMCKO, {"busy=5", "count=7"}, 0, {0}, {{0x01, 7}}, kAll},
        // No reply at all: nothing more is asked.
        {"silent", RIBBON_YMCKO, {"noreply=0x0400"}, USBLINK_READ_NONE, {USBLINK_READ_NONE}, {}, {EQS_STATUS}},
        // A ribbon query that fails says nothing about the ribbon.
        {"garbled count", RIBBON_YMCKO, {"garbage=0x040B"}, 0x21, {0}, {}, kAll},
    };
    for (const tagCASE& Case : kCases) {
        SCOPED_TRACE(Case.lpName);
        const tagQUERY_RUN Run = RunQuery(Case.byJobRibbon, Case.vecPrinter);
        EXPECT_EQ(Case.dwWant, Run.dwRet);
        EXPECT_EQ(Case.vecStates, Run.Events.m_vecStates);
        EXPECT_EQ(0u, Run.Events.m_dwBusyPolls);
        EXPECT_EQ(Case.vecRibbons, Run.Events.m_vecRibbons);
        EXPECT_EQ(Case.vecCodes, CodesOf(Run.Printer.vecFrames)) << CodesText(CodesOf(Run.Printer.vecFrames));
        EXPECT_TRUE(Run.Printer.jReport["jobs"].empty());
    }
}

TEST(COneJobQueryTest, PrintsLeftAreAskedOnceAfterAJobThatPrinted) {
    struct tagCASE {
        const char* lpName;
        int nPages;
        uint8_t byPrintSide;
        int nCopies;
        std::vector<std::string> vecPrinter;
        std::vector<std::pair<uint8_t, uint64_t>> vecRibbons;  // before the job, after it
    };
    const tagCASE kCases[] = {
        {"one-sided card", 1, 1, 1, {"count=20"}, {{0x01, 20}, {0x01, 19}}},
        {"two-sided card, two copies", 2, 3, 2, {"count=20"}, {{0x01, 20}, {0x01, 16}}},
        // The last print used: the count after the job is 0.
        {"last print", 1, 1, 1, {"count=1"}, {{0x01, 1}, {0x01, 0}}},
        // A copy that failed may have used the ribbon: it is asked as well.
        {"card jam after the first card",
         1,
         1,
         3,
         {"count=20", "alert-after-card=0x00030000@1"},
         {{0x01, 20}, {0x01, 19}}},
        // Nothing printed: no second question.
        {"flipper missing", 2, 3, 1, {"count=20", "flipper=0"}, {{0x01, 20}}},
    };
    const tagTEST_PAGE Page = MakePage(672, 8);
    for (const tagCASE& Case : kCases) {
        SCOPED_TRACE(Case.lpName);
        CQueryEvents Events;
        uint64_t dwAfter = 0;
        const tagPRINTER_RUN Printer = RunWithPrinter(VpOptions(Case.vecPrinter), [&] {
            COneJob Job;
            Job.SetEvents(&Events);
            // Colour on both sides: every selected side is printed.
            const tagVORLA_JOB_PROPERTY_CUPS Prop = MakeSettings(RIBBON_YMCKO, Case.byPrintSide, 3);
            uint64_t dwRet = 0;
            for (int n = 1; n <= Case.nPages && dwRet == 0; ++n)
                dwRet = Job.SendOnePageData(&Prop, &Page.Bmp, Case.nCopies, n);
            if (dwRet == 0)
                dwRet = Job.EndJob();
            dwAfter = Job.ReportRemainingPrints(dwRet);
        });
        EXPECT_EQ(Case.vecRibbons, Events.m_vecRibbons);
        const std::vector<uint16_t> vecCodes = CodesOf(Printer.vecFrames);
        const bool bAsked = Case.vecRibbons.size() == 2;
        EXPECT_EQ(bAsked ? USBLINK_READ_OK : 0u, dwAfter);
        // The question after the job is the stream's last frame, and its only one more.
        EXPECT_EQ(bAsked ? 2u : 1u, FramesWith(Printer.vecFrames, EQS_RIBBON_COUNT).size()) << CodesText(vecCodes);
        if (bAsked) {
            EXPECT_EQ(EQS_RIBBON_COUNT, vecCodes.back()) << CodesText(vecCodes);
        }
    }
}

TEST(COneJobQueryTest, NoQuestionAfterAPrinterThatFellSilent) {
    // The printer stops answering inside the card: the job's result says
    // so, and no further exchange waits out the timeout again.
    CQueryEvents Events;
    uint64_t dwRet = 0, dwAfter = 1;
    const tagTEST_PAGE Page = MakePage(672, 8);
    const tagPRINTER_RUN Printer = RunWithPrinter(VpOptions({"count=20", "noreply=0x8200"}), [&] {
        CQueryJob Job;
        Job.SetEvents(&Events);
        Job.Link().SetTimeout(300);
        const tagVORLA_JOB_PROPERTY_CUPS Prop = MakeSettings(RIBBON_YMCKO, 1, 1);
        dwRet = Job.SendOnePageData(&Prop, &Page.Bmp, 1, 1);
        dwAfter = Job.ReportRemainingPrints(dwRet);
    });
    EXPECT_EQ(USBLINK_READ_NONE, dwRet);
    EXPECT_EQ(0u, dwAfter);
    EXPECT_EQ(1u, FramesWith(Printer.vecFrames, EQS_RIBBON_COUNT).size());
}
