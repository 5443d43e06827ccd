// Sharpening: brightness sums, the 3 x 3 high-pass filter and the correction.
#include "VLSharpen.h"

#include <array>
#include <cmath>
#include <cstring>
#include <new>

#include "CpuFeatures.h"

#if VL_HAVE_AVX2_PATHS
#include "PixelSplit512.h"
#endif

namespace {

// The byte layout of the pixels: blue, green, red one after another. The
// constructor fixes these steps and nothing changes them.
constexpr uint64_t kChannelStep = 1;
constexpr uint64_t kPixelStep = 3;

// Wider images than this cannot exist in memory; refusing them keeps the
// size arithmetic of the line buffer and the stride check from overflowing.
constexpr uint64_t kMaxWidth = UINT64_MAX / 16;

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

#if VL_HAVE_AVX2_PATHS
// The AVX2 build's own pieces of the row loop. Each gives the same values as
// the portable loops above; they only move more bytes per instruction.

// Brightness sums of 16 pixels (48 bytes): the bytes are sorted into one
// vector per channel, widened to 16 bits and added.
VL_TARGET_AVX2 VL_ALWAYS_INLINE void LightSums16Avx2(const uint8_t* lpPixel, uint16_t* lpOut) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lpPixel));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lpPixel + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lpPixel + 32));
    // Byte k of channel n sits at 3k + n of the 48; -1 leaves a zero.
    const __m128i ch0 = _mm_or_si128(
        _mm_or_si128(_mm_shuffle_epi8(a, _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
                     _mm_shuffle_epi8(b, _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1))),
        _mm_shuffle_epi8(c, _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13)));
    const __m128i ch1 = _mm_or_si128(
        _mm_or_si128(_mm_shuffle_epi8(a, _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
                     _mm_shuffle_epi8(b, _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1))),
        _mm_shuffle_epi8(c, _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14)));
    const __m128i ch2 = _mm_or_si128(
        _mm_or_si128(_mm_shuffle_epi8(a, _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
                     _mm_shuffle_epi8(b, _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1))),
        _mm_shuffle_epi8(c, _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15)));
    const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(_mm256_cvtepu8_epi16(ch0), _mm256_cvtepu8_epi16(ch1)),
                                         _mm256_cvtepu8_epi16(ch2));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lpOut), sum);
}

// lpDst = lpSrc + offset with saturation for 8 pixels (24 bytes), each
// pixel's one offset applied to its three bytes. All 24 bytes are read
// before any is written, so lpDst may be lpSrc.
VL_TARGET_AVX2 VL_ALWAYS_INLINE void AddPixelOffsets8Avx2(const uint8_t* lpSrc, uint8_t* lpDst,
                                                          const int16_t* lpPixelOffset) {
    const __m128i offsets = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lpPixelOffset));
    // Offsets of pixels 0..7 repeated three times: o0 o0 o0 o1 o1 o1 ...
    const __m128i o0 = _mm_shuffle_epi8(offsets, _mm_setr_epi8(0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 4, 5, 4, 5));
    const __m128i o1 = _mm_shuffle_epi8(offsets, _mm_setr_epi8(4, 5, 6, 7, 6, 7, 6, 7, 8, 9, 8, 9, 8, 9, 10, 11));
    const __m128i o2 =
        _mm_shuffle_epi8(offsets, _mm_setr_epi8(10, 11, 10, 11, 12, 13, 12, 13, 12, 13, 14, 15, 14, 15, 14, 15));
    const __m128i s0 = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lpSrc)));
    const __m128i s1 = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lpSrc + 8)));
    const __m128i s2 = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lpSrc + 16)));
    // Sums lie within -255..510; packing with unsigned saturation holds them to 0..255.
    const __m128i d01 = _mm_packus_epi16(_mm_add_epi16(s0, o0), _mm_add_epi16(s1, o1));
    const __m128i d2 = _mm_packus_epi16(_mm_add_epi16(s2, o2), _mm_setzero_si128());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lpDst), d01);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(lpDst + 16), d2);
}

// The AVX-512 build's pieces: 32 pixels (96 bytes) a step.
constexpr uint64_t kStep512 = VL_SPLIT_PIXELS;

constexpr __mmask64 kFirst32Bytes = 0xFFFFFFFFULL;

// Byte permutes that spread one value per pixel (the low bytes of 32 words)
// over the pixel's three bytes: byte i of the 96 takes word i / 3. The second
// covers bytes 64..95 in its first 32 bytes.
constexpr std::array<uint8_t, 64> SpreadToPixelBytes(int nFirstByte) {
    std::array<uint8_t, 64> byIndex{};
    for (int i = 0; i < 64; ++i)
        byIndex[i] = static_cast<uint8_t>(2 * ((nFirstByte + i) / 3) % 64);
    return byIndex;
}
alignas(64) constexpr std::array<uint8_t, 64> kSpreadLow = SpreadToPixelBytes(0);
alignas(64) constexpr std::array<uint8_t, 64> kSpreadHigh = SpreadToPixelBytes(64);

// Brightness sums of 32 pixels: blue + green by one multiply-add of the byte
// pairs, red added as words.
VL_TARGET_AVX512VBMI VL_ALWAYS_INLINE void LightSums32Avx512(const uint8_t* lpPixel, uint16_t* lpOut) {
    __m512i zBlueGreen, zRed;
    VlSplitPixels32(lpPixel, zBlueGreen, zRed);
    const __m512i zSums = _mm512_add_epi16(_mm512_maddubs_epi16(zBlueGreen, _mm512_set1_epi16(0x0101)), zRed);
    _mm512_storeu_si512(lpOut, zSums);
}

// 32 words of a row of sums from entry lpRow[j] on.
VL_TARGET_AVX512VBMI VL_ALWAYS_INLINE __m512i LoadSums32(const uint16_t* lpRow) {
    return _mm512_loadu_si512(lpRow);
}

// Filter sums of 32 pixels in 16-bit lanes: the rows of the row loop hold
// brightness sums of real pixels (at most 765), so every sum lies within
// +-12 x 765 and needs no holding.
VL_TARGET_AVX512VBMI VL_ALWAYS_INLINE __m512i FilterSums32Avx512(const uint16_t* lpP, const uint16_t* lpC,
                                                                 const uint16_t* lpN) {
    const __m512i zCorners = _mm512_add_epi16(_mm512_add_epi16(LoadSums32(lpP), LoadSums32(lpP + 2)),
                                              _mm512_add_epi16(LoadSums32(lpN), LoadSums32(lpN + 2)));
    const __m512i zSides = _mm512_add_epi16(_mm512_add_epi16(LoadSums32(lpP + 1), LoadSums32(lpC)),
                                            _mm512_add_epi16(LoadSums32(lpC + 2), LoadSums32(lpN + 1)));
    const __m512i zCentre = _mm512_mullo_epi16(LoadSums32(lpC + 1), _mm512_set1_epi16(12));
    return _mm512_sub_epi16(_mm512_sub_epi16(zCentre, zCorners), _mm512_add_epi16(zSides, zSides));
}

// Entry zSteps (32 words of 0..255) of a table of 256 signed bytes, as words:
// two byte permutes over 128 entries each (the low byte of each word picks),
// the one for the word's bit 7 kept, its low byte widened with its sign.
VL_TARGET_AVX512VBMI VL_ALWAYS_INLINE __m512i RampOffsets32(const int8_t* lpRamp, __m512i zSteps) {
    const __m512i zFirst = _mm512_permutex2var_epi8(_mm512_load_si512(lpRamp), zSteps, _mm512_load_si512(lpRamp + 64));
    const __m512i zSecond =
        _mm512_permutex2var_epi8(_mm512_load_si512(lpRamp + 128), zSteps, _mm512_load_si512(lpRamp + 192));
    const __m512i zBytes =
        _mm512_mask_mov_epi16(zFirst, _mm512_test_epi16_mask(zSteps, _mm512_set1_epi16(128)), zSecond);
    return _mm512_srai_epi16(_mm512_slli_epi16(zBytes, 8), 8);
}

// lpDst = lpSrc + offset with saturation for 32 pixels (96 bytes), from the
// offsets as 32 words (each within +-127): the positive parts are added and
// the negative parts taken away with unsigned saturation, one of them 0 for
// each pixel. All 96 bytes are read before any is written.
VL_TARGET_AVX512VBMI VL_ALWAYS_INLINE void AddPixelOffsets32Avx512(const uint8_t* lpSrc, uint8_t* lpDst,
                                                                   __m512i zOffsets) {
    const __m512i zZero = _mm512_setzero_si512();
    const __m512i zUp = _mm512_max_epi16(zOffsets, zZero);
    const __m512i zDown = _mm512_sub_epi16(zZero, _mm512_min_epi16(zOffsets, zZero));
    const __m512i zSpreadLow = _mm512_load_si512(kSpreadLow.data());
    const __m512i zSpreadHigh = _mm512_load_si512(kSpreadHigh.data());
    const __m512i zLow = _mm512_loadu_si512(lpSrc);
    const __m512i zHigh = _mm512_maskz_loadu_epi8(kFirst32Bytes, lpSrc + 64);
    const __m512i zNewLow = _mm512_subs_epu8(_mm512_adds_epu8(zLow, _mm512_permutexvar_epi8(zSpreadLow, zUp)),
                                             _mm512_permutexvar_epi8(zSpreadLow, zDown));
    const __m512i zNewHigh = _mm512_subs_epu8(_mm512_adds_epu8(zHigh, _mm512_permutexvar_epi8(zSpreadHigh, zUp)),
                                              _mm512_permutexvar_epi8(zSpreadHigh, zDown));
    _mm512_storeu_si512(lpDst, zNewLow);
    _mm512_mask_storeu_epi8(lpDst + 64, kFirst32Bytes, zNewHigh);
}
#endif

}  // namespace

CVLSharpen::CVLSharpen()
    : m_dGain(0.0), m_dLimit(0.0), m_dThreshold(255.0), m_dwWidth(0), m_dwChannelStep(kChannelStep),
      m_dwPixelStep(kPixelStep), m_dwDivisor(12), m_nDeadLow(0), m_nDeadHigh(0), m_chRampUp(), m_chRampDown(),
      m_bShortRamps(false) {
    PrepareCorrections();
}

CVLSharpen::~CVLSharpen() {
    MemoryFree();
}

void CVLSharpen::MemoryFree() {
    m_lpLineBuf.reset();
}

void CVLSharpen::SetLevel(uint8_t byLevel) {
    const double dX = byLevel / 100.0;
    m_dwDivisor = 12;
    m_dGain = (5 - 2) * dX / 3 + 2;
    m_dThreshold = (1 - dX) * (16 - 8) * 3 + 8;
    m_dLimit = (96 - 32) * dX / 3 + 32;
    PrepareCorrections();
}

void CVLSharpen::PrepareCorrections() {
    // The edge value sum / divisor grows with the sum, so the dead band is one
    // interval of filter sums. Sums beyond the reachable range stand for "never".
    const double dDivisor = static_cast<double>(m_dwDivisor);
    m_nDeadHigh = 0;
    while (m_nDeadHigh <= kMaxFilterSum && m_nDeadHigh / dDivisor < m_dThreshold)
        ++m_nDeadHigh;
    m_nDeadLow = 0;
    while (m_nDeadLow >= -kMaxFilterSum && m_nDeadLow / dDivisor > -m_dThreshold)
        --m_nDeadLow;

    // Byte offset of every filter sum: 0 inside the dead band, and outside it
    // the whole number a byte moves by. The correction grows with the sum
    // until it reaches the limit, after which every larger sum shares it.
    int16_t* lpOffset = m_shSumOffset + kMaxFilterSum;
    for (int nSum = m_nDeadLow + 1; nSum < m_nDeadHigh; ++nSum) {
        if (nSum >= -kMaxFilterSum && nSum <= kMaxFilterSum)
            lpOffset[nSum] = 0;
    }
    const int nFirst[2] = {m_nDeadHigh, m_nDeadLow};
    const int nDirection[2] = {1, -1};
    // Where the correction reaches its limit, beyond the reachable sums when
    // it never does.
    int nLimitSum[2] = {kMaxFilterSum + 1, -kMaxFilterSum - 1};
    for (int d = 0; d < 2; ++d) {
        int16_t shShared = 0;
        bool bLimited = false;
        for (int nSum = nFirst[d]; nSum >= -kMaxFilterSum && nSum <= kMaxFilterSum; nSum += nDirection[d]) {
            if (!bLimited) {
                const double dCorr = Correction(nSum);
                shShared = ByteOffset(dCorr);
                bLimited = dCorr == m_dLimit || dCorr == -m_dLimit;
                if (bLimited)
                    nLimitSum[d] = nSum;
            }
            lpOffset[nSum] = shShared;
        }
    }

    // The AVX-512 build looks the offsets of the sums beyond either end of
    // the dead band up in two tables of 256 signed bytes, entry i for i sums
    // past the end; every sum further out must share entry 255's offset, and
    // every offset must fit a byte (kRampNeedsExact marks the sums needing the
    // formula). Otherwise (no level 0..255 comes there) the AVX2 build runs.
    m_bShortRamps = true;
    int8_t* const lpRamp[2] = {m_chRampUp, m_chRampDown};
    for (int d = 0; d < 2; ++d) {
        if (nDirection[d] * (nLimitSum[d] - nFirst[d]) > 255)
            m_bShortRamps = false;
        for (int i = 0; i < 256; ++i) {
            int nSum = nFirst[d] + nDirection[d] * i;
            nSum = nSum < -kMaxFilterSum ? -kMaxFilterSum : (nSum > kMaxFilterSum ? kMaxFilterSum : nSum);
            const int16_t shOffset = lpOffset[nSum];
            if (shOffset != kNeedsExact && (shOffset <= kRampNeedsExact || shOffset > INT8_MAX))
                m_bShortRamps = false;
            lpRamp[d][i] = static_cast<int8_t>(shOffset == kNeedsExact ? kRampNeedsExact : shOffset);
        }
    }
}

int16_t CVLSharpen::ByteOffset(double dCorr) {
    // A byte s becomes trunc((s + c) + 0.5) held to 0..255, in double
    // precision. When c is a multiple of 2^-44 both sums are exact for every
    // byte, so the result is s + floor(c + 0.5). Otherwise the two roundings
    // move the sum by less than 2^-42, which matters only when c + 0.5 lies
    // that close to a whole number; such corrections are done in double
    // precision, byte by byte.
    const double dHalf = dCorr + 0.5;
    const double dFloor = std::floor(dHalf);
    const double dScaled = std::ldexp(dCorr, 44);
    const bool bExact = dScaled == std::floor(dScaled);
    if (!bExact && (dHalf - dFloor < 1e-9 || dFloor + 1.0 - dHalf < 1e-9))
        return kNeedsExact;
    return static_cast<int16_t>(dFloor);
}

double CVLSharpen::Correction(int nFilterSum) const {
    double dValue = nFilterSum / static_cast<double>(m_dwDivisor);
    if (dValue > 0) {
        dValue = dValue - m_dThreshold;
    } else if (dValue < 0) {
        dValue = dValue + m_dThreshold;
    }
    dValue = m_dGain * dValue;
    if (dValue > m_dLimit) {
        dValue = m_dLimit;
    } else if (dValue < -m_dLimit) {
        dValue = -m_dLimit;
    }
    return dValue;
}

void CVLSharpen::GetLineLight(const uint8_t* lpRow, uint16_t* lpLight) const {
    LineLightBody(lpRow, lpLight, 0);
}

void CVLSharpen::DoSharpPerLine(const uint8_t* lpSrcRow, uint8_t* lpDstRow, const uint16_t* lpPrev,
                                const uint16_t* lpCur, const uint16_t* lpNext) const {
    SharpRowBody(lpSrcRow, lpDstRow, lpPrev, lpCur, lpNext);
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

#if VL_HAVE_AVX2_PATHS
VL_TARGET_AVX2 void CVLSharpen::LineLightAvx2(const uint8_t* lpRow, uint16_t* lpLight) const {
    uint64_t j = 0;
    for (; j + 16 <= m_dwWidth; j += 16)
        LightSums16Avx2(lpRow + j * kPixelStep, lpLight + j + 1);
    LineLightBody(lpRow, lpLight, j);
}

VL_TARGET_AVX2 void CVLSharpen::SharpRowAvx2(const uint8_t* lpSrcRow, uint8_t* lpDstRow, const uint16_t* lpPrev,
                                             const uint16_t* lpCur, const uint16_t* lpNext) const {
    if (m_dwWidth == 0)
        return;
    if (lpSrcRow != lpDstRow)
        std::memcpy(lpDstRow, lpSrcRow, m_dwWidth * kPixelStep);

    alignas(32) int32_t nFilter[kChunk];
    alignas(32) int16_t shPixelOffset[kChunk];
    const int16_t* lpSumOffset = m_shSumOffset + kMaxFilterSum;
    const __m256i vNeedsExact = _mm256_set1_epi16(kNeedsExact);
    for (uint64_t dwStart = 0; dwStart < m_dwWidth; dwStart += kChunk) {
        const uint8_t* lpS = lpSrcRow + dwStart * kPixelStep;
        uint8_t* lpD = lpDstRow + dwStart * kPixelStep;
        if (m_dwWidth - dwStart < kChunk) {
            const uint64_t dwCount = m_dwWidth - dwStart;
            FilterSums(lpPrev + dwStart, lpCur + dwStart, lpNext + dwStart, nFilter, dwCount);
            MoveChunk(lpS, lpD, nFilter, dwCount);
            continue;
        }
        FilterSums(lpPrev + dwStart, lpCur + dwStart, lpNext + dwStart, nFilter, kChunk);
        // The table lookups one by one (a gather measured no faster), the tests
        // for any move and for a correction needing the formula in vectors.
        for (uint64_t k = 0; k < kChunk; ++k)
            shPixelOffset[k] = lpSumOffset[nFilter[k]];
        const __m256i vLow = _mm256_load_si256(reinterpret_cast<const __m256i*>(shPixelOffset));
        const __m256i vHigh = _mm256_load_si256(reinterpret_cast<const __m256i*>(shPixelOffset + 16));
        const __m256i vAny = _mm256_or_si256(vLow, vHigh);
        if (_mm256_testz_si256(vAny, vAny))
            continue;
        const __m256i vExact =
            _mm256_or_si256(_mm256_cmpeq_epi16(vLow, vNeedsExact), _mm256_cmpeq_epi16(vHigh, vNeedsExact));
        if (!_mm256_testz_si256(vExact, vExact)) {
            ExactChunk(lpS, lpD, nFilter, shPixelOffset, kChunk);
            continue;
        }
        for (uint64_t g = 0; g < kChunk / 8; ++g)
            AddPixelOffsets8Avx2(lpS + 24 * g, lpD + 24 * g, shPixelOffset + 8 * g);
    }
}

VL_TARGET_AVX512VBMI void CVLSharpen::LineLightAvx512(const uint8_t* lpRow, uint16_t* lpLight) const {
    uint64_t j = 0;
    for (; j + kStep512 <= m_dwWidth; j += kStep512)
        LightSums32Avx512(lpRow + j * kPixelStep, lpLight + j + 1);
    LineLightBody(lpRow, lpLight, j);
}

VL_TARGET_AVX512VBMI void CVLSharpen::SharpRowAvx512(const uint8_t* lpSrcRow, uint8_t* lpDstRow, const uint16_t* lpPrev,
                                                     const uint16_t* lpCur, const uint16_t* lpNext) const {
    if (m_dwWidth == 0)
        return;
    if (lpSrcRow != lpDstRow)
        std::memcpy(lpDstRow, lpSrcRow, m_dwWidth * kPixelStep);

    // The dead band's ends fit 16 bits (they lie within +-(kMaxFilterSum + 1)).
    const __m512i zDeadHigh = _mm512_set1_epi16(static_cast<int16_t>(m_nDeadHigh));
    const __m512i zDeadLow = _mm512_set1_epi16(static_cast<int16_t>(m_nDeadLow));
    const __m512i zNeedsExact = _mm512_set1_epi16(kNeedsExact);
    uint64_t dwStart = 0;
    for (; dwStart + kStep512 <= m_dwWidth; dwStart += kStep512) {
        const __m512i zSums = FilterSums32Avx512(lpPrev + dwStart, lpCur + dwStart, lpNext + dwStart);
        // Pixels outside the dead band; a chunk without any stays as it is.
        const __mmask32 kUp = _mm512_cmpge_epi16_mask(zSums, zDeadHigh);
        const __mmask32 kDown = _mm512_cmple_epi16_mask(zSums, zDeadLow);
        if ((kUp | kDown) == 0)
            continue;
        // Steps from either end of the dead band, held to the ramps' 256 entries.
        const __m512i zZero = _mm512_setzero_si512();
        const __m512i zLast = _mm512_set1_epi16(255);
        const __m512i zUpSteps = _mm512_min_epi16(_mm512_max_epi16(_mm512_sub_epi16(zSums, zDeadHigh), zZero), zLast);
        const __m512i zDownSteps = _mm512_min_epi16(_mm512_max_epi16(_mm512_sub_epi16(zDeadLow, zSums), zZero), zLast);
        __m512i zOffsets = _mm512_mask_mov_epi16(_mm512_maskz_mov_epi16(kUp, RampOffsets32(m_chRampUp, zUpSteps)),
                                                 kDown, RampOffsets32(m_chRampDown, zDownSteps));
        zOffsets = _mm512_mask_mov_epi16(
            zOffsets, _mm512_cmpeq_epi16_mask(zOffsets, _mm512_set1_epi16(kRampNeedsExact)), zNeedsExact);
        const uint8_t* lpS = lpSrcRow + dwStart * kPixelStep;
        uint8_t* lpD = lpDstRow + dwStart * kPixelStep;
        if (_mm512_cmpeq_epi16_mask(zOffsets, zNeedsExact) != 0) {
            alignas(64) int32_t nFilter[kStep512];
            alignas(64) int16_t shPixelOffset[kStep512];
            _mm512_store_si512(nFilter, _mm512_cvtepi16_epi32(_mm512_castsi512_si256(zSums)));
            _mm512_store_si512(nFilter + 16, _mm512_cvtepi16_epi32(_mm512_extracti64x4_epi64(zSums, 1)));
            _mm512_store_si512(shPixelOffset, zOffsets);
            ExactChunk(lpS, lpD, nFilter, shPixelOffset, kStep512);
            continue;
        }
        AddPixelOffsets32Avx512(lpS, lpD, zOffsets);
    }
    SharpRowRest(lpSrcRow, lpDstRow, lpPrev, lpCur, lpNext, dwStart);
}
#endif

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

int64_t CVLSharpen::DoSharpenImg(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwStride, uint64_t dwWidth,
                                 uint64_t dwHeight) {
    if (dwHeight <= 2)
        return SHARPEN_TOO_FEW_ROWS;
    if (!lpSrc || !lpDst || dwWidth > kMaxWidth || dwStride < kPixelStep * dwWidth)
        return SHARPEN_BAD_ARGUMENT;
    if (dwWidth == 0)
        return SHARPEN_OK;

    m_dwWidth = dwWidth;
    MemoryFree();
    const uint64_t dwRowEntries = dwWidth + 2;
    m_lpLineBuf.reset(new (std::nothrow) uint16_t[3 * dwRowEntries]);
    if (!m_lpLineBuf)
        return SHARPEN_NO_MEMORY;

    SharpenRows(lpSrc, lpDst, dwStride, dwHeight, m_lpLineBuf.get());

    MemoryFree();
    return SHARPEN_OK;
}

template <EVlVectorLevel eLevel>
VL_ALWAYS_INLINE void CVLSharpen::LineLight(const uint8_t* lpRow, uint16_t* lpLight) const {
#if VL_HAVE_AVX2_PATHS
    if constexpr (eLevel == EVlVectorLevel::Avx512Vbmi) {
        LineLightAvx512(lpRow, lpLight);
        return;
    }
    if constexpr (eLevel == EVlVectorLevel::Avx2) {
        LineLightAvx2(lpRow, lpLight);
        return;
    }
#endif
    LineLightBody(lpRow, lpLight, 0);
}

template <EVlVectorLevel eLevel>
VL_ALWAYS_INLINE void CVLSharpen::SharpRow(const uint8_t* lpSrcRow, uint8_t* lpDstRow, const uint16_t* lpPrev,
                                           const uint16_t* lpCur, const uint16_t* lpNext) const {
#if VL_HAVE_AVX2_PATHS
    if constexpr (eLevel == EVlVectorLevel::Avx512Vbmi) {
        SharpRowAvx512(lpSrcRow, lpDstRow, lpPrev, lpCur, lpNext);
        return;
    }
    if constexpr (eLevel == EVlVectorLevel::Avx2) {
        SharpRowAvx2(lpSrcRow, lpDstRow, lpPrev, lpCur, lpNext);
        return;
    }
#endif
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

VL_TARGET_AVX512VBMI void CVLSharpen::SharpenRowsAvx512(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwStride,
                                                        uint64_t dwHeight, uint16_t* lpBuf) const {
    SharpenRowsBody<EVlVectorLevel::Avx512Vbmi>(lpSrc, lpDst, dwStride, dwHeight, lpBuf);
}

VL_TARGET_AVX2 void CVLSharpen::SharpenRowsAvx2(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwStride,
                                                uint64_t dwHeight, uint16_t* lpBuf) const {
    SharpenRowsBody<EVlVectorLevel::Avx2>(lpSrc, lpDst, dwStride, dwHeight, lpBuf);
}

void CVLSharpen::SharpenRowsBaseline(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwStride, uint64_t dwHeight,
                                     uint16_t* lpBuf) const {
    SharpenRowsBody<EVlVectorLevel::Baseline>(lpSrc, lpDst, dwStride, dwHeight, lpBuf);
}

void CVLSharpen::SharpenRows(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwStride, uint64_t dwHeight,
                             uint16_t* lpBuf) const {
    if (VlUseAvx512Vbmi() && m_bShortRamps)
        SharpenRowsAvx512(lpSrc, lpDst, dwStride, dwHeight, lpBuf);
    else if (VlUseAvx2())
        SharpenRowsAvx2(lpSrc, lpDst, dwStride, dwHeight, lpBuf);
    else
        SharpenRowsBaseline(lpSrc, lpDst, dwStride, dwHeight, lpBuf);
}

int64_t SharpenImage(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwStride, uint64_t dwWidth, uint64_t dwHeight,
                     uint8_t byLevel) {
    CVLSharpen sharpen;
    sharpen.SetLevel(byLevel > 100 ? 100 : byLevel);
    // A failure leaves the image unchanged; the pipeline goes on either way.
    sharpen.DoSharpenImg(lpSrc, lpDst, dwStride, dwWidth, dwHeight);
    return 0;
}
