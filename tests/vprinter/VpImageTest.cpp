// Pictures of the virtual printer: a card of solid panels gives the expected
// preview and panel pixels, read back from the PNG files.
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "CardGeometry.h"
#include "VlTestPicture.h"
#include "VpImage.h"
#include "VpPrinter.h"
#include "VpStreamBuilder.h"
#include "VpTempDir.h"

namespace {

std::vector<int> PixelAt(const tagPICTURE& Picture, uint32_t dwX, uint32_t dwY) {
    const uint8_t* lp = &Picture.vecRgb[(static_cast<size_t>(dwY) * Picture.nWidth + dwX) * 3];
    return {lp[0], lp[1], lp[2]};
}

// Dye taken from white, then resin covering K/255 of what is left.
std::vector<int> Expected(int nY, int nM, int nC, int nK) {
    auto Channel = [nK](int nDye) { return static_cast<int>(std::lround((255.0 - nDye) * (255.0 - nK) / 255.0)); };
    return {Channel(nC), Channel(nM), Channel(nY)};
}

class CVpImageTest : public CVpTempDirTest {};

}  // namespace

TEST_F(CVpImageTest, SolidPanelsGiveExpectedPreviewPixels) {
    struct tagSOLID_CASE {
        const char* lpName;
        int nY, nM, nC, nK;  // -1: panel not sent
    };
    const tagSOLID_CASE kCases[] = {
        {"yellow only", 255, -1, -1, -1},
        {"cyan and magenta", 0, 64, 128, -1},
        {"all three dyes in between", 30, 140, 200, 0},
        {"full resin over colour", 90, 90, 90, 255},
        {"half resin over magenta", 0, 255, 0, 128},
    };
    uint32_t dwCard = 0;
    CVpPrinter Printer(tagVP_OPTIONS(), m_strDir);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.lpName);
        // 10 print lines; the panels cover lines 2 to 7.
        std::vector<tagVP_JOB_PANEL> vecPanels;
        const int anValue[4] = {c.nY, c.nM, c.nC, c.nK};
        const uint16_t awSelect[4] = {0x8202, 0x8203, 0x8204, 0x8206};
        for (int i = 0; i < 4; ++i)
            if (anValue[i] >= 0)
                vecPanels.push_back({awSelect[i], 2, 6, static_cast<uint8_t>(anValue[i])});
        const VlBytes vecStream = VpStreamOf(VpOneCardJob(vecPanels, static_cast<uint16_t>(++dwCard), 10, 0x17, 0));
        Printer.Feed(vecStream.data(), vecStream.size());

        tagPICTURE Preview;
        const std::string strBase = m_strDir + "/card-" + std::to_string(dwCard) + "-front";
        ASSERT_TRUE(ReadPng(strBase + ".png", &Preview));
        EXPECT_EQ(672, Preview.nWidth);
        EXPECT_EQ(10, Preview.nHeight);
        const std::vector<int> vecWant =
            Expected(std::max(c.nY, 0), std::max(c.nM, 0), std::max(c.nC, 0), std::max(c.nK, 0));
        for (uint32_t dwX : {0u, 335u, 671u}) {
            EXPECT_EQ(vecWant, PixelAt(Preview, dwX, 2));
            EXPECT_EQ(vecWant, PixelAt(Preview, dwX, 7));
            // Lines no panel covers stay white.
            EXPECT_EQ((std::vector<int>{255, 255, 255}), PixelAt(Preview, dwX, 1));
            EXPECT_EQ((std::vector<int>{255, 255, 255}), PixelAt(Preview, dwX, 8));
        }
        // Each panel on its own, in its own ink.
        if (c.nY >= 0) {
            tagPICTURE Yellow;
            ASSERT_TRUE(ReadPng(strBase + "-yellow.png", &Yellow));
            EXPECT_EQ(6, Yellow.nHeight);
            EXPECT_EQ((std::vector<int>{255, 255, 255 - c.nY}), PixelAt(Yellow, 100, 0));
        }
        if (c.nC >= 0) {
            tagPICTURE Cyan;
            ASSERT_TRUE(ReadPng(strBase + "-cyan.png", &Cyan));
            EXPECT_EQ((std::vector<int>{255 - c.nC, 255, 255}), PixelAt(Cyan, 100, 5));
        }
    }
}

TEST_F(CVpImageTest, BackOvercoatIsItsOwnMaskAndLeavesPreviewWhite) {
    CVpPrinter Printer(tagVP_OPTIONS(), m_strDir);
    const VlBytes vecStream = VpStreamOf(VpOneCardJob({{0x820F, 0, 4, 255}}, 1, 4, 0, 0x80));
    Printer.Feed(vecStream.data(), vecStream.size());
    tagPICTURE Preview, Mask;
    ASSERT_TRUE(ReadPng(m_strDir + "/card-1-back.png", &Preview));
    ASSERT_TRUE(ReadPng(m_strDir + "/card-1-back-overcoat.png", &Mask));
    EXPECT_EQ((std::vector<int>{255, 255, 255}), PixelAt(Preview, 10, 1));
    EXPECT_EQ((std::vector<int>{0, 0, 0}), PixelAt(Mask, 10, 1));
    std::string strError;
    ASSERT_TRUE(Printer.Finish(&strError));
    const auto& jPictures = Printer.Report()["jobs"][0]["pictures"];
    EXPECT_EQ("card-1-back.png", jPictures["back"]);
    EXPECT_EQ("card-1-back-overcoat.png", jPictures["back_overcoat"]);
    EXPECT_FALSE(jPictures.contains("front"));
}

TEST(CVpComposeTest, PanelDataShorterThanItsLinesLeavesTheRestWhite) {
    tagVP_PANEL aPanels[VP_PANEL_COUNT];
    aPanels[VP_PANEL_K].bPresent = true;
    aPanels[VP_PANEL_K].wStartLine = 1;
    aPanels[VP_PANEL_K].wLines = 3;
    aPanels[VP_PANEL_K].vecData.assign(VP_HEAD_WIDTH + 10, 255);  // one line and 10 pixels
    const uint32_t dwHeight = VpSideHeight(aPanels, 2);
    ASSERT_EQ(4u, dwHeight);
    std::vector<uint8_t> vecRgb(dwHeight * VP_HEAD_WIDTH * 3, 7);
    VpComposePreview(aPanels, dwHeight, vecRgb.data());
    auto At = [&](uint32_t dwX, uint32_t dwY) { return vecRgb[(dwY * VP_HEAD_WIDTH + dwX) * 3]; };
    EXPECT_EQ(255, At(0, 0));
    EXPECT_EQ(0, At(671, 1));
    EXPECT_EQ(0, At(9, 2));
    EXPECT_EQ(255, At(10, 2));
    EXPECT_EQ(255, At(0, 3));
    std::vector<uint8_t> vecPanel;
    EXPECT_EQ(1u, VpRenderPanel(aPanels[VP_PANEL_K], VP_PANEL_K, &vecPanel));
    EXPECT_EQ(VP_HEAD_WIDTH * 3u, vecPanel.size());
}

// The virtual printer keeps its own head width, so that a data block of the
// wrong line length is caught by a parser that shares nothing with the
// filter; it must still be the head of the card geometry the filter prints by.
TEST(CVpComposeTest, HeadWidthIsTheCardGeometryHead) {
    EXPECT_EQ(kCardGeometry.dwHeadWidth, VP_HEAD_WIDTH);
}
