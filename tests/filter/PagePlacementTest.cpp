// Page placement from raster page headers as the spooler's prefilters write
// them for a CR-80 card (153.07 x 242.65 points) at 300 dpi.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "PagePlacement.h"

namespace {

struct tagHEADER_CASE {
    const char* lpName;
    unsigned nWidth, nHeight;  // cupsWidth, cupsHeight
    float aPageSize[2];        // cupsPageSize, points
    float aBox[4];             // cupsImagingBBox: left, bottom, right, top, points
    bool bPlaced;
    tagPAGE_PLACEMENT Want;  // card width and height, left, top, in dots
};

const tagHEADER_CASE kCases[] = {
    // a 512 x 600 photo fitted: card wide, centred top to bottom
    {"portrait photo fitted", 637, 747, {153.07f, 242.65f}, {0, 31.64f, 153.07f, 211.01f}, true, {638, 1011, 0, 132}},
    // a landscape photo turned and fitted: card high, a few dots in
    {"landscape photo fitted", 631, 1011, {153.07f, 242.65f}, {0.71f, 0, 152.36f, 242.65f}, true, {638, 1011, 3, 0}},
    {"square photo fitted", 637, 637, {153.07f, 242.65f}, {0, 44.79f, 153.07f, 197.86f}, true, {638, 1011, 0, 187}},
    // pages that fill the card, within the prefilters' rounding
    {"photo filled", 636, 1011, {153.07f, 242.65f}, {0.1f, 0, 152.97f, 242.65f}, false, {}},
    {"pdf page", 638, 1011, {153, 243}, {0, 0, 153, 243}, false, {}},
    {"larger than the card", 700, 1011, {153.07f, 242.65f}, {0, 0, 153.07f, 242.65f}, false, {}},
    // headers without a usable page size or box: printed as before
    {"no page size", 500, 500, {0, 0}, {0, 0, 0, 0}, false, {}},
    {"page size only, no box", 500, 500, {153.07f, 242.65f}, {0, 0, 0, 0}, false, {}},
    {"card beyond any card", 500, 500, {3000.0f, 242.65f}, {0, 0, 100, 100}, false, {}},
    {"page size not a number", 500, 500, {std::numeric_limits<float>::quiet_NaN(), 242.65f}, {0, 0, 10, 10}, false, {}},
    // a box that would put the page off the card keeps it on the card
    {"box beyond the card", 100, 100, {153.07f, 242.65f}, {500, -10, 600, 900}, true, {638, 1011, 538, 0}},
};

}  // namespace

TEST(PagePlacementTest, PlacesPagesSmallerThanTheCard) {
    for (const tagHEADER_CASE& c : kCases) {
        SCOPED_TRACE(c.lpName);
        cups_page_header2_t Header;
        memset(&Header, 0, sizeof(Header));
        Header.HWResolution[0] = Header.HWResolution[1] = 300;
        Header.cupsWidth = c.nWidth;
        Header.cupsHeight = c.nHeight;
        Header.cupsPageSize[0] = c.aPageSize[0];
        Header.cupsPageSize[1] = c.aPageSize[1];
        for (int i = 0; i < 4; ++i) {
            Header.cupsImagingBBox[i] = c.aBox[i];
            Header.ImagingBoundingBox[i] =
                std::isfinite(c.aBox[i]) ? static_cast<unsigned>(std::fmax(c.aBox[i], 0)) : 0;
        }
        tagPAGE_PLACEMENT Got = {-1, -1, -1, -1};
        ASSERT_EQ(c.bPlaced, GetPagePlacement(Header, &Got));
        if (!c.bPlaced)
            continue;
        EXPECT_EQ(c.Want.nCardWidth, Got.nCardWidth);
        EXPECT_EQ(c.Want.nCardHeight, Got.nCardHeight);
        EXPECT_EQ(c.Want.nLeft, Got.nLeft);
        EXPECT_EQ(c.Want.nTop, Got.nTop);
    }
}

// Older writers fill only the whole-point fields; a header without a
// resolution cannot be placed.
TEST(PagePlacementTest, UsesWholePointFieldsAndNeedsAResolution) {
    cups_page_header2_t Header;
    memset(&Header, 0, sizeof(Header));
    Header.HWResolution[0] = Header.HWResolution[1] = 300;
    Header.cupsWidth = 637;
    Header.cupsHeight = 747;
    Header.PageSize[0] = 153;
    Header.PageSize[1] = 243;
    const unsigned aBox[4] = {0, 31, 153, 211};
    memcpy(Header.ImagingBoundingBox, aBox, sizeof(aBox));
    tagPAGE_PLACEMENT Got = {};
    ASSERT_TRUE(GetPagePlacement(Header, &Got));
    EXPECT_EQ(638, Got.nCardWidth);
    EXPECT_EQ(1013, Got.nCardHeight);
    EXPECT_EQ(133, Got.nTop);

    Header.HWResolution[1] = 0;
    EXPECT_FALSE(GetPagePlacement(Header, &Got));
    EXPECT_FALSE(GetPagePlacement(Header, nullptr));
}
