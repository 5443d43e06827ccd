// The builds of the red/blue swap (PixelOrder.h) for the kernel table, and
// the pixel loop they share.
#ifndef VL_IMAGING_PIXELORDERBUILDS_H
#define VL_IMAGING_PIXELORDERBUILDS_H

#include <cstdint>

#include "CpuFeatures.h"

// dwCount pixels from lpPixel on, one at a time.
VL_ALWAYS_INLINE void VlSwapPixels(uint8_t* lpPixel, uint64_t dwCount) {
    for (uint64_t x = 0; x < dwCount; ++x, lpPixel += 3) {
        const uint8_t byFirst = lpPixel[0];
        lpPixel[0] = lpPixel[2];
        lpPixel[2] = byFirst;
    }
}

// SwapRedBlue's arguments; every build gives the same bytes.
using VlSwapRowsFn = void (*)(uint8_t* lpBits, uint64_t dwWidth, uint64_t dwHeight, uint64_t dwStride);

void SwapRowsBaseline(uint8_t* lpBits, uint64_t dwWidth, uint64_t dwHeight, uint64_t dwStride);
// Blocks of 16 pixels by byte shuffles (PixelOrderAvx2.cpp).
VL_TARGET_AVX2 void SwapRowsAvx2(uint8_t* lpBits, uint64_t dwWidth, uint64_t dwHeight, uint64_t dwStride);

#endif  // VL_IMAGING_PIXELORDERBUILDS_H
