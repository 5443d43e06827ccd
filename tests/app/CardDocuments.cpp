// Writing and reading the test documents.
#include "CardDocuments.h"

#include <cups/raster.h>
#include <fcntl.h>
#include <jpeglib.h>
#include <png.h>
#include <stdio.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "VlTestPicture.h"

namespace {

std::vector<uint8_t> Pixels(const tagPAGE_COLOURS& Colours) {
    std::vector<uint8_t> vec(static_cast<size_t>(kDocWidth) * kDocHeight * 3);
    for (int y = 0; y < kDocHeight; ++y) {
        const uint8_t* lpColour = y < kDocHeight / 2 ? Colours.abyTop : Colours.abyBottom;
        for (int x = 0; x < kDocWidth; ++x)
            memcpy(&vec[(static_cast<size_t>(y) * kDocWidth + x) * 3], lpColour, 3);
    }
    return vec;
}

}  // namespace

bool VlWriteCardPng(const std::string& strPath, const tagPAGE_COLOURS& Colours) {
    png_image Image;
    memset(&Image, 0, sizeof(Image));
    Image.version = PNG_IMAGE_VERSION;
    Image.width = kDocWidth;
    Image.height = kDocHeight;
    Image.format = PNG_FORMAT_RGB;
    const std::vector<uint8_t> vec = Pixels(Colours);
    return png_image_write_to_file(&Image, strPath.c_str(), 0, vec.data(), 0, nullptr) != 0;
}

bool VlWriteCardJpeg(const std::string& strPath, const tagPAGE_COLOURS& Colours) {
    std::unique_ptr<FILE, int (*)(FILE*)> lpFile(fopen(strPath.c_str(), "wb"), fclose);
    if (!lpFile)
        return false;
    jpeg_compress_struct Info;
    jpeg_error_mgr Error;
    Info.err = jpeg_std_error(&Error);
    jpeg_create_compress(&Info);
    jpeg_stdio_dest(&Info, lpFile.get());
    Info.image_width = kDocWidth;
    Info.image_height = kDocHeight;
    Info.input_components = 3;
    Info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&Info);
    jpeg_set_quality(&Info, 95, TRUE);
    Info.density_unit = 1;  // dots per inch
    Info.X_density = Info.Y_density = 300;
    jpeg_start_compress(&Info, TRUE);
    std::vector<uint8_t> vec = Pixels(Colours);
    while (Info.next_scanline < Info.image_height) {
        JSAMPROW lpRow = &vec[static_cast<size_t>(Info.next_scanline) * kDocWidth * 3];
        jpeg_write_scanlines(&Info, &lpRow, 1);
    }
    jpeg_finish_compress(&Info);
    jpeg_destroy_compress(&Info);
    return true;
}

bool VlWriteCardPwg(const std::string& strPath, const std::vector<tagPAGE_COLOURS>& vecPages, bool bTwoSided,
                    bool bApple) {
    const int fd = open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    cups_raster_t* lpRaster = cupsRasterOpen(fd, bApple ? CUPS_RASTER_WRITE_APPLE : CUPS_RASTER_WRITE_PWG);
    bool bOk = lpRaster != nullptr;
    pwg_media_t* lpMedia = pwgMediaForPWG("custom_cr80_54x85.6mm");
    for (const auto& Page : vecPages) {
        cups_page_header2_t Header;
        bOk = bOk && lpMedia &&
              cupsRasterInitPWGHeader(&Header, lpMedia, "srgb_8", 300, 300,
                                      bTwoSided ? "two-sided-long-edge" : "one-sided", "normal");
        if (!bOk)
            break;
        // The card is 637.8 dots wide; the documents use the page's own size.
        Header.cupsWidth = kDocWidth;
        Header.cupsHeight = kDocHeight;
        Header.cupsBytesPerLine = kDocWidth * 3;
        const std::vector<uint8_t> vec = Pixels(Page);
        bOk = cupsRasterWriteHeader2(lpRaster, &Header) &&
              cupsRasterWritePixels(lpRaster, const_cast<uint8_t*>(vec.data()), static_cast<unsigned>(vec.size())) ==
                  vec.size();
    }
    if (lpRaster)
        cupsRasterClose(lpRaster);
    return close(fd) == 0 && bOk;
}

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
        const int nHalf = y < dwHeight / 2 ? 0 : 1;
        const uint8_t* lpRow = &vec[static_cast<size_t>(y) * dwWidth * 3];
        for (uint32_t x = 0; x < dwWidth; ++x, lpRow += 3)
            for (int c = 0; c < 3; ++c)
                aSum[nHalf][c] += lpRow[c];
        anCount[nHalf] += dwWidth;
    }
    for (int c = 0; c < 3; ++c) {
        lpTop[c] = anCount[0] ? aSum[0][c] / anCount[0] : 0;
        lpBottom[c] = anCount[1] ? aSum[1][c] / anCount[1] : 0;
    }
    return true;
}
