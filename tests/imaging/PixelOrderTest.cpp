// Tests of the red/blue swap on the portable baseline and on the AVX2 build
// (blocks of sixteen pixels, the rest of a row one by one): against a plain
// per-pixel swap, with widths around the blocks and padded rows whose
// padding must stay.
#include <gtest/gtest.h>

#include <vector>

#include "CpuFeatures.h"
#include "PixelOrder.h"
#include "ToneReference.h"

namespace {

// The parameter forces the baseline (true) or lets the processor's AVX2
// build run (false).
class CPixelOrderTest : public testing::TestWithParam<bool> {
protected:
    void SetUp() override { VlForceBaseline(GetParam()); }
    void TearDown() override { VlForceBaseline(false); }
};

INSTANTIATE_TEST_SUITE_P(Paths, CPixelOrderTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Baseline" : "Avx2"; });

TEST_P(CPixelOrderTest, SwapMatchesPlainSwapAndLeavesPadding) {
    struct tagSIZE {
        uint64_t dwWidth, dwHeight, dwPad;
    };
    const tagSIZE kSizes[] = {{0, 3, 4},  {1, 1, 0},  {5, 2, 1},  {15, 3, 0},  {16, 2, 0},
                              {17, 4, 3}, {33, 5, 2}, {48, 2, 7}, {672, 3, 0}, {638, 2, 34}};
    uint32_t dwSeed = 60;
    for (const auto& s : kSizes) {
        SCOPED_TRACE(testing::Message() << s.dwWidth << "x" << s.dwHeight << " pad " << s.dwPad);
        const uint64_t dwStride = 3 * s.dwWidth + s.dwPad;
        const std::vector<uint8_t> vecSrc = VlToneRef::RandomImage(dwStride, s.dwHeight, dwSeed++);
        std::vector<uint8_t> vecWant = vecSrc;
        for (uint64_t y = 0; y < s.dwHeight; ++y) {
            for (uint64_t x = 0; x < s.dwWidth; ++x) {
                vecWant[y * dwStride + 3 * x] = vecSrc[y * dwStride + 3 * x + 2];
                vecWant[y * dwStride + 3 * x + 2] = vecSrc[y * dwStride + 3 * x];
            }
        }
        std::vector<uint8_t> vecImage = vecSrc;
        SwapRedBlue(vecImage.data(), s.dwWidth, s.dwHeight, dwStride);
        ASSERT_EQ(vecWant, vecImage);
        SwapRedBlue(vecImage.data(), s.dwWidth, s.dwHeight, dwStride);
        ASSERT_EQ(vecSrc, vecImage);
    }
}

}  // namespace
