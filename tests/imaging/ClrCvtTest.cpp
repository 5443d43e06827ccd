// Colour conversion and the built-in colour table: worked values, the given
// table entries, the table against its generator, and the production
// conversion against the plain reference over the whole colour domain and on
// random images in every pixel-order mode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../../imaging/gen/ClrTableModel.h"
#include "ClrCvt.h"
#include "ReferenceColour.h"
#include "VlTestFiles.h"

namespace {

const uint8_t* EntryAt(int r, int g, int b) {
    return Kelmo_CMPBcd + (b * 1089 + g * 33 + r) * 3;
}

// Dyes (yellow, magenta, cyan) of one blue, green, red pixel through ConvertBGR2YMC.
std::vector<int> DyesOf(uint8_t byBlue, uint8_t byGreen, uint8_t byRed) {
    const uint8_t bySrc[3] = {byBlue, byGreen, byRed};
    uint8_t byPlanes[12] = {};  // stride 4, one row, three planes
    ConvertBGR2YMC(bySrc, byPlanes, 1, 3, 1, 0, 0, 0);
    return {byPlanes[0], byPlanes[4], byPlanes[8]};
}

// ---- worked values ---------------------------------------------------------

struct tagDYE_CASE {
    const char* lpName;
    uint8_t byBlue, byGreen, byRed;
    int nYellow, nMagenta, nCyan;
};

const tagDYE_CASE kDyeCases[] = {
    {"white prints nothing", 255, 255, 255, 0, 0, 0},
    {"black prints full dye", 0, 0, 0, 255, 255, 255},
    {"grey 128 is grid entry 16 (129,126,122)", 128, 128, 128, 133, 129, 126},
    {"grey 4 halfway between grid 0 and 1 gives (2,2,2)", 4, 4, 4, 253, 253, 253},
    {"pure red is the red corner (255,6,17)", 0, 0, 255, 238, 249, 0},
    {"pure green is the green corner (57,245,1)", 0, 255, 0, 254, 10, 198},
    {"pure blue is the blue corner (5,28,254)", 255, 0, 0, 1, 227, 250},
    {"case 5 near white gives (253,254,254)", 255, 255, 254, 1, 1, 2},
};

TEST(CClrCvtTest, WorkedValues) {
    for (const auto& c : kDyeCases) {
        SCOPED_TRACE(c.lpName);
        EXPECT_EQ(DyesOf(c.byBlue, c.byGreen, c.byRed), (std::vector<int>{c.nYellow, c.nMagenta, c.nCyan}));
    }
}

TEST(CClrCvtTest, GridValuesGiveTheirEntryExactly) {
    CClrCvt clrCvt;
    clrCvt.LoadColorTable(nullptr, 0, 7, 0);
    for (int b = 0; b <= 32; b += 4)
        for (int g = 0; g <= 32; g += 2)
            for (int r = 0; r <= 32; ++r) {
                // Grid point n is the value 8n; point 32 is the value 255.
                const uint8_t byIn[3] = {static_cast<uint8_t>(r == 32 ? 255 : 8 * r),
                                         static_cast<uint8_t>(g == 32 ? 255 : 8 * g),
                                         static_cast<uint8_t>(b == 32 ? 255 : 8 * b)};
                uint8_t byOut[3] = {};
                clrCvt.Interp33To256C3(byOut, byIn, Kelmo_CMPBcd);
                const uint8_t* lpEntry = EntryAt(r, g, b);
                ASSERT_EQ(std::vector<int>(byOut, byOut + 3), std::vector<int>(lpEntry, lpEntry + 3))
                    << "grid " << r << "," << g << "," << b;
            }
}

// ---- the colour table ------------------------------------------------------

TEST(ClrTableTest, CornersAreTheGivenColours) {
    struct tagCORNER {
        const char* lpName;
        int r, g, b;
        int e[3];
    };
    const tagCORNER kCorners[] = {
        {"black", 0, 0, 0, {0, 0, 0}},          {"white", 32, 32, 32, {255, 255, 255}},
        {"red", 32, 0, 0, {255, 6, 17}},        {"green", 0, 32, 0, {57, 245, 1}},
        {"blue", 0, 0, 32, {5, 28, 254}},       {"cyan", 0, 32, 32, {58, 255, 237}},
        {"magenta", 32, 0, 32, {246, 13, 254}}, {"yellow", 32, 32, 0, {254, 254, 6}},
    };
    for (const auto& c : kCorners) {
        SCOPED_TRACE(c.lpName);
        const uint8_t* lpEntry = EntryAt(c.r, c.g, c.b);
        EXPECT_EQ(std::vector<int>(lpEntry, lpEntry + 3), std::vector<int>(c.e, c.e + 3));
    }
}

TEST(ClrTableTest, GreyAxisIsTheGivenCurveAndMonotone) {
    const int kGreyAxis[33][3] = {
        {0, 0, 0},       {4, 4, 5},       {8, 8, 8},       {12, 12, 12},    {17, 16, 16},    {22, 20, 20},
        {28, 26, 24},    {34, 31, 29},    {43, 40, 36},    {55, 52, 48},    {67, 63, 60},    {78, 74, 71},
        {89, 85, 82},    {101, 97, 93},   {112, 108, 104}, {121, 118, 114}, {129, 126, 122}, {136, 134, 129},
        {144, 141, 136}, {151, 148, 143}, {158, 155, 151}, {165, 162, 158}, {173, 169, 166}, {180, 177, 173},
        {188, 184, 181}, {197, 193, 190}, {206, 202, 199}, {214, 211, 208}, {223, 219, 217}, {231, 229, 227},
        {240, 237, 237}, {247, 245, 245}, {255, 255, 255},
    };
    for (int n = 0; n <= 32; ++n) {
        const uint8_t* lpEntry = EntryAt(n, n, n);
        EXPECT_EQ(std::vector<int>(lpEntry, lpEntry + 3), std::vector<int>(kGreyAxis[n], kGreyAxis[n] + 3))
            << "grey point " << n;
        if (n > 0) {
            for (int c = 0; c < 3; ++c) {
                EXPECT_GT(lpEntry[c], EntryAt(n - 1, n - 1, n - 1)[c]) << n << "/" << c;
            }
        }
    }
}

// Neighbouring entries (one grid step along any axis) never differ by more
// than the largest step of the calibrated grey axis itself (12, between grid
// points 8 and 9) in any channel: the table is no rougher than its given data.
TEST(ClrTableTest, NeighbouringEntriesChangeSmoothly) {
    const int kBound = 12;
    int nWorst = 0;
    for (int b = 0; b <= 32; ++b)
        for (int g = 0; g <= 32; ++g)
            for (int r = 0; r <= 32; ++r) {
                const int nStep[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
                for (const auto& s : nStep) {
                    if (r + s[0] > 32 || g + s[1] > 32 || b + s[2] > 32)
                        continue;
                    const uint8_t* lpA = EntryAt(r, g, b);
                    const uint8_t* lpB = EntryAt(r + s[0], g + s[1], b + s[2]);
                    for (int c = 0; c < 3; ++c)
                        nWorst = std::max(nWorst, std::abs(lpA[c] - lpB[c]));
                }
            }
    EXPECT_LE(nWorst, kBound);
}

TEST(ClrTableTest, TableInMemoryEqualsTheModel) {
    std::vector<uint8_t> vecModel(VlClrTableModel::kTableBytes);
    VlClrTableModel::BuildTable(vecModel.data());
    ASSERT_EQ(static_cast<uint64_t>(VlClrTableModel::kTableBytes), VL_CLR_TABLE_BYTES);
    EXPECT_EQ(vecModel, std::vector<uint8_t>(Kelmo_CMPBcd, Kelmo_CMPBcd + VL_CLR_TABLE_BYTES));
}

// The table is generated at build time; its bytes must not drift with the
// model, the generator or the compiler. The fingerprint is the 64-bit FNV-1a
// hash of all VL_CLR_TABLE_BYTES bytes of the table as first released.
TEST(ClrTableTest, TableBytesKeepTheirFingerprint) {
    uint64_t dwHash = 0xcbf29ce484222325ULL;
    for (uint64_t dw = 0; dw < VL_CLR_TABLE_BYTES; ++dw) {
        dwHash ^= Kelmo_CMPBcd[dw];
        dwHash *= 0x100000001b3ULL;
    }
    EXPECT_EQ(0xd28b826f5685e64dULL, dwHash);
}

// ---- production against the reference --------------------------------------

// Every one of the 2^24 colours, one blue value per 256 x 256 image.
TEST(CClrCvtTest, WholeColourDomainMatchesReference) {
    const int kSide = 256;
    std::vector<uint8_t> vecSrc(kSide * kSide * 3);
    std::vector<uint8_t> vecPlanes(3 * kSide * kSide);
    CClrCvt clrCvt;
    clrCvt.LoadColorTable(nullptr, 0, 7, 0);
    int nMismatches = 0;
    for (int b = 0; b < 256; ++b) {
        for (int g = 0; g < kSide; ++g)
            for (int r = 0; r < kSide; ++r) {
                uint8_t* p = &vecSrc[(g * kSide + r) * 3];
                p[0] = static_cast<uint8_t>(b);
                p[1] = static_cast<uint8_t>(g);
                p[2] = static_cast<uint8_t>(r);
            }
        ASSERT_TRUE(clrCvt.Convert(vecSrc.data(), vecPlanes.data(), kSide * 3, kSide, kSide, 1));
        for (int g = 0; g < kSide; ++g)
            for (int r = 0; r < kSide; ++r) {
                uint8_t byEntry[3];
                VlRef::Interp(Kelmo_CMPBcd, r, g, b, byEntry);
                const int n = g * kSide + r;
                if (vecPlanes[n] != 255 - byEntry[2] || vecPlanes[kSide * kSide + n] != 255 - byEntry[1] ||
                    vecPlanes[2 * kSide * kSide + n] != 255 - byEntry[0]) {
                    if (++nMismatches <= 5)
                        ADD_FAILURE() << "colour r" << r << " g" << g << " b" << b;
                }
            }
    }
    EXPECT_EQ(nMismatches, 0);
}

TEST(CClrCvtTest, Interp33To256C3MatchesReferenceOnAllGridNeighbourhoods) {
    CClrCvt clrCvt;
    // Values around every grid point and the top end exercise every case and tie.
    std::vector<int> vecValues;
    for (int v = 0; v < 256; v += 3)
        vecValues.push_back(v);
    vecValues.push_back(254);
    vecValues.push_back(255);
    for (int r : vecValues)
        for (int g : vecValues)
            for (int b : vecValues) {
                const uint8_t byIn[3] = {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
                uint8_t byOut[3];
                uint8_t byWant[3];
                clrCvt.Interp33To256C3(byOut, byIn, Kelmo_CMPBcd);
                VlRef::Interp(Kelmo_CMPBcd, r, g, b, byWant);
                ASSERT_EQ(std::vector<int>(byOut, byOut + 3), std::vector<int>(byWant, byWant + 3))
                    << r << "," << g << "," << b;
            }
}

struct tagIMAGE_CASE {
    uint64_t dwWidth;
    uint64_t dwHeight;
    uint64_t dwPad;  // extra source bytes per row
    uint32_t dwSeed;
};

const tagIMAGE_CASE kImageCases[] = {
    {1, 1, 0, 11}, {3, 5, 1, 12}, {4, 4, 0, 13}, {17, 9, 3, 14}, {64, 33, 0, 15}, {673, 7, 2, 16}, {672, 40, 0, 17},
};

// Random images with runs (so the one-entry cache is hit and missed) in every
// mode, with and without a table; plane padding stays untouched.
TEST(CClrCvtTest, RandomImagesMatchReferenceInEveryMode) {
    const int kModes[] = {0, 1, 2, 3, 4, 5, 6, 7, 100, 255};
    for (const bool bTable : {true, false})
        for (const int nMode : kModes)
            for (const auto& c : kImageCases) {
                SCOPED_TRACE(testing::Message()
                             << "table " << bTable << " mode " << nMode << " size " << c.dwWidth << "x" << c.dwHeight);
                const uint64_t dwBpp = static_cast<uint64_t>(VlRef::PixelOrder(nMode).nBpp);
                const uint64_t dwStride = c.dwWidth * dwBpp + c.dwPad;
                std::vector<uint8_t> vecSrc = VlRef::RandomBytes(dwStride * c.dwHeight, c.dwSeed + nMode);
                // Repeat some pixels so that runs of one colour occur, also across rows.
                for (uint64_t i = dwBpp; i + dwBpp <= vecSrc.size(); i += 5 * dwBpp)
                    std::copy(vecSrc.begin() + i - dwBpp, vecSrc.begin() + i, vecSrc.begin() + i);
                const uint64_t dwPlaneSize = (c.dwWidth + 3) / 4 * 4 * c.dwHeight;
                std::vector<uint8_t> vecGot(3 * dwPlaneSize, 0xA5);
                std::vector<uint8_t> vecWant(3 * dwPlaneSize, 0xA5);

                CClrCvt clrCvt;
                if (bTable)
                    clrCvt.LoadColorTable("ignored", 4, 0, 0);
                ASSERT_TRUE(clrCvt.Convert(vecSrc.data(), vecGot.data(), dwStride, c.dwWidth, c.dwHeight,
                                           static_cast<uint8_t>(nMode)));
                VlRef::Convert(bTable ? Kelmo_CMPBcd : nullptr, vecSrc.data(), vecWant.data(), dwStride, c.dwWidth,
                               c.dwHeight, nMode);
                ASSERT_EQ(vecGot, vecWant);
            }
}

TEST(CClrCvtTest, WidthOf673PadsPlaneRowsTo676AndLeavesPaddingAlone) {
    const uint64_t dwWidth = 673, dwHeight = 3;
    std::vector<uint8_t> vecSrc(dwWidth * 3 * dwHeight, 0);  // black: every dye 255
    std::vector<uint8_t> vecPlanes(3 * 676 * dwHeight, 0x5A);
    ConvertBGR2YMC(vecSrc.data(), vecPlanes.data(), dwWidth, dwWidth * 3, dwHeight, 0, 0, 0);
    for (uint64_t p = 0; p < 3; ++p)
        for (uint64_t y = 0; y < dwHeight; ++y)
            for (uint64_t x = 0; x < 676; ++x)
                ASSERT_EQ(vecPlanes[p * 676 * dwHeight + y * 676 + x], x < dwWidth ? 255 : 0x5A)
                    << "plane " << p << " row " << y << " col " << x;
}

TEST(CClrCvtTest, NullBuffersAreRefusedAndEmptyImagesDoNothing) {
    CClrCvt clrCvt;
    uint8_t byPlanes[12] = {};
    const uint8_t bySrc[3] = {};
    EXPECT_FALSE(clrCvt.Convert(nullptr, byPlanes, 3, 1, 1, 1));
    EXPECT_FALSE(clrCvt.Convert(bySrc, nullptr, 3, 1, 1, 1));
    EXPECT_TRUE(clrCvt.Convert(nullptr, nullptr, 0, 0, 5, 1));
    EXPECT_TRUE(clrCvt.Convert(bySrc, byPlanes, 3, 1, 0, 1));
    EXPECT_EQ(std::vector<uint8_t>(byPlanes, byPlanes + 12), std::vector<uint8_t>(12, 0));
}

}  // namespace
