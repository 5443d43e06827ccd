// The builds of the dark-pixel K extraction (ExtractRGBToK in ImageFn.h)
// for the kernel table, and the plain rule they share.
#ifndef VL_IMAGING_IMAGEFNBUILDS_H
#define VL_IMAGING_IMAGEFNBUILDS_H

#include <cstdint>

#include "CpuFeatures.h"

// The plain rule for pixels [dwFrom, dwWidth) of one row.
VL_ALWAYS_INLINE void VlExtractRowToK(const uint8_t* lpRow, uint8_t* lpK, uint64_t dwFrom, uint64_t dwWidth,
                                      uint16_t wLimit) {
    const uint8_t* lpPixel = lpRow + 3 * dwFrom;
    for (uint64_t x = dwFrom; x < dwWidth; ++x, lpPixel += 3)
        if (static_cast<unsigned>(lpPixel[0] + lpPixel[1] + lpPixel[2]) <= wLimit)
            lpK[x] = 255;
}

// ExtractRGBToK's arguments (both pointers set); every build gives the same bytes.
using VlExtractToKFn = void (*)(const uint8_t* lpSrc, uint8_t* lpK, uint64_t dwWidth, uint64_t dwHeight,
                                uint64_t dwSrcStride, uint16_t wLimit);

void ExtractRGBToKBaseline(const uint8_t* lpSrc, uint8_t* lpK, uint64_t dwWidth, uint64_t dwHeight,
                           uint64_t dwSrcStride, uint16_t wLimit);
// 16 pixels at a time (ImageFnAvx2.cpp).
VL_TARGET_AVX2 void ExtractRGBToKAvx2(const uint8_t* lpSrc, uint8_t* lpK, uint64_t dwWidth, uint64_t dwHeight,
                                      uint64_t dwSrcStride, uint16_t wLimit);

#endif  // VL_IMAGING_IMAGEFNBUILDS_H
