// Picture placement on the card page (see PicturePlacement.h).
#include "PicturePlacement.h"

#include <algorithm>
#include <cmath>

namespace {

// The source pixel behind pixel (x, y) of the picture turned by nQuarters
// counter-clockwise; nWidth x nHeight is the picture before turning.
inline size_t SourceIndex(uint32_t x, uint32_t y, int nQuarters, uint32_t nWidth, uint32_t nHeight) {
    uint32_t sx = x, sy = y;
    switch (nQuarters) {
    case 1:  // the top right corner comes to the top left
        sx = nWidth - 1 - y;
        sy = x;
        break;
    case 2:
        sx = nWidth - 1 - x;
        sy = nHeight - 1 - y;
        break;
    case 3:  // the bottom left corner comes to the top left
        sx = y;
        sy = nHeight - 1 - x;
        break;
    default: break;
    }
    return (size_t(sy) * nWidth + sx) * 3u;
}

// The range [*lpFirst, *lpEnd) of turned-picture pixels under page pixel n
// of a picture of nSource pixels drawn nScaled pixels long: every source
// pixel it covers when shrinking, the nearest one when enlarging.
inline void SourceSpan(int64_t n, uint32_t nSource, int64_t nScaled, uint32_t* lpFirst, uint32_t* lpEnd) {
    int64_t nFirst = n * nSource / nScaled;
    int64_t nEnd = (n + 1) * nSource / nScaled;
    nFirst = std::min<int64_t>(nFirst, nSource - 1);
    nEnd = std::max<int64_t>(std::min<int64_t>(nEnd, nSource), nFirst + 1);
    *lpFirst = static_cast<uint32_t>(nFirst);
    *lpEnd = static_cast<uint32_t>(nEnd);
}

}  // namespace

CPicturePlacement::CPicturePlacement(uint32_t nPageWidth, uint32_t nPageHeight, uint32_t nPageDpi)
    : m_nPageWidth(nPageWidth), m_nPageHeight(nPageHeight), m_nPageDpi(nPageDpi) {}

int CPicturePlacement::QuarterTurns(uint32_t nWidth, uint32_t nHeight, ePictureTurn nTurn) const {
    switch (nTurn) {
    case ePictureTurn::Left: return 1;
    case ePictureTurn::Half: return 2;
    case ePictureTurn::Right: return 3;
    case ePictureTurn::None: return 0;
    case ePictureTurn::Auto: break;
    }
    // As the prefilters turn a picture: its long side along the card's.
    const bool bPictureLandscape = nWidth > nHeight;
    const bool bPageLandscape = m_nPageWidth > m_nPageHeight;
    return bPictureLandscape != bPageLandscape && nWidth != nHeight ? 1 : 0;
}

bool CPicturePlacement::Place(const tagRGB_PICTURE& Picture, ePictureScaling nScaling, ePictureTurn nTurn,
                              std::vector<uint8_t>* lpPage, tagPICTURE_BOX* lpBox) const {
    lpPage->clear();
    if (!Picture.lpRgb || Picture.nWidth == 0 || Picture.nHeight == 0 || m_nPageWidth == 0 || m_nPageHeight == 0)
        return false;
    const int nQuarters = QuarterTurns(Picture.nWidth, Picture.nHeight, nTurn);
    const uint32_t nTurnedWidth = nQuarters % 2 ? Picture.nHeight : Picture.nWidth;
    const uint32_t nTurnedHeight = nQuarters % 2 ? Picture.nWidth : Picture.nHeight;

    const double dFitX = double(m_nPageWidth) / nTurnedWidth;
    const double dFitY = double(m_nPageHeight) / nTurnedHeight;
    double dScale = 1.0;
    if (nScaling == ePictureScaling::Fit)
        dScale = std::min(dFitX, dFitY);
    else if (nScaling == ePictureScaling::Fill)
        dScale = std::max(dFitX, dFitY);
    else if (Picture.nPpi > 0)
        dScale = double(m_nPageDpi) / Picture.nPpi;
    // The scaled picture, at least a pixel, centred; it may stick out.
    const int64_t nScaledWidth = std::max<int64_t>(1, std::llround(nTurnedWidth * dScale));
    const int64_t nScaledHeight = std::max<int64_t>(1, std::llround(nTurnedHeight * dScale));
    const int64_t nLeft = (int64_t(m_nPageWidth) - nScaledWidth) / 2;
    const int64_t nTop = (int64_t(m_nPageHeight) - nScaledHeight) / 2;

    lpPage->assign(size_t(m_nPageWidth) * m_nPageHeight * 3u, 255);
    const int64_t nX0 = std::max<int64_t>(0, nLeft), nX1 = std::min<int64_t>(m_nPageWidth, nLeft + nScaledWidth);
    const int64_t nY0 = std::max<int64_t>(0, nTop), nY1 = std::min<int64_t>(m_nPageHeight, nTop + nScaledHeight);
    lpBox->nLeft = static_cast<uint32_t>(nX0);
    lpBox->nTop = static_cast<uint32_t>(nY0);
    lpBox->nWidth = static_cast<uint32_t>(nX1 - nX0);
    lpBox->nHeight = static_cast<uint32_t>(nY1 - nY0);
    // Each page pixel is the mean of the picture's pixels under it.
    std::vector<uint32_t> vecFirstX(size_t(std::max<int64_t>(0, nX1 - nX0))), vecEndX(vecFirstX.size());
    for (int64_t x = nX0; x < nX1; ++x)
        SourceSpan(x - nLeft, nTurnedWidth, nScaledWidth, &vecFirstX[size_t(x - nX0)], &vecEndX[size_t(x - nX0)]);
    for (int64_t y = nY0; y < nY1; ++y) {
        uint32_t nFirstY, nEndY;
        SourceSpan(y - nTop, nTurnedHeight, nScaledHeight, &nFirstY, &nEndY);
        uint8_t* lpOut = lpPage->data() + (size_t(y) * m_nPageWidth + size_t(nX0)) * 3u;
        for (int64_t x = nX0; x < nX1; ++x, lpOut += 3) {
            uint64_t aSum[3] = {0, 0, 0};
            const uint32_t nFirstX = vecFirstX[size_t(x - nX0)], nEndX = vecEndX[size_t(x - nX0)];
            for (uint32_t ty = nFirstY; ty < nEndY; ++ty)
                for (uint32_t tx = nFirstX; tx < nEndX; ++tx) {
                    const uint8_t* lpIn =
                        Picture.lpRgb + SourceIndex(tx, ty, nQuarters, Picture.nWidth, Picture.nHeight);
                    aSum[0] += lpIn[0];
                    aSum[1] += lpIn[1];
                    aSum[2] += lpIn[2];
                }
            const uint64_t nCount = uint64_t(nEndX - nFirstX) * (nEndY - nFirstY);
            for (int c = 0; c < 3; ++c)
                lpOut[c] = static_cast<uint8_t>((aSum[c] + nCount / 2) / nCount);
        }
    }
    return true;
}
