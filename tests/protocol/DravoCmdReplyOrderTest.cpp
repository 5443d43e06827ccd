// Replies that come late or not at all: a reply must echo the code of the
// command it answers, a reply that timed out is drained before the next
// command, the first reply of a job can be waited for without limit (and
// without sending the command again) until a cancel, and the busy poll and
// the open-job query report their failures.
#include <atomic>
#include <chrono>
#include <thread>

#include "DravoCmdFixture.h"

namespace {

typedef std::chrono::steady_clock CClock;

int64_t MsSince(CClock::time_point tStart) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(CClock::now() - tStart).count();
}

const VecBytes kCaliFrame = CmdFrame(0x8001, {0x02});

// A reply to another command is no answer: 33, and what came with it is
// dropped, so the next exchange meets its own reply.
TEST_F(CDravoCmdTest, ReplyEchoingAnotherCommandIsGarbled) {
    uint8_t byFirst = 0, bySecond = 0;
    VecBytes vecSecond;
    Run(Then({{Peer::Take(kStatusFrame.size()), Peer::Send(EchoReply(0x8001, {0x01, 0x02, 0x03}))},
              Answer(kStatusFrame, EchoReply(0x0400, {0x00, 0x00, 0x04}))}),
        [&] {
            byFirst = m_Cmd.DoCommand0(0x0400);
            bySecond = m_Cmd.DoCommand0(0x0400);
            vecSecond = Payload();
        });
    EXPECT_EQ(33, byFirst);
    EXPECT_EQ(32, bySecond);
    EXPECT_EQ(HexDump({0x00, 0x00, 0x04}), HexDump(vecSecond));
}

// The echo is checked on the replies of the data-block commands too.
TEST_F(CDravoCmdTest, DataBlockHeaderReplyMustEchoItsCode) {
    const VecBytes vecData = Pattern(672);
    uint8_t byRet = 0;
    Run({Peer::Take(11), Peer::Send(EchoReply(0x8200))},
        [&] { byRet = m_Cmd.ExtSendExtPrintData(0, 1, vecData.data(), vecData.size()); });
    EXPECT_EQ(33, byRet);
    // The data did not follow the refused reply.
    ASSERT_FALSE(Units().empty());
    EXPECT_EQ(11u, Units()[0].size());
    EXPECT_EQ(1u, Units().size()) << Pieces();
}

// A reply that comes after its timeout is dropped before the next command
// goes out; without the drain the next command would read it (and refuse
// it for its code).
TEST_F(CDravoCmdTest, LateReplyIsDrainedBeforeTheNextCommand) {
    m_Link.SetTimeout(200);
    uint8_t byFirst = 0, bySecond = 0;
    VecBytes vecSecond;
    Run(Then({{Peer::Take(kStatusFrame.size()), Peer::Delay(400), Peer::Send(EchoReply(0x0400, {0x80, 0, 0}))},
              Answer(kCaliFrame, EchoReply(0x8001, Pattern(14)))}),
        [&] {
            byFirst = m_Cmd.DoCommand0(0x0400);
            // The late reply is on the back channel before the next command.
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            bySecond = m_Cmd.DoCommand1(0x8001, 0x02);
            vecSecond = Payload();
        });
    EXPECT_EQ(39, byFirst);
    EXPECT_EQ(32, bySecond);
    EXPECT_EQ(HexDump(Pattern(14)), HexDump(vecSecond));
}

struct tagWAIT_NOTICES {
    std::vector<bool> vecNotices;
};

void NoteWait(void* lpContext, bool bWaiting) {
    static_cast<tagWAIT_NOTICES*>(lpContext)->vecNotices.push_back(bWaiting);
}

// The first reply is waited for far beyond the timeout, the command goes out
// once, and the waiting is announced and withdrawn. The next exchange has
// the timeout again.
TEST_F(CDravoCmdTest, PatientReplyWaitsBeyondTheTimeoutWithoutResending) {
    m_Link.SetTimeout(200);
    tagWAIT_NOTICES Notices;
    uint8_t byFirst = 0, bySecond = 0;
    int64_t nFirstMs = 0, nSecondMs = 0;
    Run(Then({{Peer::Take(kStatusFrame.size()), Peer::Quiet(900), Peer::Send(EchoReply(0x0400, {0, 0, 0}))},
              {Peer::Take(kStatusFrame.size()), Peer::Delay(1500)}}),
        [&] {
            CClock::time_point tStart = CClock::now();
            m_Cmd.WaitPatientlyForNextReply(100, &NoteWait, &Notices);
            byFirst = m_Cmd.DoCommand0(0x0400);
            nFirstMs = MsSince(tStart);
            tStart = CClock::now();
            bySecond = m_Cmd.DoCommand0(0x0400);
            nSecondMs = MsSince(tStart);
        });
    EXPECT_EQ(32, byFirst);
    EXPECT_GE(nFirstMs, 850);
    EXPECT_EQ(std::vector<bool>({true, false}), Notices.vecNotices);
    // Two status frames in all: the first was not sent again while waiting.
    ASSERT_EQ(2u, Units().size()) << Pieces();
    EXPECT_EQ(HexDump(kStatusFrame), HexDump(Units()[0]));
    EXPECT_EQ(HexDump(kStatusFrame), HexDump(Units()[1]));
    // Not waited for patiently: the timeout.
    EXPECT_EQ(39, bySecond);
    EXPECT_LT(nSecondMs, 1000);
}

// A cancel ends the patient wait within a slice of the cancel check; the
// waiting notice stays (the job ends).
TEST_F(CDravoCmdTest, CancelEndsThePatientWait) {
    std::atomic<bool> bCancelled(false);
    m_Link.SetCancelCheck([](void* lp) { return static_cast<std::atomic<bool>*>(lp)->load(); }, &bCancelled);
    tagWAIT_NOTICES Notices;
    uint8_t byRet = 0;
    int64_t nMs = 0;
    Run({Peer::Stall(5000)}, [&] {
        std::thread Canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            bCancelled = true;
        });
        const CClock::time_point tStart = CClock::now();
        m_Cmd.WaitPatientlyForNextReply(100, &NoteWait, &Notices);
        byRet = m_Cmd.DoCommand0(0x0400);
        nMs = MsSince(tStart);
        Canceller.join();
    });
    m_Link.SetCancelCheck(nullptr, nullptr);
    EXPECT_EQ(39, byRet);
    EXPECT_EQ(std::vector<bool>({true}), Notices.vecNotices);
    // The cancel came after 600 ms; the wait ended within a second of it.
    EXPECT_GE(nMs, 550);
    EXPECT_LT(nMs, 1600);
}

TEST_F(CDravoCmdTest, QueryBusyReportsEveryOutcome) {
    struct tagCASE {
        const char* lpName;
        VecScript vecScript;
        uint8_t byWant;
        bool bBusy;
    };
    const tagCASE kCases[] = {
        {"busy", Answer(kStatusFrame, EchoReply(0x0400, {0x80, 0, 0})), 32, true},
        {"idle", Answer(kStatusFrame, EchoReply(0x0400, {0x00, 0x02, 0})), 32, false},
        {"reply without the three bytes", Answer(kStatusFrame, EchoReply(0x0400, {0x80})), 34, false},
        {"garbled reply", Answer(kStatusFrame, {0x5A, 0x00, 0x06, 0x50, 0x04, 0x00, 0x80, 0, 0}), 33, false},
        {"no reply", {Peer::Take(kStatusFrame.size())}, 39, false},
    };
    for (const tagCASE& Case : kCases) {
        SCOPED_TRACE(Case.lpName);
        bool bBusy = !Case.bBusy;
        uint8_t byRet = 0;
        Run(Case.vecScript, [&] { byRet = m_Cmd.QueryBusy(&bBusy); });
        EXPECT_EQ(Case.byWant, byRet);
        EXPECT_EQ(Case.bBusy, bBusy);
    }
}

TEST_F(CDravoCmdTest, QueryOpenJobIdFindsTheOpenJob) {
    const VecBytes vecFrame = CmdFrame(0x0503, {0x00, 0x00, 0x00});
    struct tagCASE {
        const char* lpName;
        VecScript vecScript;
        uint8_t byWant;
        bool bFound;
        uint16_t wJobId;
    };
    const tagCASE kCases[] = {
        {"open job after a suspended one", Answer(vecFrame, EchoReply(0x0503, {2, 0, 0, 7, 3, 0, 0x01, 0x2C, 1})), 32,
         true, 300},
        {"only a suspended job", Answer(vecFrame, EchoReply(0x0503, {1, 0, 0, 7, 3})), 32, false, 0},
        {"empty list", Answer(vecFrame, EchoReply(0x0503, {0})), 32, false, 0},
        {"no payload", Answer(vecFrame, EchoReply(0x0503)), 32, false, 0},
        // The count promises more entries than came: only whole ones count.
        {"count beyond the entries", Answer(vecFrame, EchoReply(0x0503, {3, 0, 0, 5, 1, 0, 0})), 32, true, 5},
        {"entry cut short", Answer(vecFrame, EchoReply(0x0503, {1, 0, 0, 5})), 32, false, 0},
        {"no reply", {Peer::Take(vecFrame.size())}, 39, false, 0},
    };
    for (const tagCASE& Case : kCases) {
        SCOPED_TRACE(Case.lpName);
        bool bFound = !Case.bFound;
        uint16_t wJobId = 0xFFFF;
        uint8_t byRet = 0;
        Run(Case.vecScript, [&] { byRet = m_Cmd.QueryOpenJobId(&wJobId, &bFound); });
        EXPECT_EQ(Case.byWant, byRet);
        EXPECT_EQ(Case.bFound, bFound);
        EXPECT_EQ(Case.wJobId, wJobId);
    }
}

}  // namespace
