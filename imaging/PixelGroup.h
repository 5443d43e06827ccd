// Loading 8 pixels of 3 or 4 bytes into an AVX2 register as 32-bit keys
// red | green << 8 | blue << 16, for the vector builds of the colour
// conversion and the dark-pixel black plane. Include only where
// VL_VECTOR_BUILDS is 1; every function is built for AVX2.
#ifndef VL_IMAGING_PIXELGROUP_H
#define VL_IMAGING_PIXELGROUP_H

#include <immintrin.h>

#include <cstdint>

#include "CpuFeatures.h"

// Pixels of one group.
constexpr uint64_t VL_PIXEL_GROUP = 8;

// The shuffle that VlLoadPixelKeys applies for pixels of BPP bytes (3 or 4)
// with red, green and blue at bytes RPOS, GPOS and BPOS. Made once per loop.
// VlLoadPixelKeys loads pixels 0..3 at the start of the low 128-bit half
// and, for 3-byte pixels, bytes 8..23 into the high half, so pixels 4..7
// start at its byte 4 there.
template <int BPP, int RPOS, int GPOS, int BPOS>
VL_TARGET_AVX2 VL_ALWAYS_INLINE __m256i VlPixelKeyShuffle() {
    alignas(32) int8_t chIndex[32];
    const int nPos[3] = {RPOS, GPOS, BPOS};
    for (int nHalf = 0; nHalf < 2; ++nHalf) {
        const int nStart = (nHalf == 1 && BPP == 3) ? 4 : 0;
        for (int p = 0; p < 4; ++p) {
            for (int c = 0; c < 3; ++c)
                chIndex[16 * nHalf + 4 * p + c] = static_cast<int8_t>(nStart + BPP * p + nPos[c]);
            chIndex[16 * nHalf + 4 * p + 3] = -128;  // zero
        }
    }
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(chIndex));
}

// Keys of the 8 pixels at lpPixel; reads their 8 x BPP bytes and nothing
// beyond them.
template <int BPP>
VL_TARGET_AVX2 VL_ALWAYS_INLINE __m256i VlLoadPixelKeys(const uint8_t* lpPixel, __m256i yShuffle) {
    static_assert(BPP == 3 || BPP == 4, "pixels of 3 or 4 bytes");
    __m256i yBytes;
    if (BPP == 3) {
        const __m128i xLow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lpPixel));
        const __m128i xHigh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lpPixel + 8));
        yBytes = _mm256_inserti128_si256(_mm256_castsi128_si256(xLow), xHigh, 1);
    } else {
        yBytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lpPixel));
    }
    return _mm256_shuffle_epi8(yBytes, yShuffle);
}

#endif  // VL_IMAGING_PIXELGROUP_H
