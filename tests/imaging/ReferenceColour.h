// Plain reference versions of the colour conversion, the resin texture and
// the geometry helpers, written straight from their formulas with clear loops
// and no precomputed tables. The tests compare the production code with them
// byte for byte.
#ifndef VL_TESTS_IMAGING_REFERENCECOLOUR_H
#define VL_TESTS_IMAGING_REFERENCECOLOUR_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace VlRef {

// ---- colour conversion -----------------------------------------------------

// Interpolated table entry (red, green, blue) of an input colour.
inline void Interp(const uint8_t* lpTable, int nRed, int nGreen, int nBlue, uint8_t lpOut[3]) {
    // Channels are taken in red, green, blue order. Each splits into a grid cell i = value / 8 and
    // a fraction f = value % 8 out of 8 steps.
    const int nIn[3] = {nRed, nGreen, nBlue};
    int i[3];
    int f[3];
    for (int c = 0; c < 3; ++c) {
        i[c] = nIn[c] / 8;
        f[c] = nIn[c] % 8;
        // 255 would otherwise sit in cell 31 with fraction 7. Fraction 8 puts it exactly on grid
        // node 32, the last of the 33 nodes on each axis.
        if (nIn[c] == 255)
            f[c] = 8;
    }
    const int fr = f[0], fg = f[1], fb = f[2];
    // The four weights always sum to 8, which is the divisor used at the end.
    int w[4];
    int v1[3];  // second vertex as grid offsets (r, g, b) from V0
    int v2[3];
    // Six branches pick the cell's tetrahedron from the order of the three fractions; a tie goes
    // to the first branch whose test holds. w0 is 8 minus the largest fraction, w1 and w2 are the
    // gaps down that order, and w3 is the smallest fraction. v1 steps one node along the largest
    // fraction's axis; v2 steps along the two largest.
    if (fr >= fg && fg >= fb) {
        w[0] = 8 - fr;
        w[1] = fr - fg;
        w[2] = fg - fb;
        w[3] = fb;
        v1[0] = 1;
        v1[1] = 0;
        v1[2] = 0;
        v2[0] = 1;
        v2[1] = 1;
        v2[2] = 0;
    } else if (fr >= fg && fg < fb && fr >= fb) {
        w[0] = 8 - fr;
        w[1] = fr - fb;
        w[2] = fb - fg;
        w[3] = fg;
        v1[0] = 1;
        v1[1] = 0;
        v1[2] = 0;
        v2[0] = 1;
        v2[1] = 0;
        v2[2] = 1;
    } else if (fr >= fg && fg < fb && fr < fb) {
        w[0] = 8 - fb;
        w[1] = fb - fr;
        w[2] = fr - fg;
        w[3] = fg;
        v1[0] = 0;
        v1[1] = 0;
        v1[2] = 1;
        v2[0] = 1;
        v2[1] = 0;
        v2[2] = 1;
    } else if (fr < fg && fr >= fb) {
        w[0] = 8 - fg;
        w[1] = fg - fr;
        w[2] = fr - fb;
        w[3] = fb;
        v1[0] = 0;
        v1[1] = 1;
        v1[2] = 0;
        v2[0] = 1;
        v2[1] = 1;
        v2[2] = 0;
    } else if (fr < fg && fr < fb && fg >= fb) {
        w[0] = 8 - fg;
        w[1] = fg - fb;
        w[2] = fb - fr;
        w[3] = fr;
        v1[0] = 0;
        v1[1] = 1;
        v1[2] = 0;
        v2[0] = 0;
        v2[1] = 1;
        v2[2] = 1;
    } else {
        w[0] = 8 - fb;
        w[1] = fb - fg;
        w[2] = fg - fr;
        w[3] = fr;
        v1[0] = 0;
        v1[1] = 0;
        v1[2] = 1;
        v2[0] = 0;
        v2[1] = 1;
        v2[2] = 1;
    }
    // V0 is the cell's corner and V3 the opposite corner, one node up on every axis.
    const int vert[4][3] = {{i[0], i[1], i[2]},
                            {i[0] + v1[0], i[1] + v1[1], i[2] + v1[2]},
                            {i[0] + v2[0], i[1] + v2[1], i[2] + v2[2]},
                            {i[0] + 1, i[1] + 1, i[2] + 1}};
    for (int c = 0; c < 3; ++c) {
        int nSum = 0;
        for (int k = 0; k < 4; ++k) {
            // Entries are three bytes each, with the red index varying fastest, then green, then
            // blue; 1089 is 33 × 33. For white (255, 255, 255) the first branch gives weights 0,
            // 0, 0, 8 on node (32, 32, 32), so the output is exactly that node's entry.
            const int nByte = (vert[k][2] * 1089 + vert[k][1] * 33 + vert[k][0]) * 3;
            nSum += w[k] * lpTable[nByte + c];
        }
        // Integer division truncates.
        lpOut[c] = static_cast<uint8_t>(nSum / 8);
    }
}

// Byte positions of red, green, blue and the pixel size of a pixel-order mode.
struct tagPIXEL_ORDER {
    int nBpp;
    int nRed;
    int nGreen;
    int nBlue;
};

// Unknown modes fall back to three-byte pixels with blue at byte 0 and red at byte 2. In the
// four-byte modes, 2 and 5 never read byte 3, and 3 and 6 never read byte 0.
inline tagPIXEL_ORDER PixelOrder(int nMode) {
    switch (nMode) {
    case 2: return {4, 2, 1, 0};
    case 3: return {4, 3, 2, 1};
    case 4: return {3, 0, 1, 2};
    case 5: return {4, 0, 1, 2};
    case 6: return {4, 1, 2, 3};
    default: return {3, 2, 1, 0};
    }
}

// Whole conversion; lpTable null means plain inversion.
inline void Convert(const uint8_t* lpTable, const uint8_t* lpSrc, uint8_t* lpPlanes, uint64_t dwStride,
                    uint64_t dwWidth, uint64_t dwHeight, int nMode) {
    const tagPIXEL_ORDER order = PixelOrder(nMode);
    // Plane rows are rounded up to a multiple of 4 pixels, so width 5 gives 8; columns past the
    // width are never written. lpPlanes must hold three planes of dwPlaneStride × dwHeight bytes
    // each.
    const uint64_t dwPlaneStride = (dwWidth + 3) / 4 * 4;
    const uint64_t dwPlaneSize = dwPlaneStride * dwHeight;
    for (uint64_t y = 0; y < dwHeight; ++y)
        for (uint64_t x = 0; x < dwWidth; ++x) {
            const uint8_t* p = lpSrc + y * dwStride + x * order.nBpp;
            // Without a table the raw channels are used, so each plane is just the inverted bytes.
            uint8_t byEntry[3] = {p[order.nRed], p[order.nGreen], p[order.nBlue]};
            if (lpTable != nullptr)
                Interp(lpTable, p[order.nRed], p[order.nGreen], p[order.nBlue], byEntry);
            const uint64_t dwAt = y * dwPlaneStride + x;
            // Plane 0 takes the blue result, plane 1 green and plane 2 red, each stored as 255
            // minus the value.
            lpPlanes[dwAt] = static_cast<uint8_t>(255 - byEntry[2]);
            lpPlanes[dwPlaneSize + dwAt] = static_cast<uint8_t>(255 - byEntry[1]);
            lpPlanes[2 * dwPlaneSize + dwAt] = static_cast<uint8_t>(255 - byEntry[0]);
        }
}

// ---- resin texture ---------------------------------------------------------

inline int PreCurve(int i) {
    if (i == 0)
        return 0;
    if (i == 255)
        return 255;
    // The exponent 0.833f is widened to double, so it carries float rounding, and floor truncates
    // the result. Input 128 gives 255 × 0.502^0.833 ≈ 143.6, so 143.
    return static_cast<int>(std::floor(255.0 * std::pow(i / 255.0, static_cast<double>(0.833f))));
}

inline uint8_t Grey(const uint8_t* p) {
    // The weights 1, 6 and 3 on bytes 0, 1 and 2 sum to 10, so the result stays within 0..255.
    // Bytes {10, 20, 30} give (10 + 120 + 90) / 10 = 22.
    return static_cast<uint8_t>((p[0] + 6 * p[1] + 3 * p[2]) / 10);
}

// Error diffusion of a grey plane (in place). Rows of at least 4 pixels use
// the documented edge table; narrower rows let the columns inside the row
// take part with their weights, divisor = their sum, constant = half of it.
inline void ErrorDiffuse(std::vector<uint8_t>& vecPlane, int nWidth, int nHeight) {
    // Weights for the row two above and the row above (five columns centred on x), and for the two
    // pixels to the left in the current row.
    static const int kW2[5] = {1, 2, 4, 2, 1};
    static const int kW1[5] = {2, 4, 8, 4, 2};
    static const int kW0[2] = {4, 8};
    std::vector<std::vector<int>> vecErr(nHeight, std::vector<int>(nWidth, 0));
    for (int y = 0; y < nHeight; ++y)
        for (int x = 0; x < nWidth; ++x) {
            // The full weight sum is 10 + 20 + 12 = 42, and adding half of it rounds the quotient.
            int nLo = x - 2, nHi = x + 2, nDiv = 42, nAdd = 21;  // columns of the earlier rows
            if (nWidth >= 4) {
                // Each edge divisor is the sum of the weights that fall inside the row. At x = 0,
                // columns 0..2 give 7 + 14 = 21 and nothing lies to the left. At x = 1, 9 + 18 + 8
                // = 35.
                if (x == 0) {
                    nLo = 0;
                    nHi = 2;
                    nDiv = 21;
                    nAdd = 10;
                } else if (x == 1) {
                    nLo = 0;
                    nHi = 3;
                    nDiv = 35;
                    nAdd = 17;
                } else if (x == nWidth - 2) {
                    nLo = x - 2;
                    nHi = x + 1;
                    nDiv = 39;
                    nAdd = 19;
                } else if (x == nWidth - 1) {
                    nLo = x - 2;
                    nHi = x;
                    nDiv = 33;
                    nAdd = 16;
                }
            } else {
                // For a row of width 1 only column x counts, so the divisor is 4 + 8 = 12 and the
                // constant is 6.
                nLo = x - 2 < 0 ? 0 : x - 2;
                nHi = x + 2 > nWidth - 1 ? nWidth - 1 : x + 2;
                nDiv = 0;
                for (int c = nLo; c <= nHi; ++c)
                    nDiv += kW2[c - x + 2] + kW1[c - x + 2];
                for (int c = x - 2; c < x; ++c)
                    if (c >= 0)
                        nDiv += kW0[c - x + 2];
                nAdd = nDiv / 2;
            }
            int nSum = 0;
            for (int c = nLo; c <= nHi; ++c) {
                // In the first two rows the divisor stays the same even though the rows above are
                // skipped.
                if (y >= 2)
                    nSum += kW2[c - x + 2] * vecErr[y - 2][c];
                if (y >= 1)
                    nSum += kW1[c - x + 2] * vecErr[y - 1][c];
            }
            for (int c = x - 2; c < x; ++c)
                if (c >= 0)
                    nSum += kW0[c - x + 2] * vecErr[y][c];
            // A negative sum is divided toward zero, as C++ integer division does.
            const int nValue = (nSum + nAdd) / nDiv + PreCurve(vecPlane[y * nWidth + x]);
            // Values above 128 become 0 and carry value − 255 as error; other values become 255
            // and carry the value itself. A first pixel of 128 maps to 143 by PreCurve, so it
            // becomes 0 with error −112.
            if (nValue > 128) {
                vecPlane[y * nWidth + x] = 0;
                vecErr[y][x] = nValue - 255;
            } else {
                vecPlane[y * nWidth + x] = 255;
                vecErr[y][x] = nValue;
            }
        }
}

// ---- shared test images ----------------------------------------------------

inline std::vector<uint8_t> RandomBytes(size_t nCount, uint32_t dwSeed) {
    // The same seed gives the same bytes within one build. The standard fixes mt19937's sequence
    // but not how the distribution maps it to bytes.
    std::mt19937 gen(dwSeed);
    std::uniform_int_distribution<int> dist(0, 255);
    std::vector<uint8_t> vec(nCount);
    for (auto& by : vec)
        by = static_cast<uint8_t>(dist(gen));
    return vec;
}

}  // namespace VlRef

#endif  // VL_TESTS_IMAGING_REFERENCECOLOUR_H
