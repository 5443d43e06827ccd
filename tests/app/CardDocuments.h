// Test documents for the printer application: a card in PNG and JPEG, and
// card pages as PWG raster, at 300 dpi and the card's size. The top half of
// each page has one colour, the bottom half another, so a preview shows
// which page and which way up it arrived.
#ifndef VL_TESTS_APP_CARDDOCUMENTS_H
#define VL_TESTS_APP_CARDDOCUMENTS_H

#include <cstdint>
#include <string>
#include <vector>

struct tagPAGE_COLOURS {
    uint8_t abyTop[3];
    uint8_t abyBottom[3];
};

// 638 x 1011 pixels: CR-80 at 300 dpi.
constexpr int kDocWidth = 638;
constexpr int kDocHeight = 1011;

bool VlWriteCardPng(const std::string& strPath, const tagPAGE_COLOURS& Colours);
bool VlWriteCardJpeg(const std::string& strPath, const tagPAGE_COLOURS& Colours);
// One page per entry, sRGB 8-bit, 300 dpi; two-sided pages when bTwoSided.
// As PWG raster, or as Apple raster (image/urf) when bApple.
bool VlWriteCardPwg(const std::string& strPath, const std::vector<tagPAGE_COLOURS>& vecPages, bool bTwoSided,
                    bool bApple = false);

// Mean red, green and blue of the top and bottom halves of a PNG file.
bool VlPngHalves(const std::string& strPath, double* lpTop, double* lpBottom);

#endif  // VL_TESTS_APP_CARDDOCUMENTS_H
