// The model behind the built-in colour table Kelmo_CMPBcd and the writer of
// its source file. Shared by the generator program (GenClrTable.cpp), which
// the build runs to make ClrTable.cpp in the build folder, and the tests that
// check the table against the model.
//
// The model, per output channel c (red, green, blue of an entry), for the
// grid point with red, green, blue indices i, j, k (0..32):
//
//   entry_c = T_c(i/32, j/32, k/32) + (grey_c(m) - D_c(m/32)) * (1 - (M - m)/32)
//
//   T_c  trilinear blend of channel c of the eight corner colours over the
//        unit cube;
//   D_c  T_c along the diagonal, D_c(s) = T_c(s, s, s);
//   m, M the smallest and the largest of i, j, k: the point's grey level and
//        (M - m) its chroma extent.
//
// The second term carries the calibrated grey axis into the cube: it is the
// grey axis' deviation from the plain blend at the point's grey level, fading
// out linearly as the colour moves away from grey. On the grey axis (M = m) the
// entry is exactly grey_c(m); at the six chromatic corners (M - m = 32) the
// term vanishes and at black and white the deviation is 0, so all eight
// corners are exact. Near white this pulls pale colours down with the grey
// axis (the entry at (31, 32, 32) is about (247, 253, 253), not the plain
// blend's (249, 255, 254)). The value is rounded to the nearest byte and
// clamped to 0..255. Both terms change by a bounded amount per grid step (the
// blend by at most 255/32 per step and axis, the grey term by the grey axis'
// steps), which the test checks as a bound on neighbouring entries.
#ifndef VL_IMAGING_GEN_CLRTABLEMODEL_H
#define VL_IMAGING_GEN_CLRTABLEMODEL_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace VlClrTableModel {

constexpr int kGrid = 33;
constexpr int kEntryCount = kGrid * kGrid * kGrid;
constexpr int kTableBytes = kEntryCount * 3 + 2;  // 2 trailing bytes, never read

// Corner colours, indexed [red bit][green bit][blue bit] of the input corner;
// each holds the corrected red, green and blue.
static const double kCorner[2][2][2][3] = {
    // red 0
    {{{0, 0, 0} /* black */, {5, 28, 254} /* blue */}, {{57, 245, 1} /* green */, {58, 255, 237} /* cyan */}},
    // red 1
    {{{255, 6, 17} /* red */, {246, 13, 254} /* magenta */}, {{254, 254, 6} /* yellow */, {255, 255, 255} /* white */}},
};

// Calibrated grey axis: grid point (n, n, n) -> red, green, blue.
static const int kGrey[kGrid][3] = {
    {0, 0, 0},       {4, 4, 5},       {8, 8, 8},       {12, 12, 12},    {17, 16, 16},    {22, 20, 20},
    {28, 26, 24},    {34, 31, 29},    {43, 40, 36},    {55, 52, 48},    {67, 63, 60},    {78, 74, 71},
    {89, 85, 82},    {101, 97, 93},   {112, 108, 104}, {121, 118, 114}, {129, 126, 122}, {136, 134, 129},
    {144, 141, 136}, {151, 148, 143}, {158, 155, 151}, {165, 162, 158}, {173, 169, 166}, {180, 177, 173},
    {188, 184, 181}, {197, 193, 190}, {206, 202, 199}, {214, 211, 208}, {223, 219, 217}, {231, 229, 227},
    {240, 237, 237}, {247, 245, 245}, {255, 255, 255},
};

// Trilinear blend of channel c at (u, v, w) in [0, 1]^3 (red, green, blue).
inline double Trilinear(int c, double u, double v, double w) {
    double dSum = 0.0;
    for (int r = 0; r < 2; ++r)
        for (int g = 0; g < 2; ++g)
            for (int b = 0; b < 2; ++b) {
                const double dWeight = (r ? u : 1.0 - u) * (g ? v : 1.0 - v) * (b ? w : 1.0 - w);
                dSum += dWeight * kCorner[r][g][b][c];
            }
    return dSum;
}

// Channel c of the model at grid point (i, j, k).
inline double ModelValue(int c, int i, int j, int k) {
    const double dScale = 1.0 / (kGrid - 1);
    int m = i < j ? i : j;
    if (k < m)
        m = k;
    int M = i > j ? i : j;
    if (k > M)
        M = k;
    const double dGreyLevel = m * dScale;
    const double dDeviation = kGrey[m][c] - Trilinear(c, dGreyLevel, dGreyLevel, dGreyLevel);
    const double dFade = 1.0 - (M - m) * dScale;
    return Trilinear(c, i * dScale, j * dScale, k * dScale) + dDeviation * dFade;
}

// Fills lpTable (kTableBytes bytes) with the model: entry (r, g, b) at byte
// (b * 1089 + g * 33 + r) * 3, followed by the two trailing zero bytes.
inline void BuildTable(uint8_t* lpTable) {
    for (int b = 0; b < kGrid; ++b)
        for (int g = 0; g < kGrid; ++g)
            for (int r = 0; r < kGrid; ++r)
                for (int c = 0; c < 3; ++c) {
                    long nValue = std::lround(ModelValue(c, r, g, b));
                    if (nValue < 0)
                        nValue = 0;
                    if (nValue > 255)
                        nValue = 255;
                    lpTable[(b * kGrid * kGrid + g * kGrid + r) * 3 + c] = static_cast<uint8_t>(nValue);
                }
    lpTable[kTableBytes - 2] = 0;
    lpTable[kTableBytes - 1] = 0;
}

// The complete text of the generated ClrTable.cpp for the given table.
inline std::string WriteTableSource(const uint8_t* lpTable) {
    std::string strOut;
    strOut.reserve(460000);
    strOut += "// The built-in colour table Kelmo_CMPBcd: 33 x 33 x 33 entries of corrected\n"
              "// red, green, blue, red index fastest, then green, then blue, followed by two\n"
              "// bytes that nothing reads. Generated by imaging/gen/GenClrTable from the\n"
              "// model in imaging/gen/ClrTableModel.h at build time; change the model,\n"
              "// not this file.\n"
              "#include \"ClrCvt.h\"\n"
              "\n"
              "extern const uint8_t Kelmo_CMPBcd[VL_CLR_TABLE_BYTES] = {\n";
    char szLine[16];
    for (int b = 0; b < kGrid; ++b)
        for (int g = 0; g < kGrid; ++g) {
            std::snprintf(szLine, sizeof(szLine), "// b%d g%d\n", b, g);
            strOut += szLine;
            for (int r = 0; r < kGrid; ++r) {
                const uint8_t* lpEntry = lpTable + (b * kGrid * kGrid + g * kGrid + r) * 3;
                std::snprintf(szLine, sizeof(szLine), "%d,%d,%d,", lpEntry[0], lpEntry[1], lpEntry[2]);
                strOut += szLine;
                strOut += (r % 11 == 10) ? "\n" : " ";
            }
        }
    std::snprintf(szLine, sizeof(szLine), "%d,%d\n", lpTable[kTableBytes - 2], lpTable[kTableBytes - 1]);
    strOut += "// trailing bytes\n";
    strOut += szLine;
    strOut += "};\n";
    return strOut;
}

}  // namespace VlClrTableModel

#endif  // VL_IMAGING_GEN_CLRTABLEMODEL_H
