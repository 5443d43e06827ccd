// The AVX2 build of the resin texture's grey conversion.
#include "MakeTextureBuilds.h"

#if VL_VECTOR_BUILDS
#include <immintrin.h>

namespace {

// Weighted sums of 8 pixels (24 bytes): pixels 0..3 from the low 128-bit
// half, 4..7 from the high half, each pixel's blue and green bytes paired
// with the weights 1 and 6 and its red byte with 3 (beside a zero), giving
// per pixel the two 16-bit words blue + 6 x green and 3 x red.
VL_TARGET_AVX2 VL_ALWAYS_INLINE __m256i GreyPartsAvx2(const uint8_t* lpPixel) {
    const __m256i yShuffle = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                              4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    const __m256i yWeights = _mm256_set1_epi32(0x00030601);
    const __m128i xLow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lpPixel));
    const __m128i xHigh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lpPixel + 8));
    const __m256i yBytes = _mm256_inserti128_si256(_mm256_castsi128_si256(xLow), xHigh, 1);
    return _mm256_maddubs_epi16(_mm256_shuffle_epi8(yBytes, yShuffle), yWeights);
}

// The greys of 16 words of sums.
VL_TARGET_AVX2 VL_ALWAYS_INLINE __m256i TenthsAvx2(__m256i ySums) {
    return _mm256_srli_epi16(_mm256_mulhi_epu16(ySums, _mm256_set1_epi16(kVlTenthMultiplier)), kVlTenthShift);
}

}  // namespace

// 32 pixels per step: the two parts of each pixel added by the horizontal
// add (pixels 0..3, 8..11 in the low half of the first result, 4..7, 12..15
// in its high half), packed to bytes and put back in order. The rest of a
// row by the formula. Reads no byte beyond a row's pixels.
VL_TARGET_AVX2 void GreyRowsAvx2(const uint8_t* lpSrc, uint64_t dwWidth, uint64_t dwHeight, uint64_t dwSrcStride,
                                 uint8_t* lpK) {
    constexpr uint64_t kStep = 32;
    const __m256i yOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const uint64_t dwFull = dwWidth - dwWidth % kStep;
    for (uint64_t y = 0; y < dwHeight; ++y, lpSrc += dwSrcStride, lpK += dwWidth) {
        for (uint64_t x = 0; x < dwFull; x += kStep) {
            const uint8_t* lpPixel = lpSrc + 3 * x;
            const __m256i yFirst = _mm256_hadd_epi16(GreyPartsAvx2(lpPixel), GreyPartsAvx2(lpPixel + 24));
            const __m256i ySecond = _mm256_hadd_epi16(GreyPartsAvx2(lpPixel + 48), GreyPartsAvx2(lpPixel + 72));
            const __m256i yGrey = _mm256_packus_epi16(TenthsAvx2(yFirst), TenthsAvx2(ySecond));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(lpK + x), _mm256_permutevar8x32_epi32(yGrey, yOrder));
        }
        VlGreyRowTail(lpSrc, lpK, dwFull, dwWidth);
    }
}

#endif  // VL_VECTOR_BUILDS
