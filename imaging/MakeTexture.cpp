// Resin texture (see MakeTexture.h).
#include "MakeTexture.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

namespace {

// Stucki kernel weights by column offset -2..+2: the row two above, the row
// above and the current row (only the columns to the left are known there).
const int kWeightTwoAbove[5] = {1, 2, 4, 2, 1};
const int kWeightAbove[5] = {2, 4, 8, 4, 2};
const int kWeightCurrent[2] = {4, 8};

// Weighted error of column x when some kernel columns fall outside the row:
// only columns inside the row take part, the divisor is the sum of their
// weights and the rounding constant half of it (rounded down). For rows of at
// least 4 pixels this gives the divisors 21, 35, 39 and 33 and the constants
// 10, 17, 19 and 16 of the first two and last two columns; narrower rows use
// the same rule.
inline int GatherEdge(const int32_t* lpTwoAbove, const int32_t* lpAbove, const int32_t* lpCurrent, int64_t x,
                      int64_t nWidth) {
    int nSum = 0;
    int nDivisor = 0;
    for (int d = -2; d <= 2; ++d) {
        const int64_t c = x + d;
        if (c < 0 || c >= nWidth) continue;
        nSum += kWeightTwoAbove[d + 2] * lpTwoAbove[c] + kWeightAbove[d + 2] * lpAbove[c];
        nDivisor += kWeightTwoAbove[d + 2] + kWeightAbove[d + 2];
        if (d < 0) {
            nSum += kWeightCurrent[d + 2] * lpCurrent[c];
            nDivisor += kWeightCurrent[d + 2];
        }
    }
    return (nSum + nDivisor / 2) / nDivisor;  // truncates toward zero
}

// Dot decision: more than 128 prints nothing and keeps value - 255 as error;
// 128 or less prints a dot and keeps the value.
inline void Quantise(int nValue, uint8_t& byOut, int32_t& nError) {
    if (nValue > 128) {
        byOut = 0;
        nError = nValue - 255;
    } else {
        byOut = 255;
        nError = nValue;
    }
}

}  // namespace

void BuildTexturePreCurve(uint8_t lpCurve[256]) {
    // The exponent is the single-precision 0.833, widened to double.
    const double dExponent = static_cast<double>(0.833f);
    lpCurve[0] = 0;
    lpCurve[255] = 255;
    for (int i = 1; i <= 254; ++i)
        lpCurve[i] = static_cast<uint8_t>(std::floor(255.0 * std::pow(i / 255.0, dExponent)));
}

CMakeTexture::CMakeTexture() = default;

CMakeTexture::~CMakeTexture() = default;

int CMakeTexture::GetResinTexturePrintData(const uint8_t* lpSrc, uint64_t dwWidth, uint64_t dwHeight,
                                           uint64_t dwSrcStride, uint8_t bySrcBitsPixel, uint8_t* lpK,
                                           uint64_t /*dwKStride*/, uint8_t byKBitsPixel, uint8_t byThreshold,
                                           uint64_t dwDiffParam, uint8_t byMode) {
    if (lpSrc == nullptr || lpK == nullptr || byKBitsPixel != 8 || bySrcBitsPixel != 24) return 0;

    ConvertColor2Gray(lpSrc, dwWidth, dwHeight, dwSrcStride, lpK);
    if (byMode == 2)
        MakeTextureByErrorDiff(lpK, dwWidth, dwHeight, dwDiffParam);  // its result is not passed on
    else
        MakeTextureByThreshold(lpK, dwWidth, dwHeight, byThreshold);
    return 1;
}

void CMakeTexture::ConvertColor2Gray(const uint8_t* lpSrc, uint64_t dwWidth, uint64_t dwHeight,
                                     uint64_t dwSrcStride, uint8_t* lpK) {
    if (lpSrc == nullptr || lpK == nullptr) return;
    for (uint64_t y = 0; y < dwHeight; ++y) {
        const uint8_t* lpPixel = lpSrc;
        for (uint64_t x = 0; x < dwWidth; ++x, lpPixel += 3)
            lpK[x] = static_cast<uint8_t>((lpPixel[0] + 6 * lpPixel[1] + 3 * lpPixel[2]) / 10);
        lpSrc += dwSrcStride;
        lpK += dwWidth;
    }
}

void CMakeTexture::MakeTextureByThreshold(uint8_t* lpK, uint64_t dwWidth, uint64_t dwHeight,
                                          uint8_t byThreshold) {
    if (lpK == nullptr) return;
    uint8_t byTable[256];
    for (int i = 0; i < 256; ++i) byTable[i] = (i < byThreshold) ? 255 : 0;
    const uint64_t dwCount = dwWidth * dwHeight;
    for (uint64_t i = 0; i < dwCount; ++i) lpK[i] = byTable[lpK[i]];
}

int CMakeTexture::MakeTextureByErrorDiff(uint8_t* lpK, uint64_t dwWidth, uint64_t dwHeight,
                                         uint64_t /*dwParam*/) {
    if (lpK == nullptr) return 0;
    if (dwWidth == 0 || dwHeight == 0) return 1;

    uint8_t byCurve[256];
    BuildTexturePreCurve(byCurve);

    // Three error rows in one block, all 0: two above, above, current.
    if (dwWidth > SIZE_MAX / (3 * sizeof(int32_t))) return 0;
    std::unique_ptr<int32_t[]> lpErrors(new (std::nothrow) int32_t[3 * dwWidth]());
    if (!lpErrors) return 0;
    int32_t* lpTwoAbove = lpErrors.get();
    int32_t* lpAbove = lpTwoAbove + dwWidth;
    int32_t* lpCurrent = lpAbove + dwWidth;

    const int64_t nWidth = static_cast<int64_t>(dwWidth);
    const int64_t nLeftEnd = nWidth < 2 ? nWidth : 2;  // columns 0, 1 use the edge rule
    const int64_t nMiddleEnd = nWidth - 2;             // columns W-2, W-1 use the edge rule

    uint8_t* lpRow = lpK;
    for (uint64_t y = 0; y < dwHeight; ++y, lpRow += dwWidth) {
        int64_t x = 0;
        for (; x < nLeftEnd; ++x)
            Quantise(GatherEdge(lpTwoAbove, lpAbove, lpCurrent, x, nWidth) + byCurve[lpRow[x]], lpRow[x],
                     lpCurrent[x]);
        // Full kernel: divisor 42, rounding constant 21.
        for (; x < nMiddleEnd; ++x) {
            const int32_t* a = lpTwoAbove + x;
            const int32_t* b = lpAbove + x;
            const int nSum = a[-2] + 2 * a[-1] + 4 * a[0] + 2 * a[1] + a[2] +
                             2 * b[-2] + 4 * b[-1] + 8 * b[0] + 4 * b[1] + 2 * b[2] +
                             4 * lpCurrent[x - 2] + 8 * lpCurrent[x - 1];
            Quantise((nSum + 21) / 42 + byCurve[lpRow[x]], lpRow[x], lpCurrent[x]);
        }
        for (; x < nWidth; ++x)
            Quantise(GatherEdge(lpTwoAbove, lpAbove, lpCurrent, x, nWidth) + byCurve[lpRow[x]], lpRow[x],
                     lpCurrent[x]);

        // Rotate the rows: the oldest storage becomes the next current row.
        int32_t* lpOld = lpTwoAbove;
        lpTwoAbove = lpAbove;
        lpAbove = lpCurrent;
        lpCurrent = lpOld;
    }
    return 1;
}
