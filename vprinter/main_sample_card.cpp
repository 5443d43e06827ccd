// vlcard-sample: writes the bundled sample card as a CUPS raster: a front
// and a back page of a CR-80 card at 300 dpi (638 x 1011 pixels, the short
// side across the print head), 24-bit RGB. Both sides are drawn here: smooth
// photo-like colour gradients, dark text-like blocks and a white margin.
//
//   vlcard-sample [--copies N] [--scale 2] OUTPUT.ras
//
// --copies asks for N copies of the card in the pages' headers; --scale 2
// writes the same card at 600 dpi (1276 x 2022 pixels a page, every pixel
// drawn as a 2 x 2 block), a page twice the card's size in each direction.
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CardGeometry.h"

namespace {

constexpr unsigned kWidth = kCardGeometry.dwPageWidth;    // 54 mm at 300 dpi
constexpr unsigned kHeight = kCardGeometry.dwPageHeight;  // 85.6 mm at 300 dpi
constexpr unsigned kMargin = 24;                          // white border, about 2 mm

uint8_t Clamp(double dValue) {
    return static_cast<uint8_t>(dValue < 0 ? 0 : dValue > 255 ? 255 : std::lround(dValue));
}

void Put(std::vector<uint8_t>& vecPage, unsigned nX, unsigned nY, uint8_t byR, uint8_t byG, uint8_t byB) {
    uint8_t* lp = &vecPage[(static_cast<size_t>(nY) * kWidth + nX) * 3];
    lp[0] = byR;
    lp[1] = byG;
    lp[2] = byB;
}

void FillRect(std::vector<uint8_t>& vecPage, unsigned nX0, unsigned nY0, unsigned nX1, unsigned nY1, uint8_t byGrey) {
    for (unsigned y = nY0; y < nY1 && y < kHeight - kMargin; ++y)
        for (unsigned x = nX0; x < nX1 && x < kWidth - kMargin; ++x)
            Put(vecPage, x, y, byGrey, byGrey, byGrey);
}

// Rows of "words": dark blocks of varying width, like lines of printed text.
void TextLines(std::vector<uint8_t>& vecPage, unsigned nTop, unsigned nLines, unsigned nLineHeight, uint32_t dwSeed) {
    for (unsigned nLine = 0; nLine < nLines; ++nLine) {
        unsigned x = kMargin + 16;
        const unsigned y = nTop + nLine * nLineHeight * 2;
        while (x < kWidth - kMargin - 40) {
            dwSeed = dwSeed * 1103515245u + 12345u;
            const unsigned nWord = 20 + (dwSeed >> 16) % 70;
            FillRect(vecPage, x, y, x + nWord, y + nLineHeight, 20);
            x += nWord + 12;
        }
    }
}

void DrawFront(std::vector<uint8_t>& vecPage) {
    const double dPi = 3.14159265358979;
    // Photo area: hue sweep across, light to deep down, a soft round highlight.
    for (unsigned y = kMargin; y < 560; ++y)
        for (unsigned x = kMargin; x < kWidth - kMargin; ++x) {
            const double dU = static_cast<double>(x - kMargin) / (kWidth - 2 * kMargin);
            const double dV = static_cast<double>(y - kMargin) / (560 - kMargin);
            const double dDx = dU - 0.5, dDy = dV - 0.45;
            const double dGlow = std::exp(-(dDx * dDx + dDy * dDy) * 12.0);
            const double dShade = 0.55 + 0.45 * (1.0 - dV);
            Put(vecPage, x, y, Clamp(255 * (0.5 + 0.5 * std::sin(2 * dPi * dU)) * dShade + 90 * dGlow),
                Clamp(255 * (0.5 + 0.5 * std::sin(2 * dPi * dU + 2.1)) * dShade + 90 * dGlow),
                Clamp(255 * (0.5 + 0.5 * std::sin(2 * dPi * dU + 4.2)) * dShade + 90 * dGlow));
        }
    // A name in large dark letters, then lines of smaller text.
    FillRect(vecPage, kMargin + 16, 600, kWidth / 2 + 80, 650, 10);
    TextLines(vecPage, 690, 6, 18, 7);
    // A grey scale step wedge at the bottom.
    for (unsigned nStep = 0; nStep < 8; ++nStep) {
        const unsigned nX0 = kMargin + 16 + nStep * 70;
        FillRect(vecPage, nX0, 930, nX0 + 66, 975, static_cast<uint8_t>(nStep * 255 / 7));
    }
}

void DrawBack(std::vector<uint8_t>& vecPage) {
    // Sky-to-sea gradient band at the top.
    for (unsigned y = kMargin; y < 380; ++y)
        for (unsigned x = kMargin; x < kWidth - kMargin; ++x) {
            const double dV = static_cast<double>(y - kMargin) / (380 - kMargin);
            const double dU = static_cast<double>(x - kMargin) / (kWidth - 2 * kMargin);
            Put(vecPage, x, y, Clamp(40 + 180 * dU * (1 - dV)), Clamp(120 + 100 * dV), Clamp(230 - 80 * dV));
        }
    TextLines(vecPage, 430, 8, 16, 99);
    // Barcode-like stripes.
    uint32_t dwSeed = 4242;
    for (unsigned x = kMargin + 40; x < kWidth - kMargin - 40;) {
        dwSeed = dwSeed * 1103515245u + 12345u;
        const unsigned nBar = 2 + (dwSeed >> 16) % 7;
        FillRect(vecPage, x, 820, x + nBar, 940, 0);
        x += nBar + 2 + (dwSeed >> 20) % 6;
    }
}

// The page with every pixel drawn as an nScale x nScale block.
std::vector<uint8_t> Scaled(const std::vector<uint8_t>& vecPage, unsigned nScale) {
    const size_t dwWide = static_cast<size_t>(kWidth) * nScale;
    std::vector<uint8_t> vecOut(dwWide * kHeight * nScale * 3);
    for (size_t y = 0; y < static_cast<size_t>(kHeight) * nScale; ++y)
        for (size_t x = 0; x < dwWide; ++x)
            std::memcpy(&vecOut[(y * dwWide + x) * 3], &vecPage[((y / nScale) * kWidth + x / nScale) * 3], 3);
    return vecOut;
}

}  // namespace

int main(int argc, char** argv) {
    // The pages ask for this many copies of the card (the raster header's
    // copy count, which the filter prints as copies of one card).
    unsigned nCopies = 1;
    unsigned nScale = 1;
    const char* lpOutput = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--scale") == 0 && i + 1 < argc) {
            ++i;
            if (strcmp(argv[i], "1") != 0 && strcmp(argv[i], "2") != 0) {
                fprintf(stderr, "vlcard-sample: --scale takes 1 or 2\n");
                return 2;
            }
            nScale = static_cast<unsigned>(argv[i][0] - '0');
        } else if (strcmp(argv[i], "--copies") == 0 && i + 1 < argc) {
            char* lpEnd = nullptr;
            const unsigned long lValue = strtoul(argv[++i], &lpEnd, 10);
            if (*argv[i] == '\0' || *lpEnd != '\0' || lValue < 1 || lValue > 1000) {
                fprintf(stderr, "vlcard-sample: --copies takes a number from 1 to 1000\n");
                return 2;
            }
            nCopies = static_cast<unsigned>(lValue);
        } else if (!lpOutput && argv[i][0] != '-') {
            lpOutput = argv[i];
        } else {
            lpOutput = nullptr;
            break;
        }
    }
    if (!lpOutput) {
        fprintf(stderr, "usage: vlcard-sample [--copies N] [--scale 2] OUTPUT.ras\n");
        return 2;
    }
    const int fd = open(lpOutput, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        perror(lpOutput);
        return 1;
    }
    cups_raster_t* lpRaster = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
    if (!lpRaster) {
        fprintf(stderr, "vlcard-sample: cannot start the raster stream\n");
        close(fd);
        return 1;
    }
    cups_page_header2_t Header;
    memset(&Header, 0, sizeof(Header));
    strcpy(Header.MediaClass, "PwgRaster");
    strcpy(Header.cupsPageSizeName, "CR80");
    Header.HWResolution[0] = Header.HWResolution[1] = kCardGeometry.dwDpi * nScale;
    Header.PageSize[0] = 153;  // 54 mm in points
    Header.PageSize[1] = 243;  // 85.6 mm in points
    Header.ImagingBoundingBox[2] = 153;
    Header.ImagingBoundingBox[3] = 243;
    Header.NumCopies = nCopies;
    Header.cupsWidth = kWidth * nScale;
    Header.cupsHeight = kHeight * nScale;
    Header.cupsBitsPerColor = 8;
    Header.cupsBitsPerPixel = 24;
    Header.cupsBytesPerLine = kWidth * nScale * 3;
    Header.cupsColorOrder = CUPS_ORDER_CHUNKED;
    Header.cupsColorSpace = CUPS_CSPACE_RGB;
    Header.cupsNumColors = 3;

    int nResult = 0;
    for (int nSide = 0; nSide < 2 && nResult == 0; ++nSide) {
        std::vector<uint8_t> vecPage(static_cast<size_t>(kWidth) * kHeight * 3, 255);
        if (nSide == 0)
            DrawFront(vecPage);
        else
            DrawBack(vecPage);
        if (nScale != 1)
            vecPage = Scaled(vecPage, nScale);
        if (!cupsRasterWriteHeader2(lpRaster, &Header) ||
            cupsRasterWritePixels(lpRaster, vecPage.data(), static_cast<unsigned>(vecPage.size())) != vecPage.size()) {
            fprintf(stderr, "vlcard-sample: writing page %d failed\n", nSide + 1);
            nResult = 1;
        }
    }
    cupsRasterClose(lpRaster);
    if (close(fd) != 0) {
        perror(lpOutput);
        nResult = 1;
    }
    return nResult;
}
