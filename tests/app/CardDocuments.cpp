// Writing and reading the test documents.
#include "CardDocuments.h"

#include <cups/raster.h>

#include <cstring>

#include "VlTestPicture.h"
#include "VlTestRaster.h"

namespace {

// Builds a kDocWidth x kDocHeight picture with 3 bytes per pixel in row order. Rows below
// kDocHeight / 2 take abyTop and the rest take abyBottom, so of 1011 rows the top gets 505 and the
// bottom 506.
tagPICTURE CardPicture(const tagPAGE_COLOURS& Colours) {
    tagPICTURE Picture;
    Picture.nWidth = kDocWidth;
    Picture.nHeight = kDocHeight;
    // The cast makes the byte count (638 * 1011 * 3) a size_t product rather than an int one.
    Picture.vecRgb.resize(static_cast<size_t>(kDocWidth) * kDocHeight * 3);
    for (int y = 0; y < kDocHeight; ++y) {
        const uint8_t* lpColour = y < kDocHeight / 2 ? Colours.abyTop : Colours.abyBottom;
        for (int x = 0; x < kDocWidth; ++x)
            memcpy(&Picture.vecRgb[(static_cast<size_t>(y) * kDocWidth + x) * 3], lpColour, 3);
    }
    return Picture;
}

}  // namespace

bool VlWriteCardPng(const std::string& strPath, const tagPAGE_COLOURS& Colours) {
    return WritePng(strPath, CardPicture(Colours));
}

bool VlWriteCardJpeg(const std::string& strPath, const tagPAGE_COLOURS& Colours) {
    return WriteJpeg(strPath, CardPicture(Colours));
}

bool VlWriteCardPwg(const std::string& strPath, const std::vector<tagPAGE_COLOURS>& vecPages, bool bTwoSided,
                    bool bApple) {
    // The media is looked up once. A null result fails the first page, so with an empty vecPages
    // it is never checked and an empty page list is written.
    pwg_media_t* lpMedia = pwgMediaForPWG("custom_cr80_54x85.6mm");
    std::vector<tagPICTURE> vecPictures;
    // The pictures live in their own vector, which outlives every entry of vecOut until the file
    // is written.
    for (const tagPAGE_COLOURS& Colours : vecPages)
        vecPictures.push_back(CardPicture(Colours));
    std::vector<tagRASTER_PAGE_OUT> vecOut;
    for (const tagPICTURE& Picture : vecPictures) {
        // The header starts value-initialised, and cupsRasterInitPWGHeader then fills it for sRGB
        // 8-bit at 300 x 300 dpi, with the sides taken from bTwoSided.
        tagRASTER_PAGE_OUT Page = {{}, VlPictureLines(Picture)};
        if (lpMedia == nullptr || !cupsRasterInitPWGHeader(&Page.Header, lpMedia, "srgb_8", 300, 300,
                                                           bTwoSided ? "two-sided-long-edge" : "one-sided", "normal"))
            return false;
        // The card is 637.8 dots wide; the documents use the page's own size.
        Page.Header.cupsWidth = kDocWidth;
        Page.Header.cupsHeight = kDocHeight;
        // Three bytes per pixel: 638 * 3 = 1914 bytes per line.
        Page.Header.cupsBytesPerLine = kDocWidth * 3;
        vecOut.push_back(Page);
    }
    return VlWriteRasterFile(strPath, bApple ? CUPS_RASTER_WRITE_APPLE : CUPS_RASTER_WRITE_PWG, vecOut);
}

// lpTop and lpBottom must each hold three doubles. The result is false only when the PNG cannot be
// read.
bool VlPngHalves(const std::string& strPath, double* lpTop, double* lpBottom) {
    tagPICTURE Picture;
    if (!ReadPng(strPath, &Picture))
        return false;
    const uint32_t dwWidth = static_cast<uint32_t>(Picture.nWidth);
    const uint32_t dwHeight = static_cast<uint32_t>(Picture.nHeight);
    const std::vector<uint8_t>& vec = Picture.vecRgb;
    double aSum[2][3] = {};
    size_t anCount[2] = {};
    for (uint32_t y = 0; y < dwHeight; ++y) {
        // Integer halving puts the middle row of an odd height in the bottom half. With a height
        // of 1, every row is bottom, so the top's count stays 0 and its means come out 0.
        const int nHalf = y < dwHeight / 2 ? 0 : 1;
        const uint8_t* lpRow = &vec[static_cast<size_t>(y) * dwWidth * 3];
        for (uint32_t x = 0; x < dwWidth; ++x, lpRow += 3)
            for (int c = 0; c < 3; ++c)
                aSum[nHalf][c] += lpRow[c];
        // Each row adds its whole width of pixels to its half's count.
        anCount[nHalf] += dwWidth;
    }
    for (int c = 0; c < 3; ++c) {
        lpTop[c] = anCount[0] ? aSum[0][c] / anCount[0] : 0;
        lpBottom[c] = anCount[1] ? aSum[1][c] / anCount[1] : 0;
    }
    return true;
}
