// The AVX-512 build of the resin texture's grey conversion.
#include "MakeTextureBuilds.h"

#if VL_VECTOR_BUILDS
#include "PixelSplit512.h"

// 32 pixels (96 bytes) per step, split into blue and green byte pairs, which
// one multiply-add weighs by 1 and 6, and red words (times 3); their sums
// divided.
VL_TARGET_AVX512VBMI void GreyRowsAvx512(const uint8_t* lpSrc, uint64_t dwWidth, uint64_t dwHeight,
                                         uint64_t dwSrcStride, uint8_t* lpK) {
    constexpr uint64_t kStep = VL_SPLIT_PIXELS;
    const __m512i zBlueGreenWeights = _mm512_set1_epi16(0x0601);
    const __m512i zMultiplier = _mm512_set1_epi16(kVlTenthMultiplier);
    constexpr __mmask32 kAllWords = 0xFFFFFFFFU;
    const uint64_t dwFull = dwWidth - dwWidth % kStep;
    for (uint64_t y = 0; y < dwHeight; ++y, lpSrc += dwSrcStride, lpK += dwWidth) {
        for (uint64_t x = 0; x < dwFull; x += kStep) {
            __m512i zBlueGreen, zRed;
            VlSplitPixels32(lpSrc + 3 * x, zBlueGreen, zRed);
            const __m512i zSums = _mm512_add_epi16(_mm512_maddubs_epi16(zBlueGreen, zBlueGreenWeights),
                                                   _mm512_mullo_epi16(zRed, _mm512_set1_epi16(3)));
            const __m512i zGrey = _mm512_srli_epi16(_mm512_mulhi_epu16(zSums, zMultiplier), kVlTenthShift);
            _mm512_mask_cvtepi16_storeu_epi8(lpK + x, kAllWords, zGrey);
        }
        VlGreyRowTail(lpSrc, lpK, dwFull, dwWidth);
    }
}

#endif  // VL_VECTOR_BUILDS
