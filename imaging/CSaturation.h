// Saturation stage: changes the HSL saturation of each pixel along a curve
// built from one setting byte (128 neutral), keeping lightness and hue.
#ifndef VL_IMAGING_CSATURATION_H
#define VL_IMAGING_CSATURATION_H

#include <atomic>
#include <cstdint>
#include <memory>

class CSaturation {
public:
    CSaturation();
    virtual ~CSaturation();
    CSaturation(const CSaturation&) = delete;
    CSaturation& operator=(const CSaturation&) = delete;

    // Frees the three arrays; the curve must be built again before use.
    void MemoryFree();

    // Makes sure the spread, reciprocal and curve arrays and the pair table
    // exist. Returns 1, or 0 when an allocation yields nothing (the arrays
    // already there are kept).
    int InitialParameter();

    // Builds the saturation curve for the setting byte, and from it the pair
    // table, and clears the stop flag. Returns 1, or 0 when the arrays cannot
    // be allocated (then no curve exists and DoImageSaturation refuses to run).
    int MakeSaturationTable(uint8_t bySetting);

    // Applies the curve to dwRows rows of dwWidth pixels, dwPixelStep bytes
    // apart, the colour channels at byte offsets byOffsetA, byOffsetB and
    // byOffsetC of each pixel; rows are dwStride bytes apart in both buffers,
    // which may be the same. Returns 1 when every row was done; 0 when a stop
    // was requested (rows done so far stay written), when no curve has been
    // built, or when the arguments cannot describe an image (null pointers,
    // an offset not inside the pixel step, a stride shorter than a row);
    // in the last two cases no byte is written.
    int64_t DoImageSaturation(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwRows, uint64_t dwWidth,
                              uint64_t dwStride, uint8_t byPixelStep, uint8_t byOffsetA, uint8_t byOffsetB,
                              uint8_t byOffsetC);

    // The same, each of the three colour bytes first looked up in the
    // 256-byte table of its offset in the pixel (lpLut[byOffsetA] for the
    // byte at byOffsetA, and so on; lpLut holds byPixelStep tables): the
    // tone tables and the saturation in one walk over the pixels, with the
    // bytes a mapping pass followed by DoImageSaturation gives. Returns and
    // refuses as DoImageSaturation does, and also when lpLut is null; after
    // a stop the rows not reached are neither mapped nor saturated.
    int64_t DoMappedSaturation(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwRows, uint64_t dwWidth,
                               uint64_t dwStride, uint8_t byPixelStep, uint8_t byOffsetA, uint8_t byOffsetB,
                               uint8_t byOffsetC, const uint8_t (*lpLut)[256]);

    // Asks a running DoImageSaturation to stop after its current row. Safe
    // to call from another thread.
    void StopProcess() { m_bStop.store(1, std::memory_order_relaxed); }

    // True once a curve has been built and the arrays are present.
    bool HasCurve() const { return m_bCurveBuilt; }
    // True when the built curve is the neutral one, which changes no colour.
    bool IsNeutral() const { return m_bCurveBuilt && m_bNeutral; }
    // The curve (256 entries) or null.
    const double* GetSaturationTable() const { return m_bCurveBuilt ? m_lpSatTable.get() : nullptr; }

private:
    // A curve exists and the arguments describe an image.
    bool IsUsable(const uint8_t* lpSrc, const uint8_t* lpDst, uint64_t dwWidth, uint64_t dwStride, uint8_t byPixelStep,
                  uint8_t byOffsetA, uint8_t byOffsetB, uint8_t byOffsetC) const;

    // The pixel walk of both entry points; with lpLut each byte goes through
    // its table first. Pixels of three or four bytes with three different
    // offsets go through the kernel table's build of the active vector level
    // (CSaturationBuilds.h), all others through the baseline.
    int64_t Walk(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwRows, uint64_t dwWidth, uint64_t dwStride,
                 uint8_t byPixelStep, uint8_t byOffsetA, uint8_t byOffsetB, uint8_t byOffsetC,
                 const uint8_t (*lpLut)[256]) const;

    // Fills the pair table from the curve of bySetting: every pixel of the
    // image then needs one division, for its middle byte, instead of the
    // whole formula. The table of the setting built last in the process is
    // kept and copied when the same setting comes again.
    void BuildPairTable(uint8_t bySetting);
    // Builds the pair table of the curve's setting unless it already holds it.
    void BuildPairs();

    std::unique_ptr<int64_t[]> m_lpSpreadTable;  // 256 entries: 255 x i
    std::unique_ptr<double[]> m_lpRecipTable;    // 511 entries: 1 / lightness sum (folded above 255)
    std::unique_ptr<double[]> m_lpSatTable;      // 256 entries: new saturation by present saturation x 255
    // What a pixel's largest byte becomes (max'), for each pair of largest
    // and smallest byte: entry max x (max + 1) / 2 + min, for min <= max.
    // The smallest becomes sum - max', the middle byte keeps its place.
    std::unique_ptr<double[]> m_lpPairTable;
    std::atomic<uint8_t> m_bStop;
    bool m_bCurveBuilt;
    bool m_bNeutral;      // the curve of the setting 128
    bool m_bPairsBuilt;   // the pair table holds the curve's pairs
    uint8_t m_bySetting;  // the setting of the curve
};

#endif  // VL_IMAGING_CSATURATION_H
