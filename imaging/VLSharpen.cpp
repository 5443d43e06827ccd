// Sharpening: brightness sums, the 3 x 3 high-pass filter and the correction.
#include "VLSharpen.h"

#include <cmath>
#include <cstring>
#include <new>

#include "VLSharpenRows.h"
#include "VectorKernel.h"

namespace {

// Wider images than this cannot exist in memory; refusing them keeps the
// size arithmetic of the line buffer and the stride check from overflowing.
constexpr uint64_t kMaxWidth = UINT64_MAX / 16;

}  // namespace

CVLSharpen::CVLSharpen()
    : m_dGain(0.0), m_dLimit(0.0), m_dThreshold(255.0), m_dwWidth(0), m_dwChannelStep(kChannelStep),
      m_dwPixelStep(kPixelStep), m_dwDivisor(12), m_nDeadLow(0), m_nDeadHigh(0), m_chRampUp(), m_chRampDown(),
      m_bShortRamps(false) {
    PrepareCorrections();
}

CVLSharpen::~CVLSharpen() {
    MemoryFree();
}

void CVLSharpen::MemoryFree() {
    m_lpLineBuf.reset();
}

void CVLSharpen::SetLevel(uint8_t byLevel) {
    const double dX = byLevel / 100.0;
    m_dwDivisor = 12;
    m_dGain = (5 - 2) * dX / 3 + 2;
    m_dThreshold = (1 - dX) * (16 - 8) * 3 + 8;
    m_dLimit = (96 - 32) * dX / 3 + 32;
    PrepareCorrections();
}

void CVLSharpen::PrepareCorrections() {
    // The edge value sum / divisor grows with the sum, so the dead band is one
    // interval of filter sums. Sums beyond the reachable range stand for "never".
    const double dDivisor = static_cast<double>(m_dwDivisor);
    m_nDeadHigh = 0;
    while (m_nDeadHigh <= kMaxFilterSum && m_nDeadHigh / dDivisor < m_dThreshold)
        ++m_nDeadHigh;
    m_nDeadLow = 0;
    while (m_nDeadLow >= -kMaxFilterSum && m_nDeadLow / dDivisor > -m_dThreshold)
        --m_nDeadLow;

    // Byte offset of every filter sum: 0 inside the dead band, and outside it
    // the whole number a byte moves by. The correction grows with the sum
    // until it reaches the limit, after which every larger sum shares it.
    int16_t* lpOffset = m_shSumOffset + kMaxFilterSum;
    for (int nSum = m_nDeadLow + 1; nSum < m_nDeadHigh; ++nSum) {
        if (nSum >= -kMaxFilterSum && nSum <= kMaxFilterSum)
            lpOffset[nSum] = 0;
    }
    const int nFirst[2] = {m_nDeadHigh, m_nDeadLow};
    const int nDirection[2] = {1, -1};
    // Where the correction reaches its limit, beyond the reachable sums when
    // it never does.
    int nLimitSum[2] = {kMaxFilterSum + 1, -kMaxFilterSum - 1};
    for (int d = 0; d < 2; ++d) {
        int16_t shShared = 0;
        bool bLimited = false;
        for (int nSum = nFirst[d]; nSum >= -kMaxFilterSum && nSum <= kMaxFilterSum; nSum += nDirection[d]) {
            if (!bLimited) {
                const double dCorr = Correction(nSum);
                shShared = ByteOffset(dCorr);
                bLimited = dCorr == m_dLimit || dCorr == -m_dLimit;
                if (bLimited)
                    nLimitSum[d] = nSum;
            }
            lpOffset[nSum] = shShared;
        }
    }

    // The AVX-512 build looks the offsets of the sums beyond either end of
    // the dead band up in two tables of 256 signed bytes, entry i for i sums
    // past the end; every sum further out must share entry 255's offset, and
    // every offset must fit a byte (kRampNeedsExact marks the sums needing the
    // formula). Otherwise (no level 0..255 comes there) the AVX2 build runs.
    m_bShortRamps = true;
    int8_t* const lpRamp[2] = {m_chRampUp, m_chRampDown};
    for (int d = 0; d < 2; ++d) {
        if (nDirection[d] * (nLimitSum[d] - nFirst[d]) > 255)
            m_bShortRamps = false;
        for (int i = 0; i < 256; ++i) {
            int nSum = nFirst[d] + nDirection[d] * i;
            nSum = nSum < -kMaxFilterSum ? -kMaxFilterSum : (nSum > kMaxFilterSum ? kMaxFilterSum : nSum);
            const int16_t shOffset = lpOffset[nSum];
            if (shOffset != kNeedsExact && (shOffset <= kRampNeedsExact || shOffset > INT8_MAX))
                m_bShortRamps = false;
            lpRamp[d][i] = static_cast<int8_t>(shOffset == kNeedsExact ? kRampNeedsExact : shOffset);
        }
    }
}

int16_t CVLSharpen::ByteOffset(double dCorr) {
    // A byte s becomes trunc((s + c) + 0.5) held to 0..255, in double
    // precision. When c is a multiple of 2^-44 both sums are exact for every
    // byte, so the result is s + floor(c + 0.5). Otherwise the two roundings
    // move the sum by less than 2^-42, which matters only when c + 0.5 lies
    // that close to a whole number; such corrections are done in double
    // precision, byte by byte.
    const double dHalf = dCorr + 0.5;
    const double dFloor = std::floor(dHalf);
    const double dScaled = std::ldexp(dCorr, 44);
    const bool bExact = dScaled == std::floor(dScaled);
    if (!bExact && (dHalf - dFloor < 1e-9 || dFloor + 1.0 - dHalf < 1e-9))
        return kNeedsExact;
    return static_cast<int16_t>(dFloor);
}

double CVLSharpen::Correction(int nFilterSum) const {
    double dValue = nFilterSum / static_cast<double>(m_dwDivisor);
    if (dValue > 0) {
        dValue = dValue - m_dThreshold;
    } else if (dValue < 0) {
        dValue = dValue + m_dThreshold;
    }
    dValue = m_dGain * dValue;
    if (dValue > m_dLimit) {
        dValue = m_dLimit;
    } else if (dValue < -m_dLimit) {
        dValue = -m_dLimit;
    }
    return dValue;
}

void CVLSharpen::GetLineLight(const uint8_t* lpRow, uint16_t* lpLight) const {
    LineLightBody(lpRow, lpLight, 0);
}

void CVLSharpen::DoSharpPerLine(const uint8_t* lpSrcRow, uint8_t* lpDstRow, const uint16_t* lpPrev,
                                const uint16_t* lpCur, const uint16_t* lpNext) const {
    SharpRowBody(lpSrcRow, lpDstRow, lpPrev, lpCur, lpNext);
}

int64_t CVLSharpen::DoSharpenImg(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwStride, uint64_t dwWidth,
                                 uint64_t dwHeight) {
    if (dwHeight <= 2)
        return SHARPEN_TOO_FEW_ROWS;
    if (!lpSrc || !lpDst || dwWidth > kMaxWidth || dwStride < kPixelStep * dwWidth)
        return SHARPEN_BAD_ARGUMENT;
    if (dwWidth == 0)
        return SHARPEN_OK;

    m_dwWidth = dwWidth;
    MemoryFree();
    const uint64_t dwRowEntries = dwWidth + 2;
    m_lpLineBuf.reset(new (std::nothrow) uint16_t[3 * dwRowEntries]);
    if (!m_lpLineBuf)
        return SHARPEN_NO_MEMORY;

    SharpenRows(lpSrc, lpDst, dwStride, dwHeight, m_lpLineBuf.get());

    MemoryFree();
    return SHARPEN_OK;
}

void CVLSharpen::SharpenRowsBaseline(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwStride, uint64_t dwHeight,
                                     uint16_t* lpBuf) const {
    SharpenRowsBody<EVlVectorLevel::Baseline>(lpSrc, lpDst, dwStride, dwHeight, lpBuf);
}

void CVLSharpen::SharpenRows(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwStride, uint64_t dwHeight,
                             uint16_t* lpBuf) const {
    using RowsFn = void (CVLSharpen::*)(const uint8_t*, uint8_t*, uint64_t, uint64_t, uint16_t*) const;
    // The AVX-512 build needs the short ramps (PrepareCorrections); without
    // them its level runs the AVX2 build.
    static const CVlKernel<RowsFn> kShortRamps(&CVLSharpen::SharpenRowsBaseline,
                                               VL_VECTOR_BUILD(&CVLSharpen::SharpenRowsAvx2),
                                               VL_VECTOR_BUILD(&CVLSharpen::SharpenRowsAvx512));
    static const CVlKernel<RowsFn> kLongRamps(&CVLSharpen::SharpenRowsBaseline,
                                              VL_VECTOR_BUILD(&CVLSharpen::SharpenRowsAvx2), nullptr);
    const RowsFn lpfnRows = (m_bShortRamps ? kShortRamps : kLongRamps).Active();
    (this->*lpfnRows)(lpSrc, lpDst, dwStride, dwHeight, lpBuf);
}

int64_t SharpenImage(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwStride, uint64_t dwWidth, uint64_t dwHeight,
                     uint8_t byLevel) {
    CVLSharpen sharpen;
    sharpen.SetLevel(byLevel > 100 ? 100 : byLevel);
    // A failure leaves the image unchanged; the pipeline goes on either way.
    sharpen.DoSharpenImg(lpSrc, lpDst, dwStride, dwWidth, dwHeight);
    return 0;
}
