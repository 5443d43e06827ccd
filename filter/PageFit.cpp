// Pages larger than the card, fitted onto it (see PageFit.h).
#include "PageFit.h"

#include <algorithm>
#include <new>

#include "CardGeometry.h"

namespace {

// The prefilters round a full card page to a dot or two more.
constexpr int64_t kRoundingSlack = 2;

}  // namespace

// Width is compared with the print head's width, and only the height gets the rounding slack: a
// page two dots longer than the card still counts as fitting.
bool VlPageExceedsCard(int64_t nWidth, int64_t nHeight) {
    return nWidth > int64_t(kCardGeometry.dwHeadWidth) ||
           nHeight > int64_t(kCardGeometry.dwPageHeight) + kRoundingSlack;
}

bool VlFitPageToCard(const tagBITMAP& Page, std::unique_ptr<uint8_t[]>* lpFitted, tagBITMAP* lpFitBitmap,
                     tagPAGE_PLACEMENT* lpPlace) {
    if (Page.bmWidth <= 0 || Page.bmHeight <= 0 || Page.bmBits == nullptr || Page.bmBitsPixel != 24)
        return false;
    const int64_t nCardWidth = kCardGeometry.dwPageWidth, nCardHeight = kCardGeometry.dwPageHeight;
    // The larger of the two shrink factors keeps the whole page on the card.
    const double dScale = std::min(double(nCardWidth) / Page.bmWidth, double(nCardHeight) / Page.bmHeight);
    // Rounded to the nearest pixel, then clamped so rounding never passes the card and a very thin
    // page keeps at least one pixel. Example: a 2000 x 1000 page on a 1000 x 600 card takes scale
    // 0.5 and becomes 1000 x 500.
    const int64_t nWidth = std::max<int64_t>(1, std::min<int64_t>(nCardWidth, int64_t(Page.bmWidth * dScale + 0.5)));
    const int64_t nHeight = std::max<int64_t>(1, std::min<int64_t>(nCardHeight, int64_t(Page.bmHeight * dScale + 0.5)));
    lpFitted->reset(new (std::nothrow) uint8_t[size_t(nWidth * nHeight * 3)]);
    if (!*lpFitted)
        return false;
    uint8_t* lpOut = lpFitted->get();
    for (int64_t y = 0; y < nHeight; ++y) {
        const int64_t nY0 = y * Page.bmHeight / nHeight;
        // Each output row averages source rows nY0 up to nY1, and at least one. Halving 1000 rows
        // to 500 gives row y the rows 2y and 2y+1.
        const int64_t nY1 = std::max(nY0 + 1, (y + 1) * Page.bmHeight / nHeight);
        for (int64_t x = 0; x < nWidth; ++x, lpOut += 3) {
            const int64_t nX0 = x * Page.bmWidth / nWidth;
            const int64_t nX1 = std::max(nX0 + 1, (x + 1) * Page.bmWidth / nWidth);
            uint64_t aSum[3] = {0, 0, 0};
            for (int64_t sy = nY0; sy < nY1; ++sy) {
                // The source rows step by bmWidthBytes, which may include padding, while the
                // output is packed tightly.
                const uint8_t* lpIn = Page.bmBits + sy * Page.bmWidthBytes + nX0 * 3;
                for (int64_t sx = nX0; sx < nX1; ++sx, lpIn += 3)
                    for (int c = 0; c < 3; ++c)
                        aSum[c] += lpIn[c];
            }
            const uint64_t nCount = uint64_t((nY1 - nY0) * (nX1 - nX0));
            for (int c = 0; c < 3; ++c)
                lpOut[c] = static_cast<uint8_t>((aSum[c] + nCount / 2) / nCount);
        }
    }
    *lpFitBitmap = Page;
    lpFitBitmap->bmWidth = nWidth;
    lpFitBitmap->bmHeight = nHeight;
    lpFitBitmap->bmWidthBytes = nWidth * 3;
    lpFitBitmap->bmBits = lpFitted->get();
    lpPlace->nCardWidth = nCardWidth;
    lpPlace->nCardHeight = nCardHeight;
    // Integer division puts an odd spare dot on the right or bottom side.
    lpPlace->nLeft = (nCardWidth - nWidth) / 2;
    lpPlace->nTop = (nCardHeight - nHeight) / 2;
    return true;
}
