// Tests of the saturation stage: the curve of every setting, worked pixels,
// the whole pixel domain and random images against the plain formulas, the
// stop request and refused arguments. Every test that walks pixels runs on
// every build the processor has: the portable baseline, the AVX2 build
// (eight pixels at a time, the rest of a row one by one) and the AVX-512
// build (sixteen at a time, the rest of a row as a group under masks), which
// must give the same bytes.
#include <gtest/gtest.h>

#include <vector>

#include "CSaturation.h"
#include "CVectorLevelScope.h"
#include "CpuFeatures.h"
#include "ToneReference.h"

namespace {

// The parameter is the vector level the pixel walks are held to.
class CSaturationPathTest : public testing::TestWithParam<EVlVectorLevel> {
protected:
    void SetUp() override { VlLimitVectorLevel(GetParam()); }
    void TearDown() override { VlLimitVectorLevel(EVlVectorLevel::Avx512Vbmi); }
};

INSTANTIATE_TEST_SUITE_P(Levels, CSaturationPathTest, testing::ValuesIn(VlRunnableVectorLevels()),
                         [](const testing::TestParamInfo<EVlVectorLevel>& info) {
                             return VlVectorLevelName(info.param);
                         });

// One call's pixel layout: dwWidth x dwHeight pixels of byStep bytes, rows
// dwPad bytes longer than the pixels, colour bytes at byA, byB, byC.
struct tagLAYOUT {
    uint64_t dwWidth, dwHeight, dwPad;
    uint8_t byStep, byA, byB, byC;
    uint64_t Stride() const { return byStep * dwWidth + dwPad; }
};

// Runs the stage on vecSrc (through lpLut first when given) in place and
// into a buffer of other bytes, and compares both with the formulas: only
// the three colour bytes of each pixel may change.
void ExpectMatchesFormulas(CSaturation& sat, int nSetting, const tagLAYOUT& l, const std::vector<uint8_t>& vecSrc,
                           const uint8_t (*lpLut)[256], uint32_t dwSeed) {
    const uint64_t dwStride = l.Stride();
    const std::vector<double> vecCurve = VlToneRef::SatCurveTable(nSetting);
    std::vector<uint8_t> vecWant = vecSrc;
    const std::vector<uint8_t> vecOther = VlToneRef::RandomImage(dwStride, l.dwHeight, dwSeed);
    std::vector<uint8_t> vecWantOther = vecOther;
    for (uint64_t y = 0; y < l.dwHeight; ++y) {
        for (uint64_t x = 0; x < l.dwWidth; ++x) {
            const uint64_t dwAt = y * dwStride + l.byStep * x;
            uint8_t* lpPixel = &vecWant[dwAt];
            if (lpLut) {
                for (uint8_t byOffset : {l.byA, l.byB, l.byC})
                    lpPixel[byOffset] = lpLut[byOffset][lpPixel[byOffset]];
            }
            VlToneRef::SaturatePixel(vecCurve, lpPixel, l.byA, l.byB, l.byC);
            for (uint8_t byOffset : {l.byA, l.byB, l.byC})
                vecWantOther[dwAt + byOffset] = lpPixel[byOffset];
        }
    }
    auto fnRun = [&](const uint8_t* lpSrc, uint8_t* lpDst) {
        return lpLut ? sat.DoMappedSaturation(lpSrc, lpDst, l.dwHeight, l.dwWidth, dwStride, l.byStep, l.byA, l.byB,
                                              l.byC, lpLut)
                     : sat.DoImageSaturation(lpSrc, lpDst, l.dwHeight, l.dwWidth, dwStride, l.byStep, l.byA, l.byB,
                                             l.byC);
    };
    std::vector<uint8_t> vecInPlace = vecSrc;
    ASSERT_EQ(1, fnRun(vecInPlace.data(), vecInPlace.data()));
    ASSERT_EQ(vecWant, vecInPlace);
    std::vector<uint8_t> vecDst = vecOther;
    ASSERT_EQ(1, fnRun(vecSrc.data(), vecDst.data()));
    ASSERT_EQ(vecWantOther, vecDst);
}

// Runs the stage on one pixel stored blue, green, red and gives red, green, blue.
std::vector<int> SaturateRgb(CSaturation& sat, int nRed, int nGreen, int nBlue) {
    uint8_t byPixel[3] = {static_cast<uint8_t>(nBlue), static_cast<uint8_t>(nGreen), static_cast<uint8_t>(nRed)};
    EXPECT_EQ(1, sat.DoImageSaturation(byPixel, byPixel, 1, 1, 3, 3, 2, 1, 0));
    return {byPixel[2], byPixel[1], byPixel[0]};
}

TEST(CSaturationTest, CurveOfEverySettingMatchesFormulas) {
    CSaturation sat;
    EXPECT_EQ(nullptr, sat.GetSaturationTable());
    for (int v = 0; v < 256; ++v) {
        SCOPED_TRACE(v);
        ASSERT_EQ(1, sat.MakeSaturationTable(static_cast<uint8_t>(v)));
        const double* lpCurve = sat.GetSaturationTable();
        ASSERT_NE(nullptr, lpCurve);
        for (int k = 0; k < 256; ++k)
            ASSERT_EQ(VlToneRef::SatCurve(v, k), lpCurve[k]) << k;
    }
}

TEST(CSaturationTest, CurveLandmarks) {
    CSaturation sat;
    sat.MakeSaturationTable(127);
    EXPECT_DOUBLE_EQ(255.0 * 253.0 / 65536.0, sat.GetSaturationTable()[255]);
    sat.MakeSaturationTable(129);
    EXPECT_DOUBLE_EQ(252.0 / 253.0, sat.GetSaturationTable()[252]);
    EXPECT_EQ(1.0, sat.GetSaturationTable()[253]);
    sat.MakeSaturationTable(254);
    EXPECT_DOUBLE_EQ(2.0 / 3.0, sat.GetSaturationTable()[2]);
    EXPECT_EQ(1.0, sat.GetSaturationTable()[3]);
    sat.MakeSaturationTable(128);
    EXPECT_NEAR(1.0, sat.GetSaturationTable()[255], 1e-6);
    for (int v : {0, 1, 64, 128, 129, 255}) {
        sat.MakeSaturationTable(static_cast<uint8_t>(v));
        EXPECT_EQ(0.0, sat.GetSaturationTable()[0]) << v;
    }
}

struct tagPIXEL_CASE {
    uint8_t bySetting;
    int nRed, nGreen, nBlue;
    std::vector<int> vecWant;  // red, green, blue
};

const tagPIXEL_CASE kPixelCases[] = {
    {0, 200, 100, 50, {125, 125, 125}},
    {64, 200, 100, 50, {162, 113, 88}},
    {127, 200, 100, 50, {199, 100, 51}},
    {128, 200, 100, 50, {200, 100, 50}},
    {129, 200, 100, 50, {201, 100, 49}},
    {192, 200, 100, 50, {250, 83, 0}},
    {254, 200, 100, 50, {250, 83, 0}},
    {255, 200, 100, 50, {250, 83, 0}},
    {64, 30, 60, 90, {45, 60, 75}},
    {192, 30, 60, 90, {0, 60, 120}},
    // Neutral leaves channels 1 apart alone.
    {128, 100, 99, 99, {100, 99, 99}},
    // Lightness sum 254 takes (m + 1) x l / 2, 256 takes m x 255 + l (1 - m) / 2.
    {192, 200, 100, 54, {254, 80, 0}},
    {192, 200, 100, 56, {255, 79, 1}},
};

TEST(CSaturationTest, WorkedPixels) {
    CSaturation sat;
    for (const auto& c : kPixelCases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.bySetting) << ": " << c.nRed << "," << c.nGreen << ","
                                        << c.nBlue);
        ASSERT_EQ(1, sat.MakeSaturationTable(c.bySetting));
        EXPECT_EQ(c.vecWant, SaturateRgb(sat, c.nRed, c.nGreen, c.nBlue));
    }
}

TEST_P(CSaturationPathTest, GreyPixelsUnchangedAtEverySetting) {
    CSaturation sat;
    std::vector<uint8_t> vecGrey(256 * 3);
    for (int i = 0; i < 256; ++i)
        vecGrey[3 * i] = vecGrey[3 * i + 1] = vecGrey[3 * i + 2] = static_cast<uint8_t>(i);
    for (int v = 0; v < 256; ++v) {
        sat.MakeSaturationTable(static_cast<uint8_t>(v));
        std::vector<uint8_t> vecImage = vecGrey;
        ASSERT_EQ(1, sat.DoImageSaturation(vecImage.data(), vecImage.data(), 1, 256, 768, 3, 2, 1, 0));
        ASSERT_EQ(vecGrey, vecImage) << v;
    }
}

// Every 24-bit colour through the stage, compared with the formulas; at the
// neutral setting every colour must also come back unchanged.
TEST_P(CSaturationPathTest, WholeDomainMatchesFormulas) {
    const uint64_t dwWidth = 256 * 256;
    std::vector<uint8_t> vecAll(dwWidth * 256 * 3);
    for (uint64_t i = 0; i < dwWidth * 256; ++i) {
        vecAll[3 * i] = static_cast<uint8_t>(i);
        vecAll[3 * i + 1] = static_cast<uint8_t>(i >> 8);
        vecAll[3 * i + 2] = static_cast<uint8_t>(i >> 16);
    }
    CSaturation sat;
    for (int v : {64, 128, 192}) {
        SCOPED_TRACE(v);
        ASSERT_EQ(1, sat.MakeSaturationTable(static_cast<uint8_t>(v)));
        std::vector<uint8_t> vecOut(vecAll.size());
        ASSERT_EQ(1, sat.DoImageSaturation(vecAll.data(), vecOut.data(), 256, dwWidth, dwWidth * 3, 3, 2, 1, 0));
        const std::vector<double> vecCurve = VlToneRef::SatCurveTable(v);
        uint64_t dwMismatch = 0;
        for (uint64_t i = 0; i < dwWidth * 256; ++i) {
            uint8_t byWant[3] = {vecAll[3 * i], vecAll[3 * i + 1], vecAll[3 * i + 2]};
            VlToneRef::SaturatePixel(vecCurve, byWant, 2, 1, 0);
            if (byWant[0] != vecOut[3 * i] || byWant[1] != vecOut[3 * i + 1] || byWant[2] != vecOut[3 * i + 2]) {
                if (dwMismatch++ == 0)
                    ADD_FAILURE() << "first mismatch at colour " << i;
            }
        }
        EXPECT_EQ(0u, dwMismatch);
        if (v == 128) {
            EXPECT_EQ(vecAll, vecOut);
        }
    }
}

TEST_P(CSaturationPathTest, RandomImagesOfEverySettingMatchFormulas) {
    // Widths below, at and past whole groups of eight pixels.
    const tagLAYOUT kSizes[] = {{1, 1, 0, 3, 2, 1, 0}, {37, 13, 2, 3, 2, 1, 0}, {64, 5, 0, 3, 2, 1, 0}};
    CSaturation sat;
    uint32_t dwSeed = 100;
    for (int v = 0; v < 256; ++v) {
        ASSERT_EQ(1, sat.MakeSaturationTable(static_cast<uint8_t>(v)));
        for (const auto& s : kSizes) {
            SCOPED_TRACE(testing::Message() << "setting " << v << ", " << s.dwWidth << "x" << s.dwHeight);
            const std::vector<uint8_t> vecSrc =
                (v % 2) ? VlToneRef::RandomImage(s.Stride(), s.dwHeight, dwSeed++)
                        : VlToneRef::NoisyGradient(s.dwWidth, s.dwHeight, s.Stride(), dwSeed++);
            ExpectMatchesFormulas(sat, v, s, vecSrc, nullptr, dwSeed++);
        }
    }
}

// Three- and four-byte pixels with the colour bytes in several orders (the
// order decides which byte takes which formula on ties), widths with and
// without a tail after the groups of eight, padded rows.
const tagLAYOUT kLayouts[] = {
    {1, 1, 0, 3, 2, 1, 0},  {7, 3, 1, 3, 2, 1, 0},  {8, 2, 0, 3, 2, 1, 0},  {37, 13, 2, 3, 2, 1, 0},
    {64, 5, 0, 3, 2, 1, 0}, {29, 4, 5, 3, 0, 1, 2}, {17, 3, 0, 3, 1, 2, 0}, {29, 4, 1, 4, 3, 0, 2},
    {24, 2, 0, 4, 0, 1, 2}, {13, 3, 4, 4, 1, 3, 0},
};

// Settings of every branch of the curve: all grey, lower, neutral, higher,
// full.
const int kBranchSettings[] = {0, 1, 64, 127, 128, 129, 200, 254, 255};

// Every pairing of the bytes 0, 1, 2, 127, 128, 254 and 255: greys, two
// bytes equal above or below the third, extremes.
std::vector<uint8_t> TiesImage(const tagLAYOUT& l, uint32_t dwSeed) {
    const uint8_t kValues[] = {0, 1, 2, 127, 128, 254, 255};
    std::vector<uint8_t> vecImage = VlToneRef::RandomImage(l.Stride(), l.dwHeight, dwSeed);
    uint64_t n = 0;
    for (uint64_t y = 0; y < l.dwHeight; ++y) {
        for (uint64_t x = 0; x < l.dwWidth; ++x, ++n) {
            uint8_t* lpPixel = &vecImage[y * l.Stride() + l.byStep * x];
            lpPixel[l.byA] = kValues[n % 7];
            lpPixel[l.byB] = kValues[(n / 7) % 7];
            lpPixel[l.byC] = kValues[(n / 49) % 7];
        }
    }
    return vecImage;
}

TEST_P(CSaturationPathTest, TiesGreysAndExtremesAtEveryBranch) {
    // 343 pixels of 49 per row hold every combination.
    const tagLAYOUT kTieLayouts[] = {{49, 7, 3, 3, 2, 1, 0}, {49, 7, 0, 3, 0, 1, 2}, {49, 7, 2, 4, 1, 3, 0}};
    CSaturation sat;
    uint32_t dwSeed = 500;
    for (int v : kBranchSettings) {
        ASSERT_EQ(1, sat.MakeSaturationTable(static_cast<uint8_t>(v)));
        for (const auto& l : kTieLayouts) {
            SCOPED_TRACE(testing::Message()
                         << "setting " << v << ", step " << static_cast<int>(l.byStep) << ", offsets "
                         << static_cast<int>(l.byA) << static_cast<int>(l.byB) << static_cast<int>(l.byC));
            ExpectMatchesFormulas(sat, v, l, TiesImage(l, dwSeed), nullptr, dwSeed + 1);
            dwSeed += 2;
        }
    }
}

TEST_P(CSaturationPathTest, ImagesOfEveryLayoutMatchFormulas) {
    CSaturation sat;
    uint32_t dwSeed = 700;
    for (int v : kBranchSettings) {
        ASSERT_EQ(1, sat.MakeSaturationTable(static_cast<uint8_t>(v)));
        for (const auto& l : kLayouts) {
            SCOPED_TRACE(testing::Message() << "setting " << v << ", " << l.dwWidth << "x" << l.dwHeight << " step "
                                            << static_cast<int>(l.byStep));
            ExpectMatchesFormulas(sat, v, l, VlToneRef::RandomImage(l.Stride(), l.dwHeight, dwSeed), nullptr,
                                  dwSeed + 1);
            dwSeed += 2;
        }
    }
}

// Byte tables first, then the curve, in one call: every byte of the three
// colour bytes goes through the table of its offset, and the result is what
// the formulas give on the mapped image. Four-byte pixels show that the
// tables are taken by offset and that the fourth byte is neither read through
// a table nor written.
TEST_P(CSaturationPathTest, MappedSaturationMatchesTablesThenFormulas) {
    std::vector<uint8_t> vecTables = VlToneRef::RandomImage(4 * 256, 1, 901);
    // One table of the identity, one of inverted bytes, two random ones.
    for (int i = 0; i < 256; ++i) {
        vecTables[i] = static_cast<uint8_t>(i);
        vecTables[256 + i] = static_cast<uint8_t>(255 - i);
    }
    const uint8_t(*lpLut)[256] = reinterpret_cast<const uint8_t(*)[256]>(vecTables.data());
    CSaturation sat;
    uint32_t dwSeed = 900;
    for (int v : kBranchSettings) {
        ASSERT_EQ(1, sat.MakeSaturationTable(static_cast<uint8_t>(v)));
        for (const auto& l : kLayouts) {
            SCOPED_TRACE(testing::Message() << "setting " << v << ", " << l.dwWidth << "x" << l.dwHeight << " step "
                                            << static_cast<int>(l.byStep));
            ExpectMatchesFormulas(sat, v, l, VlToneRef::RandomImage(l.Stride(), l.dwHeight, dwSeed), lpLut, dwSeed + 1);
            // Photo-like bytes, and bytes whose mapped values tie.
            ExpectMatchesFormulas(sat, v, l, VlToneRef::NoisyGradient(l.dwWidth, l.dwHeight, l.Stride(), dwSeed + 2),
                                  lpLut, dwSeed + 3);
            dwSeed += 4;
        }
        const tagLAYOUT kTies = {49, 7, 3, 3, 2, 1, 0};
        ExpectMatchesFormulas(sat, v, kTies, TiesImage(kTies, dwSeed), lpLut, dwSeed + 1);
    }
    // Without tables nothing is written.
    std::vector<uint8_t> vecImage = {0, 100, 200};
    EXPECT_EQ(0, sat.DoMappedSaturation(vecImage.data(), vecImage.data(), 1, 1, 3, 3, 2, 1, 0, nullptr));
    EXPECT_EQ((std::vector<uint8_t>{0, 100, 200}), vecImage);
}

TEST_P(CSaturationPathTest, FourBytePixelsWithOtherOffsets) {
    // Step 4, channels at 0, 1, 2 in that order; the fourth byte is never written.
    CSaturation sat;
    ASSERT_EQ(1, sat.MakeSaturationTable(200));
    const std::vector<uint8_t> vecSrc = VlToneRef::RandomImage(4 * 50, 3, 77);
    std::vector<uint8_t> vecWant = vecSrc;
    const std::vector<double> vecCurve = VlToneRef::SatCurveTable(200);
    for (uint64_t i = 0; i < 150; ++i)
        VlToneRef::SaturatePixel(vecCurve, &vecWant[4 * i], 0, 1, 2);
    std::vector<uint8_t> vecImage = vecSrc;
    ASSERT_EQ(1, sat.DoImageSaturation(vecImage.data(), vecImage.data(), 3, 50, 200, 4, 0, 1, 2));
    EXPECT_EQ(vecWant, vecImage);
}

// The pair table of the setting built last is kept for the next object:
// new objects taking turns with two settings, and one object going back to
// a setting, must each get their own setting's bytes.
TEST(CSaturationTest, NewObjectsTakingTurnsWithSettings) {
    const tagLAYOUT kLayout = {37, 3, 1, 3, 2, 1, 0};
    const std::vector<uint8_t> vecSrc = VlToneRef::RandomImage(kLayout.Stride(), kLayout.dwHeight, 41);
    uint32_t dwSeed = 42;
    for (int v : {200, 200, 64, 200, 64, 64, 255, 0}) {
        SCOPED_TRACE(v);
        CSaturation sat;
        ASSERT_EQ(1, sat.MakeSaturationTable(static_cast<uint8_t>(v)));
        ExpectMatchesFormulas(sat, v, kLayout, vecSrc, nullptr, dwSeed++);
    }
    CSaturation sat;
    for (int v : {129, 127, 129}) {
        SCOPED_TRACE(v);
        ASSERT_EQ(1, sat.MakeSaturationTable(static_cast<uint8_t>(v)));
        ExpectMatchesFormulas(sat, v, kLayout, vecSrc, nullptr, dwSeed++);
    }
}

TEST(CSaturationTest, StopRequestAtNeutralSetting) {
    // Neutral in place writes nothing, but still reports the stop.
    CSaturation sat;
    ASSERT_EQ(1, sat.MakeSaturationTable(128));
    std::vector<uint8_t> vecImage = {0, 100, 200, 0, 100, 200};
    EXPECT_EQ(1, sat.DoImageSaturation(vecImage.data(), vecImage.data(), 2, 1, 3, 3, 2, 1, 0));
    sat.StopProcess();
    EXPECT_EQ(0, sat.DoImageSaturation(vecImage.data(), vecImage.data(), 2, 1, 3, 3, 2, 1, 0));
    EXPECT_EQ(1, sat.DoImageSaturation(vecImage.data(), vecImage.data(), 0, 1, 3, 3, 2, 1, 0));
    EXPECT_EQ((std::vector<uint8_t>{0, 100, 200, 0, 100, 200}), vecImage);
}

TEST(CSaturationTest, StopRequestEndsAfterCurrentRow) {
    CSaturation sat;
    ASSERT_EQ(1, sat.MakeSaturationTable(0));
    sat.StopProcess();
    std::vector<uint8_t> vecImage = {0, 100, 200, 0, 100, 200, 0, 100, 200};  // three rows of one pixel
    EXPECT_EQ(0, sat.DoImageSaturation(vecImage.data(), vecImage.data(), 3, 1, 3, 3, 2, 1, 0));
    EXPECT_EQ((std::vector<uint8_t>{100, 100, 100, 0, 100, 200, 0, 100, 200}), vecImage);
    // A new curve clears the request.
    ASSERT_EQ(1, sat.MakeSaturationTable(0));
    EXPECT_EQ(1, sat.DoImageSaturation(vecImage.data(), vecImage.data(), 3, 1, 3, 3, 2, 1, 0));
    EXPECT_EQ(std::vector<uint8_t>(9, 100), vecImage);
}

TEST(CSaturationTest, RefusedCallsTouchNothing) {
    struct tagREFUSED_CASE {
        const char* lpName;
        bool bBuildCurve;
        bool bNullSrc;
        uint64_t dwStride;
        uint8_t byStep, byA, byB, byC;
    };
    const tagREFUSED_CASE kCases[] = {
        {"no curve built", false, false, 12, 3, 2, 1, 0},           {"null source", true, true, 12, 3, 2, 1, 0},
        {"offset outside the pixel", true, false, 12, 3, 3, 1, 0},  {"zero pixel step", true, false, 12, 0, 0, 0, 0},
        {"stride shorter than a row", true, false, 11, 3, 2, 1, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.lpName);
        CSaturation sat;
        if (c.bBuildCurve) {
            ASSERT_EQ(1, sat.MakeSaturationTable(0));
        }
        std::vector<uint8_t> vecImage = VlToneRef::RandomImage(12, 2, 3);
        const std::vector<uint8_t> vecOrig = vecImage;
        EXPECT_EQ(0, sat.DoImageSaturation(c.bNullSrc ? nullptr : vecImage.data(), vecImage.data(), 2, 4, c.dwStride,
                                           c.byStep, c.byA, c.byB, c.byC));
        EXPECT_EQ(vecOrig, vecImage);
    }
}

TEST(CSaturationTest, FreedArraysNeedANewCurve) {
    CSaturation sat;
    ASSERT_EQ(1, sat.MakeSaturationTable(0));
    sat.MemoryFree();
    std::vector<uint8_t> vecImage = {0, 100, 200};
    EXPECT_EQ(0, sat.DoImageSaturation(vecImage.data(), vecImage.data(), 1, 1, 3, 3, 2, 1, 0));
    EXPECT_EQ((std::vector<uint8_t>{0, 100, 200}), vecImage);
    ASSERT_EQ(1, sat.MakeSaturationTable(0));
    EXPECT_EQ(1, sat.DoImageSaturation(vecImage.data(), vecImage.data(), 1, 1, 3, 3, 2, 1, 0));
    EXPECT_EQ(std::vector<uint8_t>(3, 100), vecImage);
}

}  // namespace
