// The AVX2 build of the saturation's pixel walk: eight pixels at a time in
// 32-bit lanes, the pair table by gathers, the last pixels of a row by the
// one-pixel formula.
#include "CSaturationBuilds.h"

#if VL_VECTOR_BUILDS
#include <immintrin.h>

namespace {

// Four pixels' new bytes from their pair entries (at vIdx), lightness sums,
// and middle-byte fractions e / d, with the double operations of
// VlSaturatePixel in its order: min' = sum - max', span =
// max' - min', each byte + 0.5 truncated. Gives max', middle, min'.
VL_TARGET_AVX2 VL_ALWAYS_INLINE void NewBytesFour(const double* lpPairs, __m128i vIdx, __m128i vSum, __m128i vNum,
                                                  __m128i vDen, __m128i& vNewMax, __m128i& vNewMid, __m128i& vNewMin) {
    const __m256d vHalf = _mm256_set1_pd(0.5);
    // The masked form: gcc warns of the plain one's undefined source.
    const __m256d vMaxD =
        _mm256_mask_i32gather_pd(_mm256_setzero_pd(), lpPairs, vIdx, _mm256_castsi256_pd(_mm256_set1_epi32(-1)), 8);
    const __m256d vMinD = _mm256_sub_pd(_mm256_cvtepi32_pd(vSum), vMaxD);
    const __m256d vSpan = _mm256_sub_pd(vMaxD, vMinD);
    const __m256d vRatio = _mm256_div_pd(_mm256_cvtepi32_pd(vNum), _mm256_cvtepi32_pd(vDen));
    vNewMax = _mm256_cvttpd_epi32(_mm256_add_pd(vMaxD, vHalf));
    vNewMin = _mm256_cvttpd_epi32(_mm256_add_pd(vMinD, vHalf));
    vNewMid = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(vSpan, vRatio), vMinD), vHalf));
}

// The new bytes of eight pixels whose bytes at offsets A, B and C are in vX,
// vY and vZ (32-bit lanes, 0..255), with the arithmetic and the tie rules of
// VlSaturatePixel; lpPairs is the pair table.
VL_TARGET_AVX2 VL_ALWAYS_INLINE void SaturateEight(const double* lpPairs, __m256i& vX, __m256i& vY, __m256i& vZ) {
    const __m256i vOne = _mm256_set1_epi32(1);
    const __m256i vMax = _mm256_max_epi32(_mm256_max_epi32(vX, vY), vZ);
    const __m256i vMin = _mm256_min_epi32(_mm256_min_epi32(vX, vY), vZ);
    const __m256i vSum = _mm256_add_epi32(vMax, vMin);
    const __m256i vMid = _mm256_sub_epi32(_mm256_add_epi32(_mm256_add_epi32(vX, vY), vZ), vSum);

    // Entry max x (max + 1) / 2 + min; the product fits in 16 bits.
    const __m256i vIndex =
        _mm256_add_epi32(_mm256_srli_epi32(_mm256_mullo_epi16(vMax, _mm256_add_epi32(vMax, vOne)), 1), vMin);
    // The middle byte's fraction e / d; where d is 0, e is 0 too, and 0 / 1
    // gives the scalar's ratio of 0.
    const __m256i vNum = _mm256_sub_epi32(vMid, vMin);
    const __m256i vDen = _mm256_max_epi32(_mm256_sub_epi32(vMax, vMin), vOne);
    __m128i vNewMax[2], vNewMid[2], vNewMin[2];
    NewBytesFour(lpPairs, _mm256_castsi256_si128(vIndex), _mm256_castsi256_si128(vSum), _mm256_castsi256_si128(vNum),
                 _mm256_castsi256_si128(vDen), vNewMax[0], vNewMid[0], vNewMin[0]);
    NewBytesFour(lpPairs, _mm256_extracti128_si256(vIndex, 1), _mm256_extracti128_si256(vSum, 1),
                 _mm256_extracti128_si256(vNum, 1), _mm256_extracti128_si256(vDen, 1), vNewMax[1], vNewMid[1],
                 vNewMin[1]);
    const __m256i vNewMaxAll = _mm256_set_m128i(vNewMax[1], vNewMax[0]);
    const __m256i vNewMidAll = _mm256_set_m128i(vNewMid[1], vNewMid[0]);
    const __m256i vNewMinAll = _mm256_set_m128i(vNewMin[1], vNewMin[0]);

    // Roles of the scalar's strict comparisons: X is largest when it beats
    // both, smallest when it beats neither and Y does not beat Z while X
    // beats Z; and so on for Y and Z. Equal bytes take the roles the
    // scalar's branches give them.
    const __m256i vXY = _mm256_cmpgt_epi32(vX, vY);
    const __m256i vXZ = _mm256_cmpgt_epi32(vX, vZ);
    const __m256i vYZ = _mm256_cmpgt_epi32(vY, vZ);
    const __m256i vAll = _mm256_set1_epi32(-1);
    const __m256i vBothOverZ = _mm256_and_si256(vXZ, vYZ);
    const __m256i vXMax = _mm256_and_si256(vXY, vXZ);
    const __m256i vXMin = _mm256_xor_si256(_mm256_or_si256(vXY, vBothOverZ), vAll);
    const __m256i vYMax = _mm256_andnot_si256(vXY, vYZ);
    const __m256i vYMin = _mm256_andnot_si256(vBothOverZ, vXY);
    const __m256i vZMax =
        _mm256_or_si256(_mm256_andnot_si256(vXZ, vXY), _mm256_xor_si256(_mm256_or_si256(vXY, vYZ), vAll));
    const __m256i vZMin = vBothOverZ;

    vX = _mm256_blendv_epi8(_mm256_blendv_epi8(vNewMidAll, vNewMinAll, vXMin), vNewMaxAll, vXMax);
    vY = _mm256_blendv_epi8(_mm256_blendv_epi8(vNewMidAll, vNewMinAll, vYMin), vNewMaxAll, vYMax);
    vZ = _mm256_blendv_epi8(_mm256_blendv_epi8(vNewMidAll, vNewMinAll, vZMin), vNewMaxAll, vZMax);
}

// Each lane looked up in a table of 32-bit entries.
VL_TARGET_AVX2 VL_ALWAYS_INLINE __m256i MapEight(const uint32_t* lpTable, __m256i vIndex) {
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(lpTable), vIndex, 4);
}

// The colour bytes of a group of eight three-byte pixels in 32-bit lanes,
// through the tables when there are any. Lane 0 of the load holds the
// group's bytes 0..15, lane 1 its bytes 8..23.
VL_TARGET_AVX2 VL_ALWAYS_INLINE void LoadGroup3(const uint8_t* lpS, __m256i vSpreadA, __m256i vSpreadB,
                                                __m256i vSpreadC, const uint32_t (*lpLut32)[256], __m256i& vX,
                                                __m256i& vY, __m256i& vZ) {
    const __m256i vIn = _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lpS + 8)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(lpS)));
    vX = _mm256_shuffle_epi8(vIn, vSpreadA);
    vY = _mm256_shuffle_epi8(vIn, vSpreadB);
    vZ = _mm256_shuffle_epi8(vIn, vSpreadC);
    if (lpLut32) {
        vX = MapEight(lpLut32[0], vX);
        vY = MapEight(lpLut32[1], vY);
        vZ = MapEight(lpLut32[2], vZ);
    }
}

// dwGroups groups of eight pixels from lpS to lpD (byPixelStep 3 or 4, three
// different offsets). With lpLut32 (the tables of offsets A, B and C widened
// to 32 bits) each byte is mapped first. The bytes are VlSaturatePixel's.
VL_TARGET_AVX2 void SaturateGroups(const double* lpPairs, const uint8_t* lpS, uint8_t* lpD, uint64_t dwGroups,
                                   uint8_t byPixelStep, uint8_t byOffsetA, uint8_t byOffsetB, uint8_t byOffsetC,
                                   const uint32_t (*lpLut32)[256]) {
    const uint8_t byOffsets[3] = {byOffsetA, byOffsetB, byOffsetC};
    const __m128i vShiftA = _mm_cvtsi32_si128(8 * byOffsetA);
    const __m128i vShiftB = _mm_cvtsi32_si128(8 * byOffsetB);
    const __m128i vShiftC = _mm_cvtsi32_si128(8 * byOffsetC);
    const __m256i vByte = _mm256_set1_epi32(0xFF);

    if (byPixelStep == 3) {
        // Lane 0 holds the group's bytes 0..15 (pixels 0..3 at 0, 3, 6, 9),
        // lane 1 its bytes 8..23 (pixels 4..7 at 4, 7, 10, 13); one shuffle
        // per offset widens that byte of each pixel into a 32-bit lane.
        alignas(32) int8_t chSpread[3][32];
        for (int c = 0; c < 3; ++c) {
            for (int i = 0; i < 32; ++i) {
                const int nLane = i / 16, nPixel = (i % 16) / 4;
                chSpread[c][i] =
                    static_cast<int8_t>(i % 4 == 0 ? (nLane == 0 ? 0 : 4) + 3 * nPixel + byOffsets[c] : -128);
            }
        }
        const __m256i vSpreadA = _mm256_load_si256(reinterpret_cast<const __m256i*>(chSpread[0]));
        const __m256i vSpreadB = _mm256_load_si256(reinterpret_cast<const __m256i*>(chSpread[1]));
        const __m256i vSpreadC = _mm256_load_si256(reinterpret_cast<const __m256i*>(chSpread[2]));
        // Back from 32-bit pixels to three bytes each, 12 bytes per lane.
        const __m256i vPack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128, 0, 1, 2,
                                               4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128);
        // The next group is loaded (and mapped) while this one is worked
        // on; its bytes are not among this group's, so in place too.
        __m256i vNextX, vNextY, vNextZ;
        LoadGroup3(lpS, vSpreadA, vSpreadB, vSpreadC, lpLut32, vNextX, vNextY, vNextZ);
        for (uint64_t g = 0; g < dwGroups; ++g, lpS += 24, lpD += 24) {
            __m256i vX = vNextX, vY = vNextY, vZ = vNextZ;
            if (g + 1 < dwGroups)
                LoadGroup3(lpS + 24, vSpreadA, vSpreadB, vSpreadC, lpLut32, vNextX, vNextY, vNextZ);
            SaturateEight(lpPairs, vX, vY, vZ);
            const __m256i vOut = _mm256_shuffle_epi8(
                _mm256_or_si256(_mm256_or_si256(_mm256_sll_epi32(vX, vShiftA), _mm256_sll_epi32(vY, vShiftB)),
                                _mm256_sll_epi32(vZ, vShiftC)),
                vPack);
            const __m128i vLow = _mm256_castsi256_si128(vOut);
            const __m128i vHigh = _mm256_extracti128_si256(vOut, 1);
            // Exactly the group's 24 bytes: nothing of the next group (in
            // place, its source) or past the row is written.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(lpD), _mm_or_si128(vLow, _mm_slli_si128(vHigh, 12)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(lpD + 16), _mm_srli_si128(vHigh, 4));
        }
    } else {
        // Four-byte pixels: one pixel per 32-bit lane; the byte that is not
        // a colour byte keeps the destination's value.
        const __m256i vKeep = _mm256_set1_epi32(
            static_cast<int>(~((0xFFu << (8 * byOffsetA)) | (0xFFu << (8 * byOffsetB)) | (0xFFu << (8 * byOffsetC)))));
        for (uint64_t g = 0; g < dwGroups; ++g, lpS += 32, lpD += 32) {
            const __m256i vIn = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lpS));
            __m256i vX = _mm256_and_si256(_mm256_srl_epi32(vIn, vShiftA), vByte);
            __m256i vY = _mm256_and_si256(_mm256_srl_epi32(vIn, vShiftB), vByte);
            __m256i vZ = _mm256_and_si256(_mm256_srl_epi32(vIn, vShiftC), vByte);
            if (lpLut32) {
                vX = MapEight(lpLut32[0], vX);
                vY = MapEight(lpLut32[1], vY);
                vZ = MapEight(lpLut32[2], vZ);
            }
            SaturateEight(lpPairs, vX, vY, vZ);
            const __m256i vOld = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(lpD)), vKeep);
            const __m256i vOut =
                _mm256_or_si256(_mm256_or_si256(vOld, _mm256_sll_epi32(vX, vShiftA)),
                                _mm256_or_si256(_mm256_sll_epi32(vY, vShiftB), _mm256_sll_epi32(vZ, vShiftC)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(lpD), vOut);
        }
    }
}

}  // namespace

VL_TARGET_AVX2 int64_t SaturateRowsAvx2(const tagSATURATION_WALK& Walk) {
    const double* lpPairs = Walk.lpPairs;
    const uint8_t* lpSrc = Walk.lpSrc;
    uint8_t* lpDst = Walk.lpDst;
    const uint8_t byPixelStep = Walk.byPixelStep;
    const uint8_t byOffsetA = Walk.byOffsetA, byOffsetB = Walk.byOffsetB, byOffsetC = Walk.byOffsetC;
    const uint8_t(*lpLut)[256] = Walk.lpLut;
    const uint64_t dwGroups = Walk.dwWidth / 8;
    const uint64_t dwGroupBytes = dwGroups * 8 * byPixelStep;
    const uint64_t dwRest = Walk.dwWidth - dwGroups * 8;
    uint32_t dwLut32[3][256];
    if (lpLut && dwGroups > 0) {
        for (int i = 0; i < 256; ++i) {
            dwLut32[0][i] = lpLut[byOffsetA][i];
            dwLut32[1][i] = lpLut[byOffsetB][i];
            dwLut32[2][i] = lpLut[byOffsetC][i];
        }
    }

    for (uint64_t r = 0; r < Walk.dwRows; ++r) {
        if (dwGroups > 0)
            SaturateGroups(lpPairs, lpSrc, lpDst, dwGroups, byPixelStep, byOffsetA, byOffsetB, byOffsetC,
                           lpLut ? dwLut32 : nullptr);
        if (lpLut)
            VlSaturatePixels<true>(lpPairs, lpSrc + dwGroupBytes, lpDst + dwGroupBytes, dwRest, byPixelStep, byOffsetA,
                                   byOffsetB, byOffsetC, lpLut);
        else
            VlSaturatePixels<false>(lpPairs, lpSrc + dwGroupBytes, lpDst + dwGroupBytes, dwRest, byPixelStep, byOffsetA,
                                    byOffsetB, byOffsetC, nullptr);
        if (Walk.lpStop->load(std::memory_order_relaxed))
            return 0;
        lpSrc += Walk.dwStride;
        lpDst += Walk.dwStride;
    }
    return 1;
}

#endif  // VL_VECTOR_BUILDS
