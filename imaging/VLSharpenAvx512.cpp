// The AVX-512 build of the sharpening's row loop: 32 pixels a step, split
// and spread by byte permutes, the offsets beyond the dead band from two
// byte tables by permutes.
#include "VLSharpenRows.h"

#if VL_VECTOR_BUILDS
#include <array>

#include "PixelSplit512.h"

namespace {

// 32 pixels (96 bytes) a step.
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
}  // namespace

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
VL_TARGET_AVX512VBMI void CVLSharpen::SharpenRowsAvx512(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwStride,
                                                        uint64_t dwHeight, uint16_t* lpBuf) const {
    SharpenRowsBody<EVlVectorLevel::Avx512Vbmi>(lpSrc, lpDst, dwStride, dwHeight, lpBuf);
}

#endif  // VL_VECTOR_BUILDS
