// The virtual printer's frame reader at the byte level: frames, data block
// headers and blocks, bad input, and independence from how bytes are chunked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VpFrameParser.h"
#include "VpStreamBuilder.h"

namespace {

// Runs the parser over the bytes in chunks of nChunk and describes every
// event in one line. Data blocks are expected whenever a header comes.
std::vector<std::string> Events(const VlBytes& vecStream, size_t nChunk, CVpFrameParser* lpParser = nullptr) {
    // With no parser passed in, a fresh one is used; passing one lets the caller check its state
    // (IsMidFrame, DescribePending) after the bytes run out.
    CVpFrameParser Local;
    CVpFrameParser& Parser = lpParser ? *lpParser : Local;
    std::vector<std::string> vec;
    size_t nPos = 0;
    while (nPos < vecStream.size()) {
        const size_t nEnd = std::min(vecStream.size(), nPos + nChunk);
        while (nPos < nEnd) {
            tagVP_EVENT Event;
            bool bEvent = false;
            // Feed returns how many bytes it took and may or may not produce an event, so the
            // inner loop keeps feeding until this chunk is used up; any partial frame stays inside
            // the parser for the next chunk.
            nPos += Parser.Feed(vecStream.data() + nPos, nEnd - nPos, &Event, &bEvent);
            if (!bEvent)
                continue;
            char sz[96];
            switch (Event.byKind) {
            case VP_EV_FRAME:
                snprintf(sz, sizeof(sz), "frame %04X [%s]", Event.wCode, HexDump(Event.vecBytes).c_str());
                break;
            case VP_EV_DATA_HEADER:
                snprintf(sz, sizeof(sz), "block start %u lines %u bytes %u", Event.wStartLine, Event.wTotalLines,
                         Event.dwDataLen);
                // ExpectData makes the parser read the next dwDataLen bytes as one data block
                // rather than as frames; calling it on every header is what lets the block cases
                // below yield a data event.
                Parser.ExpectData(Event.dwDataLen);
                break;
            case VP_EV_DATA:
                // The empty-block case expects no data event after its header, so front() and
                // back() are only reached for the non-empty blocks in these cases.
                snprintf(sz, sizeof(sz), "data %zu first %02X last %02X", Event.vecBytes.size(), Event.vecBytes.front(),
                         Event.vecBytes.back());
                break;
            case VP_EV_GARBAGE:
                snprintf(sz, sizeof(sz), "garbage %llu", static_cast<unsigned long long>(Event.dwSkipped));
                break;
            case VP_EV_MALFORMED: snprintf(sz, sizeof(sz), "malformed [%s]", HexDump(Event.vecBytes).c_str()); break;
            }
            vec.push_back(sz);
        }
    }
    return vec;
}

// One parse case: a byte stream and the event lines Events must describe for it, in order.
struct tagPARSE_CASE {
    const char* lpName;
    VlBytes vecStream;
    std::vector<std::string> vecWant;
};

// Byte i is (i * 7 + 1) mod 256, so block ends can be told apart: for 40320 bytes the last is
// 40319 * 7 + 1 = 282234, mod 256 = 0x7A.
VlBytes Block(size_t nLen) {
    VlBytes vec(nLen);
    for (size_t i = 0; i < nLen; ++i)
        vec[i] = static_cast<uint8_t>(i * 7 + 1);
    return vec;
}

// Frame layout as the cases use it: 0xA5, a two-byte length counting from byte 3, 0x50, the
// two-byte code, then the parameters, so length 3 means none. A data block header's length also
// counts 8 bytes beyond the data: 0x009D88 = 40328 gives 40320 bytes, 60 lines of 672. A frame
// length of 9 promises 6 parameters, which takes the next frame's first six bytes as its own.
const tagPARSE_CASE kParseCases[] = {
    // Well-formed frames.
    {"no parameters", {0xA5, 0x00, 0x03, 0x50, 0x04, 0x00}, {"frame 0400 []"}},
    {"three parameters", {0xA5, 0x00, 0x06, 0x50, 0x05, 0x10, 0x00, 0x12, 0x34}, {"frame 0510 [00 12 34]"}},
    {"card format",
     {0xA5, 0x00, 0x0D, 0x50, 0x81, 0x00, 0x00, 0x01, 0xA4, 0xFD, 0x05, 0x17, 0x97, 0x00, 0x00, 0x10},
     {"frame 8100 [00 01 A4 FD 05 17 97 00 00 10]"}},
    {"two frames back to back",
     JoinBytes({CmdFrame(0x0400), CmdFrame(0x8001, {0x02})}),
     {"frame 0400 []", "frame 8001 [02]"}},
    // Print data blocks: 24-bit length, low byte at offset 6.
    {"block of 60 lines",
     JoinBytes({{0xA5, 0x00, 0x9D, 0x50, 0x83, 0x09, 0x88, 0x00, 0x05, 0x00, 0x3C}, Block(40320)}),
     {"block start 5 lines 60 bytes 40320", "data 40320 first 01 last 7A"}},
    {"block above 64 KiB",
     JoinBytes({{0xA5, 0x01, 0x00, 0x50, 0x83, 0x09, 0x08, 0x00, 0x00, 0x00, 0x00}, Block(65536)}),
     {"block start 0 lines 0 bytes 65536", "data 65536 first 01 last FA"}},
    {"empty block, then a frame",
     JoinBytes({DataBlockHeader(0, 0, 0), CmdFrame(0x8201)}),
     {"block start 0 lines 0 bytes 0", "frame 8201 []"}},
    // Bad input: skipped bytes, headers that cannot be frames, lengths that lie.
    {"garbage before a frame", JoinBytes({{0x00, 0x13, 0x37}, CmdFrame(0x0400)}), {"garbage 3", "frame 0400 []"}},
    {"byte 3 is not 0x50",
     JoinBytes({{0xA5, 0x00, 0x03, 0x51, 0x04, 0x00}, CmdFrame(0x040C)}),
     {"malformed [A5 00 03 51 04 00]", "frame 040C []"}},
    {"length field below 3",
     JoinBytes({{0xA5, 0x00, 0x02, 0x50, 0x04, 0x00}, CmdFrame(0x040B)}),
     {"malformed [A5 00 02 50 04 00]", "frame 040B []"}},
    {"block length below 8",
     JoinBytes({{0xA5, 0x00, 0x00, 0x50, 0x83, 0x09, 0x07, 0x00, 0x00, 0x00, 0x00}, CmdFrame(0x8201)}),
     {"malformed [A5 00 00 50 83 09 07 00 00 00 00]", "frame 8201 []"}},
    {"length longer than the frame swallows the next frame",
     JoinBytes({{0xA5, 0x00, 0x09, 0x50, 0x04, 0x00}, CmdFrame(0x040C)}),
     {"frame 0400 [A5 00 03 50 04 0C]"}},
};

}  // namespace

// Each stream is fed in one chunk, so this checks the layout alone.
TEST(CVpFrameParserTest, ParsesStreamsByLayout) {
    for (const auto& c : kParseCases) {
        SCOPED_TRACE(c.lpName);
        EXPECT_EQ(c.vecWant, Events(c.vecStream, c.vecStream.size()));
    }
}

// The streams are joined in list order; the swallowing case is last, so nothing after it gets
// eaten.
TEST(CVpFrameParserTest, ChunkingDoesNotChangeEvents) {
    VlBytes vecAll;
    for (const auto& c : kParseCases)
        vecAll.insert(vecAll.end(), c.vecStream.begin(), c.vecStream.end());
    const std::vector<std::string> vecWhole = Events(vecAll, vecAll.size());
    ASSERT_FALSE(vecWhole.empty());
    // Chunks of 1 split every field; 4096 splits the large data blocks across many Feed calls.
    for (size_t nChunk : {1u, 2u, 5u, 11u, 4096u}) {
        SCOPED_TRACE(nChunk);
        EXPECT_EQ(vecWhole, Events(vecAll, nChunk));
    }
}

TEST(CVpFrameParserTest, ReportsWhereATruncatedStreamStopped) {
    struct tagCUT_CASE {
        const char* lpName;
        VlBytes vecStream;
        const char* lpWant;
    };
    // Each stream stops inside a frame: length 6 promises three parameters but one came, and the
    // block header declares 672 bytes but only 600 follow.
    const tagCUT_CASE kCases[] = {
        {"header", {0xA5, 0x00, 0x04}, "frame header cut off after 3 of 6 bytes"},
        {"parameters",
         {0xA5, 0x00, 0x06, 0x50, 0x05, 0x00, 0x00},
         "parameters of command 0x0500 cut off: 1 came, 2 missing"},
        {"block header",
         {0xA5, 0x00, 0x00, 0x50, 0x83, 0x09, 0x10, 0x00},
         "data block header cut off after 8 of 11 bytes"},
        {"block", JoinBytes({DataBlockHeader(0, 1, 672), VlBytes(600, 1)}),
         "data block cut off: 600 bytes came, 72 missing"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.lpName);
        CVpFrameParser Parser;
        // Chunks of 3 make the cut land after several Feed calls, not within a single one.
        Events(c.vecStream, 3, &Parser);
        EXPECT_TRUE(Parser.IsMidFrame());
        EXPECT_EQ(c.lpWant, Parser.DescribePending());
    }
    // A complete 6-byte frame must leave nothing pending.
    CVpFrameParser Parser;
    Events(CmdFrame(0x0400), 6, &Parser);
    EXPECT_FALSE(Parser.IsMidFrame());
}

TEST(CVpFrameParserTest, BlockWithoutExpectDataIsReadAsFrames) {
    // A printer that did not accept the block header reads the next bytes as frames.
    CVpFrameParser Parser;
    // The header declares 672 bytes but no data follows it; the frame comes right after.
    const VlBytes vecStream = JoinBytes({DataBlockHeader(0, 1, 672), CmdFrame(0x8201)});
    std::vector<uint8_t> vecKinds;
    size_t nPos = 0;
    while (nPos < vecStream.size()) {
        tagVP_EVENT Event;
        bool bEvent = false;
        nPos += Parser.Feed(vecStream.data() + nPos, vecStream.size() - nPos, &Event, &bEvent);
        if (bEvent)
            vecKinds.push_back(Event.byKind);
    }
    // Without ExpectData the header is still reported, and the following bytes come out as an
    // ordinary frame, not as a data event.
    EXPECT_EQ((std::vector<uint8_t>{VP_EV_DATA_HEADER, VP_EV_FRAME}), vecKinds);
}
