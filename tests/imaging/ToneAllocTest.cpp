// Tests of the tone stages when their tables cannot be allocated. This test
// program replaces the non-throwing array new so that a test can make it
// yield nothing from a chosen call on.
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "CSaturation.h"
#include "MapTable.h"
#include "TableMaping.h"
#include "ToneReference.h"
#include "VLSharpen.h"

namespace {

// Calls of the non-throwing array new still allowed before they fail; -1
// never fails.
int g_nAllocsLeft = -1;

// Makes the non-throwing array new fail after nAllowed more calls, for the
// lifetime of the object.
class CFailAllocs {
public:
    explicit CFailAllocs(int nAllowed) { g_nAllocsLeft = nAllowed; }
    ~CFailAllocs() { g_nAllocsLeft = -1; }
};

}  // namespace

void* operator new[](std::size_t dwSize, const std::nothrow_t&) noexcept {
    if (g_nAllocsLeft == 0)
        return nullptr;
    if (g_nAllocsLeft > 0)
        --g_nAllocsLeft;
    try {
        return ::operator new[](dwSize);
    } catch (...) {
        return nullptr;
    }
}

namespace {

TEST(ToneAllocTest, TablesWithoutMemoryAreNeverUsed) {
    std::vector<uint8_t> vecImage = VlToneRef::RandomImage(30, 4, 1);
    const std::vector<uint8_t> vecOrig = vecImage;
    CFailAllocs fail(0);
    CMapingTable table;
    EXPECT_FALSE(table.HasTables());
    EXPECT_EQ(nullptr, table.GetOutputTable(0));
    EXPECT_EQ(nullptr, table.GetGammaTable());
    table.ModifyBrightTable(0);
    table.ModifyContrastTable(255);
    table.ModifyGammaTable(-3.0);
    table.ModifyGammaTable(static_cast<uint8_t>(10));
    table.ModifyColorBalanceTable(0, 2);
    table.CombineTable();
    table.ResetAll();
    table.MapTableToImage(vecImage.data(), vecImage.data(), 4, 10, 30, 8);
    EXPECT_EQ(vecOrig, vecImage);
    EXPECT_EQ(MAP_TABLE_NO_MEMORY, table.CreatTable(8));
    EXPECT_EQ(MAP_TABLE_NO_MEMORY, table.CreateTableData(0, 0, 0, 0, 0, 0, 8));
    EXPECT_FALSE(table.HasTables());
}

TEST(ToneAllocTest, FailedNewDepthKeepsOldTables) {
    CMapingTable table;
    table.ModifyBrightTable(255);
    {
        CFailAllocs fail(0);
        EXPECT_EQ(MAP_TABLE_NO_MEMORY, table.CreatTable(16));
    }
    EXPECT_EQ(8, table.GetBits());
    EXPECT_EQ(255, table.GetMaxValue());
    EXPECT_EQ(256u, table.GetTableSize());
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(VlToneRef::Bright(255, i), table.GetOutputTable(1)[i]);
}

TEST(ToneAllocTest, SaturationWithoutArraysRefusesToRun) {
    // Each of the four arrays (spread, reciprocals, curve, pairs) in turn
    // cannot be had.
    for (int nAllowed = 0; nAllowed < 4; ++nAllowed) {
        SCOPED_TRACE(nAllowed);
        CSaturation sat;
        {
            CFailAllocs fail(nAllowed);
            EXPECT_EQ(0, sat.InitialParameter());
            EXPECT_EQ(0, sat.MakeSaturationTable(0));
        }
        EXPECT_FALSE(sat.HasCurve());
        std::vector<uint8_t> vecImage = {0, 100, 200};
        EXPECT_EQ(0, sat.DoImageSaturation(vecImage.data(), vecImage.data(), 1, 1, 3, 3, 2, 1, 0));
        EXPECT_EQ((std::vector<uint8_t>{0, 100, 200}), vecImage);
        // Memory back: the arrays already had are kept, the rest are made.
        EXPECT_EQ(1, sat.MakeSaturationTable(0));
        EXPECT_EQ(1, sat.DoImageSaturation(vecImage.data(), vecImage.data(), 1, 1, 3, 3, 2, 1, 0));
        EXPECT_EQ(std::vector<uint8_t>(3, 100), vecImage);
    }
}

TEST(ToneAllocTest, FailedRebuildDoesNotUseAnOldCurve) {
    CSaturation sat;
    ASSERT_EQ(1, sat.MakeSaturationTable(255));
    sat.MemoryFree();
    CFailAllocs fail(1);  // the spread table is had, the reciprocals are not
    EXPECT_EQ(0, sat.MakeSaturationTable(0));
    std::vector<uint8_t> vecImage = {0, 100, 200};
    EXPECT_EQ(0, sat.DoImageSaturation(vecImage.data(), vecImage.data(), 1, 1, 3, 3, 2, 1, 0));
    EXPECT_EQ((std::vector<uint8_t>{0, 100, 200}), vecImage);
}

TEST(ToneAllocTest, TonePassWithoutSaturationArrays) {
    // The tone tables are had (first call), the saturation arrays are not:
    // the image gets the tone curves only.
    std::vector<uint8_t> vecImage = VlToneRef::RandomImage(3 * 9, 5, 2);
    std::vector<uint8_t> vecWant = vecImage;
    const VlToneRef::tagTONE_SETTINGS kTone = {40, 0, 0, 0, 0, 100, -100};
    for (size_t i = 0; i < vecWant.size(); ++i) {
        vecWant[i] = static_cast<uint8_t>(VlToneRef::ToneByte(kTone, 2 - static_cast<int>(i % 3), vecWant[i]));
    }
    tagBITMAP bm = {0x5250, 9, 5, 27, 1, 24, vecImage.data()};
    {
        CFailAllocs fail(1);
        ApplyTableMap(&bm, 40, 0, 0, 0, 0, 100, -100);
    }
    EXPECT_EQ(vecWant, vecImage);

    CTableMaping tm;
    CFailAllocs fail(0);
    EXPECT_EQ(0, tm.SetSaturateTable(50));
    EXPECT_EQ(0, tm.ApplySaturate(bm, bm));
}

TEST(ToneAllocTest, TonePassWithoutToneTables) {
    // Nothing can be had: the pass leaves the image alone.
    std::vector<uint8_t> vecImage = VlToneRef::RandomImage(3 * 9, 5, 3);
    const std::vector<uint8_t> vecOrig = vecImage;
    tagBITMAP bm = {0x5250, 9, 5, 27, 1, 24, vecImage.data()};
    CFailAllocs fail(0);
    ApplyTableMap(&bm, 40, 50, 10, 20, 30, 200, 80);
    EXPECT_EQ(vecOrig, vecImage);
    CTableMaping tm;
    EXPECT_FALSE(tm.MapTableImage(bm, bm));
}

TEST(ToneAllocTest, SharpenWithoutLineBuffer) {
    std::vector<uint8_t> vecImage = VlToneRef::RandomImage(3 * 8, 6, 4);
    const std::vector<uint8_t> vecOrig = vecImage;
    CFailAllocs fail(0);
    CVLSharpen sharpen;
    sharpen.SetLevel(100);
    EXPECT_EQ(SHARPEN_NO_MEMORY, sharpen.DoSharpenImg(vecImage.data(), vecImage.data(), 24, 8, 6));
    EXPECT_EQ(vecOrig, vecImage);
    EXPECT_EQ(0, SharpenImage(vecImage.data(), vecImage.data(), 24, 8, 6, 100));
    EXPECT_EQ(vecOrig, vecImage);
}

}  // namespace
