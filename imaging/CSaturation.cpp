// Saturation stage: curve building and the per-pixel HSL saturation change.
#include "CSaturation.h"

#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>

#include "CSaturationBuilds.h"
#include "VectorKernel.h"

namespace {

constexpr int kSpreadEntries = 256;
constexpr int kRecipEntries = 511;
constexpr int kCurveEntries = 256;
constexpr int kPairEntries = 256 * 257 / 2;

// Below this new saturation a pixel becomes grey at its own lightness.
constexpr double kGreyLimit = 0.00001;

// The single-precision value of 1/255, the step of the neutral curve.
constexpr double kNeutralStep = static_cast<double>(1.0f / 255.0f);

// The vector builds take pixels of three or four bytes whose three colour
// bytes lie at different offsets; every other walk is the baseline's.
bool HasVectorBuilds(uint8_t byPixelStep, uint8_t byOffsetA, uint8_t byOffsetB, uint8_t byOffsetC) {
    return (byPixelStep == 3 || byPixelStep == 4) && byOffsetA != byOffsetB && byOffsetA != byOffsetC &&
           byOffsetB != byOffsetC;
}

// The baseline's rows; bMapped as tagSATURATION_WALK::lpLut is set.
template <bool bMapped>
int64_t SaturateRowsPortable(const tagSATURATION_WALK& Walk) {
    const double* lpPairs = Walk.lpPairs;
    const uint8_t* lpSrc = Walk.lpSrc;
    uint8_t* lpDst = Walk.lpDst;
    for (uint64_t r = 0; r < Walk.dwRows; ++r, lpSrc += Walk.dwStride, lpDst += Walk.dwStride) {
        VlSaturatePixels<bMapped>(lpPairs, lpSrc, lpDst, Walk.dwWidth, Walk.byPixelStep, Walk.byOffsetA, Walk.byOffsetB,
                                  Walk.byOffsetC, Walk.lpLut);
        if (Walk.lpStop->load(std::memory_order_relaxed))
            return 0;
    }
    return 1;
}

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
            // The new smallest value is sum - max' (VlSaturatePixel works it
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
    return Walk(lpSrc, lpDst, dwRows, dwWidth, dwStride, byPixelStep, byOffsetA, byOffsetB, byOffsetC, nullptr);
}

int64_t CSaturation::DoMappedSaturation(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwRows, uint64_t dwWidth,
                                        uint64_t dwStride, uint8_t byPixelStep, uint8_t byOffsetA, uint8_t byOffsetB,
                                        uint8_t byOffsetC, const uint8_t (*lpLut)[256]) {
    if (!lpLut || !IsUsable(lpSrc, lpDst, dwWidth, dwStride, byPixelStep, byOffsetA, byOffsetB, byOffsetC))
        return 0;
    BuildPairs();
    return Walk(lpSrc, lpDst, dwRows, dwWidth, dwStride, byPixelStep, byOffsetA, byOffsetB, byOffsetC, lpLut);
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

int64_t SaturateRowsBaseline(const tagSATURATION_WALK& Walk) {
    return Walk.lpLut ? SaturateRowsPortable<true>(Walk) : SaturateRowsPortable<false>(Walk);
}

int64_t CSaturation::Walk(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwRows, uint64_t dwWidth, uint64_t dwStride,
                          uint8_t byPixelStep, uint8_t byOffsetA, uint8_t byOffsetB, uint8_t byOffsetC,
                          const uint8_t (*lpLut)[256]) const {
    const tagSATURATION_WALK walk = {m_lpPairTable.get(), lpSrc,     lpDst,     dwRows,    dwWidth, dwStride,
                                     byPixelStep,         byOffsetA, byOffsetB, byOffsetC, lpLut,   &m_bStop};
    if (!HasVectorBuilds(byPixelStep, byOffsetA, byOffsetB, byOffsetC))
        return SaturateRowsBaseline(walk);
    static const CVlKernel<VlSaturateRowsFn> kSaturateRows(SaturateRowsBaseline, VL_VECTOR_BUILD(SaturateRowsAvx2),
                                                           VL_VECTOR_BUILD(SaturateRowsAvx512));
    return kSaturateRows.Active()(walk);
}
