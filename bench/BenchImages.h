// Card-sized test images for the benchmarks and tests: a photo-like image
// (smooth gradients plus noise) and a flat one. Header-only; fixed seeds make
// every run see the same pixels.
#ifndef VL_BENCH_BENCHIMAGES_H
#define VL_BENCH_BENCHIMAGES_H

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace VlBench {

constexpr uint64_t kCardWidth = 672;    // print-head width in pixels
constexpr uint64_t kCardHeight = 1011;  // card length in rows

// 3 bytes per pixel (blue, green, red), rows packed at 3 x width bytes:
// three smooth gradients at different angles with a soft round shape, plus
// uniform noise of +-nNoise per channel, clamped to 0..255.
inline std::vector<uint8_t> MakePhotoImage(uint64_t dwWidth, uint64_t dwHeight, uint32_t dwSeed = 672,
                                           int nNoise = 12) {
    std::vector<uint8_t> vecImage(dwWidth * dwHeight * 3);
    std::mt19937 gen(dwSeed);
    std::uniform_int_distribution<int> noise(-nNoise, nNoise);
    const double dCx = 0.6 * static_cast<double>(dwWidth);
    const double dCy = 0.4 * static_cast<double>(dwHeight);
    const double dRadius = 0.35 * static_cast<double>(dwWidth < dwHeight ? dwWidth : dwHeight);
    for (uint64_t y = 0; y < dwHeight; ++y)
        for (uint64_t x = 0; x < dwWidth; ++x) {
            const double u = static_cast<double>(x) / static_cast<double>(dwWidth);
            const double v = static_cast<double>(y) / static_cast<double>(dwHeight);
            const double dDist = std::hypot(static_cast<double>(x) - dCx, static_cast<double>(y) - dCy) / dRadius;
            const double dShade = dDist < 1.0 ? 60.0 * (1.0 - dDist * dDist) : 0.0;
            const double dBase[3] = {40.0 + 170.0 * v, 30.0 + 150.0 * u + 40.0 * v, 220.0 - 160.0 * (u + v) / 2.0};
            uint8_t* lpPixel = &vecImage[(y * dwWidth + x) * 3];
            for (int c = 0; c < 3; ++c) {
                int nValue = static_cast<int>(dBase[c] + (c == 2 ? dShade : -dShade / 2.0)) + noise(gen);
                lpPixel[c] = static_cast<uint8_t>(nValue < 0 ? 0 : (nValue > 255 ? 255 : nValue));
            }
        }
    return vecImage;
}

// One colour everywhere (blue, green, red as given).
inline std::vector<uint8_t> MakeFlatImage(uint64_t dwWidth, uint64_t dwHeight, uint8_t byBlue = 180,
                                          uint8_t byGreen = 140, uint8_t byRed = 90) {
    std::vector<uint8_t> vecImage(dwWidth * dwHeight * 3);
    for (uint64_t i = 0; i < dwWidth * dwHeight; ++i) {
        vecImage[3 * i] = byBlue;
        vecImage[3 * i + 1] = byGreen;
        vecImage[3 * i + 2] = byRed;
    }
    return vecImage;
}

}  // namespace VlBench

#endif  // VL_BENCH_BENCHIMAGES_H
