// The AVX2 build of the dark-pixel K extraction.
#include "ImageFnBuilds.h"

#if VL_VECTOR_BUILDS
#include <algorithm>

#include "PixelGroup.h"

namespace {

// Sums blue + green + red of 8 pixels (keys of VlLoadPixelKeys) in 32-bit lanes.
VL_TARGET_AVX2 VL_ALWAYS_INLINE __m256i ChannelSums(__m256i yKeys) {
    const __m256i yPairs = _mm256_maddubs_epi16(yKeys, _mm256_set1_epi32(0x00010101));  // r + g, b
    return _mm256_madd_epi16(yPairs, _mm256_set1_epi16(1));
}

}  // namespace

// 16 pixels at a time: their sums compared with the limit in 16-bit lanes
// give 0xFF for a dark pixel and 0 otherwise, or-ed into the K bytes (a sum
// is at most 765, so a larger limit acts as 765). The rest of a row follows
// the plain rule.
VL_TARGET_AVX2 void ExtractRGBToKAvx2(const uint8_t* lpSrc, uint8_t* lpK, uint64_t dwWidth, uint64_t dwHeight,
                                      uint64_t dwSrcStride, uint16_t wLimit) {
    constexpr uint64_t kBlock = 2 * VL_PIXEL_GROUP;
    const __m256i yShuffle = VlPixelKeyShuffle<3, 2, 1, 0>();
    const __m256i yAboveLimit = _mm256_set1_epi16(static_cast<int16_t>(std::min<int>(wLimit, 765) + 1));
    const __m256i yOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const uint64_t dwFull = dwWidth - dwWidth % kBlock;
    for (uint64_t y = 0; y < dwHeight; ++y, lpSrc += dwSrcStride, lpK += dwWidth) {
        for (uint64_t x = 0; x < dwFull; x += kBlock) {
            const uint8_t* lpPixel = lpSrc + 3 * x;
            const __m256i ySumA = ChannelSums(VlLoadPixelKeys<3>(lpPixel, yShuffle));
            const __m256i ySumB = ChannelSums(VlLoadPixelKeys<3>(lpPixel + 3 * VL_PIXEL_GROUP, yShuffle));
            // Lanes: pixels 0..3, 8..11 in the low half, 4..7, 12..15 in the high half.
            const __m256i yDark = _mm256_cmpgt_epi16(yAboveLimit, _mm256_packs_epi32(ySumA, ySumB));
            const __m256i yBytes = _mm256_permutevar8x32_epi32(_mm256_packs_epi16(yDark, yDark), yOrder);
            __m128i* lpDst = reinterpret_cast<__m128i*>(lpK + x);
            _mm_storeu_si128(lpDst, _mm_or_si128(_mm_loadu_si128(lpDst), _mm256_castsi256_si128(yBytes)));
        }
        VlExtractRowToK(lpSrc, lpK, dwFull, dwWidth, wLimit);
    }
}

#endif  // VL_VECTOR_BUILDS
