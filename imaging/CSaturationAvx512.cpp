// The AVX-512 build of the saturation's pixel walk: sixteen pixels at a time,
// the roles of the three bytes in mask registers, the tone tables by byte
// permutes.
#include "CSaturationBuilds.h"

#if VL_VECTOR_BUILDS
#include <immintrin.h>

#include "ByteTable512.h"

namespace {

// gcc 12 takes the undefined first operand that its AVX-512 intrinsics pass
// to the builtins for an uninitialised variable.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Sixteen pixels' new bytes: the AVX-512 form of SaturateEight, the pair
// entries and the double operations in two halves of eight lanes.
VL_TARGET_AVX512VBMI VL_ALWAYS_INLINE void NewBytesEight(const double* lpPairs, __m256i vIdx, __m256i vSum,
                                                         __m256i vNum, __m256i vDen, __m256i& vNewMax, __m256i& vNewMid,
                                                         __m256i& vNewMin) {
    const __m512d vHalf = _mm512_set1_pd(0.5);
    const __m512d vMaxD = _mm512_mask_i32gather_pd(_mm512_setzero_pd(), 0xFF, vIdx, lpPairs, 8);
    const __m512d vMinD = _mm512_sub_pd(_mm512_cvtepi32_pd(vSum), vMaxD);
    const __m512d vSpan = _mm512_sub_pd(vMaxD, vMinD);
    const __m512d vRatio = _mm512_div_pd(_mm512_cvtepi32_pd(vNum), _mm512_cvtepi32_pd(vDen));
    vNewMax = _mm512_cvttpd_epi32(_mm512_add_pd(vMaxD, vHalf));
    vNewMin = _mm512_cvttpd_epi32(_mm512_add_pd(vMinD, vHalf));
    // The product is rounded before the sums, as in the scalar: the empty
    // asm keeps the compiler from fusing it into the AVX-512 multiply-add.
    __m512d vProduct = _mm512_mul_pd(vSpan, vRatio);
    __asm__("" : "+v"(vProduct));
    vNewMid = _mm512_cvttpd_epi32(_mm512_add_pd(_mm512_add_pd(vProduct, vMinD), vHalf));
}

VL_TARGET_AVX512VBMI VL_ALWAYS_INLINE __m512i JoinHalves(__m256i vLow, __m256i vHigh) {
    return _mm512_inserti64x4(_mm512_castsi256_si512(vLow), vHigh, 1);
}

// SaturateEight for sixteen pixels, the roles in mask registers.
VL_TARGET_AVX512VBMI VL_ALWAYS_INLINE void SaturateSixteen(const double* lpPairs, __m512i& vX, __m512i& vY,
                                                           __m512i& vZ) {
    const __m512i vOne = _mm512_set1_epi32(1);
    const __m512i vMax = _mm512_max_epi32(_mm512_max_epi32(vX, vY), vZ);
    const __m512i vMin = _mm512_min_epi32(_mm512_min_epi32(vX, vY), vZ);
    const __m512i vSum = _mm512_add_epi32(vMax, vMin);
    const __m512i vMid = _mm512_sub_epi32(_mm512_add_epi32(_mm512_add_epi32(vX, vY), vZ), vSum);
    const __m512i vIndex =
        _mm512_add_epi32(_mm512_srli_epi32(_mm512_mullo_epi16(vMax, _mm512_add_epi32(vMax, vOne)), 1), vMin);
    const __m512i vNum = _mm512_sub_epi32(vMid, vMin);
    const __m512i vDen = _mm512_max_epi32(_mm512_sub_epi32(vMax, vMin), vOne);
    __m256i vNewMax[2], vNewMid[2], vNewMin[2];
    for (int h = 0; h < 2; ++h) {
        NewBytesEight(lpPairs, h == 0 ? _mm512_castsi512_si256(vIndex) : _mm512_extracti64x4_epi64(vIndex, 1),
                      h == 0 ? _mm512_castsi512_si256(vSum) : _mm512_extracti64x4_epi64(vSum, 1),
                      h == 0 ? _mm512_castsi512_si256(vNum) : _mm512_extracti64x4_epi64(vNum, 1),
                      h == 0 ? _mm512_castsi512_si256(vDen) : _mm512_extracti64x4_epi64(vDen, 1), vNewMax[h],
                      vNewMid[h], vNewMin[h]);
    }
    const __m512i vNewMaxAll = JoinHalves(vNewMax[0], vNewMax[1]);
    const __m512i vNewMidAll = JoinHalves(vNewMid[0], vNewMid[1]);
    const __m512i vNewMinAll = JoinHalves(vNewMin[0], vNewMin[1]);

    // The roles of SaturateEight.
    const __mmask16 kXY = _mm512_cmpgt_epi32_mask(vX, vY);
    const __mmask16 kXZ = _mm512_cmpgt_epi32_mask(vX, vZ);
    const __mmask16 kYZ = _mm512_cmpgt_epi32_mask(vY, vZ);
    const __mmask16 kBothOverZ = kXZ & kYZ;
    const __mmask16 kXMax = kXY & kXZ;
    const __mmask16 kXMin = static_cast<__mmask16>(~(kXY | kBothOverZ));
    const __mmask16 kYMax = static_cast<__mmask16>(~kXY & kYZ);
    const __mmask16 kYMin = static_cast<__mmask16>(kXY & ~kBothOverZ);
    const __mmask16 kZMax = static_cast<__mmask16>((~kXZ & kXY) | ~(kXY | kYZ));
    const __mmask16 kZMin = kBothOverZ;
    vX = _mm512_mask_blend_epi32(kXMax, _mm512_mask_blend_epi32(kXMin, vNewMidAll, vNewMinAll), vNewMaxAll);
    vY = _mm512_mask_blend_epi32(kYMax, _mm512_mask_blend_epi32(kYMin, vNewMidAll, vNewMinAll), vNewMaxAll);
    vZ = _mm512_mask_blend_epi32(kZMax, _mm512_mask_blend_epi32(kZMin, vNewMidAll, vNewMinAll), vNewMaxAll);
}

}  // namespace

// The AVX-512 walk: every row sixteen pixels at a time (byPixelStep 3 or 4,
// three different offsets), the last pixels of a row as a shorter group
// loaded and stored under masks, so only the colour bytes of the row's
// pixels are read through and written. With lpLut each colour byte goes
// through the table of its offset first, by byte permutes on the loaded
// bytes. The bytes are VlSaturatePixel's. Returns 0 when a stop was asked for
// after a row, else 1.
VL_TARGET_AVX512VBMI int64_t SaturateRowsAvx512(const tagSATURATION_WALK& Walk) {
    const double* lpPairs = Walk.lpPairs;
    const uint8_t* lpSrc = Walk.lpSrc;
    uint8_t* lpDst = Walk.lpDst;
    const uint64_t dwRows = Walk.dwRows, dwWidth = Walk.dwWidth, dwStride = Walk.dwStride;
    const uint8_t byPixelStep = Walk.byPixelStep;
    const uint8_t byOffsetA = Walk.byOffsetA, byOffsetB = Walk.byOffsetB, byOffsetC = Walk.byOffsetC;
    const uint8_t(*lpLut)[256] = Walk.lpLut;
    const uint8_t byOffsets[3] = {byOffsetA, byOffsetB, byOffsetC};
    // Byte 0 of pixel p's lane takes the pixel's byte at each offset; back
    // out, a pixel's byte at offset A takes byte 0 of its lane, B byte 1 and
    // C byte 2 (the fourth byte of a four-byte pixel is not stored).
    alignas(64) uint8_t bySpread[3][64];
    alignas(64) uint8_t byPack[64];
    for (int i = 0; i < 64; ++i) {
        for (int c = 0; c < 3; ++c)
            bySpread[c][i] = static_cast<uint8_t>(byPixelStep * (i / 4) + byOffsets[c]);
        const int nPixel = i / byPixelStep, nByte = i % byPixelStep;
        byPack[i] = static_cast<uint8_t>(4 * nPixel + (nByte == byOffsetA ? 0 : nByte == byOffsetB ? 1 : 2));
    }
    const __m512i vSpreadA = _mm512_load_si512(bySpread[0]);
    const __m512i vSpreadB = _mm512_load_si512(bySpread[1]);
    const __m512i vSpreadC = _mm512_load_si512(bySpread[2]);
    const __m512i vPack = _mm512_load_si512(byPack);
    const __mmask64 kLaneByte0 = 0x1111111111111111ull;
    const __mmask64 kColour = VlPixelByteMask(byPixelStep, byOffsetA, 0) | VlPixelByteMask(byPixelStep, byOffsetB, 0) |
                              VlPixelByteMask(byPixelStep, byOffsetC, 0);
    const __mmask64 kOffsetB = VlPixelByteMask(byPixelStep, byOffsetB, 0);
    const __mmask64 kOffsetC = VlPixelByteMask(byPixelStep, byOffsetC, 0);
    // Bytes at no colour offset go through table A; they are not stored.
    static const uint8_t s_byNone[256] = {};
    const tagBYTE_TABLE512 tableA = VlLoadByteTable512(lpLut ? lpLut[byOffsetA] : s_byNone);
    const tagBYTE_TABLE512 tableB = VlLoadByteTable512(lpLut ? lpLut[byOffsetB] : s_byNone);
    const tagBYTE_TABLE512 tableC = VlLoadByteTable512(lpLut ? lpLut[byOffsetC] : s_byNone);

    const uint64_t dwGroupBytes = 16 * static_cast<uint64_t>(byPixelStep);
    const uint64_t dwRowBytes = dwWidth * byPixelStep;
    for (uint64_t r = 0; r < dwRows; ++r, lpSrc += dwStride, lpDst += dwStride) {
        for (uint64_t b = 0; b < dwRowBytes; b += dwGroupBytes) {
            const bool bWhole = dwRowBytes - b >= dwGroupBytes;
            const __mmask64 kBytes = VlFirstBytesMask(bWhole ? dwGroupBytes : dwRowBytes - b);
            __m512i vIn;
            if (bWhole && byPixelStep == 4) {
                vIn = _mm512_loadu_si512(lpSrc + b);
            } else if (bWhole) {
                // 48 bytes in plain loads: a masked load of 64 that spans
                // the last group's masked store (in place) waits for it.
                vIn = _mm512_inserti32x4(
                    _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(lpSrc + b))),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(lpSrc + b + 32)), 2);
            } else {
                vIn = _mm512_maskz_loadu_epi8(kBytes, lpSrc + b);
            }
            if (lpLut)
                vIn = VlLookUpBytes512(tableA, tableB, tableC, kOffsetB, kOffsetC, vIn);
            __m512i vX = _mm512_maskz_permutexvar_epi8(kLaneByte0, vSpreadA, vIn);
            __m512i vY = _mm512_maskz_permutexvar_epi8(kLaneByte0, vSpreadB, vIn);
            __m512i vZ = _mm512_maskz_permutexvar_epi8(kLaneByte0, vSpreadC, vIn);
            SaturateSixteen(lpPairs, vX, vY, vZ);
            const __m512i vLanes =
                _mm512_or_si512(_mm512_or_si512(vX, _mm512_slli_epi32(vY, 8)), _mm512_slli_epi32(vZ, 16));
            const __m512i vOut = _mm512_permutexvar_epi8(vPack, vLanes);
            if (bWhole && byPixelStep == 3) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(lpDst + b), _mm512_castsi512_si256(vOut));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(lpDst + b + 32), _mm512_extracti32x4_epi32(vOut, 2));
            } else {
                _mm512_mask_storeu_epi8(lpDst + b, kBytes & kColour, vOut);
            }
        }
        if (Walk.lpStop->load(std::memory_order_relaxed))
            return 0;
    }
    return 1;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif  // VL_VECTOR_BUILDS
