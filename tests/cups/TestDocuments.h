// Documents the scheduler tests print (pictures as PNG, JPEG or CUPS raster,
// PDFs of any page size) and the measures taken on the virtual printer's
// previews: mean colour and the box the picture covers.
#ifndef VL_TESTS_CUPS_TESTDOCUMENTS_H
#define VL_TESTS_CUPS_TESTDOCUMENTS_H

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "VlTestPicture.h"

// A picture of one colour.
tagPICTURE MakeFlatPicture(int nWidth, int nHeight, uint8_t byRed, uint8_t byGreen, uint8_t byBlue);

// Mid-tones everywhere: red rises to the right, green downwards, blue stays
// at half; brightness, gamma and saturation all move its mean.
tagPICTURE MakeGradientPicture(int nWidth, int nHeight);

// Red top half with a black band (rows 100 to 199), blue bottom half.
tagPICTURE MakeTwoToneCard(int nWidth, int nHeight);

// A white 300 dpi card (638 x 1011) that carries a number from 0 to 1023
// as ten black bars under a marker bar, so that a card can be told apart
// from others on a preview, wherever it was printed.
tagPICTURE MakeTaggedCard(int nTag);

// The number a card preview shows, or -1 when it shows none.
int ReadCardTag(const std::string& strPng);

// The numbers on every card a virtual printer made into strOutDir, from all
// its jobs and connections (-1 for a card that shows none).
std::multiset<int> CardsIn(const std::string& strOutDir);

// One page of a CUPS raster (24-bit RGB, 300 dpi), as the filter receives it
// from the spooler for a card-sized page; the page asks for nCopies copies,
// as the spooler's raster filters write `lp -n` into the page.
bool WriteRaster(const std::string& strPath, const tagPICTURE& Picture, unsigned nCopies = 1);

// A PDF with one page per colour ("r g b"), each page dWidth x dHeight points,
// filled with its colour and carrying a small black block near its corner.
bool WritePdf(const std::string& strPath, double dWidth, double dHeight, const std::vector<std::string>& vecColours);

// A box of pixels: columns nLeft to nRight, rows nTop to nBottom, inclusive;
// all -1 when no pixel is in it.
struct tagPIXEL_BOX {
    int nLeft = -1, nTop = -1, nRight = -1, nBottom = -1;
    void Add(int x, int y);
};

// What a preview shows: its mean colour, the box of pixels that are not
// white (the picture) with the mean colour inside it, the box of dark pixels
// (every channel below 80), and how far the channels of the picture's
// pixels lie apart on average (0 for greys).
struct tagPREVIEW_STATS {
    double aMean[3] = {0, 0, 0};
    tagPIXEL_BOX Picture;
    double aBoxMean[3] = {0, 0, 0};
    tagPIXEL_BOX Dark;
    double dSpread = 0;
};

tagPREVIEW_STATS MeasurePicture(const tagPICTURE& Picture);

#endif  // VL_TESTS_CUPS_TESTDOCUMENTS_H
