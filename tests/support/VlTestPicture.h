// An RGB picture in memory and a PNG reader for it, shared by the tests that
// look at the virtual printer's previews.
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

#endif  // VL_TESTS_SUPPORT_VLTESTPICTURE_H
