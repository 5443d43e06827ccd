// Geometry and panel helpers (see ImageFn.h).
#include "ImageFn.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "CardGeometry.h"
#include "ImageFnBuilds.h"
#include "Util0.h"
#include "VectorKernel.h"

std::unique_ptr<uint8_t[]> CreateUnprintableArea(uint8_t byCardType, uint64_t dwWidth, uint64_t dwHeight, bool bBack,
                                                 int32_t nShift) {
    uint64_t dwBytes = 0;
    if (__builtin_mul_overflow(dwWidth, dwHeight, &dwBytes) || dwBytes > static_cast<uint64_t>(INT64_MAX))
        return nullptr;
    std::unique_ptr<uint8_t[]> lpMask(new (std::nothrow) uint8_t[dwBytes]);
    if (!lpMask)
        return nullptr;
    FillUnprintableArea(lpMask.get(), byCardType, dwWidth, dwHeight, bBack, nShift);
    return lpMask;
}

void FillUnprintableArea(uint8_t* lpMask, uint8_t byCardType, uint64_t dwWidth, uint64_t dwHeight, bool bBack,
                         int32_t nShift) {
    if (lpMask == nullptr)
        return;
    std::memset(lpMask, 255, dwWidth * dwHeight);

    for (const tagUNPRINTABLE_RECT& rect : kCardGeometry.Unprintable) {
        if (rect.byCardType != byCardType || rect.bBack != bBack)
            continue;
        // Columns move with the shift, rows do not; both are clipped to the mask.
        const int64_t nWidth = static_cast<int64_t>(dwWidth);
        const int64_t nHeight = static_cast<int64_t>(dwHeight);
        const int64_t nColStart = std::max<int64_t>(rect.nColumnStart + nShift, 0);
        const int64_t nColEnd = std::min<int64_t>(rect.nColumnEnd + nShift, nWidth);
        const int64_t nRowEnd = std::min<int64_t>(rect.nRowEnd, nHeight);
        if (nColStart >= nColEnd)
            break;
        for (int64_t nRow = rect.nRowStart; nRow < nRowEnd; ++nRow)
            std::memset(lpMask + nRow * nWidth + nColStart, 0, static_cast<size_t>(nColEnd - nColStart));
        break;
    }
}

namespace {

// Both bitmaps hold pixels of the same whole number of bytes, within their
// strides.
bool AreCopyableBitmaps(const tagBITMAP* lpDst, const tagBITMAP* lpSrc) {
    if (lpDst == nullptr || lpSrc == nullptr || lpDst->bmBits == nullptr || lpSrc->bmBits == nullptr)
        return false;
    if (lpSrc->bmBitsPixel == 0 || lpSrc->bmBitsPixel % 8 != 0 || lpDst->bmBitsPixel != lpSrc->bmBitsPixel)
        return false;
    const int64_t nBpp = lpSrc->bmBitsPixel / 8;
    if (lpSrc->bmWidth < 0 || lpDst->bmWidth < 0 || lpSrc->bmHeight < 0 || lpDst->bmHeight < 0)
        return false;
    return lpSrc->bmWidthBytes >= 0 && lpDst->bmWidthBytes >= 0 && lpSrc->bmWidth <= lpSrc->bmWidthBytes / nBpp &&
           lpDst->bmWidth <= lpDst->bmWidthBytes / nBpp;
}

}  // namespace

bool CopyBmpToTphWidth(tagBITMAP* lpDst, const tagBITMAP* lpSrc, int32_t nOffsetH) {
    if (!AreCopyableBitmaps(lpDst, lpSrc))
        return false;
    const int64_t nBpp = lpSrc->bmBitsPixel / 8;
    const int64_t nSrcWidth = lpSrc->bmWidth;
    const int64_t nDstWidth = lpDst->bmWidth;

    // Centre, then move by the user's offset (division truncates toward zero).
    const int64_t nOffset = nOffsetH + (nDstWidth - nSrcWidth) / 2;
    MYTRACE("CopyBmpToTphWidth(0), nBytePerPixel = %d, nOffsetH = %d,\n", static_cast<int>(nBpp),
            static_cast<int>(nOffset));

    const int64_t nHeight = std::min(lpSrc->bmHeight, lpDst->bmHeight);
    if (nSrcWidth == 0 || nDstWidth == 0)
        return true;

    // Destination columns [nLeftEnd, nRightStart) show source pixels; the
    // columns before repeat source column 0, those after the last column.
    const int64_t nLeftEnd = std::clamp<int64_t>(nOffset, 0, nDstWidth);
    const int64_t nRightStart = std::clamp<int64_t>(nOffset + nSrcWidth, 0, nDstWidth);
    const int64_t nSrcFirst = std::clamp<int64_t>(-nOffset, 0, nSrcWidth);  // source column at nLeftEnd

    const uint8_t* lpSrcRow = lpSrc->bmBits;
    uint8_t* lpDstRow = lpDst->bmBits;
    for (int64_t nRow = 0; nRow < nHeight; ++nRow) {
        for (int64_t c = 0; c < nLeftEnd; ++c)
            std::memcpy(lpDstRow + c * nBpp, lpSrcRow, nBpp);
        if (nRightStart > nLeftEnd)
            std::memcpy(lpDstRow + nLeftEnd * nBpp, lpSrcRow + nSrcFirst * nBpp,
                        static_cast<size_t>((nRightStart - nLeftEnd) * nBpp));
        const uint8_t* lpLast = lpSrcRow + (nSrcWidth - 1) * nBpp;
        for (int64_t c = nRightStart; c < nDstWidth; ++c)
            std::memcpy(lpDstRow + c * nBpp, lpLast, nBpp);
        lpSrcRow += lpSrc->bmWidthBytes;
        lpDstRow += lpDst->bmWidthBytes;
    }
    return true;
}

namespace {

// The part of a placed page that lands on the destination: source columns
// [nSrcFirst, nSrcEnd) go to destination columns from nColumn + nSrcFirst,
// source rows [nRowFirst, nRowEnd) to destination rows from nTop + nRowFirst.
struct tagPLACED_PART {
    int64_t nColumn;
    int64_t nTop;
    int64_t nSrcFirst;
    int64_t nSrcEnd;
    int64_t nRowFirst;
    int64_t nRowEnd;
};

// False for the bitmaps CopyBmpToTphWidth refuses and for placements beyond
// any card.
bool GetPlacedPart(const tagBITMAP* lpDst, const tagBITMAP* lpSrc, const tagPAGE_PLACEMENT& Place, int32_t nOffsetH,
                   tagPLACED_PART* lpPart) {
    if (!AreCopyableBitmaps(lpDst, lpSrc))
        return false;
    constexpr int64_t kFar = int64_t{1} << 31;  // beyond any page: refused rather than overflowed
    for (int64_t nValue : {Place.nCardWidth, Place.nLeft, Place.nTop})
        if (nValue <= -kFar || nValue >= kFar)
            return false;
    // The card centred on the destination as a full-card page would be, then
    // the page at its place on the card.
    lpPart->nColumn = nOffsetH + (lpDst->bmWidth - Place.nCardWidth) / 2 + Place.nLeft;
    lpPart->nTop = Place.nTop;
    lpPart->nSrcFirst = std::clamp<int64_t>(-lpPart->nColumn, 0, lpSrc->bmWidth);
    lpPart->nSrcEnd = std::clamp<int64_t>(lpDst->bmWidth - lpPart->nColumn, lpPart->nSrcFirst, lpSrc->bmWidth);
    lpPart->nRowFirst = std::clamp<int64_t>(-Place.nTop, 0, lpSrc->bmHeight);
    lpPart->nRowEnd = std::clamp<int64_t>(lpDst->bmHeight - Place.nTop, lpPart->nRowFirst, lpSrc->bmHeight);
    return true;
}

// Whitens nCount pixels of nBpp bytes from lpPixel on.
void WhitenPixels(uint8_t* lpPixel, int64_t nCount, int64_t nBpp) {
    if (nCount > 0)
        std::memset(lpPixel, 255, static_cast<size_t>(nCount * nBpp));
}

}  // namespace

bool PlaceBmpOnTphWidth(tagBITMAP* lpDst, const tagBITMAP* lpSrc, const tagPAGE_PLACEMENT& Place, int32_t nOffsetH) {
    tagPLACED_PART Part;
    if (!GetPlacedPart(lpDst, lpSrc, Place, nOffsetH, &Part))
        return false;
    const int64_t nBpp = lpSrc->bmBitsPixel / 8;
    MYTRACE("PlaceBmpOnTphWidth(0), nBytePerPixel = %d, nColumn = %d, nTop = %d,\n", static_cast<int>(nBpp),
            static_cast<int>(Part.nColumn), static_cast<int>(Place.nTop));
    if (Part.nSrcEnd == Part.nSrcFirst)
        return true;
    for (int64_t nRow = Part.nRowFirst; nRow < Part.nRowEnd; ++nRow)
        std::memcpy(lpDst->bmBits + (Place.nTop + nRow) * lpDst->bmWidthBytes + (Part.nColumn + Part.nSrcFirst) * nBpp,
                    lpSrc->bmBits + nRow * lpSrc->bmWidthBytes + Part.nSrcFirst * nBpp,
                    static_cast<size_t>((Part.nSrcEnd - Part.nSrcFirst) * nBpp));
    return true;
}

bool WhitenAroundPlacedPage(tagBITMAP* lpDst, const tagBITMAP* lpSrc, const tagPAGE_PLACEMENT& Place, int32_t nOffsetH,
                            bool bTurned) {
    tagPLACED_PART Part;
    if (!GetPlacedPart(lpDst, lpSrc, Place, nOffsetH, &Part))
        return false;
    const int64_t nBpp = lpDst->bmBitsPixel / 8;
    const int64_t nWidth = lpDst->bmWidth;
    const int64_t nHeight = lpDst->bmHeight;
    // The page's rectangle [nLeft, nRight) x [nTop, nBottom) on the
    // destination, empty when none of it lands there; turned by 180 degrees
    // with the image when bTurned.
    int64_t nLeft = Part.nColumn + Part.nSrcFirst;
    int64_t nRight = Part.nColumn + Part.nSrcEnd;
    int64_t nTop = Part.nTop + Part.nRowFirst;
    int64_t nBottom = Part.nTop + Part.nRowEnd;
    if (nRight <= nLeft || nBottom <= nTop)
        nLeft = nRight = nTop = nBottom = 0;
    if (bTurned) {
        std::swap(nLeft, nRight);
        nLeft = nWidth - nLeft;
        nRight = nWidth - nRight;
        std::swap(nTop, nBottom);
        nTop = nHeight - nTop;
        nBottom = nHeight - nBottom;
    }
    for (int64_t nRow = 0; nRow < nHeight; ++nRow) {
        uint8_t* lpRow = lpDst->bmBits + nRow * lpDst->bmWidthBytes;
        if (nRow < nTop || nRow >= nBottom) {
            WhitenPixels(lpRow, nWidth, nBpp);
        } else {
            WhitenPixels(lpRow, nLeft, nBpp);
            WhitenPixels(lpRow + nRight * nBpp, nWidth - nRight, nBpp);
        }
    }
    return true;
}

void IntersectPlanes(uint8_t* lpPlane, const uint8_t* lpOther, uint64_t dwCount) {
    if (lpPlane == nullptr || lpOther == nullptr)
        return;
    for (uint64_t i = 0; i < dwCount; ++i)
        lpPlane[i] &= lpOther[i];
}

void ApplyUnprintableArea(uint8_t* lpImage, const uint8_t* lpMask, int32_t nWidth, int32_t nHeight) {
    if (lpImage == nullptr || lpMask == nullptr || nWidth <= 0 || nHeight <= 0)
        return;
    const uint64_t dwCount = static_cast<uint64_t>(nWidth) * static_cast<uint64_t>(nHeight);
    // Masked pixels come in runs (a rectangle's rows): find each run's start
    // with memchr, which passes over printable stretches many bytes at a
    // time, and whiten the run's pixels at once.
    const uint8_t* const lpEnd = lpMask + dwCount;
    const uint8_t* lpPos = lpMask;
    while (lpPos < lpEnd) {
        const uint8_t* lpRun = static_cast<const uint8_t*>(std::memchr(lpPos, 0, static_cast<size_t>(lpEnd - lpPos)));
        if (lpRun == nullptr)
            break;
        const uint8_t* lpRunEnd = lpRun + 1;
        while (lpRunEnd < lpEnd && *lpRunEnd == 0)
            ++lpRunEnd;
        std::memset(lpImage + 3 * (lpRun - lpMask), 255, static_cast<size_t>(3 * (lpRunEnd - lpRun)));
        lpPos = lpRunEnd;
    }
}

void ExtractRGBToKBaseline(const uint8_t* lpSrc, uint8_t* lpK, uint64_t dwWidth, uint64_t dwHeight,
                           uint64_t dwSrcStride, uint16_t wLimit) {
    for (uint64_t y = 0; y < dwHeight; ++y, lpSrc += dwSrcStride, lpK += dwWidth)
        VlExtractRowToK(lpSrc, lpK, 0, dwWidth, wLimit);
}

void ExtractRGBToK(const uint8_t* lpSrc, uint8_t* lpK, uint64_t dwWidth, uint64_t dwHeight, uint64_t dwSrcStride,
                   uint16_t wLimit) {
    if (lpSrc == nullptr || lpK == nullptr)
        return;
    static const CVlKernel<VlExtractToKFn> kExtractToK(ExtractRGBToKBaseline, VL_VECTOR_BUILD(ExtractRGBToKAvx2),
                                                       nullptr);
    kExtractToK.Active()(lpSrc, lpK, dwWidth, dwHeight, dwSrcStride, wLimit);
}

void SkipBlankLine(const uint8_t* lpPlanes, uint64_t dwWidth, uint64_t dwHeight, uint64_t dwPlanes, uint64_t* lpTop,
                   uint64_t* lpBottom) {
    if (lpTop == nullptr || lpBottom == nullptr)
        return;
    uint64_t dwTop = 0;
    uint64_t dwBottom = 0;
    bool bAny = false;
    const uint64_t dwPlaneBytes = dwWidth * dwHeight;
    for (uint64_t p = 0; lpPlanes != nullptr && dwWidth != 0 && p < dwPlanes; ++p) {
        const uint8_t* lpPlane = lpPlanes + p * dwPlaneBytes;
        auto IsRowBlank = [&](uint64_t nRow) {
            const uint8_t* lpRow = lpPlane + nRow * dwWidth;
            return std::all_of(lpRow, lpRow + dwWidth, [](uint8_t by) { return by == 0; });
        };
        // First row with dye from the top; an empty plane does not take part.
        uint64_t dwPlaneTop = 0;
        while (dwPlaneTop < dwHeight && IsRowBlank(dwPlaneTop))
            ++dwPlaneTop;
        if (dwPlaneTop == dwHeight)
            continue;
        uint64_t dwPlaneBottom = dwHeight;
        while (IsRowBlank(dwPlaneBottom - 1))
            --dwPlaneBottom;

        dwTop = bAny ? std::min(dwTop, dwPlaneTop) : dwPlaneTop;
        dwBottom = bAny ? std::max(dwBottom, dwPlaneBottom) : dwPlaneBottom;
        bAny = true;
    }
    *lpTop = dwTop;
    *lpBottom = dwBottom;
}
