// Resin texture: grey conversion, threshold, the error-diffusion pre-curve and
// kernel (worked first pixels, reference comparison on random images of many
// widths), refusals and the narrow-row rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "CVectorLevelScope.h"
#include "MakeTexture.h"
#include "ReferenceColour.h"

// Under AddressSanitizer an allocation too large to satisfy must come back
// as null (as it does without the sanitizer) so the failure paths can be tested.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}

namespace {

// Runs the whole call on a 24-bit image of uniform blue, green, red.
std::vector<uint8_t> TextureOfFlat(uint8_t byBlue, uint8_t byGreen, uint8_t byRed, uint64_t dwWidth, uint64_t dwHeight,
                                   uint8_t byMode) {
    std::vector<uint8_t> vecSrc(dwWidth * dwHeight * 3);
    for (uint64_t i = 0; i < dwWidth * dwHeight; ++i) {
        vecSrc[3 * i] = byBlue;
        vecSrc[3 * i + 1] = byGreen;
        vecSrc[3 * i + 2] = byRed;
    }
    std::vector<uint8_t> vecK(dwWidth * dwHeight, 0);
    CMakeTexture texture;
    EXPECT_EQ(texture.GetResinTexturePrintData(vecSrc.data(), dwWidth, dwHeight, dwWidth * 3, 24, vecK.data(), dwWidth,
                                               8, 128, 2, byMode),
              1);
    return vecK;
}

TEST(CMakeTextureTest, PreCurveWorkedValuesAndFormula) {
    uint8_t byCurve[256];
    BuildTexturePreCurve(byCurve);
    const int kWorked[][2] = {{0, 0},     {1, 2},     {16, 25},   {64, 80},   {112, 128},
                              {113, 129}, {128, 143}, {192, 201}, {254, 254}, {255, 255}};
    for (const auto& w : kWorked)
        EXPECT_EQ(byCurve[w[0]], w[1]) << "entry " << w[0];
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(byCurve[i], VlRef::PreCurve(i)) << "entry " << i;
}

// The table behind the inner pixels' division, over every sum the errors
// (-126 .. 128) can give with the full kernel's weights (42 in all):
// (sum + 21) / 42 truncated toward zero, biased by 126. For negative sums
// this is not the nearest whole number (-62 / 42 gives 0).
TEST(CMakeTextureTest, QuotientTableCoversEverySum) {
    const uint8_t* lpTable = TextureQuotientTable();
    for (int nSum = -126 * 42; nSum <= 128 * 42; ++nSum) {
        const double dExact = (nSum + 21) / 42.0;
        const int nWant = static_cast<int>(dExact < 0 ? std::ceil(dExact) : std::floor(dExact));
        ASSERT_EQ(lpTable[nSum], nWant + 126) << "sum " << nSum;
    }
    EXPECT_EQ(lpTable[-126 * 42], 1);   // -125.5 truncates to -125
    EXPECT_EQ(lpTable[-62], 126);       // -41 / 42 truncates to 0
    EXPECT_EQ(lpTable[-63], 125);       // -42 / 42 = -1
    EXPECT_EQ(lpTable[20], 126);        // 41 / 42 truncates to 0
    EXPECT_EQ(lpTable[21], 127);        // 42 / 42 = 1
    EXPECT_EQ(lpTable[128 * 42], 254);  // 128.5 truncates to 128
}

TEST(CMakeTextureTest, GreyIsWeightedSumTruncated) {
    struct tagGREY_CASE {
        uint8_t byBlue, byGreen, byRed;
        int nGrey;
    };
    const tagGREY_CASE kCases[] = {
        {255, 0, 0, 25},                     // pure blue
        {0, 255, 0, 153},                    // pure green
        {0, 0, 255, 76},                     // pure red
        {9, 0, 0, 0},                        // 0.9 truncates to 0
        {255, 255, 255, 255}, {1, 2, 3, 2},  // (1 + 12 + 9) / 10
    };
    CMakeTexture texture;
    for (const auto& c : kCases) {
        // Two rows with a padded source stride: the plane advances by the width only.
        const uint8_t bySrc[2 * 4] = {c.byBlue, c.byGreen, c.byRed, 0x77, c.byBlue, c.byGreen, c.byRed, 0x77};
        uint8_t byK[3] = {0, 0, 0xEE};
        texture.ConvertColor2Gray(bySrc, 1, 2, 4, byK);
        EXPECT_EQ(byK[0], c.nGrey);
        EXPECT_EQ(byK[1], c.nGrey);
        EXPECT_EQ(byK[2], 0xEE);
    }
}

// Every build of the grey conversion (32 pixels a step, the rest of a row by
// the formula) against the formula: random bytes, which reach the largest
// weighted sums, and rows of 255 (the largest sum, 2550), over widths around
// whole steps, with source rows padded by bytes that must not be read into
// the plane, and a plane guard byte after the last row.
TEST(CMakeTextureTest, GreyMatchesFormulaOnEveryBuild) {
    const uint64_t kWidths[] = {1, 5, 31, 32, 33, 63, 64, 65, 97, 672};
    for (const EVlVectorLevel eLevel : VlRunnableVectorLevels()) {
        const CVectorLevelScope Level(eLevel);
        for (const uint64_t dwWidth : kWidths)
            for (const bool bWhite : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << VlVectorLevelName(eLevel) << " width " << dwWidth << (bWhite ? " white" : " random"));
                const uint64_t dwHeight = 3, dwStride = 3 * dwWidth + 7;
                std::vector<uint8_t> vecSrc = VlRef::RandomBytes(dwStride * dwHeight, static_cast<uint32_t>(dwWidth));
                if (bWhite)
                    for (uint64_t y = 0; y < dwHeight; ++y)
                        std::fill_n(vecSrc.begin() + static_cast<std::ptrdiff_t>(y * dwStride), 3 * dwWidth, 255);
                std::vector<uint8_t> vecWant(dwWidth * dwHeight + 1, 0xC5);
                for (uint64_t y = 0; y < dwHeight; ++y)
                    for (uint64_t x = 0; x < dwWidth; ++x)
                        vecWant[y * dwWidth + x] = VlRef::Grey(&vecSrc[y * dwStride + 3 * x]);
                std::vector<uint8_t> vecK(vecWant.size(), 0xC5);
                CMakeTexture().ConvertColor2Gray(vecSrc.data(), dwWidth, dwHeight, dwStride, vecK.data());
                ASSERT_EQ(vecK, vecWant);
            }
    }
}

// The threshold over planes longer than its blocks of 64 bytes (and with a
// rest), at the thresholds at and next to both ends and in the middle.
TEST(CMakeTextureTest, ThresholdOverLongPlanesMatchesRule) {
    for (const uint64_t dwCount : {uint64_t{64}, uint64_t{200}, uint64_t{672 * 3}}) {
        const std::vector<uint8_t> vecGrey = VlRef::RandomBytes(dwCount, static_cast<uint32_t>(dwCount) + 5);
        for (const int nThreshold : {0, 1, 127, 128, 254, 255}) {
            SCOPED_TRACE(testing::Message() << dwCount << " bytes, threshold " << nThreshold);
            std::vector<uint8_t> vecK = vecGrey;
            CMakeTexture().MakeTextureByThreshold(vecK.data(), dwCount, 1, static_cast<uint8_t>(nThreshold));
            for (uint64_t i = 0; i < dwCount; ++i)
                ASSERT_EQ(vecK[i], vecGrey[i] < nThreshold ? 255 : 0) << "byte " << i;
        }
    }
}

TEST(CMakeTextureTest, ThresholdDotsBelowThresholdOnly) {
    struct tagTHRESHOLD_CASE {
        const char* lpName;
        uint8_t byBlue, byGreen, byRed;
        int nDot;
    };
    const tagTHRESHOLD_CASE kCases[] = {
        {"grey 127 gets a dot", 127, 127, 127, 255},
        {"grey 128 gets none", 128, 128, 128, 0},
        {"pure blue (grey 25) gets a dot", 255, 0, 0, 255},
        {"pure green (grey 153) gets none", 0, 255, 0, 0},
        {"pure red (grey 76) gets a dot", 0, 0, 255, 255},
        {"white gets none", 255, 255, 255, 0},
        {"black gets a dot", 0, 0, 0, 255},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.lpName);
        for (const uint8_t byMode : {0, 1, 3}) {
            const std::vector<uint8_t> vecK = TextureOfFlat(c.byBlue, c.byGreen, c.byRed, 5, 3, byMode);
            EXPECT_EQ(vecK, std::vector<uint8_t>(15, static_cast<uint8_t>(c.nDot)));
        }
    }
    // Another threshold moves the limit.
    uint8_t byK[4] = {0, 9, 10, 255};
    CMakeTexture().MakeTextureByThreshold(byK, 2, 2, 10);
    EXPECT_EQ(std::vector<uint8_t>(byK, byK + 4), (std::vector<uint8_t>{255, 255, 0, 0}));
}

TEST(CMakeTextureTest, ErrorDiffusionFlatWhiteAndBlack) {
    EXPECT_EQ(TextureOfFlat(255, 255, 255, 9, 7, 2), std::vector<uint8_t>(63, 0));
    EXPECT_EQ(TextureOfFlat(0, 0, 0, 9, 7, 2), std::vector<uint8_t>(63, 255));
}

// First pixel (no errors yet), then the second pixel sees the first one's
// error with weight 8 over divisor 35 and constant 17.
TEST(CMakeTextureTest, ErrorDiffusionFirstPixels) {
    struct tagFIRST_CASE {
        const char* lpName;
        uint8_t byGrey0, byGrey1;
        int nDot0, nDot1;
    };
    const tagFIRST_CASE kCases[] = {
        // 112 -> 128: dot, error 128; next grey 112: (8*128+17)/35 = 29, 128+29 = 157 > 128 -> none.
        {"grey 112 dots, error 128", 112, 112, 255, 0},
        // 113 -> 129: none, error -126; next 128 -> 143: (8*-126+17)/35 = -28 -> 115 -> dot.
        {"grey 113 leaves no dot, error -126", 113, 128, 0, 255},
        // 128 -> 143: none, error -112; next 128: (-896+17)/35 = -25 -> 118 -> dot.
        {"grey 128 leaves no dot, error -112", 128, 128, 0, 255},
        // 113 then 160 (pre-curve 173): 173 - 28 = 145 -> none.
        {"negative error does not always force a dot", 113, 160, 0, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.lpName);
        uint8_t byK[6] = {c.byGrey0, c.byGrey1, 255, 255, 255, 255};
        EXPECT_EQ(CMakeTexture().MakeTextureByErrorDiff(byK, 6, 1, 2), 1);
        EXPECT_EQ(byK[0], c.nDot0);
        EXPECT_EQ(byK[1], c.nDot1);
    }
}

// The third row sees the first row through the "two above" weights and the
// second row through the "row above" weights. A 5-wide image with a single
// dark pixel in row 0 column 2 (grey 16 -> value 25 -> dot, error 25); row 1
// white (the errors there follow from row 0); row 2 middle pixel grey 112.
TEST(CMakeTextureTest, ErrorDiffusionThirdRowUsesBothEarlierRows) {
    std::vector<uint8_t> vecPlane = {
        255, 255, 16,  255, 255,  //
        255, 255, 255, 255, 255,  //
        255, 255, 112, 255, 255,  //
    };
    std::vector<uint8_t> vecWant = vecPlane;
    VlRef::ErrorDiffuse(vecWant, 5, 3);
    EXPECT_EQ(CMakeTexture().MakeTextureByErrorDiff(vecPlane.data(), 5, 3, 2), 1);
    EXPECT_EQ(vecPlane, vecWant);
    EXPECT_EQ(vecPlane[2], 255);  // the dark pixel itself
}

// Random grey planes of many widths (narrow ones included) and heights
// against the reference kernel.
TEST(CMakeTextureTest, ErrorDiffusionMatchesReference) {
    const int kSizes[][2] = {{1, 1}, {1, 9}, {2, 5}, {3, 6}, {4, 4}, {5, 3}, {6, 8}, {7, 2}, {31, 17}, {672, 12}};
    for (const auto& s : kSizes) {
        for (const uint32_t dwSeed : {1u, 2u}) {
            SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1] << " seed " << dwSeed);
            std::vector<uint8_t> vecPlane = VlRef::RandomBytes(static_cast<size_t>(s[0] * s[1]), dwSeed * 97 + s[0]);
            std::vector<uint8_t> vecWant = vecPlane;
            VlRef::ErrorDiffuse(vecWant, s[0], s[1]);
            ASSERT_EQ(CMakeTexture().MakeTextureByErrorDiff(vecPlane.data(), s[0], s[1], 0), 1);
            ASSERT_EQ(vecPlane, vecWant);
        }
    }
}

// Wider rows are diffused two at a time with the edge columns outside the
// inner loop: widths around the narrowest such row, around whole chunks of
// 16 columns and ones that are no multiple of 2, 4, 8 or 16, heights of
// whole and part pairs and groups of four rows, and images that drive the
// errors to their extremes (-126 and 128) or keep them at the dot decision's
// limit, or shade smoothly with noise as a photo, against the reference kernel.
TEST(CMakeTextureTest, ErrorDiffusionWideRowsMatchReference) {
    struct tagPATTERN_CASE {
        const char* lpName;
        uint8_t (*fnGrey)(int x, int y, uint8_t byRandom);
    };
    const tagPATTERN_CASE kPatterns[] = {
        {"random", [](int, int, uint8_t byRandom) { return byRandom; }},
        {"black and white columns", [](int x, int, uint8_t) { return static_cast<uint8_t>(x % 2 ? 255 : 0); }},
        {"black and white rows", [](int, int y, uint8_t) { return static_cast<uint8_t>(y % 2 ? 0 : 255); }},
        {"checker of 3", [](int x, int y, uint8_t) { return static_cast<uint8_t>((x / 3 + y / 3) % 2 ? 255 : 0); }},
        {"greys 112 and 113", [](int x, int y, uint8_t) { return static_cast<uint8_t>((x + y) % 2 ? 112 : 113); }},
        {"white with sparse black",
         [](int, int, uint8_t byRandom) { return static_cast<uint8_t>(byRandom < 8 ? 0 : 255); }},
        {"black with sparse white",
         [](int, int, uint8_t byRandom) { return static_cast<uint8_t>(byRandom < 8 ? 255 : 1); }},
        {"photo-like shade with noise",
         [](int x, int y, uint8_t byRandom) {
             const int nGrey = (3 * x + 11 * y) % 256 + byRandom % 17 - 8;
             return static_cast<uint8_t>(nGrey < 0 ? 0 : nGrey > 255 ? 255 : nGrey);
         }},
    };
    const int kWidths[] = {7, 8, 9, 10, 11, 15, 16, 17, 18, 33, 47, 48, 49, 73, 74, 75, 81, 82, 129, 130, 671, 672};
    const int kHeights[] = {1, 2, 3, 4, 5, 7, 8, 9};
    for (const auto& p : kPatterns)
        for (const int nWidth : kWidths)
            for (const int nHeight : kHeights) {
                SCOPED_TRACE(testing::Message() << p.lpName << " " << nWidth << "x" << nHeight);
                const std::vector<uint8_t> vecRandom = VlRef::RandomBytes(static_cast<size_t>(nWidth * nHeight),
                                                                          static_cast<uint32_t>(nWidth * 31 + nHeight));
                std::vector<uint8_t> vecPlane(vecRandom.size());
                for (int y = 0; y < nHeight; ++y)
                    for (int x = 0; x < nWidth; ++x)
                        vecPlane[y * nWidth + x] = p.fnGrey(x, y, vecRandom[y * nWidth + x]);
                std::vector<uint8_t> vecWant = vecPlane;
                VlRef::ErrorDiffuse(vecWant, nWidth, nHeight);
                ASSERT_EQ(CMakeTexture().MakeTextureByErrorDiff(vecPlane.data(), nWidth, nHeight, 2), 1);
                ASSERT_EQ(vecPlane, vecWant);
            }
}

// A whole card side (672 x 1011, smooth shades with noise) through the entry
// point, against grey conversion and kernel written from the formulas.
TEST(CMakeTextureTest, ErrorDiffusionCardSideMatchesReference) {
    const int nWidth = 672, nHeight = 1011;
    const uint64_t dwStride = 3 * nWidth + 8;  // padded source rows
    const std::vector<uint8_t> vecNoise = VlRef::RandomBytes(dwStride * nHeight, 20261212);
    std::vector<uint8_t> vecSrc(dwStride * nHeight);
    std::vector<uint8_t> vecWant(static_cast<size_t>(nWidth * nHeight));
    for (int y = 0; y < nHeight; ++y)
        for (int x = 0; x < nWidth; ++x) {
            uint8_t* lpPixel = &vecSrc[y * dwStride + 3 * x];
            const int nNoise = vecNoise[y * dwStride + 3 * x] % 25 - 12;
            const int nShades[3] = {x * 255 / nWidth, y * 255 / nHeight, (x + y) * 255 / (nWidth + nHeight)};
            for (int c = 0; c < 3; ++c) {
                const int nByte = nShades[c] + nNoise;
                lpPixel[c] = static_cast<uint8_t>(nByte < 0 ? 0 : nByte > 255 ? 255 : nByte);
            }
            vecWant[y * nWidth + x] = static_cast<uint8_t>((lpPixel[0] + 6 * lpPixel[1] + 3 * lpPixel[2]) / 10);
        }
    VlRef::ErrorDiffuse(vecWant, nWidth, nHeight);
    for (const EVlVectorLevel eLevel : VlRunnableVectorLevels()) {
        SCOPED_TRACE(VlVectorLevelName(eLevel));
        const CVectorLevelScope Level(eLevel);
        std::vector<uint8_t> vecK(vecWant.size(), 0);
        ASSERT_EQ(CMakeTexture().GetResinTexturePrintData(vecSrc.data(), nWidth, nHeight, dwStride, 24, vecK.data(),
                                                          nWidth, 8, 128, 2, 2),
                  1);
        EXPECT_EQ(vecK, vecWant);
    }
}

// A uniform grey gives a texture, and its dot share follows the pre-curve:
// the errors balance when the share of dots is 1 - curve / 255.
TEST(CMakeTextureTest, ErrorDiffusionDensityFollowsPreCurve) {
    for (const int nGrey : {40, 100, 128, 200}) {
        SCOPED_TRACE(nGrey);
        const uint64_t dwSide = 120;
        std::vector<uint8_t> vecPlane(dwSide * dwSide, static_cast<uint8_t>(nGrey));
        ASSERT_EQ(CMakeTexture().MakeTextureByErrorDiff(vecPlane.data(), dwSide, dwSide, 2), 1);
        size_t nDots = 0;
        for (const uint8_t by : vecPlane) {
            ASSERT_TRUE(by == 0 || by == 255);
            nDots += by == 255;
        }
        const double dShare = static_cast<double>(nDots) / static_cast<double>(vecPlane.size());
        EXPECT_NEAR(dShare, 1.0 - VlRef::PreCurve(nGrey) / 255.0, 0.02);
        EXPECT_GT(nDots, 0u);
        EXPECT_LT(nDots, vecPlane.size());
    }
}

TEST(CMakeTextureTest, RefusedCallsLeavePlaneUntouched) {
    const std::vector<uint8_t> vecSrc(4 * 2 * 3, 0);
    struct tagREFUSE_CASE {
        const char* lpName;
        bool bNullSrc;
        bool bNullK;
        uint8_t bySrcBits;
        uint8_t byKBits;
    };
    const tagREFUSE_CASE kCases[] = {
        {"null source", true, false, 24, 8},    {"null plane", false, true, 24, 8},
        {"32-bit source", false, false, 32, 8}, {"8-bit source", false, false, 8, 8},
        {"16-bit plane", false, false, 24, 16}, {"1-bit plane", false, false, 24, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.lpName);
        std::vector<uint8_t> vecK(8, 0x3C);
        CMakeTexture texture;
        EXPECT_EQ(texture.GetResinTexturePrintData(c.bNullSrc ? nullptr : vecSrc.data(), 4, 2, 12, c.bySrcBits,
                                                   c.bNullK ? nullptr : vecK.data(), 4, c.byKBits, 128, 2, 2),
                  0);
        EXPECT_EQ(vecK, std::vector<uint8_t>(8, 0x3C));
    }
}

// Error rows that cannot be had: the call reports 0 and the plane keeps its
// grey values (a row so wide that its error rows do not fit in memory, or
// whose size does not even fit in a size_t).
TEST(CMakeTextureTest, ErrorDiffusionWithoutErrorRowsLeavesGreyPlane) {
    for (const uint64_t dwWidth : {uint64_t{1} << 45, uint64_t{UINT64_MAX / 4}}) {
        uint8_t byPlane[4] = {10, 20, 30, 40};
        EXPECT_EQ(CMakeTexture().MakeTextureByErrorDiff(byPlane, dwWidth, 1, 2), 0);
        EXPECT_EQ(std::vector<uint8_t>(byPlane, byPlane + 4), (std::vector<uint8_t>{10, 20, 30, 40}));
    }
}

TEST(CMakeTextureTest, SourceStrideIsHonouredAndPlaneRowsArePacked) {
    // Two rows of 2 pixels with 5 padding bytes per source row: black then white.
    const uint8_t bySrc[2 * 11] = {0, 0, 0, 0, 0, 0, 9, 9, 9, 9, 9, 255, 255, 255, 255, 255, 255, 9, 9, 9, 9, 9};
    uint8_t byK[5] = {0, 0, 0, 0, 0xAB};
    EXPECT_EQ(CMakeTexture().GetResinTexturePrintData(bySrc, 2, 2, 11, 24, byK, 99, 8, 128, 2, 0), 1);
    EXPECT_EQ(std::vector<uint8_t>(byK, byK + 5), (std::vector<uint8_t>{255, 255, 0, 0, 0xAB}));
}

}  // namespace
