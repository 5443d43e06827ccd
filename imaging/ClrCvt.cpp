// Colour conversion through the built-in colour table (see ClrCvt.h).
//
// The hot loop does not follow the table-driven description literally but
// computes exactly the same bytes:
//  - each input byte is looked up once in a per-channel table giving its grid
//    offset and its fraction code, so index and tetrahedron need no shifts;
//  - the six tetrahedron cases are resolved once for all 9 x 9 x 9 fraction
//    triples into a small table of vertex offsets and weights (built from the
//    same case rules as Interp33To256C3, ties included);
//  - the colour table is widened once into 64-bit words holding red, green and
//    blue in 16-bit lanes, so the weighted sum of all three channels is four
//    multiplications of one word by a weight of 0..8. A lane never exceeds
//    8 x 255 = 2040, so nothing carries between lanes, and (sum >> 3) per lane
//    is the truncating division of the sum of products k x j.
//
// Where the processor has AVX2, ConvertWithTableAvx2 converts 8 pixels at a
// time instead (same bytes; the tests run both paths over every colour):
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
#include "ClrCvt.h"

#include <cstddef>
#include <cstring>

#include "CpuFeatures.h"

// The AVX2 build moves table offsets out of the vector unit as 64-bit pairs,
// which needs the 64-bit instruction set.
#if VL_HAVE_AVX2_PATHS && defined(__x86_64__)
#define VL_CLRCVT_AVX2 1
#include "PixelGroup.h"
#else
#define VL_CLRCVT_AVX2 0
#endif

namespace {

constexpr int kGrid = 33;
constexpr int kPlaneEntries = kGrid * kGrid;                 // 1089
constexpr int kEntryCount = kGrid * kGrid * kGrid;           // 35937
constexpr uint32_t kCornerStep = 1 + kGrid + kPlaneEntries;  // (+1, +1, +1)

// Grid index and fraction of an input byte: value >> 3 and value & 7, with
// 255 taken as index 31 plus a full step of 8 so that it lands exactly on
// grid point 32.
inline void SplitValue(int nValue, int& nIndex, int& nFrac) {
    nIndex = nValue >> 3;
    nFrac = nValue & 7;
    if (nValue == 255)
        nFrac = 8;
}

// One resolved tetrahedron: entry offsets of the second and third vertex from
// the first, and the four weights (0..8, sum 8).
struct tagTETRA {
    uint32_t dwStep1;
    uint32_t dwStep2;
    uint64_t dwWeight[4];
};

// Chooses the tetrahedron for the fractions of red, green and blue. The tests
// run in the documented order; ties go to the first matching case.
inline void ChooseTetra(int fr, int fg, int fb, int nStepR, int nStepG, int nStepB, int lpWeight[4], int& nStep1,
                        int& nStep2) {
    if (fr >= fg) {
        if (fg >= fb) {  // case 1
            lpWeight[0] = 8 - fr;
            lpWeight[1] = fr - fg;
            lpWeight[2] = fg - fb;
            lpWeight[3] = fb;
            nStep1 = nStepR;
            nStep2 = nStepR + nStepG;
        } else if (fr >= fb) {  // case 2
            lpWeight[0] = 8 - fr;
            lpWeight[1] = fr - fb;
            lpWeight[2] = fb - fg;
            lpWeight[3] = fg;
            nStep1 = nStepR;
            nStep2 = nStepR + nStepB;
        } else {  // case 3
            lpWeight[0] = 8 - fb;
            lpWeight[1] = fb - fr;
            lpWeight[2] = fr - fg;
            lpWeight[3] = fg;
            nStep1 = nStepB;
            nStep2 = nStepR + nStepB;
        }
    } else {
        if (fr >= fb) {  // case 4
            lpWeight[0] = 8 - fg;
            lpWeight[1] = fg - fr;
            lpWeight[2] = fr - fb;
            lpWeight[3] = fb;
            nStep1 = nStepG;
            nStep2 = nStepR + nStepG;
        } else if (fg >= fb) {  // case 5
            lpWeight[0] = 8 - fg;
            lpWeight[1] = fg - fb;
            lpWeight[2] = fb - fr;
            lpWeight[3] = fr;
            nStep1 = nStepG;
            nStep2 = nStepG + nStepB;
        } else {  // case 6
            lpWeight[0] = 8 - fb;
            lpWeight[1] = fb - fg;
            lpWeight[2] = fg - fr;
            lpWeight[3] = fr;
            nStep1 = nStepB;
            nStep2 = nStepG + nStepB;
        }
    }
}

// Tables of the fast path, built once from the built-in colour table. They
// are constant afterwards, so concurrent conversions may share them.
struct tagFAST_TABLES {
    // Per input byte: grid offset in entries (low 16 bits) plus the fraction
    // code (bits 16 and up): red fraction x 81, green x 9, blue x 1.
    uint32_t dwRed[256];
    uint32_t dwGreen[256];
    uint32_t dwBlue[256];
    tagTETRA tagTetra[9 * 9 * 9];
    uint64_t dwWide[kEntryCount];  // red | green << 16 | blue << 32

    explicit tagFAST_TABLES(const uint8_t* lpTable) {
        for (int v = 0; v < 256; ++v) {
            int nIndex = 0;
            int nFrac = 0;
            SplitValue(v, nIndex, nFrac);
            dwRed[v] = static_cast<uint32_t>(nIndex) | static_cast<uint32_t>(nFrac * 81) << 16;
            dwGreen[v] = static_cast<uint32_t>(nIndex * kGrid) | static_cast<uint32_t>(nFrac * 9) << 16;
            dwBlue[v] = static_cast<uint32_t>(nIndex * kPlaneEntries) | static_cast<uint32_t>(nFrac) << 16;
        }
        for (int fr = 0; fr <= 8; ++fr)
            for (int fg = 0; fg <= 8; ++fg)
                for (int fb = 0; fb <= 8; ++fb) {
                    int nWeight[4];
                    int nStep1 = 0;
                    int nStep2 = 0;
                    ChooseTetra(fr, fg, fb, 1, kGrid, kPlaneEntries, nWeight, nStep1, nStep2);
                    tagTETRA& t = tagTetra[fr * 81 + fg * 9 + fb];
                    t.dwStep1 = static_cast<uint32_t>(nStep1);
                    t.dwStep2 = static_cast<uint32_t>(nStep2);
                    for (int k = 0; k < 4; ++k)
                        t.dwWeight[k] = static_cast<uint64_t>(nWeight[k]);
                }
        for (int n = 0; n < kEntryCount; ++n) {
            const uint8_t* lpEntry = lpTable + 3 * n;
            dwWide[n] = static_cast<uint64_t>(lpEntry[0]) | static_cast<uint64_t>(lpEntry[1]) << 16 |
                        static_cast<uint64_t>(lpEntry[2]) << 32;
        }
    }
};

const tagFAST_TABLES& BuiltInFastTables() {
    static const tagFAST_TABLES s_tagTables(Kelmo_CMPBcd);
    return s_tagTables;
}

// Yellow, magenta, cyan of one colour packed as yellow | magenta << 8 | cyan << 16.
inline uint32_t InterpolateDyes(const tagFAST_TABLES& t, int nRed, int nGreen, int nBlue) {
    const uint32_t dwKey = t.dwRed[nRed] + t.dwGreen[nGreen] + t.dwBlue[nBlue];
    const tagTETRA& tetra = t.tagTetra[dwKey >> 16];
    const uint64_t* lpV0 = t.dwWide + (dwKey & 0xFFFF);
    const uint64_t dwSum = lpV0[0] * tetra.dwWeight[0] + lpV0[tetra.dwStep1] * tetra.dwWeight[1] +
                           lpV0[tetra.dwStep2] * tetra.dwWeight[2] + lpV0[kCornerStep] * tetra.dwWeight[3];
    const uint32_t dwRed = static_cast<uint32_t>(dwSum >> 3) & 0xFF;
    const uint32_t dwGreen = static_cast<uint32_t>(dwSum >> 19) & 0xFF;
    const uint32_t dwBlue = static_cast<uint32_t>(dwSum >> 35) & 0xFF;
    return (255 - dwBlue) | (255 - dwGreen) << 8 | (255 - dwRed) << 16;
}

// Table path for one pixel layout. The one-entry cache (last input colour and
// its dyes) starts from white and lives across rows.
template <int BPP, int RPOS, int GPOS, int BPOS>
void ConvertWithTable(const uint8_t* lpSrc, uint8_t* lpYellow, uint8_t* lpMagenta, uint8_t* lpCyan,
                      uint64_t dwSrcStride, uint64_t dwWidth, uint64_t dwHeight, uint64_t dwPlaneStride) {
    const tagFAST_TABLES& t = BuiltInFastTables();
    uint32_t dwLastKey = 0xFFFFFF;
    uint32_t dwLastDyes = InterpolateDyes(t, 255, 255, 255);

    for (uint64_t y = 0; y < dwHeight; ++y) {
        const uint8_t* lpPixel = lpSrc;
        for (uint64_t x = 0; x < dwWidth; ++x, lpPixel += BPP) {
            const int nRed = lpPixel[RPOS];
            const int nGreen = lpPixel[GPOS];
            const int nBlue = lpPixel[BPOS];
            const uint32_t dwKey = static_cast<uint32_t>(nRed | nGreen << 8 | nBlue << 16);
            if (dwKey != dwLastKey) {
                dwLastKey = dwKey;
                dwLastDyes = InterpolateDyes(t, nRed, nGreen, nBlue);
            }
            lpYellow[x] = static_cast<uint8_t>(dwLastDyes);
            lpMagenta[x] = static_cast<uint8_t>(dwLastDyes >> 8);
            lpCyan[x] = static_cast<uint8_t>(dwLastDyes >> 16);
        }
        lpSrc += dwSrcStride;
        lpYellow += dwPlaneStride;
        lpMagenta += dwPlaneStride;
        lpCyan += dwPlaneStride;
    }
}

#if VL_CLRCVT_AVX2
constexpr uint64_t kGroup = VL_PIXEL_GROUP;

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
#endif  // VL_CLRCVT_AVX2

// The AVX2 build where the processor has one, else the table path.
template <int BPP, int RPOS, int GPOS, int BPOS>
void ConvertLayout(const uint8_t* lpSrc, uint8_t* lpYellow, uint8_t* lpMagenta, uint8_t* lpCyan, uint64_t dwSrcStride,
                   uint64_t dwWidth, uint64_t dwHeight, uint64_t dwPlaneStride) {
#if VL_CLRCVT_AVX2
    if (VlUseAvx2()) {
        ConvertWithTableAvx2<BPP, RPOS, GPOS, BPOS>(lpSrc, lpYellow, lpMagenta, lpCyan, dwSrcStride, dwWidth, dwHeight,
                                                    dwPlaneStride);
        return;
    }
#endif
    ConvertWithTable<BPP, RPOS, GPOS, BPOS>(lpSrc, lpYellow, lpMagenta, lpCyan, dwSrcStride, dwWidth, dwHeight,
                                            dwPlaneStride);
}

// Plain inversion when no table is loaded.
void ConvertWithoutTable(const uint8_t* lpSrc, uint8_t* lpYellow, uint8_t* lpMagenta, uint8_t* lpCyan,
                         uint64_t dwSrcStride, uint64_t dwWidth, uint64_t dwHeight, uint64_t dwPlaneStride, int nBpp,
                         int nRedPos, int nGreenPos, int nBluePos) {
    uint8_t byInvert[256];
    for (int i = 0; i < 256; ++i)
        byInvert[i] = static_cast<uint8_t>(255 - i);
    for (uint64_t y = 0; y < dwHeight; ++y) {
        const uint8_t* lpPixel = lpSrc;
        for (uint64_t x = 0; x < dwWidth; ++x, lpPixel += nBpp) {
            lpYellow[x] = byInvert[lpPixel[nBluePos]];
            lpMagenta[x] = byInvert[lpPixel[nGreenPos]];
            lpCyan[x] = byInvert[lpPixel[nRedPos]];
        }
        lpSrc += dwSrcStride;
        lpYellow += dwPlaneStride;
        lpMagenta += dwPlaneStride;
        lpCyan += dwPlaneStride;
    }
}

}  // namespace

CClrCvt::CClrCvt() : m_lpColorTable(nullptr) {
    InitInterpolatePara();
}

CClrCvt::~CClrCvt() = default;

void CClrCvt::InitInterpolatePara() {
    for (int n = 0; n < kGrid; ++n) {
        m_dwPlaneStart[n] = static_cast<uint64_t>(n) * kPlaneEntries;
        m_dwRowStart[n] = static_cast<uint64_t>(n) * kGrid;
    }
    // Products k x j built by repeated addition: row k is row k - 1 plus j.
    for (int j = 0; j < 256; ++j)
        m_wWeightMul[0][j] = 0;
    for (int k = 1; k <= 8; ++k)
        for (int j = 0; j < 256; ++j)
            m_wWeightMul[k][j] = static_cast<uint16_t>(m_wWeightMul[k - 1][j] + j);
}

void* CClrCvt::LoadColorTable(const char* /*lpPath*/, uint8_t /*byTableKind*/, uint64_t /*dwFormat*/,
                              uint64_t /*dwParam*/) {
    m_lpColorTable = Kelmo_CMPBcd;
    return nullptr;
}

void CClrCvt::Interp33To256C3(uint8_t* lpOut, const uint8_t* lpIn, const uint8_t* lpTable) const {
    int ir = 0, fr = 0, ig = 0, fg = 0, ib = 0, fb = 0;
    SplitValue(lpIn[0], ir, fr);
    SplitValue(lpIn[1], ig, fg);
    SplitValue(lpIn[2], ib, fb);

    int nWeight[4];
    int nStep1 = 0;
    int nStep2 = 0;
    ChooseTetra(fr, fg, fb, 1, kGrid, kPlaneEntries, nWeight, nStep1, nStep2);

    // Entry numbers of the four vertices; V3 is one step along every axis.
    const uint64_t dwV0 = m_dwPlaneStart[ib] + m_dwRowStart[ig] + static_cast<uint64_t>(ir);
    const uint8_t* lpE0 = lpTable + dwV0 * 3;
    const uint8_t* lpE1 = lpTable + (dwV0 + static_cast<uint64_t>(nStep1)) * 3;
    const uint8_t* lpE2 = lpTable + (dwV0 + static_cast<uint64_t>(nStep2)) * 3;
    const uint8_t* lpE3 = lpTable + (dwV0 + kCornerStep) * 3;
    for (int c = 0; c < 3; ++c) {
        const unsigned nSum = m_wWeightMul[nWeight[0]][lpE0[c]] + m_wWeightMul[nWeight[1]][lpE1[c]] +
                              m_wWeightMul[nWeight[2]][lpE2[c]] + m_wWeightMul[nWeight[3]][lpE3[c]];
        lpOut[c] = static_cast<uint8_t>(nSum >> 3);  // truncating, no rounding term
    }
}

bool CClrCvt::Convert(const uint8_t* lpSrc, uint8_t* lpPlanes, uint64_t dwSrcStride, uint64_t dwWidth,
                      uint64_t dwHeight, uint8_t byMode) {
    if (dwWidth == 0 || dwHeight == 0)
        return true;
    if (lpSrc == nullptr || lpPlanes == nullptr)
        return false;

    // Planes: rows padded to a multiple of 4 bytes; yellow, magenta, cyan.
    const uint64_t dwPlaneStride = (dwWidth + 3) & ~static_cast<uint64_t>(3);
    const uint64_t dwPlaneSize = dwPlaneStride * dwHeight;
    uint8_t* lpYellow = lpPlanes;
    uint8_t* lpMagenta = lpPlanes + dwPlaneSize;
    uint8_t* lpCyan = lpPlanes + 2 * dwPlaneSize;

    // Pixel layouts: bytes per pixel and the positions of red, green, blue.
    // Modes 0, 1 and 7 to 255 are 3-byte blue, green, red.
    int nBpp = 3, nRedPos = 2, nGreenPos = 1, nBluePos = 0;
    switch (byMode) {
    case 2:
        nBpp = 4;
        nRedPos = 2;
        nGreenPos = 1;
        nBluePos = 0;
        break;
    case 3:
        nBpp = 4;
        nRedPos = 3;
        nGreenPos = 2;
        nBluePos = 1;
        break;
    case 4:
        nBpp = 3;
        nRedPos = 0;
        nGreenPos = 1;
        nBluePos = 2;
        break;
    case 5:
        nBpp = 4;
        nRedPos = 0;
        nGreenPos = 1;
        nBluePos = 2;
        break;
    case 6:
        nBpp = 4;
        nRedPos = 1;
        nGreenPos = 2;
        nBluePos = 3;
        break;
    default: break;
    }

    if (m_lpColorTable == nullptr) {
        ConvertWithoutTable(lpSrc, lpYellow, lpMagenta, lpCyan, dwSrcStride, dwWidth, dwHeight, dwPlaneStride, nBpp,
                            nRedPos, nGreenPos, nBluePos);
        return true;
    }

    // The only table LoadColorTable can select is the built-in one, whose
    // fast tables are built once per process.
    switch (byMode) {
    case 2:
        ConvertLayout<4, 2, 1, 0>(lpSrc, lpYellow, lpMagenta, lpCyan, dwSrcStride, dwWidth, dwHeight, dwPlaneStride);
        break;
    case 3:
        ConvertLayout<4, 3, 2, 1>(lpSrc, lpYellow, lpMagenta, lpCyan, dwSrcStride, dwWidth, dwHeight, dwPlaneStride);
        break;
    case 4:
        ConvertLayout<3, 0, 1, 2>(lpSrc, lpYellow, lpMagenta, lpCyan, dwSrcStride, dwWidth, dwHeight, dwPlaneStride);
        break;
    case 5:
        ConvertLayout<4, 0, 1, 2>(lpSrc, lpYellow, lpMagenta, lpCyan, dwSrcStride, dwWidth, dwHeight, dwPlaneStride);
        break;
    case 6:
        ConvertLayout<4, 1, 2, 3>(lpSrc, lpYellow, lpMagenta, lpCyan, dwSrcStride, dwWidth, dwHeight, dwPlaneStride);
        break;
    default:
        ConvertLayout<3, 2, 1, 0>(lpSrc, lpYellow, lpMagenta, lpCyan, dwSrcStride, dwWidth, dwHeight, dwPlaneStride);
        break;
    }
    return true;
}

void* ConvertBGR2YMC(const uint8_t* lpSrc, uint8_t* lpPlanes, uint64_t dwWidth, uint64_t dwSrcStride, uint64_t dwHeight,
                     uint8_t byKind, uint16_t wFormat, uint64_t dwParam) {
    CClrCvt clrCvt;
    const uint8_t byTableKind = (byKind == 4) ? 1 : 0;
    const uint64_t dwFormat = (static_cast<uint64_t>(wFormat & 0x3F) << 16) + 7;
    void* lpRet = clrCvt.LoadColorTable(nullptr, byTableKind, dwFormat, dwParam);
    clrCvt.Convert(lpSrc, lpPlanes, dwSrcStride, dwWidth, dwHeight, 1);
    return lpRet;
}
