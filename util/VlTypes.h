// The in-memory image record shared by every layer of the filter.
#ifndef VL_UTIL_VLTYPES_H
#define VL_UTIL_VLTYPES_H

#include <cstdint>

// An image in memory. Raster pages and the working image have one plane of
// 24 bits per pixel; panel planes have one byte per pixel. Rows run top to
// bottom, bmWidthBytes apart. bmBits never owns the pixels: the buffer belongs
// to whoever allocated it.
struct tagBITMAP {
    int64_t bmType;        // the filter sets 0x5250
    int64_t bmWidth;       // pixels
    int64_t bmHeight;      // pixels
    int64_t bmWidthBytes;  // row stride in bytes
    uint16_t bmPlanes;
    uint16_t bmBitsPixel;
    uint8_t* bmBits;
};

#endif  // VL_UTIL_VLTYPES_H
