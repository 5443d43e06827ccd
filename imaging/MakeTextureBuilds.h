// The builds of the resin texture's grey conversion (ConvertColor2Gray in
// MakeTexture.h) for the kernel table, and the formula they share.
#ifndef VL_IMAGING_MAKETEXTUREBUILDS_H
#define VL_IMAGING_MAKETEXTUREBUILDS_H

#include <cstdint>

#include "CpuFeatures.h"

// The grey of pixels [dwFrom, dwWidth) of one row by the formula.
VL_ALWAYS_INLINE void VlGreyRowTail(const uint8_t* lpRow, uint8_t* lpK, uint64_t dwFrom, uint64_t dwWidth) {
    const uint8_t* lpPixel = lpRow + 3 * dwFrom;
    for (uint64_t x = dwFrom; x < dwWidth; ++x, lpPixel += 3)
        lpK[x] = static_cast<uint8_t>((lpPixel[0] + 6 * lpPixel[1] + 3 * lpPixel[2]) / 10);
}

// The vector builds divide the weighted sums (at most 2550) by 10 as
// (sum x 52429) >> 19, which equals sum / 10 for every sum below 43690: the
// high 16 bits of the product, shifted right by 3.
constexpr int16_t kVlTenthMultiplier = static_cast<int16_t>(52429);
constexpr int kVlTenthShift = 3;

// ConvertColor2Gray's arguments (both pointers set): dwHeight rows of dwWidth
// 3-byte pixels into K rows of dwWidth bytes. Every build reads no byte
// beyond a row's pixels and gives the same bytes.
using VlGreyRowsFn = void (*)(const uint8_t* lpSrc, uint64_t dwWidth, uint64_t dwHeight, uint64_t dwSrcStride,
                              uint8_t* lpK);

void GreyRowsBaseline(const uint8_t* lpSrc, uint64_t dwWidth, uint64_t dwHeight, uint64_t dwSrcStride, uint8_t* lpK);
// 32 pixels a step by shuffles and horizontal adds (MakeTextureAvx2.cpp).
VL_TARGET_AVX2 void GreyRowsAvx2(const uint8_t* lpSrc, uint64_t dwWidth, uint64_t dwHeight, uint64_t dwSrcStride,
                                 uint8_t* lpK);
// 32 pixels a step split by byte permutes (MakeTextureAvx512.cpp).
VL_TARGET_AVX512VBMI void GreyRowsAvx512(const uint8_t* lpSrc, uint64_t dwWidth, uint64_t dwHeight,
                                         uint64_t dwSrcStride, uint8_t* lpK);

#endif  // VL_IMAGING_MAKETEXTUREBUILDS_H
