// Colour conversion through the built-in colour table (see ClrCvt.h).
//
// The hot loop does not follow the table-driven description literally but
// computes exactly the same bytes:
//  - each input byte is looked up once in a per-channel table giving its grid
//    offset and its fraction code, so index and tetrahedron need no shifts;
//  - the six tetrahedron cases are resolved once for all 9 x 9 x 9 fraction
//    triples into a small table of vertex offsets and weights (built from the
//    same case rules as Interp33To256C3, ties included);
//  - the colour table is widened once into 64-bit words holding red, green and
//    blue in 16-bit lanes, so the weighted sum of all three channels is four
//    multiplications of one word by a weight of 0..8. A lane never exceeds
//    8 x 255 = 2040, so nothing carries between lanes, and (sum >> 3) per lane
//    is the truncating division of the sum of products k x j.
//
// Where the processor has AVX2, ClrCvtAvx2.cpp converts 8 pixels at a time
// instead (same bytes; the tests run both builds over every colour).
#include "ClrCvt.h"

#include <cstddef>
#include <cstring>

#include "ClrCvtBuilds.h"
#include "VectorKernel.h"

namespace {

constexpr int kGrid = kVlClrGrid;
constexpr int kPlaneEntries = kVlClrPlaneEntries;
constexpr int kEntryCount = kGrid * kGrid * kGrid;  // 35937
constexpr uint32_t kCornerStep = kVlClrCornerStep;

// Grid index and fraction of an input byte: value >> 3 and value & 7, with
// 255 taken as index 31 plus a full step of 8 so that it lands exactly on
// grid point 32.
inline void SplitValue(int nValue, int& nIndex, int& nFrac) {
    nIndex = nValue >> 3;
    nFrac = nValue & 7;
    if (nValue == 255)
        nFrac = 8;
}

// One resolved tetrahedron: entry offsets of the second and third vertex from
// the first, and the four weights (0..8, sum 8).
struct tagTETRA {
    uint32_t dwStep1;
    uint32_t dwStep2;
    uint64_t dwWeight[4];
};

// Chooses the tetrahedron for the fractions of red, green and blue. The tests
// run in the documented order; ties go to the first matching case.
inline void ChooseTetra(int fr, int fg, int fb, int nStepR, int nStepG, int nStepB, int lpWeight[4], int& nStep1,
                        int& nStep2) {
    if (fr >= fg) {
        if (fg >= fb) {  // case 1
            lpWeight[0] = 8 - fr;
            lpWeight[1] = fr - fg;
            lpWeight[2] = fg - fb;
            lpWeight[3] = fb;
            nStep1 = nStepR;
            nStep2 = nStepR + nStepG;
        } else if (fr >= fb) {  // case 2
            lpWeight[0] = 8 - fr;
            lpWeight[1] = fr - fb;
            lpWeight[2] = fb - fg;
            lpWeight[3] = fg;
            nStep1 = nStepR;
            nStep2 = nStepR + nStepB;
        } else {  // case 3
            lpWeight[0] = 8 - fb;
            lpWeight[1] = fb - fr;
            lpWeight[2] = fr - fg;
            lpWeight[3] = fg;
            nStep1 = nStepB;
            nStep2 = nStepR + nStepB;
        }
    } else {
        if (fr >= fb) {  // case 4
            lpWeight[0] = 8 - fg;
            lpWeight[1] = fg - fr;
            lpWeight[2] = fr - fb;
            lpWeight[3] = fb;
            nStep1 = nStepG;
            nStep2 = nStepR + nStepG;
        } else if (fg >= fb) {  // case 5
            lpWeight[0] = 8 - fg;
            lpWeight[1] = fg - fb;
            lpWeight[2] = fb - fr;
            lpWeight[3] = fr;
            nStep1 = nStepG;
            nStep2 = nStepG + nStepB;
        } else {  // case 6
            lpWeight[0] = 8 - fb;
            lpWeight[1] = fb - fg;
            lpWeight[2] = fg - fr;
            lpWeight[3] = fr;
            nStep1 = nStepB;
            nStep2 = nStepG + nStepB;
        }
    }
}

// Tables of the fast path, built once from the built-in colour table. They
// are constant afterwards, so concurrent conversions may share them.
struct tagFAST_TABLES {
    // Per input byte: grid offset in entries (low 16 bits) plus the fraction
    // code (bits 16 and up): red fraction x 81, green x 9, blue x 1.
    uint32_t dwRed[256];
    uint32_t dwGreen[256];
    uint32_t dwBlue[256];
    tagTETRA tagTetra[9 * 9 * 9];
    uint64_t dwWide[kEntryCount];  // red | green << 16 | blue << 32

    explicit tagFAST_TABLES(const uint8_t* lpTable) {
        for (int v = 0; v < 256; ++v) {
            int nIndex = 0;
            int nFrac = 0;
            SplitValue(v, nIndex, nFrac);
            dwRed[v] = static_cast<uint32_t>(nIndex) | static_cast<uint32_t>(nFrac * 81) << 16;
            dwGreen[v] = static_cast<uint32_t>(nIndex * kGrid) | static_cast<uint32_t>(nFrac * 9) << 16;
            dwBlue[v] = static_cast<uint32_t>(nIndex * kPlaneEntries) | static_cast<uint32_t>(nFrac) << 16;
        }
        for (int fr = 0; fr <= 8; ++fr)
            for (int fg = 0; fg <= 8; ++fg)
                for (int fb = 0; fb <= 8; ++fb) {
                    int nWeight[4];
                    int nStep1 = 0;
                    int nStep2 = 0;
                    ChooseTetra(fr, fg, fb, 1, kGrid, kPlaneEntries, nWeight, nStep1, nStep2);
                    tagTETRA& t = tagTetra[fr * 81 + fg * 9 + fb];
                    t.dwStep1 = static_cast<uint32_t>(nStep1);
                    t.dwStep2 = static_cast<uint32_t>(nStep2);
                    for (int k = 0; k < 4; ++k)
                        t.dwWeight[k] = static_cast<uint64_t>(nWeight[k]);
                }
        for (int n = 0; n < kEntryCount; ++n) {
            const uint8_t* lpEntry = lpTable + 3 * n;
            dwWide[n] = static_cast<uint64_t>(lpEntry[0]) | static_cast<uint64_t>(lpEntry[1]) << 16 |
                        static_cast<uint64_t>(lpEntry[2]) << 32;
        }
    }
};

const tagFAST_TABLES& BuiltInFastTables() {
    static const tagFAST_TABLES s_tagTables(Kelmo_CMPBcd);
    return s_tagTables;
}

// Yellow, magenta, cyan of one colour packed as yellow | magenta << 8 | cyan << 16.
inline uint32_t InterpolateDyes(const tagFAST_TABLES& t, int nRed, int nGreen, int nBlue) {
    const uint32_t dwKey = t.dwRed[nRed] + t.dwGreen[nGreen] + t.dwBlue[nBlue];
    const tagTETRA& tetra = t.tagTetra[dwKey >> 16];
    const uint64_t* lpV0 = t.dwWide + (dwKey & 0xFFFF);
    const uint64_t dwSum = lpV0[0] * tetra.dwWeight[0] + lpV0[tetra.dwStep1] * tetra.dwWeight[1] +
                           lpV0[tetra.dwStep2] * tetra.dwWeight[2] + lpV0[kCornerStep] * tetra.dwWeight[3];
    const uint32_t dwRed = static_cast<uint32_t>(dwSum >> 3) & 0xFF;
    const uint32_t dwGreen = static_cast<uint32_t>(dwSum >> 19) & 0xFF;
    const uint32_t dwBlue = static_cast<uint32_t>(dwSum >> 35) & 0xFF;
    return (255 - dwBlue) | (255 - dwGreen) << 8 | (255 - dwRed) << 16;
}

// Table path for one pixel layout. The one-entry cache (last input colour and
// its dyes) starts from white and lives across rows.
template <int BPP, int RPOS, int GPOS, int BPOS>
void ConvertWithTable(const uint8_t* lpSrc, uint8_t* lpYellow, uint8_t* lpMagenta, uint8_t* lpCyan,
                      uint64_t dwSrcStride, uint64_t dwWidth, uint64_t dwHeight, uint64_t dwPlaneStride) {
    const tagFAST_TABLES& t = BuiltInFastTables();
    uint32_t dwLastKey = 0xFFFFFF;
    uint32_t dwLastDyes = InterpolateDyes(t, 255, 255, 255);

    for (uint64_t y = 0; y < dwHeight; ++y) {
        const uint8_t* lpPixel = lpSrc;
        for (uint64_t x = 0; x < dwWidth; ++x, lpPixel += BPP) {
            const int nRed = lpPixel[RPOS];
            const int nGreen = lpPixel[GPOS];
            const int nBlue = lpPixel[BPOS];
            const uint32_t dwKey = static_cast<uint32_t>(nRed | nGreen << 8 | nBlue << 16);
            if (dwKey != dwLastKey) {
                dwLastKey = dwKey;
                dwLastDyes = InterpolateDyes(t, nRed, nGreen, nBlue);
            }
            lpYellow[x] = static_cast<uint8_t>(dwLastDyes);
            lpMagenta[x] = static_cast<uint8_t>(dwLastDyes >> 8);
            lpCyan[x] = static_cast<uint8_t>(dwLastDyes >> 16);
        }
        lpSrc += dwSrcStride;
        lpYellow += dwPlaneStride;
        lpMagenta += dwPlaneStride;
        lpCyan += dwPlaneStride;
    }
}

// The table path of one pixel layout: the AVX2 build where the processor
// has one, else the portable loop.
template <int BPP, int RPOS, int GPOS, int BPOS>
void ConvertLayout(const uint8_t* lpSrc, uint8_t* lpYellow, uint8_t* lpMagenta, uint8_t* lpCyan, uint64_t dwSrcStride,
                   uint64_t dwWidth, uint64_t dwHeight, uint64_t dwPlaneStride) {
    static const CVlKernel<VlConvertPlanesFn> kConvert(ConvertWithTable<BPP, RPOS, GPOS, BPOS>,
                                                       VL_VECTOR_BUILD((ConvertWithTableAvx2<BPP, RPOS, GPOS, BPOS>)),
                                                       nullptr);
    kConvert.Active()(lpSrc, lpYellow, lpMagenta, lpCyan, dwSrcStride, dwWidth, dwHeight, dwPlaneStride);
}

// Plain inversion when no table is loaded.
void ConvertWithoutTable(const uint8_t* lpSrc, uint8_t* lpYellow, uint8_t* lpMagenta, uint8_t* lpCyan,
                         uint64_t dwSrcStride, uint64_t dwWidth, uint64_t dwHeight, uint64_t dwPlaneStride, int nBpp,
                         int nRedPos, int nGreenPos, int nBluePos) {
    uint8_t byInvert[256];
    for (int i = 0; i < 256; ++i)
        byInvert[i] = static_cast<uint8_t>(255 - i);
    for (uint64_t y = 0; y < dwHeight; ++y) {
        const uint8_t* lpPixel = lpSrc;
        for (uint64_t x = 0; x < dwWidth; ++x, lpPixel += nBpp) {
            lpYellow[x] = byInvert[lpPixel[nBluePos]];
            lpMagenta[x] = byInvert[lpPixel[nGreenPos]];
            lpCyan[x] = byInvert[lpPixel[nRedPos]];
        }
        lpSrc += dwSrcStride;
        lpYellow += dwPlaneStride;
        lpMagenta += dwPlaneStride;
        lpCyan += dwPlaneStride;
    }
}

}  // namespace

CClrCvt::CClrCvt() : m_lpColorTable(nullptr) {
    InitInterpolatePara();
}

CClrCvt::~CClrCvt() = default;

void CClrCvt::InitInterpolatePara() {
    for (int n = 0; n < kGrid; ++n) {
        m_dwPlaneStart[n] = static_cast<uint64_t>(n) * kPlaneEntries;
        m_dwRowStart[n] = static_cast<uint64_t>(n) * kGrid;
    }
    // Products k x j built by repeated addition: row k is row k - 1 plus j.
    for (int j = 0; j < 256; ++j)
        m_wWeightMul[0][j] = 0;
    for (int k = 1; k <= 8; ++k)
        for (int j = 0; j < 256; ++j)
            m_wWeightMul[k][j] = static_cast<uint16_t>(m_wWeightMul[k - 1][j] + j);
}

void* CClrCvt::LoadColorTable(const char* /*lpPath*/, uint8_t /*byTableKind*/, uint64_t /*dwFormat*/,
                              uint64_t /*dwParam*/) {
    m_lpColorTable = Kelmo_CMPBcd;
    return nullptr;
}

void CClrCvt::Interp33To256C3(uint8_t* lpOut, const uint8_t* lpIn, const uint8_t* lpTable) const {
    int ir = 0, fr = 0, ig = 0, fg = 0, ib = 0, fb = 0;
    SplitValue(lpIn[0], ir, fr);
    SplitValue(lpIn[1], ig, fg);
    SplitValue(lpIn[2], ib, fb);

    int nWeight[4];
    int nStep1 = 0;
    int nStep2 = 0;
    ChooseTetra(fr, fg, fb, 1, kGrid, kPlaneEntries, nWeight, nStep1, nStep2);

    // Entry numbers of the four vertices; V3 is one step along every axis.
    const uint64_t dwV0 = m_dwPlaneStart[ib] + m_dwRowStart[ig] + static_cast<uint64_t>(ir);
    const uint8_t* lpE0 = lpTable + dwV0 * 3;
    const uint8_t* lpE1 = lpTable + (dwV0 + static_cast<uint64_t>(nStep1)) * 3;
    const uint8_t* lpE2 = lpTable + (dwV0 + static_cast<uint64_t>(nStep2)) * 3;
    const uint8_t* lpE3 = lpTable + (dwV0 + kCornerStep) * 3;
    for (int c = 0; c < 3; ++c) {
        const unsigned nSum = m_wWeightMul[nWeight[0]][lpE0[c]] + m_wWeightMul[nWeight[1]][lpE1[c]] +
                              m_wWeightMul[nWeight[2]][lpE2[c]] + m_wWeightMul[nWeight[3]][lpE3[c]];
        lpOut[c] = static_cast<uint8_t>(nSum >> 3);  // truncating, no rounding term
    }
}

bool CClrCvt::Convert(const uint8_t* lpSrc, uint8_t* lpPlanes, uint64_t dwSrcStride, uint64_t dwWidth,
                      uint64_t dwHeight, uint8_t byMode) {
    if (dwWidth == 0 || dwHeight == 0)
        return true;
    if (lpSrc == nullptr || lpPlanes == nullptr)
        return false;

    // Planes: rows padded to a multiple of 4 bytes; yellow, magenta, cyan.
    const uint64_t dwPlaneStride = (dwWidth + 3) & ~static_cast<uint64_t>(3);
    const uint64_t dwPlaneSize = dwPlaneStride * dwHeight;
    uint8_t* lpYellow = lpPlanes;
    uint8_t* lpMagenta = lpPlanes + dwPlaneSize;
    uint8_t* lpCyan = lpPlanes + 2 * dwPlaneSize;

    // Pixel layouts: bytes per pixel and the positions of red, green, blue.
    // Modes 0, 1 and 7 to 255 are 3-byte blue, green, red.
    int nBpp = 3, nRedPos = 2, nGreenPos = 1, nBluePos = 0;
    switch (byMode) {
    case 2:
        nBpp = 4;
        nRedPos = 2;
        nGreenPos = 1;
        nBluePos = 0;
        break;
    case 3:
        nBpp = 4;
        nRedPos = 3;
        nGreenPos = 2;
        nBluePos = 1;
        break;
    case 4:
        nBpp = 3;
        nRedPos = 0;
        nGreenPos = 1;
        nBluePos = 2;
        break;
    case 5:
        nBpp = 4;
        nRedPos = 0;
        nGreenPos = 1;
        nBluePos = 2;
        break;
    case 6:
        nBpp = 4;
        nRedPos = 1;
        nGreenPos = 2;
        nBluePos = 3;
        break;
    default: break;
    }

    if (m_lpColorTable == nullptr) {
        ConvertWithoutTable(lpSrc, lpYellow, lpMagenta, lpCyan, dwSrcStride, dwWidth, dwHeight, dwPlaneStride, nBpp,
                            nRedPos, nGreenPos, nBluePos);
        return true;
    }

    // The only table LoadColorTable can select is the built-in one, whose
    // fast tables are built once per process.
    switch (byMode) {
    case 2:
        ConvertLayout<4, 2, 1, 0>(lpSrc, lpYellow, lpMagenta, lpCyan, dwSrcStride, dwWidth, dwHeight, dwPlaneStride);
        break;
    case 3:
        ConvertLayout<4, 3, 2, 1>(lpSrc, lpYellow, lpMagenta, lpCyan, dwSrcStride, dwWidth, dwHeight, dwPlaneStride);
        break;
    case 4:
        ConvertLayout<3, 0, 1, 2>(lpSrc, lpYellow, lpMagenta, lpCyan, dwSrcStride, dwWidth, dwHeight, dwPlaneStride);
        break;
    case 5:
        ConvertLayout<4, 0, 1, 2>(lpSrc, lpYellow, lpMagenta, lpCyan, dwSrcStride, dwWidth, dwHeight, dwPlaneStride);
        break;
    case 6:
        ConvertLayout<4, 1, 2, 3>(lpSrc, lpYellow, lpMagenta, lpCyan, dwSrcStride, dwWidth, dwHeight, dwPlaneStride);
        break;
    default:
        ConvertLayout<3, 2, 1, 0>(lpSrc, lpYellow, lpMagenta, lpCyan, dwSrcStride, dwWidth, dwHeight, dwPlaneStride);
        break;
    }
    return true;
}

void* ConvertBGR2YMC(const uint8_t* lpSrc, uint8_t* lpPlanes, uint64_t dwWidth, uint64_t dwSrcStride, uint64_t dwHeight,
                     uint8_t byKind, uint16_t wFormat, uint64_t dwParam) {
    CClrCvt clrCvt;
    const uint8_t byTableKind = (byKind == 4) ? 1 : 0;
    const uint64_t dwFormat = (static_cast<uint64_t>(wFormat & 0x3F) << 16) + 7;
    void* lpRet = clrCvt.LoadColorTable(nullptr, byTableKind, dwFormat, dwParam);
    clrCvt.Convert(lpSrc, lpPlanes, dwSrcStride, dwWidth, dwHeight, 1);
    return lpRet;
}
