// Status and alert decoding of CDravoCmd: CheckDeviceStatus, CheckDeviceAlert,
// QueryBusy and WaitBusy against the scripted printer peer.
#include "DravoCmdFixture.h"

namespace {

// Alert payload of nine bytes with the four characters in bytes 5 to 8.
VecBytes AlertWithDigits(const VecBytes& vecHead, const char* lpDigits) {
    // Copies the head and appends exactly four characters of lpDigits, without the terminating
    // null. A five-byte head therefore puts the digits at indexes 5 to 8 and gives a nine-byte
    // payload: {0x01, 0x00, 0x00, 0x05, 0x00} plus "0301" is nine bytes.
    VecBytes vec = vecHead;
    vec.insert(vec.end(), lpDigits, lpDigits + 4);
    return vec;
}

// ------------------------------------------------------------ CheckDeviceStatus

struct tagSTATUS_CASE {
    const char* lpName;
    VecScript vecStatusReply;  // the peer's answer to the status frame
    uint16_t wAlert;           // alert query expected next, 0 for none
    VecScript vecAlertReply;   // the peer's answer to it
    // Value CheckDeviceStatus must return: 0 when nothing is wrong or an alert was decoded, 3115
    // for S0 bit 0x04, and 63 when a query fails.
    uint64_t dwWant;
    // Value CheckDeviceStatus must write through its pointer: the decoded alert, 0, or on a failed
    // query the exchange's code (39 for no reply, 33 for a bad start byte, 34 for a short
    // payload).
    uint64_t dwWantState;
};

// Status replies carry three bytes, S0, S1 and S2. A decoded alert is the 24-bit code in alert
// bytes 1 to 3, so {0x01, 0x08, 0x01, 0x03} gives 0x00080103. Only four hex digits at bytes 5 to 8
// replace that code: "03G1" or a payload ending after three digits falls back to 0x05. In "S2
// before S1", S2 0x0C holds both 0x04 and 0x08 and S1 0x0A holds 0x02 and 0x08; 0x0408 is
// expected, so S2 0x04 is checked first.
const tagSTATUS_CASE kStatusCases[] = {
    // No error bits.
    {"all clear", Reply({0x00, 0x00, 0x00}), 0, {}, 0, 0},
    {"busy bits only", Reply({0x81, 0x00, 0x00}), 0, {}, 0, 0},
    {"bits outside the error masks", Reply({0x1A, 0xF4, 0xF1}), 0, {}, 0, 0},
    // The first error bit in order chooses the alert query.
    {"S2 0x02", Reply({0x00, 0x00, 0x02}), 0x0407, Reply({0x01, 0x08, 0x01, 0x03}), 0, 0x00080103},
    {"S2 0x04", Reply({0x00, 0x00, 0x04}), 0x0408, Reply({0x01, 0x00, 0x05, 0x05}), 0, 0x00000505},
    {"S2 before S1", Reply({0x00, 0x0A, 0x0C}), 0x0408, Reply({0x01, 0x00, 0x00, 0x02}), 0, 0x00000002},
    {"S2 0x08", Reply({0x64, 0x0B, 0x08}), 0x0406, Reply({0x01, 0x00, 0x00, 0x06}), 0, 0x00000006},
    {"S1 0x02", Reply({0x64, 0x0B, 0x00}), 0x0405, Reply({0x01, 0x00, 0x00, 0x05}), 0, 0x00000005},
    {"S1 0x08", Reply({0x64, 0x09, 0x00}), 0x0403, Reply({0x01, 0x00, 0x00, 0x03}), 0, 0x00000003},
    {"S1 0x01", Reply({0x64, 0x01, 0x00}), 0x040A, Reply({0x01, 0x00, 0x00, 0x0A}), 0, 0x0000000A},
    // S0 bits without an alert query.
    {"S0 0x04 alone", Reply({0x04, 0x00, 0x00}), 0, {}, 3115, 0},
    {"S0 0x04 with 0x20", Reply({0x24, 0x00, 0x00}), 0, {}, 3115, 0},
    {"S0 0x20", Reply({0x20, 0x00, 0x00}), 0, {}, 0, 0},
    {"S0 0x40", Reply({0x40, 0x00, 0x00}), 0, {}, 0, 0},
    // Alert replies that count as no error.
    {"alert flag 0", Reply({0x00, 0x00, 0x02}), 0x0407, Reply({0x00, 0x08, 0x01, 0x03, 0x00, '0', '3', '0', '1'}), 0,
     0},
    {"ribbon just inserted", Reply({0x00, 0x00, 0x02}), 0x0407, Reply({0x01, 0x08, 0x00, 0x07}), 0, 0},
    {"ribbon just inserted, slave", Reply({0x00, 0x00, 0x02}), 0x0407, Reply({0x01, 0x08, 0x02, 0x07}), 0, 0},
    {"just-inserted code wins over digits", Reply({0x00, 0x00, 0x02}), 0x0407,
     Reply(AlertWithDigits({0x01, 0x08, 0x00, 0x07, 0x00}, "0301")), 0, 0},
    {"alert without payload", Reply({0x00, 0x00, 0x02}), 0x0407, Reply({}), 0, 0},
    // Short alert payloads count as none; the status bytes still in the
    // reply buffer must not complete them.
    {"alert of 2 bytes", Reply({0x00, 0x00, 0x02}), 0x0407, Reply({0x01, 0x08}), 0, 0},
    {"alert of 3 bytes", Reply({0x00, 0x00, 0x02}), 0x0407, Reply({0x01, 0x08, 0x01}), 0, 0},
    // Four hex digits in bytes 5 to 8.
    {"digits 0301", Reply({0x00, 0x00, 0x02}), 0x0407, Reply(AlertWithDigits({0x01, 0x00, 0x00, 0x05, 0x00}, "0301")),
     0, 0x0301},
    {"digits in lower case", Reply({0x00, 0x00, 0x02}), 0x0407,
     Reply(AlertWithDigits({0x01, 0x00, 0x00, 0x05, 0x00}, "0a0b")), 0, 0x0A0B},
    {"digits then more bytes", Reply({0x00, 0x00, 0x02}), 0x0407,
     Reply(JoinBytes({AlertWithDigits({0x01, 0x00, 0x00, 0x05, 0x00}, "0505"), {'9', '9', 0x00}})), 0, 0x0505},
    {"no hex digits", Reply({0x00, 0x00, 0x02}), 0x0407, Reply(AlertWithDigits({0x01, 0x00, 0x00, 0x05, 0x00}, "WXYZ")),
     0, 0x00000005},
    {"one byte of digits", Reply({0x00, 0x00, 0x02}), 0x0407,
     Reply(AlertWithDigits({0x01, 0x00, 0x00, 0x05, 0x00}, "03G1")), 0, 0x00000005},
    {"exactly 8 bytes", Reply({0x00, 0x00, 0x02}), 0x0407, Reply({0x01, 0x00, 0x00, 0x05, 0x00, '0', '3', '0'}), 0,
     0x00000005},
    // Failed queries: 63 with the exchange's code.
    {"status: no reply", {Peer::CloseReply()}, 0, {}, 63, 39},
    {"status: bad start byte", {Peer::Send({0x5A, 0x00, 0x06, 0, 0, 0, 0, 0, 2})}, 0, {}, 63, 33},
    {"status: short payload", {Peer::Send({0xA5, 0x00, 0x06, 0, 0, 0, 0x00}), Peer::CloseReply()}, 0, {}, 63, 34},
    {"status: no payload", Reply({}), 0, {}, 63, 0},
    {"status: two bytes only", Reply({0x00, 0x08}), 0, {}, 63, 0},
    {"alert: no reply", Reply({0x00, 0x00, 0x02}), 0x0407, {Peer::CloseReply()}, 63, 39},
    {"alert: bad start byte", Reply({0x00, 0x00, 0x02}), 0x0407, {Peer::Send({0x5A, 0x00, 0x03, 0, 0, 0})}, 63, 33},
};

TEST_F(CDravoCmdTest, CheckDeviceStatusDecodesStatusAndAlert) {
    for (const auto& c : kStatusCases) {
        SCOPED_TRACE(c.lpName);
        // The peer first swallows exactly the status frame's bytes and then plays the case's
        // reply, so the frame the filter wrote can be compared whole.
        VecScript vecScript = Then({{Peer::Take(kStatusFrame.size())}, c.vecStatusReply});
        std::vector<VecBytes> vecWant = {kStatusFrame};
        if (c.wAlert) {
            // The alert query frame is built from the code's high and low bytes; for 0x0407 it is
            // A5 00 03 50 04 07.
            const VecBytes vecAlert = {
                0xA5, 0x00, 0x03, 0x50, static_cast<uint8_t>(c.wAlert >> 8), static_cast<uint8_t>(c.wAlert)};
            vecScript = Then({vecScript, {Peer::Take(vecAlert.size())}, c.vecAlertReply});
            vecWant.push_back(vecAlert);
        }
        // Sentinels that match no expected value, so any case where the method leaves a result
        // unwritten fails.
        uint64_t dwState = 0xDEAD;
        uint64_t dwRet = 0xBEEF;
        Run(vecScript, [&] { dwRet = m_Cmd.CheckDeviceStatus(&dwState); });
        EXPECT_EQ(c.dwWant, dwRet);
        EXPECT_EQ(c.dwWantState, dwState);
        // No alert query beyond the one expected.
        EXPECT_EQ(HexDumpPieces(vecWant), Pieces());
    }
}

// With no destination the alert is still asked for and decoded; two units prove the second
// exchange happened, and the return is 0.
TEST_F(CDravoCmdTest, CheckDeviceStatusAcceptsNoDestination) {
    uint64_t dwRet = 0;
    Run(Then({Answer(kStatusFrame, RspFrame({0x00, 0x00, 0x02})),
              Answer(CmdFrame(0x0407), RspFrame({0x01, 0x08, 0x01, 0x03}))}),
        [&] { dwRet = m_Cmd.CheckDeviceStatus(nullptr); });
    EXPECT_EQ(0u, dwRet);
    EXPECT_EQ(2u, Units().size());
}

// A short status reply after a full one must not be completed by the bytes
// the earlier reply left in the buffer.
TEST_F(CDravoCmdTest, ShortStatusAfterAlertIsNotReadAsAnError) {
    // Started at 1 so the expected zeros show the values were written. The second call must
    // overwrite the 0x00080103 left by the first with 0 while returning 63, as a one-byte status
    // reply does.
    uint64_t dwFirst = 1, dwSecond = 1, dwState = 1;
    Run(Then({Answer(kStatusFrame, RspFrame({0x00, 0x00, 0x02})),
              Answer(CmdFrame(0x0407), RspFrame({0x01, 0x08, 0x01, 0x03})), Answer(kStatusFrame, RspFrame({0x00}))}),
        [&] {
            dwFirst = m_Cmd.CheckDeviceStatus(&dwState);
            dwSecond = m_Cmd.CheckDeviceStatus(&dwState);
        });
    EXPECT_EQ(0u, dwFirst);
    EXPECT_EQ(63u, dwSecond);
    EXPECT_EQ(0u, dwState);
    EXPECT_EQ(HexDumpPieces({kStatusFrame, CmdFrame(0x0407), kStatusFrame}), Pieces());
}

TEST_F(CDravoCmdTest, CheckDeviceAlertAsksTheGivenQuery) {
    uint64_t dwState = 0;
    uint64_t dwRet = 1;
    // Byte 4 is 0x7F rather than 0x00, and the digits "0E0F" are still read, giving 0x0E0F.
    Run(Answer(CmdFrame(0x0406), RspFrame(AlertWithDigits({0x01, 0x00, 0x00, 0x05, 0x7F}, "0E0F"))),
        [&] { dwRet = m_Cmd.CheckDeviceAlert(0x0406, &dwState); });
    EXPECT_EQ(0u, dwRet);
    EXPECT_EQ(0x0E0Fu, dwState);
    EXPECT_EQ(HexDumpPieces({CmdFrame(0x0406)}), Pieces());
    // The 24-bit code is traced before the digits are read.
    EXPECT_NE(std::string::npos, Trace().find("In CDravoCmd::CheckDeviceAlert(), dwErrState = 0x00000005,\n"));
}

// The closing line of CheckDeviceStatus is written only once an error bit
// was seen; an alert reply with flag 0 or a just-inserted code returns
// without the closing line of CheckDeviceAlert.
struct tagSTATUS_LOG_CASE {
    const char* lpName;
    VecBytes vecStatus;
    VecBytes vecAlert;  // empty: no alert query
    // Whether "End CheckDeviceStatus" must appear. Only an error bit leads there, so "all clear"
    // has none.
    bool bStatusEnd;
    // Whether "End CheckDeviceAlert" with the decoded code must appear. Flag 0 and the
    // just-inserted code return before it.
    bool bAlertEnd;
};

const tagSTATUS_LOG_CASE kStatusLogCases[] = {
    {"all clear", {0x00, 0x00, 0x00}, {}, false, false},
    {"S0 0x20", {0x20, 0x00, 0x00}, {}, true, false},
    {"S0 0x04", {0x04, 0x00, 0x00}, {}, true, false},
    {"alert decoded", {0x00, 0x00, 0x02}, {0x01, 0x08, 0x01, 0x03}, true, true},
    {"alert flag 0", {0x00, 0x00, 0x02}, {0x00, 0x08, 0x01, 0x03}, true, false},
    {"ribbon just inserted", {0x00, 0x00, 0x02}, {0x01, 0x08, 0x00, 0x07}, true, false},
};

TEST_F(CDravoCmdTest, CheckDeviceStatusLogLines) {
    for (const auto& c : kStatusLogCases) {
        SCOPED_TRACE(c.lpName);
        VecScript vecScript = Answer(kStatusFrame, RspFrame(c.vecStatus));
        if (!c.vecAlert.empty())
            vecScript = Then({vecScript, Answer(CmdFrame(0x0407), RspFrame(c.vecAlert))});
        uint64_t dwRet = 0;
        const std::string strLog =
            WithLinkLog(1, [&] { Run(vecScript, [&] { dwRet = m_Cmd.CheckDeviceStatus(nullptr); }); });
        EXPECT_NE(std::string::npos, strLog.find("==>Begin CheckDeviceStatus()\n"));
        // Built from the value actually returned, so the check holds for 0 and 3115 alike.
        const std::string strEnd = "==>End CheckDeviceStatus(), dwReturn = " + std::to_string(dwRet) + ",\n\n";
        EXPECT_EQ(c.bStatusEnd, strLog.find(strEnd) != std::string::npos) << strLog;
        // The alert's opening line must appear exactly when an alert query was scripted.
        EXPECT_EQ(!c.vecAlert.empty(), strLog.find("==>In CheckDeviceAlert()\n") != std::string::npos);
        EXPECT_EQ(c.bAlertEnd,
                  strLog.find("==>End CheckDeviceAlert(), dwErrState = 0x00080103,\n\n") != std::string::npos);
    }
}

// ------------------------------------------------------------ QueryBusy

struct tagBUSY_CASE {
    const char* lpName;
    VecScript vecReply;
    bool bWant;
};

// S0 bits 0x80 and 0x01 mark busy. 0xE5 holds 0x80 and 0x01 and counts as busy despite error bits,
// while 0x7E holds neither. Missing or broken replies report not busy.
const tagBUSY_CASE kBusyCases[] = {
    {"S0 0x80", Reply({0x80, 0x00, 0x00}), true},
    {"S0 0x01", Reply({0x01, 0x00, 0x00}), true},
    {"S0 0x81 with errors", Reply({0xE5, 0x0B, 0x0E}), true},
    {"error bits alone", Reply({0x7E, 0x0B, 0x0E}), false},
    {"idle", Reply({0x00, 0x00, 0x00}), false},
    {"no payload", Reply({}), false},
    {"one byte only", Reply({0x80}), false},
    {"no reply", {Peer::CloseReply()}, false},
    {"bad start byte", {Peer::Send({0x5A, 0x00, 0x06, 0, 0, 0, 0x80, 0, 0})}, false},
};

TEST_F(CDravoCmdTest, QueryBusyReadsTheBusyBits) {
    for (const auto& c : kBusyCases) {
        SCOPED_TRACE(c.lpName);
        // Starts as the opposite of the expected answer, so a QueryBusy that never writes bBusy
        // fails.
        bool bBusy = !c.bWant;
        Run(Then({{Peer::Take(kStatusFrame.size())}, c.vecReply}), [&] { m_Cmd.QueryBusy(&bBusy); });
        EXPECT_EQ(c.bWant, bBusy);
        EXPECT_EQ(HexDumpPieces({kStatusFrame}), Pieces());
    }
}

// ------------------------------------------------------------ WaitBusy

struct tagWAIT_CASE {
    const char* lpName;
    bool bStopOnError;
    // Each entry is one status poll's reply. The script and the expected frames grow by one status
    // frame per entry, so extra or missing polls show up in Pieces().
    std::vector<VecScript> vecReplies;  // one per status poll
    // Return of WaitBusy: 1 once it stops waiting normally, otherwise the failed exchange's code
    // (39 for no reply, 33 for a bad start byte).
    uint8_t byWant;
    // Every poll that finds the printer busy, or gives too short a payload, is followed by one
    // pause; the last poll is not. "no payload polls again" therefore pauses twice. With
    // bStopOnError set, an error bit ends the wait at once with 1 and no pause.
    uint64_t dwPauses;  // pauses of the poll interval
};

const tagWAIT_CASE kWaitCases[] = {
    {"ready at once", false, {Reply({0x00, 0x00, 0x00})}, 1, 0},
    {"busy three times, then ready",
     false,
     {Reply({0x80, 0, 0}), Reply({0x01, 0, 0}), Reply({0x81, 0, 0}), Reply({0x00, 0, 0})},
     1,
     3},
    {"error while busy stops", true, {Reply({0x80, 0x00, 0x02})}, 1, 0},
    {"error while busy, flag off", false, {Reply({0x80, 0x00, 0x02}), Reply({0x00, 0x00, 0x02})}, 1, 1},
    {"no payload polls again", false, {Reply({}), Reply({0x80}), Reply({0x00, 0x00, 0x00})}, 1, 2},
    {"failed poll ends the wait", true, {Reply({0x80, 0, 0}), {Peer::CloseReply()}}, 39, 1},
    {"bad reply ends the wait", false, {{Peer::Send({0x5A, 0, 3, 0, 0, 0})}}, 33, 0},
};

TEST_F(CDravoCmdTest, WaitBusyPollsUntilReady) {
    for (const auto& c : kWaitCases) {
        SCOPED_TRACE(c.lpName);
        // The pause recorder is shared by every case of the loop and must be emptied, or earlier
        // cases' pauses would count here.
        m_Pauses.Clear();
        VecScript vecScript;
        std::vector<VecBytes> vecWant;
        for (const auto& reply : c.vecReplies) {
            vecScript = Then({vecScript, {Peer::Take(kStatusFrame.size())}, reply});
            vecWant.push_back(kStatusFrame);
        }
        uint8_t byRet = 0;
        Run(vecScript, [&] { byRet = m_Cmd.WaitBusy(250, c.bStopOnError); });
        EXPECT_EQ(c.byWant, byRet);
        EXPECT_EQ(HexDumpPieces(vecWant), Pieces());
        // Each pause must equal the 250 passed to WaitBusy, one per counted poll.
        EXPECT_EQ(std::vector<uint64_t>(c.dwPauses, 250), m_Pauses.Pauses());
    }
}

}  // namespace
