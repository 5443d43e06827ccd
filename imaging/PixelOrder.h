// Byte order of the page's pixels: the raster delivers red, green, blue;
// every later stage reads blue, green, red.
#ifndef VL_IMAGING_PIXELORDER_H
#define VL_IMAGING_PIXELORDER_H

#include <cstdint>

// Swaps the first and third byte of every three-byte pixel of dwHeight rows
// of dwWidth pixels, rows dwStride bytes apart (at least 3 x dwWidth), in
// place. The bytes past each row's pixels are not touched. Swapping twice
// gives the image back.
void SwapRedBlue(uint8_t* lpBits, uint64_t dwWidth, uint64_t dwHeight, uint64_t dwStride);

#endif  // VL_IMAGING_PIXELORDER_H
