// Sharpening: brightness sums, the 3 x 3 high-pass filter and the correction.
#include "VLSharpen.h"

#include <cstring>
#include <new>

namespace {

// Largest brightness sum of a pixel, and the largest filter sum in either
// direction (12 x the centre against 12 neighbour weights).
constexpr int kMaxLight = 3 * 255;
constexpr int kMaxFilterSum = 12 * kMaxLight;

// Wider images than this cannot exist in memory; refusing them keeps the
// size arithmetic of the line buffer and the stride check from overflowing.
constexpr uint64_t kMaxWidth = UINT64_MAX / 16;

}  // namespace

CVLSharpen::CVLSharpen()
    : m_dGain(0.0),
      m_dLimit(0.0),
      m_dThreshold(255.0),
      m_dwWidth(0),
      m_dwChannelStep(1),
      m_dwPixelStep(3),
      m_dwDivisor(12),
      m_nDeadLow(0),
      m_nDeadHigh(0) {
    FindDeadBand();
}

CVLSharpen::~CVLSharpen() { MemoryFree(); }

void CVLSharpen::MemoryFree() { m_lpLineBuf.reset(); }

void CVLSharpen::SetLevel(uint8_t byLevel) {
    const double dX = byLevel / 100.0;
    m_dwDivisor = 12;
    m_dGain = (5 - 2) * dX / 3 + 2;
    m_dThreshold = (1 - dX) * (16 - 8) * 3 + 8;
    m_dLimit = (96 - 32) * dX / 3 + 32;
    FindDeadBand();
}

void CVLSharpen::FindDeadBand() {
    // The edge value sum / divisor grows with the sum, so the dead band is one
    // interval of filter sums; finding its ends once lets the pixel loop test
    // integers only. Sums beyond the reachable range stand for "never".
    const double dDivisor = static_cast<double>(m_dwDivisor);
    m_nDeadHigh = 0;
    while (m_nDeadHigh <= kMaxFilterSum && m_nDeadHigh / dDivisor < m_dThreshold) ++m_nDeadHigh;
    m_nDeadLow = 0;
    while (m_nDeadLow >= -kMaxFilterSum && m_nDeadLow / dDivisor > -m_dThreshold) --m_nDeadLow;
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
    if (m_dwWidth == 0) return;
    const uint8_t* lpPixel = lpRow;
    for (uint64_t j = 0; j < m_dwWidth; ++j, lpPixel += m_dwPixelStep) {
        lpLight[j + 1] =
            static_cast<uint16_t>(lpPixel[0] + lpPixel[m_dwChannelStep] + lpPixel[2 * m_dwChannelStep]);
    }
    lpLight[0] = lpLight[1];
    lpLight[m_dwWidth + 1] = lpLight[m_dwWidth];
}

void CVLSharpen::DoSharpPerLine(const uint8_t* lpSrcRow, uint8_t* lpDstRow, const uint16_t* lpPrev,
                                const uint16_t* lpCur, const uint16_t* lpNext) const {
    const uint64_t dwStep = m_dwChannelStep;
    const int nDeadLow = m_nDeadLow;
    const int nDeadHigh = m_nDeadHigh;
    const uint8_t* lpS = lpSrcRow;
    uint8_t* lpD = lpDstRow;
    for (uint64_t j = 0; j < m_dwWidth; ++j, lpS += m_dwPixelStep, lpD += m_dwPixelStep) {
        // Weights: centre 12, side neighbours -2, corner neighbours -1.
        const int nSum = 12 * lpCur[j + 1] - (lpPrev[j] + lpPrev[j + 2] + lpNext[j] + lpNext[j + 2]) -
                         2 * (lpPrev[j + 1] + lpCur[j] + lpCur[j + 2] + lpNext[j + 1]);
        if (nSum > nDeadLow && nSum < nDeadHigh) {
            // Inside the dead band: the pixel passes unchanged.
            const uint8_t by0 = lpS[0], by1 = lpS[dwStep], by2 = lpS[2 * dwStep];
            lpD[0] = by0;
            lpD[dwStep] = by1;
            lpD[2 * dwStep] = by2;
            continue;
        }
        const double dCorr = Correction(nSum);
        for (uint64_t k = 0; k < 3; ++k) {
            const double dValue = lpS[k * dwStep] + dCorr;
            uint8_t byOut;
            if (dValue > 255) {
                byOut = 255;
            } else if (dValue < 0) {
                byOut = 0;
            } else {
                byOut = static_cast<uint8_t>(dValue + 0.5);
            }
            lpD[k * dwStep] = byOut;
        }
    }
}

int64_t CVLSharpen::DoSharpenImg(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwStride, uint64_t dwWidth,
                                 uint64_t dwHeight) {
    if (dwHeight <= 2) return SHARPEN_TOO_FEW_ROWS;
    if (!lpSrc || !lpDst || dwWidth > kMaxWidth || dwStride < m_dwPixelStep * dwWidth) return SHARPEN_BAD_ARGUMENT;
    if (dwWidth == 0) return SHARPEN_OK;

    m_dwWidth = dwWidth;
    MemoryFree();
    const uint64_t dwRowEntries = dwWidth + 2;
    m_lpLineBuf.reset(new (std::nothrow) uint16_t[3 * dwRowEntries]);
    if (!m_lpLineBuf) return SHARPEN_NO_MEMORY;

    // Three rows of sums; moving the window on rotates the pointers instead
    // of copying the rows. Every row's sums are read from the source before
    // that row is written, so sharpening in place gives the same result.
    uint16_t* lpPrev = m_lpLineBuf.get();
    uint16_t* lpCur = lpPrev + dwRowEntries;
    uint16_t* lpNext = lpCur + dwRowEntries;
    GetLineLight(lpSrc, lpPrev);
    std::memcpy(lpCur, lpPrev, dwRowEntries * sizeof(uint16_t));  // row 0 is its own previous row
    GetLineLight(lpSrc + dwStride, lpNext);

    const uint8_t* lpSrcRow = lpSrc;
    uint8_t* lpDstRow = lpDst;
    for (uint64_t r = 0; r + 2 < dwHeight; ++r, lpSrcRow += dwStride, lpDstRow += dwStride) {
        DoSharpPerLine(lpSrcRow, lpDstRow, lpPrev, lpCur, lpNext);
        uint16_t* lpFree = lpPrev;
        lpPrev = lpCur;
        lpCur = lpNext;
        lpNext = lpFree;
        GetLineLight(lpSrcRow + 2 * dwStride, lpNext);
    }
    // The last two rows: the next row is not refilled, so the last row is
    // its own next row.
    DoSharpPerLine(lpSrcRow, lpDstRow, lpPrev, lpCur, lpNext);
    lpPrev = lpCur;
    lpCur = lpNext;
    DoSharpPerLine(lpSrcRow + dwStride, lpDstRow + dwStride, lpPrev, lpCur, lpNext);

    MemoryFree();
    return SHARPEN_OK;
}

int64_t SharpenImage(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwStride, uint64_t dwWidth, uint64_t dwHeight,
                     uint8_t byLevel) {
    CVLSharpen sharpen;
    sharpen.SetLevel(byLevel > 100 ? 100 : byLevel);
    // A failure leaves the image unchanged; the pipeline goes on either way.
    sharpen.DoSharpenImg(lpSrc, lpDst, dwStride, dwWidth, dwHeight);
    return 0;
}
