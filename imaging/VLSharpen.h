// Sharpening of 24-bit images: a 3 x 3 high-pass filter over the brightness
// sums of the pixels, a dead band, gain and limit, and the same correction
// added to all three bytes of a pixel.
#ifndef VL_IMAGING_VLSHARPEN_H
#define VL_IMAGING_VLSHARPEN_H

#include <cstdint>
#include <memory>

#include "CpuFeatures.h"

// Results of DoSharpenImg.
constexpr int64_t SHARPEN_OK = 0;
constexpr int64_t SHARPEN_NO_MEMORY = 8;
constexpr int64_t SHARPEN_TOO_FEW_ROWS = 13;
// Null pixels, or a stride that does not hold a row of the given width.
constexpr int64_t SHARPEN_BAD_ARGUMENT = 87;

class CVLSharpen {
public:
    CVLSharpen();
    virtual ~CVLSharpen();
    CVLSharpen(const CVLSharpen&) = delete;
    CVLSharpen& operator=(const CVLSharpen&) = delete;

    // Gain 2 + x, dead band 32 - 24x, limit 32 + 64x / 3 for x = level / 100,
    // divisor 12. Levels above 100 are the caller's business (SharpenImage
    // holds them to 100).
    void SetLevel(uint8_t byLevel);

    // Sharpens dwHeight rows of dwWidth 3-byte pixels, rows dwStride bytes
    // apart in both buffers (which may be the same). Returns SHARPEN_OK,
    // SHARPEN_TOO_FEW_ROWS for fewer than 3 rows, SHARPEN_NO_MEMORY when the
    // line buffer cannot be had, SHARPEN_BAD_ARGUMENT for null pixels or a
    // stride shorter than a row; on every failure no byte is written. An
    // image of width 0 has nothing to sharpen (SHARPEN_OK).
    int64_t DoSharpenImg(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwStride, uint64_t dwWidth, uint64_t dwHeight);

    // Fills one row of sums (width + 2 entries) from one row of pixels:
    // entry j + 1 is pixel j's byte sum, entries 0 and width + 1 repeat the
    // end pixels. Uses the width of the image being sharpened.
    void GetLineLight(const uint8_t* lpRow, uint16_t* lpLight) const;

    // Sharpens one row from the previous, current and next rows of sums.
    void DoSharpPerLine(const uint8_t* lpSrcRow, uint8_t* lpDstRow, const uint16_t* lpPrev, const uint16_t* lpCur,
                        const uint16_t* lpNext) const;

    // Frees the line buffer.
    void MemoryFree();

    // Largest filter sum of real pixels in either direction: 12 x 765.
    static constexpr int kMaxFilterSum = 12 * 765;
    // Byte offset of a filter sum that has to be applied in double precision.
    static constexpr int16_t kNeedsExact = INT16_MIN;
    // The same mark in the byte tables of the AVX-512 build.
    static constexpr int8_t kRampNeedsExact = INT8_MIN;

    // The whole number a filter sum (within +-kMaxFilterSum) moves each byte
    // by before holding it to 0..255, or kNeedsExact.
    int16_t GetSumOffset(int nFilterSum) const { return m_shSumOffset[nFilterSum + kMaxFilterSum]; }

    double GetGain() const { return m_dGain; }
    double GetLimit() const { return m_dLimit; }
    double GetThreshold() const { return m_dThreshold; }
    uint64_t GetDivisor() const { return m_dwDivisor; }

private:
    // Correction of a pixel for one filter sum (12 x centre - neighbours),
    // after dead band, gain and limit; only for sums outside the dead band.
    double Correction(int nFilterSum) const;
    // Finds the dead band's ends among the filter sums (sums strictly inside
    // (m_nDeadLow, m_nDeadHigh) lie in it) and fills the byte offset of
    // every filter sum.
    void PrepareCorrections();
    // The byte offset of one correction, or kNeedsExact.
    static int16_t ByteOffset(double dCorr);
    // The row loop of DoSharpenImg over three rows of sums in lpBuf, built
    // for AVX-512 (byte permutes, VLSharpenAvx512.cpp), for AVX2
    // (VLSharpenAvx2.cpp) and as the portable baseline around the same
    // inlined bodies (VLSharpenRows.h); SharpenRows runs the build of the
    // active vector level from its kernel table.
    void SharpenRows(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwStride, uint64_t dwHeight, uint16_t* lpBuf) const;
    void SharpenRowsAvx512(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwStride, uint64_t dwHeight,
                           uint16_t* lpBuf) const;
    void SharpenRowsAvx2(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwStride, uint64_t dwHeight,
                         uint16_t* lpBuf) const;
    void SharpenRowsBaseline(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwStride, uint64_t dwHeight,
                             uint16_t* lpBuf) const;
    // The row loop over the whole image with the row functions of one build.
    template <EVlVectorLevel eLevel>
    void SharpenRowsBody(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwStride, uint64_t dwHeight,
                         uint16_t* lpBuf) const;
    template <EVlVectorLevel eLevel>
    void LineLight(const uint8_t* lpRow, uint16_t* lpLight) const;
    template <EVlVectorLevel eLevel>
    void SharpRow(const uint8_t* lpSrcRow, uint8_t* lpDstRow, const uint16_t* lpPrev, const uint16_t* lpCur,
                  const uint16_t* lpNext) const;
    // Brightness sums of a row from pixel dwFrom on, and the edge entries.
    void LineLightBody(const uint8_t* lpRow, uint16_t* lpLight, uint64_t dwFrom) const;
    void SharpRowBody(const uint8_t* lpSrcRow, uint8_t* lpDstRow, const uint16_t* lpPrev, const uint16_t* lpCur,
                      const uint16_t* lpNext) const;
    void LineLightAvx2(const uint8_t* lpRow, uint16_t* lpLight) const;
    void SharpRowAvx2(const uint8_t* lpSrcRow, uint8_t* lpDstRow, const uint16_t* lpPrev, const uint16_t* lpCur,
                      const uint16_t* lpNext) const;
    void LineLightAvx512(const uint8_t* lpRow, uint16_t* lpLight) const;
    void SharpRowAvx512(const uint8_t* lpSrcRow, uint8_t* lpDstRow, const uint16_t* lpPrev, const uint16_t* lpCur,
                        const uint16_t* lpNext) const;
    // The pixels of a row from dwStart on in chunks of at most kChunk pixels by
    // the portable loops.
    void SharpRowRest(const uint8_t* lpSrcRow, uint8_t* lpDstRow, const uint16_t* lpPrev, const uint16_t* lpCur,
                      const uint16_t* lpNext, uint64_t dwStart) const;
    // One chunk of pixels with their filter sums: offsets looked up, added.
    void MoveChunk(const uint8_t* lpS, uint8_t* lpD, const int32_t* lpFilter, uint64_t dwCount) const;
    // Pixels of a chunk one by one, those needing double precision by the formula.
    void ExactChunk(const uint8_t* lpS, uint8_t* lpD, const int32_t* lpFilter, const int16_t* lpPixelOffset,
                    uint64_t dwCount) const;

    double m_dGain;
    double m_dLimit;
    double m_dThreshold;
    std::unique_ptr<uint16_t[]> m_lpLineBuf;
    uint64_t m_dwWidth;
    // The pixel layout the row loops are built for (1 and 3): they step by
    // the constants kChannelStep and kPixelStep, so these record it only.
    [[maybe_unused]] uint64_t m_dwChannelStep;
    [[maybe_unused]] uint64_t m_dwPixelStep;
    uint64_t m_dwDivisor;
    int m_nDeadLow;
    int m_nDeadHigh;
    // Offsets of the sums m_nDeadHigh + i and m_nDeadLow - i for i = 0..255
    // as bytes, for the AVX-512 build's byte permutes, when m_bShortRamps
    // (see PrepareCorrections).
    alignas(64) int8_t m_chRampUp[256];
    alignas(64) int8_t m_chRampDown[256];
    bool m_bShortRamps;
    int16_t m_shSumOffset[2 * kMaxFilterSum + 1];  // by filter sum + kMaxFilterSum
};

// Sharpens an image at a level (above 100 acts as 100); see DoSharpenImg.
// Its result is not examined: the image is left unchanged when sharpening
// cannot run. Always returns 0.
int64_t SharpenImage(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwStride, uint64_t dwWidth, uint64_t dwHeight,
                     uint8_t byLevel);

#endif  // VL_IMAGING_VLSHARPEN_H
