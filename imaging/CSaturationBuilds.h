// The builds of the saturation's pixel walk (CSaturation.h) for the kernel
// table, and the one-pixel formula every build gives the bytes of.
#ifndef VL_IMAGING_CSATURATIONBUILDS_H
#define VL_IMAGING_CSATURATIONBUILDS_H

#include <atomic>
#include <cstdint>

#include "CpuFeatures.h"

// One walk over the pixels: dwRows rows of dwWidth pixels, byPixelStep bytes
// apart, the colour bytes at byOffsetA, byOffsetB and byOffsetC; rows
// dwStride bytes apart in both buffers, which may be the same. With lpLut
// (byPixelStep tables of 256 bytes) each colour byte goes through the table
// of its offset first. lpPairs is the pair table (CSaturation.h).
struct tagSATURATION_WALK {
    const double* lpPairs;
    const uint8_t* lpSrc;
    uint8_t* lpDst;
    uint64_t dwRows;
    uint64_t dwWidth;
    uint64_t dwStride;
    uint8_t byPixelStep;
    uint8_t byOffsetA;
    uint8_t byOffsetB;
    uint8_t byOffsetC;
    const uint8_t (*lpLut)[256];
    const std::atomic<uint8_t>* lpStop;  // set: end after the current row
};

// A walk; returns 1 when every row was done, 0 when a stop was asked for
// (the rows done stay written). The vector builds take only pixels of 3 or
// 4 bytes with three different offsets; all builds give the same bytes.
using VlSaturateRowsFn = int64_t (*)(const tagSATURATION_WALK& Walk);

int64_t SaturateRowsBaseline(const tagSATURATION_WALK& Walk);
// Eight pixels at a time (CSaturationAvx2.cpp).
VL_TARGET_AVX2 int64_t SaturateRowsAvx2(const tagSATURATION_WALK& Walk);
// Sixteen pixels at a time, the tables by byte permutes (CSaturationAvx512.cpp).
VL_TARGET_AVX512VBMI int64_t SaturateRowsAvx512(const tagSATURATION_WALK& Walk);

// One pixel: its three bytes (already through the tables when mapped)
// ranked, and the new bytes written at their offsets of lpD.
VL_ALWAYS_INLINE void VlSaturatePixel(const double* lpPairs, int nX, int nY, int nZ, uint8_t* lpD, uint8_t byOffsetA,
                                      uint8_t byOffsetB, uint8_t byOffsetC) {
    // Rank the three bytes with strict comparisons; ties keep the order
    // below, which decides which byte takes which formula.
    int nMax, nMid, nMin;
    uint8_t byMax, byMid, byMin;
    if (nX > nY) {
        if (nX > nZ) {
            if (nY > nZ) {
                nMax = nX, nMid = nY, nMin = nZ, byMax = byOffsetA, byMid = byOffsetB, byMin = byOffsetC;
            } else {
                nMax = nX, nMid = nZ, nMin = nY, byMax = byOffsetA, byMid = byOffsetC, byMin = byOffsetB;
            }
        } else {
            nMax = nZ, nMid = nX, nMin = nY, byMax = byOffsetC, byMid = byOffsetA, byMin = byOffsetB;
        }
    } else if (nY > nZ) {
        if (nX > nZ) {
            nMax = nY, nMid = nX, nMin = nZ, byMax = byOffsetB, byMid = byOffsetA, byMin = byOffsetC;
        } else {
            nMax = nY, nMid = nZ, nMin = nX, byMax = byOffsetB, byMid = byOffsetC, byMin = byOffsetA;
        }
    } else {
        nMax = nZ, nMid = nY, nMin = nX, byMax = byOffsetC, byMid = byOffsetB, byMin = byOffsetA;
    }

    // New largest and smallest values from the pair; the middle byte keeps
    // its relative place between them: span x (e / d) + min'. The vector
    // builds do the same double operations in the same order.
    const double dNewMax = lpPairs[((nMax * (nMax + 1)) >> 1) + nMin];
    const double dNewMin = static_cast<double>(nMax + nMin) - dNewMax;
    const int nSpread = nMax - nMin;
    const double dRatio = nSpread != 0 ? static_cast<double>(nMid - nMin) / nSpread : 0.0;
    lpD[byMax] = static_cast<uint8_t>(dNewMax + 0.5);
    lpD[byMid] = static_cast<uint8_t>((dNewMax - dNewMin) * dRatio + dNewMin + 0.5);
    lpD[byMin] = static_cast<uint8_t>(dNewMin + 0.5);
}

// dwCount pixels one by one from lpS to lpD; with bMapped each colour byte
// goes through its table first, as a separate mapping pass would.
template <bool bMapped>
VL_ALWAYS_INLINE void VlSaturatePixels(const double* lpPairs, const uint8_t* lpS, uint8_t* lpD, uint64_t dwCount,
                                       uint8_t byPixelStep, uint8_t byOffsetA, uint8_t byOffsetB, uint8_t byOffsetC,
                                       const uint8_t (*lpLut)[256]) {
    for (uint64_t x = 0; x < dwCount; ++x, lpS += byPixelStep, lpD += byPixelStep) {
        int nX = lpS[byOffsetA];
        int nY = lpS[byOffsetB];
        int nZ = lpS[byOffsetC];
        if (bMapped) {
            nX = lpLut[byOffsetA][nX];
            nY = lpLut[byOffsetB][nY];
            nZ = lpLut[byOffsetC][nZ];
        }
        VlSaturatePixel(lpPairs, nX, nY, nZ, lpD, byOffsetA, byOffsetB, byOffsetC);
    }
}

#endif  // VL_IMAGING_CSATURATIONBUILDS_H
