// The AVX2 build of the sharpening's row loop: its own pieces for the
// brightness sums and the offsets, the same values as the portable loops.
#include "VLSharpenRows.h"

#if VL_VECTOR_BUILDS
#include <immintrin.h>

namespace {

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

}  // namespace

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

VL_TARGET_AVX2 void CVLSharpen::SharpenRowsAvx2(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwStride,
                                                uint64_t dwHeight, uint16_t* lpBuf) const {
    SharpenRowsBody<EVlVectorLevel::Avx2>(lpSrc, lpDst, dwStride, dwHeight, lpBuf);
}

#endif  // VL_VECTOR_BUILDS
