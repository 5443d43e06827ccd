// The AVX-512 builds' view of 32 three-byte pixels (96 bytes): two byte
// permutes across the two loads sort them into one 16-bit word per pixel of
// its first two bytes and one of its third byte. Include only where
// VL_VECTOR_BUILDS is 1; every function is built for AVX-512 (byte
// permutes).
#ifndef VL_IMAGING_PIXELSPLIT512_H
#define VL_IMAGING_PIXELSPLIT512_H

// GCC 12 takes the deliberately undefined starting values inside some
// AVX-512 intrinsics for uninitialised variables; the header alone is exempt.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include <array>
#include <cstdint>

#include "CpuFeatures.h"

// Pixels of one split.
constexpr uint64_t VL_SPLIT_PIXELS = 32;

namespace VlPixelSplit {

// Byte 2k of the permute takes byte nFirst of pixel k, byte 2k + 1 byte nSecond.
constexpr std::array<uint8_t, 64> BytePairs(int nFirst, int nSecond) {
    std::array<uint8_t, 64> byIndex{};
    for (int k = 0; k < 32; ++k) {
        byIndex[2 * k] = static_cast<uint8_t>(3 * k + nFirst);
        byIndex[2 * k + 1] = static_cast<uint8_t>(3 * k + nSecond);
    }
    return byIndex;
}
alignas(64) inline constexpr std::array<uint8_t, 64> kFirstTwo = BytePairs(0, 1);
alignas(64) inline constexpr std::array<uint8_t, 64> kThird = BytePairs(2, 2);  // odd bytes masked to zero

}  // namespace VlPixelSplit

// Splits the 32 pixels at lpPixel (reads their 96 bytes and nothing beyond):
// zFirstTwo word k = byte 0 | byte 1 << 8 of pixel k, zThird word k = its byte 2.
VL_TARGET_AVX512VBMI VL_ALWAYS_INLINE void VlSplitPixels32(const uint8_t* lpPixel, __m512i& zFirstTwo,
                                                           __m512i& zThird) {
    constexpr __mmask64 kFirst32Bytes = 0xFFFFFFFFULL;
    constexpr __mmask64 kEvenBytes = 0x5555555555555555ULL;
    const __m512i zLow = _mm512_loadu_si512(lpPixel);
    const __m512i zHigh = _mm512_maskz_loadu_epi8(kFirst32Bytes, lpPixel + 64);
    zFirstTwo = _mm512_permutex2var_epi8(zLow, _mm512_load_si512(VlPixelSplit::kFirstTwo.data()), zHigh);
    zThird = _mm512_maskz_permutex2var_epi8(kEvenBytes, zLow, _mm512_load_si512(VlPixelSplit::kThird.data()), zHigh);
}

#endif  // VL_IMAGING_PIXELSPLIT512_H
