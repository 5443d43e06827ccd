// Geometry and panel helpers: unprintable-area masks (with clipping), the
// page copy to print-head width (centring, offsets, clipping, trace line),
// masking, the dark-pixel black plane and the band of rows with dye.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CBaselineScope.h"
#include "CPrivateTrace.h"
#include "ImageFn.h"
#include "ReferenceColour.h"
#include "Util0.h"
#include "VLRot.h"

// Under AddressSanitizer an allocation too large to satisfy must come back
// as null (as it does without the sanitizer) so the failure paths can be tested.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}

namespace {

constexpr uint64_t kHead = 672;

// ---- unprintable-area masks ------------------------------------------------

// Expected mask from the rectangle list: 0 inside the shifted rectangle.
std::vector<uint8_t> ReferenceMask(uint8_t byType, uint64_t W, uint64_t H, bool bBack, int nShift) {
    struct tagRECT {
        uint8_t byType;
        bool bBack;
        int c0, c1, r0, r1;
    };
    const tagRECT kRects[] = {{1, false, 346, 417, 130, 236},
                              {2, false, 298, 428, 118, 248},
                              {3, true, 446, 593, 0, 1014},
                              {4, false, 298, 428, 118, 248},
                              {4, true, 446, 593, 0, 1014}};
    std::vector<uint8_t> vecMask(W * H, 255);
    for (const auto& r : kRects) {
        if (r.byType != byType || r.bBack != bBack)
            continue;
        for (uint64_t y = 0; y < H; ++y)
            for (uint64_t x = 0; x < W; ++x) {
                const long long nX = static_cast<long long>(x);
                const long long nY = static_cast<long long>(y);
                if (nX >= r.c0 + nShift && nX < r.c1 + nShift && nY >= r.r0 && nY < r.r1)
                    vecMask[y * W + x] = 0;
            }
    }
    return vecMask;
}

TEST(ImageFnTest, UnprintableAreaPerCardTypeSideAndShift) {
    struct tagMASK_CASE {
        uint8_t byType;
        bool bBack;
        uint64_t dwHeight;
        int nShift;
    };
    const tagMASK_CASE kCases[] = {
        // every card type on both sides with the usual shift (user offset 0)
        {0, false, 1011, 15},
        {0, true, 1011, 15},
        {1, false, 1011, 15},
        {1, true, 1011, 15},
        {2, false, 1011, 15},
        {2, true, 1011, 15},
        {3, false, 1011, 15},
        {3, true, 1011, 15},
        {4, false, 1011, 15},
        {4, true, 1011, 15},
        {5, false, 1011, 15},
        {255, true, 1011, 15},
        // the back strip on pages shorter and longer than it
        {4, true, 1014, 15},
        {3, true, 1020, 0},
        {3, true, 300, -5},
        {4, true, 1, 15},
        // shifted partly or wholly off the head, both directions
        {2, false, 400, -350},
        {2, false, 400, 300},
        {3, true, 1011, 100},
        {1, false, 400, 2000},
        {4, true, 1011, -2000},
        {2, false, 400, -428},
        {2, false, 400, 374},
        // rectangle rows below a short page
        {2, false, 100, 15},
        {1, false, 131, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.byType) << (c.bBack ? " back" : " front") << " height "
                                        << c.dwHeight << " shift " << c.nShift);
        const std::vector<uint8_t> vecWant = ReferenceMask(c.byType, kHead, c.dwHeight, c.bBack, c.nShift);
        std::unique_ptr<uint8_t[]> lpMask = CreateUnprintableArea(c.byType, kHead, c.dwHeight, c.bBack, c.nShift);
        ASSERT_TRUE(lpMask);
        ASSERT_EQ(std::vector<uint8_t>(lpMask.get(), lpMask.get() + kHead * c.dwHeight), vecWant);
        // A plane used again: whatever it held before is overwritten.
        std::vector<uint8_t> vecReused(kHead * c.dwHeight, 0xA5);
        FillUnprintableArea(vecReused.data(), c.byType, kHead, c.dwHeight, c.bBack, c.nShift);
        ASSERT_EQ(vecReused, vecWant);
    }
}

TEST(ImageFnTest, UnprintableAreaWorkedRectangles) {
    // Card type 2 front, shift 15: rows 118..247 x columns 313..442.
    std::unique_ptr<uint8_t[]> lpFront = CreateUnprintableArea(2, kHead, 1011, false, 15);
    ASSERT_TRUE(lpFront);
    size_t nZeros = 0;
    for (uint64_t i = 0; i < kHead * 1011; ++i)
        nZeros += lpFront[i] == 0;
    EXPECT_EQ(nZeros, 130u * 130u);
    EXPECT_EQ(lpFront[118 * kHead + 313], 0);
    EXPECT_EQ(lpFront[247 * kHead + 442], 0);
    EXPECT_EQ(lpFront[117 * kHead + 313], 255);
    EXPECT_EQ(lpFront[118 * kHead + 312], 255);
    EXPECT_EQ(lpFront[248 * kHead + 442], 255);
    EXPECT_EQ(lpFront[247 * kHead + 443], 255);

    // Card type 4 back, shift 15, 1014 rows: columns 461..607 in every row.
    std::unique_ptr<uint8_t[]> lpBack = CreateUnprintableArea(4, kHead, 1014, true, 15);
    ASSERT_TRUE(lpBack);
    for (uint64_t y = 0; y < 1014; ++y) {
        ASSERT_EQ(lpBack[y * kHead + 460], 255) << y;
        ASSERT_EQ(lpBack[y * kHead + 461], 0) << y;
        ASSERT_EQ(lpBack[y * kHead + 607], 0) << y;
        ASSERT_EQ(lpBack[y * kHead + 608], 255) << y;
    }
}

TEST(ImageFnTest, UnprintableAreaEmptyAndImpossibleSizes) {
    std::unique_ptr<uint8_t[]> lpEmpty = CreateUnprintableArea(4, kHead, 0, true, 15);
    EXPECT_TRUE(lpEmpty);                                                      // an empty mask, nothing written
    EXPECT_FALSE(CreateUnprintableArea(4, UINT64_MAX / 2, 4, true, 15));       // size overflows
    EXPECT_FALSE(CreateUnprintableArea(0, 1ULL << 40, 1ULL << 20, false, 0));  // 1 PiB cannot be allocated
}

// ---- masking ---------------------------------------------------------------

TEST(ImageFnTest, ApplyUnprintableAreaWhitensMaskedPixelsOnly) {
    const int W = 37, H = 11;
    std::vector<uint8_t> vecImage = VlRef::RandomBytes(W * H * 3, 8);
    const std::vector<uint8_t> vecOriginal = vecImage;
    std::vector<uint8_t> vecMask = VlRef::RandomBytes(W * H, 9);
    for (auto& by : vecMask)
        by = by < 60 ? 0 : by;  // about a quarter masked; other values print
    // Runs that start at the first pixel, end at the last and span rows.
    vecMask[0] = vecMask[1] = 0;
    vecMask[W * H - 1] = 0;
    std::fill(vecMask.begin() + 2 * W - 5, vecMask.begin() + 3 * W + 4, 0);
    std::vector<uint8_t> vecWant = vecImage;
    for (int i = 0; i < W * H; ++i)
        if (vecMask[i] == 0)
            vecWant[3 * i] = vecWant[3 * i + 1] = vecWant[3 * i + 2] = 255;
    ApplyUnprintableArea(vecImage.data(), vecMask.data(), W, H);
    EXPECT_EQ(vecImage, vecWant);

    // A card's mask: the chip area of card type 1 (within the first 420
    // columns and 240 rows of the front) whitened, the rest kept.
    const int CW = 420, CH = 240;
    const std::vector<uint8_t> vecCardOriginal = VlRef::RandomBytes(CW * CH * 3, 10);
    const std::unique_ptr<uint8_t[]> lpChip = CreateUnprintableArea(1, CW, CH, false, 0);
    ASSERT_TRUE(lpChip);
    std::vector<uint8_t> vecCardWant = vecCardOriginal;
    int nMasked = 0;
    for (int i = 0; i < CW * CH; ++i)
        if (lpChip[i] == 0) {
            vecCardWant[3 * i] = vecCardWant[3 * i + 1] = vecCardWant[3 * i + 2] = 255;
            ++nMasked;
        }
    EXPECT_GT(nMasked, 0);
    std::vector<uint8_t> vecCard = vecCardOriginal;
    ApplyUnprintableArea(vecCard.data(), lpChip.get(), CW, CH);
    EXPECT_EQ(vecCard, vecCardWant);

    // Card type 0 changes nothing; nor do bad sizes or null pointers.
    std::vector<uint8_t> vecCopy = vecOriginal;
    std::unique_ptr<uint8_t[]> lpMask = CreateUnprintableArea(0, W, H, false, 15);
    ApplyUnprintableArea(vecCopy.data(), lpMask.get(), W, H);
    ApplyUnprintableArea(vecCopy.data(), vecMask.data(), -W, H);
    ApplyUnprintableArea(vecCopy.data(), vecMask.data(), W, 0);
    ApplyUnprintableArea(vecCopy.data(), nullptr, W, H);
    EXPECT_EQ(vecCopy, vecOriginal);
}

// ---- page copy to head width -----------------------------------------------

int TruncHalf(long long n) {
    return static_cast<int>(n / 2);
}  // C++ division truncates toward zero

struct tagCOPY_CASE {
    const char* lpName;
    uint64_t dwSrcW, dwSrcH, dwSrcPad;
    uint64_t dwDstW, dwDstH, dwDstPad;
    int nOffset;
};

const tagCOPY_CASE kCopyCases[] = {
    {"narrow page centred", 638, 6, 0, kHead, 6, 0, 0},
    {"narrow page offset right", 638, 6, 0, kHead, 6, 0, 10},
    {"narrow page offset left", 638, 6, 0, kHead, 6, 0, -10},
    {"full-width page", kHead, 4, 0, kHead, 4, 0, 0},
    {"odd difference", 5, 3, 0, 10, 3, 0, 0},
    {"page shorter than image", 30, 3, 0, 40, 7, 0, 2},
    {"page taller than image", 30, 9, 0, 40, 5, 0, -2},
    {"wider page crops both sides", 700, 3, 0, kHead, 3, 0, 0},
    {"wider page moved right", 700, 3, 0, kHead, 3, 0, 20},
    {"offset beyond right edge", 638, 3, 0, kHead, 3, 0, 2000},
    {"offset beyond left edge", 638, 3, 0, kHead, 3, 0, -2000},
    {"page just off the left edge", 20, 2, 0, 40, 2, 0, -30},
    {"page just off the right edge", 20, 2, 0, 40, 2, 0, 30},
    {"padded strides", 9, 4, 5, 16, 4, 7, 1},
    {"one-pixel page", 1, 2, 0, 8, 2, 0, 3},
};

TEST(ImageFnTest, CopyBmpToTphWidthMatchesColumnRule) {
    for (const auto& c : kCopyCases) {
        SCOPED_TRACE(c.lpName);
        const uint64_t dwSrcStride = c.dwSrcW * 3 + c.dwSrcPad;
        const uint64_t dwDstStride = c.dwDstW * 3 + c.dwDstPad;
        std::vector<uint8_t> vecSrc = VlRef::RandomBytes(dwSrcStride * c.dwSrcH, 40 + c.dwSrcW);
        std::vector<uint8_t> vecDst(dwDstStride * c.dwDstH, 255);
        tagBITMAP tagSrc = {0x5250, (int64_t)c.dwSrcW, (int64_t)c.dwSrcH, (int64_t)dwSrcStride, 1, 24, vecSrc.data()};
        tagBITMAP tagDst = {0x5250, (int64_t)c.dwDstW, (int64_t)c.dwDstH, (int64_t)dwDstStride, 1, 24, vecDst.data()};

        // Destination column c shows source column c - offset, clamped to the
        // page's first and last column; rows below the page stay white.
        std::vector<uint8_t> vecWant = vecDst;
        const long long nEff = c.nOffset + TruncHalf((long long)c.dwDstW - (long long)c.dwSrcW);
        for (uint64_t y = 0; y < std::min(c.dwSrcH, c.dwDstH); ++y)
            for (uint64_t x = 0; x < c.dwDstW; ++x) {
                long long nCol = (long long)x - nEff;
                nCol = nCol < 0 ? 0 : (nCol >= (long long)c.dwSrcW ? (long long)c.dwSrcW - 1 : nCol);
                for (int b = 0; b < 3; ++b)
                    vecWant[y * dwDstStride + x * 3 + b] = vecSrc[y * dwSrcStride + nCol * 3 + b];
            }
        ASSERT_TRUE(CopyBmpToTphWidth(&tagDst, &tagSrc, c.nOffset));
        ASSERT_EQ(vecDst, vecWant);
    }
}

TEST(ImageFnTest, CopyBmpToTphWidthWorkedPlacement) {
    // A 638-pixel row whose pixel n is (n, n >> 8, 7).
    const uint64_t W = 638;
    std::vector<uint8_t> vecSrc(W * 3);
    for (uint64_t n = 0; n < W; ++n) {
        vecSrc[3 * n] = static_cast<uint8_t>(n);
        vecSrc[3 * n + 1] = static_cast<uint8_t>(n >> 8);
        vecSrc[3 * n + 2] = 7;
    }
    auto PixelAt = [](const std::vector<uint8_t>& vec, uint64_t x) {
        return std::vector<int>{vec[3 * x], vec[3 * x + 1], vec[3 * x + 2]};
    };
    for (const int nOffset : {0, 10}) {
        std::vector<uint8_t> vecDst(kHead * 3, 255);
        tagBITMAP tagSrc = {0x5250, (int64_t)W, 1, (int64_t)W * 3, 1, 24, vecSrc.data()};
        tagBITMAP tagDst = {0x5250, (int64_t)kHead, 1, (int64_t)kHead * 3, 1, 24, vecDst.data()};
        ASSERT_TRUE(CopyBmpToTphWidth(&tagDst, &tagSrc, nOffset));
        const uint64_t dwStart = 17 + nOffset;  // (672 - 638) / 2 = 17
        EXPECT_EQ(PixelAt(vecDst, 0), PixelAt(vecSrc, 0));
        EXPECT_EQ(PixelAt(vecDst, dwStart - 1), PixelAt(vecSrc, 0));
        EXPECT_EQ(PixelAt(vecDst, dwStart), PixelAt(vecSrc, 0));
        EXPECT_EQ(PixelAt(vecDst, dwStart + 1), PixelAt(vecSrc, 1));
        EXPECT_EQ(PixelAt(vecDst, dwStart + 637), PixelAt(vecSrc, 637));
        EXPECT_EQ(PixelAt(vecDst, kHead - 1), PixelAt(vecSrc, 637));
    }
}

// A page smaller than the card lands at its place on the centred card, clipped
// to the destination, and nothing around it changes (no repeated edges).
TEST(ImageFnTest, PlaceBmpOnTphWidthPutsThePageOnTheCard) {
    struct tagPLACE_CASE {
        const char* lpName;
        int64_t nSrcW, nSrcH, nCardW, nLeft, nTop;
        int32_t nOffset;
        int64_t nDstW, nDstH;
    };
    const tagPLACE_CASE kCases[] = {
        {"inside the card", 5, 3, 12, 4, 2, 0, 16, 8},  // card from column 2, page from 6
        {"user offset", 5, 3, 12, 4, 2, -3, 16, 8},          {"cut at the bottom", 5, 4, 12, 0, 6, 0, 16, 8},
        {"cut at the right edge", 6, 2, 12, 9, 0, 5, 16, 8}, {"cut at the left edge", 6, 2, 12, 0, 0, -6, 16, 8},
        {"wholly outside", 3, 2, 12, 0, 0, 40, 16, 8},       {"odd widths", 3, 1, 13, 5, 0, 0, 16, 2},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.lpName);
        std::vector<uint8_t> vecSrc = VlRef::RandomBytes(c.nSrcW * c.nSrcH * 3, 7 + c.nSrcW);
        std::vector<uint8_t> vecDst(c.nDstW * c.nDstH * 3, 255);
        tagBITMAP tagSrc = {0x5250, c.nSrcW, c.nSrcH, c.nSrcW * 3, 1, 24, vecSrc.data()};
        tagBITMAP tagDst = {0x5250, c.nDstW, c.nDstH, c.nDstW * 3, 1, 24, vecDst.data()};
        const tagPAGE_PLACEMENT Place = {c.nCardW, 100, c.nLeft, c.nTop};

        std::vector<uint8_t> vecWant = vecDst;
        const int64_t nColumn = c.nOffset + TruncHalf(c.nDstW - c.nCardW) + c.nLeft;
        for (int64_t y = 0; y < c.nSrcH; ++y)
            for (int64_t x = 0; x < c.nSrcW; ++x) {
                const int64_t nX = nColumn + x, nY = c.nTop + y;
                if (nX < 0 || nX >= c.nDstW || nY >= c.nDstH)
                    continue;
                for (int b = 0; b < 3; ++b)
                    vecWant[(nY * c.nDstW + nX) * 3 + b] = vecSrc[(y * c.nSrcW + x) * 3 + b];
            }
        ASSERT_TRUE(PlaceBmpOnTphWidth(&tagDst, &tagSrc, Place, c.nOffset));
        EXPECT_EQ(vecWant, vecDst);
    }

    // Placements beyond any card and unusable bitmaps leave the destination alone.
    std::vector<uint8_t> vecSrc(12, 1), vecDst(48, 255);
    tagBITMAP tagSrc = {0x5250, 2, 2, 6, 1, 24, vecSrc.data()};
    tagBITMAP tagDst = {0x5250, 4, 4, 12, 1, 24, vecDst.data()};
    const tagPAGE_PLACEMENT kFar[] = {{4, 4, INT64_MAX, 0}, {4, 4, 0, INT64_MIN}, {INT64_MIN, 4, 0, 0}};
    for (const tagPAGE_PLACEMENT& Place : kFar)
        EXPECT_FALSE(PlaceBmpOnTphWidth(&tagDst, &tagSrc, Place, 0));
    tagBITMAP tagNoBits = tagSrc;
    tagNoBits.bmBits = nullptr;
    EXPECT_FALSE(PlaceBmpOnTphWidth(&tagDst, &tagNoBits, {4, 4, 0, 0}, 0));
    EXPECT_EQ(std::vector<uint8_t>(48, 255), vecDst);
}

// After the adjustments, everything but the placed page is white again, also
// once the whole image has been turned by 180 degrees; the page's own pixels
// (here grey, as an adjusted white would be) stay as they are.
TEST(ImageFnTest, WhitenAroundPlacedPageLeavesOnlyThePage) {
    struct tagWHITEN_CASE {
        const char* lpName;
        int64_t nSrcW, nSrcH, nCardW, nLeft, nTop;
        int32_t nOffset;
    };
    const tagWHITEN_CASE kCases[] = {
        {"inside the card", 5, 3, 12, 4, 2, 0},       {"user offset", 5, 3, 12, 4, 2, -3},
        {"cut at the bottom", 5, 4, 12, 0, 6, 0},     {"cut at the right edge", 6, 2, 12, 9, 0, 5},
        {"cut at the left edge", 6, 2, 12, 0, 0, -6}, {"wholly outside", 3, 2, 12, 0, 0, 40},
    };
    constexpr int64_t nW = 16, nH = 8;
    for (const auto& c : kCases) {
        for (const bool bTurned : {false, true}) {
            SCOPED_TRACE(std::string(c.lpName) + (bTurned ? ", turned" : ""));
            const std::vector<uint8_t> vecSrc(c.nSrcW * c.nSrcH * 3, 0x60);
            std::vector<uint8_t> vecDst(nW * nH * 3, 0xE4);  // the adjusted white around the page
            tagBITMAP tagSrc = {0x5250, c.nSrcW, c.nSrcH, c.nSrcW * 3, 1, 24, const_cast<uint8_t*>(vecSrc.data())};
            tagBITMAP tagDst = {0x5250, nW, nH, nW * 3, 1, 24, vecDst.data()};
            const tagPAGE_PLACEMENT Place = {c.nCardW, 100, c.nLeft, c.nTop};
            ASSERT_TRUE(PlaceBmpOnTphWidth(&tagDst, &tagSrc, Place, c.nOffset));
            if (bTurned)
                RotateImage(vecDst.data(), vecDst.data(), nW * 3, nW, nH, nW * 3, nW, nH, 180.0f);
            ASSERT_TRUE(WhitenAroundPlacedPage(&tagDst, &tagSrc, Place, c.nOffset, bTurned));

            std::vector<uint8_t> vecWant(nW * nH * 3, 255);
            const int64_t nColumn = c.nOffset + TruncHalf(nW - c.nCardW) + c.nLeft;
            for (int64_t y = c.nTop; y < c.nTop + c.nSrcH && y < nH; ++y)
                for (int64_t x = std::max<int64_t>(nColumn, 0); x < nColumn + c.nSrcW && x < nW; ++x) {
                    const int64_t nPixel = bTurned ? (nH - 1 - y) * nW + (nW - 1 - x) : y * nW + x;
                    std::fill_n(vecWant.begin() + nPixel * 3, 3, uint8_t{0x60});
                }
            EXPECT_EQ(vecWant, vecDst);
        }
    }
    std::vector<uint8_t> vecSrc(12, 1), vecDst(48, 0xE4);
    tagBITMAP tagSrc = {0x5250, 2, 2, 6, 1, 24, vecSrc.data()};
    tagBITMAP tagDst = {0x5250, 4, 4, 12, 1, 24, vecDst.data()};
    EXPECT_FALSE(WhitenAroundPlacedPage(&tagDst, &tagSrc, {4, 4, INT64_MAX, 0}, 0, false));
    EXPECT_EQ(std::vector<uint8_t>(48, 0xE4), vecDst);
}

TEST(ImageFnTest, CopyBmpToTphWidthRefusesBadBitmaps) {
    std::vector<uint8_t> vecSrc(64, 1);
    std::vector<uint8_t> vecDst(64, 0x99);
    const tagBITMAP tagGoodSrc = {0x5250, 4, 2, 12, 1, 24, vecSrc.data()};
    const tagBITMAP tagGoodDst = {0x5250, 5, 2, 15, 1, 24, vecDst.data()};
    struct tagBAD_CASE {
        const char* lpName;
        tagBITMAP tagSrc;
        tagBITMAP tagDst;
    };
    tagBAD_CASE kCases[] = {
        {"null source bits", {0x5250, 4, 2, 12, 1, 24, nullptr}, tagGoodDst},
        {"null destination bits", tagGoodSrc, {0x5250, 5, 2, 15, 1, 24, nullptr}},
        {"pixel sizes differ", tagGoodSrc, {0x5250, 5, 2, 20, 1, 32, vecDst.data()}},
        {"zero bits per pixel", {0x5250, 4, 2, 12, 1, 0, vecSrc.data()}, {0x5250, 5, 2, 15, 1, 0, vecDst.data()}},
        {"bits not whole bytes", {0x5250, 4, 2, 12, 1, 12, vecSrc.data()}, {0x5250, 5, 2, 15, 1, 12, vecDst.data()}},
        {"source stride too small", {0x5250, 4, 2, 11, 1, 24, vecSrc.data()}, tagGoodDst},
        {"destination stride too small", tagGoodSrc, {0x5250, 5, 2, 14, 1, 24, vecDst.data()}},
        {"negative width", {0x5250, -4, 2, 12, 1, 24, vecSrc.data()}, tagGoodDst},
        {"negative height", tagGoodSrc, {0x5250, 5, -2, 15, 1, 24, vecDst.data()}},
    };
    for (auto& c : kCases) {
        SCOPED_TRACE(c.lpName);
        EXPECT_FALSE(CopyBmpToTphWidth(&c.tagDst, &c.tagSrc, 0));
        EXPECT_EQ(vecDst, std::vector<uint8_t>(64, 0x99));
    }
    tagBITMAP tagDst = tagGoodDst;
    EXPECT_FALSE(CopyBmpToTphWidth(&tagDst, nullptr, 0));
    EXPECT_FALSE(CopyBmpToTphWidth(nullptr, &tagGoodSrc, 0));
    EXPECT_EQ(vecDst, std::vector<uint8_t>(64, 0x99));
}

TEST(ImageFnTest, CopyBmpToTphWidthTracesPixelSizeAndEffectiveOffset) {
    CPrivateTrace trace;
    ASSERT_TRUE(trace.IsActive());
    std::vector<uint8_t> vecSrc(10 * 4, 0);
    std::vector<uint8_t> vecDst(24 * 4, 0);
    tagBITMAP tagSrc = {0x5250, 10, 1, 40, 1, 32, vecSrc.data()};
    tagBITMAP tagDst = {0x5250, 24, 1, 96, 1, 32, vecDst.data()};
    EXPECT_TRUE(CopyBmpToTphWidth(&tagDst, &tagSrc, -3));  // 7 - 3 = 4
    EXPECT_EQ(trace.Text(), "CopyBmpToTphWidth(0), nBytePerPixel = 4, nOffsetH = 4,\n");
}

// ---- dark-pixel black plane ------------------------------------------------

// Both builds of the K extraction: the processor's (AVX2 where there is
// AVX2) and the portable baseline.
struct tagK_PATH {
    const char* lpName;
    bool bBaseline;
};

const tagK_PATH kKPaths[] = {{"processor's build", false}, {"portable baseline", true}};

TEST(ImageFnTest, ExtractRGBToKMarksDarkPixelsOnly) {
    struct tagDARK_CASE {
        uint8_t byBlue, byGreen, byRed;
        uint16_t wLimit;
        int nWant;
    };
    const tagDARK_CASE kCases[] = {
        {20, 15, 15, 50, 255},   // sum 50: at the limit
        {20, 20, 11, 50, 0x10},  // sum 51: left as it was
        {0, 0, 0, 0, 255},      {255, 255, 255, 765, 255}, {255, 255, 255, 764, 0x10}, {255, 255, 255, 65535, 255},
    };
    for (const auto& path : kKPaths) {
        const CBaselineScope Scope(path.bBaseline);
        for (const auto& c : kCases) {
            // Two rows of two pixels, padded source rows.
            const uint8_t bySrc[2 * 8] = {c.byBlue, c.byGreen, c.byRed, c.byBlue, c.byGreen, c.byRed, 0, 0,
                                          c.byBlue, c.byGreen, c.byRed, c.byBlue, c.byGreen, c.byRed, 0, 0};
            uint8_t byK[5] = {0x10, 0x10, 0x10, 0x10, 0x77};
            ExtractRGBToK(bySrc, byK, 2, 2, 8, c.wLimit);
            EXPECT_EQ(std::vector<int>(byK, byK + 5), (std::vector<int>{c.nWant, c.nWant, c.nWant, c.nWant, 0x77}))
                << path.lpName << ": " << int(c.byBlue) << "," << int(c.byGreen) << "," << int(c.byRed) << " limit "
                << c.wLimit;
        }
        ExtractRGBToK(nullptr, nullptr, 2, 2, 8, 50);  // nothing to do, no crash
    }
}

// A byte of a sum that leaves nRest more bytes able to hold the remainder,
// chosen by byRandom.
uint8_t SplitOff(int nSum, int nRest, uint8_t byRandom) {
    const int nLow = std::max(0, nSum - 255 * nRest);
    const int nHigh = std::min(255, nSum);
    return static_cast<uint8_t>(nLow + byRandom % (nHigh - nLow + 1));
}

// Both builds against the plain rule on images whose pixel sums spread evenly
// over 0..765, at widths around the vector block of 16 pixels, with padded
// source rows, K bytes that already hold values, and limits at and around
// the largest sum.
TEST(ImageFnTest, ExtractRGBToKMatchesPlainRuleOnImages) {
    struct tagK_IMAGE {
        uint64_t dwWidth, dwHeight, dwPad;
    };
    const tagK_IMAGE kImages[] = {{1, 3, 0},  {15, 2, 1}, {16, 3, 0},  {17, 2, 5}, {31, 2, 0},
                                  {32, 2, 3}, {33, 4, 0}, {672, 5, 0}, {673, 3, 2}};
    const uint16_t kLimits[] = {0, 50, 400, 764, 765, 766, 65535};
    uint32_t dwSeed = 900;
    for (const auto& image : kImages) {
        const uint64_t dwStride = 3 * image.dwWidth + image.dwPad;
        std::vector<uint8_t> vecSrc = VlRef::RandomBytes(dwStride * image.dwHeight, dwSeed++);
        const std::vector<uint8_t> vecSums = VlRef::RandomBytes(2 * image.dwWidth * image.dwHeight, dwSeed++);
        for (uint64_t y = 0; y < image.dwHeight; ++y)
            for (uint64_t x = 0; x < image.dwWidth; ++x) {
                // A sum of 0..765 split into three bytes at random.
                const uint64_t n = y * image.dwWidth + x;
                const int nSum = (vecSums[2 * n] << 8 | vecSums[2 * n + 1]) % 766;
                uint8_t* p = &vecSrc[y * dwStride + 3 * x];
                p[0] = SplitOff(nSum, 2, p[0]);
                p[1] = SplitOff(nSum - p[0], 1, p[1]);
                p[2] = static_cast<uint8_t>(nSum - p[0] - p[1]);
            }
        const std::vector<uint8_t> vecKStart = VlRef::RandomBytes(image.dwWidth * image.dwHeight + 1, dwSeed++);
        for (const uint16_t wLimit : kLimits) {
            std::vector<uint8_t> vecWant = vecKStart;
            for (uint64_t y = 0; y < image.dwHeight; ++y)
                for (uint64_t x = 0; x < image.dwWidth; ++x) {
                    const uint8_t* p = &vecSrc[y * dwStride + 3 * x];
                    if (p[0] + p[1] + p[2] <= wLimit)
                        vecWant[y * image.dwWidth + x] = 255;
                }
            for (const auto& path : kKPaths) {
                SCOPED_TRACE(testing::Message()
                             << path.lpName << ", " << image.dwWidth << "x" << image.dwHeight << ", limit " << wLimit);
                const CBaselineScope Scope(path.bBaseline);
                std::vector<uint8_t> vecK = vecKStart;  // one byte beyond the plane stays
                ExtractRGBToK(vecSrc.data(), vecK.data(), image.dwWidth, image.dwHeight, dwStride, wLimit);
                ASSERT_EQ(vecK, vecWant);
            }
        }
    }
}

// ---- band of rows with dye -------------------------------------------------

struct tagBAND {
    uint64_t dwPlane, dwFirstRow, dwEndRow;
};  // rows [first, end) hold dye in that plane

struct tagSKIP_CASE {
    const char* lpName;
    uint64_t dwPlanes;
    std::vector<tagBAND> vecBands;
    uint64_t dwTop, dwBottom;
};

TEST(ImageFnTest, SkipBlankLineFindsTheBandWithDye) {
    const uint64_t W = 16, H = 420;
    const std::vector<tagSKIP_CASE> kCases = {
        {"colour in rows 100..299 of all planes", 3, {{0, 100, 300}, {1, 100, 300}, {2, 100, 300}}, 100, 300},
        {"empty yellow plane does not widen the band", 3, {{1, 100, 300}, {2, 100, 300}}, 100, 300},
        {"planes with different bands", 3, {{0, 50, 60}, {1, 200, 210}, {2, 120, 410}}, 50, 410},
        {"three empty planes", 3, {}, 0, 0},
        {"dye down to the last row", 3, {{2, 0, H}}, 0, H},
        {"single row", 3, {{1, 7, 8}}, 7, 8},
        {"one plane", 1, {{0, 30, 31}}, 30, 31},
        {"one plane ignores the planes after it", 1, {{1, 5, 400}}, 0, 0},
        {"two planes", 2, {{0, 10, 20}, {1, 300, 310}}, 10, 310},
        {"four planes", 4, {{3, 1, 2}, {0, 10, 20}}, 1, 20},
        {"no planes", 0, {{0, 10, 20}}, 0, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.lpName);
        std::vector<uint8_t> vecPlanes(4 * W * H, 0);
        for (const auto& b : c.vecBands) {
            // Dye in one byte of the first and of the last row of the band, a
            // different column each, plus a scattered byte in between.
            vecPlanes[b.dwPlane * W * H + b.dwFirstRow * W + 3] = 1;
            vecPlanes[b.dwPlane * W * H + (b.dwEndRow - 1) * W + W - 1] = 255;
            vecPlanes[b.dwPlane * W * H + ((b.dwFirstRow + b.dwEndRow) / 2) * W] = 9;
        }
        uint64_t dwTop = 12345, dwBottom = 12345;
        SkipBlankLine(vecPlanes.data(), W, H, c.dwPlanes, &dwTop, &dwBottom);
        EXPECT_EQ(dwTop, c.dwTop);
        EXPECT_EQ(dwBottom, c.dwBottom);
    }
}

TEST(ImageFnTest, SkipBlankLineWithoutPlanesGivesEmptyBand) {
    uint64_t dwTop = 5, dwBottom = 5;
    SkipBlankLine(nullptr, 16, 10, 3, &dwTop, &dwBottom);
    EXPECT_EQ(dwTop, 0u);
    EXPECT_EQ(dwBottom, 0u);
    const uint8_t byPlane[4] = {0, 1, 0, 0};
    SkipBlankLine(byPlane, 2, 2, 1, nullptr, nullptr);  // nowhere to store: nothing happens
    SkipBlankLine(byPlane, 0, 2, 1, &dwTop, &dwBottom);
    EXPECT_EQ(dwTop, 0u);
    EXPECT_EQ(dwBottom, 0u);
}

}  // namespace
