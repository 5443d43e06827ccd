// Raster streams written with libcups.
#include "VlTestRaster.h"

#include <sys/types.h>

#include <cstring>

namespace {

ssize_t CollectRaster(void* lpCtx, unsigned char* lpBuffer, size_t nBytes) {
    std::vector<uint8_t>* lpOut = static_cast<std::vector<uint8_t>*>(lpCtx);
    lpOut->insert(lpOut->end(), lpBuffer, lpBuffer + nBytes);
    return static_cast<ssize_t>(nBytes);
}

uint8_t PixelByte(EVL_TEST_PIXELS ePixels, size_t x, unsigned y) {
    if (ePixels == ePixelsRamp)
        return static_cast<uint8_t>(x / 3 * 16 + y * 8 + x % 3 * 80);
    return static_cast<uint8_t>((x + y) % 64);
}

}  // namespace

bool MakeTestRaster(const std::vector<tagTEST_RASTER_PAGE>& vecPages, cups_mode_t Mode,
                    std::vector<uint8_t>* lpRaster) {
    lpRaster->clear();
    cups_raster_t* lpRas = cupsRasterOpenIO(CollectRaster, lpRaster, Mode);
    if (lpRas == nullptr)
        return false;
    bool bOk = true;
    for (const tagTEST_RASTER_PAGE& Page : vecPages) {
        cups_page_header2_t Header;
        memset(&Header, 0, sizeof(Header));
        Header.cupsWidth = Page.nWidth;
        Header.cupsHeight = Page.nHeight;
        Header.cupsBitsPerColor = 8;
        Header.cupsBitsPerPixel = Page.nBitsPerPixel;
        // In 64 bits: the widest test pages need all of the header's 32 bits.
        Header.cupsBytesPerLine = static_cast<unsigned>(static_cast<uint64_t>(Page.nWidth) * Page.nBitsPerPixel / 8);
        Header.cupsColorOrder = CUPS_ORDER_CHUNKED;
        Header.cupsColorSpace = Page.nBitsPerPixel == 32 ? CUPS_CSPACE_RGBA : CUPS_CSPACE_RGB;
        Header.cupsNumColors = Page.nBitsPerPixel / 8;
        Header.NumCopies = Page.nCopies;
        Header.HWResolution[0] = Header.HWResolution[1] = 300;
        bOk = cupsRasterWriteHeader2(lpRas, &Header) != 0;
        if (!bOk)
            break;
        if (Page.ePixels == ePixelsNone)
            continue;
        std::vector<uint8_t> vecLine(Header.cupsBytesPerLine);
        for (unsigned y = 0; y < Page.nHeight && bOk; ++y) {
            for (size_t x = 0; x < vecLine.size(); ++x)
                vecLine[x] = PixelByte(Page.ePixels, x, y);
            bOk = cupsRasterWritePixels(lpRas, vecLine.data(), static_cast<unsigned>(vecLine.size())) == vecLine.size();
        }
        if (!bOk)
            break;
    }
    cupsRasterClose(lpRas);
    return bOk;
}

std::vector<uint8_t> MakeRasterBytes(const std::vector<tagTEST_RASTER_PAGE>& vecPages) {
    std::vector<uint8_t> vecRaster;
    MakeTestRaster(vecPages, CUPS_RASTER_WRITE, &vecRaster);
    return vecRaster;
}
