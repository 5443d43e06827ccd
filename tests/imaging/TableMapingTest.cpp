// Tests of the adjustment mapping and the tone pass: slider values and
// setting bytes, slider ranges, bitmap checks, and whole passes against the
// plain formulas.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CPrivateTrace.h"
#include "CVectorLevelScope.h"
#include "CpuFeatures.h"
#include "TableMaping.h"
#include "ToneReference.h"
#include "Util0.h"

namespace {

// ---- slider values and setting bytes ------------------------------------------

TEST(CTableMapingTest, SliderValueToByteWorkedValues) {
    // Each case pairs a slider value with the setting byte expected under the default range of
    // -100..100 over 0..255, so one table checks the static mapping and every per-adjustment
    // getter at once.
    struct tagREAL_CASE {
        int nValue;
        int nWant;
    };
    // The bytes fit a split mapping around 128: upward, 128 + 127·v/100 + 0.5, truncated;
    // downward, 128 - (128·|v|/100 + 0.5), truncated. For example, 50 gives 191.5 + 0.5 = 192, and
    // -50 gives 128 - 64.5 = 63.5, truncated to 63.
    const tagREAL_CASE kCases[] = {
        {-100, 0},
        {-99, 0},
        {-64, 45},
        {-50, 63},
        {-1, 126},
        {0, 128},
        {1, 129},
        {50, 192},
        {64, 209},
        {99, 254},
        {100, 255},
        // Beyond the range: the end bytes.
        {500, 255},
        {-500, 0},
        {INT_MAX, 255},
        {INT_MIN, 0},
    };
    // A default-constructed object must carry the same -100..100 over 0..255 range for bright,
    // contrast, gamma and the three balance channels, or these getters would disagree with the
    // static call.
    CTableMaping tm;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.nValue);
        EXPECT_EQ(c.nWant, CTableMaping::GetRealValue(c.nValue, -100, 100, 0, 255));
        EXPECT_EQ(c.nWant, tm.GetRealBright(c.nValue));
        EXPECT_EQ(c.nWant, tm.GetRealContrast(c.nValue));
        EXPECT_EQ(c.nWant, tm.GetRealGamma(c.nValue));
        for (uint8_t ch = 0; ch < 3; ++ch)
            EXPECT_EQ(c.nWant, tm.GetRealColorBalance(c.nValue, ch));
        // Channel index 3 lies outside the three balance channels and yields the neutral byte 128
        // for every value, including INT_MIN and INT_MAX.
        EXPECT_EQ(128, tm.GetRealColorBalance(c.nValue, 3));
    }
}

// This is the reverse mapping, from setting byte back to slider value, rounded to the nearest
// integer. For example, 63 gives -65·100/128 = -50.8, so -51, and 192 gives 64·100/127 = 50.4, so
// 50.
TEST(CTableMapingTest, ByteToSliderValueWorkedValues) {
    struct tagSLIDER_CASE {
        uint8_t bySetting;
        int nWant;
    };
    const tagSLIDER_CASE kCases[] = {
        {0, -100}, {1, -99}, {63, -51}, {64, -50}, {127, -1}, {128, 0}, {129, 1}, {192, 50}, {254, 99}, {255, 100},
    };
    CTableMaping tm;
    for (const auto& c : kCases) {
        SCOPED_TRACE(static_cast<int>(c.bySetting));
        EXPECT_EQ(c.nWant, CTableMaping::GetSliderValue(c.bySetting, -100, 100, 0, 255));
        EXPECT_EQ(c.nWant, tm.GetSliderBright(c.bySetting));
        EXPECT_EQ(c.nWant, tm.GetSliderContrast(c.bySetting));
        EXPECT_EQ(c.nWant, tm.GetSliderGamma(c.bySetting));
        for (uint8_t ch = 0; ch < 3; ++ch)
            EXPECT_EQ(c.nWant, tm.GetSliderColorB(c.bySetting, ch));
        // An out-of-range channel reads back as slider value 0, the slider counterpart of byte
        // 128.
        EXPECT_EQ(0, tm.GetSliderColorB(c.bySetting, 3));
    }
}

// The reference formulas are compared over asymmetric, narrow and one-step ranges. The value sweep
// of -400..400 runs past every range, so the clamping to the end bytes is checked as well.
TEST(CTableMapingTest, MappingsMatchFormulasOverRanges) {
    struct tagRANGE {
        int nLowest, nHighest, nLow, nHigh;
    };
    // The byte bounds are narrowed to uint8_t before the call; all listed bounds fit in 0..255.
    const tagRANGE kRanges[] = {{-100, 100, 0, 255}, {-50, 20, 64, 155}, {-7, 300, 100, 130}, {-1, 1, 0, 255}};
    for (const auto& r : kRanges) {
        SCOPED_TRACE(testing::Message() << r.nLowest << ".." << r.nHighest << " on " << r.nLow << ".." << r.nHigh);
        for (int v = -400; v <= 400; ++v) {
            ASSERT_EQ(VlToneRef::RealValue(v, r.nLowest, r.nHighest, r.nLow, r.nHigh),
                      CTableMaping::GetRealValue(v, r.nLowest, r.nHighest, static_cast<uint8_t>(r.nLow),
                                                 static_cast<uint8_t>(r.nHigh)))
                << v;
        }
        for (int b = 0; b < 256; ++b) {
            ASSERT_EQ(VlToneRef::SliderValue(b, r.nLowest, r.nHighest, r.nLow, r.nHigh),
                      CTableMaping::GetSliderValue(static_cast<uint8_t>(b), r.nLowest, r.nHighest,
                                                   static_cast<uint8_t>(r.nLow), static_cast<uint8_t>(r.nHigh)))
                << b;
        }
    }
}

// Each side of 128 has its own width, and a side with zero slider width or zero byte span must
// return the neutral value instead of dividing by zero.
TEST(CTableMapingTest, ZeroWidthSidesAreNeutral) {
    // A highest value of 0 and a high byte of 128 would divide 0 by 0.
    for (int v : {-20, 0, 1, 100})
        EXPECT_EQ(128, CTableMaping::GetRealValue(v, 0, 0, 0, 255)) << v;
    // A highest value of 0 leaves no upward side, so a positive value such as 30 lands on 128.
    EXPECT_EQ(128, CTableMaping::GetRealValue(30, -50, 0, 0, 255));
    // A high byte of 128 gives an upward byte span of 0, so every byte at or above 128 reads back
    // as slider value 0.
    EXPECT_EQ(0, CTableMaping::GetSliderValue(128, -100, 100, 0, 128));
    EXPECT_EQ(0, CTableMaping::GetSliderValue(255, -100, 100, 0, 128));
    // A low byte of 128 removes the downward span in the same way.
    EXPECT_EQ(0, CTableMaping::GetSliderValue(0, -100, 100, 128, 255));
    // Ranges the setters never store still give a defined byte.
    EXPECT_EQ(128, CTableMaping::GetRealValue(7, 10, 0, 0, 255));
    // A low byte above the high byte still has to return without a fault.
    EXPECT_EQ(0, CTableMaping::GetSliderValue(200, -100, 100, 130, 128));
}

// ---- slider ranges ----------------------------------------------------------

TEST(CTableMapingTest, SliderRangeSetters) {
    // Member pointers let one body exercise the bright, contrast and gamma ranges, which share the
    // same setter rules. The last two setter arguments are the downward and upward byte spans
    // around 128, not bounds.
    struct tagSETTER {
        const char* lpName;
        bool (CTableMaping::*lpfnSet)(int, int, uint8_t, uint8_t);
        uint8_t (CTableMaping::*lpfnReal)(int) const;
        int (CTableMaping::*lpfnSlider)(uint8_t) const;
    };
    const tagSETTER kSetters[] = {
        {"bright", &CTableMaping::SetBrightSlider, &CTableMaping::GetRealBright, &CTableMaping::GetSliderBright},
        {"contrast", &CTableMaping::SetContrastSlider, &CTableMaping::GetRealContrast,
         &CTableMaping::GetSliderContrast},
        {"gamma", &CTableMaping::SetGammaSlider, &CTableMaping::GetRealGamma, &CTableMaping::GetSliderGamma},
    };
    for (const auto& s : kSetters) {
        SCOPED_TRACE(s.lpName);
        // A fresh object per setter keeps the previous setter's range from leaking into the next
        // pass of the loop.
        CTableMaping tm;
        // Lowest not below highest: refused, the defaults stay.
        EXPECT_FALSE((tm.*s.lpfnSet)(10, 5, 0, 0));
        EXPECT_FALSE((tm.*s.lpfnSet)(5, 5, 0, 0));
        // After a refusal, value 50 still maps to 192, which shows that the default range is
        // intact.
        EXPECT_EQ(192, (tm.*s.lpfnReal)(50));
        // Lowest 10 is stored as 0, spans 0 give bytes 128: everything maps to 128.
        EXPECT_TRUE((tm.*s.lpfnSet)(10, 50, 0, 0));
        for (int v : {-100, -1, 0, 25, 50, 100})
            EXPECT_EQ(128, (tm.*s.lpfnReal)(v)) << v;
        for (int b : {0, 128, 255})
            EXPECT_EQ(0, (tm.*s.lpfnSlider)(static_cast<uint8_t>(b))) << b;
        // Highest 50 is kept: half of it reaches half the upward span.
        EXPECT_TRUE((tm.*s.lpfnSet)(10, 50, 0, 127));
        EXPECT_EQ(192, (tm.*s.lpfnReal)(25));
        // The lowest value was stored as 0, so negative values have no downward side and stay
        // neutral.
        EXPECT_EQ(128, (tm.*s.lpfnReal)(-40));
        // The top byte reads back as the stored highest value, 50.
        EXPECT_EQ(50, (tm.*s.lpfnSlider)(255));
        // Spans beyond 128 and 127 give the end bytes.
        EXPECT_TRUE((tm.*s.lpfnSet)(-10, 10, 200, 200));
        // The spans of 200 are clamped to 128 down and 127 up, so the range ends reach bytes 0 and
        // 255.
        EXPECT_EQ(0, (tm.*s.lpfnReal)(-10));
        EXPECT_EQ(255, (tm.*s.lpfnReal)(10));
        // A negative highest is stored as 0: positive values are neutral.
        EXPECT_TRUE((tm.*s.lpfnSet)(-50, -10, 128, 127));
        EXPECT_EQ(128, (tm.*s.lpfnReal)(30));
        EXPECT_EQ(0, (tm.*s.lpfnReal)(-50));
        // An asymmetric range.
        EXPECT_TRUE((tm.*s.lpfnSet)(-50, 20, 64, 27));
        for (int v = -60; v <= 30; ++v)
            ASSERT_EQ(VlToneRef::RealValue(v, -50, 20, 64, 155), (tm.*s.lpfnReal)(v));
    }
}

TEST(CTableMapingTest, ColorBalanceSliderPerChannel) {
    // Color balance takes a channel index besides the range. Only channels 0..2 are accepted, and
    // each keeps its own range.
    CTableMaping tm;
    EXPECT_FALSE(tm.SetColorBalanceSlider(10, 5, 1, 0, 0));
    EXPECT_FALSE(tm.SetColorBalanceSlider(-10, 10, 3, 0, 0));
    for (uint8_t ch = 0; ch < 3; ++ch)
        EXPECT_EQ(192, tm.GetRealColorBalance(50, ch));
    // Zero spans on channel 1 make it neutral at 128, while channels 0 and 2 keep the default
    // mapping of 50 to 192.
    EXPECT_TRUE(tm.SetColorBalanceSlider(-100, 100, 1, 0, 0));
    EXPECT_EQ(192, tm.GetRealColorBalance(50, 0));
    EXPECT_EQ(128, tm.GetRealColorBalance(50, 1));
    EXPECT_EQ(192, tm.GetRealColorBalance(50, 2));
    EXPECT_TRUE(tm.SetColorBalanceSlider(-200, 200, 2, 128, 127));
    EXPECT_EQ(VlToneRef::RealValue(50, -200, 200, 0, 255), tm.GetRealColorBalance(50, 2));
    // With spans 128 and 127 over -200..200, byte 64 reads back as (64 - 128)·200/128 = -100.
    EXPECT_EQ(-100, tm.GetSliderColorB(64, 2));
}

TEST(CTableMapingTest, SaturateSliderChangesTheSaturationByte) {
    CTableMaping tm;
    uint8_t byPixel[3] = {50, 100, 200};
    // The bitmap fields, in order, are type, width, height, row stride in bytes, planes, bits per
    // pixel and pixel pointer. Here that is one 24-bit pixel, and it is processed in place as both
    // source and destination.
    tagBITMAP bm = {0x5250, 1, 1, 3, 1, 24, byPixel};
    // Lowest 10 is stored as 0 and both spans are 0: every value is neutral.
    ASSERT_TRUE(tm.SetSaturateSlider(10, 100, 0, 0));
    for (int v : {-100, 100}) {
        // SetSaturateTable reports success as 1, and ApplySaturate does the same below.
        ASSERT_EQ(1, tm.SetSaturateTable(v));
        EXPECT_EQ(1, tm.ApplySaturate(bm, bm));
        EXPECT_EQ((std::vector<uint8_t>{50, 100, 200}), std::vector<uint8_t>(byPixel, byPixel + 3)) << v;
    }
    // A lowest value of -100 with a zero downward span gives 127 at -100:
    // 128 - (0 + 0.5), truncated.
    ASSERT_TRUE(tm.SetSaturateSlider(-100, 100, 0, 0));
    ASSERT_EQ(1, tm.SetSaturateTable(-100));
    EXPECT_EQ(1, tm.ApplySaturate(bm, bm));
    // A saturation byte of 127, just below neutral, pulls the outer channels one step toward the
    // middle value: 50 becomes 51 and 200 becomes 199, while 100 stays.
    EXPECT_EQ((std::vector<uint8_t>{51, 100, 199}), std::vector<uint8_t>(byPixel, byPixel + 3));
    // A saturation range with lowest equal to highest is refused, as with the other setters.
    EXPECT_FALSE(tm.SetSaturateSlider(0, 0, 0, 0));
}

// ---- curves from slider values ------------------------------------------------

TEST(CTableMapingTest, SlidersBuildTheirCurves) {
    CTableMaping tm;
    // The reference stays bound to the object's tables, so every later setter call is observed
    // through it without fetching the reference again.
    const CMapingTable& table = tm.GetMapTable();
    // The values 500 and -500 clamp to bytes 255 and 0, so the curves equal the reference curves
    // at those bytes.
    tm.SetBrightTable(500);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(VlToneRef::Bright(255, i), table.GetBrightTable()[i]);
    tm.SetBrightTable(-500);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(VlToneRef::Bright(0, i), table.GetBrightTable()[i]);
    tm.SetContrastTable(-50);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(VlToneRef::Contrast(63, i), table.GetContrastTable()[i]);
    tm.SetContrastTable(50);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(VlToneRef::Contrast(192, i), table.GetContrastTable()[i]);
    tm.SetGammaTable(50);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(VlToneRef::ByteGamma(192, i), table.GetGammaTable()[i]);
    tm.SetGammaTableByfloat(200);
    // The floating gamma entry point takes the gamma times 100. These pinned outputs at 2.0
    // include 0 and 255, which map to themselves.
    const int kIndex[] = {0, 1, 8, 16, 24, 31, 32, 33, 64, 128, 192, 255};
    const int kGamma2[] = {0, 3, 29, 55, 75, 88, 90, 91, 127, 180, 221, 255};
    for (int n = 0; n < 12; ++n)
        EXPECT_EQ(kGamma2[n], table.GetGammaTable()[kIndex[n]]);
    tm.SetGammaTableByfloat(100);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(i, table.GetGammaTable()[i]);
    tm.SetGammaTableByfloat(-150);  // no curve for a negative gamma: identity
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(i, table.GetGammaTable()[i]);
    tm.SetColorBalanceTable(-100, 2);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(VlToneRef::Bright(0, i), table.GetBalanceTable(2)[i]);

    // The copy takes 9·256 entries starting at channel 0's balance table. Because that run is
    // contiguous, it can catch a write anywhere in it.
    const std::vector<uint16_t> vecBefore(table.GetBalanceTable(0), table.GetBalanceTable(0) + 9 * 256);
    // Channel 3 must leave the snapshot untouched.
    tm.SetColorBalanceTable(100, 3);
    EXPECT_EQ(vecBefore, std::vector<uint16_t>(table.GetBalanceTable(0), table.GetBalanceTable(0) + 9 * 256));
    tm.ResetAllTable();
    // After a reset, channel 2's output table is the identity.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(i, table.GetOutputTable(2)[i]);
}

// ---- bitmap checks -------------------------------------------------------------

TEST(CTableMapingTest, UnusableBitmapsAreRefused) {
    struct tagBITMAP_CASE {
        const char* lpName;
        // Each spoiler breaks exactly one property of an otherwise usable pair of 4×4, 24-bit,
        // single-plane bitmaps with a 12-byte stride.
        void (*lpfnSpoil)(tagBITMAP& bmSrc, tagBITMAP& bmDst);
    };
    const tagBITMAP_CASE kCases[] = {
        {"source 3 planes", [](tagBITMAP& s, tagBITMAP&) { s.bmPlanes = 3; }},
        {"source 32 bits", [](tagBITMAP& s, tagBITMAP&) { s.bmBitsPixel = 32; }},
        {"destination 2 planes", [](tagBITMAP&, tagBITMAP& d) { d.bmPlanes = 2; }},
        {"destination 8 bits", [](tagBITMAP&, tagBITMAP& d) { d.bmBitsPixel = 8; }},
        {"heights differ", [](tagBITMAP&, tagBITMAP& d) { d.bmHeight = 3; }},
        {"widths differ", [](tagBITMAP&, tagBITMAP& d) { d.bmWidth = 3; }},
        {"strides differ", [](tagBITMAP&, tagBITMAP& d) { d.bmWidthBytes = 15; }},
        {"no source pixels", [](tagBITMAP& s, tagBITMAP&) { s.bmBits = nullptr; }},
        {"negative height", [](tagBITMAP& s, tagBITMAP& d) { s.bmHeight = d.bmHeight = -4; }},
        {"negative width", [](tagBITMAP& s, tagBITMAP& d) { s.bmWidth = d.bmWidth = -1; }},
        {"stride shorter than a row", [](tagBITMAP& s, tagBITMAP& d) { s.bmWidthBytes = d.bmWidthBytes = 11; }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.lpName);
        std::vector<uint8_t> vecSrc = VlToneRef::RandomImage(12, 4, 8);
        std::vector<uint8_t> vecDst = VlToneRef::RandomImage(12, 4, 9);
        // Both buffers are compared afterwards, so a refused call must write nothing to either
        // bitmap.
        const std::vector<uint8_t> vecSrcOrig = vecSrc, vecDstOrig = vecDst;
        tagBITMAP bmSrc = {0x5250, 4, 4, 12, 1, 24, vecSrc.data()};
        tagBITMAP bmDst = {0x5250, 4, 4, 12, 1, 24, vecDst.data()};
        c.lpfnSpoil(bmSrc, bmDst);
        CTableMaping tm;
        // A non-neutral curve and saturation are set, so that only the bitmap checks explain why
        // the bytes come back unchanged.
        tm.SetBrightTable(100);
        ASSERT_EQ(1, tm.SetSaturateTable(-100));
        // MapTableImage refuses with false, while ApplySaturate refuses with 0.
        EXPECT_FALSE(tm.MapTableImage(bmSrc, bmDst));
        EXPECT_EQ(0, tm.ApplySaturate(bmSrc, bmDst));
        EXPECT_EQ(vecSrcOrig, vecSrc);
        EXPECT_EQ(vecDstOrig, vecDst);
    }
}

TEST(CTableMapingTest, ApplySaturateWithoutCurveRefuses) {
    CTableMaping tm;
    std::vector<uint8_t> vecImage = {50, 100, 200};
    tagBITMAP bm = {0x5250, 1, 1, 3, 1, 24, vecImage.data()};
    // With no saturation table set, ApplySaturate refuses even a valid bitmap and leaves its pixel
    // untouched.
    EXPECT_EQ(0, tm.ApplySaturate(bm, bm));
    EXPECT_EQ((std::vector<uint8_t>{50, 100, 200}), vecImage);
}

TEST(CTableMapingTest, MapTableImageIntoSeparateBitmap) {
    // Thirteen pixels fill 39 bytes of each 40-byte row, so byte 39 of every row is padding.
    std::vector<uint8_t> vecSrc = VlToneRef::RandomImage(40, 6, 21);
    std::vector<uint8_t> vecDst(vecSrc.size(), 0);
    tagBITMAP bmSrc = {0x5250, 13, 6, 40, 1, 24, vecSrc.data()};
    tagBITMAP bmDst = {0x5250, 13, 6, 40, 1, 24, vecDst.data()};
    CTableMaping tm;
    tm.SetContrastTable(70);
    ASSERT_TRUE(tm.MapTableImage(bmSrc, bmDst));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 40; ++x) {
            // Only the contrast curve applies, with no saturation step. Padding bytes must keep
            // the destination's zero, because the row walk stops at the pixels.
            const int nWant = x < 39 ? VlToneRef::Contrast(VlToneRef::RealValue(70), vecSrc[y * 40 + x]) : 0;
            ASSERT_EQ(nWant, vecDst[y * 40 + x]) << y << "," << x;
        }
}

// ---- the tone pass ----------------------------------------------------------------

TEST(ApplyTableMapTest, DefaultsLeaveEveryColourUnchanged) {
    // 4096·4096 is 2^24 pixels, and each takes a distinct 24-bit colour from its own index, so
    // every colour is present once.
    const uint64_t dwWidth = 4096, dwHeight = 4096;
    std::vector<uint8_t> vecAll(dwWidth * dwHeight * 3);
    for (uint64_t i = 0; i < dwWidth * dwHeight; ++i) {
        vecAll[3 * i] = static_cast<uint8_t>(i);
        vecAll[3 * i + 1] = static_cast<uint8_t>(i >> 8);
        vecAll[3 * i + 2] = static_cast<uint8_t>(i >> 16);
    }
    std::vector<uint8_t> vecImage = vecAll;
    tagBITMAP bm = {0x5250,
                    static_cast<int64_t>(dwWidth),
                    static_cast<int64_t>(dwHeight),
                    static_cast<int64_t>(dwWidth * 3),
                    1,
                    24,
                    vecImage.data()};
    // The arguments are bright, contrast, red, green, blue, gamma times 100, and saturation. The
    // values 0, 100 and 0 are the neutral settings, so the image must come back byte for byte.
    ApplyTableMap(&bm, 0, 0, 0, 0, 0, 100, 0);
    EXPECT_TRUE(vecAll == vecImage);
}

// The whole pass on every vector level the processor has: the fused walk
// of the tables and the saturation (baseline, AVX2), and with AVX-512 the
// tables mapped first and the saturation after.
class CTonePassPathTest : public testing::TestWithParam<EVlVectorLevel> {
protected:
    // The vector level is limited for the duration of one case. TearDown lifts the limit to the
    // top level so that later tests run unrestricted.
    void SetUp() override { VlLimitVectorLevel(GetParam()); }
    void TearDown() override { VlLimitVectorLevel(EVlVectorLevel::Avx512Vbmi); }
};

// Only levels this processor can run are listed, and each instance is named after its level.
INSTANTIATE_TEST_SUITE_P(Levels, CTonePassPathTest, testing::ValuesIn(VlRunnableVectorLevels()),
                         [](const testing::TestParamInfo<EVlVectorLevel>& info) {
                             return VlVectorLevelName(info.param);
                         });

TEST_P(CTonePassPathTest, PassMatchesFormulasOnImages) {
    // Each row holds bright, contrast, red, green, blue, gamma and saturation in the order the
    // pass takes them. Row three checks slider clamping, and the last row leaves saturation
    // neutral.
    const VlToneRef::tagTONE_SETTINGS kSettings[] = {
        {30, -40, 20, -60, 75, 180, 45},     // toe gamma, more saturation
        {-70, 55, 0, 10, -10, 120, -30},     // power gamma, less saturation
        {500, -500, 300, -300, 0, 50, 100},  // clamped sliders, full saturation
        {0, 0, 0, 0, 0, 100, -100},          // grey
        {10, 20, 30, 40, 50, -80, 60},       // negative gamma: identity curve
        {25, -15, 5, -5, 8, 120, 0},         // neutral saturation: the tables alone
    };
    struct tagSIZE {
        uint64_t dwWidth, dwHeight, dwPad;
    };
    // Widths below, past and at whole groups of eight pixels.
    const tagSIZE kSizes[] = {{1, 1, 0}, {31, 9, 3}, {16, 3, 5}, {672, 4, 0}};
    // The seed advances for every setting and size, so each case gets a different random image.
    uint32_t dwSeed = 300;
    for (const auto& t : kSettings) {
        for (const auto& s : kSizes) {
            SCOPED_TRACE(testing::Message() << "bright " << t.nBright << " gamma " << t.nGamma << " sat "
                                            << t.nSaturation << ", " << s.dwWidth << "x" << s.dwHeight);
            // The padding makes the stride longer than the pixel bytes, so the walk must step by
            // the stride and leave the padding alone.
            const uint64_t dwStride = 3 * s.dwWidth + s.dwPad;
            std::vector<uint8_t> vecImage = VlToneRef::RandomImage(dwStride, s.dwHeight, dwSeed++);
            std::vector<uint8_t> vecWant = vecImage;
            for (uint64_t y = 0; y < s.dwHeight; ++y)
                for (uint64_t x = 0; x < s.dwWidth; ++x)
                    for (int b = 0; b < 3; ++b) {
                        // Byte b of a pixel is toned with channel 2 - b, so the first byte in
                        // memory uses channel 2's balance.
                        uint8_t& by = vecWant[y * dwStride + 3 * x + b];
                        by = static_cast<uint8_t>(VlToneRef::ToneByte(t, 2 - b, by));
                    }
            // The reference applies saturation after all three channels are toned, in the same
            // order as the pass. Padding bytes are never touched here, so the whole-buffer
            // comparison also requires the pass to leave them unchanged.
            VlToneRef::Saturate(vecWant, s.dwWidth, s.dwHeight, dwStride, VlToneRef::RealValue(t.nSaturation));

            tagBITMAP bm = {0x5250,
                            static_cast<int64_t>(s.dwWidth),
                            static_cast<int64_t>(s.dwHeight),
                            static_cast<int64_t>(dwStride),
                            1,
                            24,
                            vecImage.data()};
            ApplyTableMap(&bm, static_cast<int16_t>(t.nBright), static_cast<int16_t>(t.nContrast),
                          static_cast<int16_t>(t.nRed), static_cast<int16_t>(t.nGreen), static_cast<int16_t>(t.nBlue),
                          static_cast<int16_t>(t.nGamma), static_cast<int16_t>(t.nSaturation));
            ASSERT_EQ(vecWant, vecImage);
        }
    }
}

// The trace reports the gamma it was given and the success of each step. The 24-bit case succeeds
// twice; a 32-bit image or a null bitmap fails both steps.
TEST(ApplyTableMapTest, TraceLinesOfAPass) {
    struct tagTRACE_CASE {
        const char* lpName;
        uint16_t wBitsPixel;
        bool bNullBitmap;
        const char* lpWant;
    };
    const tagTRACE_CASE kCases[] = {
        {"24-bit image", 24, false,
         "In ApplyTableMap(), shGamma = 137,\nIn ApplyTableMap(), after MapTableImage(), bSucc = 1,\n"
         "In ApplyTableMap(), after ApplySaturate(), bSucc = 1,\n"},
        {"32-bit image", 32, false,
         "In ApplyTableMap(), shGamma = 137,\nIn ApplyTableMap(), after MapTableImage(), bSucc = 0,\n"
         "In ApplyTableMap(), after ApplySaturate(), bSucc = 0,\n"},
        {"no bitmap", 24, true,
         "In ApplyTableMap(), shGamma = 137,\nIn ApplyTableMap(), after MapTableImage(), bSucc = 0,\n"
         "In ApplyTableMap(), after ApplySaturate(), bSucc = 0,\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.lpName);
        std::vector<uint8_t> vecImage = VlToneRef::RandomImage(32, 2, 5);
        const std::vector<uint8_t> vecOrig = vecImage;
        tagBITMAP bm = {0x5250, 8, 2, 32, 1, c.wBitsPixel, vecImage.data()};
        // The trace object collects every trace line written while it exists; the text is read
        // back after the pass.
        CPrivateTrace trace;
        ASSERT_TRUE(trace.IsActive());
        ApplyTableMap(c.bNullBitmap ? nullptr : &bm, 40, 30, 0, 0, 0, 137, 60);
        EXPECT_EQ(c.lpWant, trace.Text());
        // When a pass is refused, the image must be unchanged. When it succeeds, the settings 40,
        // 30, 137 and 60 must alter at least one byte of the random image.
        if (c.wBitsPixel != 24 || c.bNullBitmap) {
            EXPECT_EQ(vecOrig, vecImage);
        } else {
            EXPECT_NE(vecOrig, vecImage);
        }
    }
}

}  // namespace
