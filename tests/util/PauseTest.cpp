// The pause hook: a recorder sees every pause and the real sleep comes back.
#include <gtest/gtest.h>

#include <chrono>

#include "CPauseRecorder.h"
#include "Pause.h"

TEST(CPauseRecorderTest, RecordsPausesInOrderWithoutWaiting) {
    auto tStart = std::chrono::steady_clock::now();
    {
        // While the recorder lives, VlPause records each pause instead of sleeping, so 5300 ms of
        // pauses end well inside two seconds.
        CPauseRecorder recorder;
        VlPause(5000);
        VlPause(100);
        VlPause(200);
        EXPECT_EQ((std::vector<uint64_t>{5000, 100, 200}), recorder.Pauses());
        EXPECT_EQ(5300u, recorder.TotalMs());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - tStart, std::chrono::seconds(2));
}

TEST(CPauseRecorderTest, RealSleepIsRestoredAfterTheRecorder) {
    { CPauseRecorder recorder; }
    auto tStart = std::chrono::steady_clock::now();
    VlPause(30);
    EXPECT_GE(std::chrono::steady_clock::now() - tStart, std::chrono::milliseconds(30));
}
