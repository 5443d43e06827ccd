// The virtual printer's answers at the byte level: every command of the
// command set, alerts in both forms, ribbon use, the sequence checks, the
// fault options and the job report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VpPrinter.h"
#include "VpStreamBuilder.h"

namespace {

// Splits each "name=value" at the first "=", so a value may itself hold "=". A failing setting
// only marks the test failed, and the settings after it are still applied.
tagVP_OPTIONS MakeOptions(const std::vector<std::string>& vecSettings) {
    tagVP_OPTIONS Options;
    for (const auto& strSetting : vecSettings) {
        const size_t nEq = strSetting.find('=');
        std::string strError;
        EXPECT_TRUE(VpParseOption(strSetting.substr(0, nEq), strSetting.substr(nEq + 1), &Options, &strError))
            << strSetting << ": " << strError;
    }
    return Options;
}

// Feeds the whole buffer and then takes every reply queued by then. A buffer of several frames
// therefore returns their replies joined in order.
VlBytes Exchange(CVpPrinter* lpPrinter, const VlBytes& vecSend) {
    lpPrinter->Feed(vecSend.data(), vecSend.size());
    return lpPrinter->TakeReplies();
}

struct tagEXCHANGE {
    VlBytes vecSend;
    VlBytes vecWant;
};

struct tagSCRIPT_CASE {
    const char* lpName;
    std::vector<std::string> vecOptions;
    std::vector<tagEXCHANGE> vecExchanges;
};

// Each case gets a fresh printer, but its exchanges share that printer, so later steps see the
// state left by earlier ones, such as busy polls counting down. Replies are compared as hex dumps
// so that a mismatch prints readably.
void RunScripts(const std::vector<tagSCRIPT_CASE>& vecCases) {
    for (const auto& c : vecCases) {
        SCOPED_TRACE(c.lpName);
        CVpPrinter Printer(MakeOptions(c.vecOptions), "");
        for (size_t i = 0; i < c.vecExchanges.size(); ++i) {
            SCOPED_TRACE("exchange " + std::to_string(i));
            EXPECT_EQ(HexDump(c.vecExchanges[i].vecWant), HexDump(Exchange(&Printer, c.vecExchanges[i].vecSend)));
        }
    }
}

const VlBytes kStatus = CmdFrame(0x0400);
// An idle printer answers status with three zero status bytes.
const VlBytes kReady = EchoReply(0x0400, {0x00, 0x00, 0x00});
// The answer of query 0x0408 when no alert is routed to it: eight zero bytes.
const VlBytes kNoAlert08 = EchoReply(0x0408, VlBytes(8, 0));

// A calibration block as the printer lays it out: H, V, print length, sensor step, 9 bytes of extras.
VlBytes CalBlock(int8_t chH, int8_t chV, uint16_t wLen, uint8_t byStep) {
    // The print length goes high byte first, so 1000 = 0x03E8 is laid out as 03 E8. resize pads
    // the five set bytes with zeros up to 14.
    VlBytes vec = {static_cast<uint8_t>(chH), static_cast<uint8_t>(chV), static_cast<uint8_t>(wLen >> 8),
                   static_cast<uint8_t>(wLen), byStep};
    vec.resize(14, 0);
    return vec;
}

}  // namespace

TEST(CVpPrinterTest, AnswersQueries) {
    // busy=2 sets 0x80 in the first status byte for two polls. The ribbon list holds kinds 1 and
    // 3, each with a four-byte count: 500 = 0x1F4 gives 00 00 01 F4. An input id with only "cal"
    // repeats its block, and one never set gets 0,0,1016,0. Job ids count 7 then 8, and 0x0502
    // answers 1 for a known id and 0 for 9. The serial is zero-padded to 14 bytes. After 0x0510
    // resumes job 7, only job 8 stays listed.
    RunScripts({
        {"status of an idle printer", {}, {{kStatus, kReady}}},
        {"busy for two polls",
         {"busy=2"},
         {{kStatus, EchoReply(0x0400, {0x80, 0, 0})}, {kStatus, EchoReply(0x0400, {0x80, 0, 0})}, {kStatus, kReady}}},
        {"ribbon type", {"ribbon=0x21"}, {{CmdFrame(0x040C), EchoReply(0x040C, {0x00, 0x00, 0x21})}}},
        {"ribbon count list, kind 3 holds what is left",
         {"count=500"},
         {{CmdFrame(0x040B), EchoReply(0x040B, {0x02, 0x01, 0x00, 0x00, 0x01, 0xF4, 0x03, 0x00, 0x00, 0x01, 0xF4})}}},
        {"calibration, both blocks, per input id",
         {"cal=2:-10,10,1000,5", "cal2=2:1,-2,300,4", "cal=3:7,0,640,1"},
         {{CmdFrame(0x8001, {0x02}),
           EchoReply(0x8001, JoinBytes({CalBlock(-10, 10, 1000, 5), CalBlock(1, -2, 300, 4)}))},
          {CmdFrame(0x8001, {0x03}), EchoReply(0x8001, JoinBytes({CalBlock(7, 0, 640, 1), CalBlock(7, 0, 640, 1)}))},
          {CmdFrame(0x8001, {0x09}),
           EchoReply(0x8001, JoinBytes({CalBlock(0, 0, 1016, 0), CalBlock(0, 0, 1016, 0)}))}}},
        {"flipper present", {}, {{CmdFrame(0x8008), EchoReply(0x8008, {0x08})}}},
        {"flipper absent", {"flipper=0"}, {{CmdFrame(0x8008), EchoReply(0x8008, {0x00})}}},
        {"job ids count up from job-id",
         {"job-id=7"},
         {{CmdFrame(0x0500, {0, 0, 0}), EchoReply(0x0500, {0x00, 0x00, 0x07})},
          {CmdFrame(0x0501, {0, 0, 7}), EchoReply(0x0501)},
          {CmdFrame(0x0500, {0, 0, 0}), EchoReply(0x0500, {0x00, 0x00, 0x08})},
          {CmdFrame(0x0501, {0, 0, 8}), EchoReply(0x0501)},
          {CmdFrame(0x0502, {0, 0, 7, 0, 1}), EchoReply(0x0502, {0x01})},
          {CmdFrame(0x0502, {0, 0, 9, 0, 1}), EchoReply(0x0502, {0x00})}}},
        {"serial number, 14 characters",
         {"serial=AB12"},
         {{CmdFrame(0x8007, {14}), EchoReply(0x8007, {'A', 'B', '1', '2', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})}}},
        {"region", {"region=0x22"}, {{CmdFrame(0x8009), EchoReply(0x8009, {0x00, 0x00, 0x22})}}},
        {"job list and resume",
         {"suspended=7", "suspended=8"},
         {{CmdFrame(0x0503, {0, 0, 0}), EchoReply(0x0503, {0x02, 0x00, 0x00, 0x07, 0x03, 0x00, 0x00, 0x08, 0x03})},
          {CmdFrame(0x0301, {0x02}), EchoReply(0x0301)},
          {CmdFrame(0x0510, {0, 0, 7}), EchoReply(0x0510)},
          {CmdFrame(0x0503, {0, 0, 0}), EchoReply(0x0503, {0x01, 0x00, 0x00, 0x08, 0x03})},
          {kStatus, kReady}}},
        {"empty job list", {}, {{CmdFrame(0x0503, {0, 0, 0}), EchoReply(0x0503, {0x00})}}},
    });
}

// Checks the device info reply from its length fields alone instead of fixed offsets. For example,
// with a skipped field of length 0, the version length sits at payload byte 34 and "2.31.9" fills
// bytes 35 to 40.
TEST(CVpPrinterTest, FirmwareVersionFollowsTheDeviceInfoLayout) {
    CVpPrinter Printer(MakeOptions({"firmware=2.31.9"}), "");
    const VlBytes vecReply = Exchange(&Printer, CmdFrame(0x0100));
    ASSERT_GE(vecReply.size(), 6u + 34u);
    // The two-byte length after the 0xA5 counts every byte after those first three.
    ASSERT_EQ(vecReply.size(), 3u + (vecReply[1] << 8 | vecReply[2]));
    // Payload byte 33 is the length of a skipped field; the version's length follows it.
    const VlBytes vecPayload(vecReply.begin() + 6, vecReply.end());
    const size_t nL1 = vecPayload[33];
    ASSERT_LT(34 + nL1, vecPayload.size());
    const size_t nL2 = vecPayload[34 + nL1];
    ASSERT_EQ(35 + nL1 + nL2, vecPayload.size());
    EXPECT_EQ("2.31.9", std::string(vecPayload.begin() + 35 + nL1, vecPayload.end()));
}

// A 24-bit code sets 0x02 in the third status byte. Query 0x0407 then answers 01, the code bytes
// 08 01 03 and four zeros, and the alert stays set on later polls. The "hex:" form sets 0x01 in
// the middle byte instead, and 0x040A answers with the four ASCII digits. Pre-resume 0x0301 clears
// a door-open alert.
TEST(CVpPrinterTest, AlertRepliesInBothForms) {
    RunScripts({
        {"24-bit form",
         {"alert=0x00080103"},
         {{kStatus, EchoReply(0x0400, {0x00, 0x00, 0x02})},
          {CmdFrame(0x0407), EchoReply(0x0407, {0x01, 0x08, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00})},
          {kStatus, EchoReply(0x0400, {0x00, 0x00, 0x02})}}},
        {"four-digit form",
         {"alert=hex:0301"},
         {{kStatus, EchoReply(0x0400, {0x00, 0x01, 0x00})},
          {CmdFrame(0x040A), EchoReply(0x040A, {0x01, 0x00, 0x03, 0x01, 0x00, '0', '3', '0', '1'})}}},
        {"a query the alert is not routed to", {"alert=0x00080103"}, {{CmdFrame(0x0408), kNoAlert08}}},
        {"acknowledged by pre-resume",
         {"alert=0x00050001"},
         {{kStatus, EchoReply(0x0400, {0x00, 0x02, 0x00})},
          {CmdFrame(0x0301, {0x02}), EchoReply(0x0301)},
          {kStatus, kReady}}},
    });
}

TEST(CVpPrinterTest, AlertGroupsChooseStatusBitAndQuery) {
    // The filter picks the alert query from the status bits (S2 0x02, 0x04,
    // 0x08, then S1 0x02, 0x08, 0x01): each group must land on one of them.
    struct tagROUTE_CASE {
        const char* lpAlert;
        uint8_t byS1, byS2;
        uint16_t wQuery;
        VlBytes vecCode;
    };
    const tagROUTE_CASE kCases[] = {
        {"0x00080004", 0x00, 0x02, 0x0407, {0x08, 0x00, 0x04}},  // ribbon missing
        {"0x00030000", 0x00, 0x04, 0x0408, {0x03, 0x00, 0x00}},  // card jam
        {"0x00040000", 0x00, 0x08, 0x0406, {0x04, 0x00, 0x00}},  // jam in flipper
        {"0x00050001", 0x02, 0x00, 0x0405, {0x05, 0x00, 0x01}},  // door open
        {"0x000100FE", 0x08, 0x00, 0x0403, {0x01, 0x00, 0xFE}},  // card mismatch
        {"0x00008000", 0x01, 0x00, 0x040A, {0x00, 0x80, 0x00}},  // card out
    };
    // A fresh printer for each code, so no alert carries over to the next case.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.lpAlert);
        CVpPrinter Printer(MakeOptions({std::string("alert=") + c.lpAlert}), "");
        EXPECT_EQ(HexDump(EchoReply(0x0400, {0x00, c.byS1, c.byS2})), HexDump(Exchange(&Printer, kStatus)));
        // Every routed query answers 01, the three code bytes and four zero bytes.
        EXPECT_EQ(HexDump(EchoReply(c.wQuery, JoinBytes({{0x01}, c.vecCode, {0, 0, 0, 0}}))),
                  HexDump(Exchange(&Printer, CmdFrame(c.wQuery))));
    }
}

// Every case must leave 0x04 in the third status byte and code 03 01 FE on query 0x0408. Both are
// reported once, then the next status reads ready. A block announced as 2 lines needs 2 x 672 =
// 1344 bytes, so 672 bytes is refused.
TEST(CVpPrinterTest, OutOfOrderOrMalformedStreamRaisesSequenceError) {
    const VlBytes kStart = CmdFrame(0x0500, {0, 0, 0});
    const VlBytes kSequenceAlert = EchoReply(0x0408, {0x01, 0x03, 0x01, 0xFE, 0x00, 0x00, 0x00, 0x00});
    struct tagSEQ_CASE {
        const char* lpName;
        VlBytes vecStream;
    };
    const tagSEQ_CASE kCases[] = {
        {"start of page outside a job", CmdFrame(0x8200)},
        {"panel select outside a page", JoinBytes({kStart, CmdFrame(0x8202)})},
        {"two selects without data", JoinBytes({kStart, CmdFrame(0x8200), CmdFrame(0x8202), CmdFrame(0x8203)})},
        {"data block without select",
         JoinBytes({kStart, CmdFrame(0x8200), DataBlockHeader(0, 1, 672), VlBytes(672, 1)})},
        {"block size not lines x 672",
         JoinBytes({kStart, CmdFrame(0x8200), CmdFrame(0x8202), DataBlockHeader(0, 2, 672), VlBytes(672, 1)})},
        {"end job with another id", JoinBytes({kStart, CmdFrame(0x0501, {0, 0, 9})})},
        {"end job without a job", CmdFrame(0x0501, {0, 0, 1})},
        {"start job inside a job", JoinBytes({kStart, kStart})},
        {"card format of 9 bytes", JoinBytes({kStart, CmdFrame(0x8100, VlBytes(9, 0))})},
        {"heating table whose count lies", JoinBytes({kStart, CmdFrame(0x8102, {0x01, 0x01, 0x05, 0x01, 0x00})})},
        {"unknown command", CmdFrame(0x1234)},
        {"bytes outside any frame", {0x00, 0x01, 0x02, 0xA5, 0x00, 0x03, 0x50, 0x04, 0x0C}},
        {"malformed header", {0xA5, 0x00, 0x03, 0x00, 0x04, 0x00}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.lpName);
        CVpPrinter Printer(tagVP_OPTIONS(), "");
        Exchange(&Printer, c.vecStream);
        // The bad stream's own replies are dropped; only the status that follows is checked.
        EXPECT_EQ(HexDump(EchoReply(0x0400, {0x00, 0x00, 0x04})), HexDump(Exchange(&Printer, kStatus)));
        EXPECT_EQ(HexDump(kSequenceAlert), HexDump(Exchange(&Printer, CmdFrame(0x0408))));
        // Reported once, then cleared.
        EXPECT_EQ(HexDump(kReady), HexDump(Exchange(&Printer, kStatus)));
        // The error stays in the report even after the status has cleared.
        EXPECT_FALSE(Printer.Report()["errors"].empty());
    }
}

// A data block beyond the lines of a card is read past, whatever its bytes,
// and dropped with one sequence error; the job goes on.
TEST(CVpPrinterTest, DataBlockBeyondACardIsReadPastAndDropped) {
    struct tagBLOCK_CASE {
        const char* lpName;
        uint16_t wStartLine;
        uint16_t wLines;
    };
    // "Near the end" overruns by one line, since 10 lines are left and 11 come. The other two
    // cases are a block one line too tall and a start far past the card.
    const tagBLOCK_CASE kCases[] = {
        {"starts near the end", VP_MAX_LINES - 10, 11},
        {"too many lines", 0, VP_MAX_LINES + 1},
        {"starts beyond", 60000, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.lpName);
        CVpPrinter Printer(tagVP_OPTIONS(), "");
        // Filled with 0xA5 so that any byte not skipped would be read as the start of a frame.
        const uint32_t dwLen = static_cast<uint32_t>(c.wLines) * VP_HEAD_WIDTH;
        // Start bytes in the data would read as frames if the block were not read past.
        Exchange(&Printer, JoinBytes({CmdFrame(0x0500, {0, 0, 0}), CmdFrame(0x8200), CmdFrame(0x8206),
                                      DataBlockHeader(c.wStartLine, c.wLines, dwLen), VlBytes(dwLen, 0xA5),
                                      CmdFrame(0x8201), CmdFrame(0x0501, {0, 0, 1})}));
        std::string strError;
        ASSERT_TRUE(Printer.Finish(&strError)) << strError;
        const auto& jReport = Printer.Report();
        ASSERT_EQ(1u, jReport["errors"].size()) << jReport["errors"].dump();
        EXPECT_NE(std::string::npos, jReport["errors"][0]["why"].get<std::string>().find("beyond the 2048 lines"));
        ASSERT_EQ(1u, jReport["jobs"].size());
        EXPECT_TRUE(jReport["jobs"][0]["panels"].empty());
        // The 47 bytes are the frames and block header around the data. The skipped data is still
        // counted in the total.
        EXPECT_EQ(dwLen + 47u, jReport["stream"]["bytes"].get<uint64_t>());
    }
}

// count=3: the two-sided card uses two, leaving 1, and the front-only card uses the last one. At 0
// the status carries 0x02, and 0x0407 shows the ribbon alert 08 01 03.
TEST(CVpPrinterTest, WellFormedJobRaisesNoErrorAndUsesRibbonPerSide) {
    CVpPrinter Printer(MakeOptions({"count=3", "job-id=5"}), "");
    const std::vector<tagVP_JOB_PANEL> vecTwoSided = {{0x8202, 0, 4, 10},  {0x8203, 0, 4, 20}, {0x8204, 0, 4, 30},
                                                      {0x8206, 0, 4, 255}, {0x8209, 0, 4, 1},  {0x820A, 0, 4, 2},
                                                      {0x820B, 0, 4, 3},   {0x820D, 0, 4, 4},  {0x820F, 0, 4, 255}};
    for (const auto& Step : VpOneCardJob(vecTwoSided, 5, 4, 0x17, 0x97)) {
        const VlBytes vecReply = Exchange(&Printer, Step.vecSend);
        // On a wrong length, the message shows the six-byte header of the command that was sent.
        EXPECT_EQ(Step.nReplyLen, vecReply.size()) << HexDump(VlBytes(Step.vecSend.begin(), Step.vecSend.begin() + 6));
    }
    EXPECT_EQ(1u, Printer.RibbonCount());
    EXPECT_EQ(1u, Printer.CardsPrinted());
    EXPECT_EQ(HexDump(kReady), HexDump(Exchange(&Printer, kStatus)));
    // A front-only card takes the last count; the printer then reports out of ribbon.
    for (const auto& Step : VpOneCardJob({{0x8206, 0, 2, 255}}, 6, 2, 0x10, 0x00))
        Exchange(&Printer, Step.vecSend);
    EXPECT_EQ(0u, Printer.RibbonCount());
    EXPECT_EQ(HexDump(EchoReply(0x0400, {0x00, 0x00, 0x02})), HexDump(Exchange(&Printer, kStatus)));
    EXPECT_EQ(HexDump(EchoReply(0x0407, {0x01, 0x08, 0x01, 0x03, 0, 0, 0, 0})),
              HexDump(Exchange(&Printer, CmdFrame(0x0407))));
    // Kind 1 still shows the configured 3 while kind 3 shows 0 left.
    EXPECT_EQ(HexDump(EchoReply(0x040B, {0x02, 0x01, 0, 0, 0, 3, 0x03, 0, 0, 0, 0})),
              HexDump(Exchange(&Printer, CmdFrame(0x040B))));
    std::string strError;
    ASSERT_TRUE(Printer.Finish(&strError)) << strError;
    EXPECT_TRUE(Printer.Report()["errors"].empty()) << Printer.Report()["errors"].dump();
    // A job of this size is recorded whole.
    EXPECT_EQ((nlohmann::ordered_json{{"commands", 0}, {"errors", 0}, {"jobs", 0}}), Printer.Report()["omitted"]);
}

// "@2" counts finished cards: the status stays ready after the first card. After the second it
// sets the door-open bit 0x02 in the middle byte, as in the routing table.
TEST(CVpPrinterTest, AlertAfterCardN) {
    CVpPrinter Printer(MakeOptions({"alert-after-card=0x00050001@2"}), "");
    const auto vecJob = VpOneCardJob({{0x8206, 0, 1, 255}}, 1, 1, 0x10, 0x00);
    for (const auto& Step : vecJob)
        Exchange(&Printer, Step.vecSend);
    EXPECT_EQ(HexDump(kReady), HexDump(Exchange(&Printer, kStatus)));
    for (const auto& Step : VpOneCardJob({{0x8206, 0, 1, 255}}, 2, 1, 0x10, 0x00))
        Exchange(&Printer, Step.vecSend);
    EXPECT_EQ(HexDump(EchoReply(0x0400, {0x00, 0x02, 0x00})), HexDump(Exchange(&Printer, kStatus)));
}

TEST(CVpPrinterTest, FaultOptions) {
    const VlBytes kTypeReply = EchoReply(0x040C, {0x00, 0x00, 0x01});
    // A fault fires on the Nth matching command only, the first by default, and later ones are
    // answered normally. "garbage" changes only the first byte to 0x5A. "short" cuts the reply
    // below its stated length, down to A5 00 03 when there is no payload. After "close", nothing
    // is answered, not even status.
    RunScripts({
        {"no reply to the first status query", {"noreply=0x0400"}, {{kStatus, {}}, {kStatus, kReady}}},
        {"no reply to the second one", {"noreply=0x0400@2"}, {{kStatus, kReady}, {kStatus, {}}, {kStatus, kReady}}},
        {"garbage reply",
         {"garbage=0x040C"},
         {{CmdFrame(0x040C), JoinBytes({{0x5A}, VlBytes(kTypeReply.begin() + 1, kTypeReply.end())})},
          {CmdFrame(0x040C), kTypeReply}}},
        {"short reply with payload",
         {"short=0x040B"},
         {{CmdFrame(0x040B), {0xA5, 0x00, 0x0E, 0x50, 0x04, 0x0B, 0x02, 0x01, 0x00, 0x00, 0x00}}}},
        {"short reply without payload",
         {"short=0x8200"},
         {{CmdFrame(0x0500, {0, 0, 0}), EchoReply(0x0500, {0, 0, 1})}, {CmdFrame(0x8200), {0xA5, 0x00, 0x03}}}},
        {"close on the calibration query",
         {"close=0x8001"},
         {{kStatus, kReady}, {CmdFrame(0x8001, {0x02}), {}}, {kStatus, {}}}},
        // A block header that got no answer is not followed by data: the next bytes are frames.
        {"no reply to a block header",
         {"noreply=0x8309"},
         {{JoinBytes({CmdFrame(0x0500, {0, 0, 0}), CmdFrame(0x8200), CmdFrame(0x8202)}),
           JoinBytes({EchoReply(0x0500, {0, 0, 1}), EchoReply(0x8200), EchoReply(0x8202)})},
          {DataBlockHeader(0, 1, 672), {}},
          {kStatus, kReady}}},
    });
    // With "@2" the printer closes only on the second status query, not the first.
    CVpPrinter Printer(MakeOptions({"close=0x0400@2"}), "");
    Exchange(&Printer, kStatus);
    EXPECT_FALSE(Printer.IsClosed());
    Exchange(&Printer, kStatus);
    EXPECT_TRUE(Printer.IsClosed());
}

// The whole job goes in as one buffer. The report must then list the commands by name in order,
// with the calibration query's parameter as hex text "02".
TEST(CVpPrinterTest, ReportListsCommandsCardsAndPanels) {
    CVpPrinter Printer(MakeOptions({"job-id=0x0102", "count=10"}), "");
    const std::vector<tagVP_JOB_PANEL> vecPanels = {{0x8202, 3, 5, 1}, {0x8206, 0, 8, 255}, {0x820F, 2, 6, 255}};
    const auto vecSteps = VpOneCardJob(vecPanels, 0x0102, 8, 0x17, 0x80);
    const VlBytes vecStream = VpStreamOf(vecSteps);
    Printer.Feed(vecStream.data(), vecStream.size());
    // A heating table after the card: outside a job, reported as an error.
    std::string strError;
    ASSERT_TRUE(Printer.Finish(&strError));
    const auto& j = Printer.Report();

    std::vector<std::string> vecNames;
    for (const auto& jCmd : j["commands"])
        vecNames.push_back(jCmd["name"].get<std::string>());
    const std::vector<std::string> vecWant = {
        "EQS_STATUS",      "EQS_STATUS",  "EDQ_CALIBRATION", "EQS_RIBBON_TYPE", "EQS_RIBBON_COUNT", "EQS_STATUS",
        "EQS_STATUS",      "EDQ_FLIPPER", "EQS_STATUS",      "EQS_STATUS",      "EJC_START_JOB",    "EFD_FORMAT_CARD",
        "EFD_FORMAT_CARD", "EFD_C_CHS",   "EPC_SP",          "EPC_C_SYP",       "EDT_PRINT_DATA",   "EPC_C_SKP",
        "EDT_PRINT_DATA",  "EPC_C_SO2P",  "EDT_PRINT_DATA",  "EPC_EP",          "EJC_END_JOB"};
    EXPECT_EQ(vecWant, vecNames);
    EXPECT_EQ("02", j["commands"][2]["params"]);

    ASSERT_EQ(1u, j["jobs"].size());
    const auto& jJob = j["jobs"][0];
    EXPECT_EQ(0x0102, jJob["job_id"]);
    EXPECT_TRUE(jJob["complete"].get<bool>());
    ASSERT_EQ(2u, jJob["card_formats"].size());
    EXPECT_EQ(8, jJob["card_formats"][1]["wHeight"]);
    EXPECT_EQ("0x17", jJob["card_formats"][1]["byColorFrontM"]);
    EXPECT_EQ("0x80", jJob["card_formats"][1]["byColorBackM"]);
    EXPECT_EQ("0x10", jJob["card_formats"][1]["byPrintMode"]);
    EXPECT_EQ(true, jJob["heating_tables"][0]["defaults"]);
    ASSERT_EQ(3u, jJob["panels"].size());
    const char* const kWantPanels[3][2] = {{"front", "yellow"}, {"front", "black"}, {"back", "overcoat"}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kWantPanels[i][0], jJob["panels"][i]["side"]);
        EXPECT_EQ(kWantPanels[i][1], jJob["panels"][i]["panel"]);
        EXPECT_EQ(vecPanels[i].wStartLine, jJob["panels"][i]["start_line"]);
        EXPECT_EQ(vecPanels[i].wLines, jJob["panels"][i]["lines"]);
        // Panel bytes are lines x 672, so the front yellow panel's 5 lines give 3360.
        EXPECT_EQ(vecPanels[i].wLines * 672u, jJob["panels"][i]["bytes"]);
    }
    EXPECT_EQ(2u, jJob["sides"]);
    EXPECT_EQ(1u, j["copies"]);
    EXPECT_EQ(std::vector<int>{0x0102}, j["job_ids"].get<std::vector<int>>());
    // Two printed sides take 10 down to 8.
    EXPECT_EQ(8u, j["final_state"]["ribbon_count"]);
    EXPECT_EQ(vecStream.size(), j["stream"]["bytes"]);
    EXPECT_TRUE(j["errors"].empty());
}

// The table goes in between start job and end job, and the report is read after Finish has run.
TEST(CVpPrinterTest, HeatingTableEntriesAreDecoded) {
    CVpPrinter Printer(tagVP_OPTIONS(), "");
    Exchange(&Printer, CmdFrame(0x0500, {0, 0, 0}));
    // Ribbon K with the front resin density 3.
    EXPECT_EQ(HexDump(EchoReply(0x8102)),
              HexDump(Exchange(&Printer,
                               CmdFrame(0x8102, {0x01, 0x01, 0x04, 0x06, 0x03, 0x86, 0x00, 0x26, 0x00, 0xA6, 0xFE}))));
    Exchange(&Printer, CmdFrame(0x0501, {0, 0, 1}));
    std::string strError;
    Printer.Finish(&strError);
    const auto& jEntries = Printer.Report()["jobs"][0]["heating_tables"][0]["entries"];
    ASSERT_EQ(4u, jEntries.size());
    EXPECT_EQ("front", jEntries[0]["side"]);
    EXPECT_EQ("density", jEntries[0]["setting"]);
    EXPECT_EQ("resin K", jEntries[0]["panel"]);
    EXPECT_EQ(3, jEntries[0]["value"]);
    EXPECT_EQ("back", jEntries[3]["side"]);
    EXPECT_EQ("sensitivity", jEntries[3]["setting"]);
    // 0xFE, the last parameter byte, must be reported as -2.
    EXPECT_EQ(-2, jEntries[3]["value"]);
}

// The header announces 2 lines, 1344 bytes, but only 100 come, so 1344 - 100 = 1244 are missing.
// No card finishes, so copies stay 0 and the ribbon count is left at 100 under default options.
TEST(CVpPrinterTest, TruncatedStreamAndOpenJobAreReported) {
    CVpPrinter Printer(tagVP_OPTIONS(), "");
    const VlBytes vecStream = JoinBytes({CmdFrame(0x0500, {0, 0, 0}), CmdFrame(0x8200), CmdFrame(0x8202),
                                         DataBlockHeader(0, 2, 1344), VlBytes(100, 7)});
    Printer.Feed(vecStream.data(), vecStream.size());
    std::string strError;
    ASSERT_TRUE(Printer.Finish(&strError));
    const auto& j = Printer.Report();
    EXPECT_EQ("data block cut off: 100 bytes came, 1244 missing", j["stream"]["truncated"]);
    ASSERT_EQ(1u, j["jobs"].size());
    EXPECT_FALSE(j["jobs"][0]["complete"].get<bool>());
    EXPECT_EQ(0u, j["copies"]);
    EXPECT_EQ(100u, j["final_state"]["ribbon_count"]);
}

TEST(CVpPrinterTest, RandomStreamsAreReadToTheEndWithWellFormedReplies) {
    // Fixed-seed streams of pieces: frames with known and unknown codes,
    // lengths that lie, data blocks whose data is shorter or longer than
    // announced, runs of garbage and headers with a wrong marker byte.
    const uint16_t kCodes[] = {0x0400, 0x0407, 0x040B, 0x040C, 0x0500, 0x0501, 0x8001,
                               0x8100, 0x8102, 0x8200, 0x8201, 0x8202, 0x820F, 0x1234};
    uint32_t dwSeed = 12345;
    // A linear congruential step; the low eight bits of the state are dropped before the modulo.
    // The fixed seed makes every run build the same streams.
    auto Next = [&dwSeed](uint32_t dwRange) {
        dwSeed = dwSeed * 1664525u + 1013904223u;
        return (dwSeed >> 8) % dwRange;
    };
    // Twenty rounds, each of at least 20000 bytes, each read by a fresh printer.
    for (int nRound = 0; nRound < 20; ++nRound) {
        SCOPED_TRACE(nRound);
        VlBytes vecStream;
        while (vecStream.size() < 20000) {
            // Zero to eleven parameter bytes.
            VlBytes vecParams(Next(12));
            for (auto& by : vecParams)
                by = static_cast<uint8_t>(Next(256));
            VlBytes vecPiece = CmdFrame(kCodes[Next(sizeof(kCodes) / sizeof(kCodes[0]))], vecParams);
            switch (Next(5)) {
            case 0: break;
            case 1:  // the length field lies by up to 8 either way
                // Next(17) - 8 runs from -8 to +8 through unsigned wrap-around, cut to a byte.
                vecPiece[2] = static_cast<uint8_t>(vecPiece[2] + Next(17) - 8);
                break;
            case 2:  // a block header, then more or fewer bytes than it announces
                vecPiece = JoinBytes(
                    {DataBlockHeader(0, static_cast<uint16_t>(Next(3)), Next(2000)), VlBytes(Next(2000), 0x55)});
                break;
            // A run of 1 to 20 copies of one random byte.
            case 3: vecPiece.assign(1 + Next(20), static_cast<uint8_t>(Next(256))); break;
            // Overwrites the byte right after the two length bytes with a random value.
            default: vecPiece[3] = static_cast<uint8_t>(Next(256)); break;
            }
            vecStream.insert(vecStream.end(), vecPiece.begin(), vecPiece.end());
        }
        CVpPrinter Printer(tagVP_OPTIONS(), "");
        Printer.Feed(vecStream.data(), vecStream.size());
        const VlBytes vecReplies = Printer.TakeReplies();
        std::string strError;
        ASSERT_TRUE(Printer.Finish(&strError));
        // Every byte is counted even when the parser resyncs past garbage.
        EXPECT_EQ(vecStream.size(), Printer.Report()["stream"]["bytes"]);
        EXPECT_FALSE(Printer.Report()["errors"].empty());
        // The replies are whole frames one after another: A5, length, payload.
        size_t nPos = 0, nCount = 0;
        // Walks the replies frame by frame using each length field. The walk must land exactly on
        // the end, with more than ten replies seen.
        while (nPos + 6 <= vecReplies.size()) {
            ASSERT_EQ(0xA5, vecReplies[nPos]) << "reply " << nCount;
            nPos += 3 + (vecReplies[nPos + 1] << 8 | vecReplies[nPos + 2]);
            ++nCount;
        }
        EXPECT_EQ(vecReplies.size(), nPos);
        EXPECT_GT(nCount, 10u);
    }
}
