// CTestCard: the elements an operator reads on the test card are where the
// card says they are, in the colours that send them to the right panels,
// and its raster stream holds the front and the back as two card pages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "MiniFont.h"
#include "TestCard.h"

namespace {

constexpr uint32_t W = CTestCard::kWidth;
constexpr uint32_t H = CTestCard::kHeight;

struct tagRGB {
    uint8_t r, g, b;
    bool operator==(const tagRGB& o) const { return r == o.r && g == o.g && b == o.b; }
};

tagRGB At(const std::vector<uint8_t>& vecPage, uint32_t x, uint32_t y) {
    const uint8_t* lp = &vecPage[(static_cast<size_t>(y) * W + x) * 3];
    return {lp[0], lp[1], lp[2]};
}

// Pixels of the row that are pure black (what goes to the resin panel).
uint32_t BlackInRow(const std::vector<uint8_t>& vecPage, uint32_t y, uint32_t x0 = 0, uint32_t x1 = W) {
    uint32_t n = 0;
    for (uint32_t x = x0; x < x1; ++x)
        n += At(vecPage, x, y) == tagRGB{0, 0, 0};
    return n;
}

// Rows whose whole width is pure black, from the top.
std::vector<uint32_t> FullBlackRows(const std::vector<uint8_t>& vecPage) {
    std::vector<uint32_t> vecRows;
    for (uint32_t y = 0; y < H; ++y)
        if (BlackInRow(vecPage, y) == W)
            vecRows.push_back(y);
    return vecRows;
}

const tagTEST_CARD_TEXT kText = {"VL-Card C50", "1.2.3", "2026-12-13 15:20"};

}  // namespace

TEST(CTestCardTest, FrontShowsStepsLinesRulerEdgesAndText) {
    const std::vector<uint8_t> vecFront = CTestCard(kText).Front();
    ASSERT_EQ(static_cast<size_t>(W) * H * 3, vecFront.size());
    // The head's edges: first and last column black from top to bottom.
    for (uint32_t y = 0; y < H; ++y) {
        ASSERT_EQ((tagRGB{0, 0, 0}), At(vecFront, 0, y)) << y;
        ASSERT_EQ((tagRGB{0, 0, 0}), At(vecFront, W - 1, y)) << y;
    }
    // Colour steps: somewhere a full cyan, magenta, yellow, red, green and
    // blue, and a grey scale of at least 11 greys from white to black.
    const tagRGB kFull[] = {{0, 255, 255}, {255, 0, 255}, {255, 255, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    std::vector<bool> vecSeen(6, false);
    std::vector<bool> vecGreys(256, false);
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 1; x + 1 < W; ++x) {
            const tagRGB c = At(vecFront, x, y);
            for (size_t n = 0; n < 6; ++n)
                vecSeen[n] = vecSeen[n] || c == kFull[n];
            if (c.r == c.g && c.g == c.b)
                vecGreys[c.r] = true;
        }
    for (size_t n = 0; n < 6; ++n)
        EXPECT_TRUE(vecSeen[n]) << "full step " << n;
    int nGreys = 0;
    for (bool b : vecGreys)
        nGreys += b;
    EXPECT_GE(nGreys, 11);
    // Lines across the head 1, 2, 3 and 4 pixels thick, the ruler's base
    // line and the black band below them: runs of whole black rows in that
    // order (the first and last row are the edge frame).
    const std::vector<uint32_t> vecRows = FullBlackRows(vecFront);
    std::vector<uint32_t> vecRuns;
    for (size_t n = 0; n < vecRows.size(); ++n) {
        if (n == 0 || vecRows[n] != vecRows[n - 1] + 1)
            vecRuns.push_back(0);
        ++vecRuns.back();
    }
    ASSERT_EQ(8u, vecRuns.size());
    EXPECT_EQ(std::vector<uint32_t>({1, 1, 2, 3, 4, 1}), std::vector<uint32_t>(vecRuns.begin(), vecRuns.begin() + 6));
    EXPECT_GE(vecRuns[6], 30u);  // the head band
    EXPECT_EQ(1u, vecRuns[7]);
    // The ruler's centre line is in the middle of the card.
    uint32_t nCentreRun = 0;
    for (uint32_t y = 0; y < H; ++y)
        nCentreRun = At(vecFront, W / 2, y) == tagRGB{0, 0, 0} && At(vecFront, W / 2 + 2, y) == tagRGB{255, 255, 255}
                         ? nCentreRun + 1
                         : nCentreRun;
    EXPECT_GE(nCentreRun, 60u);
}

TEST(CTestCardTest, TextNamesModelVersionAndDateInPureBlack) {
    // The card drawn with other texts differs exactly where those texts are,
    // and only in pure black and white.
    const std::vector<uint8_t> vecA = CTestCard(kText).Front();
    const std::vector<uint8_t> vecB = CTestCard({"X", "9", "1999-01-01 00:00"}).Front();
    const std::vector<uint8_t> vecBackA = CTestCard(kText).Back();
    const std::vector<uint8_t> vecBackB = CTestCard({"X", "9", "1999-01-01 00:00"}).Back();
    for (const auto& Pair : {std::make_pair(&vecA, &vecB), std::make_pair(&vecBackA, &vecBackB)}) {
        size_t nDiffer = 0;
        for (size_t n = 0; n < Pair.first->size(); n += 3) {
            if ((*Pair.first)[n] == (*Pair.second)[n])
                continue;
            ++nDiffer;
            for (const std::vector<uint8_t>* lp : {Pair.first, Pair.second})
                ASSERT_TRUE((*lp)[n] == 0 || (*lp)[n] == 255) << n;
        }
        EXPECT_GT(nDiffer, 100u);
    }
    // The back holds black text and nothing in colour.
    size_t nBlack = 0;
    for (size_t n = 0; n < vecBackA.size(); n += 3) {
        ASSERT_TRUE(vecBackA[n] == vecBackA[n + 1] && vecBackA[n + 1] == vecBackA[n + 2]) << n;
        nBlack += vecBackA[n] == 0;
    }
    EXPECT_GT(nBlack, 1000u);
}

TEST(CTestCardTest, RasterHoldsFrontAndBackAsCardPages) {
    for (const cups_mode_t nMode : {CUPS_RASTER_WRITE, CUPS_RASTER_WRITE_PWG}) {
        SCOPED_TRACE(static_cast<int>(nMode));
        FILE* lpFile = tmpfile();
        ASSERT_NE(nullptr, lpFile);
        const CTestCard Card(kText);
        ASSERT_TRUE(Card.WriteRaster(fileno(lpFile), nMode));
        ASSERT_EQ(0, lseek(fileno(lpFile), 0, SEEK_SET));
        cups_raster_t* lpRaster = cupsRasterOpen(fileno(lpFile), CUPS_RASTER_READ);
        ASSERT_NE(nullptr, lpRaster);
        cups_page_header2_t Header;
        std::vector<std::vector<uint8_t>> vecPages;
        while (cupsRasterReadHeader2(lpRaster, &Header)) {
            EXPECT_EQ(W, Header.cupsWidth);
            EXPECT_EQ(H, Header.cupsHeight);
            EXPECT_EQ(24u, Header.cupsBitsPerPixel);
            EXPECT_EQ(300u, Header.HWResolution[0]);
            std::vector<uint8_t> vecPixels(static_cast<size_t>(W) * H * 3);
            ASSERT_EQ(vecPixels.size(),
                      cupsRasterReadPixels(lpRaster, vecPixels.data(), static_cast<unsigned>(vecPixels.size())));
            vecPages.push_back(std::move(vecPixels));
        }
        cupsRasterClose(lpRaster);
        fclose(lpFile);
        ASSERT_EQ(2u, vecPages.size());
        EXPECT_EQ(Card.Front(), vecPages[0]);
        EXPECT_EQ(Card.Back(), vecPages[1]);
    }
}

TEST(CMiniFontTest, DrawsInsideThePageOnly) {
    // Text that runs off the page's right and bottom edge is cut there.
    std::vector<uint8_t> vecPage(20 * 10 * 3, 255);
    const uint8_t abyBlack[3] = {0, 0, 0};
    CMiniFont::DrawText(vecPage.data(), 20, 10, 15, 5, "HH", 2, abyBlack);
    // Of the first 'H' (a full column, two empty ones at scale 2) only x 15
    // to 19 and y 5 to 9 are on the page: its left column, 2 x 5 pixels.
    size_t nBlack = 0;
    for (size_t n = 0; n < vecPage.size(); n += 3)
        nBlack += vecPage[n] == 0;
    EXPECT_EQ(10u, nBlack);
    for (uint32_t y = 5; y < 10; ++y)
        EXPECT_EQ(0, vecPage[(y * 20 + 16) * 3]) << y;
    EXPECT_EQ(22u, CMiniFont::TextWidth("HH", 2));
    EXPECT_EQ(0u, CMiniFont::TextWidth("", 3));
    // A character without a glyph shows as a box, not as nothing.
    EXPECT_NE(CMiniFont::Glyph(' '), CMiniFont::Glyph('~'));
    EXPECT_EQ(CMiniFont::Glyph('A'), CMiniFont::Glyph('a'));
}
