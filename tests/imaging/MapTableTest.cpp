// Tests of the tone curve tables: worked curve values, every setting byte
// against the plain formulas, depths, the composition order and the image
// mapping.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "CVectorLevelScope.h"
#include "MapTable.h"
#include "ToneReference.h"

namespace {

// Reads the entries at the listed indices into ints, so a whole row of expected values compares
// with one EXPECT_EQ. Every index must lie inside the table, which holds 256 entries at the
// default depth.
std::vector<int> TableAt(const uint16_t* lpTable, const std::vector<int>& vecIndex) {
    std::vector<int> vecOut;
    for (int i : vecIndex)
        vecOut.push_back(lpTable[i]);
    return vecOut;
}

// ---- worked values ---------------------------------------------------------

struct tagGAMMA_CASE {
    // Gamma value handed to the double overload of ModifyGammaTable.
    double dGamma;
    std::vector<int> vecWant;  // entries 0, 1, 8, 16, 24, 31, 32, 33, 64, 128, 192, 255
};

// On the power path the rows follow 255 × (i / 255)^(1 / gamma), truncated. At 1.2, entry 128 is
// 255 × 0.502^0.833 ≈ 143.6, kept as 143. On the toe path the low entries stay far below that
// power: at 2.0, entry 1 is 3 where the power gives 15, while entry 128 still matches the power at
// 180. Gamma 0 sends every entry below 255 to 0.
const tagGAMMA_CASE kGammaCases[] = {
    {1.2, {0, 2, 14, 25, 35, 44, 45, 46, 80, 143, 201, 255}},   // power path
    {2.0, {0, 3, 29, 55, 75, 88, 90, 91, 127, 180, 221, 255}},  // toe path
    {0.5, {0, 0, 1, 2, 3, 3, 4, 4, 16, 64, 144, 255}},          // toe path
    {1.0, {0, 1, 8, 16, 24, 31, 32, 33, 64, 128, 192, 255}},    // identity
    {0.0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255}},              // p infinite
};

TEST(CMapingTableTest, GammaValueWorkedEntries) {
    const std::vector<int> vecIndex = {0, 1, 8, 16, 24, 31, 32, 33, 64, 128, 192, 255};
    for (const auto& c : kGammaCases) {
        // Labels a failing row with its gamma.
        SCOPED_TRACE(c.dGamma);
        // A new object for each case, so every case starts from identity tables and no earlier
        // curve carries over.
        CMapingTable table;
        // Rebuilds the gamma curve and recombines the outputs; the output checks below depend on
        // that recombination.
        table.ModifyGammaTable(c.dGamma);
        EXPECT_EQ(c.vecWant, TableAt(table.GetGammaTable(), vecIndex));
        // The other curves are identities, so every output table is the gamma curve.
        for (uint8_t ch = 0; ch < 3; ++ch)
            EXPECT_EQ(c.vecWant, TableAt(table.GetOutputTable(ch), vecIndex));
    }
}

struct tagSHIFT_CASE {
    uint8_t bySetting;
    // Entries of the brightness table after ModifyBrightTable(bySetting).
    std::vector<int> vecBright;    // entries 0, 32, 64, 128, 191, 192, 255
    // Entries of the contrast table with brightness set back to neutral.
    std::vector<int> vecContrast;  // the same entries
};

// At depth 8, brightness shifts by (setting − 128) / 2 truncated and clips to 0..255. Setting 0
// gives −64 (entry 128 → 64, entries up to 64 → 0), 64 gives −32, 192 gives +32 and 255 gives +63.
// Contrast pivots on 128. Setting 0 halves the distance from 128 (0 → 64, 255 → 191) and 64 scales
// it by about 3/4 (255 → 223). Settings 192 and 255 steepen it until the ends clip.
const tagSHIFT_CASE kShiftCases[] = {
    {0, {0, 0, 0, 64, 127, 128, 191}, {64, 80, 96, 128, 159, 160, 191}},
    {64, {0, 0, 32, 96, 159, 160, 223}, {32, 56, 80, 128, 175, 176, 223}},
    {192, {32, 64, 96, 160, 223, 224, 255}, {0, 0, 43, 128, 212, 214, 255}},
    {255, {63, 95, 127, 191, 254, 255, 255}, {0, 0, 2, 128, 253, 255, 255}},
};

TEST(CMapingTableTest, BrightnessAndContrastWorkedEntries) {
    const std::vector<int> vecIndex = {0, 32, 64, 128, 191, 192, 255};
    for (const auto& c : kShiftCases) {
        SCOPED_TRACE(static_cast<int>(c.bySetting));
        CMapingTable table;
        table.ModifyBrightTable(c.bySetting);
        EXPECT_EQ(c.vecBright, TableAt(table.GetBrightTable(), vecIndex));
        // Gamma, contrast and balance are still identities, so the green output equals the
        // brightness curve.
        EXPECT_EQ(c.vecBright, TableAt(table.GetOutputTable(MAP_CHANNEL_GREEN), vecIndex));
        // Setting 128 is a zero shift, so the red output checked below shows the contrast curve
        // alone.
        table.ModifyBrightTable(128);
        table.ModifyContrastTable(c.bySetting);
        EXPECT_EQ(c.vecContrast, TableAt(table.GetContrastTable(), vecIndex));
        EXPECT_EQ(c.vecContrast, TableAt(table.GetOutputTable(MAP_CHANNEL_RED), vecIndex));
    }
}

// Checks whole clipped runs rather than sampled entries.
TEST(CMapingTableTest, ExtremeSettingRuns) {
    CMapingTable table;
    // A shift of −64 clips entries 0..64 to 0 and leaves entry 255 at 191.
    table.ModifyBrightTable(0);
    for (int i = 0; i <= 64; ++i)
        EXPECT_EQ(0, table.GetBrightTable()[i]) << i;
    EXPECT_EQ(191, table.GetBrightTable()[255]);
    // A shift of +63 lifts entry 0 to 63 and clips entries 192..255 to 255.
    table.ModifyBrightTable(255);
    EXPECT_EQ(63, table.GetBrightTable()[0]);
    for (int i = 192; i <= 255; ++i)
        EXPECT_EQ(255, table.GetBrightTable()[i]) << i;

    // The contrast table is separate from the brightness table just changed, so only its own
    // setting decides these values.
    table.ModifyContrastTable(255);
    for (int i = 0; i <= 63; ++i)
        EXPECT_EQ(0, table.GetContrastTable()[i]) << i;
    EXPECT_EQ(2, table.GetContrastTable()[64]);
    EXPECT_EQ(253, table.GetContrastTable()[191]);
    for (int i = 192; i <= 255; ++i)
        EXPECT_EQ(255, table.GetContrastTable()[i]) << i;
}

// ---- every setting against the formulas -------------------------------------

TEST(CMapingTableTest, EverySettingByteMatchesFormulas) {
    // Each Make call writes the curve of one setting into the given buffer. The buffer is sized
    // for the default 8-bit depth.
    CMapingTable table;
    std::vector<uint16_t> vecCurve(256);
    // Covers all 256 setting bytes for each of the three byte-setting curves.
    for (int v = 0; v < 256; ++v) {
        SCOPED_TRACE(v);
        // The uint8_t cast selects the setting-byte overloads. For MakeGammaTable it keeps the
        // byte gamma apart from the double overload tested further down.
        table.MakeBrightnessTable(vecCurve.data(), static_cast<uint8_t>(v));
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(VlToneRef::Bright(v, i), vecCurve[i]) << "brightness entry " << i;
        // The same buffer is reused, so each call must rewrite every entry for the comparison to
        // hold.
        table.MakeContrastTable(vecCurve.data(), static_cast<uint8_t>(v));
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(VlToneRef::Contrast(v, i), vecCurve[i]) << "contrast entry " << i;
        table.MakeGammaTable(vecCurve.data(), static_cast<uint8_t>(v));
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(VlToneRef::ByteGamma(v, i), vecCurve[i]) << "gamma entry " << i;
    }
}

TEST(CMapingTableTest, ByteGammaExponentEnds) {
    // Exponent 3 at setting 0 and 0.2 at 255, checked against the power itself.
    CMapingTable table;
    std::vector<uint16_t> vecCurve(256);
    // Setting 0 is exponent 3: (128/255)^3 × 255 ≈ 32.3, so entry 128 is 32.
    table.MakeGammaTable(vecCurve.data(), static_cast<uint8_t>(0));
    // The quotient is formed in float and then widened, so the expected value carries float
    // rounding before it is truncated.
    EXPECT_EQ(static_cast<int>(std::pow(static_cast<double>(128.0f / 255.0f), 3.0) * 255), vecCurve[128]);
    table.MakeGammaTable(vecCurve.data(), static_cast<uint8_t>(255));
    // Setting 255 is exponent 0.2f: (1/255)^0.2 × 255 ≈ 84.2, so entry 1 is 84.
    EXPECT_EQ(static_cast<int>(std::pow(static_cast<double>(1.0f / 255.0f), static_cast<double>(0.2f)) * 255),
              vecCurve[1]);
    // Setting 128 is exponent 1, which gives the identity.
    table.MakeGammaTable(vecCurve.data(), static_cast<uint8_t>(128));
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(i, vecCurve[i]);
}

TEST(CMapingTableTest, GammaValuesMatchFormulas) {
    CMapingTable table;
    std::vector<uint16_t> vecCurve(256);
    // Gamma x 100 as the job gives it, over the whole useful range.
    for (int n = 0; n <= 1000; ++n) {
        // Steps of 0.01 from 0 to 10. The gamma is divided by 100.0 in the same way kTone.nGamma /
        // 100.0 is further down.
        const double dGamma = n / 100.0;
        SCOPED_TRACE(dGamma);
        // No cast here, so the double overload runs.
        table.MakeGammaTable(vecCurve.data(), dGamma);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(VlToneRef::Gamma(dGamma, i), vecCurve[i]) << "entry " << i;
    }
}

TEST(CMapingTableTest, GammaPathBoundaries) {
    struct tagPATH_CASE {
        double dGamma;
        bool bPower;
    };
    // Gammas on either side of both switches between the two curves. At 1.41 and 0.71 the power
    // curve is still used; at 1.42 and 0.70 the toe curve is.
    const tagPATH_CASE kCases[] = {{1.41, true}, {1.42, false}, {0.71, true}, {0.70, false}};
    CMapingTable table;
    std::vector<uint16_t> vecCurve(256);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.dGamma);
        table.MakeGammaTable(vecCurve.data(), c.dGamma);
        // Both flags are checked, so the table must equal the chosen curve and also differ from
        // the other curve in at least one entry.
        bool bEqualsPower = true, bEqualsToe = true;
        for (int i = 0; i < 256; ++i) {
            bEqualsPower = bEqualsPower && vecCurve[i] == VlToneRef::GammaPower(c.dGamma, i);
            bEqualsToe = bEqualsToe && vecCurve[i] == VlToneRef::GammaToe(c.dGamma, i);
        }
        EXPECT_EQ(c.bPower, bEqualsPower);
        EXPECT_EQ(!c.bPower, bEqualsToe);
    }
}

TEST(CMapingTableTest, GammaWithoutCurveIsIdentity) {
    // Negative gamma values and NaN have no curve: the table stays usable as
    // indices and leaves values as they are.
    const double kValues[] = {
        -0.01, -1.0, -2.5, -327.68, std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()};
    for (double dGamma : kValues) {
        SCOPED_TRACE(dGamma);
        // A new object for each value, so every case starts from identity tables.
        CMapingTable table;
        table.ModifyBrightTable(200);  // the output must still be the brightness curve alone
        table.ModifyGammaTable(dGamma);
        for (int i = 0; i < 256; ++i) {
            // Each entry keeps its own index.
            ASSERT_EQ(i, table.GetGammaTable()[i]);
            ASSERT_EQ(VlToneRef::Bright(200, i), table.GetOutputTable(MAP_CHANNEL_BLUE)[i]);
        }
    }
}

TEST(CMapingTableTest, HugeGammaStaysInRange) {
    // Very large gamma values make the exponent tiny; every entry stays a
    // valid index and matches the formulas.
    CMapingTable table;
    std::vector<uint16_t> vecCurve(256);
    // Infinity is included alongside the finite large values.
    const double kValues[] = {327.67, 1e6, std::numeric_limits<double>::infinity()};
    for (double dGamma : kValues) {
        SCOPED_TRACE(dGamma);
        table.MakeGammaTable(vecCurve.data(), dGamma);
        for (int i = 0; i < 256; ++i) {
            // This bound keeps each entry usable as an index into the 256-entry tables at this
            // depth.
            ASSERT_LE(vecCurve[i], 255);
            ASSERT_EQ(VlToneRef::Gamma(dGamma, i), vecCurve[i]);
        }
    }
}

// ---- depth ----------------------------------------------------------------

TEST(CMapingTableTest, DepthIsHeldTo8To16) {
    struct tagDEPTH_CASE {
        uint16_t wAsked;
        uint16_t wWant;
    };
    // Asked depths are clamped to 8..16. A request of 20 becomes 16; 0, 3 and 7 become 8; depths
    // inside the range are kept.
    const tagDEPTH_CASE kCases[] = {{20, 16}, {16, 16}, {9, 9}, {8, 8}, {7, 8}, {3, 8}, {0, 8}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.wAsked);
        CMapingTable table;
        // Brightness is changed first, so the identity checks below show that CreatTable replaces
        // the old curves.
        table.ModifyBrightTable(30);
        ASSERT_EQ(MAP_TABLE_OK, table.CreatTable(c.wAsked));
        EXPECT_EQ(c.wWant, table.GetBits());
        // 1ULL keeps the shift in 64 bits, matching the uint64_t getters. At 16 bits the maximum
        // is 65535 and the size is 65536.
        EXPECT_EQ((1ULL << c.wWant) - 1, table.GetMaxValue());
        EXPECT_EQ(1ULL << c.wWant, table.GetTableSize());
        // Fresh tables are identities, the old brightness curve is gone.
        for (uint64_t i = 0; i < table.GetTableSize(); ++i) {
            ASSERT_EQ(i, table.GetBrightTable()[i]);
            ASSERT_EQ(i, table.GetOutputTable(MAP_CHANNEL_RED)[i]);
        }
    }
}

TEST(CMapingTableTest, SixteenBitCurvesMatchFormulas) {
    CMapingTable table;
    // With 16-bit tables the Make calls write 65536 entries, so the buffer below must hold them
    // all.
    ASSERT_EQ(MAP_TABLE_OK, table.CreatTable(16));
    std::vector<uint16_t> vecCurve(65536);
    // Both ends, the settings just either side of neutral 128, and a few values between.
    for (int v : {0, 1, 64, 127, 129, 200, 254, 255}) {
        SCOPED_TRACE(v);
        table.MakeBrightnessTable(vecCurve.data(), static_cast<uint8_t>(v));
        for (int i = 0; i < 65536; ++i)
            ASSERT_EQ(VlToneRef::Bright(v, i, 16), vecCurve[i]) << i;
        table.MakeContrastTable(vecCurve.data(), static_cast<uint8_t>(v));
        for (int i = 0; i < 65536; ++i)
            ASSERT_EQ(VlToneRef::Contrast(v, i, 16), vecCurve[i]) << i;
        table.MakeGammaTable(vecCurve.data(), static_cast<uint8_t>(v));
        for (int i = 0; i < 65536; ++i)
            ASSERT_EQ(VlToneRef::ByteGamma(v, i, 16), vecCurve[i]) << i;
    }
    // Double gammas from both curve paths at 16 bits. The reference functions take the depth as
    // their third argument.
    for (double dGamma : {0.5, 1.2, 2.0}) {
        SCOPED_TRACE(dGamma);
        table.MakeGammaTable(vecCurve.data(), dGamma);
        for (int i = 0; i < 65536; ++i)
            ASSERT_EQ(VlToneRef::Gamma(dGamma, i, 16), vecCurve[i]) << i;
    }
}

TEST(CMapingTableTest, CreateTableDataBuildsBalanceAsByteGamma) {
    CMapingTable table;
    // The checks below show the argument order: brightness, contrast, byte gamma, then red, green
    // and blue balance, then depth. Here balance is built as a byte gamma, not as the
    // brightness-style shift that ModifyColorBalanceTable uses.
    ASSERT_EQ(MAP_TABLE_OK, table.CreateTableData(100, 150, 90, 40, 128, 220, 8));
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(VlToneRef::Bright(100, i), table.GetBrightTable()[i]);
        ASSERT_EQ(VlToneRef::Contrast(150, i), table.GetContrastTable()[i]);
        ASSERT_EQ(VlToneRef::ByteGamma(90, i), table.GetGammaTable()[i]);
        // The output before balance: gamma first, then brightness, then contrast.
        const int k = VlToneRef::Contrast(150, VlToneRef::Bright(100, VlToneRef::ByteGamma(90, i)));
        ASSERT_EQ(VlToneRef::ByteGamma(40, k), table.GetOutputTable(MAP_CHANNEL_RED)[i]);
        // Green balance 128 is the byte-gamma identity (exponent 1), so the green output is k
        // itself.
        ASSERT_EQ(k, table.GetOutputTable(MAP_CHANNEL_GREEN)[i]);
        ASSERT_EQ(VlToneRef::ByteGamma(220, k), table.GetOutputTable(MAP_CHANNEL_BLUE)[i]);
    }
}

// ---- composition ------------------------------------------------------------

TEST(CMapingTableTest, OutputIsBalanceOfContrastOfBrightnessOfGamma) {
    CMapingTable table;
    table.ModifyBrightTable(192);          // shift up by 32
    table.ModifyGammaTable(2.0);           // toe curve
    table.ModifyContrastTable(64);         // flatter
    table.ModifyColorBalanceTable(64, 0);  // red down by 32
    // Green is shifted up by (200 − 128) / 2 = 36.
    table.ModifyColorBalanceTable(200, 1);
    for (int i = 0; i < 256; ++i) {
        // The object fixes the composition order, not the order of the Modify calls. Gamma was set
        // after brightness but is still applied first.
        const int k = VlToneRef::Contrast(64, VlToneRef::Bright(192, VlToneRef::Gamma(2.0, i)));
        ASSERT_EQ(VlToneRef::Bright(64, k), table.GetOutputTable(MAP_CHANNEL_RED)[i]) << i;
        ASSERT_EQ(VlToneRef::Bright(200, k), table.GetOutputTable(MAP_CHANNEL_GREEN)[i]) << i;
        // Blue balance was never set, so it stays the identity.
        ASSERT_EQ(k, table.GetOutputTable(MAP_CHANNEL_BLUE)[i]) << i;
    }
    // A balance channel outside 0..2 changes nothing.
    std::vector<uint16_t> vecBefore(table.GetOutputTable(0), table.GetOutputTable(0) + 3 * 256);
    // Channel 3 lies outside 0..2.
    table.ModifyColorBalanceTable(0, 3);
    EXPECT_EQ(vecBefore, std::vector<uint16_t>(table.GetOutputTable(0), table.GetOutputTable(0) + 3 * 256));
}

TEST(CMapingTableTest, MakeTakesEffectOnlyAtCombine) {
    CMapingTable table;
    // Writes straight into the object's brightness table through the getter, without the Modify
    // call that recombines the outputs.
    table.MakeBrightnessTable(const_cast<uint16_t*>(table.GetBrightTable()), 255);
    // The red output is still the identity until CombineTable runs, so entry 0 remains 0.
    EXPECT_EQ(0, table.GetOutputTable(MAP_CHANNEL_RED)[0]);
    table.CombineTable();
    // 63 is the +63 shift of setting 255 applied to entry 0.
    EXPECT_EQ(63, table.GetOutputTable(MAP_CHANNEL_RED)[0]);
    // ResetAll returns every output to the identity.
    table.ResetAll();
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(i, table.GetOutputTable(MAP_CHANNEL_RED)[i]);
}

// ---- mapping images -------------------------------------------------------

struct tagIMAGE_SIZE {
    // Pixels per row (three bytes each), rows, and extra bytes after the pixels in each row.
    uint64_t dwWidth, dwHeight, dwPad;
};

// Rows of whole 64-byte vectors (128 pixels) and rows whose last vector is
// partial and starts at byte 0 (70 pixels), 1 (672, 33) or 2 (110) of a
// pixel; rows shorter than one vector.
const tagIMAGE_SIZE kSizes[] = {{1, 1, 0},  {5, 3, 1},  {17, 31, 5}, {672, 7, 0},
                                {33, 2, 3}, {70, 3, 2}, {110, 2, 1}, {128, 3, 0}};

// Every build of the mapping loop the processor has, into another buffer
// and in place, against the curves; bytes past each row's pixels untouched.
TEST(CMapingTableTest, MapTableToImageMatchesCurvesOnRandomImages) {
    // These are signed job settings. RealValue turns each one into the setting byte that the
    // Modify calls take. Gamma is given × 100, so 180 here means 1.80.
    const VlToneRef::tagTONE_SETTINGS kTone = {30, -40, 20, -60, 75, 180, 0};
    CMapingTable table;
    table.ModifyBrightTable(static_cast<uint8_t>(VlToneRef::RealValue(kTone.nBright)));
    table.ModifyContrastTable(static_cast<uint8_t>(VlToneRef::RealValue(kTone.nContrast)));
    table.ModifyColorBalanceTable(static_cast<uint8_t>(VlToneRef::RealValue(kTone.nRed)), 0);
    table.ModifyColorBalanceTable(static_cast<uint8_t>(VlToneRef::RealValue(kTone.nGreen)), 1);
    table.ModifyColorBalanceTable(static_cast<uint8_t>(VlToneRef::RealValue(kTone.nBlue)), 2);
    table.ModifyGammaTable(kTone.nGamma / 100.0);

    // Runs once for each vector level the processor supports. The scope object holds that level
    // for the whole iteration.
    for (EVlVectorLevel eLevel : VlRunnableVectorLevels()) {
        const CVectorLevelScope level(eLevel);
        // The seed restarts for each level, so every level maps the same images.
        uint32_t dwSeed = 11;
        for (const auto& s : kSizes) {
            SCOPED_TRACE(testing::Message()
                         << VlVectorLevelName(eLevel) << ", " << s.dwWidth << "x" << s.dwHeight << " pad " << s.dwPad);
            const uint64_t dwStride = 3 * s.dwWidth + s.dwPad;
            // Source and destination are drawn from different seeds, so a missed or stray write
            // shows as a wrong byte.
            const std::vector<uint8_t> vecSrc = VlToneRef::RandomImage(dwStride, s.dwHeight, dwSeed++);
            std::vector<uint8_t> vecWant = VlToneRef::RandomImage(dwStride, s.dwHeight, dwSeed++);
            // vecWant began as a copy of the destination, so padding bytes are expected to come
            // out unchanged.
            std::vector<uint8_t> vecDst = vecWant;
            for (uint64_t y = 0; y < s.dwHeight; ++y)
                for (uint64_t x = 0; x < s.dwWidth; ++x)
                    for (int b = 0; b < 3; ++b) {
                        const uint64_t o = y * dwStride + 3 * x + b;
                        // Pixels are stored blue, green, red. Byte b takes channel 2 − b, so byte
                        // 0 takes the channel given nBlue.
                        vecWant[o] = static_cast<uint8_t>(VlToneRef::ToneByte(kTone, 2 - b, vecSrc[o]));
                    }
            // Into a separate buffer: padding bytes stay as they were.
            table.MapTableToImage(vecSrc.data(), vecDst.data(), s.dwHeight, s.dwWidth, dwStride, 8);
            EXPECT_EQ(vecWant, vecDst);
            // In place.
            std::vector<uint8_t> vecInPlace = vecSrc;
            // When mapping in place, the padding the call must leave is the source's own bytes, so
            // the expected image takes them.
            for (uint64_t y = 0; y < s.dwHeight; ++y)
                for (uint64_t x = 3 * s.dwWidth; x < dwStride; ++x)
                    vecWant[y * dwStride + x] = vecSrc[y * dwStride + x];
            table.MapTableToImage(vecInPlace.data(), vecInPlace.data(), s.dwHeight, s.dwWidth, dwStride, 8);
            EXPECT_EQ(vecWant, vecInPlace);
        }
    }
}

TEST(CMapingTableTest, NewObjectMapsEveryByteToItself) {
    // One row of 256 pixels in which every byte value appears at every position. i × 7 wraps
    // modulo 256, and since 7 is odd it still covers all 256 values.
    std::vector<uint8_t> vecImage(256 * 3);
    for (int i = 0; i < 256; ++i) {
        vecImage[3 * i] = static_cast<uint8_t>(i);
        vecImage[3 * i + 1] = static_cast<uint8_t>(255 - i);
        vecImage[3 * i + 2] = static_cast<uint8_t>(i * 7);
    }
    const std::vector<uint8_t> vecOrig = vecImage;
    CMapingTable table;
    std::vector<uint8_t> vecDst(vecImage.size(), 0);
    // A stride of 768 is exactly the 256 pixels, with no padding.
    table.MapTableToImage(vecImage.data(), vecDst.data(), 1, 256, 256 * 3, 8);
    EXPECT_EQ(vecOrig, vecDst);
    // The same identity check, done in place.
    table.MapTableToImage(vecImage.data(), vecImage.data(), 1, 256, 256 * 3, 8);
    EXPECT_EQ(vecOrig, vecImage);
}

TEST(CMapingTableTest, MapTableToImageOnlyAtDepth8) {
    CMapingTable table;
    table.ModifyBrightTable(255);
    // A stride of 30 holds 10 pixels per row over 4 rows.
    const std::vector<uint8_t> vecSrc = VlToneRef::RandomImage(30, 4, 5);
    // Every depth except 8, including 0 and 24.
    for (uint8_t byDepth : {0, 7, 9, 16, 24}) {
        SCOPED_TRACE(static_cast<int>(byDepth));
        // The 0xA5 fill makes any write visible.
        std::vector<uint8_t> vecDst(vecSrc.size(), 0xA5);
        table.MapTableToImage(vecSrc.data(), vecDst.data(), 4, 10, 30, byDepth);
        EXPECT_EQ(std::vector<uint8_t>(vecSrc.size(), 0xA5), vecDst);
    }
}

TEST(CMapingTableTest, SixteenBitTablesMapLowBytes) {
    // With 16-bit tables the image still indexes the first 256 entries and
    // takes the low byte of each.
    CMapingTable table;
    ASSERT_EQ(MAP_TABLE_OK, table.CreatTable(16));
    table.ModifyBrightTable(255);  // shift up by 127 * 16 / 16
    std::vector<uint8_t> vecImage = {0, 100, 200};
    table.MapTableToImage(vecImage.data(), vecImage.data(), 1, 1, 3, 8);
    // Each byte indexes only the first 256 entries and keeps the low byte of the result. 0 → 127
    // and 100 → 227, while 200 + 127 = 327 is stored as 71.
    const int nShift = ((255 - 128) * 16) / 16;
    EXPECT_EQ(
        (std::vector<uint8_t>{static_cast<uint8_t>((0 + nShift) & 0xFF), static_cast<uint8_t>((100 + nShift) & 0xFF),
                              static_cast<uint8_t>((200 + nShift) & 0xFF)}),
        vecImage);
}

TEST(CMapingTableTest, ReleasedObjectDoesNothing) {
    CMapingTable table;
    table.Release();
    EXPECT_FALSE(table.HasTables());
    // Once released, the output getter returns null.
    EXPECT_EQ(nullptr, table.GetOutputTable(0));
    // Every call from here to the mapping is made on the released object, and the image must come
    // out unchanged.
    table.ModifyBrightTable(0);
    table.ModifyContrastTable(0);
    table.ModifyGammaTable(2.0);
    // The byte-setting overload of ModifyGammaTable.
    table.ModifyGammaTable(static_cast<uint8_t>(3));
    table.ModifyColorBalanceTable(0, 1);
    table.ResetAll();
    std::vector<uint8_t> vecImage = {1, 2, 3, 4, 5, 6};
    table.MapTableToImage(vecImage.data(), vecImage.data(), 1, 2, 6, 8);
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 5, 6}), vecImage);
    // New tables make it usable again.
    ASSERT_EQ(MAP_TABLE_OK, table.CreatTable(8));
    // A shift of −64 clips each of the bytes 1..6 to 0.
    table.ModifyBrightTable(0);
    table.MapTableToImage(vecImage.data(), vecImage.data(), 1, 2, 6, 8);
    EXPECT_EQ((std::vector<uint8_t>(6, 0)), vecImage);
}

}  // namespace
