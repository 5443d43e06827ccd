// Reading PNG files in tests: the whole picture as 8-bit RGB.
#ifndef VL_TESTS_SUPPORT_VLTESTPNG_H
#define VL_TESTS_SUPPORT_VLTESTPNG_H

#include <cstdint>
#include <string>
#include <vector>

// Reads a PNG of any colour type as RGB rows, top to bottom. False when it
// cannot be read.
bool VlReadPngRgb(const std::string& strPath, uint32_t* lpWidth, uint32_t* lpHeight, std::vector<uint8_t>* lpRgb);

#endif  // VL_TESTS_SUPPORT_VLTESTPNG_H
