// The AVX2 build of the red/blue swap: blocks of 16 pixels by byte shuffles.
#include "PixelOrderBuilds.h"

#if VL_VECTOR_BUILDS
#include <immintrin.h>

namespace {

// Pixels of one block of three 16-byte vectors: no pixel crosses a block.
constexpr uint64_t kBlockPixels = 16;
constexpr uint64_t kBlockBytes = 3 * kBlockPixels;

// Byte shuffles of a block: output vector k takes from input vector s the
// bytes of its own pixels, and of the pixels that straddle the two (byte
// 15 of vector 0 is the first byte of pixel 5, whose third byte is byte 1
// of vector 1; byte 14 of vector 1 likewise pairs with byte 0 of vector 2).
// chMask[k][s][i] is the byte of vector s for output byte i of vector k, or
// -128 (zero) where vector s gives nothing.
struct tagSWAP_MASKS {
    int8_t chMask[3][3][16];
};

tagSWAP_MASKS MakeSwapMasks() {
    tagSWAP_MASKS masks = {};
    for (int i = 0; i < static_cast<int>(kBlockBytes); ++i) {
        // The first byte of a pixel takes its third, the third its first.
        const int nFrom = i % 3 == 0 ? i + 2 : (i % 3 == 2 ? i - 2 : i);
        for (int s = 0; s < 3; ++s)
            masks.chMask[i / 16][s][i % 16] = static_cast<int8_t>(nFrom / 16 == s ? nFrom % 16 : -128);
    }
    return masks;
}

VL_TARGET_AVX2 VL_ALWAYS_INLINE __m128i Mask(const tagSWAP_MASKS& masks, int k, int s) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks.chMask[k][s]));
}

}  // namespace

VL_TARGET_AVX2 void SwapRowsAvx2(uint8_t* lpBits, uint64_t dwWidth, uint64_t dwHeight, uint64_t dwStride) {
    static const tagSWAP_MASKS s_Masks = MakeSwapMasks();
    const __m128i vM00 = Mask(s_Masks, 0, 0), vM01 = Mask(s_Masks, 0, 1);
    const __m128i vM10 = Mask(s_Masks, 1, 0), vM11 = Mask(s_Masks, 1, 1), vM12 = Mask(s_Masks, 1, 2);
    const __m128i vM21 = Mask(s_Masks, 2, 1), vM22 = Mask(s_Masks, 2, 2);
    const uint64_t dwBlocks = dwWidth / kBlockPixels;
    for (uint64_t y = 0; y < dwHeight; ++y, lpBits += dwStride) {
        uint8_t* lpBlock = lpBits;
        for (uint64_t b = 0; b < dwBlocks; ++b, lpBlock += kBlockBytes) {
            __m128i* lpVec = reinterpret_cast<__m128i*>(lpBlock);
            const __m128i v0 = _mm_loadu_si128(lpVec);
            const __m128i v1 = _mm_loadu_si128(lpVec + 1);
            const __m128i v2 = _mm_loadu_si128(lpVec + 2);
            _mm_storeu_si128(lpVec, _mm_or_si128(_mm_shuffle_epi8(v0, vM00), _mm_shuffle_epi8(v1, vM01)));
            _mm_storeu_si128(lpVec + 1,
                             _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, vM10), _mm_shuffle_epi8(v1, vM11)),
                                          _mm_shuffle_epi8(v2, vM12)));
            _mm_storeu_si128(lpVec + 2, _mm_or_si128(_mm_shuffle_epi8(v1, vM21), _mm_shuffle_epi8(v2, vM22)));
        }
        VlSwapPixels(lpBlock, dwWidth - dwBlocks * kBlockPixels);
    }
}

#endif  // VL_VECTOR_BUILDS
