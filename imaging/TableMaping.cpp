// Adjustment mapping (slider values and setting bytes) and the tone pass.
#include "TableMaping.h"

#include <climits>

#include "CpuFeatures.h"
#include "Util0.h"

namespace {

// Default slider range: -100..100 onto the bytes 0..255.
constexpr int kSliderLowest = -100;
// Slider value 0 and byte 128 are the neutral points both mappings pivot on. With these defaults
// the negative side spans 128 bytes (0..127) and the positive side 127 bytes (129..255), each over
// 100 slider steps.
constexpr int kSliderHighest = 100;
constexpr uint8_t kByteLow = 0;
constexpr uint8_t kByteHigh = 255;

// Gives the int nearest toward zero, held to the int range.
int TruncToInt(double dValue) {
    // Only NaN compares unequal to itself. It maps to 0 here, because converting NaN to int is
    // undefined.
    if (!(dValue == dValue))
        return 0;
    // Out-of-range doubles are clamped before the cast, since converting a double outside the int
    // range is undefined.
    if (dValue >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (dValue <= static_cast<double>(INT_MIN))
        return INT_MIN;
    // The conversion truncates toward zero: -12.7 gives -12, 12.7 gives 12.
    return static_cast<int>(dValue);
}

// Both bitmaps one plane of 24 bits and of the same size, with pixels, the
// same row stride and a stride that holds a row.
bool IsUsablePair(const tagBITMAP& bmSrc, const tagBITMAP& bmDst) {
    if (bmSrc.bmPlanes != 1 || bmSrc.bmBitsPixel != 24)
        return false;
    if (bmDst.bmPlanes != 1 || bmDst.bmBitsPixel != 24)
        return false;
    if (bmSrc.bmHeight != bmDst.bmHeight || bmSrc.bmWidth != bmDst.bmWidth)
        return false;
    // Negative widths and heights are refused here, so the callers' casts of width, height and
    // stride to uint64_t never wrap.
    if (!bmSrc.bmBits || !bmDst.bmBits || bmSrc.bmWidth < 0 || bmSrc.bmHeight < 0)
        return false;
    if (bmSrc.bmWidthBytes != bmDst.bmWidthBytes)
        return false;
    // The first test keeps 3 x width from overflowing int64_t. The second makes every row's pixels
    // fit inside one stride: width 1000 needs a stride of at least 3000 bytes.
    return bmSrc.bmWidth <= INT64_MAX / 3 && bmSrc.bmWidthBytes >= 3 * bmSrc.bmWidth;
}

}  // namespace

CTableMaping::CTableMaping()
    : m_nBrightMin(kSliderLowest), m_nBrightMax(kSliderHighest), m_nContrastMin(kSliderLowest),
      m_nContrastMax(kSliderHighest), m_nGammaMin(kSliderLowest), m_nGammaMax(kSliderHighest), m_nRedMin(kSliderLowest),
      m_nRedMax(kSliderHighest), m_nGreenMin(kSliderLowest), m_nGreenMax(kSliderHighest), m_nBlueMin(kSliderLowest),
      m_nBlueMax(kSliderHighest), m_byBrightLow(kByteLow), m_byBrightHigh(kByteHigh), m_byContrastLow(kByteLow),
      m_byContrastHigh(kByteHigh), m_byGammaLow(kByteLow), m_byGammaHigh(kByteHigh), m_byRedLow(kByteLow),
      m_byRedHigh(kByteHigh), m_byGreenLow(kByteLow), m_byGreenHigh(kByteHigh), m_byBlueLow(kByteLow),
      m_byBlueHigh(kByteHigh), m_nSaturateMin(kSliderLowest), m_nSaturateMax(kSliderHighest), m_bySaturateLow(kByteLow),
      m_bySaturateHigh(kByteHigh) {}

CTableMaping::~CTableMaping() = default;

// ------------------------------------------------------------ the mappings

uint8_t CTableMaping::GetRealValue(int nValue, int nLowest, int nHighest, uint8_t byLow, uint8_t byHigh) {
    // Out-of-range slider values are pinned to the range ends, so a value past either end gives
    // the same byte as that end.
    if (nValue < nLowest) {
        nValue = nLowest;
    } else if (nValue > nHighest) {
        nValue = nHighest;
    }
    double dResult;
    // The sign of the clamped value picks the side. A range with nLowest 0 never reaches this
    // branch, because clamping already lifts negatives to 0.
    if (nValue < 0) {
        // nLowest <= nValue < 0 here, so the division is defined.
        dResult = 128 - ((128 - byLow) * (static_cast<double>(nValue) / nLowest) + 0.5);
    } else {
        // 0 is always neutral; a highest value of 0 would divide 0 by 0.
        if (nValue == 0 || nHighest == 0)
            return 128;
        // Default range, nValue 50: 127 x 0.5 + 0.5 + 128 = 192.0, giving byte 192. On the other
        // side, nValue -50 gives 128 - 64.5 = 63.5, truncated to 63, and nValue -100 gives -0.5,
        // truncated to 0.
        dResult = (byHigh - 128) * (static_cast<double>(nValue) / nHighest) + 0.5 + 128;
    }
    // Truncated toward zero, then the low byte: out-of-range spans wrap.
    return static_cast<uint8_t>(static_cast<int64_t>(dResult) & 0xFF);
}

int CTableMaping::GetSliderValue(uint8_t bySetting, int nLowest, int nHighest, uint8_t byLow, uint8_t byHigh) {
    // The setting is widened to int so the clamps and the 128 - nByte subtraction cannot wrap in
    // uint8_t.
    int nByte = bySetting;
    if (nByte < byLow) {
        nByte = byLow;
    } else if (nByte > byHigh) {
        nByte = byHigh;
    }
    double dResult;
    if (nByte < 128) {
        // byLow <= nByte < 128 here, so the divisor is positive.
        dResult = nLowest * (static_cast<double>(128 - nByte) / (128 - byLow)) - 0.5;
    } else {
        // 128 is always 0; a high byte of 128 would divide 0 by 0.
        if (nByte == 128 || byHigh == 128)
            return 0;
        // Default range, byte 192: 100 x (64 / 127) + 0.5 = 50.89, truncated to 50. Byte 63 gives
        // -100 x (65 / 128) - 0.5 = -51.28, truncated to -51.
        dResult = nHighest * (static_cast<double>(nByte - 128) / (byHigh - 128)) + 0.5;
    }
    // When nLowest is INT_MIN, the subtraction of 0.5 can fall below the int range; TruncToInt
    // holds such a result at INT_MIN.
    return TruncToInt(dResult);
}

// The out-pointers point into this object's own range members, so they stay valid only while the
// object lives. They are written only when the channel is 0, 1 or 2.
bool CTableMaping::BalanceRange(uint8_t byChannel, const int** lplpnLowest, const int** lplpnHighest,
                                const uint8_t** lplpbyLow, const uint8_t** lplpbyHigh) const {
    switch (byChannel) {
    case MAP_CHANNEL_RED:
        *lplpnLowest = &m_nRedMin, *lplpnHighest = &m_nRedMax, *lplpbyLow = &m_byRedLow, *lplpbyHigh = &m_byRedHigh;
        return true;
    case MAP_CHANNEL_GREEN:
        *lplpnLowest = &m_nGreenMin, *lplpnHighest = &m_nGreenMax, *lplpbyLow = &m_byGreenLow,
        *lplpbyHigh = &m_byGreenHigh;
        return true;
    case MAP_CHANNEL_BLUE:
        *lplpnLowest = &m_nBlueMin, *lplpnHighest = &m_nBlueMax, *lplpbyLow = &m_byBlueLow, *lplpbyHigh = &m_byBlueHigh;
        return true;
    default: return false;
    }
}

uint8_t CTableMaping::GetRealBright(int nValue) const {
    return GetRealValue(nValue, m_nBrightMin, m_nBrightMax, m_byBrightLow, m_byBrightHigh);
}

uint8_t CTableMaping::GetRealContrast(int nValue) const {
    return GetRealValue(nValue, m_nContrastMin, m_nContrastMax, m_byContrastLow, m_byContrastHigh);
}

uint8_t CTableMaping::GetRealGamma(int nValue) const {
    return GetRealValue(nValue, m_nGammaMin, m_nGammaMax, m_byGammaLow, m_byGammaHigh);
}

uint8_t CTableMaping::GetRealColorBalance(int nValue, uint8_t byChannel) const {
    const int *lpnLowest, *lpnHighest;
    const uint8_t *lpbyLow, *lpbyHigh;
    // An unknown channel gets 128, the neutral byte, matching GetRealValue's result for slider
    // value 0.
    if (!BalanceRange(byChannel, &lpnLowest, &lpnHighest, &lpbyLow, &lpbyHigh))
        return 128;
    return GetRealValue(nValue, *lpnLowest, *lpnHighest, *lpbyLow, *lpbyHigh);
}

int CTableMaping::GetSliderBright(uint8_t bySetting) const {
    return GetSliderValue(bySetting, m_nBrightMin, m_nBrightMax, m_byBrightLow, m_byBrightHigh);
}

int CTableMaping::GetSliderContrast(uint8_t bySetting) const {
    return GetSliderValue(bySetting, m_nContrastMin, m_nContrastMax, m_byContrastLow, m_byContrastHigh);
}

int CTableMaping::GetSliderGamma(uint8_t bySetting) const {
    return GetSliderValue(bySetting, m_nGammaMin, m_nGammaMax, m_byGammaLow, m_byGammaHigh);
}

int CTableMaping::GetSliderColorB(uint8_t bySetting, uint8_t byChannel) const {
    const int *lpnLowest, *lpnHighest;
    const uint8_t *lpbyLow, *lpbyHigh;
    if (!BalanceRange(byChannel, &lpnLowest, &lpnHighest, &lpbyLow, &lpbyHigh))
        return 0;
    return GetSliderValue(bySetting, *lpnLowest, *lpnHighest, *lpbyLow, *lpbyHigh);
}

// ------------------------------------------------------------ the ranges

bool CTableMaping::StoreSlider(int nLowest, int nHighest, uint8_t byDown, uint8_t byUp, int* lpnLowest, int* lpnHighest,
                               uint8_t* lpbyLow, uint8_t* lpbyHigh) {
    // The check runs before any write, so a refused range leaves all four members untouched.
    if (nLowest >= nHighest)
        return false;
    *lpnLowest = nLowest <= 0 ? nLowest : 0;
    *lpnHighest = nHighest >= 0 ? nHighest : 0;
    *lpbyLow = static_cast<uint8_t>(byDown <= 128 ? 128 - byDown : 0);
    *lpbyHigh = static_cast<uint8_t>(byUp <= 127 ? 128 + byUp : 255);
    return true;
}

bool CTableMaping::SetBrightSlider(int nLowest, int nHighest, uint8_t byDown, uint8_t byUp) {
    return StoreSlider(nLowest, nHighest, byDown, byUp, &m_nBrightMin, &m_nBrightMax, &m_byBrightLow, &m_byBrightHigh);
}

bool CTableMaping::SetContrastSlider(int nLowest, int nHighest, uint8_t byDown, uint8_t byUp) {
    return StoreSlider(nLowest, nHighest, byDown, byUp, &m_nContrastMin, &m_nContrastMax, &m_byContrastLow,
                       &m_byContrastHigh);
}

bool CTableMaping::SetGammaSlider(int nLowest, int nHighest, uint8_t byDown, uint8_t byUp) {
    return StoreSlider(nLowest, nHighest, byDown, byUp, &m_nGammaMin, &m_nGammaMax, &m_byGammaLow, &m_byGammaHigh);
}

bool CTableMaping::SetSaturateSlider(int nLowest, int nHighest, uint8_t byDown, uint8_t byUp) {
    return StoreSlider(nLowest, nHighest, byDown, byUp, &m_nSaturateMin, &m_nSaturateMax, &m_bySaturateLow,
                       &m_bySaturateHigh);
}

bool CTableMaping::SetColorBalanceSlider(int nLowest, int nHighest, uint8_t byChannel, uint8_t byDown, uint8_t byUp) {
    if (nLowest >= nHighest)
        return false;
    switch (byChannel) {
    case MAP_CHANNEL_RED:
        return StoreSlider(nLowest, nHighest, byDown, byUp, &m_nRedMin, &m_nRedMax, &m_byRedLow, &m_byRedHigh);
    case MAP_CHANNEL_GREEN:
        return StoreSlider(nLowest, nHighest, byDown, byUp, &m_nGreenMin, &m_nGreenMax, &m_byGreenLow, &m_byGreenHigh);
    case MAP_CHANNEL_BLUE:
        return StoreSlider(nLowest, nHighest, byDown, byUp, &m_nBlueMin, &m_nBlueMax, &m_byBlueLow, &m_byBlueHigh);
    default: return false;
    }
}

// ------------------------------------------------------------ the curves

void CTableMaping::SetBrightTable(int nValue) {
    m_MapTable.ModifyBrightTable(GetRealBright(nValue));
}

void CTableMaping::SetContrastTable(int nValue) {
    m_MapTable.ModifyContrastTable(GetRealContrast(nValue));
}

void CTableMaping::SetColorBalanceTable(int nValue, uint8_t byChannel) {
    // With channels 0..2 only, this test drops every other channel before a table is touched.
    // Without it, GetRealColorBalance's 128 would reach ModifyColorBalanceTable for that channel.
    if (byChannel > MAP_CHANNEL_BLUE)
        return;
    m_MapTable.ModifyColorBalanceTable(GetRealColorBalance(nValue, byChannel), byChannel);
}

void CTableMaping::SetGammaTable(int nValue) {
    m_MapTable.ModifyGammaTable(GetRealGamma(nValue));
}

void CTableMaping::SetGammaTableByfloat(int nValue) {
    // Gamma x 100 becomes a double, so 150 gives 1.5 and 100 gives 1.0. The double overload of
    // ModifyGammaTable is called, bypassing the gamma slider range and its clamp.
    m_MapTable.ModifyGammaTable(nValue / 100.0);
}

int CTableMaping::SetSaturateTable(int nValue) {
    // The saturation byte comes from the saturation range, set with SetSaturateSlider; the default
    // is -100..100 onto 0..255.
    const uint8_t bySetting = GetRealValue(nValue, m_nSaturateMin, m_nSaturateMax, m_bySaturateLow, m_bySaturateHigh);
    // Any nonzero result from MakeSaturationTable counts as a built curve and gives 1.
    return m_Saturation.MakeSaturationTable(bySetting) != 0 ? 1 : 0;
}

void CTableMaping::ResetAllTable() {
    m_MapTable.ResetAll();
}

// ------------------------------------------------------------ the images

bool CTableMaping::MapTableImage(const tagBITMAP& bmSrc, tagBITMAP& bmDst) {
    // Both checks come before MapTableToImage, so a refused call touches no pixel.
    if (!IsUsablePair(bmSrc, bmDst) || !m_MapTable.HasTables())
        return false;
    m_MapTable.MapTableToImage(bmSrc.bmBits, bmDst.bmBits, static_cast<uint64_t>(bmSrc.bmHeight),
                               static_cast<uint64_t>(bmSrc.bmWidth), static_cast<uint64_t>(bmSrc.bmWidthBytes), 8);
    return true;
}

int64_t CTableMaping::ApplySaturate(const tagBITMAP& bmSrc, tagBITMAP& bmDst) {
    // Width, height and stride are read from bmDst. IsUsablePair has already made them equal to
    // bmSrc's.
    if (!IsUsablePair(bmSrc, bmDst))
        return 0;
    // Offsets 2, 1, 0: red, green and blue of a pixel stored blue, green, red.
    return m_Saturation.DoImageSaturation(bmSrc.bmBits, bmDst.bmBits, static_cast<uint64_t>(bmDst.bmHeight),
                                          static_cast<uint64_t>(bmDst.bmWidth),
                                          static_cast<uint64_t>(bmDst.bmWidthBytes), 3, 2, 1, 0);
}

int64_t CTableMaping::MapAndSaturate(const tagBITMAP& bmSrc, tagBITMAP& bmDst) {
    if (!IsUsablePair(bmSrc, bmDst) || !m_MapTable.HasTables())
        return 0;
    // GetByteTables fills a local array, one 256-byte table per place in the pixel.
    // DoMappedSaturation applies these tables in the same walk as the saturation curve.
    uint8_t byLut[3][256];
    m_MapTable.GetByteTables(byLut);
    return m_Saturation.DoMappedSaturation(bmSrc.bmBits, bmDst.bmBits, static_cast<uint64_t>(bmDst.bmHeight),
                                           static_cast<uint64_t>(bmDst.bmWidth),
                                           static_cast<uint64_t>(bmDst.bmWidthBytes), 3, 2, 1, 0, byLut);
}

void ApplyTableMap(tagBITMAP* lpBmp, int16_t shBrightness, int16_t shContrast, int16_t shRed, int16_t shGreen,
                   int16_t shBlue, int16_t shGamma, int16_t shSaturation) {
    // The object is built afresh on each call, so every slider uses the default -100..100 range
    // and the tables start from the identity. No setting carries over between calls.
    CTableMaping tableMaping;

    tableMaping.SetBrightTable(shBrightness);
    tableMaping.SetContrastTable(shContrast);
    tableMaping.SetColorBalanceTable(shRed, MAP_CHANNEL_RED);
    tableMaping.SetColorBalanceTable(shGreen, MAP_CHANNEL_GREEN);
    tableMaping.SetColorBalanceTable(shBlue, MAP_CHANNEL_BLUE);
    tableMaping.SetGammaTableByfloat(shGamma);
    MYTRACE("In ApplyTableMap(), shGamma = %d,\n", shGamma);

    // A saturation curve that changes colours takes the tone tables along in
    // its own walk over the pixels; otherwise the tables are mapped alone
    // (identity tables leave the image untouched) and the neutral curve
    // writes nothing. Without a curve (its arrays could not be had) the
    // saturation refuses to run and the tables are mapped alone too.
    // With the AVX-512 byte permutes the tables cost little as a pass of
    // their own, less than they add to the saturation walk, so there the
    // image is mapped first and then saturated (the same bytes).
    const bool bHasCurve = tableMaping.SetSaturateTable(shSaturation) != 0;
    // The terms are tested in order, so MapAndSaturate runs only after every other condition
    // holds. On AVX-512 VBMI, or with a neutral or missing curve, bFused is false and the two
    // separate passes below run.
    const bool bFused = lpBmp != nullptr && bHasCurve && !tableMaping.IsSaturationNeutral() &&
                        VlActiveVectorLevel() < EVlVectorLevel::Avx512Vbmi &&
                        tableMaping.MapAndSaturate(*lpBmp, *lpBmp) != 0;

    // When bFused is true, the || stops at bFused, so MapTableImage does not map the
    // already-mapped pixels a second time.
    bool bSucc = lpBmp != nullptr && (bFused || tableMaping.MapTableImage(*lpBmp, *lpBmp));
    MYTRACE("In ApplyTableMap(), after MapTableImage(), bSucc = %d,\n", bSucc ? 1 : 0);

    // The same short-circuit keeps the fused pixels from being saturated twice. bSucc is
    // overwritten, so the last trace line reports only this stage.
    bSucc = lpBmp != nullptr && (bFused || tableMaping.ApplySaturate(*lpBmp, *lpBmp) != 0);
    MYTRACE("In ApplyTableMap(), after ApplySaturate(), bSucc = %d,\n", bSucc ? 1 : 0);
}
