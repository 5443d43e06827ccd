// Lookup tables of the tone pass: colour balance, brightness, contrast and
// gamma curves built from setting bytes (128 neutral), folded into one output
// table per colour channel so that an image costs one lookup per byte.
#ifndef VL_IMAGING_MAPTABLE_H
#define VL_IMAGING_MAPTABLE_H

#include <cstdint>
#include <memory>

// Result codes of CreatTable and CreateTableData.
constexpr uint8_t MAP_TABLE_OK = 0;
constexpr uint8_t MAP_TABLE_NO_MEMORY = 3;

// Channels of the balance and output tables. Pixels are stored blue, green,
// red, so output table 0 maps byte 2 of a pixel, table 1 byte 1, table 2 byte 0.
constexpr uint8_t MAP_CHANNEL_RED = 0;
constexpr uint8_t MAP_CHANNEL_GREEN = 1;
constexpr uint8_t MAP_CHANNEL_BLUE = 2;

class CMapingTable {
public:
    // Builds 8-bit identity tables. When that allocation fails the object has
    // no tables (HasTables() false) and every operation below does nothing.
    CMapingTable();
    virtual ~CMapingTable();
    CMapingTable(const CMapingTable&) = delete;
    CMapingTable& operator=(const CMapingTable&) = delete;

    // Frees the tables and empties every table pointer; afterwards the object
    // behaves as one whose allocation failed.
    void Release();

    // Allocates tables of depth byDepth and builds the curves from the
    // brightness, contrast, byte-gamma and red/green/blue setting bytes (the
    // balance curves as byte gamma curves), then combines them. Returns
    // MAP_TABLE_OK or MAP_TABLE_NO_MEMORY (then nothing is built).
    uint8_t CreateTableData(uint8_t byBright, uint8_t byContrast, uint8_t byGamma, uint8_t byRed, uint8_t byGreen,
                            uint8_t byBlue, uint8_t byDepth);

    // Sets the depth (above 16 becomes 16, 7 or less becomes 8), allocates the
    // nine tables as one block and resets them to the identity. Returns
    // MAP_TABLE_OK, or MAP_TABLE_NO_MEMORY with the object left exactly as it
    // was (its old tables and depth, or none).
    uint8_t CreatTable(uint16_t wBits);

    // Every entry i of all nine tables, output tables included, becomes i.
    void ResetAll();

    // Rebuild one curve in place, then recombine the output tables.
    void ModifyBrightTable(uint8_t bySetting);
    void ModifyContrastTable(uint8_t bySetting);
    void ModifyGammaTable(uint8_t bySetting);
    void ModifyGammaTable(double dGamma);
    // Builds channel byChannel's balance as a brightness (offset) curve.
    // Channels other than 0, 1 and 2 are ignored.
    void ModifyColorBalanceTable(uint8_t bySetting, uint8_t byChannel);

    // Output table c, entry i = balance c[contrast[brightness[gamma[i]]]].
    void CombineTable();

    // Fill entries 0..max of lpTable with one curve. lpTable must hold the
    // object's table size; null is ignored. Every entry lies in 0..max.
    void MakeBrightnessTable(uint16_t* lpTable, uint8_t bySetting) const;
    void MakeContrastTable(uint16_t* lpTable, uint8_t bySetting) const;
    void MakeGammaTable(uint16_t* lpTable, uint8_t bySetting) const;
    // A gamma value below 0 (or not a number) has no curve: it gives the
    // identity. Gamma 0 gives 0 everywhere but the last entry.
    void MakeGammaTable(uint16_t* lpTable, double dGamma) const;

    // Maps dwRows rows of dwWidth 3-byte pixels (blue, green, red) from lpSrc
    // to lpDst through the output tables, taking the low byte of each entry.
    // Both pointers advance by dwStride per row; they may be the same buffer.
    // Only the pixel bytes of each row are read and written, never the
    // bytes past them. Does nothing unless byDepth is 8, the object has
    // tables and both pointers are set.
    void MapTableToImage(const uint8_t* lpSrc, uint8_t* lpDst, uint64_t dwRows, uint64_t dwWidth, uint64_t dwStride,
                         uint8_t byDepth) const;

    // The low bytes of the first 256 entries of the output tables, by byte
    // position in a blue, green, red pixel: byLut[0] blue, [1] green, [2] red.
    // Does nothing unless the object has tables.
    void GetByteTables(uint8_t byLut[3][256]) const;

    // Read access for callers that inspect the curves. Null when the object
    // has no tables or the channel is not 0, 1 or 2.
    bool HasTables() const { return m_lpTableBuffer != nullptr; }
    uint16_t GetBits() const { return m_wBits; }
    uint16_t GetMaxValue() const { return m_wMaxValue; }
    uint64_t GetTableSize() const { return m_dwTableSize; }
    const uint16_t* GetBalanceTable(uint8_t byChannel) const {
        return byChannel < 3 ? m_lpBalance[byChannel] : nullptr;
    }
    const uint16_t* GetBrightTable() const { return m_lpBright; }
    const uint16_t* GetContrastTable() const { return m_lpContrast; }
    const uint16_t* GetGammaTable() const { return m_lpGamma; }
    const uint16_t* GetOutputTable(uint8_t byChannel) const { return byChannel < 3 ? m_lpOutput[byChannel] : nullptr; }

private:
    // Stores a computed curve value: truncated toward zero and held to 0..max
    // (values below 0 and NaN give 0).
    uint16_t StoreEntry(double dValue) const;

    uint16_t m_wBits;
    uint16_t m_wMaxValue;
    uint64_t m_dwTableSize;
    std::unique_ptr<uint16_t[]> m_lpTableBuffer;
    uint16_t* m_lpBalance[3];
    uint16_t* m_lpBright;
    uint16_t* m_lpContrast;
    uint16_t* m_lpGamma;
    uint16_t* m_lpOutput[3];
};

#endif  // VL_IMAGING_MAPTABLE_H
