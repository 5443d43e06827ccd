// The builds of the tone tables' pixel walk (MapTableToImage in MapTable.h)
// for the kernel table.
#ifndef VL_IMAGING_MAPTABLEBUILDS_H
#define VL_IMAGING_MAPTABLEBUILDS_H

#include <cstdint>

#include "CpuFeatures.h"

// dwRows rows of dwWidth blue, green, red pixels, rows dwStride bytes apart
// in both buffers (which may be the same), each byte through the table of
// its place in the pixel. Every build gives the same bytes and touches no
// byte past a row's pixels.
using VlMapRowsFn = void (*)(const uint8_t (*lpLut)[256], const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwRows,
                             uint64_t dwWidth, uint64_t dwStride);

void MapRowsBaseline(const uint8_t (*lpLut)[256], const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwRows,
                     uint64_t dwWidth, uint64_t dwStride);
// 64 bytes at a time by byte permutes (MapTableAvx512.cpp). AVX2 has no
// build of its own: the baseline runs there.
VL_TARGET_AVX512VBMI void MapRowsAvx512(const uint8_t (*lpLut)[256], const uint8_t* lpSrc, uint8_t* lpDst,
                                        uint64_t dwRows, uint64_t dwWidth, uint64_t dwStride);

#endif  // VL_IMAGING_MAPTABLEBUILDS_H
