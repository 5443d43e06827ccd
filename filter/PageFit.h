// A page larger than the card is never printed as a crop: the filter scales
// it down to fit the card whole, keeping its shape, centred, and says so on
// standard error. "Larger" is wider than the print head or longer than the
// card by more than the prefilters' rounding.
#ifndef VL_FILTER_PAGEFIT_H
#define VL_FILTER_PAGEFIT_H

#include <cstdint>
#include <memory>

#include "VlTypes.h"

// True when a page of that many pixels does not fit the card.
bool VlPageExceedsCard(int64_t nWidth, int64_t nHeight);

// Scales a 24-bit page down to fit the card: the fitted pixels go to
// *lpFitted (rows without padding), *lpFitBitmap describes them and
// *lpPlace centres them on the card. Each fitted pixel is the mean of the
// page's pixels under it. False when the page has no pixels or memory runs
// out.
bool VlFitPageToCard(const tagBITMAP& Page, std::unique_ptr<uint8_t[]>* lpFitted, tagBITMAP* lpFitBitmap,
                     tagPAGE_PLACEMENT* lpPlace);

#endif  // VL_FILTER_PAGEFIT_H
