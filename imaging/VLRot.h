// Image rotation by whole quarter turns.
#ifndef VL_IMAGING_VLROT_H
#define VL_IMAGING_VLROT_H

#include <cstdint>

// Result codes of the rotation.
constexpr uint64_t VLROT_OK = 0;
constexpr uint64_t VLROT_BAD_ANGLE = 1;  // not 0, 90, 180, 270 or 360 after normalisation
constexpr uint64_t VLROT_BAD_SIZE = 13;  // sizes, pixel sizes or buffers that do not fit

// Turns images of 1, 3 or 4 bytes per pixel. Holds nothing between calls.
class CVLRot {
public:
    CVLRot();
    virtual ~CVLRot();
    CVLRot(const CVLRot&) = delete;
    CVLRot& operator=(const CVLRot&) = delete;

    // Turns the source clockwise by fAngle degrees into the destination.
    // The angle is brought into 0..360 and its fraction dropped. Bytes per
    // pixel are stride / width on each side. Source and destination may be
    // the same buffer (same stride) for 0, 180 and 360 degrees; 90 and 270
    // need separate, non-overlapping buffers. Returns VLROT_OK,
    // VLROT_BAD_ANGLE or VLROT_BAD_SIZE; on failure the destination is not
    // touched.
    uint64_t Rotation90Color(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwSrcStride, uint64_t dwSrcWidth,
                             uint64_t dwSrcHeight, uint64_t dwDstStride, uint64_t dwDstWidth, uint64_t dwDstHeight,
                             float fAngle);
};

// Builds a CVLRot for the call and returns its Rotation90Color result.
uint64_t RotateImage(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwSrcStride, uint64_t dwSrcWidth,
                     uint64_t dwSrcHeight, uint64_t dwDstStride, uint64_t dwDstWidth, uint64_t dwDstHeight,
                     float fAngle);

#endif  // VL_IMAGING_VLROT_H
