// Tone curve tables: building, combining and mapping 24-bit images.
#include "MapTable.h"

#include <cmath>
#include <new>

#include "MapTableBuilds.h"
#include "VectorKernel.h"

namespace {

// The exponent window of the gamma-value curve. Outside it the curve gets a
// polynomial toe over its first 32 entries. The bounds and the toe's
// coefficients are single-precision constants widened to double.
constexpr double kPowerPathHigh = static_cast<double>(1.415f);
constexpr double kPowerPathLow = static_cast<double>(0.7067f);
constexpr double kToeC1 = static_cast<double>(1.4f);
constexpr double kToeC2 = static_cast<double>(2.3375f);
constexpr double kToeC3 = static_cast<double>(6.7734f);
constexpr uint64_t kToeEntries = 32;

}  // namespace

void MapRowsBaseline(const uint8_t (*lpLut)[256], const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwRows,
                     uint64_t dwWidth, uint64_t dwStride) {
    for (uint64_t r = 0; r < dwRows; ++r, lpSrc += dwStride, lpDst += dwStride) {
        const uint8_t* lpS = lpSrc;
        uint8_t* lpD = lpDst;
        for (uint64_t x = 0; x < dwWidth; ++x, lpS += 3, lpD += 3) {
            const uint8_t by0 = lpS[0], by1 = lpS[1], by2 = lpS[2];
            lpD[0] = lpLut[0][by0];
            lpD[1] = lpLut[1][by1];
            lpD[2] = lpLut[2][by2];
        }
    }
}

CMapingTable::CMapingTable()
    : m_wBits(0), m_wMaxValue(0), m_dwTableSize(0), m_lpBalance{nullptr, nullptr, nullptr}, m_lpBright(nullptr),
      m_lpContrast(nullptr), m_lpGamma(nullptr), m_lpOutput{nullptr, nullptr, nullptr} {
    // A failed allocation leaves the object without tables; every operation
    // checks for that, so the result needs no handling here.
    CreateTableData(128, 128, 128, 128, 128, 128, 8);
}

CMapingTable::~CMapingTable() {
    Release();
}

void CMapingTable::Release() {
    m_lpTableBuffer.reset();
    for (int c = 0; c < 3; ++c) {
        m_lpBalance[c] = nullptr;
        m_lpOutput[c] = nullptr;
    }
    m_lpBright = nullptr;
    m_lpContrast = nullptr;
    m_lpGamma = nullptr;
}

uint8_t CMapingTable::CreateTableData(uint8_t byBright, uint8_t byContrast, uint8_t byGamma, uint8_t byRed,
                                      uint8_t byGreen, uint8_t byBlue, uint8_t byDepth) {
    const uint8_t byRet = CreatTable(byDepth);
    if (byRet != MAP_TABLE_OK)
        return byRet;

    MakeBrightnessTable(m_lpBright, byBright);
    MakeContrastTable(m_lpContrast, byContrast);
    MakeGammaTable(m_lpGamma, byGamma);
    MakeGammaTable(m_lpBalance[MAP_CHANNEL_RED], byRed);
    MakeGammaTable(m_lpBalance[MAP_CHANNEL_GREEN], byGreen);
    MakeGammaTable(m_lpBalance[MAP_CHANNEL_BLUE], byBlue);
    CombineTable();
    return MAP_TABLE_OK;
}

uint8_t CMapingTable::CreatTable(uint16_t wBits) {
    uint16_t wDepth = wBits;
    if (wDepth > 16)
        wDepth = 16;
    if (wDepth <= 7)
        wDepth = 8;
    const uint64_t dwSize = static_cast<uint64_t>(std::pow(2.0, wDepth));

    // Allocate before touching any member, so a failure keeps the old tables.
    std::unique_ptr<uint16_t[]> lpBuffer(new (std::nothrow) uint16_t[9 * dwSize]);
    if (!lpBuffer)
        return MAP_TABLE_NO_MEMORY;

    m_wBits = wDepth;
    m_dwTableSize = dwSize;
    m_wMaxValue = static_cast<uint16_t>(dwSize - 1);
    m_lpTableBuffer = std::move(lpBuffer);

    // Order in the block: balance 0..2, brightness, contrast, gamma, output 0..2.
    uint16_t* lpTable = m_lpTableBuffer.get();
    for (int c = 0; c < 3; ++c, lpTable += dwSize)
        m_lpBalance[c] = lpTable;
    m_lpBright = lpTable;
    lpTable += dwSize;
    m_lpContrast = lpTable;
    lpTable += dwSize;
    m_lpGamma = lpTable;
    lpTable += dwSize;
    for (int c = 0; c < 3; ++c, lpTable += dwSize)
        m_lpOutput[c] = lpTable;

    ResetAll();
    return MAP_TABLE_OK;
}

void CMapingTable::ResetAll() {
    if (!m_lpTableBuffer)
        return;
    uint16_t* lpTable = m_lpTableBuffer.get();
    for (int t = 0; t < 9; ++t, lpTable += m_dwTableSize) {
        for (uint64_t i = 0; i < m_dwTableSize; ++i)
            lpTable[i] = static_cast<uint16_t>(i);
    }
}

void CMapingTable::ModifyBrightTable(uint8_t bySetting) {
    if (!m_lpTableBuffer)
        return;
    MakeBrightnessTable(m_lpBright, bySetting);
    CombineTable();
}

void CMapingTable::ModifyContrastTable(uint8_t bySetting) {
    if (!m_lpTableBuffer)
        return;
    MakeContrastTable(m_lpContrast, bySetting);
    CombineTable();
}

void CMapingTable::ModifyGammaTable(uint8_t bySetting) {
    if (!m_lpTableBuffer)
        return;
    MakeGammaTable(m_lpGamma, bySetting);
    CombineTable();
}

void CMapingTable::ModifyGammaTable(double dGamma) {
    if (!m_lpTableBuffer)
        return;
    MakeGammaTable(m_lpGamma, dGamma);
    CombineTable();
}

void CMapingTable::ModifyColorBalanceTable(uint8_t bySetting, uint8_t byChannel) {
    if (!m_lpTableBuffer || byChannel > MAP_CHANNEL_BLUE)
        return;
    MakeBrightnessTable(m_lpBalance[byChannel], bySetting);
    CombineTable();
}

void CMapingTable::CombineTable() {
    if (!m_lpTableBuffer)
        return;
    // Gamma first, then brightness, contrast and the channel's balance. Every
    // curve holds values in 0..max only, so each lookup stays in its table.
    for (uint64_t i = 0; i < m_dwTableSize; ++i) {
        const uint16_t wK = m_lpContrast[m_lpBright[m_lpGamma[i]]];
        m_lpOutput[0][i] = m_lpBalance[0][wK];
        m_lpOutput[1][i] = m_lpBalance[1][wK];
        m_lpOutput[2][i] = m_lpBalance[2][wK];
    }
}

uint16_t CMapingTable::StoreEntry(double dValue) const {
    if (!(dValue >= 0.0))
        return 0;
    if (dValue >= m_wMaxValue)
        return m_wMaxValue;
    return static_cast<uint16_t>(dValue);
}

void CMapingTable::MakeBrightnessTable(uint16_t* lpTable, uint8_t bySetting) const {
    if (!lpTable || !m_lpTableBuffer)
        return;
    const int nMax = m_wMaxValue;
    if (bySetting == 128) {
        for (int i = 0; i <= nMax; ++i)
            lpTable[i] = static_cast<uint16_t>(i);
    } else if (bySetting < 128) {
        // Shift down by half the distance from 128 at depth 8 (remainder dropped).
        const int nShift = ((128 - bySetting) * m_wBits) / 16;
        for (int i = 0; i <= nMax; ++i)
            lpTable[i] = static_cast<uint16_t>(i < nShift ? 0 : i - nShift);
    } else {
        const int nShift = ((bySetting - 128) * m_wBits) / 16;
        for (int i = 0; i <= nMax; ++i)
            lpTable[i] = static_cast<uint16_t>(i < nMax - nShift ? i + nShift : nMax);
    }
}

void CMapingTable::MakeContrastTable(uint16_t* lpTable, uint8_t bySetting) const {
    if (!lpTable || !m_lpTableBuffer)
        return;
    const int nMax = m_wMaxValue;
    if (bySetting == 128) {
        for (int i = 0; i <= nMax; ++i)
            lpTable[i] = static_cast<uint16_t>(i);
    } else if (bySetting < 128) {
        // Flatter: a straight line from s to max - s, slope and points in
        // single precision, rounded by adding 0.5 in double.
        const int nShift = ((128 - bySetting) * m_wBits) / 16;
        const float fRatio = static_cast<float>(nMax - 2 * nShift) / static_cast<float>(nMax);
        for (int i = 0; i <= nMax; ++i) {
            const float fValue = static_cast<float>(nShift) + fRatio * static_cast<float>(i);
            lpTable[i] = StoreEntry(static_cast<double>(fValue) + 0.5);
        }
    } else {
        // Steeper: 0 below s, max from max - s on, a single-precision line between.
        const int nShift = ((bySetting - 128) * m_wBits) / 16;
        const int nEnd = nMax - nShift;
        const float fRatio = static_cast<float>(nMax) / static_cast<float>(nMax - 2 * nShift);
        for (int i = 0; i <= nMax; ++i) {
            if (i < nShift) {
                lpTable[i] = 0;
            } else if (i >= nEnd) {
                lpTable[i] = static_cast<uint16_t>(nMax);
            } else {
                const float fValue = static_cast<float>(i - nShift) * fRatio;
                lpTable[i] = StoreEntry(static_cast<double>(fValue) + 0.5);
            }
        }
    }
}

void CMapingTable::MakeGammaTable(uint16_t* lpTable, uint8_t bySetting) const {
    if (!lpTable || !m_lpTableBuffer)
        return;
    const int nMax = m_wMaxValue;
    // Single-precision exponent: 3.0 at 0 down to 1 at 128, then 0.9875 at
    // 129 down to 0.2 at 255.
    float fPower = 1.0f;
    if (bySetting < 128) {
        fPower = static_cast<float>(128 - bySetting) / 64.0f + 1.0f;
    } else if (bySetting > 128) {
        fPower = static_cast<float>(255 - bySetting) / 160.0f + 0.2f;
    }
    if (fPower == 1.0f) {
        for (int i = 0; i <= nMax; ++i)
            lpTable[i] = static_cast<uint16_t>(i);
        return;
    }
    const double dPower = fPower;
    const double dMax = nMax;
    for (int i = 0; i <= nMax; ++i) {
        const float fX = static_cast<float>(i) / static_cast<float>(nMax);
        lpTable[i] = StoreEntry(std::pow(static_cast<double>(fX), dPower) * dMax);
    }
}

void CMapingTable::MakeGammaTable(uint16_t* lpTable, double dGamma) const {
    if (!lpTable || !m_lpTableBuffer)
        return;
    const int nMax = m_wMaxValue;
    const double dMax = nMax;
    // No curve exists for a negative gamma; the identity leaves the image as it is.
    if (!(dGamma >= 0.0)) {
        for (int i = 0; i <= nMax; ++i)
            lpTable[i] = static_cast<uint16_t>(i);
        return;
    }
    const double dPower = 1.0 / dGamma;
    if (dPower < kPowerPathHigh && dPower > kPowerPathLow) {
        for (int i = 0; i <= nMax; ++i)
            lpTable[i] = StoreEntry(std::pow(i / dMax, dPower) * dMax);
        return;
    }
    // Steep or flat power curves get a cubic toe over the first 32 entries,
    // scaled to meet the power curve's value at entry 32.
    const double dToeEnd = std::pow(static_cast<double>(kToeEntries) / dMax, dPower) * dMax;
    for (int i = 0; i <= nMax; ++i) {
        const double dX = i / dMax;
        if (static_cast<uint64_t>(i) < kToeEntries) {
            const double dY = kToeC1 * dX - kToeC2 * std::pow(dX, 2.0) - kToeC3 * std::pow(dX, 3.0);
            lpTable[i] = StoreEntry(dMax * dY / 32.0 * dToeEnd);
        } else {
            lpTable[i] = StoreEntry(std::pow(dX, dPower) * dMax);
        }
    }
}

void CMapingTable::GetByteTables(uint8_t byLut[3][256]) const {
    if (!m_lpTableBuffer)
        return;
    for (int i = 0; i < 256; ++i) {
        byLut[0][i] = static_cast<uint8_t>(m_lpOutput[MAP_CHANNEL_BLUE][i] & 0xFF);
        byLut[1][i] = static_cast<uint8_t>(m_lpOutput[MAP_CHANNEL_GREEN][i] & 0xFF);
        byLut[2][i] = static_cast<uint8_t>(m_lpOutput[MAP_CHANNEL_RED][i] & 0xFF);
    }
}

void CMapingTable::MapTableToImage(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwRows, uint64_t dwWidth,
                                   uint64_t dwStride, uint8_t byDepth) const {
    if (byDepth != 8 || !m_lpTableBuffer || !lpSrc || !lpDst)
        return;

    // One byte lookup per byte.
    uint8_t byLut[3][256];
    GetByteTables(byLut);
    // Identity tables change nothing in place.
    bool bIdentity = true;
    for (int i = 0; i < 256 && bIdentity; ++i)
        bIdentity = byLut[0][i] == i && byLut[1][i] == i && byLut[2][i] == i;
    if (bIdentity && lpSrc == lpDst)
        return;

    static const CVlKernel<VlMapRowsFn> kMapRows(MapRowsBaseline, nullptr, VL_VECTOR_BUILD(MapRowsAvx512));
    kMapRows.Active()(byLut, lpSrc, lpDst, dwRows, dwWidth, dwStride);
}
