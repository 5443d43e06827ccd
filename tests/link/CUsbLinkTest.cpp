// CUsbLink against a scripted printer over real pipes: block writes, reads
// from the back channel, result codes, pauses, and the cases that must not
// hang (fd 3 missing, a closed reader). The 10-second timeouts themselves
// are waited out in CUsbLinkSlowTest.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "CFdRedirect.h"
#include "CPauseRecorder.h"
#include "CPipePeer.h"
#include "CUsbLink.h"
#include "LinkTestSupport.h"
#include "VlTestFiles.h"

namespace {

using vltest::CFileRemover;
using vltest::PatternBytes;
using vltest::RunWithPeer;

// Anything that did not wait for a timeout finishes well inside this.
constexpr uint64_t kQuickMs = 3000;

struct tagWRITE_OUTCOME {
    uint8_t byRet = 0;
    uint64_t dwSent = 0;
    uint64_t dwElapsedMs = 0;
};

// (block length asked, bytes written) of every write pass, from the
// per-block detail lines of the link log.
std::vector<std::pair<uint64_t, uint64_t>> WritePasses(const std::string& strLog) {
    std::vector<std::pair<uint64_t, uint64_t>> vecPasses;
    std::istringstream in(strLog);
    std::string strLine;
    while (std::getline(in, strLine)) {
        unsigned long long nAsked = 0, nWritten = 0;
        if (sscanf(strLine.c_str(), "CUsbLink::WriteData:: fwrite(), dwWriteLen = %llu, dwBytesWritten = %llu,",
                   &nAsked, &nWritten) == 2)
            vecPasses.emplace_back(nAsked, nWritten);
    }
    return vecPasses;
}

// Checks the block rule on the passes of a write of dwLen bytes: every pass
// asks min(8192, bytes left) and the passes add up to dwLen. Returns the
// asked lengths; *lpbPartial tells whether some pass wrote only a part.
std::vector<uint64_t> ExpectBlockRule(const std::string& strLog, uint64_t dwLen, bool* lpbPartial) {
    uint64_t dwLeft = dwLen;
    std::vector<uint64_t> vecAsked;
    *lpbPartial = false;
    for (const auto& pass : WritePasses(strLog)) {
        EXPECT_EQ(std::min<uint64_t>(8192, dwLeft), pass.first) << "pass " << vecAsked.size();
        EXPECT_LE(pass.second, pass.first);
        if (pass.second > 0 && pass.second < pass.first)
            *lpbPartial = true;
        dwLeft -= std::min(dwLeft, pass.second);
        vecAsked.push_back(pass.first);
    }
    EXPECT_EQ(0u, dwLeft);
    return vecAsked;
}

// ------------------------------------------------------------ writes

struct tagWRITE_CASE {
    const char* lpName;
    uint64_t dwLen;
    std::vector<uint64_t> vecBlocks;  // expected block lengths; empty: only the 8192 rule is checked
    std::vector<uint64_t> vecPauses;  // expected pauses in ms
    uint64_t dwStallAfter;            // non-zero: the printer pauses 500 ms after this many bytes
};

const tagWRITE_CASE kWriteCases[] = {
    // Nothing asked: no wait, no write, success.
    {"empty", 0, {}, {}, 0},
    {"one byte", 1, {1}, {}, 0},
    // Block boundaries.
    {"exactly one block", 8192, {8192}, {}, 0},
    {"one block and a byte", 8193, {8192, 1}, {}, 0},
    {"three blocks", 20000, {8192, 8192, 3616}, {}, 0},
    // More than a pipe holds: the peer must keep reading; passes may be partial.
    {"several pipefuls", 300000, {}, {}, 0},
    // The one-second pause comes only above 1 MiB.
    {"exactly 1 MiB", 1048576, {}, {}, 0},
    {"1 MiB and a byte", 1048577, {}, {1000}, 0},
    // Three and a bit pages freed in the full pipe, then a pause: the next
    // block fits only in part and its rest must go out in the next pass, as
    // a block of min(8192, bytes left); the call still ends with 16.
    {"printer pauses mid-block", 200000, {}, {}, 3 * 4096 + 100},
};

TEST(CUsbLinkTest, WriteSendsEveryByteInBlocksOf8192) {
    for (const tagWRITE_CASE& c : kWriteCases) {
        SCOPED_TRACE(c.lpName);
        const std::vector<uint8_t> vecData = PatternBytes(c.dwLen);
        const std::string strName = vltest::UniqueLogName();
        CFileRemover remover(vltest::LogPath(strName));
        CPauseRecorder pauses;
        CPipePeer peer;
        if (c.dwStallAfter != 0)
            peer.ReadBytes(c.dwStallAfter).Stall(500);
        peer.Drain();

        tagWRITE_OUTCOME out;
        uint64_t dwElapsed = RunWithPeer(peer, eBackNonBlocking, [&] {
            CUsbLink link;
            link.SetLogEnable(USBLINK_LOG_DETAIL, strName.c_str(), false);
            out.byRet = link.WriteData(vecData.data(), vecData.size(), &out.dwSent);
        });
        peer.Join();

        ASSERT_NE(UINT64_MAX, dwElapsed);
        EXPECT_EQ(USBLINK_WRITE_OK, out.byRet);
        EXPECT_EQ(c.dwLen, out.dwSent);
        EXPECT_TRUE(peer.Received() == vecData) << "bytes at the printer differ from the bytes written";
        EXPECT_EQ(c.vecPauses, pauses.Pauses());
        EXPECT_LT(dwElapsed, kQuickMs);

        bool bPartial = false;
        const std::vector<uint64_t> vecAsked =
            ExpectBlockRule(ReadFileText(vltest::LogPath(strName)), c.dwLen, &bPartial);
        if (!c.vecBlocks.empty() || c.dwLen == 0) {
            EXPECT_EQ(c.vecBlocks, vecAsked);
        }
        if (c.dwStallAfter != 0) {
            EXPECT_TRUE(bPartial) << "no block went out in part";
        }
    }
}

TEST(CUsbLinkTest, BlockDelayPausesAfterEveryBlock) {
    CPauseRecorder pauses;
    const std::vector<uint8_t> vecData = PatternBytes(20000);
    CPipePeer peer;
    peer.Drain();
    tagWRITE_OUTCOME out;
    RunWithPeer(peer, eBackNonBlocking, [&] {
        CUsbLink link;
        link.SetBlockDelay(7);
        out.byRet = link.WriteData(vecData.data(), vecData.size(), &out.dwSent);
    });
    peer.Join();
    EXPECT_EQ(USBLINK_WRITE_OK, out.byRet);
    EXPECT_EQ(20000u, out.dwSent);
    EXPECT_EQ((std::vector<uint64_t>{7, 7, 7}), pauses.Pauses());
}

// A blocking stdout is made non-blocking only for the call; a descriptor
// that was non-blocking already stays so.
TEST(CUsbLinkTest, WriteRestoresTheFlagsOfStdout) {
    for (bool bNonBlockingBefore : {false, true}) {
        SCOPED_TRACE(bNonBlockingBefore ? "non-blocking before" : "blocking before");
        const std::vector<uint8_t> vecData = PatternBytes(100);
        CPipePeer peer;
        peer.Drain();
        int nFlagsBefore = -1;
        int nFlagsAfter = -1;
        tagWRITE_OUTCOME out;
        RunWithPeer(peer, eBackNonBlocking, [&] {
            if (bNonBlockingBefore)
                fcntl(STDOUT_FILENO, F_SETFL, fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK);
            nFlagsBefore = fcntl(STDOUT_FILENO, F_GETFL);
            CUsbLink link;
            out.byRet = link.WriteData(vecData.data(), vecData.size(), &out.dwSent);
            nFlagsAfter = fcntl(STDOUT_FILENO, F_GETFL);
        });
        peer.Join();
        EXPECT_EQ(USBLINK_WRITE_OK, out.byRet);
        ASSERT_NE(-1, nFlagsBefore);
        EXPECT_EQ(bNonBlockingBefore, (nFlagsBefore & O_NONBLOCK) != 0);
        EXPECT_EQ(nFlagsBefore, nFlagsAfter);
    }
}

// A printer side that is gone makes the write fail with EPIPE (SIGPIPE is
// ignored), which must come back as 23, with the count of what went out.
TEST(CUsbLinkTest, WriteToAClosedReaderReturns23) {
    struct tagCASE {
        const char* lpName;
        uint64_t dwReadFirst;  // bytes the peer takes before closing
        uint64_t dwLen;
    };
    const tagCASE kCases[] = {
        {"closed before the first byte", 0, 5000},
        {"closed in the middle of the transfer", 10000, 400000},
    };
    for (const tagCASE& c : kCases) {
        SCOPED_TRACE(c.lpName);
        const std::vector<uint8_t> vecData = PatternBytes(c.dwLen);
        CPipePeer peer;
        peer.ReadBytes(c.dwReadFirst).CloseCommand();
        tagWRITE_OUTCOME out;
        uint64_t dwElapsed = RunWithPeer(peer, eBackNonBlocking, [&] {
            if (c.dwReadFirst == 0)
                peer.Join();  // the reader is surely gone before the write
            CUsbLink link;
            out.byRet = link.WriteData(vecData.data(), vecData.size(), &out.dwSent);
        });
        peer.Join();
        EXPECT_EQ(USBLINK_WRITE_NONE, out.byRet);
        EXPECT_GE(out.dwSent, c.dwReadFirst);
        EXPECT_LT(out.dwSent, c.dwLen);
        EXPECT_LT(dwElapsed, kQuickMs);
        const std::vector<uint8_t> vecGot = peer.Received();
        ASSERT_EQ(c.dwReadFirst, vecGot.size());
        EXPECT_TRUE(std::equal(vecGot.begin(), vecGot.end(), vecData.begin()));
    }
}

// A stdout that is not open at all: the wait fails, 26 at once.
TEST(CUsbLinkTest, WriteWithStdoutClosedReturns26) {
    CPipePeer peer;
    tagVL_CHILD_RESULT result = VlRunInChild(
        [] {
            close(STDOUT_FILENO);
            const std::vector<uint8_t> vecData = PatternBytes(10);
            uint64_t dwSent = 99;
            CUsbLink link;
            uint8_t byRet = link.WriteData(vecData.data(), vecData.size(), &dwSent);
            return dwSent == 0 ? byRet : 1;
        },
        &peer, eBackNonBlocking, 20000);
    EXPECT_FALSE(result.bTimedOut);
    EXPECT_EQ(USBLINK_WRITE_WAIT_FAIL, result.nExitCode);
}

// ------------------------------------------------------------ reads

struct tagREAD_CASE {
    const char* lpName;
    std::function<void(CPipePeer&)> fnScript;
    uint64_t dwAsk;
    uint8_t byWant;
    uint64_t dwWantCount;  // the first dwWantCount bytes of the reply pattern
};

const std::vector<uint8_t> kReply = PatternBytes(20000);

std::vector<uint8_t> ReplyPart(uint64_t dwFrom, uint64_t dwCount) {
    return std::vector<uint8_t>(kReply.begin() + static_cast<long>(dwFrom),
                                kReply.begin() + static_cast<long>(dwFrom + dwCount));
}

const tagREAD_CASE kReadCases[] = {
    {"whole reply at once", [](CPipePeer& p) { p.Reply(ReplyPart(0, 6)); }, 6, USBLINK_READ_OK, 6},
    {"reply in pieces",
     [](CPipePeer& p) { p.Reply(ReplyPart(0, 2)).Delay(50).Reply(ReplyPart(2, 3)).Delay(50).Reply(ReplyPart(5, 1)); },
     6, USBLINK_READ_OK, 6},
    {"late reply", [](CPipePeer& p) { p.Delay(400).Reply(ReplyPart(0, 6)); }, 6, USBLINK_READ_OK, 6},
    {"more than a block", [](CPipePeer& p) { p.Reply(ReplyPart(0, 20000)); }, 20000, USBLINK_READ_OK, 20000},
    {"more bytes than asked stay unread", [](CPipePeer& p) { p.Reply(ReplyPart(0, 10)); }, 6, USBLINK_READ_OK, 6},
    // The printer side closes: end of file is a failure, not "try again".
    {"short reply then closed", [](CPipePeer& p) { p.Reply(ReplyPart(0, 4)).CloseReply(); }, 6, USBLINK_READ_PART, 4},
    {"closed without a byte", [](CPipePeer& p) { p.CloseReply(); }, 6, USBLINK_READ_NONE, 0},
    {"closed after a late part", [](CPipePeer& p) { p.Delay(200).Reply(ReplyPart(0, 9000)).CloseReply(); }, 12000,
     USBLINK_READ_PART, 9000},
    // Nothing asked: no read at all, even from a silent printer.
    {"nothing asked", [](CPipePeer&) {}, 0, USBLINK_READ_OK, 0},
};

TEST(CUsbLinkTest, ReadCollectsTheReplyOnBlockingAndNonBlockingFd3) {
    for (EVL_BACK_CHANNEL eBack : {eBackNonBlocking, eBackBlocking}) {
        for (const tagREAD_CASE& c : kReadCases) {
            SCOPED_TRACE(std::string(c.lpName) + (eBack == eBackBlocking ? ", blocking fd 3" : ", non-blocking fd 3"));
            CPipePeer peer;
            c.fnScript(peer);
            std::vector<uint8_t> vecBuffer(c.dwAsk + 16, 0xEE);
            uint64_t dwReceived = 99;
            uint8_t byRet = 0;
            uint64_t dwElapsed = RunWithPeer(peer, eBack, [&] {
                CUsbLink link;
                byRet = link.ReadData(vecBuffer.data(), c.dwAsk, &dwReceived);
            });
            peer.Stop();
            ASSERT_NE(UINT64_MAX, dwElapsed);
            EXPECT_EQ(c.byWant, byRet);
            EXPECT_EQ(c.dwWantCount, dwReceived);
            EXPECT_LT(dwElapsed, kQuickMs);
            EXPECT_TRUE(
                std::equal(vecBuffer.begin(), vecBuffer.begin() + static_cast<long>(c.dwWantCount), kReply.begin()));
            // Nothing is written past what came.
            for (uint64_t i = c.dwWantCount; i < vecBuffer.size(); ++i)
                ASSERT_EQ(0xEE, vecBuffer[i]) << i;
        }
    }
}

// Bytes beyond one read stay in the channel for the next one.
TEST(CUsbLinkTest, ConsecutiveReadsSplitOneReply) {
    CPipePeer peer;
    peer.Reply(ReplyPart(0, 10));
    uint8_t byBuffer[10] = {0};
    uint8_t byRet1 = 0, byRet2 = 0;
    uint64_t dwGot1 = 0, dwGot2 = 0;
    RunWithPeer(peer, eBackNonBlocking, [&] {
        CUsbLink link;
        byRet1 = link.ReadData(byBuffer, 6, &dwGot1);
        byRet2 = link.ReadData(byBuffer + 6, 4, &dwGot2);
    });
    peer.Stop();
    EXPECT_EQ(USBLINK_READ_OK, byRet1);
    EXPECT_EQ(6u, dwGot1);
    EXPECT_EQ(USBLINK_READ_OK, byRet2);
    EXPECT_EQ(4u, dwGot2);
    EXPECT_EQ(ReplyPart(0, 10), std::vector<uint8_t>(byBuffer, byBuffer + 10));
}

// With fd 3 not open a read ends at once as one that got nothing (libcups
// alone would retry its wait forever). Run in a child so that a hang is a
// failure after 20 seconds, not a stuck test.
TEST(CUsbLinkTest, ReadWithoutBackChannelReturns39AtOnce) {
    CPipePeer peer;
    tagVL_CHILD_RESULT result = VlRunInChild(
        [] {
            uint8_t byBuffer[6] = {0};
            uint64_t dwReceived = 99;
            CUsbLink link;
            uint8_t byRet = link.ReadData(byBuffer, sizeof(byBuffer), &dwReceived);
            return dwReceived == 0 ? byRet : 1;
        },
        &peer, eBackNone, 20000);
    EXPECT_FALSE(result.bTimedOut);
    EXPECT_EQ(USBLINK_READ_NONE, result.nExitCode);
    EXPECT_LT(result.dwElapsedMs, kQuickMs);
}

// ------------------------------------------------------------ bad arguments

TEST(CUsbLinkTest, NullArgumentsGiveDefinedResults) {
    CPipePeer peer;
    peer.Reply(ReplyPart(0, 6)).Drain();
    uint64_t dwSent = 99, dwReceived = 99;
    uint8_t byWriteNull = 0, byWriteNoCounter = 0, byReadNull = 0, byReadNoCounter = 0;
    uint8_t byBuffer[6] = {0};
    const std::vector<uint8_t> vecData = PatternBytes(10);
    uint64_t dwElapsed = RunWithPeer(peer, eBackNonBlocking, [&] {
        CUsbLink link;
        byWriteNull = link.WriteData(nullptr, 5, &dwSent);
        byWriteNoCounter = link.WriteData(vecData.data(), vecData.size(), nullptr);
        byReadNull = link.ReadData(nullptr, 6, &dwReceived);
        byReadNoCounter = link.ReadData(byBuffer, sizeof(byBuffer), nullptr);
    });
    peer.Join();
    EXPECT_EQ(USBLINK_WRITE_NONE, byWriteNull);
    EXPECT_EQ(0u, dwSent);
    EXPECT_EQ(USBLINK_WRITE_OK, byWriteNoCounter);
    EXPECT_EQ(vecData, peer.Received());
    EXPECT_EQ(USBLINK_READ_NONE, byReadNull);
    EXPECT_EQ(0u, dwReceived);
    EXPECT_EQ(USBLINK_READ_OK, byReadNoCounter);
    EXPECT_EQ(ReplyPart(0, 6), std::vector<uint8_t>(byBuffer, byBuffer + 6));
    EXPECT_LT(dwElapsed, kQuickMs);
}

}  // namespace

// What is left of a spoiled reply is read off the channel: bytes already
// there and bytes that trickle in, until the channel stays quiet; a printer
// that never stops sending is cut off at the limit. Later bytes stay.
TEST(CUsbLinkTest, DiscardInputDropsUntilTheChannelIsQuiet) {
    struct tagCASE {
        const char* lpName;
        std::function<void(CPipePeer&)> fnScript;
        uint64_t dwWantDropped;
        uint64_t dwMaxMs;
    };
    const tagCASE kCases[] = {
        {"nothing there", [](CPipePeer&) {}, 0, 1000},
        {"rest already there", [](CPipePeer& p) { p.Reply(ReplyPart(0, 20)); }, 20, 1000},
        {"rest in pieces", [](CPipePeer& p) { p.Reply(ReplyPart(0, 5)).Delay(50).Reply(ReplyPart(5, 7)); }, 12, 1000},
        {"a later reply is not dropped",
         [](CPipePeer& p) { p.Reply(ReplyPart(0, 4)).Delay(700).Reply(ReplyPart(4, 6)); }, 4, 1000},
    };
    for (const tagCASE& c : kCases) {
        SCOPED_TRACE(c.lpName);
        CPipePeer peer;
        c.fnScript(peer);
        uint64_t dwDropped = 99;
        uint8_t byNext[6] = {0};
        uint64_t dwNext = 0;
        uint64_t dwElapsed = RunWithPeer(peer, eBackNonBlocking, [&] {
            CUsbLink link;
            dwDropped = link.DiscardInput(250, 3000);
            if (c.dwWantDropped == 4)
                link.ReadData(byNext, 6, &dwNext);
        });
        peer.Stop();
        EXPECT_EQ(c.dwWantDropped, dwDropped);
        if (c.dwWantDropped == 4) {
            EXPECT_EQ(6u, dwNext);
            EXPECT_EQ(ReplyPart(4, 6), std::vector<uint8_t>(byNext, byNext + 6));
        }
        EXPECT_LT(dwElapsed, c.dwMaxMs + (c.dwWantDropped == 4 ? 1000 : 0));
    }

    // A channel that never stays quiet is given up at the limit.
    CPipePeer peer;
    for (int n = 0; n < 40; ++n)
        peer.Reply(ReplyPart(0, 1)).Delay(50);
    uint64_t dwDropped = 0;
    const uint64_t dwElapsed = RunWithPeer(peer, eBackNonBlocking, [&] {
        CUsbLink link;
        dwDropped = link.DiscardInput(250, 600);
    });
    peer.Stop();
    EXPECT_GE(dwDropped, 5u);
    EXPECT_LT(dwDropped, 40u);
    EXPECT_LT(dwElapsed, 1500u);
}

// A cancel cuts a reply wait that was running when it came, within the
// cancel slice; a wait that starts after the cancel (the exchanges that
// close an open printer job) still waits for its reply.
TEST(CUsbLinkTest, CancelCutsOnlyAWaitItInterrupts) {
    static std::atomic<bool> s_bCancelled(false);
    auto fnCheck = [](void*) { return s_bCancelled.load(); };

    for (EVL_BACK_CHANNEL eBack : {eBackNonBlocking, eBackBlocking}) {
        SCOPED_TRACE(eBack == eBackBlocking ? "blocking fd 3" : "non-blocking fd 3");
        // Cancel 300 ms into a wait for a printer that stays silent.
        s_bCancelled = false;
        CPipePeer silent;
        uint8_t byBuffer[6];
        uint8_t byRet = 0;
        std::thread Canceller([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            s_bCancelled = true;
        });
        uint64_t dwElapsed = RunWithPeer(silent, eBack, [&] {
            CUsbLink link;
            link.SetCancelCheck(fnCheck, nullptr);
            byRet = link.ReadData(byBuffer, 6, nullptr);
        });
        Canceller.join();
        silent.Stop();
        EXPECT_EQ(USBLINK_READ_NONE, byRet);
        EXPECT_GE(dwElapsed, 250u);
        EXPECT_LT(dwElapsed, 300 + USBLINK_CANCEL_SLICE_MS + 500);

        // Already cancelled: a reply 600 ms late is still read.
        CPipePeer late;
        late.Delay(600).Reply(ReplyPart(0, 6));
        uint64_t dwGot = 0;
        dwElapsed = RunWithPeer(late, eBack, [&] {
            CUsbLink link;
            link.SetCancelCheck(fnCheck, nullptr);
            byRet = link.ReadData(byBuffer, 6, &dwGot);
        });
        late.Stop();
        EXPECT_EQ(USBLINK_READ_OK, byRet);
        EXPECT_EQ(6u, dwGot);
        EXPECT_GE(dwElapsed, 550u);
    }
    s_bCancelled = false;
}
