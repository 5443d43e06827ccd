// The row loop of the sharpening (VLSharpen.h) as its builds share it: the
// portable pieces every build inlines (filter sums, offsets added, chunks
// needing double precision) and the loop over the rows, instantiated once
// per level. The AVX2 and AVX-512 pieces are in VLSharpenAvx2.cpp and
// VLSharpenAvx512.cpp.
#ifndef VL_IMAGING_VLSHARPENROWS_H
#define VL_IMAGING_VLSHARPENROWS_H

#include <cstring>

#include "VLSharpen.h"

// The byte layout of the pixels: blue, green, red one after another. The
// constructor fixes these steps and nothing changes them.
constexpr uint64_t kChannelStep = 1;
constexpr uint64_t kPixelStep = 3;

// Pixels per chunk of a row: the loops over a whole chunk have a fixed
// length, which the compiler turns into vector code.
constexpr uint64_t kChunk = 32;

// Filter sums of dwCount pixels from three rows of brightness sums (entry
// j + 1 is pixel j's own column). Weights: centre 12, side neighbours -2,
// corner neighbours -1. Sums of real pixels lie within +-12 x 765; rows
// holding larger values are held to that range, where every level's
// correction has long reached its limit.
VL_ALWAYS_INLINE void FilterSums(const uint16_t* lpP, const uint16_t* lpC, const uint16_t* lpN, int32_t* lpOut,
                                 uint64_t dwCount) {
    constexpr int32_t nMax = CVLSharpen::kMaxFilterSum;
    for (uint64_t j = 0; j < dwCount; ++j) {
        const int32_t nSum = 12 * lpC[j + 1] - (lpP[j] + lpP[j + 2] + lpN[j] + lpN[j + 2]) -
                             2 * (lpP[j + 1] + lpC[j] + lpC[j + 2] + lpN[j + 1]);
        lpOut[j] = nSum < -nMax ? -nMax : (nSum > nMax ? nMax : nSum);
    }
}

// lpDst[i] = lpSrc[i] + lpOffset[i], held to 0..255, for dwCount bytes.
VL_ALWAYS_INLINE void AddOffsets(const uint8_t* lpSrc, uint8_t* lpDst, const int16_t* lpOffset, uint64_t dwCount) {
    for (uint64_t i = 0; i < dwCount; ++i) {
        const int nValue = lpSrc[i] + lpOffset[i];
        lpDst[i] = static_cast<uint8_t>(nValue < 0 ? 0 : (nValue > 255 ? 255 : nValue));
    }
}

VL_ALWAYS_INLINE void CVLSharpen::LineLightBody(const uint8_t* lpRow, uint16_t* lpLight, uint64_t dwFrom) const {
    if (m_dwWidth == 0)
        return;
    const uint8_t* lpPixel = lpRow + dwFrom * kPixelStep;
    for (uint64_t j = dwFrom; j < m_dwWidth; ++j, lpPixel += kPixelStep) {
        lpLight[j + 1] = static_cast<uint16_t>(lpPixel[0] + lpPixel[kChannelStep] + lpPixel[2 * kChannelStep]);
    }
    lpLight[0] = lpLight[1];
    lpLight[m_dwWidth + 1] = lpLight[m_dwWidth];
}

VL_ALWAYS_INLINE void CVLSharpen::SharpRowBody(const uint8_t* lpSrcRow, uint8_t* lpDstRow, const uint16_t* lpPrev,
                                               const uint16_t* lpCur, const uint16_t* lpNext) const {
    if (m_dwWidth == 0)
        return;
    // Pixels whose filter sum lies in the dead band pass unchanged: copy the
    // row once (in place there is nothing to copy), then write only the
    // pixels that move.
    if (lpSrcRow != lpDstRow)
        std::memcpy(lpDstRow, lpSrcRow, m_dwWidth * kPixelStep);

    SharpRowRest(lpSrcRow, lpDstRow, lpPrev, lpCur, lpNext, 0);
}

VL_ALWAYS_INLINE void CVLSharpen::SharpRowRest(const uint8_t* lpSrcRow, uint8_t* lpDstRow, const uint16_t* lpPrev,
                                               const uint16_t* lpCur, const uint16_t* lpNext, uint64_t dwStart) const {
    // The row goes in chunks: the filter sums of a whole chunk first, then
    // each pixel's byte offset from the table (0 inside the dead band), then
    // the offsets added to the chunk's bytes with saturation.
    int32_t nFilter[kChunk];
    for (; dwStart < m_dwWidth; dwStart += kChunk) {
        const uint64_t dwCount = m_dwWidth - dwStart < kChunk ? m_dwWidth - dwStart : kChunk;
        if (dwCount == kChunk) {
            FilterSums(lpPrev + dwStart, lpCur + dwStart, lpNext + dwStart, nFilter, kChunk);
        } else {
            FilterSums(lpPrev + dwStart, lpCur + dwStart, lpNext + dwStart, nFilter, dwCount);
        }
        MoveChunk(lpSrcRow + dwStart * kPixelStep, lpDstRow + dwStart * kPixelStep, nFilter, dwCount);
    }
}

VL_ALWAYS_INLINE void CVLSharpen::MoveChunk(const uint8_t* lpS, uint8_t* lpD, const int32_t* lpFilter,
                                            uint64_t dwCount) const {
    // Offsets of the chunk, one per pixel; a chunk with none is left alone.
    const int16_t* lpSumOffset = m_shSumOffset + kMaxFilterSum;
    int16_t shPixelOffset[kChunk];
    int nAnyMove = 0;
    bool bNeedsExact = false;
    for (uint64_t j = 0; j < dwCount; ++j) {
        const int16_t shValue = lpSumOffset[lpFilter[j]];
        nAnyMove |= shValue;
        bNeedsExact |= shValue == kNeedsExact;
        shPixelOffset[j] = shValue;
    }
    if (nAnyMove == 0)
        return;
    if (bNeedsExact) {
        ExactChunk(lpS, lpD, lpFilter, shPixelOffset, dwCount);
        return;
    }
    // Every byte of the chunk at once, through a local buffer that cannot
    // overlap the source, so the loop runs as vector code.
    int16_t shOffset[3 * kChunk];
    uint8_t byOut[3 * kChunk];
    for (uint64_t j = 0; j < dwCount; ++j) {
        shOffset[3 * j] = shOffset[3 * j + 1] = shOffset[3 * j + 2] = shPixelOffset[j];
    }
    if (dwCount == kChunk) {
        AddOffsets(lpS, byOut, shOffset, kPixelStep * kChunk);
    } else {
        AddOffsets(lpS, byOut, shOffset, kPixelStep * dwCount);
    }
    std::memcpy(lpD, byOut, kPixelStep * dwCount);
}

// A chunk with a correction that needs double precision goes pixel by pixel;
// each pixel's bytes are read before any is written.
VL_ALWAYS_INLINE void CVLSharpen::ExactChunk(const uint8_t* lpS, uint8_t* lpD, const int32_t* lpFilter,
                                             const int16_t* lpPixelOffset, uint64_t dwCount) const {
    for (uint64_t j = 0; j < dwCount; ++j, lpS += kPixelStep, lpD += kPixelStep) {
        uint8_t bySrc[3] = {lpS[0], lpS[kChannelStep], lpS[2 * kChannelStep]};
        if (lpPixelOffset[j] != kNeedsExact) {
            const int16_t shOffset[3] = {lpPixelOffset[j], lpPixelOffset[j], lpPixelOffset[j]};
            AddOffsets(bySrc, bySrc, shOffset, 3);
        } else {
            const double dCorr = Correction(lpFilter[j]);
            for (int k = 0; k < 3; ++k) {
                const double dValue = bySrc[k] + dCorr;
                bySrc[k] = dValue > 255 ? 255 : (dValue < 0 ? 0 : static_cast<uint8_t>(dValue + 0.5));
            }
        }
        lpD[0] = bySrc[0];
        lpD[kChannelStep] = bySrc[1];
        lpD[2 * kChannelStep] = bySrc[2];
    }
}

template <EVlVectorLevel eLevel>
VL_ALWAYS_INLINE void CVLSharpen::LineLight(const uint8_t* lpRow, uint16_t* lpLight) const {
    if constexpr (eLevel == EVlVectorLevel::Avx512Vbmi) {
        LineLightAvx512(lpRow, lpLight);
        return;
    }
    if constexpr (eLevel == EVlVectorLevel::Avx2) {
        LineLightAvx2(lpRow, lpLight);
        return;
    }
    LineLightBody(lpRow, lpLight, 0);
}

template <EVlVectorLevel eLevel>
VL_ALWAYS_INLINE void CVLSharpen::SharpRow(const uint8_t* lpSrcRow, uint8_t* lpDstRow, const uint16_t* lpPrev,
                                           const uint16_t* lpCur, const uint16_t* lpNext) const {
    if constexpr (eLevel == EVlVectorLevel::Avx512Vbmi) {
        SharpRowAvx512(lpSrcRow, lpDstRow, lpPrev, lpCur, lpNext);
        return;
    }
    if constexpr (eLevel == EVlVectorLevel::Avx2) {
        SharpRowAvx2(lpSrcRow, lpDstRow, lpPrev, lpCur, lpNext);
        return;
    }
    SharpRowBody(lpSrcRow, lpDstRow, lpPrev, lpCur, lpNext);
}

template <EVlVectorLevel eLevel>
VL_ALWAYS_INLINE void CVLSharpen::SharpenRowsBody(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwStride,
                                                  uint64_t dwHeight, uint16_t* lpBuf) const {
    // Three rows of sums; moving the window on rotates the pointers instead
    // of copying the rows. Every row's sums are read from the source before
    // that row is written, so sharpening in place gives the same result.
    const uint64_t dwRowEntries = m_dwWidth + 2;
    uint16_t* lpPrev = lpBuf;
    uint16_t* lpCur = lpPrev + dwRowEntries;
    uint16_t* lpNext = lpCur + dwRowEntries;
    LineLight<eLevel>(lpSrc, lpPrev);
    std::memcpy(lpCur, lpPrev, dwRowEntries * sizeof(uint16_t));  // row 0 is its own previous row
    LineLight<eLevel>(lpSrc + dwStride, lpNext);

    const uint8_t* lpSrcRow = lpSrc;
    uint8_t* lpDstRow = lpDst;
    for (uint64_t r = 0; r + 2 < dwHeight; ++r, lpSrcRow += dwStride, lpDstRow += dwStride) {
        SharpRow<eLevel>(lpSrcRow, lpDstRow, lpPrev, lpCur, lpNext);
        uint16_t* lpFree = lpPrev;
        lpPrev = lpCur;
        lpCur = lpNext;
        lpNext = lpFree;
        LineLight<eLevel>(lpSrcRow + 2 * dwStride, lpNext);
    }
    // The last two rows: the next row is not refilled, so the last row is
    // its own next row.
    SharpRow<eLevel>(lpSrcRow, lpDstRow, lpPrev, lpCur, lpNext);
    lpPrev = lpCur;
    lpCur = lpNext;
    SharpRow<eLevel>(lpSrcRow + dwStride, lpDstRow + dwStride, lpPrev, lpCur, lpNext);
}

#endif  // VL_IMAGING_VLSHARPENROWS_H
