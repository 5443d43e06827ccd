// Image rotation by whole quarter turns (see VLRot.h).
#include "VLRot.h"

#include <cmath>
#include <cstring>

#include "VLRotBuilds.h"
#include "VectorKernel.h"

namespace {

// Brings the angle into 0..360 and drops its fraction; false for an angle
// that has no value (infinite or not a number). Angles of moderate size are
// normalised by repeated steps of 360 in single precision; beyond that the
// steps would no longer change the value, so the exact remainder is used.
bool NormaliseAngle(float fAngle, int& nAngle) {
    if (!std::isfinite(fAngle))
        return false;
    if (std::fabs(fAngle) <= 1.0e6f) {
        while (fAngle > 360.0f)
            fAngle -= 360.0f;
        while (fAngle < 0.0f)
            fAngle += 360.0f;
        nAngle = static_cast<int>(fAngle);
        return true;
    }
    double dAngle = std::fmod(static_cast<double>(fAngle), 360.0);
    if (dAngle < 0.0)
        dAngle += 360.0;
    nAngle = static_cast<int>(dAngle);
    return true;
}

// Bytes from the first pixel to the end of the last pixel of an image;
// false when the size does not fit in 64 bits.
bool ImageSpan(uint64_t dwStride, uint64_t dwHeight, uint64_t dwRowBytes, uint64_t& dwSpan) {
    uint64_t dwRows = 0;
    if (__builtin_mul_overflow(dwStride, dwHeight - 1, &dwRows))
        return false;
    return !__builtin_add_overflow(dwRows, dwRowBytes, &dwSpan);
}

template <int BPP>
void TurnPixels(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwSrcStride, uint64_t dwWidth, uint64_t dwHeight,
                uint64_t dwDstStride, int nAngle) {
    const uint64_t W = dwWidth;
    const uint64_t H = dwHeight;
    for (uint64_t y = 0; y < H; ++y) {
        const uint8_t* lpPixel = lpSrc + y * dwSrcStride;
        for (uint64_t x = 0; x < W; ++x, lpPixel += BPP) {
            uint8_t* lpOut = nullptr;
            switch (nAngle) {
            case 90: lpOut = lpDst + x * dwDstStride + (H - 1 - y) * BPP; break;
            case 180: lpOut = lpDst + (H - 1 - y) * dwDstStride + (W - 1 - x) * BPP; break;
            default: lpOut = lpDst + (W - 1 - x) * dwDstStride + y * BPP; break;  // 270
            }
            std::memcpy(lpOut, lpPixel, BPP);
        }
    }
}

// 180 degrees within one buffer: row y swaps with row H-1-y, each pixel with
// its mirror W-1-x; an odd middle row is reversed on its own.
template <int BPP>
void SwapPixels(uint8_t* lpA, uint8_t* lpB) {
    uint8_t byTemp[BPP];
    std::memcpy(byTemp, lpA, BPP);
    std::memcpy(lpA, lpB, BPP);
    std::memcpy(lpB, byTemp, BPP);
}

template <int BPP>
void TurnHalfInPlace(uint8_t* lpImage, uint64_t dwStride, uint64_t dwWidth, uint64_t dwHeight) {
    for (uint64_t y = 0; y < dwHeight / 2; ++y) {
        uint8_t* lpTop = lpImage + y * dwStride;
        uint8_t* lpBottom = lpImage + (dwHeight - 1 - y) * dwStride + (dwWidth - 1) * BPP;
        for (uint64_t x = 0; x < dwWidth; ++x, lpTop += BPP, lpBottom -= BPP)
            SwapPixels<BPP>(lpTop, lpBottom);
    }
    if (dwHeight % 2 != 0) {
        uint8_t* lpLeft = lpImage + (dwHeight / 2) * dwStride;
        uint8_t* lpRight = lpLeft + (dwWidth - 1) * BPP;
        for (uint64_t x = 0; x < dwWidth / 2; ++x, lpLeft += BPP, lpRight -= BPP)
            SwapPixels<BPP>(lpLeft, lpRight);
    }
}

// The portable half turn of 3-byte pixels, for the kernel table; always done.
bool TurnHalf3Baseline(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwSrcStride, uint64_t dwWidth, uint64_t dwHeight,
                       uint64_t dwDstStride) {
    if (lpSrc == lpDst)
        TurnHalfInPlace<3>(lpDst, dwDstStride, dwWidth, dwHeight);
    else
        TurnPixels<3>(lpSrc, lpDst, dwSrcStride, dwWidth, dwHeight, dwDstStride, 180);
    return true;
}

template <int BPP>
void Turn(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwSrcStride, uint64_t dwWidth, uint64_t dwHeight,
          uint64_t dwDstStride, int nAngle) {
    if (nAngle == 0 || nAngle == 360) {
        // Row by row, the pixels only: a destination stride smaller than the
        // source stride never receives more than its own row.
        if (lpSrc == lpDst)
            return;
        for (uint64_t y = 0; y < dwHeight; ++y)
            std::memcpy(lpDst + y * dwDstStride, lpSrc + y * dwSrcStride, dwWidth * BPP);
        return;
    }
    // A build that cannot have its row buffer returns false; the portable
    // turn below then does the work.
    static const CVlKernel<VlTurnHalf3Fn> kTurnHalf3(TurnHalf3Baseline, nullptr, VL_VECTOR_BUILD(TurnHalf3Avx512));
    if (BPP == 3 && nAngle == 180 && kTurnHalf3.Active()(lpSrc, lpDst, dwSrcStride, dwWidth, dwHeight, dwDstStride))
        return;
    if (nAngle == 180 && lpSrc == lpDst) {
        TurnHalfInPlace<BPP>(lpDst, dwDstStride, dwWidth, dwHeight);
        return;
    }
    TurnPixels<BPP>(lpSrc, lpDst, dwSrcStride, dwWidth, dwHeight, dwDstStride, nAngle);
}

}  // namespace

CVLRot::CVLRot() = default;

CVLRot::~CVLRot() = default;

uint64_t CVLRot::Rotation90Color(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwSrcStride, uint64_t dwSrcWidth,
                                 uint64_t dwSrcHeight, uint64_t dwDstStride, uint64_t dwDstWidth, uint64_t dwDstHeight,
                                 float fAngle) {
    int nAngle = 0;
    if (!NormaliseAngle(fAngle, nAngle))
        return VLROT_BAD_ANGLE;
    if (nAngle != 0 && nAngle != 90 && nAngle != 180 && nAngle != 270 && nAngle != 360)
        return VLROT_BAD_ANGLE;

    // Destination size: the source's, swapped for a quarter turn.
    const bool bQuarter = (nAngle == 90 || nAngle == 270);
    const uint64_t dwWantWidth = bQuarter ? dwSrcHeight : dwSrcWidth;
    const uint64_t dwWantHeight = bQuarter ? dwSrcWidth : dwSrcHeight;
    if (dwDstWidth != dwWantWidth || dwDstHeight != dwWantHeight)
        return VLROT_BAD_SIZE;
    if (lpSrc == nullptr || lpDst == nullptr || dwSrcWidth == 0 || dwSrcHeight == 0)
        return VLROT_BAD_SIZE;

    // Pixel sizes from stride / width on both sides.
    const uint64_t dwBpp = dwSrcStride / dwSrcWidth;
    if (dwBpp != 1 && dwBpp != 3 && dwBpp != 4)
        return VLROT_BAD_SIZE;
    if (dwDstStride / dwDstWidth != dwBpp)
        return VLROT_BAD_SIZE;

    // Overlapping buffers work only as one image turned in place.
    uint64_t dwSrcSpan = 0;
    uint64_t dwDstSpan = 0;
    if (!ImageSpan(dwSrcStride, dwSrcHeight, dwSrcWidth * dwBpp, dwSrcSpan) ||
        !ImageSpan(dwDstStride, dwDstHeight, dwDstWidth * dwBpp, dwDstSpan))
        return VLROT_BAD_SIZE;
    const uintptr_t nSrc = reinterpret_cast<uintptr_t>(lpSrc);
    const uintptr_t nDst = reinterpret_cast<uintptr_t>(lpDst);
    const bool bOverlap = nSrc < nDst + dwDstSpan && nDst < nSrc + dwSrcSpan;
    if (bOverlap && !(nSrc == nDst && dwSrcStride == dwDstStride && !bQuarter))
        return VLROT_BAD_SIZE;

    switch (dwBpp) {
    case 1: Turn<1>(lpSrc, lpDst, dwSrcStride, dwSrcWidth, dwSrcHeight, dwDstStride, nAngle); break;
    case 3: Turn<3>(lpSrc, lpDst, dwSrcStride, dwSrcWidth, dwSrcHeight, dwDstStride, nAngle); break;
    default: Turn<4>(lpSrc, lpDst, dwSrcStride, dwSrcWidth, dwSrcHeight, dwDstStride, nAngle); break;
    }
    return VLROT_OK;
}

uint64_t RotateImage(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwSrcStride, uint64_t dwSrcWidth,
                     uint64_t dwSrcHeight, uint64_t dwDstStride, uint64_t dwDstWidth, uint64_t dwDstHeight,
                     float fAngle) {
    CVLRot rot;
    return rot.Rotation90Color(lpSrc, lpDst, dwSrcStride, dwSrcWidth, dwSrcHeight, dwDstStride, dwDstWidth, dwDstHeight,
                               fAngle);
}
