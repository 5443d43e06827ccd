// Geometry and panel helpers of the page pipeline: unprintable-area masks,
// the page copy to print-head width, masking, the dark-pixel black plane and
// the band of rows that hold dye.
#ifndef VL_IMAGING_IMAGEFN_H
#define VL_IMAGING_IMAGEFN_H

#include <cstdint>
#include <memory>

#include "VlTypes.h"

// New mask of dwWidth x dwHeight bytes for the card type and side (bBack true
// for the back): 255 printable, 0 inside the card type's unprintable
// rectangle, whose columns move by nShift pixels. The parts of the rectangle
// outside the mask are dropped. The caller owns the mask; null when it cannot
// be allocated.
std::unique_ptr<uint8_t[]> CreateUnprintableArea(uint8_t byCardType, uint64_t dwWidth, uint64_t dwHeight, bool bBack,
                                                 int32_t nShift);

// The same mask written over every byte of lpMask (dwWidth x dwHeight bytes,
// which must not overflow), for a plane that is used again.
void FillUnprintableArea(uint8_t* lpMask, uint8_t byCardType, uint64_t dwWidth, uint64_t dwHeight, bool bBack,
                         int32_t nShift);

// Copies the page lpSrc into the white working image lpDst, centred and moved
// by nOffsetH pixels: destination column c shows source column
// c - (nOffsetH + (dst width - src width) / 2); columns left of the page repeat
// its first pixel and columns right of it its last pixel; rows below the page
// stay as they are. Everything is clipped to the destination. Returns false
// (destination untouched) for null pointers, pixel sizes that differ or are
// not whole bytes, or a stride too small for its width.
bool CopyBmpToTphWidth(tagBITMAP* lpDst, const tagBITMAP* lpSrc, int32_t nOffsetH);

// Copies a page smaller than the card into the white working image lpDst
// where it lies on the card: the card is centred on the destination and moved
// by nOffsetH pixels, and the page sits at (nLeft, nTop) on it. Nothing around
// the page is touched (no edge pixels repeated), everything is clipped to the
// destination. Returns false (destination untouched) for the bitmaps
// CopyBmpToTphWidth refuses.
bool PlaceBmpOnTphWidth(tagBITMAP* lpDst, const tagBITMAP* lpSrc, const tagPAGE_PLACEMENT& Place, int32_t nOffsetH);

// Whitens every pixel of lpDst that is not part of the page lpSrc placed on
// it by PlaceBmpOnTphWidth with the same Place and nOffsetH, turned by 180
// degrees with the whole image when bTurned. The card around a placed page
// is no part of the document: whatever the image adjustments made of it, it
// is printed as blank. Returns false (nothing whitened) where
// PlaceBmpOnTphWidth refuses.
bool WhitenAroundPlacedPage(tagBITMAP* lpDst, const tagBITMAP* lpSrc, const tagPAGE_PLACEMENT& Place, int32_t nOffsetH,
                            bool bTurned);

// Keeps a byte of lpPlane only where lpOther marks the same byte: each of the
// dwCount bytes becomes lpPlane[i] & lpOther[i] (planes of 0 and 255).
void IntersectPlanes(uint8_t* lpPlane, const uint8_t* lpOther, uint64_t dwCount);

// Whitens (all three bytes 255) every pixel whose mask byte is 0. Image rows
// are 3 x nWidth bytes, mask rows nWidth bytes. Nothing happens for null
// pointers or a size that is not positive.
void ApplyUnprintableArea(uint8_t* lpImage, const uint8_t* lpMask, int32_t nWidth, int32_t nHeight);

// Sets the K byte to 255 for every 3-byte pixel whose blue + green + red is at
// most wLimit; other K bytes are left as they are. K rows are dwWidth bytes.
void ExtractRGBToK(const uint8_t* lpSrc, uint8_t* lpK, uint64_t dwWidth, uint64_t dwHeight, uint64_t dwSrcStride,
                   uint16_t wLimit);

// Finds the band of rows [*lpTop, *lpBottom) that holds a non-zero byte in any
// of dwPlanes planes of dwWidth x dwHeight bytes stored one after another.
// Planes without any non-zero byte do not take part; with no dye at all the
// band is 0, 0.
void SkipBlankLine(const uint8_t* lpPlanes, uint64_t dwWidth, uint64_t dwHeight, uint64_t dwPlanes, uint64_t* lpTop,
                   uint64_t* lpBottom);

#endif  // VL_IMAGING_IMAGEFN_H
