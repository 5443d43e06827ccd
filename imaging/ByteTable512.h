// 256-byte lookup tables held in AVX-512 registers and applied 64 bytes at
// a time with the byte permutes (VBMI), for the tone tables of the tone
// pass. Include only where VL_VECTOR_BUILDS is 1; every function is built
// for VL_TARGET_AVX512VBMI.
#ifndef VL_IMAGING_BYTETABLE512_H
#define VL_IMAGING_BYTETABLE512_H

#include <immintrin.h>

#include <cstdint>

#include "CpuFeatures.h"

// One table as four 64-byte quarters.
struct tagBYTE_TABLE512 {
    __m512i vQuarter[4];
};

VL_TARGET_AVX512VBMI VL_ALWAYS_INLINE tagBYTE_TABLE512 VlLoadByteTable512(const uint8_t* lpTable) {
    tagBYTE_TABLE512 table;
    for (int q = 0; q < 4; ++q)
        table.vQuarter[q] = _mm512_loadu_si512(lpTable + 64 * q);
    return table;
}

// Each byte of vIndex looked up: the permutes read the low seven bits, one
// in the lower half of the table and one in the upper, and bit 7 picks.
VL_TARGET_AVX512VBMI VL_ALWAYS_INLINE __m512i VlLookUpBytes512(const tagBYTE_TABLE512& table, __m512i vIndex,
                                                               __mmask64 kUpper) {
    const __m512i vLower = _mm512_permutex2var_epi8(table.vQuarter[0], vIndex, table.vQuarter[1]);
    const __m512i vUpper = _mm512_permutex2var_epi8(table.vQuarter[2], vIndex, table.vQuarter[3]);
    return _mm512_mask_blend_epi8(kUpper, vLower, vUpper);
}

// Bytes of pixels through three tables: the bytes of kSecond through
// second, those of kThird through third, all others through first.
VL_TARGET_AVX512VBMI VL_ALWAYS_INLINE __m512i VlLookUpBytes512(const tagBYTE_TABLE512& first,
                                                               const tagBYTE_TABLE512& second,
                                                               const tagBYTE_TABLE512& third, __mmask64 kSecond,
                                                               __mmask64 kThird, __m512i vIndex) {
    const __mmask64 kUpper = _mm512_movepi8_mask(vIndex);
    __m512i vOut = VlLookUpBytes512(first, vIndex, kUpper);
    vOut = _mm512_mask_blend_epi8(kSecond, vOut, VlLookUpBytes512(second, vIndex, kUpper));
    return _mm512_mask_blend_epi8(kThird, vOut, VlLookUpBytes512(third, vIndex, kUpper));
}

// The bytes of a 64-byte vector whose place in a pixel of byStep bytes is
// byOffset, when the vector starts at byte nPhase of a pixel.
inline __mmask64 VlPixelByteMask(uint8_t byStep, uint8_t byOffset, int nPhase) {
    __mmask64 kMask = 0;
    for (int i = 0; i < 64; ++i) {
        if ((i + nPhase) % byStep == byOffset)
            kMask |= __mmask64{1} << i;
    }
    return kMask;
}

// The first dwBytes bytes of a vector (all 64 from 64 on).
inline __mmask64 VlFirstBytesMask(uint64_t dwBytes) {
    return dwBytes >= 64 ? ~__mmask64{0} : (__mmask64{1} << dwBytes) - 1;
}

#endif  // VL_IMAGING_BYTETABLE512_H
