// Resin texture (see MakeTexture.h).
#include "MakeTexture.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

#include "MakeTextureBuilds.h"
#include "VectorKernel.h"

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
        if (c < 0 || c >= nWidth)
            continue;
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
    if (!lpErrors)
        return 0;
    int32_t* lpTwoAbove = lpErrors.get();
    int32_t* lpAbove = lpTwoAbove + dwWidth;
    int32_t* lpCurrent = lpAbove + dwWidth;

    const int64_t nWidth = static_cast<int64_t>(dwWidth);
    uint8_t* lpRow = lpK;
    for (uint64_t y = 0; y < dwHeight; ++y, lpRow += dwWidth) {
        for (int64_t x = 0; x < nWidth; ++x)
            Quantise(GatherEdge(lpTwoAbove, lpAbove, lpCurrent, x, nWidth) + lpCurve[lpRow[x]], lpRow[x], lpCurrent[x]);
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
// Row sums are made kChunk columns at a time in a loop of fixed length, which
// the compiler turns into vector code.
constexpr uint64_t kChunk = 16;
// Zero columns around an error row: two on either side.
constexpr uint64_t kBorder = 4;

// Every error lies in -126 .. 128, so the full kernel's sum lies in
// -126 x 42 .. 128 x 42: if the errors so far do, a quotient (their weighted
// mean, rounded and truncated toward zero) lies in -125 .. 128 and a value
// (quotient + pre-curve 0 .. 255) in -125 .. 383; above 128 it keeps
// value - 255 (-126 .. 128), otherwise itself (-125 .. 128).
constexpr int kErrorMin = -126;
constexpr int kErrorMax = 128;

// The paired rows carry each pixel's error e as e + 127 (1 .. 255), which
// makes the dot decision two steps of bit arithmetic (see Decide).
constexpr int kErrorBias = 127;

// Working rows of the paired diffusion. Error rows (true errors) have two
// zero columns on either side (index -2 .. width + 1 valid), so a kernel that
// reaches past the edge adds 0 there and only the divisor and rounding
// constant change.
struct tagDIFFUSION_ROWS {
    int32_t* lpUpperErr;        // errors of the upper row of the pair
    int32_t* lpLowerErr;        // errors of the lower row of the pair
    int32_t* lpUpperBase;       // per column: the upper row's sum over the two rows above it
    int32_t* lpLowerBase;       // per column: the lower row's sum over the row two above it
    const uint16_t* lpCurve;    // tone pre-curve + 1 (see Decide)
    const uint8_t* lpQuotient;  // TextureQuotientTable()
};

// The 1 2 4 2 1 sum of an error row around column x. The row above enters the
// kernel with twice these weights, the row two above with these.
inline int32_t KernelSum(const int32_t* lpErr, int64_t x) {
    return lpErr[x - 2] + 2 * lpErr[x - 1] + 4 * lpErr[x] + 2 * lpErr[x + 1] + lpErr[x + 2];
}

// After a pair: the sums of its two rows, as the next pair sees them (the
// upper row is the next pair's row two above, the lower one its row above).
// Padding columns are made too and never read.
void PairSums(const int32_t* __restrict lpUpperErr, const int32_t* __restrict lpLowerErr,
              int32_t* __restrict lpUpperBase, int32_t* __restrict lpLowerBase, uint64_t dwPadded) {
    for (uint64_t dwStart = 0; dwStart < dwPadded; dwStart += kChunk) {
        // Signed column offsets: the pointer of column j - 2 is formed in
        // the zero border of the row, never below it.
        const int32_t* lpUp = lpUpperErr + dwStart;
        const int32_t* lpLo = lpLowerErr + dwStart;
        for (int64_t j = 0; j < static_cast<int64_t>(kChunk); ++j) {
            const int32_t nUp = lpUp[j - 2] + 2 * lpUp[j - 1] + 4 * lpUp[j] + 2 * lpUp[j + 1] + lpUp[j + 2];
            const int32_t nLo = lpLo[j - 2] + 2 * lpLo[j - 1] + 4 * lpLo[j] + 2 * lpLo[j + 1] + lpLo[j + 2];
            lpUpperBase[dwStart + j] = nUp + 2 * nLo;
            lpLowerBase[dwStart + j] = nLo;
        }
    }
}

// The dot decision, given w = value + 127 (2 .. 510 for values -125 .. 383).
// value > 128 exactly when w >= 256, that is when bit 8 of w is set; then the
// error is value - 255, biased w - 255 = (w & 255) + 1, else w itself. No
// branch: in a textured area the decision flips unpredictably. Returns the
// biased error.
inline uint64_t Decide(uint64_t dwBiasedValue, uint8_t& byPixel) {
    const uint64_t dwNoDot = dwBiasedValue >> 8;  // 1 or 0
    byPixel = static_cast<uint8_t>(dwNoDot - 1);
    return (dwBiasedValue & 255) + dwNoDot;
}

// One pixel at an edge column: rounding constant kConst and divisor kDiv,
// C++ division truncating toward zero as the kernel requires. nSum is the
// true sum.
template <int kConst, int kDiv>
inline uint64_t EdgePixel(const tagDIFFUSION_ROWS& rows, int64_t nSum, uint8_t& byPixel) {
    const int32_t nQuotient = (static_cast<int32_t>(nSum) + kConst) / kDiv;
    return Decide(static_cast<uint64_t>(nQuotient + (kErrorBias - 1) + rows.lpCurve[byPixel]), byPixel);
}

// One pixel inside the row: the full kernel's quotient from the table (it
// holds quotient + 126; the pre-curve + 1 makes the bias 127). nPartSum is the
// sum less the weight-8 term of the biased error before (dwPrev1) and less
// -12 x 127 for the biases of both carried errors. It is ready early and goes
// into the table address first; the empty asm keeps the compiler from
// regrouping the sum, so that only one load waits for the pixel before.
inline uint64_t InnerPixel(const tagDIFFUSION_ROWS& rows, int64_t nPartSum, uint64_t dwPrev1, uint8_t& byPixel) {
    const uint8_t* lpQuotient = rows.lpQuotient + nPartSum;
#if defined(__GNUC__)
    __asm__("" : "+r"(lpQuotient));
#endif
    return Decide(static_cast<uint64_t>(lpQuotient[8 * dwPrev1]) + rows.lpCurve[byPixel], byPixel);
}

// Column x of the paired rows. dwPrev2 (x - 2) and dwPrev1 (x - 1) are the row's
// last two biased errors, carried in registers because each pixel waits for
// the one before it. nAbove is the sum over the rows above.
template <int kConst, int kDiv>
inline void RowPixel(const tagDIFFUSION_ROWS& rows, int64_t nAbove, uint8_t& byPixel, int32_t& nErrorOut,
                     uint64_t& dwPrev2, uint64_t& dwPrev1) {
    const int64_t nPartSum = nAbove + 4 * static_cast<int64_t>(dwPrev2) - 12 * kErrorBias;
    const uint64_t dwError = kDiv == 42
                                 ? InnerPixel(rows, nPartSum, dwPrev1, byPixel)
                                 : EdgePixel<kConst, kDiv>(rows, nPartSum + 8 * static_cast<int64_t>(dwPrev1), byPixel);
    nErrorOut = static_cast<int32_t>(dwError) - kErrorBias;
    dwPrev2 = dwPrev1;
    dwPrev1 = dwError;
}

// Column x of the upper row.
template <int kConst, int kDiv>
inline void UpperPixel(const tagDIFFUSION_ROWS& rows, uint8_t* lpPixels, int64_t x, uint64_t& dwPrev2,
                       uint64_t& dwPrev1) {
    RowPixel<kConst, kDiv>(rows, rows.lpUpperBase[x], lpPixels[x], rows.lpUpperErr[x], dwPrev2, dwPrev1);
}

// Column x of the lower row; the upper row must be done up to column x + 2.
template <int kConst, int kDiv>
inline void LowerPixel(const tagDIFFUSION_ROWS& rows, uint8_t* lpPixels, int64_t x, uint64_t& dwPrev2,
                       uint64_t& dwPrev1) {
    RowPixel<kConst, kDiv>(rows, rows.lpLowerBase[x] + 2 * KernelSum(rows.lpUpperErr, x), lpPixels[x],
                           rows.lpLowerErr[x], dwPrev2, dwPrev1);
}

// Two rows at once, the lower one three columns behind the upper one (it
// needs the upper row's errors up to two columns to its right). Each row's
// pixels depend on the pixel before, so a single row leaves the processor
// waiting; two interleaved rows keep it busy. Divisors and constants at the
// edges: 21/10, 35/17 on the left, 39/19, 33/16 on the right, 42/21 between.
// Needs a width of at least 8.
void DiffusePair(const tagDIFFUSION_ROWS& rows, uint8_t* lpUpper, uint8_t* lpLower, int64_t nWidth) {
    uint64_t dwUpper2 = kErrorBias, dwUpper1 = kErrorBias, dwLower2 = kErrorBias, dwLower1 = kErrorBias;
    UpperPixel<10, 21>(rows, lpUpper, 0, dwUpper2, dwUpper1);
    UpperPixel<17, 35>(rows, lpUpper, 1, dwUpper2, dwUpper1);
    for (int64_t x = 2; x < 5; ++x)
        UpperPixel<21, 42>(rows, lpUpper, x, dwUpper2, dwUpper1);
    LowerPixel<10, 21>(rows, lpLower, 0, dwLower2, dwLower1);
    LowerPixel<17, 35>(rows, lpLower, 1, dwLower2, dwLower1);
    for (int64_t x = 5; x < nWidth - 2; ++x) {
        UpperPixel<21, 42>(rows, lpUpper, x, dwUpper2, dwUpper1);
        LowerPixel<21, 42>(rows, lpLower, x - 3, dwLower2, dwLower1);
    }
    UpperPixel<19, 39>(rows, lpUpper, nWidth - 2, dwUpper2, dwUpper1);
    UpperPixel<16, 33>(rows, lpUpper, nWidth - 1, dwUpper2, dwUpper1);
    for (int64_t x = nWidth - 5; x < nWidth - 2; ++x)
        LowerPixel<21, 42>(rows, lpLower, x, dwLower2, dwLower1);
    LowerPixel<19, 39>(rows, lpLower, nWidth - 2, dwLower2, dwLower1);
    LowerPixel<16, 33>(rows, lpLower, nWidth - 1, dwLower2, dwLower1);
}

// The last row of an odd height, alone (width of at least 8).
void DiffuseSingle(const tagDIFFUSION_ROWS& rows, uint8_t* lpPixels, int64_t nWidth) {
    uint64_t dwPrev2 = kErrorBias, dwPrev1 = kErrorBias;
    UpperPixel<10, 21>(rows, lpPixels, 0, dwPrev2, dwPrev1);
    UpperPixel<17, 35>(rows, lpPixels, 1, dwPrev2, dwPrev1);
    for (int64_t x = 2; x < nWidth - 2; ++x)
        UpperPixel<21, 42>(rows, lpPixels, x, dwPrev2, dwPrev1);
    UpperPixel<19, 39>(rows, lpPixels, nWidth - 2, dwPrev2, dwPrev1);
    UpperPixel<16, 33>(rows, lpPixels, nWidth - 1, dwPrev2, dwPrev1);
}

}  // namespace

void GreyRowsBaseline(const uint8_t* lpSrc, uint64_t dwWidth, uint64_t dwHeight, uint64_t dwSrcStride, uint8_t* lpK) {
    for (uint64_t y = 0; y < dwHeight; ++y, lpSrc += dwSrcStride, lpK += dwWidth)
        VlGreyRowTail(lpSrc, lpK, 0, dwWidth);
}

void BuildTexturePreCurve(uint8_t lpCurve[256]) {
    // The exponent is the single-precision 0.833, widened to double.
    const double dExponent = static_cast<double>(0.833f);
    lpCurve[0] = 0;
    lpCurve[255] = 255;
    for (int i = 1; i <= 254; ++i)
        lpCurve[i] = static_cast<uint8_t>(std::floor(255.0 * std::pow(i / 255.0, dExponent)));
}

const uint8_t* TextureQuotientTable() {
    // The inner pixels first add the part of the sum known early (as low as
    // the smallest sum - 8 x 255) to this pointer, then the rest; the lead-in
    // keeps that intermediate address inside the table.
    constexpr int kLeadIn = 8 * 255;
    static const struct tagQUOTIENTS {
        uint8_t byTable[kLeadIn + (kErrorMax - kErrorMin) * 42 + 1];
        tagQUOTIENTS() : byTable() {
            for (int i = 0; i <= (kErrorMax - kErrorMin) * 42; ++i)
                byTable[kLeadIn + i] = static_cast<uint8_t>((i + kErrorMin * 42 + 21) / 42 - kErrorMin);
        }
    } s_quotients;
    return s_quotients.byTable + kLeadIn - kErrorMin * 42;  // indexed by the sum itself
}

CMakeTexture::CMakeTexture() = default;

CMakeTexture::~CMakeTexture() = default;

int CMakeTexture::GetResinTexturePrintData(const uint8_t* lpSrc, uint64_t dwWidth, uint64_t dwHeight,
                                           uint64_t dwSrcStride, uint8_t bySrcBitsPixel, uint8_t* lpK,
                                           uint64_t /*dwKStride*/, uint8_t byKBitsPixel, uint8_t byThreshold,
                                           uint64_t dwDiffParam, uint8_t byMode) {
    if (lpSrc == nullptr || lpK == nullptr || byKBitsPixel != 8 || bySrcBitsPixel != 24)
        return 0;

    ConvertColor2Gray(lpSrc, dwWidth, dwHeight, dwSrcStride, lpK);
    if (byMode == 2)
        MakeTextureByErrorDiff(lpK, dwWidth, dwHeight, dwDiffParam);  // its result is not passed on
    else
        MakeTextureByThreshold(lpK, dwWidth, dwHeight, byThreshold);
    return 1;
}

void CMakeTexture::ConvertColor2Gray(const uint8_t* lpSrc, uint64_t dwWidth, uint64_t dwHeight, uint64_t dwSrcStride,
                                     uint8_t* lpK) {
    if (lpSrc == nullptr || lpK == nullptr)
        return;
    static const CVlKernel<VlGreyRowsFn> kGreyRows(GreyRowsBaseline, VL_VECTOR_BUILD(GreyRowsAvx2),
                                                   VL_VECTOR_BUILD(GreyRowsAvx512));
    kGreyRows.Active()(lpSrc, dwWidth, dwHeight, dwSrcStride, lpK);
}

void CMakeTexture::MakeTextureByThreshold(uint8_t* lpK, uint64_t dwWidth, uint64_t dwHeight, uint8_t byThreshold) {
    if (lpK == nullptr)
        return;
    // A comparison rather than a table lookup, in blocks of a fixed length,
    // so that the compiler makes vector code of it.
    constexpr uint64_t kBlock = 64;
    const uint64_t dwCount = dwWidth * dwHeight;
    const uint64_t dwFull = dwCount - dwCount % kBlock;
    for (uint64_t i = 0; i < dwFull; i += kBlock)
        for (uint64_t k = 0; k < kBlock; ++k)
            lpK[i + k] = lpK[i + k] < byThreshold ? 255 : 0;
    for (uint64_t i = dwFull; i < dwCount; ++i)
        lpK[i] = lpK[i] < byThreshold ? 255 : 0;
}

int CMakeTexture::MakeTextureByErrorDiff(uint8_t* lpK, uint64_t dwWidth, uint64_t dwHeight, uint64_t /*dwParam*/) {
    if (lpK == nullptr)
        return 0;
    if (dwWidth == 0 || dwHeight == 0)
        return 1;

    uint8_t byCurve[256];
    BuildTexturePreCurve(byCurve);
    if (dwWidth < kPairMinWidth)
        return DiffuseNarrow(lpK, dwWidth, dwHeight, byCurve);

    // One block, all 0: the error rows of the upper and the lower row of a
    // pair, each with two zero columns on either side, then the sums over the
    // rows above the pair for the upper and for the lower row. Rows are padded
    // to whole chunks; the padding columns stay 0 (errors) or are never read
    // (sums).
    if (dwWidth > (SIZE_MAX / sizeof(int32_t) - 2 * kBorder) / 4 - kChunk)
        return 0;
    const uint64_t dwPadded = (dwWidth + kChunk - 1) / kChunk * kChunk;
    const uint64_t dwErrRow = dwPadded + kBorder;
    std::unique_ptr<int32_t[]> lpBlock(new (std::nothrow) int32_t[2 * dwErrRow + 2 * dwPadded]());
    if (!lpBlock)
        return 0;
    uint16_t wCurve[256];
    for (int i = 0; i < 256; ++i)
        wCurve[i] = static_cast<uint16_t>(byCurve[i] + 1);
    tagDIFFUSION_ROWS rows;
    rows.lpUpperErr = lpBlock.get() + kBorder / 2;
    rows.lpLowerErr = rows.lpUpperErr + dwErrRow;
    rows.lpUpperBase = lpBlock.get() + 2 * dwErrRow;
    rows.lpLowerBase = rows.lpUpperBase + dwPadded;
    rows.lpCurve = wCurve;
    rows.lpQuotient = TextureQuotientTable();

    const int64_t nWidth = static_cast<int64_t>(dwWidth);
    uint8_t* lpRow = lpK;
    uint64_t y = 0;
    for (; y + 2 <= dwHeight; y += 2, lpRow += 2 * dwWidth) {
        DiffusePair(rows, lpRow, lpRow + dwWidth, nWidth);
        PairSums(rows.lpUpperErr, rows.lpLowerErr, rows.lpUpperBase, rows.lpLowerBase, dwPadded);
    }
    if (y < dwHeight)
        DiffuseSingle(rows, lpRow, nWidth);
    return 1;
}
