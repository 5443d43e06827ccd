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

// Rows narrower than kPairMinWidth: three plain error rows and the edge rule
// wherever a kernel column falls outside the row.
int DiffuseNarrow(uint8_t* lpK, uint64_t dwWidth, uint64_t dwHeight, const uint8_t* lpCurve) {
    std::unique_ptr<int32_t[]> lpErrors(new (std::nothrow) int32_t[3 * dwWidth]());
    if (!lpErrors) return 0;
    int32_t* lpTwoAbove = lpErrors.get();
    int32_t* lpAbove = lpTwoAbove + dwWidth;
    int32_t* lpCurrent = lpAbove + dwWidth;

    const int64_t nWidth = static_cast<int64_t>(dwWidth);
    uint8_t* lpRow = lpK;
    for (uint64_t y = 0; y < dwHeight; ++y, lpRow += dwWidth) {
        for (int64_t x = 0; x < nWidth; ++x)
            Quantise(GatherEdge(lpTwoAbove, lpAbove, lpCurrent, x, nWidth) + lpCurve[lpRow[x]], lpRow[x],
                     lpCurrent[x]);
        // Rotate the rows: the oldest storage becomes the next current row.
        int32_t* lpOld = lpTwoAbove;
        lpTwoAbove = lpAbove;
        lpAbove = lpCurrent;
        lpCurrent = lpOld;
    }
    return 1;
}

// Rows of at least this many pixels go two at a time (see DiffusePair).
constexpr uint64_t kPairMinWidth = 8;
// Kernel sums of an error row are made kChunk columns at a time in a loop of
// fixed length, which the compiler turns into vector code.
constexpr uint64_t kChunk = 16;
// Zero columns around an error row: two on either side.
constexpr uint64_t kBorder = 4;

// Working rows of the paired diffusion. Error rows have two zero columns on
// either side (index -2 .. width + 1 valid), so a kernel that reaches past the
// edge adds 0 there and only the divisor and rounding constant change.
struct tagDIFFUSION_ROWS {
    int32_t* lpUpperErr;     // errors of the upper row of the pair
    int32_t* lpLowerErr;     // errors of the lower row of the pair
    int32_t* lpTwoAboveSum;  // kernel sums of the row two above the upper row
    int32_t* lpAboveSum;     // kernel sums of the row just above the upper row
    const uint8_t* lpCurve;  // tone pre-curve
};

// The 1 2 4 2 1 sum of an error row around column x. The row above enters the
// kernel with twice these weights, the row two above with these.
inline int32_t KernelSum(const int32_t* lpErr, int64_t x) {
    return lpErr[x - 2] + 2 * lpErr[x - 1] + 4 * lpErr[x] + 2 * lpErr[x + 1] + lpErr[x + 2];
}

// Kernel sums of a whole error row (padding columns included; they are
// never read).
void KernelRowSums(const int32_t* __restrict lpErr, int32_t* __restrict lpSum, uint64_t dwPadded) {
    for (uint64_t dwStart = 0; dwStart < dwPadded; dwStart += kChunk) {
        const int32_t* e = lpErr + dwStart;
        int32_t* s = lpSum + dwStart;
        for (uint64_t j = 0; j < kChunk; ++j) s[j] = e[j - 2] + 2 * e[j - 1] + 4 * e[j] + 2 * e[j + 1] + e[j + 2];
    }
}

// One pixel: the weighted error sum (rounding constant kConst, divisor kDiv,
// C++ division truncating toward zero as the kernel requires) plus the
// pre-curve of its grey, then the dot decision. Returns the pixel's error.
template <int kConst, int kDiv>
inline int32_t DiffusePixel(int32_t nSum, uint8_t& byPixel, const uint8_t* lpCurve) {
    const int32_t nValue = (nSum + kConst) / kDiv + lpCurve[byPixel];
    const bool bNoDot = nValue > 128;
    byPixel = bNoDot ? 0 : 255;
    return bNoDot ? nValue - 255 : nValue;
}

// Column x of the upper row. The row's last two errors are carried in
// nPrev2 (x - 2) and nPrev1 (x - 1), out of memory, because each pixel waits
// for the one before it.
template <int kConst, int kDiv>
inline void UpperPixel(const tagDIFFUSION_ROWS& rows, uint8_t* lpPixels, int64_t x, int32_t& nPrev2,
                       int32_t& nPrev1) {
    const int32_t nSum = rows.lpTwoAboveSum[x] + 2 * rows.lpAboveSum[x] + 4 * nPrev2 + 8 * nPrev1;
    const int32_t nError = DiffusePixel<kConst, kDiv>(nSum, lpPixels[x], rows.lpCurve);
    rows.lpUpperErr[x] = nError;
    nPrev2 = nPrev1;
    nPrev1 = nError;
}

// Column x of the lower row; the upper row must be done up to column x + 2.
// Its two rows above are the upper row (errors, summed here) and the row
// above the pair (sums ready). The upper row's sum is kept for the next pair,
// in place of the sum of the row two above, which no pixel needs any more.
template <int kConst, int kDiv>
inline void LowerPixel(const tagDIFFUSION_ROWS& rows, uint8_t* lpPixels, int64_t x, int32_t& nPrev2,
                       int32_t& nPrev1) {
    const int32_t nUpperSum = KernelSum(rows.lpUpperErr, x);
    rows.lpTwoAboveSum[x] = nUpperSum;
    const int32_t nSum = rows.lpAboveSum[x] + 2 * nUpperSum + 4 * nPrev2 + 8 * nPrev1;
    const int32_t nError = DiffusePixel<kConst, kDiv>(nSum, lpPixels[x], rows.lpCurve);
    rows.lpLowerErr[x] = nError;
    nPrev2 = nPrev1;
    nPrev1 = nError;
}

// Two rows at once, the lower one three columns behind the upper one (it
// needs the upper row's errors up to two columns to its right). Each row's
// pixels depend on the pixel before, so a single row leaves the processor
// waiting; two interleaved rows keep it busy. Divisors and constants at the
// edges: 21/10, 35/17 on the left, 39/19, 33/16 on the right, 42/21 between.
// Needs a width of at least 8.
void DiffusePair(const tagDIFFUSION_ROWS& rows, uint8_t* lpUpper, uint8_t* lpLower, int64_t nWidth) {
    int32_t nUpper2 = 0, nUpper1 = 0, nLower2 = 0, nLower1 = 0;
    UpperPixel<10, 21>(rows, lpUpper, 0, nUpper2, nUpper1);
    UpperPixel<17, 35>(rows, lpUpper, 1, nUpper2, nUpper1);
    for (int64_t x = 2; x < 5; ++x) UpperPixel<21, 42>(rows, lpUpper, x, nUpper2, nUpper1);
    LowerPixel<10, 21>(rows, lpLower, 0, nLower2, nLower1);
    LowerPixel<17, 35>(rows, lpLower, 1, nLower2, nLower1);
    for (int64_t x = 5; x < nWidth - 2; ++x) {
        UpperPixel<21, 42>(rows, lpUpper, x, nUpper2, nUpper1);
        LowerPixel<21, 42>(rows, lpLower, x - 3, nLower2, nLower1);
    }
    UpperPixel<19, 39>(rows, lpUpper, nWidth - 2, nUpper2, nUpper1);
    UpperPixel<16, 33>(rows, lpUpper, nWidth - 1, nUpper2, nUpper1);
    for (int64_t x = nWidth - 5; x < nWidth - 2; ++x) LowerPixel<21, 42>(rows, lpLower, x, nLower2, nLower1);
    LowerPixel<19, 39>(rows, lpLower, nWidth - 2, nLower2, nLower1);
    LowerPixel<16, 33>(rows, lpLower, nWidth - 1, nLower2, nLower1);
}

// The last row of an odd height, alone (width of at least 8).
void DiffuseSingle(const tagDIFFUSION_ROWS& rows, uint8_t* lpPixels, int64_t nWidth) {
    int32_t nPrev2 = 0, nPrev1 = 0;
    UpperPixel<10, 21>(rows, lpPixels, 0, nPrev2, nPrev1);
    UpperPixel<17, 35>(rows, lpPixels, 1, nPrev2, nPrev1);
    for (int64_t x = 2; x < nWidth - 2; ++x) UpperPixel<21, 42>(rows, lpPixels, x, nPrev2, nPrev1);
    UpperPixel<19, 39>(rows, lpPixels, nWidth - 2, nPrev2, nPrev1);
    UpperPixel<16, 33>(rows, lpPixels, nWidth - 1, nPrev2, nPrev1);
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
    if (dwWidth < kPairMinWidth) return DiffuseNarrow(lpK, dwWidth, dwHeight, byCurve);

    // One block, all 0: the error rows of the upper and the lower row of a
    // pair, each with two zero columns on either side, then the kernel sums
    // of the two rows above the pair. Rows are padded to whole chunks; the
    // padding columns stay 0 (errors) or are never read (sums).
    if (dwWidth > (SIZE_MAX / sizeof(int32_t) - 2 * kBorder) / 4 - kChunk) return 0;
    const uint64_t dwPadded = (dwWidth + kChunk - 1) / kChunk * kChunk;
    const uint64_t dwErrRow = dwPadded + kBorder;
    std::unique_ptr<int32_t[]> lpBlock(new (std::nothrow) int32_t[2 * dwErrRow + 2 * dwPadded]());
    if (!lpBlock) return 0;
    tagDIFFUSION_ROWS rows;
    rows.lpUpperErr = lpBlock.get() + 2;
    rows.lpLowerErr = rows.lpUpperErr + dwErrRow;
    rows.lpTwoAboveSum = lpBlock.get() + 2 * dwErrRow;
    rows.lpAboveSum = rows.lpTwoAboveSum + dwPadded;
    rows.lpCurve = byCurve;

    const int64_t nWidth = static_cast<int64_t>(dwWidth);
    uint8_t* lpRow = lpK;
    uint64_t y = 0;
    for (; y + 2 <= dwHeight; y += 2, lpRow += 2 * dwWidth) {
        DiffusePair(rows, lpRow, lpRow + dwWidth, nWidth);
        // The lower row's sums serve the next pair as the row above; the
        // upper row's were stored by DiffusePair as the row two above.
        KernelRowSums(rows.lpLowerErr, rows.lpAboveSum, dwPadded);
    }
    if (y < dwHeight) DiffuseSingle(rows, lpRow, nWidth);
    return 1;
}
