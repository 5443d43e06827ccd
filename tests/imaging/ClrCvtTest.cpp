// Colour conversion and the built-in colour table: worked values, the given
// table entries, the table against its generator, and the production
// conversion against the plain reference over the whole colour domain and on
// random images in every pixel-order mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "../../imaging/gen/ClrTableModel.h"
#include "CBaselineScope.h"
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

// Both builds of the conversion loop: the one the processor runs (the AVX2
// build where there is AVX2) and the portable baseline.
struct tagPATH_CASE {
    const char* lpName;
    bool bBaseline;
};

const tagPATH_CASE kPaths[] = {{"processor's build", false}, {"portable baseline", true}};

// One mode of each pixel layout Convert knows (3-byte blue, green, red is
// also every mode not listed).
const int kLayoutModes[] = {1, 2, 3, 4, 5, 6};

// Source image in the layout of nMode: pixel (x, y) holds the red, green,
// blue that ColourAt(x, y) gives; spare bytes of 4-byte pixels and the row
// padding hold noise that the conversion must ignore.
template <typename F>
std::vector<uint8_t> LayoutImage(int nMode, uint64_t dwWidth, uint64_t dwHeight, uint64_t dwStride, F ColourAt) {
    const VlRef::tagPIXEL_ORDER order = VlRef::PixelOrder(nMode);
    std::vector<uint8_t> vecSrc(dwStride * dwHeight);
    for (uint64_t n = 0; n < vecSrc.size(); ++n)
        vecSrc[n] = static_cast<uint8_t>(n * 37 + 11);
    for (uint64_t y = 0; y < dwHeight; ++y)
        for (uint64_t x = 0; x < dwWidth; ++x) {
            const std::array<uint8_t, 3> byColour = ColourAt(x, y);
            uint8_t* p = &vecSrc[y * dwStride + x * static_cast<uint64_t>(order.nBpp)];
            p[order.nRed] = byColour[0];
            p[order.nGreen] = byColour[1];
            p[order.nBlue] = byColour[2];
        }
    return vecSrc;
}

// Every one of the 2^24 colours in every pixel layout through both builds.
// One image per blue value holds its 65536 red and green pairs row by row in
// rows of 251 pixels, so every row ends in a part of a vector group; the
// last row starts over with the first pairs. Source rows are padded.
TEST(CClrCvtTest, WholeColourDomainMatchesReferenceInEveryLayout) {
    const uint64_t kPairs = 65536;
    const uint64_t kWidth = 251;
    const uint64_t kHeight = (kPairs + kWidth - 1) / kWidth;
    const uint64_t kPlaneStride = 252;
    const uint64_t kPlaneSize = kPlaneStride * kHeight;
    auto PairAt = [&](uint64_t x, uint64_t y) { return (y * kWidth + x) % kPairs; };

    CClrCvt clrCvt;
    clrCvt.LoadColorTable(nullptr, 0, 7, 0);
    std::vector<uint8_t> vecWant(3 * kPlaneSize, 0xA5);  // plane padding is not written
    std::vector<uint8_t> vecGot(3 * kPlaneSize);
    int nFailures = 0;
    for (int b = 0; b < 256; ++b) {
        for (uint64_t y = 0; y < kHeight; ++y)
            for (uint64_t x = 0; x < kWidth; ++x) {
                const uint64_t dwPair = PairAt(x, y);
                uint8_t byEntry[3];
                VlRef::Interp(Kelmo_CMPBcd, static_cast<int>(dwPair & 255), static_cast<int>(dwPair >> 8), b, byEntry);
                const uint64_t dwAt = y * kPlaneStride + x;
                for (int c = 0; c < 3; ++c)
                    vecWant[c * kPlaneSize + dwAt] = static_cast<uint8_t>(255 - byEntry[2 - c]);
            }
        for (const int nMode : kLayoutModes) {
            const uint64_t dwStride = kWidth * static_cast<uint64_t>(VlRef::PixelOrder(nMode).nBpp) + 5;
            const std::vector<uint8_t> vecSrc =
                LayoutImage(nMode, kWidth, kHeight, dwStride, [&](uint64_t x, uint64_t y) {
                    const uint64_t dwPair = PairAt(x, y);
                    return std::array<uint8_t, 3>{static_cast<uint8_t>(dwPair & 255), static_cast<uint8_t>(dwPair >> 8),
                                                  static_cast<uint8_t>(b)};
                });
            for (const auto& path : kPaths) {
                const CBaselineScope Scope(path.bBaseline);
                std::fill(vecGot.begin(), vecGot.end(), 0xA5);
                ASSERT_TRUE(clrCvt.Convert(vecSrc.data(), vecGot.data(), dwStride, kWidth, kHeight,
                                           static_cast<uint8_t>(nMode)));
                if (vecGot == vecWant)
                    continue;
                const uint64_t dwAt = static_cast<uint64_t>(
                    std::mismatch(vecGot.begin(), vecGot.end(), vecWant.begin()).first - vecGot.begin());
                const uint64_t dwPair = PairAt(dwAt % kPlaneSize % kPlaneStride, dwAt % kPlaneSize / kPlaneStride);
                ADD_FAILURE() << path.lpName << ", mode " << nMode << ": first wrong byte in plane "
                              << dwAt / kPlaneSize << " for red " << (dwPair & 255) << " green " << (dwPair >> 8)
                              << " blue " << b;
                if (++nFailures == 5)
                    return;
            }
        }
    }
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

// Widths below, at and around the vector group of 8 and the card width, with
// and without padded source rows.
const tagIMAGE_CASE kImageCases[] = {
    {1, 1, 0, 11},  {3, 5, 1, 12},  {4, 4, 0, 13},  {7, 3, 0, 18},  {8, 2, 5, 19},   {9, 4, 1, 20},   {15, 3, 0, 21},
    {16, 3, 2, 22}, {17, 9, 3, 14}, {31, 2, 0, 23}, {33, 3, 7, 24}, {64, 33, 0, 15}, {673, 7, 2, 16}, {672, 40, 0, 17},
};

// Random images with runs (so the one-entry cache is hit and missed) in every
// mode, with and without a table, through both builds; plane padding stays
// untouched.
TEST(CClrCvtTest, RandomImagesMatchReferenceInEveryMode) {
    const int kModes[] = {0, 1, 2, 3, 4, 5, 6, 7, 100, 255};
    for (const auto& path : kPaths)
        for (const bool bTable : {true, false})
            for (const int nMode : kModes)
                for (const auto& c : kImageCases) {
                    SCOPED_TRACE(testing::Message() << path.lpName << ", table " << bTable << " mode " << nMode
                                                    << " size " << c.dwWidth << "x" << c.dwHeight);
                    const CBaselineScope Scope(path.bBaseline);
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

// Runs of equal pixels, which both builds' one-entry cache skips (the
// baseline's cache starts from white, the AVX2 build takes a group of 8 that
// all equal the last converted colour). Each case paints a 37 x 5 image (four
// groups and a part per row) from a few colours; spare bytes vary within runs.
struct tagRUN_CASE {
    const char* lpName;
    int (*lpColourAt)(uint64_t x, uint64_t y);  // index into kRunColours
};

const uint8_t kRunColours[][3] = {{255, 255, 255}, {10, 200, 77}, {11, 200, 77}, {0, 0, 0}, {255, 255, 254}};

const tagRUN_CASE kRunCases[] = {
    {"white everywhere", [](uint64_t, uint64_t) { return 0; }},
    {"one colour everywhere", [](uint64_t, uint64_t) { return 1; }},
    {"first pixel white, then one colour", [](uint64_t x, uint64_t y) { return x + y == 0 ? 0 : 1; }},
    {"first pixel coloured, then white", [](uint64_t x, uint64_t y) { return x + y == 0 ? 1 : 0; }},
    {"runs of 8 in step with the groups", [](uint64_t x, uint64_t y) { return (x / 8 + y) % 2 == 0 ? 1 : 2; }},
    {"runs of 7 across groups and rows", [](uint64_t x, uint64_t y) { return static_cast<int>((y * 37 + x) / 7 % 4); }},
    {"runs of 9 across groups and rows", [](uint64_t x, uint64_t y) { return (y * 37 + x) / 9 % 2 == 0 ? 3 : 4; }},
    {"one pixel of each group differs, at every position",
     [](uint64_t x, uint64_t y) { return x % 8 == (x / 8 + 2 * y) % 8 ? 2 : 1; }},
    {"a group's last pixel is the next run's colour",
     [](uint64_t x, uint64_t) { return x / 8 % 2 == 1 || x % 8 == 7 ? 1 : 2; }},
    {"rows of one colour, two rows alike", [](uint64_t, uint64_t y) { return y / 2 % 2 == 0 ? 1 : 4; }},
};

TEST(CClrCvtTest, RunsOfEqualPixelsMatchReference) {
    const uint64_t kWidth = 37, kHeight = 5;
    const uint64_t kPlaneSize = 40 * kHeight;
    for (const auto& path : kPaths)
        for (const int nMode : kLayoutModes)
            for (const auto& c : kRunCases) {
                SCOPED_TRACE(testing::Message() << path.lpName << ", mode " << nMode << ": " << c.lpName);
                const CBaselineScope Scope(path.bBaseline);
                const uint64_t dwStride = kWidth * static_cast<uint64_t>(VlRef::PixelOrder(nMode).nBpp) + 3;
                const std::vector<uint8_t> vecSrc =
                    LayoutImage(nMode, kWidth, kHeight, dwStride, [&](uint64_t x, uint64_t y) {
                        const uint8_t* lpColour = kRunColours[c.lpColourAt(x, y)];
                        return std::array<uint8_t, 3>{lpColour[0], lpColour[1], lpColour[2]};
                    });
                std::vector<uint8_t> vecGot(3 * kPlaneSize, 0xA5);
                std::vector<uint8_t> vecWant(3 * kPlaneSize, 0xA5);
                CClrCvt clrCvt;
                clrCvt.LoadColorTable(nullptr, 0, 7, 0);
                ASSERT_TRUE(clrCvt.Convert(vecSrc.data(), vecGot.data(), dwStride, kWidth, kHeight,
                                           static_cast<uint8_t>(nMode)));
                VlRef::Convert(Kelmo_CMPBcd, vecSrc.data(), vecWant.data(), dwStride, kWidth, kHeight, nMode);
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
