// Saturation stage: curve building and the per-pixel HSL saturation change.
#include "CSaturation.h"

#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>

#include "CpuFeatures.h"

#if VL_HAVE_AVX2_PATHS
#include <immintrin.h>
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
