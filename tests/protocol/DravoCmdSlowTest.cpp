// The one protocol test that waits out the link's real 10-second timeout: a
// printer that takes no bytes while a panel block's header is due.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>

#include "DravoCmdFixture.h"

namespace {

// Fills the pipe behind fd 1 until it takes no more, without blocking.
uint64_t FillStdout() {
    const int nFlags = fcntl(1, F_GETFL);
    fcntl(1, F_SETFL, nFlags | O_NONBLOCK);
    const VecBytes vecFill(4096, 0xEE);
    uint64_t dwFilled = 0;
    for (;;) {
        const ssize_t nPut = write(1, vecFill.data(), vecFill.size());
        if (nPut <= 0)
            break;
        dwFilled += static_cast<uint64_t>(nPut);
    }
    fcntl(1, F_SETFL, nFlags);
    return dwFilled;
}

// The header cannot go out: 22 after 10 seconds, no reply read, no data,
// and the pause after the block is still taken.
TEST_F(CDravoCmdTest, ExtSendExtPrintDataHeaderWriteTimesOut) {
    const VecBytes vecData = Pattern(672 * 2);
    uint64_t dwFilled = 0;
    uint8_t byRet = 0;
    std::chrono::steady_clock::duration elapsed{};
    // The peer takes nothing until well after the link gave up, and never
    // answers; then it reads the filler and whatever else came.
    Run({Peer::Stall(12500), Peer::CloseReply()}, [&] {
        dwFilled = FillStdout();
        const auto start = std::chrono::steady_clock::now();
        byRet = m_Cmd.ExtSendExtPrintData(0, 2, vecData.data(), vecData.size());
        elapsed = std::chrono::steady_clock::now() - start;
    });
    EXPECT_EQ(22, byRet);
    EXPECT_GE(elapsed, std::chrono::seconds(9));
    EXPECT_EQ(std::vector<uint64_t>({200}), m_Pauses.Pauses());
    // Only the filler ever reached the pipe.
    ASSERT_EQ(1u, Units().size());
    EXPECT_EQ(dwFilled, Units()[0].size());
    EXPECT_EQ(HexDump(VecBytes(dwFilled, 0xEE)), HexDump(Units()[0]));
}

}  // namespace
