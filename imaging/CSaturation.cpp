// Saturation stage: curve building and the per-pixel HSL saturation change.
#include "CSaturation.h"

#include <new>

namespace {

constexpr int kSpreadEntries = 256;
constexpr int kRecipEntries = 511;
constexpr int kCurveEntries = 256;
constexpr int kPairEntries = 256 * 257 / 2;

// Below this new saturation a pixel becomes grey at its own lightness.
constexpr double kGreyLimit = 0.00001;

// The single-precision value of 1/255, the step of the neutral curve.
constexpr double kNeutralStep = static_cast<double>(1.0f / 255.0f);

}  // namespace

CSaturation::CSaturation() : m_bStop(0), m_bCurveBuilt(false), m_bNeutral(false) {}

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
        m_lpPairTable.reset(new (std::nothrow) tagSAT_PAIR[kPairEntries]);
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
    BuildPairTable();
    m_bNeutral = bySetting == 128;
    m_bCurveBuilt = true;
    return 1;
}

void CSaturation::BuildPairTable() {
    const int64_t* lpSpread = m_lpSpreadTable.get();
    const double* lpRecip = m_lpRecipTable.get();
    const double* lpCurve = m_lpSatTable.get();
    tagSAT_PAIR* lpPair = m_lpPairTable.get();
    for (int nMax = 0; nMax < 256; ++nMax) {
        for (int nMin = 0; nMin <= nMax; ++nMin, ++lpPair) {
            const int nSum = nMax + nMin;
            // Present saturation x 255 from one product; it lies in 0..255.
            const int nK = static_cast<int>(static_cast<double>(lpSpread[nMax - nMin]) * lpRecip[nSum]);
            const double dSat = lpCurve[nK];
            double dNewMax, dNewMin;
            if (dSat < kGreyLimit) {
                // Grey at the pixel's own lightness: a span of 0 puts the
                // middle byte there too.
                dNewMax = dNewMin = nSum * 0.5;
            } else {
                if (nSum <= 254) {
                    dNewMax = (dSat + 1.0) * (nSum * 0.5);
                } else {
                    dNewMax = dSat * 255.0 + nSum * ((1.0 - dSat) * 0.5);
                }
                dNewMin = nSum - dNewMax;
            }
            lpPair->dSpan = dNewMax - dNewMin;
            lpPair->dMin = dNewMin;
            lpPair->byMax = static_cast<uint8_t>(dNewMax + 0.5);
            lpPair->byMin = static_cast<uint8_t>(dNewMin + 0.5);
        }
    }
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

    return SaturateRows<false>(lpSrc, lpDst, dwRows, dwWidth, dwStride, byPixelStep, byOffsetA, byOffsetB, byOffsetC,
                               nullptr);
}

int64_t CSaturation::DoMappedSaturation(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwRows, uint64_t dwWidth,
                                        uint64_t dwStride, uint8_t byPixelStep, uint8_t byOffsetA, uint8_t byOffsetB,
                                        uint8_t byOffsetC, const uint8_t (*lpLut)[256]) {
    if (!lpLut || !IsUsable(lpSrc, lpDst, dwWidth, dwStride, byPixelStep, byOffsetA, byOffsetB, byOffsetC))
        return 0;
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

template <bool bMapped>
int64_t CSaturation::SaturateRows(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwRows, uint64_t dwWidth,
                                  uint64_t dwStride, uint8_t byPixelStep, uint8_t byOffsetA, uint8_t byOffsetB,
                                  uint8_t byOffsetC, const uint8_t (*lpLut)[256]) {
    const tagSAT_PAIR* lpPairs = m_lpPairTable.get();

    for (uint64_t r = 0; r < dwRows; ++r) {
        const uint8_t* lpS = lpSrc;
        uint8_t* lpD = lpDst;
        for (uint64_t x = 0; x < dwWidth; ++x, lpS += byPixelStep, lpD += byPixelStep) {
            int nX = lpS[byOffsetA];
            int nY = lpS[byOffsetB];
            int nZ = lpS[byOffsetC];
            if (bMapped) {
                // The tone tables first, as a separate mapping pass would.
                nX = lpLut[byOffsetA][nX];
                nY = lpLut[byOffsetB][nY];
                nZ = lpLut[byOffsetC][nZ];
            }

            // Rank the three bytes with strict comparisons; ties keep the
            // order below, which decides which byte takes which formula.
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

            // New largest and smallest bytes from the pair; the middle byte
            // keeps its relative place between them: span x (e / d) + min'.
            const tagSAT_PAIR& pair = lpPairs[((nMax * (nMax + 1)) >> 1) + nMin];
            const int nSpread = nMax - nMin;
            const double dRatio = nSpread != 0 ? static_cast<double>(nMid - nMin) / nSpread : 0.0;
            lpD[byMax] = pair.byMax;
            lpD[byMid] = static_cast<uint8_t>(pair.dSpan * dRatio + pair.dMin + 0.5);
            lpD[byMin] = pair.byMin;
        }
        if (m_bStop.load(std::memory_order_relaxed))
            return 0;
        lpSrc += dwStride;
        lpDst += dwStride;
    }
    return 1;
}
