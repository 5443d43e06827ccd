// An RGB picture in memory, and the one PNG reader and the one PNG and JPEG
// writers of the tests: documents to print and the virtual printer's
// previews.
#ifndef VL_TESTS_SUPPORT_VLTESTPICTURE_H
#define VL_TESTS_SUPPORT_VLTESTPICTURE_H

#include <cstdint>
#include <string>
#include <vector>

// 3 bytes per pixel (red, green, blue), rows top to bottom.
struct tagPICTURE {
    int nWidth = 0;
    int nHeight = 0;
    std::vector<uint8_t> vecRgb;
};

// Reads any PNG as 8-bit RGB; false when it cannot be read.
bool ReadPng(const std::string& strPath, tagPICTURE* lpPicture);

// The picture as a 300 dpi file (JPEG at quality 95); false when the
// picture's size does not match its pixels or the file cannot be written.
bool WritePng(const std::string& strPath, const tagPICTURE& Picture);
bool WriteJpeg(const std::string& strPath, const tagPICTURE& Picture);

#endif  // VL_TESTS_SUPPORT_VLTESTPICTURE_H
