// The AVX-512 build of the half turn of 3-byte pixels: a row's pixels in
// reverse order, 21 pixels (63 bytes) at a time by one byte permute.
#include "VLRotBuilds.h"

#if VL_VECTOR_BUILDS
#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "PixelSplit512.h"  // the AVX-512 intrinsics

namespace {

constexpr uint64_t kReversePixels = 21;
constexpr __mmask64 kReverseBytes = (uint64_t{1} << (3 * kReversePixels)) - 1;

constexpr std::array<uint8_t, 64> ReversePixelBytes() {
    std::array<uint8_t, 64> byIndex{};
    for (uint64_t i = 0; i < 3 * kReversePixels; ++i)
        byIndex[i] = static_cast<uint8_t>(3 * (kReversePixels - 1 - i / 3) + i % 3);
    return byIndex;
}
alignas(64) constexpr std::array<uint8_t, 64> kReverseIndex = ReversePixelBytes();

// Pixel x of lpDst = pixel dwWidth - 1 - x of lpSrc; the rows must not overlap.
VL_TARGET_AVX512VBMI VL_ALWAYS_INLINE void ReverseRow3(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwWidth) {
    const __m512i zIndex = _mm512_load_si512(kReverseIndex.data());
    uint64_t x = 0;
    for (; x + kReversePixels <= dwWidth; x += kReversePixels) {
        const __m512i zPixels = _mm512_maskz_loadu_epi8(kReverseBytes, lpSrc + 3 * (dwWidth - x - kReversePixels));
        _mm512_mask_storeu_epi8(lpDst + 3 * x, kReverseBytes, _mm512_permutexvar_epi8(zIndex, zPixels));
    }
    for (; x < dwWidth; ++x)
        std::memcpy(lpDst + 3 * x, lpSrc + 3 * (dwWidth - 1 - x), 3);
}

}  // namespace

// Each source row reversed into its mirror row. In place (lpSrc == lpDst,
// one stride) through a copy of one row of a pair.
VL_TARGET_AVX512VBMI bool TurnHalf3Avx512(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwSrcStride, uint64_t dwWidth,
                                          uint64_t dwHeight, uint64_t dwDstStride) {
    if (lpSrc != lpDst) {
        for (uint64_t y = 0; y < dwHeight; ++y)
            ReverseRow3(lpSrc + y * dwSrcStride, lpDst + (dwHeight - 1 - y) * dwDstStride, dwWidth);
        return true;
    }
    const std::unique_ptr<uint8_t[]> lpRow(new (std::nothrow) uint8_t[3 * dwWidth]);
    if (!lpRow)
        return false;
    for (uint64_t y = 0; y < dwHeight / 2; ++y) {
        uint8_t* lpTop = lpDst + y * dwDstStride;
        uint8_t* lpBottom = lpDst + (dwHeight - 1 - y) * dwDstStride;
        std::memcpy(lpRow.get(), lpTop, 3 * dwWidth);
        ReverseRow3(lpBottom, lpTop, dwWidth);
        ReverseRow3(lpRow.get(), lpBottom, dwWidth);
    }
    if (dwHeight % 2 != 0) {
        uint8_t* lpMiddle = lpDst + (dwHeight / 2) * dwDstStride;
        std::memcpy(lpRow.get(), lpMiddle, 3 * dwWidth);
        ReverseRow3(lpRow.get(), lpMiddle, dwWidth);
    }
    return true;
}

#endif  // VL_VECTOR_BUILDS
