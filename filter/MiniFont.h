// CMiniFont: a 5 x 7 pixel font for the test card's text (capital letters,
// digits and the punctuation of dates, versions and model names), drawn
// into a 24-bit RGB page at a whole-number scale.
#ifndef VL_FILTER_MINIFONT_H
#define VL_FILTER_MINIFONT_H

#include <cstdint>

class CMiniFont {
public:
    static constexpr uint32_t kGlyphWidth = 5;
    static constexpr uint32_t kGlyphHeight = 7;
    // Pixels from one character to the next at scale 1.
    static constexpr uint32_t kAdvance = 6;

    // The seven rows of a character, the leftmost pixel in bit 4. Small
    // letters are drawn as capitals; a character without a glyph is drawn
    // as a filled box, so that it shows rather than vanishes.
    static const uint8_t* Glyph(char ch);

    // Width in pixels of lpText at nScale.
    static uint32_t TextWidth(const char* lpText, uint32_t nScale);

    // Draws lpText with its top left corner at (nX, nY) in colour abyRgb into
    // lpPage (nWidth x nHeight pixels, 3 bytes each, rows of 3 x nWidth
    // bytes); what falls outside the page is left out.
    static void DrawText(uint8_t* lpPage, uint32_t nWidth, uint32_t nHeight, uint32_t nX, uint32_t nY,
                         const char* lpText, uint32_t nScale, const uint8_t abyRgb[3]);
};

#endif  // VL_FILTER_MINIFONT_H
