// Command frames, reply handling, data blocks, pauses and log lines of
// CDravoCmd, checked byte for byte against the scripted printer peer.
#include <cstring>

#include "DravoCmdFixture.h"

namespace {

// ------------------------------------------------------------ command frames

struct tagFRAME_CASE {
    const char* lpName;
    // fnCall returns the protocol object's code; every case expects 32 from a complete exchange,
    // so a call that only sends must read the reply itself.
    std::function<uint8_t(CDravoCmd&)> fnCall;
    // vecFrame is both the exact bytes the peer must take as one piece and the size of its Take
    // step; the length field is 3 plus the number of parameter bytes, e.g. DoCommand1(0x8007, 14)
    // gives A5 00 04 then 50 80 07 0E.
    VecBytes vecFrame;
};

const tagFRAME_CASE kFrameCases[] = {
    {"DoCommand0 status", [](CDravoCmd& c) { return c.DoCommand0(0x0400); }, {0xA5, 0x00, 0x03, 0x50, 0x04, 0x00}},
    {"DoCommand1 serial",
     [](CDravoCmd& c) { return c.DoCommand1(0x8007, 14); },
     {0xA5, 0x00, 0x04, 0x50, 0x80, 0x07, 0x0E}},
    {"DoCommand2 heating default",
     [](CDravoCmd& c) { return c.DoCommand2(0x8102, 1, 1); },
     {0xA5, 0x00, 0x05, 0x50, 0x81, 0x02, 0x01, 0x01}},
    {"DoCommand3 resume",
     [](CDravoCmd& c) { return c.DoCommand3(0x0510, 0x00, 0x12, 0x34); },
     {0xA5, 0x00, 0x06, 0x50, 0x05, 0x10, 0x00, 0x12, 0x34}},
    {"SendCommand frame as given",
     [](CDravoCmd& c) {
         // A complete frame built by hand; SendCommand writes it as given, while the DoCommand
         // calls build the frame themselves from a code and parameters.
         static const uint8_t byFrame[] = {0xA5, 0x00, 0x04, 0x50, 0x80, 0x01, 0x07};
         const uint8_t byRet = c.SendCommand(byFrame, sizeof(byFrame));
         // 16 is what SendCommand returns once its write went out; only then is the reply read, so
         // this case yields GetResponse's 32 like the others, and a failed write passes its own
         // code on and fails the expectation.
         return byRet == 16 ? c.GetResponse() : byRet;
     },
     {0xA5, 0x00, 0x04, 0x50, 0x80, 0x01, 0x07}},
};

// Each case must put its frame out as exactly one piece and end with 32 and the one-byte payload
// 0x42.
TEST_F(CDravoCmdTest, CommandFramesGoOutExactly) {
    for (const auto& c : kFrameCases) {
        SCOPED_TRACE(c.lpName);
        uint8_t byRet = 0;
        // Each iteration is its own run with a fresh peer that takes exactly the expected frame
        // and answers with payload 0x42.
        Run(Answer(c.vecFrame, RspFrame({0x42})), [&] { byRet = c.fnCall(m_Cmd); });
        EXPECT_EQ(32, byRet);
        // Any byte sent beyond the frame would show as a further piece from the drain that ends
        // the script, so this checks both content and split.
        EXPECT_EQ(HexDumpPieces({c.vecFrame}), Pieces());
        EXPECT_EQ(VecBytes({0x42}), Payload());
    }
}

TEST_F(CDravoCmdTest, HeaderTemplate) {
    // The shared header template: A5, length 00 03, 0x50, then 01 00 where frames carry the
    // command code, and zeroed room after it; all ten bytes are pinned.
    const VecBytes vecWant = {0xA5, 0x00, 0x03, 0x50, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(HexDump(vecWant), HexDump(VecBytes(lpCmdHdr, lpCmdHdr + 10)));
}

// ------------------------------------------------------------ replies

struct tagREPLY_CASE {
    const char* lpName;
    VecScript vecAfterFrame;  // the peer's steps once it took the status frame
    // byWant is the DoCommand0 result; 32 marks a complete exchange, and the broken cases pin the
    // distinct codes 33, 34, 39 and 40.
    uint8_t byWant;
    // Whether GetRspData hands out a pointer at all; a cut-short reply such as 10 announced with 4
    // arrived (length 0x0D) still hands out the 4 bytes that came.
    bool bWantPayload;
    VecBytes vecPayload;
};

// A well-formed reply carrying dwPayload bytes of 0x11, used to go past the 8192-byte payload
// limit the cases probe.
VecBytes Oversized(uint64_t dwPayload) {
    VecBytes vec = RspFrame(VecBytes(dwPayload, 0x11));
    return vec;
}

// A reply is A5, a big-endian length, three more header bytes, then length minus 3 payload bytes:
// length 5 carries two bytes, length 3 none, and a length below 3 or a payload above 8192 gives
// 34.
const tagREPLY_CASE kReplyCases[] = {
    // Complete replies.
    {"length 3, no payload", {Peer::Send({0xA5, 0x00, 0x03, 0x01, 0x02, 0x03})}, 32, false, {}},
    {"two payload bytes", {Peer::Send({0xA5, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x02})}, 32, true, {0x01, 0x02}},
    {"largest payload, 8192 bytes", {Peer::Send(RspFrame(Pattern(8192)))}, 32, true, Pattern(8192)},
    {"reply in pieces",
     {Peer::Send({0xA5, 0x00}), Peer::Stall(100), Peer::Send({0x05, 0x00, 0x00, 0x00}), Peer::Stall(100),
      Peer::Send({0x01, 0x02})},
     32,
     true,
     {0x01, 0x02}},
    {"late reply", {Peer::Stall(700), Peer::Send(RspFrame({0x09}))}, 32, true, {0x09}},
    // Broken replies.
    {"start byte 5A", {Peer::Send({0x5A, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x02})}, 33, false, {}},
    {"10 announced, 4 came",
     {Peer::Send({0xA5, 0x00, 0x0D, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04}), Peer::CloseReply()},
     34,
     true,
     {0x01, 0x02, 0x03, 0x04}},
    {"payload announced, none came",
     {Peer::Send({0xA5, 0x00, 0x0D, 0x00, 0x00, 0x00}), Peer::CloseReply()},
     34,
     false,
     {}},
    {"no reply at all", {Peer::CloseReply()}, 39, false, {}},
    {"header cut after 2 bytes", {Peer::Send({0xA5, 0x00}), Peer::CloseReply()}, 40, false, {}},
    {"length field 2", {Peer::Send({0xA5, 0x00, 0x02, 0x00, 0x00, 0x00})}, 34, false, {}},
    {"length field 0", {Peer::Send({0xA5, 0x00, 0x00, 0x00, 0x00, 0x00})}, 34, false, {}},
    {"8193 payload bytes", {Peer::Send(Oversized(8193))}, 34, false, {}},
    {"65532 payload bytes", {Peer::Send(Oversized(65532))}, 34, false, {}},
};

TEST_F(CDravoCmdTest, RepliesAreReadAndKept) {
    // The same six bytes as kStatusFrame, the frame every case here sends first.
    const VecBytes vecFrame = CmdFrame(0x0400);
    for (const auto& c : kReplyCases) {
        SCOPED_TRACE(c.lpName);
        uint8_t byRet = 0;
        // The peer first takes the status frame, then plays the case's steps; the script's end
        // closes the reply channel, so the cases without a reply fail at once instead of waiting.
        Run(Then({{Peer::Take(vecFrame.size())}, c.vecAfterFrame}), [&] { byRet = m_Cmd.DoCommand0(0x0400); });
        EXPECT_EQ(c.byWant, byRet);
        bool bHave = false;
        const VecBytes vecGot = Payload(&bHave);
        EXPECT_EQ(c.bWantPayload, bHave);
        EXPECT_EQ(HexDump(c.vecPayload), HexDump(vecGot));
        // Whatever the reply did, only the one frame may have been sent: no retry and no extra
        // bytes.
        EXPECT_EQ(HexDumpPieces({vecFrame}), Pieces());
    }
}

// A reply that does not fit the reply buffer is read off the channel, so the
// next exchange reads its own reply and not the rest of the big one.
TEST_F(CDravoCmdTest, OversizedReplyDoesNotSpillIntoNextExchange) {
    const VecBytes vecStatus = CmdFrame(0x0400);
    uint8_t byFirst = 0, bySecond = 0;
    // 20000 payload bytes exceed the 8192 limit and give 34; the second exchange only yields 32
    // with payload 80 00 00 if the rest of the big reply was read off first.
    Run(Then({Answer(vecStatus, Oversized(20000)), Answer(vecStatus, RspFrame({0x80, 0x00, 0x00}))}), [&] {
        byFirst = m_Cmd.DoCommand0(0x0400);
        bySecond = m_Cmd.DoCommand0(0x0400);
    });
    EXPECT_EQ(34, byFirst);
    EXPECT_EQ(32, bySecond);
    EXPECT_EQ(HexDump(VecBytes({0x80, 0x00, 0x00})), HexDump(Payload()));
    // Both status frames arrive as their own pieces, so reading off the big reply sent nothing to
    // the peer.
    EXPECT_EQ(HexDumpPieces({vecStatus, vecStatus}), Pieces());
}

// A reply that fails its framing leaves nothing of itself behind: the bytes
// after its spoiled start are read off the channel, so the next command
// meets its own reply instead of the rest of the old one.
TEST_F(CDravoCmdTest, SpoiledReplyIsDiscardedBeforeTheNextExchange) {
    struct tagCASE {
        const char* lpName;
        VecBytes vecSpoiled;
        uint8_t byWant;
    };
    // Both spoiled replies carry bytes behind their six-byte header; in the second, A5 00 04 looks
    // like a new reply's start and would be taken as the next header if left in the channel.
    const tagCASE kCases[] = {
        {"wrong start byte, payload behind it", {0x5A, 0x00, 0x06, 0x50, 0x04, 0x00, 0x01, 0x02, 0x03}, 33},
        {"length field below 3, bytes behind it", {0xA5, 0x00, 0x02, 0x50, 0x04, 0x00, 0xA5, 0x00, 0x04}, 34},
    };
    const VecBytes vecStatus = CmdFrame(0x0400);
    for (const tagCASE& Case : kCases) {
        SCOPED_TRACE(Case.lpName);
        uint8_t byFirst = 0, bySecond = 0;
        // The second reply, 11 22, comes out of GetRspData only if the spoiled bytes were
        // discarded first.
        Run(Then({Answer(vecStatus, Case.vecSpoiled), Answer(vecStatus, RspFrame({0x11, 0x22}))}), [&] {
            byFirst = m_Cmd.DoCommand0(0x0400);
            bySecond = m_Cmd.DoCommand0(0x0400);
        });
        EXPECT_EQ(Case.byWant, byFirst);
        EXPECT_EQ(32, bySecond);
        EXPECT_EQ(HexDump(VecBytes({0x11, 0x22})), HexDump(Payload()));
    }
}

// Every exchange replaces the kept reply: after a failed one nothing is
// handed out, and a frame sent without its reply read leaves none either.
TEST_F(CDravoCmdTest, FailedExchangeHandsOutNoOldPayload) {
    const VecBytes vecStatus = CmdFrame(0x0400);
    // Both flags start true so a body that never ran, or never reached its check, fails the
    // expectations below.
    bool bAfterFail = true, bAfterSend = true;
    uint8_t byFail = 0;
    // Inside the run nothing may be asserted: only look whether a payload is there.
    const auto HasPayload = [this] {
        const uint8_t* lpData = nullptr;
        // A null length destination is allowed, so only the pointer is fetched here.
        m_Cmd.GetRspData(&lpData, nullptr);
        return lpData != nullptr;
    };
    // Four exchanges: a good reply, one with start byte 5A, another good reply, then a bare frame
    // that the peer takes without answering.
    Run(Then({Answer(vecStatus, RspFrame({0x01, 0x02, 0x03})),
              Answer(vecStatus, {0x5A, 0x00, 0x03, 0x00, 0x00, 0x00}),
              Answer(vecStatus, RspFrame({0x04})),
              {Peer::Take(vecStatus.size())}}),
        [&] {
            m_Cmd.DoCommand0(0x0400);
            // The 5A start byte fails this exchange with 33, and the payload 01 02 03 from the
            // first exchange must not survive it.
            byFail = m_Cmd.DoCommand0(0x0400);
            bAfterFail = HasPayload();
            m_Cmd.DoCommand0(0x0400);
            // SendCommand writes without reading a reply, yet it still drops the payload 04 kept
            // from the exchange before.
            m_Cmd.SendCommand(vecStatus.data(), vecStatus.size());
            bAfterSend = HasPayload();
        });
    EXPECT_EQ(33, byFail);
    EXPECT_FALSE(bAfterFail);
    EXPECT_FALSE(bAfterSend);
}

TEST_F(CDravoCmdTest, GetRspDataSkipsAbsentDestinations) {
    Run(Answer(CmdFrame(0x0400), RspFrame({0x07, 0x08})), [&] { m_Cmd.DoCommand0(0x0400); });
    const uint8_t* lpData = nullptr;
    uint64_t dwLen = 0;
    // Each call fills only the destinations it is given and skips a null one, so pointer and
    // length come from different calls and the last fills nothing.
    m_Cmd.GetRspData(&lpData, nullptr);
    m_Cmd.GetRspData(nullptr, &dwLen);
    m_Cmd.GetRspData(nullptr, nullptr);
    ASSERT_NE(nullptr, lpData);
    EXPECT_EQ(0x07, lpData[0]);
    // The reply carried the two payload bytes 07 08.
    EXPECT_EQ(2u, dwLen);
}

// ------------------------------------------------------------ write failures

struct tagWRITE_CASE {
    const char* lpName;
    VecScript vecScript;
    // Makes Run close fd 1 before the body, so no write to the command pipe can start.
    bool bCloseFd1;
    // The SendCommand code: 16 for a write that went out, otherwise the failure code the link
    // reports.
    uint8_t byWant;
};

const tagWRITE_CASE kWriteCases[] = {
    {"written", {Peer::Take(6), Peer::Send(RspFrame())}, false, 16},
    // A printer side that stopped reading: the write fails with 23.
    {"reader gone", {Peer::CloseCommand(), Peer::Send(RspFrame())}, false, 23},
    // No standard output at all: the wait for writability fails with 26.
    {"fd 1 closed", {Peer::Send(RspFrame())}, true, 26},
};

// SendCommand passes the link's code on; a failed write is never followed
// by a read of the reply, which stays unread in the channel.
TEST_F(CDravoCmdTest, SendCommandPassesOnTheLinkCode) {
    const VecBytes vecFrame = CmdFrame(0x0400);
    for (const auto& c : kWriteCases) {
        SCOPED_TRACE(c.lpName);
        uint8_t bySend = 0, byDo = 0, byAfter = 0;
        // A fresh object per case: the missing reply that ends a case would
        // make the next case's first command drain the channel.
        CDravoCmd Cmd;
        Cmd.SetUsbLink(&m_Link);
        Run(
            Then({c.vecScript, c.vecScript}),
            [&] {
                bySend = Cmd.SendCommand(vecFrame.data(), vecFrame.size());
                // Only a successful send is followed by reading its reply, so in the written case
                // DoCommand0 starts with nothing left in the channel.
                if (bySend == 16)
                    Cmd.GetResponse();
                byDo = Cmd.DoCommand0(0x0400);
                // The reply the failed exchanges left unread is still there.
                byAfter = Cmd.GetResponse();
            },
            c.bCloseFd1);
        EXPECT_EQ(c.byWant, bySend);
        // DoCommand0 meets the same write failure and returns its code; a working link gives 32.
        EXPECT_EQ(c.byWant == 16 ? 32 : c.byWant, byDo);
        // In the written case both replies were consumed, so the last read finds the channel
        // closed and gets 39; otherwise a left-over reply is read and gives 32.
        EXPECT_EQ(c.byWant == 16 ? 39 : 32, byAfter);
    }
}

// ------------------------------------------------------------ DoCmdSendData

struct tagSEND_DATA_CASE {
    const char* lpName;
    uint16_t wCmd;
    uint16_t wDataLen;
    // Builds the peer's steps from the expected header and data, since the order of header, data
    // and reply depends on the command code.
    std::function<VecScript(const VecBytes& vecHdr, const VecBytes& vecData)> fnScript;
    uint8_t byWant;
    // The pieces the peer must have recorded, which shows whether header and data went out as one
    // write or two.
    std::function<std::vector<VecBytes>(const VecBytes& vecHdr, const VecBytes& vecData)> fnPieces;
};

// The six-byte header DoCmdSendData is expected to write: A5, big-endian length, 50, command code
// high and low; 27 data bytes give length 30, i.e. 00 1E.
VecBytes SendDataHeader(uint16_t wCmd, uint16_t wDataLen) {
    // Computed in 16 bits; the cases keep wDataLen at or below 65532, so the sum reaches at most
    // FF FF.
    const uint16_t wLen = static_cast<uint16_t>(wDataLen + 3);
    return {0xA5, static_cast<uint8_t>(wLen >> 8), static_cast<uint8_t>(wLen),
            0x50, static_cast<uint8_t>(wCmd >> 8), static_cast<uint8_t>(wCmd)};
}

const tagSEND_DATA_CASE kSendDataCases[] = {
    // The heating table: header and data at once, one reply after the data.
    // A peer that answered after the header alone would stall this script.
    {"heating table, 27 bytes", 0x8102, 27,
     [](const VecBytes& h, const VecBytes& d) {
         // One Take of header plus data: a filter that waited for a reply after the header alone
         // would stall here until kTakeWithinMs ends the script.
         return VecScript{Peer::Take(h.size() + d.size()), Peer::Send(RspFrame())};
     },
     32,
     [](const VecBytes& h, const VecBytes& d) {
         return std::vector<VecBytes>{JoinBytes({h, d})};
     }},
    {"heating table, 11 bytes, bad reply", 0x8102, 11,
     [](const VecBytes& h, const VecBytes& d) {
         // A reply starting with 5A after the joint write gives 33, while the single piece shows
         // the data went out all the same.
         return VecScript{Peer::Take(h.size() + d.size()), Peer::Send({0x5A, 0x00, 0x03, 0, 0, 0})};
     },
     33,
     [](const VecBytes& h, const VecBytes& d) {
         return std::vector<VecBytes>{JoinBytes({h, d})};
     }},
    {"heating table, no reply", 0x8102, 27,
     [](const VecBytes& h, const VecBytes& d) {
         // Closing the reply channel after the data makes the reply read fail with 39.
         return VecScript{Peer::Take(h.size() + d.size()), Peer::CloseReply()};
     },
     39,
     [](const VecBytes& h, const VecBytes& d) {
         return std::vector<VecBytes>{JoinBytes({h, d})};
     }},
    // Other codes: the reply comes between header and data, none after.
    {"other code, 27 bytes", 0x8100, 27,
     [](const VecBytes& h, const VecBytes& d) {
         // Quiet(300) after the header proves the data waits for the reply; the closing Quiet
         // records anything sent after the data as an extra piece.
         return VecScript{Peer::Take(h.size()), Peer::Quiet(300), Peer::Send(RspFrame()), Peer::Take(d.size()),
                          Peer::Quiet(300)};
     },
     32,
     [](const VecBytes& h, const VecBytes& d) {
         return std::vector<VecBytes>{h, d};
     }},
    {"other code, largest block", 0x1234, 65532,
     [](const VecBytes& h, const VecBytes& d) {
         // The largest block the 16-bit length field can carry: 65532 + 3 = 65535.
         return VecScript{Peer::Take(h.size()), Peer::Quiet(300), Peer::Send(RspFrame()), Peer::Take(d.size())};
     },
     32,
     [](const VecBytes& h, const VecBytes& d) {
         return std::vector<VecBytes>{h, d};
     }},
    {"other code, bad reply: no data", 0x8100, 27,
     [](const VecBytes& h, const VecBytes&) {
         // With a bad reply to the header the data is never written, so only the header piece is
         // expected.
         return VecScript{Peer::Take(h.size()), Peer::Send({0x5A, 0, 3, 0, 0, 0})};
     },
     33, [](const VecBytes& h, const VecBytes&) { return std::vector<VecBytes>{h}; }},
    {"other code, no reply: no data", 0x8100, 27,
     [](const VecBytes& h, const VecBytes&) {
         return VecScript{Peer::Take(h.size()), Peer::CloseReply()};
     },
     39, [](const VecBytes& h, const VecBytes&) { return std::vector<VecBytes>{h}; }},
    {"other code, data write fails", 0x8100, 27,
     [](const VecBytes& h, const VecBytes&) {
         // The command pipe's read end closes after the header, so the data write fails with 23
         // and the queued reply stays unread.
         return VecScript{Peer::Take(h.size()), Peer::CloseCommand(), Peer::Send(RspFrame())};
     },
     23, [](const VecBytes& h, const VecBytes&) { return std::vector<VecBytes>{h}; }},
};

TEST_F(CDravoCmdTest, DoCmdSendDataOrdersHeaderDataAndReply) {
    for (const auto& c : kSendDataCases) {
        SCOPED_TRACE(c.lpName);
        // Seed 3 makes the data differ from the header bytes, so a mix-up shows in the dump.
        const VecBytes vecData = Pattern(c.wDataLen, 3);
        const VecBytes vecHdr = SendDataHeader(c.wCmd, c.wDataLen);
        uint8_t byRet = 0;
        Run(c.fnScript(vecHdr, vecData), [&] { byRet = m_Cmd.DoCmdSendData(c.wCmd, vecData.data(), c.wDataLen); });
        EXPECT_EQ(c.byWant, byRet);
        // The recorded pieces show both the order and the split of the writes.
        EXPECT_EQ(HexDumpPieces(c.fnPieces(vecHdr, vecData)), Pieces());
    }
}

TEST_F(CDravoCmdTest, DoCmdSendDataHeaderBytes) {
    // Length field = data + 3, high byte first; 65532 bytes give FF FF.
    EXPECT_EQ(HexDump(VecBytes({0xA5, 0x00, 0x1E, 0x50, 0x81, 0x02})), HexDump(SendDataHeader(0x8102, 27)));
    // 65532 data bytes make the length field FF FF, the top of its range.
    const VecBytes vecData = Pattern(65532);
    Run({Peer::Take(6), Peer::Send(RspFrame()), Peer::Take(65532)},
        [&] { m_Cmd.DoCmdSendData(0x1234, vecData.data(), 65532); });
    // Header and data are two pieces, as for every code other than 0x8102 here.
    ASSERT_EQ(2u, Units().size());
    EXPECT_EQ(HexDump(VecBytes({0xA5, 0xFF, 0xFF, 0x50, 0x12, 0x34})), HexDump(Units()[0]));
}

TEST_F(CDravoCmdTest, DoCmdSendDataRefusesBlocksTheLengthFieldCannotCarry) {
    // One 65535-byte buffer serves both lengths, so the pointer is valid and only the length
    // decides the refusal.
    const VecBytes vecData = Pattern(65535);
    // 65533 + 3 and 65535 + 3 no longer fit 16 bits, so both must be refused with 97.
    for (uint16_t wLen : {uint16_t(65533), uint16_t(65535)}) {
        SCOPED_TRACE(wLen);
        uint8_t byRet = 0;
        // A reply is scripted so a wrong write would be answered; the empty piece list proves
        // nothing was sent.
        Run({Peer::Send(RspFrame())}, [&] { byRet = m_Cmd.DoCmdSendData(0x8102, vecData.data(), wLen); });
        EXPECT_EQ(97, byRet);
        EXPECT_EQ("", Pieces());
        // The entry trace line is still written before the refusal and carries the rejected
        // length.
        EXPECT_NE(std::string::npos,
                  Trace().find("==>DoCmdSendData(0x8102):: wDataLen = " + std::to_string(wLen) + ",\n"));
    }
    // Null data with a length is refused the same way.
    uint8_t byNull = 0;
    // An empty script: the reply channel closes at once and any byte sent would show as a piece.
    Run({}, [&] { byNull = m_Cmd.DoCmdSendData(0x8100, nullptr, 4); });
    EXPECT_EQ(97, byNull);
    EXPECT_EQ("", Pieces());
}

TEST_F(CDravoCmdTest, DoCmdSendDataTraceLine) {
    const VecBytes vecData = Pattern(27);
    // Take(33) is the six-byte header and the 27 data bytes as one piece, as 0x8102 requires.
    Run({Peer::Take(33), Peer::Send(RspFrame())}, [&] { m_Cmd.DoCmdSendData(0x8102, vecData.data(), 27); });
    EXPECT_NE(std::string::npos, Trace().find("==>DoCmdSendData(0x8102):: wDataLen = 27,\n"));
}

// ------------------------------------------------------------ ExtSendExtPrintData

struct tagPRINT_DATA_CASE {
    const char* lpName;
    // wStart and wLines go big-endian into bytes 7-8 and 9-10 of the 11-byte header.
    uint16_t wStart;
    uint16_t wLines;
    // 64 bits wide, though the header carries data + 8 in only 24 bits.
    uint64_t dwDataLen;
    // N = dwDataLen + 8 with bits 23..8 at bytes 1-2 and bits 7..0 at byte 6; 40320 gives N =
    // 40328 = 0x009D88, hence 00 9D and 88.
    VecBytes vecHdr;
};

// One line: 672 + 8 = 680 = 0x0002A8 gives 00 02 and A8; the empty block gives N = 8, hence 00 00
// and 08.
const tagPRINT_DATA_CASE kPrintDataCases[] = {
    // N = data + 8: high bytes at 1 and 2, low byte at 6.
    {"60 lines of 672", 0x0102, 60, 40320, {0xA5, 0x00, 0x9D, 0x50, 0x83, 0x09, 0x88, 0x01, 0x02, 0x00, 0x3C}},
    {"65536 bytes", 0, 0x0400, 65536, {0xA5, 0x01, 0x00, 0x50, 0x83, 0x09, 0x08, 0x00, 0x00, 0x04, 0x00}},
    {"empty block", 0xFFFF, 0, 0, {0xA5, 0x00, 0x00, 0x50, 0x83, 0x09, 0x08, 0xFF, 0xFF, 0x00, 0x00}},
    {"one line", 7, 1, 672, {0xA5, 0x00, 0x02, 0x50, 0x83, 0x09, 0xA8, 0x00, 0x07, 0x00, 0x01}},
};

TEST_F(CDravoCmdTest, ExtSendExtPrintDataSendsHeaderReplyDataWithPauses) {
    for (const auto& c : kPrintDataCases) {
        SCOPED_TRACE(c.lpName);
        m_Pauses.Clear();
        // Seed 5 keeps the data distinct from the header bytes.
        const VecBytes vecData = Pattern(c.dwDataLen, 5);
        uint8_t byRet = 0;
        // The data must wait for the reply to the header.
        Run({Peer::Take(11), Peer::Quiet(300), Peer::Send(RspFrame()), Peer::Take(c.dwDataLen), Peer::Quiet(300)},
            [&] { byRet = m_Cmd.ExtSendExtPrintData(c.wStart, c.wLines, vecData.data(), c.dwDataLen); });
        EXPECT_EQ(32, byRet);
        // The peer records only pieces that hold bytes: an empty block sends
        // its header alone.
        std::vector<VecBytes> vecWant = {c.vecHdr};
        if (!vecData.empty())
            vecWant.push_back(vecData);
        EXPECT_EQ(HexDumpPieces(vecWant), Pieces());
        // A complete block records three pauses in this order, 100 then 200 twice, whatever its
        // size, the empty block included.
        EXPECT_EQ(std::vector<uint64_t>({100, 200, 200}), m_Pauses.Pauses());
    }
}

struct tagPRINT_FAIL_CASE {
    const char* lpName;
    VecScript vecScript;
    uint8_t byWant;
    // Counts recorded pieces: 0 when the header write failed, 1 when only the header went out.
    uint64_t dwPiecesWant;
    // The pauses in order; in every case below at least the 200 one is recorded.
    std::vector<uint64_t> vecPauses;
};

// In these cases the 100 pause shows up only once the header was written, and the second 200 only
// once the data write was tried.
const tagPRINT_FAIL_CASE kPrintFailCases[] = {
    {"header not taken", {Peer::CloseCommand(), Peer::Send(RspFrame())}, 23, 0, {200}},
    {"bad reply", {Peer::Take(11), Peer::Send({0x5A, 0x00, 0x03, 0, 0, 0})}, 33, 1, {100, 200}},
    {"short reply",
     {Peer::Take(11), Peer::Send({0xA5, 0x00, 0x06, 0, 0, 0, 1}), Peer::CloseReply()},
     34,
     1,
     {100, 200}},
    {"no reply", {Peer::Take(11), Peer::CloseReply()}, 39, 1, {100, 200}},
    {"data not taken", {Peer::Take(11), Peer::CloseCommand(), Peer::Send(RspFrame())}, 23, 1, {100, 200, 200}},
};

TEST_F(CDravoCmdTest, ExtSendExtPrintDataFailuresStillPauseAfterTheBlock) {
    const VecBytes vecData = Pattern(672 * 3);
    for (const auto& c : kPrintFailCases) {
        SCOPED_TRACE(c.lpName);
        m_Pauses.Clear();
        uint8_t byRet = 0;
        Run(c.vecScript, [&] { byRet = m_Cmd.ExtSendExtPrintData(0, 3, vecData.data(), vecData.size()); });
        EXPECT_EQ(c.byWant, byRet);
        // Pieces() is streamed on failure to show what did go out.
        EXPECT_EQ(c.dwPiecesWant, Units().size()) << Pieces();
        EXPECT_EQ(c.vecPauses, m_Pauses.Pauses());
    }
}

// N travels in 24 bits: the largest block makes N = FF FF FF; one byte more
// would wrap the length, so it is refused with nothing sent.
TEST_F(CDravoCmdTest, ExtSendExtPrintDataLengthLimit) {
    // The largest data length whose N still fits 24 bits: 2^24 - 9 + 8 = 0xFFFFFF.
    const uint64_t dwMax = (1u << 24) - 9;
    // About 16 MiB of pattern data, which the peer must take as one piece.
    const VecBytes vecData = Pattern(dwMax);
    uint8_t byRet = 0;
    Run({Peer::Take(11), Peer::Send(RspFrame()), Peer::Take(dwMax)},
        [&] { byRet = m_Cmd.ExtSendExtPrintData(0, 1, vecData.data(), dwMax); });
    EXPECT_EQ(32, byRet);
    ASSERT_EQ(2u, Units().size());
    EXPECT_EQ(HexDump(VecBytes({0xA5, 0xFF, 0xFF, 0x50, 0x83, 0x09, 0xFF, 0x00, 0x00, 0x00, 0x01})),
              HexDump(Units()[0]));
    EXPECT_EQ(dwMax, Units()[1].size());

    m_Pauses.Clear();
    uint8_t byTooBig = 0, byNull = 0;
    Run({Peer::Send(RspFrame())}, [&] {
        // One byte more would make N need 25 bits: refused with 97, no write and no pause.
        byTooBig = m_Cmd.ExtSendExtPrintData(0, 1, vecData.data(), dwMax + 1);
        // Null data with a non-zero length is refused the same way.
        byNull = m_Cmd.ExtSendExtPrintData(0, 1, nullptr, 672);
    });
    EXPECT_EQ(97, byTooBig);
    EXPECT_EQ(97, byNull);
    EXPECT_EQ("", Pieces());
    // A refusal records no pause, unlike the failures that come after a write.
    EXPECT_TRUE(m_Pauses.Pauses().empty());
}

// ------------------------------------------------------------ pre-resume pause

struct tagPAUSE_CASE {
    const char* lpName;
    std::function<uint8_t(CDravoCmd&)> fnCall;
    VecBytes vecFrame;
    VecScript vecReply;
    uint8_t byWant;
    std::vector<uint64_t> vecPauses;
};

// Only 0x0301 with one parameter after a complete exchange records the 5000 pause; a failed reply,
// another code, or 0x0301 without a parameter records none.
const tagPAUSE_CASE kPauseCases[] = {
    {"pre-resume complete",
     [](CDravoCmd& c) { return c.DoCommand1(0x0301, 2); },
     CmdFrame(0x0301, {2}),
     {Peer::Send(RspFrame())},
     32,
     {5000}},
    {"pre-resume without reply",
     [](CDravoCmd& c) { return c.DoCommand1(0x0301, 2); },
     CmdFrame(0x0301, {2}),
     {Peer::CloseReply()},
     39,
     {}},
    {"pre-resume bad reply",
     [](CDravoCmd& c) { return c.DoCommand1(0x0301, 2); },
     CmdFrame(0x0301, {2}),
     {Peer::Send({0x5A, 0, 3, 0, 0, 0})},
     33,
     {}},
    {"other code with one parameter",
     [](CDravoCmd& c) { return c.DoCommand1(0x8007, 14); },
     CmdFrame(0x8007, {14}),
     {Peer::Send(RspFrame())},
     32,
     {}},
    {"0x0301 without parameter",
     [](CDravoCmd& c) { return c.DoCommand0(0x0301); },
     CmdFrame(0x0301),
     {Peer::Send(RspFrame())},
     32,
     {}},
};

TEST_F(CDravoCmdTest, PreResumePausesFiveSecondsAfterACompleteExchange) {
    for (const auto& c : kPauseCases) {
        SCOPED_TRACE(c.lpName);
        m_Pauses.Clear();
        uint8_t byRet = 0;
        // The peer takes the frame, then runs the case's reply steps; the pauses recorded since
        // Clear() are compared after the run.
        Run(Then({{Peer::Take(c.vecFrame.size())}, c.vecReply}), [&] { byRet = c.fnCall(m_Cmd); });
        EXPECT_EQ(c.byWant, byRet);
        EXPECT_EQ(HexDumpPieces({c.vecFrame}), Pieces());
        EXPECT_EQ(c.vecPauses, m_Pauses.Pauses());
    }
}

// ------------------------------------------------------------ no link

struct tagNO_LINK_CASE {
    const char* lpName;
    // Returns uint64_t so operations with different return types share one table.
    std::function<uint64_t(CDravoCmd&)> fnCall;
};

// Every call runs on an object that was never given a link through SetUsbLink.
const tagNO_LINK_CASE kNoLinkCases[] = {
    {"SendCommand", [](CDravoCmd& c) { return c.SendCommand(lpCmdHdr, 6); }},
    {"GetResponse", [](CDravoCmd& c) { return c.GetResponse(); }},
    {"DoCommand0", [](CDravoCmd& c) { return c.DoCommand0(0x0400); }},
    {"DoCommand1", [](CDravoCmd& c) { return c.DoCommand1(0x0301, 2); }},
    {"DoCommand2", [](CDravoCmd& c) { return c.DoCommand2(0x8102, 1, 1); }},
    {"DoCommand3", [](CDravoCmd& c) { return c.DoCommand3(0x0510, 0, 0, 7); }},
    {"DoCmdSendData", [](CDravoCmd& c) { return c.DoCmdSendData(0x8102, lpCmdHdr, 4); }},
    {"ExtSendExtPrintData", [](CDravoCmd& c) { return c.ExtSendExtPrintData(0, 1, lpCmdHdr, 4); }},
    {"CheckDeviceAlert", [](CDravoCmd& c) { return c.CheckDeviceAlert(0x0407, nullptr); }},
    {"WaitBusy", [](CDravoCmd& c) { return c.WaitBusy(10, true); }},
    {"StartJob", [](CDravoCmd& c) { return c.StartJob(nullptr); }},
    {"EndJob", [](CDravoCmd& c) { return c.EndJob(7); }},
    {"QueryJobCompleted", [](CDravoCmd& c) { return c.QueryJobCompleted(7); }},
    {"QueryJobQueuedActive", [](CDravoCmd& c) { return c.QueryJobQueuedActive(0, nullptr); }},
    {"ResumeAllSuspendedJob", [](CDravoCmd& c) { return c.ResumeAllSuspendedJob(); }},
    {"ExtSublimationFormatCard",
     [](CDravoCmd& c) {
         // A zeroed format description; only the missing link decides the result.
         const tagSUBL_FORMAT_CARD fmt = {};
         return c.ExtSublimationFormatCard(&fmt);
     }},
    {"GetCalibrationValuesCard",
     [](CDravoCmd& c) {
         tagCALIBRATION_VALUE_CARD cali = {};
         return c.GetCalibrationValuesCard(1, &cali);
     }},
    {"QueryRibbonCount",
     [](CDravoCmd& c) {
         uint64_t dw = 0;
         return c.QueryRibbonCount(&dw);
     }},
    {"QueryRibbonType",
     [](CDravoCmd& c) {
         uint8_t by = 0;
         return c.QueryRibbonType(&by);
     }},
    {"QueryFlipper",
     [](CDravoCmd& c) {
         bool b = false;
         return c.QueryFlipper(&b);
     }},
    {"QueryFwVersion",
     [](CDravoCmd& c) {
         char sz[DRAVO_FW_VERSION_SIZE];
         return c.QueryFwVersion(sz);
     }},
    {"QuerySerial",
     [](CDravoCmd& c) {
         char sz[DRAVO_SERIAL_SIZE];
         return c.QuerySerial(sz, nullptr);
     }},
};

TEST(CDravoCmdNoLinkTest, EveryOperationReturns97) {
    // A plain object without the fixture: no link, no peer and no redirection, so assertions run
    // directly.
    CDravoCmd cmd;
    for (const auto& c : kNoLinkCases) {
        SCOPED_TRACE(c.lpName);
        EXPECT_EQ(97u, c.fnCall(cmd));
    }
    uint64_t dwState = 0x1234;
    // Without a link CheckDeviceStatus leaves its output untouched, as the kept 0x1234 shows.
    EXPECT_EQ(97u, cmd.CheckDeviceStatus(&dwState));
    EXPECT_EQ(0x1234u, dwState);
    bool bBusy = true;
    // QueryBusy instead clears its flag while returning 97.
    EXPECT_EQ(97u, cmd.QueryBusy(&bBusy));
    EXPECT_FALSE(bBusy);
    // Called only to show it returns without a link; no log content is checked.
    cmd.SetLogEnable(2, "never-opened", false);
    // Both start non-null and non-zero so the test sees GetRspData overwrite them with null and 0.
    const uint8_t* lpData = lpCmdHdr;
    uint64_t dwLen = 5;
    cmd.GetRspData(&lpData, &dwLen);
    EXPECT_EQ(nullptr, lpData);
    EXPECT_EQ(0u, dwLen);
}

// ------------------------------------------------------------ link log lines

TEST_F(CDravoCmdTest, LogLinesGoToTheLinkLogByLevel) {
    // Opens the link log at level 2 for one status exchange with payload 01 02 and returns the
    // log's text.
    const std::string strDetail = WithLinkLog(2, [&] {
        Run(Answer(CmdFrame(0x0400), RspFrame({0x01, 0x02})), [&] { m_Cmd.DoCommand0(0x0400); });
    });
    // Level 2: framing detail, in order.
    const char* const kLevel2[] = {
        "CDravoCmd::SendCommand, byRet = 0x10, dwDataLen = 6, m_dwSendRtrn = 6,\n",
        "Begin CDravoCmd::GetResponse\n",
        "CDravoCmd::GetResponse(1)::return 0x20, BytesToRead = 6, m_dwRecvRtrn = 6,\n",
        "CDravoCmd::GetResponse(2):: m_wRspLen = 2,\n",
        "CDravoCmd::GetResponse(3)::return 0x20, need RspLen = 2, m_dwRecvRtrn = 2,\n",
        "==>DoCommand0(0x0400):: return = 0x20, m_wRspLen = 2,\n\n",
    };
    // Each search starts where the previous line was found, so the lines must appear in this
    // order, with other lines allowed between them.
    size_t nPos = 0;
    for (const char* lpLine : kLevel2) {
        SCOPED_TRACE(lpLine);
        nPos = strDetail.find(lpLine, nPos);
        ASSERT_NE(std::string::npos, nPos) << strDetail;
    }

    // Level 1: the summary lines only.
    const VecBytes vecData = {1, 2, 3, 4};
    // Level 1 run of five operations; the last script step takes the 11-byte print header, answers
    // it, then takes the 4 data bytes.
    const std::string strSummary = WithLinkLog(1, [&] {
        Run(Then({Answer(CmdFrame(0x8007, {14}), RspFrame({0x41})),
                  Answer(CmdFrame(0x8102, {1, 1}), RspFrame()),
                  Answer(CmdFrame(0x0510, {0, 0, 7}), RspFrame()),
                  Answer(JoinBytes({CmdFrame(0x8102), vecData}), RspFrame()),
                  {Peer::Take(11), Peer::Send(RspFrame()), Peer::Take(4)}}),
            [&] {
                m_Cmd.DoCommand1(0x8007, 14);
                m_Cmd.DoCommand2(0x8102, 1, 1);
                m_Cmd.DoCommand3(0x0510, 0, 0, 7);
                // 0x8102 sends header and data as one write, matching the joint frame scripted
                // above.
                m_Cmd.DoCmdSendData(0x8102, vecData.data(), 4);
                m_Cmd.ExtSendExtPrintData(2, 1, vecData.data(), 4);
            });
    });
    const char* const kLevel1[] = {
        "==>DoCommand1(0x8007):: return = 0x20, byPara1 = 14, m_wRspLen = 1,\n\n",
        "==>DoCommand2(0x8102):: return = 0x20, byPara1 = 1, byPara2 = 1, m_wRspLen = 0,\n\n",
        "==>DoCommand3(0x0510):: return = 0x20, byPara1 = 0, byPara2 = 0, byPara3 = 7, m_wRspLen = 0,\n\n",
        "==>DoCmdSendData(0x8102):: return = 0x20, wDataLen = 4,\n\n",
        "==>ExtSendExtPrintData:: return = 0x20, wStartLineNum = 2, wTotalLines = 1, dwDataLen = 4, "
        "dwSendRtrn = 4,\n\n",
    };
    nPos = 0;
    for (const char* lpLine : kLevel1) {
        SCOPED_TRACE(lpLine);
        nPos = strSummary.find(lpLine, nPos);
        ASSERT_NE(std::string::npos, nPos) << strSummary;
    }
    // Level 1 must leave out the level-2 framing detail.
    EXPECT_EQ(std::string::npos, strSummary.find("Begin CDravoCmd::GetResponse"));
    // The first line of DoCmdSendData goes to the trace, not the link log.
    EXPECT_EQ(std::string::npos, strSummary.find("==>DoCmdSendData(0x8102):: wDataLen = 4,\n"));
    // The entry line of DoCmdSendData does reach the private trace.
    EXPECT_NE(std::string::npos, Trace().find("==>DoCmdSendData(0x8102):: wDataLen = 4,\n"));
}

}  // namespace
