// Byte order of the page's pixels: the portable build and the kernel table.
#include "PixelOrder.h"

#include "PixelOrderBuilds.h"
#include "VectorKernel.h"

void SwapRowsBaseline(uint8_t* lpBits, uint64_t dwWidth, uint64_t dwHeight, uint64_t dwStride) {
    for (uint64_t y = 0; y < dwHeight; ++y, lpBits += dwStride)
        VlSwapPixels(lpBits, dwWidth);
}

void SwapRedBlue(uint8_t* lpBits, uint64_t dwWidth, uint64_t dwHeight, uint64_t dwStride) {
    static const CVlKernel<VlSwapRowsFn> kSwapRows(SwapRowsBaseline, VL_VECTOR_BUILD(SwapRowsAvx2), nullptr);
    kSwapRows.Active()(lpBits, dwWidth, dwHeight, dwStride);
}
