// Where a raster page lies on the card. The spooler's image prefilter makes a
// page only as large as the picture when the picture does not fill the card
// (print-scaling fit or none) and says in the page header where it belongs:
// its imaging box on the page size, at the header's resolution.
#ifndef VL_FILTER_PAGEPLACEMENT_H
#define VL_FILTER_PAGEPLACEMENT_H

#include <cups/raster.h>

#include "VlTypes.h"

// True, with the card's size and the page's place on it in *lpPlace, when the
// page is smaller than the card its header names and must be placed on it.
// False for a page that fills the card (within a dot or two of rounding) or is
// larger, and for a header without a usable page size, imaging box or
// resolution: such pages are printed as full-card pages, centred.
bool GetPagePlacement(const cups_page_header2_t& Header, tagPAGE_PLACEMENT* lpPlace);

#endif  // VL_FILTER_PAGEPLACEMENT_H
