// Plain reference versions of the tone curves, the adjustment mapping, the
// saturation change and the sharpening, written straight from their formulas
// as one function per value with clear loops. The tests compare the
// production code with them byte for byte.
#ifndef VL_TESTS_IMAGING_TONEREFERENCE_H
#define VL_TESTS_IMAGING_TONEREFERENCE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace VlToneRef {

// ---- tone curves (one entry at a time) -------------------------------------

inline int Shift(int nSetting, int nDepth) {
    return nSetting < 128 ? ((128 - nSetting) * nDepth) / 16 : ((nSetting - 128) * nDepth) / 16;
}

inline int Bright(int nSetting, int i, int nDepth = 8) {
    const int nMax = (1 << nDepth) - 1;
    const int s = Shift(nSetting, nDepth);
    if (nSetting == 128)
        return i;
    if (nSetting < 128)
        return i < s ? 0 : i - s;
    return i < nMax - s ? i + s : nMax;
}

inline int Contrast(int nSetting, int i, int nDepth = 8) {
    const int nMax = (1 << nDepth) - 1;
    const int s = Shift(nSetting, nDepth);
    if (nSetting == 128)
        return i;
    if (nSetting < 128) {
        const float r = static_cast<float>(nMax - 2 * s) / static_cast<float>(nMax);
        const float f = static_cast<float>(s) + r * static_cast<float>(i);
        return static_cast<int>(static_cast<double>(f) + 0.5);
    }
    if (i < s)
        return 0;
    if (i >= nMax - s)
        return nMax;
    const float r = static_cast<float>(nMax) / static_cast<float>(nMax - 2 * s);
    const float f = static_cast<float>(i - s) * r;
    return static_cast<int>(static_cast<double>(f) + 0.5);
}

inline int ByteGamma(int nSetting, int i, int nDepth = 8) {
    const int nMax = (1 << nDepth) - 1;
    float p = 1.0f;
    if (nSetting < 128)
        p = static_cast<float>(128 - nSetting) / 64.0f + 1.0f;
    if (nSetting > 128)
        p = static_cast<float>(255 - nSetting) / 160.0f + 0.2f;
    if (p == 1.0f)
        return i;
    const float x = static_cast<float>(i) / static_cast<float>(nMax);
    return static_cast<int>(std::pow(static_cast<double>(x), static_cast<double>(p)) * nMax);
}

// Whether a gamma value takes the plain power path (no toe).
inline bool GammaPowerPath(double dGamma) {
    const double p = 1.0 / dGamma;
    return p < static_cast<double>(1.415f) && p > static_cast<double>(0.7067f);
}

inline int GammaPower(double dGamma, int i, int nDepth = 8) {
    const double dMax = (1 << nDepth) - 1;
    return static_cast<int>(std::pow(i / dMax, 1.0 / dGamma) * dMax);
}

inline int GammaToe(double dGamma, int i, int nDepth = 8) {
    const double dMax = (1 << nDepth) - 1;
    const double p = 1.0 / dGamma;
    if (i >= 32)
        return static_cast<int>(std::pow(i / dMax, p) * dMax);
    const double c = std::pow(32.0 / dMax, p) * dMax;
    const double x = i / dMax;
    const double y = static_cast<double>(1.4f) * x - static_cast<double>(2.3375f) * std::pow(x, 2.0) -
                     static_cast<double>(6.7734f) * std::pow(x, 3.0);
    return static_cast<int>(dMax * y / 32 * c);
}

// Gamma values of 0 and above (negative values have no curve).
inline int Gamma(double dGamma, int i, int nDepth = 8) {
    return GammaPowerPath(dGamma) ? GammaPower(dGamma, i, nDepth) : GammaToe(dGamma, i, nDepth);
}

// ---- adjustment mapping -----------------------------------------------------

inline int RealValue(int v, int nLowest = -100, int nHighest = 100, int nLow = 0, int nHigh = 255) {
    v = std::min(std::max(v, nLowest), nHighest);
    double d;
    if (v < 0) {
        d = 128 - ((128 - nLow) * (static_cast<double>(v) / nLowest) + 0.5);
    } else {
        d = (nHigh - 128) * (static_cast<double>(v) / nHighest) + 0.5 + 128;
    }
    return static_cast<int>(d) & 0xFF;
}

inline int SliderValue(int b, int nLowest = -100, int nHighest = 100, int nLow = 0, int nHigh = 255) {
    b = std::min(std::max(b, nLow), nHigh);
    if (b < 128)
        return static_cast<int>(nLowest * (static_cast<double>(128 - b) / (128 - nLow)) - 0.5);
    return static_cast<int>(nHighest * (static_cast<double>(b - 128) / (nHigh - 128)) + 0.5);
}

// The tone settings of one pass, as slider values (gamma x 100).
struct tagTONE_SETTINGS {
    int nBright, nContrast, nRed, nGreen, nBlue, nGamma, nSaturation;
};

// One byte of channel nChannel (0 red, 1 green, 2 blue) through the curves of
// the tone pass: gamma value, brightness, contrast, then the channel's
// balance as a brightness curve.
inline int ToneByte(const tagTONE_SETTINGS& s, int nChannel, int i) {
    int v = i;
    const double dGamma = s.nGamma / 100.0;
    if (dGamma >= 0)
        v = Gamma(dGamma, v);
    v = Bright(RealValue(s.nBright), v);
    v = Contrast(RealValue(s.nContrast), v);
    const int nBalance[3] = {s.nRed, s.nGreen, s.nBlue};
    return Bright(RealValue(nBalance[nChannel]), v);
}

// ---- saturation -------------------------------------------------------------

// Curve entry k (present saturation k / 255) for a setting byte.
inline double SatCurve(int nSetting, int k) {
    if (nSetting == 0)
        return 0.0;
    if (nSetting < 128)
        return static_cast<double>(static_cast<float>(k)) * ((255 - (128 - nSetting) * 2) / 65536.0);
    if (nSetting == 128) {
        double t = 0.0;
        for (int i = 1; i <= k; ++i)
            t += static_cast<double>(1.0f / 255.0f);
        return t;
    }
    if (nSetting < 255) {
        const int n = 511 - 2 * nSetting;
        return k < n ? static_cast<double>(k) / n : 1.0;
    }
    return k == 0 ? 0.0 : 1.0;
}

// One pixel through the saturation change; lpPixel[nA], [nB], [nC] are the
// three channels, changed in place.
inline void SaturatePixel(const std::vector<double>& vecCurve, uint8_t* lpPixel, int nA, int nB, int nC) {
    const int X = lpPixel[nA], Y = lpPixel[nB], Z = lpPixel[nC];
    int hi, mid, lo, oHi, oMid, oLo;
    if (X > Y && X > Z && Y > Z) {
        hi = X, mid = Y, lo = Z, oHi = nA, oMid = nB, oLo = nC;
    } else if (X > Y && X > Z) {
        hi = X, mid = Z, lo = Y, oHi = nA, oMid = nC, oLo = nB;
    } else if (X > Y) {
        hi = Z, mid = X, lo = Y, oHi = nC, oMid = nA, oLo = nB;
    } else if (Y > Z && X > Z) {
        hi = Y, mid = X, lo = Z, oHi = nB, oMid = nA, oLo = nC;
    } else if (Y > Z) {
        hi = Y, mid = Z, lo = X, oHi = nB, oMid = nC, oLo = nA;
    } else {
        hi = Z, mid = Y, lo = X, oHi = nC, oMid = nB, oLo = nA;
    }
    const int l = hi + lo, d = hi - lo, e = mid - lo;
    double dRecip = 1.0;
    if (l >= 1 && l <= 255)
        dRecip = 1.0 / l;
    if (l >= 256 && l <= 509)
        dRecip = 1.0 / (510 - l);
    const int k = static_cast<int>(static_cast<double>(255 * d) * dRecip);
    const double m = vecCurve[k];
    double a, b, c;
    if (m < 0.00001) {
        a = b = c = l * 0.5;
    } else {
        a = l <= 254 ? (m + 1) * (l * 0.5) : m * 255 + l * ((1 - m) * 0.5);
        c = l - a;
        b = (a - c) * (static_cast<double>(e) / d) + c;
    }
    lpPixel[oHi] = static_cast<uint8_t>(a + 0.5);
    lpPixel[oMid] = static_cast<uint8_t>(b + 0.5);
    lpPixel[oLo] = static_cast<uint8_t>(c + 0.5);
}

inline std::vector<double> SatCurveTable(int nSetting) {
    std::vector<double> vecCurve(256);
    for (int k = 0; k < 256; ++k)
        vecCurve[k] = SatCurve(nSetting, k);
    return vecCurve;
}

// Saturation of a packed or padded 24-bit image (offsets 2, 1, 0), in place.
inline void Saturate(std::vector<uint8_t>& vecImage, uint64_t dwWidth, uint64_t dwHeight, uint64_t dwStride,
                     int nSetting) {
    const std::vector<double> vecCurve = SatCurveTable(nSetting);
    for (uint64_t y = 0; y < dwHeight; ++y)
        for (uint64_t x = 0; x < dwWidth; ++x)
            SaturatePixel(vecCurve, &vecImage[y * dwStride + 3 * x], 2, 1, 0);
}

// ---- sharpening -------------------------------------------------------------

// Correction of a pixel at a level (0..255 as SetLevel takes it) for its
// filter sum 12 x centre - corners - 2 x sides; 0 inside the dead band.
inline double SharpenCorrection(int nLevel, int nSum) {
    const double x = nLevel / 100.0;
    const double dGain = (5 - 2) * x / 3 + 2;
    const double dBand = (1 - x) * (16 - 8) * 3 + 8;
    const double dLimit = (96 - 32) * x / 3 + 32;
    double v = nSum / 12.0;
    if (v > -dBand && v < dBand)
        return 0.0;
    if (v > 0) {
        v -= dBand;
    } else if (v < 0) {
        v += dBand;
    }
    v *= dGain;
    return v > dLimit ? dLimit : (v < -dLimit ? -dLimit : v);
}

// One byte after adding a correction.
inline uint8_t SharpenByte(uint8_t bySrc, double dCorr) {
    const double t = bySrc + dCorr;
    return t > 255 ? 255 : (t < 0 ? 0 : static_cast<uint8_t>(t + 0.5));
}

// Sharpened copy of an image of 3-byte pixels: every pixel's 3 x 3 filter
// over brightness sums of the source, with coordinates outside the image
// taken from the nearest edge pixel. Levels above 100 act as 100.
inline std::vector<uint8_t> Sharpen(const std::vector<uint8_t>& vecSrc, uint64_t dwWidth, uint64_t dwHeight,
                                    uint64_t dwStride, int nLevel) {
    std::vector<uint8_t> vecDst = vecSrc;
    if (dwHeight < 3 || dwWidth == 0)
        return vecDst;
    if (nLevel > 100)
        nLevel = 100;
    auto light = [&](int64_t r, int64_t c) {
        r = std::min<int64_t>(std::max<int64_t>(r, 0), static_cast<int64_t>(dwHeight) - 1);
        c = std::min<int64_t>(std::max<int64_t>(c, 0), static_cast<int64_t>(dwWidth) - 1);
        const uint8_t* p = &vecSrc[r * dwStride + 3 * c];
        return p[0] + p[1] + p[2];
    };
    for (int64_t r = 0; r < static_cast<int64_t>(dwHeight); ++r)
        for (int64_t c = 0; c < static_cast<int64_t>(dwWidth); ++c) {
            const int nCorners = light(r - 1, c - 1) + light(r - 1, c + 1) + light(r + 1, c - 1) + light(r + 1, c + 1);
            const int nSides = light(r - 1, c) + light(r, c - 1) + light(r, c + 1) + light(r + 1, c);
            // Inside the dead band the correction is 0, which leaves every byte.
            const double dCorr = SharpenCorrection(nLevel, 12 * light(r, c) - nCorners - 2 * nSides);
            for (int k = 0; k < 3; ++k) {
                uint8_t& by = vecDst[r * dwStride + 3 * c + k];
                by = SharpenByte(vecSrc[r * dwStride + 3 * c + k], dCorr);
            }
        }
    return vecDst;
}

// ---- images -----------------------------------------------------------------

// Random bytes of a padded 24-bit image; the padding bytes are random too, so
// a stage that writes them is caught.
inline std::vector<uint8_t> RandomImage(uint64_t dwStride, uint64_t dwHeight, uint32_t dwSeed) {
    std::mt19937 gen(dwSeed);
    std::uniform_int_distribution<int> byteDist(0, 255);
    std::vector<uint8_t> vecImage(dwStride * dwHeight);
    for (auto& by : vecImage)
        by = static_cast<uint8_t>(byteDist(gen));
    return vecImage;
}

// Smooth gradients plus noise of +-12 per channel: neighbours are close, as
// in a photograph, so the sharpening's dead band and the saturation's
// middle formulas are all exercised.
inline std::vector<uint8_t> NoisyGradient(uint64_t dwWidth, uint64_t dwHeight, uint64_t dwStride, uint32_t dwSeed) {
    std::mt19937 gen(dwSeed);
    std::uniform_int_distribution<int> noise(-12, 12);
    std::vector<uint8_t> vecImage(dwStride * dwHeight, 0x5A);
    for (uint64_t y = 0; y < dwHeight; ++y)
        for (uint64_t x = 0; x < dwWidth; ++x)
            for (int c = 0; c < 3; ++c) {
                const int nBase = static_cast<int>((60 * c + 255 * x / (dwWidth + 1) + 200 * y / (dwHeight + 1)) % 256);
                vecImage[y * dwStride + 3 * x + c] =
                    static_cast<uint8_t>(std::min(std::max(nBase + noise(gen), 0), 255));
            }
    return vecImage;
}

}  // namespace VlToneRef

#endif  // VL_TESTS_IMAGING_TONEREFERENCE_H
