// The read loop over real pipes: replies go out before the next command is
// read, large blocks are taken without stalling the writer, a slow reader
// pauses after every read, and a vanished filter does not stop the loop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "CPauseRecorder.h"
#include "VpPrinter.h"
#include "VpSession.h"
#include "VpStreamBuilder.h"

namespace {

tagVP_OPTIONS MakeOptions(const char* lpName, const char* lpValue) {
    tagVP_OPTIONS Options;
    std::string strError;
    EXPECT_TRUE(VpParseOption(lpName, lpValue, &Options, &strError)) << strError;
    return Options;
}

}  // namespace

TEST(VpSessionTest, AnswersEachStepBeforeTheNextOneIsSent) {
    int anCmd[2], anReply[2];
    ASSERT_EQ(0, pipe(anCmd));
    ASSERT_EQ(0, pipe(anReply));
    const auto vecSteps = VpOneCardJob({{0x8202, 0, 200, 9}, {0x8206, 0, 200, 255}}, 1, 200, 0x17, 0);
    // The filter side: one step, then exactly its reply, like the print path.
    std::vector<uint8_t> vecGot;
    bool bInOrder = true;
    std::thread Filter([&]() {
        for (const auto& Step : vecSteps) {
            if (!VpWriteAll(anCmd[1], Step.vecSend.data(), Step.vecSend.size(), 5000)) {
                bInOrder = false;
                break;
            }
            std::vector<uint8_t> vecReply(Step.nReplyLen);
            size_t nGot = 0;
            while (nGot < vecReply.size()) {
                const ssize_t n = read(anReply[0], vecReply.data() + nGot, vecReply.size() - nGot);
                if (n <= 0)
                    break;
                nGot += static_cast<size_t>(n);
            }
            bInOrder = bInOrder && nGot == Step.nReplyLen;
            vecGot.insert(vecGot.end(), vecReply.begin(), vecReply.begin() + nGot);
        }
        close(anCmd[1]);
    });
    CVpPrinter Printer(tagVP_OPTIONS(), "");
    const int nReplyFd = anReply[1];
    EXPECT_EQ(0, VpServe(
                     &Printer, anCmd[0],
                     [nReplyFd](const uint8_t* lp, size_t n) { return VpWriteAll(nReplyFd, lp, n, 5000); }, 0));
    Filter.join();
    close(anCmd[0]);
    close(anReply[0]);
    close(anReply[1]);
    EXPECT_TRUE(bInOrder);
    EXPECT_EQ(1u, Printer.CardsPrinted());
    EXPECT_EQ(HexDump(EchoReply(0x0400, {0, 0, 0})), HexDump(VlBytes(vecGot.begin(), vecGot.begin() + 9)));
}

TEST(VpSessionTest, SlowReaderPausesAfterEveryRead) {
    CPauseRecorder Recorder;
    int anCmd[2];
    ASSERT_EQ(0, pipe(anCmd));
    // 10,000 bytes of block data arrive before the loop starts: at most 4 KiB per read.
    const VlBytes vecStream = JoinBytes({CmdFrame(0x0400), VlBytes(10000, 0x00)});
    ASSERT_TRUE(VpWriteAll(anCmd[1], vecStream.data(), vecStream.size(), 1000));
    close(anCmd[1]);
    CVpPrinter Printer(MakeOptions("slow", "25"), "");
    size_t nReplies = 0;
    EXPECT_EQ(0, VpServe(
                     &Printer, anCmd[0],
                     [&](const uint8_t*, size_t n) {
                         nReplies += n;
                         return true;
                     },
                     25));
    close(anCmd[0]);
    const std::vector<uint64_t> vecPauses = Recorder.Pauses();
    ASSERT_GE(vecPauses.size(), 3u);
    for (uint64_t dwPause : vecPauses)
        EXPECT_EQ(25u, dwPause);
    EXPECT_EQ(9u, nReplies);
}

TEST(VpSessionTest, FilterThatStopsReadingDoesNotStopTheLoop) {
    signal(SIGPIPE, SIG_IGN);
    int anCmd[2], anReply[2];
    ASSERT_EQ(0, pipe(anCmd));
    ASSERT_EQ(0, pipe(anReply));
    close(anReply[0]);  // nobody reads the replies
    std::thread Filter([&]() {
        for (int i = 0; i < 50; ++i)
            VpWriteAll(anCmd[1], CmdFrame(0x0400).data(), 6, 5000);
        close(anCmd[1]);
    });
    CVpPrinter Printer(tagVP_OPTIONS(), "");
    const int nReplyFd = anReply[1];
    int nWrites = 0;
    EXPECT_EQ(0, VpServe(
                     &Printer, anCmd[0],
                     [&](const uint8_t* lp, size_t n) {
                         ++nWrites;
                         return VpWriteAll(nReplyFd, lp, n, 100);
                     },
                     0));
    Filter.join();
    close(anCmd[0]);
    close(anReply[1]);
    // The first failed write ends the replies; all 50 queries were still read.
    EXPECT_EQ(1, nWrites);
    std::string strError;
    Printer.Finish(&strError);
    EXPECT_EQ(50u, Printer.Report()["commands"].size());
}

TEST(VpSessionTest, CloseFaultStopsReading) {
    int anCmd[2];
    ASSERT_EQ(0, pipe(anCmd));
    const VlBytes vecStream = JoinBytes({CmdFrame(0x0400), CmdFrame(0x040C), CmdFrame(0x0400)});
    ASSERT_TRUE(VpWriteAll(anCmd[1], vecStream.data(), vecStream.size(), 1000));
    // The write end stays open: only the fault can end the loop.
    CVpPrinter Printer(MakeOptions("close", "0x040C"), "");
    VlBytes vecReplies;
    EXPECT_EQ(0, VpServe(
                     &Printer, anCmd[0],
                     [&](const uint8_t* lp, size_t n) {
                         vecReplies.insert(vecReplies.end(), lp, lp + n);
                         return true;
                     },
                     0));
    close(anCmd[0]);
    close(anCmd[1]);
    EXPECT_TRUE(Printer.IsClosed());
    EXPECT_EQ(HexDump(EchoReply(0x0400, {0, 0, 0})), HexDump(vecReplies));
}
