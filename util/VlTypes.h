// The plain records shared by every layer of the filter: the image in memory
// and where a page lies on the card.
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

// Where a page smaller than the card lies on the card, in the page's dots:
// the card's size, and the page's top left corner from the card's top left.
// The filter works it out from the page header, the job engine places the
// page by it (COneJob::SendOnePageData) and the imaging functions draw it.
struct tagPAGE_PLACEMENT {
    int64_t nCardWidth;
    int64_t nCardHeight;
    int64_t nLeft;
    int64_t nTop;
};

#endif  // VL_UTIL_VLTYPES_H
