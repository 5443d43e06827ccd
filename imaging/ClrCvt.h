// Colour conversion: blue, green, red pixels to yellow, magenta and cyan dye
// planes through the built-in 33 x 33 x 33 colour table Kelmo_CMPBcd with
// tetrahedral interpolation.
#ifndef VL_IMAGING_CLRCVT_H
#define VL_IMAGING_CLRCVT_H

#include <cstdint>

// Bytes of the colour table: 33 x 33 x 33 entries of 3 bytes, then 2 bytes
// that no operation reads (they let a 4-byte load of the last entry stay
// inside the table).
constexpr uint64_t VL_CLR_TABLE_BYTES = 33ULL * 33ULL * 33ULL * 3ULL + 2ULL;

// The built-in colour table (ClrTable.cpp, generated at build time by
// imaging/gen). The entry of
// grid point (r, g, b) of the input red, green, blue starts at byte
// (b * 1089 + g * 33 + r) * 3 and holds the corrected red, green, blue.
extern const uint8_t Kelmo_CMPBcd[VL_CLR_TABLE_BYTES];

// Converts 24/32-bit pixels to three dye planes. Created for one conversion.
class CClrCvt {
public:
    CClrCvt();
    virtual ~CClrCvt();
    CClrCvt(const CClrCvt&) = delete;
    CClrCvt& operator=(const CClrCvt&) = delete;

    // Fills the grid offset tables and the weight product table.
    void InitInterpolatePara();

    // Selects the built-in table whatever the arguments hold; returns null.
    void* LoadColorTable(const char* lpPath, uint8_t byTableKind, uint64_t dwFormat, uint64_t dwParam);

    // Writes the yellow, magenta and cyan planes of the image into lpPlanes:
    // three planes one after another, each (dwWidth + 3) & ~3 bytes per row
    // and dwHeight rows; bytes of a row beyond dwWidth are not written.
    // byMode chooses the pixel size and channel order (see ClrCvt.cpp).
    // Returns true; false only when a buffer pointer is null for a non-empty image.
    bool Convert(const uint8_t* lpSrc, uint8_t* lpPlanes, uint64_t dwSrcStride, uint64_t dwWidth, uint64_t dwHeight,
                 uint8_t byMode);

    // Interpolates the table entry of one colour: lpIn holds red, green, blue;
    // lpOut receives the corrected red, green, blue.
    void Interp33To256C3(uint8_t* lpOut, const uint8_t* lpIn, const uint8_t* lpTable) const;

private:
    const uint8_t* m_lpColorTable;
    uint64_t m_dwPlaneStart[33];
    uint64_t m_dwRowStart[33];
    uint16_t m_wWeightMul[9][256];
};

// Converts a blue, green, red image (3 bytes per pixel) to the yellow,
// magenta and cyan planes with a CClrCvt made for the call. The three last
// values select a table kind and format that the built-in table ignores.
// Returns what LoadColorTable returns (null).
void* ConvertBGR2YMC(const uint8_t* lpSrc, uint8_t* lpPlanes, uint64_t dwWidth, uint64_t dwSrcStride, uint64_t dwHeight,
                     uint8_t byKind, uint16_t wFormat, uint64_t dwParam);

#endif  // VL_IMAGING_CLRCVT_H
