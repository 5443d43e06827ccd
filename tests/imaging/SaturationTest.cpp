// Tests of the saturation stage: the curve of every setting, worked pixels,
// the whole pixel domain and random images against the plain formulas, the
// stop request and refused arguments.
#include <gtest/gtest.h>

#include <vector>

#include "CSaturation.h"
#include "ToneReference.h"

namespace {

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

TEST(CSaturationTest, GreyPixelsUnchangedAtEverySetting) {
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
TEST(CSaturationTest, WholeDomainMatchesFormulas) {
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

TEST(CSaturationTest, RandomImagesOfEverySettingMatchFormulas) {
    struct tagSIZE {
        uint64_t dwWidth, dwHeight, dwPad;
    };
    const tagSIZE kSizes[] = {{1, 1, 0}, {37, 13, 2}, {64, 5, 0}};
    CSaturation sat;
    uint32_t dwSeed = 100;
    for (int v = 0; v < 256; ++v) {
        ASSERT_EQ(1, sat.MakeSaturationTable(static_cast<uint8_t>(v)));
        for (const auto& s : kSizes) {
            SCOPED_TRACE(testing::Message() << "setting " << v << ", " << s.dwWidth << "x" << s.dwHeight);
            const uint64_t dwStride = 3 * s.dwWidth + s.dwPad;
            const std::vector<uint8_t> vecSrc =
                (v % 2) ? VlToneRef::RandomImage(dwStride, s.dwHeight, dwSeed++)
                        : VlToneRef::NoisyGradient(s.dwWidth, s.dwHeight, dwStride, dwSeed++);
            std::vector<uint8_t> vecWant = vecSrc;
            VlToneRef::Saturate(vecWant, s.dwWidth, s.dwHeight, dwStride, v);
            // In place, and into a separate buffer whose padding must stay.
            std::vector<uint8_t> vecInPlace = vecSrc;
            ASSERT_EQ(1, sat.DoImageSaturation(vecInPlace.data(), vecInPlace.data(), s.dwHeight, s.dwWidth, dwStride, 3,
                                               2, 1, 0));
            ASSERT_EQ(vecWant, vecInPlace);
            std::vector<uint8_t> vecDst = vecSrc;
            ASSERT_EQ(1,
                      sat.DoImageSaturation(vecSrc.data(), vecDst.data(), s.dwHeight, s.dwWidth, dwStride, 3, 2, 1, 0));
            ASSERT_EQ(vecWant, vecDst);
        }
    }
}

// Byte tables first, then the curve, in one call: every byte of the three
// colour bytes goes through the table of its offset, and the result is what
// the formulas give on the mapped image. Four-byte pixels show that the
// tables are taken by offset and that the fourth byte is neither read through
// a table nor written.
TEST(CSaturationTest, MappedSaturationMatchesTablesThenFormulas) {
    struct tagMAPPED_CASE {
        uint64_t dwWidth, dwHeight, dwPad;
        uint8_t byStep, byA, byB, byC;
    };
    const tagMAPPED_CASE kCases[] = {
        {1, 1, 0, 3, 2, 1, 0}, {37, 13, 2, 3, 2, 1, 0}, {64, 5, 0, 3, 2, 1, 0}, {29, 4, 1, 4, 3, 0, 2}};
    uint32_t dwSeed = 900;
    std::vector<uint8_t> vecTables = VlToneRef::RandomImage(4 * 256, 1, 901);
    // One table of the identity, one of inverted bytes, two random ones.
    for (int i = 0; i < 256; ++i) {
        vecTables[i] = static_cast<uint8_t>(i);
        vecTables[256 + i] = static_cast<uint8_t>(255 - i);
    }
    const uint8_t(*lpLut)[256] = reinterpret_cast<const uint8_t(*)[256]>(vecTables.data());
    CSaturation sat;
    for (int v : {0, 1, 64, 127, 128, 129, 200, 254, 255}) {
        ASSERT_EQ(1, sat.MakeSaturationTable(static_cast<uint8_t>(v)));
        const std::vector<double> vecCurve = VlToneRef::SatCurveTable(v);
        for (const auto& c : kCases) {
            SCOPED_TRACE(testing::Message() << "setting " << v << ", " << c.dwWidth << "x" << c.dwHeight << " step "
                                            << static_cast<int>(c.byStep));
            const uint64_t dwStride = c.byStep * c.dwWidth + c.dwPad;
            const std::vector<uint8_t> vecSrc = VlToneRef::RandomImage(dwStride, c.dwHeight, dwSeed++);
            std::vector<uint8_t> vecWant = vecSrc;
            for (uint64_t y = 0; y < c.dwHeight; ++y) {
                for (uint64_t x = 0; x < c.dwWidth; ++x) {
                    uint8_t* lpPixel = &vecWant[y * dwStride + c.byStep * x];
                    for (uint8_t byOffset : {c.byA, c.byB, c.byC})
                        lpPixel[byOffset] = lpLut[byOffset][lpPixel[byOffset]];
                    VlToneRef::SaturatePixel(vecCurve, lpPixel, c.byA, c.byB, c.byC);
                }
            }
            std::vector<uint8_t> vecInPlace = vecSrc;
            ASSERT_EQ(1, sat.DoMappedSaturation(vecInPlace.data(), vecInPlace.data(), c.dwHeight, c.dwWidth, dwStride,
                                                c.byStep, c.byA, c.byB, c.byC, lpLut));
            ASSERT_EQ(vecWant, vecInPlace);
            std::vector<uint8_t> vecDst = vecSrc;
            ASSERT_EQ(1, sat.DoMappedSaturation(vecSrc.data(), vecDst.data(), c.dwHeight, c.dwWidth, dwStride, c.byStep,
                                                c.byA, c.byB, c.byC, lpLut));
            ASSERT_EQ(vecWant, vecDst);
        }
    }
    // Without tables nothing is written.
    std::vector<uint8_t> vecImage = {0, 100, 200};
    EXPECT_EQ(0, sat.DoMappedSaturation(vecImage.data(), vecImage.data(), 1, 1, 3, 3, 2, 1, 0, nullptr));
    EXPECT_EQ((std::vector<uint8_t>{0, 100, 200}), vecImage);
}

TEST(CSaturationTest, FourBytePixelsWithOtherOffsets) {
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
