// Page placement from the raster page header (see PagePlacement.h).
#include "PagePlacement.h"

#include <cmath>

namespace {

// A page within this many dots of the card's size fills it: the prefilters
// round the picture to whole dots.
constexpr int64_t kFillSlack = 2;

// Cards larger than this many dots either way (a CR-80 card at 1200 dpi is
// about 4050 dots long) are no card: the header is not trusted for placing.
constexpr double kMaxCardDots = 8192.0;

// Points (1/72 inch) to dots at nDpi, rounded.
int64_t PointsToDots(double dPoints, unsigned nDpi) {
    return static_cast<int64_t>(std::lround(dPoints * nDpi / 72.0));
}

}  // namespace

bool GetPagePlacement(const cups_page_header2_t& Header, tagPAGE_PLACEMENT* lpPlace) {
    if (lpPlace == nullptr || Header.HWResolution[0] == 0 || Header.HWResolution[1] == 0)
        return false;

    // The exact sizes where the prefilter gave them, else the whole points.
    const bool bFloats = Header.cupsPageSize[0] > 0 && Header.cupsPageSize[1] > 0;
    const double dPageWidth = bFloats ? Header.cupsPageSize[0] : Header.PageSize[0];
    const double dPageHeight = bFloats ? Header.cupsPageSize[1] : Header.PageSize[1];
    const bool bFloatBox =
        Header.cupsImagingBBox[2] > Header.cupsImagingBBox[0] && Header.cupsImagingBBox[3] > Header.cupsImagingBBox[1];
    double dBoxLeft = bFloatBox ? Header.cupsImagingBBox[0] : Header.ImagingBoundingBox[0];
    double dBoxTop = bFloatBox ? Header.cupsImagingBBox[3] : Header.ImagingBoundingBox[3];
    if (!(dPageWidth > 0 && dPageHeight > 0) || !(dBoxTop > 0) || !std::isfinite(dBoxLeft) || !std::isfinite(dBoxTop))
        return false;
    if (dPageWidth * Header.HWResolution[0] / 72.0 > kMaxCardDots ||
        dPageHeight * Header.HWResolution[1] / 72.0 > kMaxCardDots)
        return false;

    const int64_t nCardWidth = PointsToDots(dPageWidth, Header.HWResolution[0]);
    const int64_t nCardHeight = PointsToDots(dPageHeight, Header.HWResolution[1]);
    const int64_t nWidth = Header.cupsWidth;
    const int64_t nHeight = Header.cupsHeight;
    if (nWidth + kFillSlack >= nCardWidth && nHeight + kFillSlack >= nCardHeight)
        return false;
    if (nWidth > nCardWidth || nHeight > nCardHeight)
        return false;

    // The imaging box counts from the lower left corner in points; the page
    // stays on the card whatever the box says.
    lpPlace->nCardWidth = nCardWidth;
    lpPlace->nCardHeight = nCardHeight;
    dBoxLeft = std::fmin(std::fmax(dBoxLeft, 0.0), dPageWidth);
    dBoxTop = std::fmin(dBoxTop, dPageHeight);
    const int64_t nLeft = PointsToDots(dBoxLeft, Header.HWResolution[0]);
    const int64_t nTop = PointsToDots(dPageHeight - dBoxTop, Header.HWResolution[1]);
    lpPlace->nLeft = nLeft < 0 ? 0 : (nLeft > nCardWidth - nWidth ? nCardWidth - nWidth : nLeft);
    lpPlace->nTop = nTop < 0 ? 0 : (nTop > nCardHeight - nHeight ? nCardHeight - nHeight : nTop);
    return true;
}
