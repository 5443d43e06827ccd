// The builds of the colour conversion's table path (ClrCvt.h) for the
// kernel table: the grid of the colour table and the one build beside the
// portable loop.
#ifndef VL_IMAGING_CLRCVTBUILDS_H
#define VL_IMAGING_CLRCVTBUILDS_H

#include <cstdint>

#include "CpuFeatures.h"

// The colour table's grid: 33 points per axis, red fastest.
constexpr int kVlClrGrid = 33;
constexpr int kVlClrPlaneEntries = kVlClrGrid * kVlClrGrid;                 // 1089
constexpr uint32_t kVlClrCornerStep = 1 + kVlClrGrid + kVlClrPlaneEntries;  // (+1, +1, +1)

// dwHeight rows of dwWidth pixels into the yellow, magenta and cyan planes
// (rows dwPlaneStride bytes apart) through the built-in table; every build
// gives the same bytes.
using VlConvertPlanesFn = void (*)(const uint8_t* lpSrc, uint8_t* lpYellow, uint8_t* lpMagenta, uint8_t* lpCyan,
                                   uint64_t dwSrcStride, uint64_t dwWidth, uint64_t dwHeight, uint64_t dwPlaneStride);

// 8 pixels at a time (ClrCvtAvx2.cpp), for pixels of BPP bytes (3 or 4) with
// red, green and blue at RPOS, GPOS and BPOS; built for the six layouts of
// CClrCvt::Convert.
template <int BPP, int RPOS, int GPOS, int BPOS>
VL_TARGET_AVX2 void ConvertWithTableAvx2(const uint8_t* lpSrc, uint8_t* lpYellow, uint8_t* lpMagenta, uint8_t* lpCyan,
                                         uint64_t dwSrcStride, uint64_t dwWidth, uint64_t dwHeight,
                                         uint64_t dwPlaneStride);

#endif  // VL_IMAGING_CLRCVTBUILDS_H
