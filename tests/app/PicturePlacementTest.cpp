// Where a picture lands on the card page, and the make and model that gives
// PAPPL's device id the PPD's manufacturer and model.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "CardAdvert.h"
#include "PicturePlacement.h"

namespace {

// A small card page, portrait like the card: 40 x 60 pixels at 300 dpi.
constexpr uint32_t kPageWidth = 40;
constexpr uint32_t kPageHeight = 60;

// A picture whose top half is red and bottom half blue: a turn shows where
// the red went.
std::vector<uint8_t> TwoTone(uint32_t nWidth, uint32_t nHeight) {
    std::vector<uint8_t> vecRgb(size_t(nWidth) * nHeight * 3u);
    for (uint32_t y = 0; y < nHeight; ++y)
        for (uint32_t x = 0; x < nWidth; ++x) {
            uint8_t* lp = &vecRgb[(size_t(y) * nWidth + x) * 3u];
            const bool bTop = y < nHeight / 2;
            lp[0] = bTop ? 250 : 0;
            lp[1] = 0;
            lp[2] = bTop ? 0 : 250;
        }
    return vecRgb;
}

// 'r', 'b' or 'w' for the page pixel at (x, y).
char Colour(const std::vector<uint8_t>& vecPage, uint32_t x, uint32_t y) {
    const uint8_t* lp = &vecPage[(size_t(y) * kPageWidth + x) * 3u];
    if (lp[0] == 255 && lp[1] == 255 && lp[2] == 255)
        return 'w';
    return lp[0] > lp[2] ? 'r' : 'b';
}

struct tagPLACE_CASE {
    const char* lpName;
    uint32_t nWidth, nHeight, nPpi;
    ePictureScaling nScaling;
    ePictureTurn nTurn;
    tagPICTURE_BOX Box;  // where the picture lands
    char chTopLeft;      // the colour at the box's top left and bottom right corners
    char chBottomRight;
};

const tagPLACE_CASE kCases[] = {
    // The card's own shape fills it, as it is.
    {"SameShape", 20, 30, 0, ePictureScaling::Fit, ePictureTurn::Auto, {0, 0, 40, 60}, 'r', 'b'},
    // Portrait, narrower than the card: fitted to the height, centred across.
    {"PortraitFit", 20, 60, 0, ePictureScaling::Fit, ePictureTurn::Auto, {10, 0, 20, 60}, 'r', 'b'},
    // Square: fitted to the width, centred top to bottom.
    {"SquareFit", 10, 10, 0, ePictureScaling::Fit, ePictureTurn::Auto, {0, 10, 40, 40}, 'r', 'b'},
    // Landscape: turned a quarter counter-clockwise, its top (red) on the left.
    {"LandscapeTurned", 60, 40, 0, ePictureScaling::Fit, ePictureTurn::Auto, {0, 0, 40, 60}, 'r', 'b'},
    {"LandscapeTurnedRight", 60, 40, 0, ePictureScaling::Fit, ePictureTurn::Right, {0, 0, 40, 60}, 'b', 'r'},
    {"LandscapeKeptFlat", 60, 40, 0, ePictureScaling::Fit, ePictureTurn::None, {0, 16, 40, 27}, 'r', 'b'},
    {"HalfTurn", 20, 30, 0, ePictureScaling::Fit, ePictureTurn::Half, {0, 0, 40, 60}, 'b', 'r'},
    // Fill covers the card and cuts the sides evenly.
    {"SquareFill", 10, 10, 0, ePictureScaling::Fill, ePictureTurn::Auto, {0, 0, 40, 60}, 'r', 'b'},
    // None: at its own resolution (600 ppi: half size), centred.
    {"NoneAtOwnResolution", 20, 40, 600, ePictureScaling::None, ePictureTurn::Auto, {15, 20, 10, 20}, 'r', 'b'},
    // Larger than the card at its resolution: centred, cut on every side.
    {"NoneLarger", 80, 120, 300, ePictureScaling::None, ePictureTurn::Auto, {0, 0, 40, 60}, 'r', 'b'},
};

void PrintTo(const tagPLACE_CASE& Case, std::ostream* lpOut) {
    *lpOut << Case.lpName;
}

class CPicturePlacementTest : public testing::TestWithParam<tagPLACE_CASE> {};

}  // namespace

TEST_P(CPicturePlacementTest, PlacesThePicture) {
    const tagPLACE_CASE& c = GetParam();
    const std::vector<uint8_t> vecPicture = TwoTone(c.nWidth, c.nHeight);
    tagRGB_PICTURE Picture;
    Picture.lpRgb = vecPicture.data();
    Picture.nWidth = c.nWidth;
    Picture.nHeight = c.nHeight;
    Picture.nPpi = c.nPpi;
    std::vector<uint8_t> vecPage;
    tagPICTURE_BOX Box;
    ASSERT_TRUE(CPicturePlacement(kPageWidth, kPageHeight, 300).Place(Picture, c.nScaling, c.nTurn, &vecPage, &Box));
    ASSERT_EQ(size_t(kPageWidth) * kPageHeight * 3u, vecPage.size());
    EXPECT_EQ(c.Box.nLeft, Box.nLeft);
    EXPECT_EQ(c.Box.nTop, Box.nTop);
    EXPECT_EQ(c.Box.nWidth, Box.nWidth);
    EXPECT_EQ(c.Box.nHeight, Box.nHeight);
    EXPECT_EQ(c.chTopLeft, Colour(vecPage, Box.nLeft, Box.nTop));
    EXPECT_EQ(c.chBottomRight, Colour(vecPage, Box.nLeft + Box.nWidth - 1, Box.nTop + Box.nHeight - 1));
    // White outside the box, picture inside it.
    for (uint32_t y = 0; y < kPageHeight; ++y)
        for (uint32_t x = 0; x < kPageWidth; ++x) {
            const bool bInside =
                x >= Box.nLeft && x < Box.nLeft + Box.nWidth && y >= Box.nTop && y < Box.nTop + Box.nHeight;
            ASSERT_EQ(bInside, Colour(vecPage, x, y) != 'w') << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Pictures, CPicturePlacementTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<tagPLACE_CASE>& Info) { return Info.param.lpName; });

TEST(CPicturePlacementTest, RefusesAPictureWithoutPixels) {
    const uint8_t abyPixel[3] = {0, 0, 0};
    std::vector<uint8_t> vecPage(5, 1);
    tagPICTURE_BOX Box;
    tagRGB_PICTURE Empty;
    Empty.lpRgb = abyPixel;
    Empty.nWidth = 0;
    Empty.nHeight = 1;
    EXPECT_FALSE(CPicturePlacement(kPageWidth, kPageHeight, 300)
                     .Place(Empty, ePictureScaling::Fit, ePictureTurn::Auto, &vecPage, &Box));
    EXPECT_TRUE(vecPage.empty());
}

TEST(CCardAdvertTest, MakeAndModelCarriesTheDeviceIdsManufacturerAndModel) {
    const struct {
        const char* lpDeviceId;
        const char* lpMakeAndModel;
    } kIds[] = {
        {"MFG:VL;MDL:Card C50;CLS:PRINTER;", "VL Card C50"},
        {"MANUFACTURER:VL;MODEL:Card C10", "VL Card C10"},
        {"CLS:PRINTER;MDL:Card C50;", ""},  // no manufacturer
        {"MFG:VL Card;MDL:C50;", ""},       // PAPPL would split the make
        {"", ""},
    };
    for (const auto& Id : kIds)
        EXPECT_EQ(Id.lpMakeAndModel, CCardAdvert::MakeAndModelOf(Id.lpDeviceId)) << Id.lpDeviceId;
}
