// Documents for the scheduler tests and measures of the previews (see
// TestDocuments.h).
#include "TestDocuments.h"

#include <glob.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "VlTestRaster.h"

namespace {

// A preview pixel counts as white (no dye, no resin) when every channel is
// at least this light.
constexpr int kWhiteLevel = 245;
// ... and dark when every channel is below this.
constexpr int kDarkLevel = 80;

}  // namespace

// Stores pixels row-major as interleaved red, green, blue bytes, so pixel (x, y) starts at 3 * (y
// * nWidth + x). The size_t cast keeps the product from overflowing int on large pictures.
tagPICTURE MakeFlatPicture(int nWidth, int nHeight, uint8_t byRed, uint8_t byGreen, uint8_t byBlue) {
    tagPICTURE Picture;
    Picture.nWidth = nWidth;
    Picture.nHeight = nHeight;
    Picture.vecRgb.resize(3 * static_cast<size_t>(nWidth) * nHeight);
    for (size_t i = 0; i < Picture.vecRgb.size(); i += 3) {
        Picture.vecRgb[i] = byRed;
        Picture.vecRgb[i + 1] = byGreen;
        Picture.vecRgb[i + 2] = byBlue;
    }
    return Picture;
}

// Blue stays at 128 while red rises with x and green with y, each from 40 toward 220. The integer
// division never reaches 220, because x stays below nWidth. For example, x = nWidth / 2 gives red
// 40 + 90 = 130.
tagPICTURE MakeGradientPicture(int nWidth, int nHeight) {
    tagPICTURE Picture = MakeFlatPicture(nWidth, nHeight, 0, 0, 128);
    for (int y = 0; y < nHeight; ++y)
        for (int x = 0; x < nWidth; ++x) {
            uint8_t* lpPixel = &Picture.vecRgb[3 * (static_cast<size_t>(y) * nWidth + x)];
            lpPixel[0] = static_cast<uint8_t>(40 + 180 * x / nWidth);
            lpPixel[1] = static_cast<uint8_t>(40 + 180 * y / nHeight);
        }
    return Picture;
}

// Only the top half is repainted. It becomes (220, 40, 30) except rows 100 to 199, which are
// black; the bottom half stays (30, 40, 200). If the picture is shorter than 400 rows, the black
// band is cut short or missing.
tagPICTURE MakeTwoToneCard(int nWidth, int nHeight) {
    tagPICTURE Picture = MakeFlatPicture(nWidth, nHeight, 30, 40, 200);
    for (int y = 0; y < nHeight / 2; ++y)
        for (int x = 0; x < nWidth; ++x) {
            uint8_t* lpPixel = &Picture.vecRgb[3 * (static_cast<size_t>(y) * nWidth + x)];
            const bool bBand = y >= 100 && y < 200;
            lpPixel[0] = bBand ? 0 : 220;
            lpPixel[1] = bBand ? 0 : 40;
            lpPixel[2] = bBand ? 0 : 30;
        }
    return Picture;
}

namespace {

// The card's number: kTagBits bars under a marker bar, each black for a 1.
// Bars are tall enough that the few lines the filter moves the picture by
// do not matter.
constexpr int kTagBits = 10;
// The marker bar covers rows 60 to 109, and bit n's bar starts at row 60 + (n + 1) * 80. Bit 9
// therefore ends at row 909, inside the 1011-row card. The bars span columns 120 to 517, which
// covers the middle column 319 that ReadCardTag samples.
constexpr int kMarkerTop = 60;
constexpr int kBarPitch = 80;  // from one bar's top to the next one's
constexpr int kBarHeight = 50;
constexpr int kBarLeft = 120;
constexpr int kBarRight = 517;

// FillBar does no bounds checks, so the constants above must fit inside the picture.
void FillBar(tagPICTURE* lpPicture, int nTop) {
    for (int y = nTop; y < nTop + kBarHeight; ++y)
        for (int x = kBarLeft; x <= kBarRight; ++x)
            for (int c = 0; c < 3; ++c)
                lpPicture->vecRgb[(static_cast<size_t>(y) * lpPicture->nWidth + x) * 3 + c] = 0;
}

// A pixel counts as dark here when its channel average is below 100, a looser test than
// kDarkLevel. Points outside the picture count as light.
bool DarkAt(const tagPICTURE& Picture, int x, int y) {
    if (x < 0 || y < 0 || x >= Picture.nWidth || y >= Picture.nHeight)
        return false;
    const uint8_t* lpPixel = &Picture.vecRgb[(static_cast<size_t>(y) * Picture.nWidth + x) * 3];
    return lpPixel[0] + lpPixel[1] + lpPixel[2] < 3 * 100;
}

}  // namespace

// Bits above kTagBits are dropped. For example, tag 5 draws bars for bits 0 and 2, at tops 140 and
// 300.
tagPICTURE MakeTaggedCard(int nTag) {
    tagPICTURE Card = MakeFlatPicture(638, 1011, 255, 255, 255);
    FillBar(&Card, kMarkerTop);
    for (int nBit = 0; nBit < kTagBits; ++nBit)
        if (nTag & (1 << nBit))
            FillBar(&Card, kMarkerTop + (nBit + 1) * kBarPitch);
    return Card;
}

// The marker is the first dark line down the middle; the bars lie at fixed
// distances under it.
int ReadCardTag(const std::string& strPng) {
    tagPICTURE Preview;
    if (!ReadPng(strPng, &Preview))
        return -1;
    // Only the middle column is sampled, which crosses every bar.
    const int x = Preview.nWidth / 2;
    int nTop = 0;
    while (nTop < Preview.nHeight && !DarkAt(Preview, x, nTop))
        ++nTop;
    // The pixel half a bar height below the first dark row must also be dark. This rejects thin
    // dark lines and a first dark row too near the bottom.
    if (nTop >= Preview.nHeight || !DarkAt(Preview, x, nTop + kBarHeight / 2))
        return -1;
    int nTag = 0;
    for (int nBit = 0; nBit < kTagBits; ++nBit) {
        // This y is the centre of bit nBit's bar, measured from wherever the marker was found.
        // With the marker at 60, bit 0 is sampled at 165. When that bar is absent, row 125 lies in
        // the gap above it, which must be light.
        const int y = nTop + (nBit + 1) * kBarPitch + kBarHeight / 2;
        if (DarkAt(Preview, x, y))
            nTag |= 1 << nBit;
        else if (DarkAt(Preview, x, y - kBarPitch / 2))
            return -1;  // dark between bars: not a tagged card
    }
    return nTag;
}

// A multiset keeps duplicate tags, so a card printed twice appears twice. Any file that does not
// decode as a tagged card adds -1.
std::multiset<int> CardsIn(const std::string& strOutDir) {
    std::multiset<int> setTags;
    // Glob is zero-initialised before globfree is called on it, whatever glob returned.
    glob_t Glob = {};
    if (glob((strOutDir + "/job-*/card-*-front.png").c_str(), 0, nullptr, &Glob) == 0)
        for (size_t i = 0; i < Glob.gl_pathc; ++i)
            setTags.insert(ReadCardTag(Glob.gl_pathv[i]));
    globfree(&Glob);
    return setTags;
}

bool WriteRaster(const std::string& strPath, const tagPICTURE& Picture, unsigned nCopies) {
    // The raster holds a single compressed page that carries nCopies.
    return VlWriteRasterFile(strPath, CUPS_RASTER_WRITE_COMPRESSED, {VlPicturePage(Picture, nCopies)});
}

// This builds a minimal PDF with one page per colour string, used as fill operands for rg. Each
// page is filled with its colour, then a black 60 by 40 rectangle is drawn at (20, 20). Object 1
// is the catalog and object 2 the page tree; page i is object 3 + 2i and its contents are 4 + 2i.
// For example, two pages give kids 3 and 5 and contents 4 and 6.
bool WritePdf(const std::string& strPath, double dWidth, double dHeight, const std::vector<std::string>& vecColours) {
    char szSize[64];
    snprintf(szSize, sizeof(szSize), "%.2f %.2f", dWidth, dHeight);
    std::vector<std::string> vecObjects;  // object n is vecObjects[n - 1]
    const size_t nPages = vecColours.size();
    std::string strKids;
    for (size_t i = 0; i < nPages; ++i)
        strKids += std::to_string(3 + 2 * i) + " 0 R ";
    vecObjects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    vecObjects.push_back("<< /Type /Pages /Kids [" + strKids + "] /Count " + std::to_string(nPages) + " >>");
    for (size_t i = 0; i < nPages; ++i) {
        const std::string strContent = vecColours[i] + " rg 0 0 " + szSize + " re f 0 g 20 20 60 40 re f";
        vecObjects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::string(szSize) + "] /Contents " +
                             std::to_string(4 + 2 * i) + " 0 R >>");
        vecObjects.push_back("<< /Length " + std::to_string(strContent.size()) + " >>\nstream\n" + strContent +
                             "\nendstream");
    }
    std::string strPdf = "%PDF-1.4\n";
    std::vector<size_t> vecOffsets;
    // Each object's byte offset is recorded before the object is appended, which gives the
    // cross-reference table its entries.
    for (size_t i = 0; i < vecObjects.size(); ++i) {
        vecOffsets.push_back(strPdf.size());
        strPdf += std::to_string(i + 1) + " 0 obj\n" + vecObjects[i] + "\nendobj\n";
    }
    const size_t nXref = strPdf.size();
    // Entry 0 is the free-list head. Each entry line, including this one, is exactly 20 bytes, as
    // the xref format requires.
    strPdf += "xref\n0 " + std::to_string(vecObjects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t nOffset : vecOffsets) {
        char szEntry[32];
        snprintf(szEntry, sizeof(szEntry), "%010zu 00000 n \n", nOffset);
        strPdf += szEntry;
    }
    // /Size counts entry 0, hence one more than the number of objects.
    strPdf += "trailer\n<< /Size " + std::to_string(vecObjects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
              std::to_string(nXref) + "\n%%EOF\n";
    std::ofstream File(strPath, std::ios::binary);
    File << strPdf;
    return static_cast<bool>(File);
}

void tagPIXEL_BOX::Add(int x, int y) {
    // A negative nLeft marks an empty box. nTop is set only by the first call and nBottom by every
    // call, so rows must arrive in increasing y order, as they do in MeasurePicture.
    if (nLeft < 0 || x < nLeft)
        nLeft = x;
    if (x > nRight)
        nRight = x;
    if (nTop < 0)
        nTop = y;
    nBottom = y;
}

// aMean averages the whole picture, the Picture box bounds the non-white pixels, and the Dark box
// bounds the pixels dark in every channel. Spread is max minus min channel; for example, (220, 40,
// 30) adds 190.
tagPREVIEW_STATS MeasurePicture(const tagPICTURE& Picture) {
    tagPREVIEW_STATS Stats;
    double aSum[3] = {0, 0, 0};
    double dSpread = 0;
    for (int y = 0; y < Picture.nHeight; ++y)
        for (int x = 0; x < Picture.nWidth; ++x) {
            const uint8_t* lpPixel = &Picture.vecRgb[3 * (static_cast<size_t>(y) * Picture.nWidth + x)];
            bool bWhite = true, bDark = true;
            for (int c = 0; c < 3; ++c) {
                aSum[c] += lpPixel[c];
                bWhite = bWhite && lpPixel[c] >= kWhiteLevel;
                bDark = bDark && lpPixel[c] < kDarkLevel;
            }
            if (bDark)
                Stats.Dark.Add(x, y);
            if (bWhite)
                continue;
            Stats.Picture.Add(x, y);
            dSpread += std::max({lpPixel[0], lpPixel[1], lpPixel[2]}) - std::min({lpPixel[0], lpPixel[1], lpPixel[2]});
        }
    const double dPixels = static_cast<double>(Picture.nWidth) * Picture.nHeight;
    for (int c = 0; c < 3; ++c)
        Stats.aMean[c] = dPixels > 0 ? aSum[c] / dPixels : 0;
    const tagPIXEL_BOX& Box = Stats.Picture;
    // With no non-white pixel the box stays empty, and the box mean and spread keep their initial
    // values.
    if (Box.nLeft < 0)
        return Stats;
    double aBox[3] = {0, 0, 0};
    for (int y = Box.nTop; y <= Box.nBottom; ++y)
        for (int x = Box.nLeft; x <= Box.nRight; ++x)
            for (int c = 0; c < 3; ++c)
                aBox[c] += Picture.vecRgb[3 * (static_cast<size_t>(y) * Picture.nWidth + x) + c];
    // The box mean and spread are divided by the box area, so white pixels inside the box lower
    // both.
    const double dBox = static_cast<double>(Box.nRight - Box.nLeft + 1) * (Box.nBottom - Box.nTop + 1);
    for (int c = 0; c < 3; ++c)
        Stats.aBoxMean[c] = aBox[c] / dBox;
    Stats.dSpread = dSpread / dBox;
    return Stats;
}
