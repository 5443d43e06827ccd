// The card and the print head in one record: the CR-80 card's size, the
// head's width and resolution, and the unprintable rectangle of each card
// type and side. The image stages, the job engine, the sample card maker, the
// PPD generator and the printer application read it; the virtual printer keeps its own head width (it
// shares no code with the filter's printer side) and a test holds the two
// equal.
#ifndef VL_UTIL_CARDGEOMETRY_H
#define VL_UTIL_CARDGEOMETRY_H

#include <cstddef>
#include <cstdint>

// An unprintable rectangle of one card type and side, in print-head pixels;
// each range includes its start and excludes its end.
struct tagUNPRINTABLE_RECT {
    uint8_t byCardType;  // the CardType option's value
    bool bBack;
    int64_t nColumnStart;
    int64_t nColumnEnd;
    int64_t nRowStart;
    int64_t nRowEnd;
};

// Unprintable rectangles a card can carry at most.
constexpr size_t CARD_MAX_UNPRINTABLE = 5;

struct tagCARD_GEOMETRY {
    double dWidthMm;       // the card's short side, across the head
    double dHeightMm;      // its long side, the feed direction
    uint32_t dwDpi;        // the head's resolution, both directions
    uint32_t dwHeadWidth;  // pixels across the print head
    uint32_t dwPageWidth;  // the card in pixels at dwDpi, rounded
    uint32_t dwPageHeight;
    tagUNPRINTABLE_RECT Unprintable[CARD_MAX_UNPRINTABLE];
    double dMarginMm;        // the edge the head cannot reach, all round
    const char* lpName;      // the card's English name in the print dialog
    const char* lpPwgMedia;  // its PWG self-describing media name, for IPP
};

// A CR-80 card (54 x 85.6 mm) fed short side first under a 672-pixel head at
// 300 dpi: a 638 x 1011 page, printed to its edges (the filter masks what
// must stay white itself). Card type 1 is a small contact chip, 2 a large
// one on the front, 3 a magnetic stripe along the back, 4 both.
constexpr tagCARD_GEOMETRY kCardGeometry = {
    54.0,
    85.6,
    300,
    672,
    638,
    1011,
    {
        {1, false, 346, 417, 130, 236},
        {2, false, 298, 428, 118, 248},
        {3, true, 446, 593, 0, 1014},
        {4, false, 298, 428, 118, 248},
        {4, true, 446, 593, 0, 1014},
    },
    0.0,
    "CR-80 Card",
    "om_cr80_54x85.6mm",
};

// The page sizes are the card's millimetres at the head's resolution,
// rounded to the nearest pixel.
static_assert(kCardGeometry.dwPageWidth ==
                  static_cast<uint32_t>(kCardGeometry.dWidthMm / 25.4 * kCardGeometry.dwDpi + 0.5),
              "page width");
static_assert(kCardGeometry.dwPageHeight ==
                  static_cast<uint32_t>(kCardGeometry.dHeightMm / 25.4 * kCardGeometry.dwDpi + 0.5),
              "page height");
static_assert(kCardGeometry.dwPageWidth <= kCardGeometry.dwHeadWidth, "the card fits under the head");

#endif  // VL_UTIL_CARDGEOMETRY_H
