// The AVX2 build of the colour conversion: 8 pixels at a time, the same
// bytes as the portable loop in ClrCvt.cpp (the tests run both over every
// colour):
//  - the grid index (v >> 3) and fraction (v & 7, 8 for 255) come from
//    arithmetic on the pixel bytes, and the entry offset from two
//    multiply-add instructions;
//  - the tetrahedron is the sorted fractions: weights 8 - max, max - mid,
//    mid - min and min, the second vertex one step along the axis of the
//    largest fraction, the third one step along every axis except that of
//    the smallest. Where fractions tie, the vertices the case rules would
//    pick instead differ only in a vertex whose weight is then 0, so the sum
//    is the same;
//  - the four vertices are loaded straight from the packed table (a 4-byte
//    load at 3 x entry; the table's 2 spare bytes keep the last one inside),
//    one pixel at a time, and weighted by byte pairs in 16-bit lanes;
//  - a group of 8 pixels that all equal the last colour converted is the
//    one-entry cache's hit: its stored dyes are written without converting.
#include <cstring>

#include "ClrCvt.h"
#include "ClrCvtBuilds.h"

#if VL_VECTOR_BUILDS
#include "PixelGroup.h"

namespace {

constexpr uint64_t kGroup = VL_PIXEL_GROUP;
constexpr int kGrid = kVlClrGrid;
constexpr int kPlaneEntries = kVlClrPlaneEntries;
constexpr uint32_t kCornerStep = kVlClrCornerStep;

// Byte offsets in the packed table of one step along red, green, blue and
// along all three axes at once.
constexpr int32_t kByteStepR = 3;
constexpr int32_t kByteStepG = 3 * kGrid;
constexpr int32_t kByteStepB = 3 * kPlaneEntries;
constexpr int32_t kByteStepRGB = 3 * static_cast<int32_t>(kCornerStep);

// Sums of two vertices times their weights for the pixels of the low
// (nHalf 0) or high half (nHalf 1) of each 128-bit lane: the vertices' bytes
// are interleaved (red of the one, red of the other, green, ...) and
// multiplied by the weight pair repeated, which yields w x c + w' x c' per
// channel in 16-bit lanes. yWeights holds four weights per pixel, one byte
// each, nFirst the byte of the first vertex's weight (0 or 2).
template <int nHalf, int nFirst>
VL_TARGET_AVX2 VL_ALWAYS_INLINE __m256i WeightedPair(__m256i yA, __m256i yB, __m256i yWeights) {
    const __m256i yBytes = nHalf == 0 ? _mm256_unpacklo_epi8(yA, yB) : _mm256_unpackhi_epi8(yA, yB);
    constexpr int8_t p = 8 * nHalf + nFirst;  // weight bytes of the half's first pixel
    const __m256i yPairs = _mm256_shuffle_epi8(
        yWeights, _mm256_setr_epi8(p, p + 1, p, p + 1, p, p + 1, p, p + 1, p + 4, p + 5, p + 4, p + 5, p + 4, p + 5,
                                   p + 4, p + 5, p, p + 1, p, p + 1, p, p + 1, p, p + 1, p + 4, p + 5, p + 4, p + 5,
                                   p + 4, p + 5, p + 4, p + 5));
    return _mm256_maddubs_epi16(yBytes, yPairs);
}

// The 4 table bytes at the byte offsets in the low and high 32 bits of
// dwPairA and dwPairB.
VL_TARGET_AVX2 VL_ALWAYS_INLINE __m128i LoadFour(const uint8_t* lpTable, uint64_t dwPairA, uint64_t dwPairB) {
    int32_t nEntry[4];
    std::memcpy(&nEntry[0], lpTable + static_cast<uint32_t>(dwPairA), 4);
    std::memcpy(&nEntry[1], lpTable + (dwPairA >> 32), 4);
    std::memcpy(&nEntry[2], lpTable + static_cast<uint32_t>(dwPairB), 4);
    std::memcpy(&nEntry[3], lpTable + (dwPairB >> 32), 4);
    __m128i xEntries = _mm_cvtsi32_si128(nEntry[0]);
    xEntries = _mm_insert_epi32(xEntries, nEntry[1], 1);
    xEntries = _mm_insert_epi32(xEntries, nEntry[2], 2);
    return _mm_insert_epi32(xEntries, nEntry[3], 3);
}

// The 4 table bytes at each of 8 byte offsets (not negative): what a gather
// gives, but on the machine measured eight single loads inserted into the
// register were faster than the gather instruction (1.0 against 1.5 ms per
// card side). The offsets leave the vector unit two at a time.
VL_TARGET_AVX2 VL_ALWAYS_INLINE __m256i LoadVertices(const uint8_t* lpTable, __m256i yOff) {
    const __m128i xLow = _mm256_castsi256_si128(yOff);
    const __m128i xHigh = _mm256_extracti128_si256(yOff, 1);
    const __m128i xFirst = LoadFour(lpTable, static_cast<uint64_t>(_mm_cvtsi128_si64(xLow)),
                                    static_cast<uint64_t>(_mm_extract_epi64(xLow, 1)));
    const __m128i xSecond = LoadFour(lpTable, static_cast<uint64_t>(_mm_cvtsi128_si64(xHigh)),
                                     static_cast<uint64_t>(_mm_extract_epi64(xHigh, 1)));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(xFirst), xSecond, 1);
}

// Dyes of 8 keys (red | green << 8 | blue << 16) as cyan | magenta << 8 |
// yellow << 16 in each 32-bit lane.
VL_TARGET_AVX2 VL_ALWAYS_INLINE __m256i InterpolateGroup(__m256i yKey, const uint8_t* lpTable) {
    // Fractions (value & 7, plus 1 for 255) and grid indices (value >> 3), one
    // byte per channel; the fourth byte of a key is 0 and stays 0 in both.
    const __m256i yMax = _mm256_cmpeq_epi8(yKey, _mm256_set1_epi32(0x00FFFFFF));
    const __m256i yFrac = _mm256_sub_epi8(_mm256_and_si256(yKey, _mm256_set1_epi32(0x00070707)),
                                          _mm256_and_si256(yMax, _mm256_set1_epi32(0x00FFFFFF)));
    const __m256i yIndex = _mm256_and_si256(_mm256_srli_epi32(yKey, 3), _mm256_set1_epi32(0x001F1F1F));
    // Byte offset of the first vertex: 3 x (r + 33 g + 1089 b).
    const __m256i yPair = _mm256_maddubs_epi16(yIndex, _mm256_set1_epi32(kByteStepR | kByteStepG << 8 | 1 << 16));
    const __m256i yOff0 = _mm256_madd_epi16(yPair, _mm256_set1_epi32(1 | kByteStepB << 16));

    const __m256i yLowByte = _mm256_set1_epi32(0xFF);
    const __m256i yFr = _mm256_and_si256(yFrac, yLowByte);
    const __m256i yFg = _mm256_and_si256(_mm256_srli_epi32(yFrac, 8), yLowByte);
    const __m256i yFb = _mm256_srli_epi32(yFrac, 16);
    const __m256i yHi = _mm256_max_epi32(yFr, _mm256_max_epi32(yFg, yFb));
    const __m256i yLo = _mm256_min_epi32(yFr, _mm256_min_epi32(yFg, yFb));
    const __m256i yMid =
        _mm256_sub_epi32(_mm256_add_epi32(yFr, _mm256_add_epi32(yFg, yFb)), _mm256_add_epi32(yHi, yLo));

    // The second vertex is one step along the axis of the largest fraction,
    // the third one step along the two other axes than that of the smallest.
    // Which of two equal fractions counts as larger does not matter: the
    // vertex it decides then has weight 0.
    const __m256i yStep1 = _mm256_blendv_epi8(
        _mm256_blendv_epi8(_mm256_set1_epi32(kByteStepB), _mm256_set1_epi32(kByteStepG), _mm256_cmpeq_epi32(yFg, yHi)),
        _mm256_set1_epi32(kByteStepR), _mm256_cmpeq_epi32(yFr, yHi));
    const __m256i yStep2 = _mm256_blendv_epi8(
        _mm256_blendv_epi8(_mm256_set1_epi32(kByteStepRGB - kByteStepR), _mm256_set1_epi32(kByteStepRGB - kByteStepG),
                           _mm256_cmpeq_epi32(yFg, yLo)),
        _mm256_set1_epi32(kByteStepRGB - kByteStepB), _mm256_cmpeq_epi32(yFb, yLo));

    // The last vertex lies a fixed step beyond the first.
    const __m256i yV0 = LoadVertices(lpTable, yOff0);
    const __m256i yV1 = LoadVertices(lpTable, _mm256_add_epi32(yOff0, yStep1));
    const __m256i yV2 = LoadVertices(lpTable, _mm256_add_epi32(yOff0, yStep2));
    const __m256i yV3 = LoadVertices(lpTable + kByteStepRGB, yOff0);

    // Weights 8 - hi, hi - mid, mid - lo and lo, one byte each: the sorted
    // fractions (8, hi, mid, lo) minus (hi, mid, lo, 0), byte by byte.
    const __m256i ySorted =
        _mm256_or_si256(yHi, _mm256_or_si256(_mm256_slli_epi32(yMid, 8), _mm256_slli_epi32(yLo, 16)));
    const __m256i yWeights =
        _mm256_sub_epi8(_mm256_or_si256(_mm256_slli_epi32(ySorted, 8), _mm256_set1_epi32(8)), ySorted);

    // Weighted sums of the four vertices per channel in 16-bit lanes; a lane
    // holds at most 8 x 255, so nothing saturates. Then >> 3 and back to
    // bytes in pixel order.
    const __m256i ySumLow =
        _mm256_add_epi16(WeightedPair<0, 0>(yV0, yV1, yWeights), WeightedPair<0, 2>(yV2, yV3, yWeights));
    const __m256i ySumHigh =
        _mm256_add_epi16(WeightedPair<1, 0>(yV0, yV1, yWeights), WeightedPair<1, 2>(yV2, yV3, yWeights));
    const __m256i yRGB = _mm256_packus_epi16(_mm256_srli_epi16(ySumLow, 3), _mm256_srli_epi16(ySumHigh, 3));
    return _mm256_xor_si256(yRGB, _mm256_set1_epi32(0x00FFFFFF));  // 255 - value per byte
}

// Dyes of a group (InterpolateGroup) rearranged into plane order: bytes
// 0..7 yellow, 8..15 magenta, 16..23 cyan of pixels 0..7.
VL_TARGET_AVX2 VL_ALWAYS_INLINE __m256i PlaneOrder(__m256i yDyes) {
    const __m256i yByPlane =
        _mm256_shuffle_epi8(yDyes, _mm256_setr_epi8(2, 6, 10, 14, 1, 5, 9, 13, 0, 4, 8, 12, -128, -128, -128, -128, 2,
                                                    6, 10, 14, 1, 5, 9, 13, 0, 4, 8, 12, -128, -128, -128, -128));
    return _mm256_permutevar8x32_epi32(yByPlane, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// Writes the 8 bytes of each plane (PlaneOrder); plane rows have no alignment.
VL_TARGET_AVX2 VL_ALWAYS_INLINE void StoreGroup(__m256i yPlanes, uint8_t* lpYellow, uint8_t* lpMagenta,
                                                uint8_t* lpCyan) {
    const __m128i xYellowMagenta = _mm256_castsi256_si128(yPlanes);
    _mm_storeu_si64(lpYellow, xYellowMagenta);
    _mm_storeu_si64(lpMagenta, _mm_unpackhi_epi64(xYellowMagenta, xYellowMagenta));
    _mm_storeu_si64(lpCyan, _mm256_extracti128_si256(yPlanes, 1));
}

}  // namespace

// ConvertWithTable 8 pixels at a time. The cache holds the last full group
// converted: a group whose 8 pixels all equal its last pixel takes that
// pixel's dyes. The last dwWidth % 8 pixels of a row are converted through a
// zero-padded copy and do not touch the cache.
template <int BPP, int RPOS, int GPOS, int BPOS>
VL_TARGET_AVX2 void ConvertWithTableAvx2(const uint8_t* lpSrc, uint8_t* lpYellow, uint8_t* lpMagenta, uint8_t* lpCyan,
                                         uint64_t dwSrcStride, uint64_t dwWidth, uint64_t dwHeight,
                                         uint64_t dwPlaneStride) {
    const __m256i yShuffle = VlPixelKeyShuffle<BPP, RPOS, GPOS, BPOS>();
    const __m256i yLastLane = _mm256_set1_epi32(7);
    // No key has a non-zero fourth byte, so the first group always converts.
    __m256i yLastKey = _mm256_set1_epi32(-1);
    __m256i yLastDyes = _mm256_setzero_si256();
    const uint64_t dwFull = dwWidth - dwWidth % kGroup;

    for (uint64_t y = 0; y < dwHeight; ++y) {
        const uint8_t* lpPixel = lpSrc;
        for (uint64_t x = 0; x < dwFull; x += kGroup, lpPixel += kGroup * BPP) {
            const __m256i yKey = VlLoadPixelKeys<BPP>(lpPixel, yShuffle);
            __m256i yPlanes;
            if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(yKey, yLastKey)) == -1) {
                yPlanes = PlaneOrder(_mm256_permutevar8x32_epi32(yLastDyes, yLastLane));
            } else {
                yLastDyes = InterpolateGroup(yKey, Kelmo_CMPBcd);
                yLastKey = _mm256_permutevar8x32_epi32(yKey, yLastLane);
                yPlanes = PlaneOrder(yLastDyes);
            }
            StoreGroup(yPlanes, lpYellow + x, lpMagenta + x, lpCyan + x);
        }
        if (dwFull < dwWidth) {
            const uint64_t dwRest = dwWidth - dwFull;
            alignas(32) uint8_t byPixels[kGroup * 4] = {};
            std::memcpy(byPixels, lpPixel, dwRest * BPP);
            const __m256i yKey = VlLoadPixelKeys<BPP>(byPixels, yShuffle);
            alignas(32) uint8_t byPlanes[32];
            _mm256_store_si256(reinterpret_cast<__m256i*>(byPlanes), PlaneOrder(InterpolateGroup(yKey, Kelmo_CMPBcd)));
            std::memcpy(lpYellow + dwFull, byPlanes, dwRest);
            std::memcpy(lpMagenta + dwFull, byPlanes + kGroup, dwRest);
            std::memcpy(lpCyan + dwFull, byPlanes + 2 * kGroup, dwRest);
        }
        lpSrc += dwSrcStride;
        lpYellow += dwPlaneStride;
        lpMagenta += dwPlaneStride;
        lpCyan += dwPlaneStride;
    }
}

template void ConvertWithTableAvx2<3, 2, 1, 0>(const uint8_t*, uint8_t*, uint8_t*, uint8_t*, uint64_t, uint64_t,
                                               uint64_t, uint64_t);
template void ConvertWithTableAvx2<4, 2, 1, 0>(const uint8_t*, uint8_t*, uint8_t*, uint8_t*, uint64_t, uint64_t,
                                               uint64_t, uint64_t);
template void ConvertWithTableAvx2<4, 3, 2, 1>(const uint8_t*, uint8_t*, uint8_t*, uint8_t*, uint64_t, uint64_t,
                                               uint64_t, uint64_t);
template void ConvertWithTableAvx2<3, 0, 1, 2>(const uint8_t*, uint8_t*, uint8_t*, uint8_t*, uint64_t, uint64_t,
                                               uint64_t, uint64_t);
template void ConvertWithTableAvx2<4, 0, 1, 2>(const uint8_t*, uint8_t*, uint8_t*, uint8_t*, uint64_t, uint64_t,
                                               uint64_t, uint64_t);
template void ConvertWithTableAvx2<4, 1, 2, 3>(const uint8_t*, uint8_t*, uint8_t*, uint8_t*, uint64_t, uint64_t,
                                               uint64_t, uint64_t);

#endif  // VL_VECTOR_BUILDS
