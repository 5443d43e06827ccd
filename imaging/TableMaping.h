// Adjustment mapping and the tone pass: the job's slider values become
// setting bytes for the tone curves and the saturation curve, which are then
// applied to a 24-bit bitmap stored blue, green, red.
#ifndef VL_IMAGING_TABLEMAPING_H
#define VL_IMAGING_TABLEMAPING_H

#include <cstdint>

#include "CSaturation.h"
#include "MapTable.h"
#include "VlTypes.h"

class CTableMaping {
public:
    // Identity tone tables, no saturation curve, every slider range -100..100
    // mapped onto the bytes 0..255 (0 on 128).
    CTableMaping();
    virtual ~CTableMaping();
    CTableMaping(const CTableMaping&) = delete;
    CTableMaping& operator=(const CTableMaping&) = delete;

    // Curves from slider values (clamped to their ranges); each recombines
    // the output tables.
    void SetBrightTable(int nValue);
    void SetContrastTable(int nValue);
    // Channel 0 red, 1 green, 2 blue; any other channel changes nothing.
    void SetColorBalanceTable(int nValue, uint8_t byChannel);
    // The byte gamma curve from a slider value over the gamma range.
    void SetGammaTable(int nValue);
    // The gamma curve from gamma x 100 (100 is 1.0), not clamped; a negative
    // value gives the identity curve.
    void SetGammaTableByfloat(int nValue);
    // Builds the saturation curve; 1, or 0 when its arrays cannot be had.
    int SetSaturateTable(int nValue);
    // True when the curve built last is the neutral one (no colour changes).
    bool IsSaturationNeutral() const { return m_Saturation.IsNeutral(); }
    // Every tone table back to the identity.
    void ResetAllTable();

    // Maps bmSrc through the output tables into bmDst. Both must be one plane
    // of 24 bits, of equal width, height and row stride, with pixels and a
    // stride that holds a row; and the tone tables must exist. Returns false,
    // touching no pixel, otherwise.
    bool MapTableImage(const tagBITMAP& bmSrc, tagBITMAP& bmDst);
    // Runs the saturation curve over the bitmaps (same checks). Returns 1
    // when every row was done, 0 when stopped, refused, or when no curve has
    // been built.
    int64_t ApplySaturate(const tagBITMAP& bmSrc, tagBITMAP& bmDst);
    // MapTableImage and then ApplySaturate in one walk over the pixels, with
    // the same bytes. Returns 1 when every row was done, 0 (touching no
    // pixel) when either of the two would refuse, or 0 when stopped.
    int64_t MapAndSaturate(const tagBITMAP& bmSrc, tagBITMAP& bmDst);

    // Setting bytes of slider values over the current ranges.
    uint8_t GetRealBright(int nValue) const;
    uint8_t GetRealContrast(int nValue) const;
    uint8_t GetRealGamma(int nValue) const;
    uint8_t GetRealColorBalance(int nValue, uint8_t byChannel) const;  // 128 for other channels

    // Slider values of setting bytes over the current ranges.
    int GetSliderBright(uint8_t bySetting) const;
    int GetSliderContrast(uint8_t bySetting) const;
    int GetSliderGamma(uint8_t bySetting) const;
    int GetSliderColorB(uint8_t bySetting, uint8_t byChannel) const;  // 0 for other channels

    // Set one adjustment's range: lowest and highest slider values (a
    // positive lowest is stored as 0, a negative highest as 0) and the byte
    // spans below and above 128 (128 and 127 at most). Return false and
    // change nothing when lowest is not below highest (or the channel is not
    // 0, 1 or 2).
    bool SetBrightSlider(int nLowest, int nHighest, uint8_t byDown, uint8_t byUp);
    bool SetContrastSlider(int nLowest, int nHighest, uint8_t byDown, uint8_t byUp);
    bool SetGammaSlider(int nLowest, int nHighest, uint8_t byDown, uint8_t byUp);
    bool SetSaturateSlider(int nLowest, int nHighest, uint8_t byDown, uint8_t byUp);
    bool SetColorBalanceSlider(int nLowest, int nHighest, uint8_t byChannel, uint8_t byDown, uint8_t byUp);

    // Slider value to setting byte: clamp to the range, then linear on each
    // side of 0 (0 gives 128), truncated, low byte. A side of zero width
    // gives 128.
    static uint8_t GetRealValue(int nValue, int nLowest, int nHighest, uint8_t byLow, uint8_t byHigh);
    // Setting byte to slider value: clamp to the bytes, then linear on each
    // side of 128 (128 gives 0), truncated. A side of zero width gives 0.
    static int GetSliderValue(uint8_t bySetting, int nLowest, int nHighest, uint8_t byLow, uint8_t byHigh);

    // The tone tables, for callers that inspect them.
    const CMapingTable& GetMapTable() const { return m_MapTable; }

private:
    // Stores one range after the checks of the Set*Slider operations.
    static bool StoreSlider(int nLowest, int nHighest, uint8_t byDown, uint8_t byUp, int* lpnLowest, int* lpnHighest,
                            uint8_t* lpbyLow, uint8_t* lpbyHigh);
    // Range members of a balance channel; false for channels other than 0..2.
    bool BalanceRange(uint8_t byChannel, const int** lplpnLowest, const int** lplpnHighest, const uint8_t** lplpbyLow,
                      const uint8_t** lplpbyHigh) const;

    CMapingTable m_MapTable;
    CSaturation m_Saturation;

    int m_nBrightMin, m_nBrightMax;
    int m_nContrastMin, m_nContrastMax;
    int m_nGammaMin, m_nGammaMax;
    int m_nRedMin, m_nRedMax;
    int m_nGreenMin, m_nGreenMax;
    int m_nBlueMin, m_nBlueMax;
    uint8_t m_byBrightLow, m_byBrightHigh;
    uint8_t m_byContrastLow, m_byContrastHigh;
    uint8_t m_byGammaLow, m_byGammaHigh;
    uint8_t m_byRedLow, m_byRedHigh;
    uint8_t m_byGreenLow, m_byGreenHigh;
    uint8_t m_byBlueLow, m_byBlueHigh;
    int m_nSaturateMin, m_nSaturateMax;
    uint8_t m_bySaturateLow, m_bySaturateHigh;
};

// The tone pass on one page image (pixels blue, green, red): brightness,
// contrast, red/green/blue balance and gamma x 100 through the tone tables,
// then saturation, all in place. Three trace lines record the gamma value and
// whether each stage ran. A null bitmap, or one that is not 24-bit, is left
// untouched.
void ApplyTableMap(tagBITMAP* lpBmp, int16_t shBrightness, int16_t shContrast, int16_t shRed, int16_t shGreen,
                   int16_t shBlue, int16_t shGamma, int16_t shSaturation);

#endif  // VL_IMAGING_TABLEMAPING_H
