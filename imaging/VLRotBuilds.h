// The builds of the half turn of 3-byte pixels (VLRot.h) for the kernel table.
#ifndef VL_IMAGING_VLROTBUILDS_H
#define VL_IMAGING_VLROTBUILDS_H

#include <cstdint>

#include "CpuFeatures.h"

// Turns dwHeight rows of dwWidth 3-byte pixels by 180 degrees, from lpSrc
// into lpDst, or in place when the two are the same (one stride). Returns
// false, having written nothing, when the build cannot do it; every build
// that does it gives the same bytes.
using VlTurnHalf3Fn = bool (*)(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwSrcStride, uint64_t dwWidth,
                               uint64_t dwHeight, uint64_t dwDstStride);

// 21 pixels at a time by one byte permute, in place through a copy of one
// row, false when that row cannot be had (VLRotAvx512.cpp).
VL_TARGET_AVX512VBMI bool TurnHalf3Avx512(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwSrcStride, uint64_t dwWidth,
                                          uint64_t dwHeight, uint64_t dwDstStride);

#endif  // VL_IMAGING_VLROTBUILDS_H
