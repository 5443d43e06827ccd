// Documents the scheduler tests print (pictures as PNG, JPEG or CUPS raster,
// PDFs of any page size) and the measures taken on the virtual printer's
// previews: mean colour and the box the picture covers.
#ifndef VL_TESTS_CUPS_TESTDOCUMENTS_H
#define VL_TESTS_CUPS_TESTDOCUMENTS_H

#include <cstdint>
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

// The picture as a 300 dpi file; false when it cannot be written.
bool WritePng(const std::string& strPath, const tagPICTURE& Picture);
bool WriteJpeg(const std::string& strPath, const tagPICTURE& Picture);
// One page of a CUPS raster (24-bit RGB, 300 dpi), as the filter receives it
// from the spooler for a card-sized page.
bool WriteRaster(const std::string& strPath, const tagPICTURE& Picture);

// A PDF with one page per colour ("r g b"), each page dWidth x dHeight points,
// filled with its colour and carrying a small black block near its corner.
bool WritePdf(const std::string& strPath, double dWidth, double dHeight, const std::vector<std::string>& vecColours);

// What a preview shows: its mean colour, and the box of pixels that are not
// white (columns nLeft to nRight, rows nTop to nBottom, inclusive; all -1
// for a white picture) with the mean colour inside it.
struct tagPREVIEW_STATS {
    double aMean[3] = {0, 0, 0};
    int nLeft = -1, nTop = -1, nRight = -1, nBottom = -1;
    double aBoxMean[3] = {0, 0, 0};
};

tagPREVIEW_STATS MeasurePicture(const tagPICTURE& Picture);

#endif  // VL_TESTS_CUPS_TESTDOCUMENTS_H
