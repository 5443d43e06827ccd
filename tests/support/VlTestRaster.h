// CUPS raster streams for the tests and the fuzz seeds, written with libcups
// itself so that they are what the spooler hands the filter. Every test
// raster is written here: into memory, into a file, plain, compressed, PWG
// or Apple, from generated lines or from a picture.
#ifndef VL_TESTS_SUPPORT_VLTESTRASTER_H
#define VL_TESTS_SUPPORT_VLTESTRASTER_H

#include <cups/raster.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "VlTestPicture.h"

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

// Fills line nLine (from 0) of a page; lpLine holds cupsBytesPerLine bytes.
using VlRasterLineFn = std::function<void(unsigned nLine, uint8_t* lpLine)>;

// One page as it goes into the stream: its header as the caller wants it,
// and its lines (none, header only, when FillLine is empty).
struct tagRASTER_PAGE_OUT {
    cups_page_header2_t Header;
    VlRasterLineFn FillLine;
};

// The header of a chunked 8-bit RGB (24 bits per pixel) or RGBA (32) page
// at 300 dpi, nCopies copies.
cups_page_header2_t VlRgbPageHeader(unsigned nWidth, unsigned nHeight, unsigned nBitsPerPixel = 24,
                                    unsigned nCopies = 1);

// The lines of a picture, 3 bytes per pixel; the page's header must be
// 24-bit and as wide as the picture, and the picture must outlive the page.
VlRasterLineFn VlPictureLines(const tagPICTURE& Picture);

// A page of the picture: an RGB header of its size and its lines.
tagRASTER_PAGE_OUT VlPicturePage(const tagPICTURE& Picture, unsigned nCopies = 1);

// Writes the pages into an open stream. False at the first header or line
// libcups refused, or a line longer than its header allows.
bool VlWriteRasterPages(cups_raster_t* lpRaster, const std::vector<tagRASTER_PAGE_OUT>& vecPages);

// The stream of the pages written as Mode says (CUPS_RASTER_WRITE,
// _COMPRESSED, _PWG or _APPLE) into *lpRaster (with what was written so far
// when it fails) or into the file strPath.
bool VlWriteRasterBytes(cups_mode_t Mode, const std::vector<tagRASTER_PAGE_OUT>& vecPages,
                        std::vector<uint8_t>* lpRaster);
bool VlWriteRasterFile(const std::string& strPath, cups_mode_t Mode, const std::vector<tagRASTER_PAGE_OUT>& vecPages);

// The raster stream of the pages, written as Mode says at 300 dpi. False
// (with what was written so far) when libcups refused a header or a line.
bool MakeTestRaster(const std::vector<tagTEST_RASTER_PAGE>& vecPages, cups_mode_t Mode, std::vector<uint8_t>* lpRaster);

// The same, plain, for callers that need only the bytes.
std::vector<uint8_t> MakeRasterBytes(const std::vector<tagTEST_RASTER_PAGE>& vecPages);

#endif  // VL_TESTS_SUPPORT_VLTESTRASTER_H
