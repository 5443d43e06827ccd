// Resin texture: a two-level black (K) plane from a blue, green, red image,
// by grey threshold or by error diffusion.
#ifndef VL_IMAGING_MAKETEXTURE_H
#define VL_IMAGING_MAKETEXTURE_H

#include <cstdint>

// Makes the K plane of one card side. Holds nothing between calls.
class CMakeTexture {
public:
    CMakeTexture();
    virtual ~CMakeTexture();
    CMakeTexture(const CMakeTexture&) = delete;
    CMakeTexture& operator=(const CMakeTexture&) = delete;

    // Writes the K plane (rows of exactly dwWidth bytes, 255 = resin dot,
    // 0 = none) from a 24-bit source. byMode 2 = error diffusion, any other
    // value = threshold at byThreshold. dwKStride and dwDiffParam are not used.
    // Returns 1 when the plane was made; 0 (plane untouched) for a null
    // pointer, a source that is not 24 bits or a plane that is not 8 bits per
    // pixel. A failed error-row allocation still returns 1 and leaves grey
    // values in the plane.
    int GetResinTexturePrintData(const uint8_t* lpSrc, uint64_t dwWidth, uint64_t dwHeight, uint64_t dwSrcStride,
                                 uint8_t bySrcBitsPixel, uint8_t* lpK, uint64_t dwKStride, uint8_t byKBitsPixel,
                                 uint8_t byThreshold, uint64_t dwDiffParam, uint8_t byMode);

    // grey = (blue + 6 x green + 3 x red) / 10, truncated, one byte per pixel.
    void ConvertColor2Gray(const uint8_t* lpSrc, uint64_t dwWidth, uint64_t dwHeight, uint64_t dwSrcStride,
                           uint8_t* lpK);

    // In place: grey below byThreshold becomes 255 (dot), the rest 0.
    void MakeTextureByThreshold(uint8_t* lpK, uint64_t dwWidth, uint64_t dwHeight, uint8_t byThreshold);

    // In place: Stucki error diffusion of the grey plane after the tone
    // pre-curve. Returns 1, or 0 (plane left grey) when the error rows cannot
    // be allocated.
    int MakeTextureByErrorDiff(uint8_t* lpK, uint64_t dwWidth, uint64_t dwHeight, uint64_t dwParam);
};

// The tone pre-curve of the error diffusion: entry i = floor(255 x (i / 255)^0.833)
// with the single-precision exponent; entries 0 and 255 are 0 and 255.
void BuildTexturePreCurve(uint8_t lpCurve[256]);

// Full-kernel quotients of the error diffusion by table (made once): entry s,
// for every weighted error sum s the errors can give (-5292 .. 5376, indexed
// by the sum itself), holds (s + 21) / 42 truncated toward zero, plus 126 so
// that it fits a byte.
const uint8_t* TextureQuotientTable();

#endif  // VL_IMAGING_MAKETEXTURE_H
