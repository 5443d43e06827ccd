// The AVX-512 build of the tone tables' pixel walk.
#include "MapTableBuilds.h"

#if VL_VECTOR_BUILDS
#include "ByteTable512.h"

// 64 bytes at a time with the byte permutes. A vector starting at byte 64 j
// of a row starts at byte j % 3 of a pixel (64 = 3 x 21 + 1); the last one
// of a row is loaded and stored under a mask, so no byte past the row's
// pixels is read or written.
VL_TARGET_AVX512VBMI void MapRowsAvx512(const uint8_t (*lpLut)[256], const uint8_t* lpSrc, uint8_t* lpDst,
                                        uint64_t dwRows, uint64_t dwWidth, uint64_t dwStride) {
    const tagBYTE_TABLE512 table0 = VlLoadByteTable512(lpLut[0]);
    const tagBYTE_TABLE512 table1 = VlLoadByteTable512(lpLut[1]);
    const tagBYTE_TABLE512 table2 = VlLoadByteTable512(lpLut[2]);
    __mmask64 kByte1[3], kByte2[3];
    for (int p = 0; p < 3; ++p) {
        kByte1[p] = VlPixelByteMask(3, 1, p);
        kByte2[p] = VlPixelByteMask(3, 2, p);
    }
    const uint64_t dwRowBytes = 3 * dwWidth;
    const uint64_t dwWhole = dwRowBytes / 64;
    const __mmask64 kTail = VlFirstBytesMask(dwRowBytes % 64);
    const int nTailPhase = static_cast<int>(dwWhole % 3);
    for (uint64_t r = 0; r < dwRows; ++r, lpSrc += dwStride, lpDst += dwStride) {
        int p = 0;
        for (uint64_t v = 0; v < dwWhole; ++v, p = p == 2 ? 0 : p + 1) {
            const __m512i vIn = _mm512_loadu_si512(lpSrc + 64 * v);
            _mm512_storeu_si512(lpDst + 64 * v, VlLookUpBytes512(table0, table1, table2, kByte1[p], kByte2[p], vIn));
        }
        if (kTail != 0) {
            const __m512i vIn = _mm512_maskz_loadu_epi8(kTail, lpSrc + 64 * dwWhole);
            _mm512_mask_storeu_epi8(
                lpDst + 64 * dwWhole, kTail,
                VlLookUpBytes512(table0, table1, table2, kByte1[nTailPhase], kByte2[nTailPhase], vIn));
        }
    }
}

#endif  // VL_VECTOR_BUILDS
