// CUPS raster streams for the tests and the fuzz seeds, written with libcups
// itself so that they are what the spooler hands the filter.
#ifndef VL_TESTS_SUPPORT_VLTESTRASTER_H
#define VL_TESTS_SUPPORT_VLTESTRASTER_H

#include <cups/raster.h>

#include <cstdint>
#include <vector>

// What a page's lines hold.
enum EVL_TEST_PIXELS {
    ePixelsNone,  // the header only, no lines
    ePixelsDark,  // a dark gradient, (x + y) % 64 per byte: every panel gets something to print
    ePixelsRamp,  // brighter ramps that differ per colour and per line
};

// One page: its size, 24 bits per pixel (RGB) or 32 (RGBA), copies, lines.
struct tagTEST_RASTER_PAGE {
    unsigned nWidth;
    unsigned nHeight;
    unsigned nBitsPerPixel = 24;
    unsigned nCopies = 1;
    EVL_TEST_PIXELS ePixels = ePixelsDark;
};

// The raster stream of the pages, written as Mode says (plain, compressed or
// PWG) at 300 dpi. False (with what was written so far) when libcups refused
// a header or a line.
bool MakeTestRaster(const std::vector<tagTEST_RASTER_PAGE>& vecPages, cups_mode_t Mode, std::vector<uint8_t>* lpRaster);

// The same, plain, for callers that need only the bytes.
std::vector<uint8_t> MakeRasterBytes(const std::vector<tagTEST_RASTER_PAGE>& vecPages);

#endif  // VL_TESTS_SUPPORT_VLTESTRASTER_H
