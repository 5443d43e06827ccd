// The plane pool: buffers come back for a later card of the same size, a
// cleared buffer is cleared also when it is used again, and buffers the pool
// never handed out are not kept (their size is unknown).
#include <gtest/gtest.h>

#include <cstring>

#include "PlanePool.h"

TEST(CPlanePoolTest, GivenBackBufferServesTheNextTakeOfItsSize) {
    CPlanePool Pool;
    std::unique_ptr<uint8_t[]> lpSmall = Pool.Take(100, false);
    std::unique_ptr<uint8_t[]> lpLarge = Pool.Take(300, false);
    ASSERT_TRUE(lpSmall && lpLarge);
    const uint8_t* lpSmallAt = lpSmall.get();
    const uint8_t* lpLargeAt = lpLarge.get();
    Pool.Give(std::move(lpSmall));
    Pool.Give(std::move(lpLarge));
    EXPECT_EQ(2u, Pool.KeptCount());

    // Sizes are matched exactly, whatever the order of the requests.
    EXPECT_EQ(lpLargeAt, Pool.Take(300, false).get());
    std::unique_ptr<uint8_t[]> lpAgain = Pool.Take(100, false);
    EXPECT_EQ(lpSmallAt, lpAgain.get());
    EXPECT_EQ(0u, Pool.KeptCount());
    std::unique_ptr<uint8_t[]> lpOther = Pool.Take(200, false);
    EXPECT_NE(lpSmallAt, lpOther.get());
}

TEST(CPlanePoolTest, ClearedTakeIsZeroForNewAndUsedBuffers) {
    CPlanePool Pool;
    for (int nRound = 0; nRound < 2; ++nRound) {
        SCOPED_TRACE(nRound == 0 ? "new buffer" : "used buffer");
        std::unique_ptr<uint8_t[]> lpPlane = Pool.Take(4096, true);
        ASSERT_TRUE(lpPlane);
        for (size_t n = 0; n < 4096; ++n)
            ASSERT_EQ(0, lpPlane[n]) << "byte " << n;
        std::memset(lpPlane.get(), 0x5A, 4096);
        Pool.Give(std::move(lpPlane));
    }
    // Without clearing a used buffer keeps what it held.
    std::unique_ptr<uint8_t[]> lpPlane = Pool.Take(4096, false);
    EXPECT_EQ(0x5A, lpPlane[4095]);
}

TEST(CPlanePoolTest, ForeignAndNullBuffersAreNotKept) {
    CPlanePool Pool;
    Pool.Give(std::unique_ptr<uint8_t[]>(new uint8_t[64]));
    Pool.Give(nullptr);
    EXPECT_EQ(0u, Pool.KeptCount());
    // One kept buffer serves one Take; the next Take of its size gets a new one.
    std::unique_ptr<uint8_t[]> lpPlane = Pool.Take(64, false);
    const uint8_t* lpAt = lpPlane.get();
    Pool.Give(std::move(lpPlane));
    EXPECT_EQ(1u, Pool.KeptCount());
    std::unique_ptr<uint8_t[]> lpFirst = Pool.Take(64, false);
    EXPECT_EQ(lpAt, lpFirst.get());
    std::unique_ptr<uint8_t[]> lpSecond = Pool.Take(64, false);
    EXPECT_NE(lpAt, lpSecond.get());
}
