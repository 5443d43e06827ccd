// Where a picture lands on the card: the application lays every PNG, JPEG
// and PDF page out on a white card page itself, as the spooler's prefilters
// do for a PPD queue, and hands PAPPL's driver only whole card pages. A
// picture whose shape does not match the card's is turned upright, then
// fitted whole (white where it does not reach) or made to fill the card
// (cropped evenly on both sides), and centred.
#ifndef VL_APP_PICTUREPLACEMENT_H
#define VL_APP_PICTUREPLACEMENT_H

#include <cstdint>
#include <vector>

// How the picture is scaled onto the card.
enum class ePictureScaling {
    Fit,   // the whole picture, as large as the card allows
    Fill,  // the card covered, what sticks out cut off evenly
    None,  // at the picture's own resolution, centred
};

// How the picture is turned before scaling, in quarter turns
// counter-clockwise; Auto turns a landscape picture onto a portrait card
// (and a portrait one onto a landscape card) by one quarter.
enum class ePictureTurn { Auto, None, Left, Half, Right };

// A picture as RGB pixels, rows top to bottom without padding.
struct tagRGB_PICTURE {
    const uint8_t* lpRgb = nullptr;
    uint32_t nWidth = 0;
    uint32_t nHeight = 0;
    uint32_t nPpi = 0;  // its own resolution, 0 when unknown (Fit and Fill ignore it)
};

// The part of the card page the picture covers, in page pixels.
struct tagPICTURE_BOX {
    uint32_t nLeft = 0;
    uint32_t nTop = 0;
    uint32_t nWidth = 0;
    uint32_t nHeight = 0;
};

class CPicturePlacement {
public:
    // The card page: nPageWidth x nPageHeight pixels at nPageDpi.
    CPicturePlacement(uint32_t nPageWidth, uint32_t nPageHeight, uint32_t nPageDpi);

    // Lays the picture out on a white page of the card's size (3 bytes a
    // pixel) and gives the part it covers in *lpBox; false, with *lpPage
    // left empty, for a picture without pixels.
    bool Place(const tagRGB_PICTURE& Picture, ePictureScaling nScaling, ePictureTurn nTurn,
               std::vector<uint8_t>* lpPage, tagPICTURE_BOX* lpBox) const;

    // The quarter turns (0 to 3, counter-clockwise) a turn request comes to
    // for a picture of that size.
    int QuarterTurns(uint32_t nWidth, uint32_t nHeight, ePictureTurn nTurn) const;

private:
    uint32_t m_nPageWidth;
    uint32_t m_nPageHeight;
    uint32_t m_nPageDpi;
};

#endif  // VL_APP_PICTUREPLACEMENT_H
