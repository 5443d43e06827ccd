// Saturation stage: curve building and the per-pixel HSL saturation change.
#include "CSaturation.h"

#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>

#include "CpuFeatures.h"

#if VL_HAVE_AVX2_PATHS
#include <immintrin.h>

#include "ByteTable512.h"
#endif

namespace {

constexpr int kSpreadEntries = 256;
constexpr int kRecipEntries = 511;
constexpr int kCurveEntries = 256;
constexpr int kPairEntries = 256 * 257 / 2;

// Below this new saturation a pixel becomes grey at its own lightness.
constexpr double kGreyLimit = 0.00001;

// The single-precision value of 1/255, the step of the neutral curve.
constexpr double kNeutralStep = static_cast<double>(1.0f / 255.0f);

#if VL_HAVE_AVX2_PATHS

// Four pixels' new bytes from their pair entries (at vIdx), lightness sums,
// and middle-byte fractions e / d, with the double operations of
// CSaturation::SaturatePixel in its order: min' = sum - max', span =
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
// CSaturation::SaturatePixel; lpPairs is the pair table.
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

// The AVX-512 walk: every row sixteen pixels at a time (byPixelStep 3 or 4,
// three different offsets), the last pixels of a row as a shorter group
// loaded and stored under masks, so only the colour bytes of the row's
// pixels are read through and written. With lpLut each colour byte goes
// through the table of its offset first, by byte permutes on the loaded
// bytes. The bytes are SaturatePixel's. Returns 0 when a stop was asked for
// after a row, else 1.
VL_TARGET_AVX512VBMI int64_t SaturateRowsAvx512(const double* lpPairs, const uint8_t* lpSrc, uint8_t* lpDst,
                                                uint64_t dwRows, uint64_t dwWidth, uint64_t dwStride,
                                                uint8_t byPixelStep, uint8_t byOffsetA, uint8_t byOffsetB,
                                                uint8_t byOffsetC, const uint8_t (*lpLut)[256],
                                                const std::atomic<uint8_t>& bStop) {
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
        if (bStop.load(std::memory_order_relaxed))
            return 0;
    }
    return 1;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif  // VL_HAVE_AVX2_PATHS

}  // namespace

CSaturation::CSaturation()
    : m_bStop(0), m_bCurveBuilt(false), m_bNeutral(false), m_bPairsBuilt(false), m_bySetting(0) {}

CSaturation::~CSaturation() {
    MemoryFree();
}

void CSaturation::MemoryFree() {
    m_lpSpreadTable.reset();
    m_lpRecipTable.reset();
    m_lpSatTable.reset();
    m_lpPairTable.reset();
    m_bCurveBuilt = false;
}

int CSaturation::InitialParameter() {
    if (!m_lpSpreadTable) {
        m_lpSpreadTable.reset(new (std::nothrow) int64_t[kSpreadEntries]);
        if (!m_lpSpreadTable)
            return 0;
        for (int i = 0; i < kSpreadEntries; ++i)
            m_lpSpreadTable[i] = 255 * i;
    }
    if (!m_lpRecipTable) {
        m_lpRecipTable.reset(new (std::nothrow) double[kRecipEntries]);
        if (!m_lpRecipTable)
            return 0;
        // Indexed by the lightness sum max + min: 1 / l up to 255, 1 / (510 - l)
        // above, so that spread x reciprocal is the HSL saturation x 255.
        m_lpRecipTable[0] = 1.0;
        for (int l = 1; l <= 255; ++l)
            m_lpRecipTable[l] = 1.0 / l;
        for (int l = 256; l <= 509; ++l)
            m_lpRecipTable[l] = 1.0 / (510 - l);
        m_lpRecipTable[510] = 1.0;
    }
    if (!m_lpSatTable) {
        m_lpSatTable.reset(new (std::nothrow) double[kCurveEntries]);
        if (!m_lpSatTable)
            return 0;
        m_bCurveBuilt = false;
    }
    if (!m_lpPairTable) {
        m_lpPairTable.reset(new (std::nothrow) double[kPairEntries]);
        if (!m_lpPairTable)
            return 0;
        m_bCurveBuilt = false;
    }
    return 1;
}

int CSaturation::MakeSaturationTable(uint8_t bySetting) {
    m_bStop.store(0, std::memory_order_relaxed);
    if (InitialParameter() != 1)
        return 0;

    double* lpCurve = m_lpSatTable.get();
    if (bySetting == 0) {
        // Every pixel becomes grey.
        for (int i = 0; i < kCurveEntries; ++i)
            lpCurve[i] = 0.0;
    } else if (bySetting < 128) {
        // Lower: a straight line of slope (2v - 1) / 65536.
        const double dSlope = static_cast<double>(255 - (128 - bySetting) * 2) / 65536.0;
        for (int i = 0; i < kCurveEntries; ++i)
            lpCurve[i] = static_cast<double>(static_cast<float>(i)) * dSlope;
    } else if (bySetting == 128) {
        // Neutral: a running sum of the single-precision 1/255.
        lpCurve[0] = 0.0;
        for (int i = 1; i < kCurveEntries; ++i)
            lpCurve[i] = lpCurve[i - 1] + kNeutralStep;
    } else if (bySetting < 255) {
        // Higher: saturation i / n reaches 1 at n = 511 - 2v.
        const int nFull = 511 - 2 * bySetting;
        for (int i = 0; i < kCurveEntries; ++i)
            lpCurve[i] = i < nFull ? static_cast<double>(i) / nFull : 1.0;
    } else {
        // Full saturation for every pixel that is not grey.
        lpCurve[0] = 0.0;
        for (int i = 1; i < kCurveEntries; ++i)
            lpCurve[i] = 1.0;
    }
    // The neutral curve changes no colour, so a pass in place skips the
    // pixels and never reads the pair table: that table is built when a walk
    // first needs it. Other settings build it now.
    m_bySetting = bySetting;
    m_bNeutral = bySetting == 128;
    m_bPairsBuilt = false;
    if (!m_bNeutral)
        BuildPairs();
    m_bCurveBuilt = true;
    return 1;
}

void CSaturation::BuildPairs() {
    if (!m_bPairsBuilt) {
        BuildPairTable(m_bySetting);
        m_bPairsBuilt = true;
    }
}

void CSaturation::BuildPairTable(uint8_t bySetting) {
    // The table of the setting built last in the process: the tone pass
    // makes a new object for every side, with the job's one setting, and
    // the table depends on nothing else (the curve on the setting, the
    // spread and reciprocal arrays on nothing). Copying it takes about a
    // fifth of building it.
    static std::mutex s_Lock;
    static bool s_bCached = false;
    static uint8_t s_bySetting = 0;
    static double s_Cached[kPairEntries];
    {
        const std::lock_guard<std::mutex> lock(s_Lock);
        if (s_bCached && s_bySetting == bySetting) {
            std::memcpy(m_lpPairTable.get(), s_Cached, sizeof(s_Cached));
            return;
        }
    }

    const int64_t* lpSpread = m_lpSpreadTable.get();
    const double* lpRecip = m_lpRecipTable.get();
    const double* lpCurve = m_lpSatTable.get();
    double* lpPair = m_lpPairTable.get();
    for (int nMax = 0; nMax < 256; ++nMax) {
        for (int nMin = 0; nMin <= nMax; ++nMin, ++lpPair) {
            const int nSum = nMax + nMin;
            // Present saturation x 255 from one product; it lies in 0..255.
            const int nK = static_cast<int>(static_cast<double>(lpSpread[nMax - nMin]) * lpRecip[nSum]);
            const double dSat = lpCurve[nK];
            // The new smallest value is sum - max' (SaturatePixel works it
            // out); for a grey pixel, max' = sum / 2 and sum - sum / 2 is
            // exactly sum / 2 (sum <= 510), so min' = max' and the span of 0
            // puts the middle byte at the pixel's own lightness too.
            if (dSat < kGreyLimit) {
                *lpPair = nSum * 0.5;
            } else if (nSum <= 254) {
                *lpPair = (dSat + 1.0) * (nSum * 0.5);
            } else {
                *lpPair = dSat * 255.0 + nSum * ((1.0 - dSat) * 0.5);
            }
        }
    }

    const std::lock_guard<std::mutex> lock(s_Lock);
    std::memcpy(s_Cached, m_lpPairTable.get(), sizeof(s_Cached));
    s_bySetting = bySetting;
    s_bCached = true;
}

int64_t CSaturation::DoImageSaturation(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwRows, uint64_t dwWidth,
                                       uint64_t dwStride, uint8_t byPixelStep, uint8_t byOffsetA, uint8_t byOffsetB,
                                       uint8_t byOffsetC) {
    if (!IsUsable(lpSrc, lpDst, dwWidth, dwStride, byPixelStep, byOffsetA, byOffsetB, byOffsetC))
        return 0;

    // The neutral curve gives every 24-bit colour back unchanged, so in place
    // there is nothing to write; a stop request still ends the work after
    // the first row.
    if (m_bNeutral && lpSrc == lpDst)
        return (dwRows > 0 && m_bStop.load(std::memory_order_relaxed)) ? 0 : 1;

    BuildPairs();
    return SaturateRows<false>(lpSrc, lpDst, dwRows, dwWidth, dwStride, byPixelStep, byOffsetA, byOffsetB, byOffsetC,
                               nullptr);
}

int64_t CSaturation::DoMappedSaturation(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwRows, uint64_t dwWidth,
                                        uint64_t dwStride, uint8_t byPixelStep, uint8_t byOffsetA, uint8_t byOffsetB,
                                        uint8_t byOffsetC, const uint8_t (*lpLut)[256]) {
    if (!lpLut || !IsUsable(lpSrc, lpDst, dwWidth, dwStride, byPixelStep, byOffsetA, byOffsetB, byOffsetC))
        return 0;
    BuildPairs();
    return SaturateRows<true>(lpSrc, lpDst, dwRows, dwWidth, dwStride, byPixelStep, byOffsetA, byOffsetB, byOffsetC,
                              lpLut);
}

bool CSaturation::IsUsable(const uint8_t* lpSrc, const uint8_t* lpDst, uint64_t dwWidth, uint64_t dwStride,
                           uint8_t byPixelStep, uint8_t byOffsetA, uint8_t byOffsetB, uint8_t byOffsetC) const {
    if (!m_bCurveBuilt || !m_lpPairTable)
        return false;
    if (!lpSrc || !lpDst || byPixelStep == 0)
        return false;
    if (byOffsetA >= byPixelStep || byOffsetB >= byPixelStep || byOffsetC >= byPixelStep)
        return false;
    return dwWidth <= UINT64_MAX / byPixelStep && dwStride >= dwWidth * byPixelStep;
}

VL_ALWAYS_INLINE void CSaturation::SaturatePixel(const double* lpPairs, int nX, int nY, int nZ, uint8_t* lpD,
                                                 uint8_t byOffsetA, uint8_t byOffsetB, uint8_t byOffsetC) {
    // Rank the three bytes with strict comparisons; ties keep the order
    // below, which decides which byte takes which formula.
    int nMax, nMid, nMin;
    uint8_t byMax, byMid, byMin;
    if (nX > nY) {
        if (nX > nZ) {
            if (nY > nZ) {
                nMax = nX, nMid = nY, nMin = nZ, byMax = byOffsetA, byMid = byOffsetB, byMin = byOffsetC;
            } else {
                nMax = nX, nMid = nZ, nMin = nY, byMax = byOffsetA, byMid = byOffsetC, byMin = byOffsetB;
            }
        } else {
            nMax = nZ, nMid = nX, nMin = nY, byMax = byOffsetC, byMid = byOffsetA, byMin = byOffsetB;
        }
    } else if (nY > nZ) {
        if (nX > nZ) {
            nMax = nY, nMid = nX, nMin = nZ, byMax = byOffsetB, byMid = byOffsetA, byMin = byOffsetC;
        } else {
            nMax = nY, nMid = nZ, nMin = nX, byMax = byOffsetB, byMid = byOffsetC, byMin = byOffsetA;
        }
    } else {
        nMax = nZ, nMid = nY, nMin = nX, byMax = byOffsetC, byMid = byOffsetB, byMin = byOffsetA;
    }

    // New largest and smallest values from the pair; the middle byte keeps
    // its relative place between them: span x (e / d) + min'. The vector
    // builds do the same double operations in the same order.
    const double dNewMax = lpPairs[((nMax * (nMax + 1)) >> 1) + nMin];
    const double dNewMin = static_cast<double>(nMax + nMin) - dNewMax;
    const int nSpread = nMax - nMin;
    const double dRatio = nSpread != 0 ? static_cast<double>(nMid - nMin) / nSpread : 0.0;
    lpD[byMax] = static_cast<uint8_t>(dNewMax + 0.5);
    lpD[byMid] = static_cast<uint8_t>((dNewMax - dNewMin) * dRatio + dNewMin + 0.5);
    lpD[byMin] = static_cast<uint8_t>(dNewMin + 0.5);
}

VL_TARGET_AVX2 void CSaturation::SaturateGroupsAvx2(const double* lpPairs, const uint8_t* lpS, uint8_t* lpD,
                                                    uint64_t dwGroups, uint8_t byPixelStep, uint8_t byOffsetA,
                                                    uint8_t byOffsetB, uint8_t byOffsetC,
                                                    const uint32_t (*lpLut32)[256]) {
#if VL_HAVE_AVX2_PATHS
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
#else
    (void)lpPairs, (void)lpS, (void)lpD, (void)dwGroups, (void)byPixelStep, (void)byOffsetA, (void)byOffsetB,
        (void)byOffsetC, (void)lpLut32;
#endif
}

template <bool bMapped>
int64_t CSaturation::SaturateRows(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwRows, uint64_t dwWidth,
                                  uint64_t dwStride, uint8_t byPixelStep, uint8_t byOffsetA, uint8_t byOffsetB,
                                  uint8_t byOffsetC, const uint8_t (*lpLut)[256]) {
    const double* lpPairs = m_lpPairTable.get();
#if VL_HAVE_AVX2_PATHS
    if (VlUseAvx512Vbmi() && (byPixelStep == 3 || byPixelStep == 4) && byOffsetA != byOffsetB &&
        byOffsetA != byOffsetC && byOffsetB != byOffsetC)
        return SaturateRowsAvx512(lpPairs, lpSrc, lpDst, dwRows, dwWidth, dwStride, byPixelStep, byOffsetA, byOffsetB,
                                  byOffsetC, bMapped ? lpLut : nullptr, m_bStop);
#endif

    // Groups of eight pixels for the vector unit: three- or four-byte pixels
    // whose three colour bytes lie at different offsets.
    const bool bGroups = VlUseAvx2() && (byPixelStep == 3 || byPixelStep == 4) && byOffsetA != byOffsetB &&
                         byOffsetA != byOffsetC && byOffsetB != byOffsetC;
    const uint64_t dwGroups = bGroups ? dwWidth / 8 : 0;
    const uint64_t dwGroupBytes = dwGroups * 8 * byPixelStep;
    uint32_t dwLut32[3][256];
    if (bMapped && dwGroups > 0) {
        for (int i = 0; i < 256; ++i) {
            dwLut32[0][i] = lpLut[byOffsetA][i];
            dwLut32[1][i] = lpLut[byOffsetB][i];
            dwLut32[2][i] = lpLut[byOffsetC][i];
        }
    }

    for (uint64_t r = 0; r < dwRows; ++r) {
        if (dwGroups > 0)
            SaturateGroupsAvx2(lpPairs, lpSrc, lpDst, dwGroups, byPixelStep, byOffsetA, byOffsetB, byOffsetC,
                               bMapped ? dwLut32 : nullptr);
        const uint8_t* lpS = lpSrc + dwGroupBytes;
        uint8_t* lpD = lpDst + dwGroupBytes;
        for (uint64_t x = dwGroups * 8; x < dwWidth; ++x, lpS += byPixelStep, lpD += byPixelStep) {
            int nX = lpS[byOffsetA];
            int nY = lpS[byOffsetB];
            int nZ = lpS[byOffsetC];
            if (bMapped) {
                // The tone tables first, as a separate mapping pass would.
                nX = lpLut[byOffsetA][nX];
                nY = lpLut[byOffsetB][nY];
                nZ = lpLut[byOffsetC][nZ];
            }
            SaturatePixel(lpPairs, nX, nY, nZ, lpD, byOffsetA, byOffsetB, byOffsetC);
        }
        if (m_bStop.load(std::memory_order_relaxed))
            return 0;
        lpSrc += dwStride;
        lpDst += dwStride;
    }
    return 1;
}
