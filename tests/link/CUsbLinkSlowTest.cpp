// The link's 10-second timeouts, waited out for real: a printer that stops
// reading in the middle of a block, and a printer that stays silent on a
// non-blocking and on a blocking back channel. Each peer moves again a few
// seconds after the timeout, so a link that waits past its timeout finishes
// late with the wrong result instead of hanging the test.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "CFdRedirect.h"
#include "CPipePeer.h"
#include "CUsbLink.h"
#include "LinkTestSupport.h"

namespace {

using vltest::PatternBytes;
using vltest::RunWithPeer;

constexpr uint64_t kTimeoutMs = 10000;
constexpr uint64_t kSlackMs = 1500;       // scheduling slack on a busy machine
constexpr uint64_t kPeerWakesMs = 14000;  // the peer moves again after this

// The printer takes a little over three pages (4 KiB each) and then nothing.
// Three pages are freed in the full 64 KiB pipe: one 8192-byte block fits,
// then only one page, so select reports room that a whole block does not
// fit in: a blocking write would wait there for the printer forever. The
// call must end with 22 about 10 seconds after the last byte went out, with
// the sent count holding exactly the bytes that reached the pipe.
TEST(CUsbLinkSlowTest, WriteToAStalledPrinterTimesOutWith22) {
    const std::vector<uint8_t> vecData = PatternBytes(256 * 1024);
    constexpr uint64_t kTakenBytes = 3 * 4096 + 100;
    CPipePeer peer;
    peer.ReadBytes(kTakenBytes).Stall(kPeerWakesMs).Drain();
    uint8_t byRet = 0;
    uint64_t dwSent = 0;
    uint64_t dwElapsed = RunWithPeer(peer, eBackNonBlocking, [&] {
        CUsbLink link;
        byRet = link.WriteData(vecData.data(), vecData.size(), &dwSent);
    });
    peer.Join();  // after the stall the peer drains what is left in the pipe

    EXPECT_EQ(USBLINK_WRITE_TIMEOUT, byRet);
    EXPECT_GE(dwElapsed, kTimeoutMs - 100);
    EXPECT_LT(dwElapsed, kTimeoutMs + kSlackMs);
    EXPECT_GT(dwSent, kTakenBytes);
    EXPECT_LT(dwSent, vecData.size());
    const std::vector<uint8_t> vecGot = peer.Received();
    EXPECT_EQ(dwSent, vecGot.size());
    EXPECT_TRUE(std::equal(vecGot.begin(), vecGot.end(), vecData.begin()));
}

struct tagSILENT_CASE {
    const char* lpName;
    EVL_BACK_CHANNEL eBack;
    uint64_t dwFirstBytes;  // bytes the printer sends before falling silent
    uint8_t byWant;
};

// The printer sends a part (or nothing) and then nothing for longer than the
// timeout. On a blocking fd 3 libcups's read would wait for the late bytes.
const tagSILENT_CASE kSilentCases[] = {
    {"four of six bytes, non-blocking fd 3", eBackNonBlocking, 4, USBLINK_READ_PART},
    {"nothing, blocking fd 3", eBackBlocking, 0, USBLINK_READ_NONE},
};

TEST(CUsbLinkSlowTest, ReadFromASilentPrinterTimesOut) {
    for (const tagSILENT_CASE& c : kSilentCases) {
        SCOPED_TRACE(c.lpName);
        const std::vector<uint8_t> vecReply = PatternBytes(6);
        CPipePeer peer;
        peer.Reply(std::vector<uint8_t>(vecReply.begin(), vecReply.begin() + static_cast<long>(c.dwFirstBytes)))
            .Delay(kPeerWakesMs)
            .Reply(std::vector<uint8_t>(vecReply.begin() + static_cast<long>(c.dwFirstBytes), vecReply.end()));
        uint8_t byBuffer[6] = {0};
        uint8_t byRet = 0;
        uint64_t dwReceived = 99;
        uint64_t dwElapsed = RunWithPeer(peer, c.eBack, [&] {
            CUsbLink link;
            byRet = link.ReadData(byBuffer, sizeof(byBuffer), &dwReceived);
        });
        peer.Stop();

        EXPECT_EQ(c.byWant, byRet);
        EXPECT_EQ(c.dwFirstBytes, dwReceived);
        EXPECT_GE(dwElapsed, kTimeoutMs - 100);
        EXPECT_LT(dwElapsed, kTimeoutMs + kSlackMs);
        EXPECT_TRUE(std::equal(byBuffer, byBuffer + c.dwFirstBytes, vecReply.begin()));
    }
}

}  // namespace
