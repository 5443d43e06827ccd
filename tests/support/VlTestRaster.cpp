// Raster streams written with libcups.
#include "VlTestRaster.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstring>

namespace {

// The write callback of cupsRasterOpenIO: appends every byte to the vector in lpCtx and reports
// all of them as written.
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

cups_page_header2_t VlRgbPageHeader(unsigned nWidth, unsigned nHeight, unsigned nBitsPerPixel, unsigned nCopies) {
    cups_page_header2_t Header;
    // Zeroes every field that is not set below.
    memset(&Header, 0, sizeof(Header));
    Header.cupsWidth = nWidth;
    Header.cupsHeight = nHeight;
    Header.cupsBitsPerColor = 8;
    Header.cupsBitsPerPixel = nBitsPerPixel;
    // In 64 bits: the widest test pages need all of the header's 32 bits.
    Header.cupsBytesPerLine = static_cast<unsigned>(static_cast<uint64_t>(nWidth) * nBitsPerPixel / 8);
    Header.cupsColorOrder = CUPS_ORDER_CHUNKED;
    Header.cupsColorSpace = nBitsPerPixel == 32 ? CUPS_CSPACE_RGBA : CUPS_CSPACE_RGB;
    // 3 colours for RGB and 4 for RGBA, from the bits per pixel at 8 bits each.
    Header.cupsNumColors = nBitsPerPixel / 8;
    Header.NumCopies = nCopies;
    Header.HWResolution[0] = Header.HWResolution[1] = 300;
    return Header;
}

VlRasterLineFn VlPictureLines(const tagPICTURE& Picture) {
    // Captures the picture by reference and copies the 3 * width bytes of row nLine into lpLine.
    return [&Picture](unsigned nLine, uint8_t* lpLine) {
        const size_t nRow = 3 * static_cast<size_t>(Picture.nWidth);
        memcpy(lpLine, Picture.vecRgb.data() + nRow * nLine, nRow);
    };
}

tagRASTER_PAGE_OUT VlPicturePage(const tagPICTURE& Picture, unsigned nCopies) {
    return {VlRgbPageHeader(static_cast<unsigned>(Picture.nWidth), static_cast<unsigned>(Picture.nHeight), 24, nCopies),
            VlPictureLines(Picture)};
}

bool VlWriteRasterPages(cups_raster_t* lpRaster, const std::vector<tagRASTER_PAGE_OUT>& vecPages) {
    if (lpRaster == nullptr)
        return false;
    for (const tagRASTER_PAGE_OUT& Page : vecPages) {
        // A copy, since cupsRasterWriteHeader2 takes a non-const header. Its cupsBytesPerLine
        // sizes each line and its cupsHeight counts them.
        cups_page_header2_t Header = Page.Header;
        if (cupsRasterWriteHeader2(lpRaster, &Header) == 0)
            return false;
        if (!Page.FillLine)
            continue;
        std::vector<uint8_t> vecLine(Header.cupsBytesPerLine);
        for (unsigned y = 0; y < Header.cupsHeight; ++y) {
            Page.FillLine(y, vecLine.data());
            // Each line is written whole; if fewer bytes are written than the line holds, the
            // write ends with false.
            if (cupsRasterWritePixels(lpRaster, vecLine.data(), static_cast<unsigned>(vecLine.size())) !=
                vecLine.size())
                return false;
        }
    }
    return true;
}

bool VlWriteRasterBytes(cups_mode_t Mode, const std::vector<tagRASTER_PAGE_OUT>& vecPages,
                        std::vector<uint8_t>* lpRaster) {
    lpRaster->clear();
    cups_raster_t* lpRas = cupsRasterOpenIO(CollectRaster, lpRaster, Mode);
    const bool bOk = VlWriteRasterPages(lpRas, vecPages);
    // A failed open leaves lpRas null, which VlWriteRasterPages has already turned into false.
    if (lpRas != nullptr)
        cupsRasterClose(lpRas);
    return bOk;
}

bool VlWriteRasterFile(const std::string& strPath, cups_mode_t Mode, const std::vector<tagRASTER_PAGE_OUT>& vecPages) {
    const int fd = open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    cups_raster_t* lpRas = cupsRasterOpen(fd, Mode);
    const bool bOk = VlWriteRasterPages(lpRas, vecPages);
    if (lpRas != nullptr)
        cupsRasterClose(lpRas);
    // close runs before bOk is tested, so the descriptor is closed even after a failed write.
    return close(fd) == 0 && bOk;
}

bool MakeTestRaster(const std::vector<tagTEST_RASTER_PAGE>& vecPages, cups_mode_t Mode,
                    std::vector<uint8_t>* lpRaster) {
    std::vector<tagRASTER_PAGE_OUT> vecOut;
    for (const tagTEST_RASTER_PAGE& Page : vecPages) {
        tagRASTER_PAGE_OUT Out = {VlRgbPageHeader(Page.nWidth, Page.nHeight, Page.nBitsPerPixel, Page.nCopies), {}};
        if (Page.ePixels != ePixelsNone) {
            const size_t nBytes = Out.Header.cupsBytesPerLine;
            const EVL_TEST_PIXELS ePixels = Page.ePixels;
            // Captures the line length and the pattern by value, so the function stays valid after
            // the loop moves past Page. With 32 bits per pixel, the fourth byte of each pixel
            // follows the pattern too.
            Out.FillLine = [nBytes, ePixels](unsigned y, uint8_t* lpLine) {
                for (size_t x = 0; x < nBytes; ++x)
                    lpLine[x] = PixelByte(ePixels, x, y);
            };
        }
        vecOut.push_back(Out);
    }
    return VlWriteRasterBytes(Mode, vecOut, lpRaster);
}

std::vector<uint8_t> MakeRasterBytes(const std::vector<tagTEST_RASTER_PAGE>& vecPages) {
    std::vector<uint8_t> vecRaster;
    // The result is dropped: a refused header or line leaves the bytes written up to that point.
    MakeTestRaster(vecPages, CUPS_RASTER_WRITE, &vecRaster);
    return vecRaster;
}
