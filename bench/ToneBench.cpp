// Benchmarks of the tone stages on a 672 x 1011 card side (one iteration =
// one side), photo-like (Arg 0) and flat (Arg 1): tone table mapping,
// saturation, the whole tone pass with its table building, sharpening, and
// a plain memcpy of the side for scale.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "BenchImages.h"
#include "BenchLevel.h"
#include "BenchPrivateTrace.h"
#include "CSaturation.h"
#include "CpuFeatures.h"
#include "PixelOrder.h"
#include "TableMaping.h"
#include "VLSharpen.h"

namespace {

using VlBench::kCardHeight;
using VlBench::kCardWidth;

constexpr uint64_t kStride = 3 * kCardWidth;

// Non-default job settings: brightness, contrast, red, green, blue, gamma x 100
// (a power curve) and saturation.
constexpr int16_t kBright = 10, kContrast = 15, kRed = 5, kGreen = -5, kBlue = 8, kGamma = 120, kSaturation = 20;

const std::vector<uint8_t>& Side(const benchmark::State& state) {
    static const std::vector<uint8_t> s_vecPhoto = VlBench::MakePhotoImage(kCardWidth, kCardHeight);
    static const std::vector<uint8_t> s_vecFlat = VlBench::MakeFlatImage(kCardWidth, kCardHeight);
    return state.range(0) == 0 ? s_vecPhoto : s_vecFlat;
}

void LabelSide(benchmark::State& state) {
    state.SetLabel(state.range(0) == 0 ? "photo" : "flat");
}

tagBITMAP SideBitmap(uint8_t* lpBits) {
    return tagBITMAP{0x5250,
                     static_cast<int64_t>(kCardWidth),
                     static_cast<int64_t>(kCardHeight),
                     static_cast<int64_t>(kStride),
                     1,
                     24,
                     lpBits};
}

void BM_Memcpy(benchmark::State& state) {
    const std::vector<uint8_t>& vecSrc = Side(state);
    std::vector<uint8_t> vecDst(vecSrc.size());
    for (auto _ : state) {
        std::memcpy(vecDst.data(), vecSrc.data(), vecSrc.size());
        benchmark::DoNotOptimize(vecDst.data());
        benchmark::ClobberMemory();
    }
    LabelSide(state);
}
BENCHMARK(BM_Memcpy)->Arg(0)->Unit(benchmark::kMillisecond);

// The side split into three planes of one byte per pixel (blue, green, red
// inverted): the least any colour conversion into planes has to do.
void BM_PlaneSplit(benchmark::State& state) {
    const std::vector<uint8_t>& vecSrc = Side(state);
    const uint64_t dwPlane = kCardWidth * kCardHeight;
    std::vector<uint8_t> vecPlanes(3 * dwPlane);
    for (auto _ : state) {
        uint8_t* lpYellow = vecPlanes.data();
        uint8_t* lpMagenta = lpYellow + dwPlane;
        uint8_t* lpCyan = lpMagenta + dwPlane;
        for (uint64_t y = 0; y < kCardHeight; ++y) {
            const uint8_t* lpPixel = vecSrc.data() + y * kStride;
            for (uint64_t x = 0; x < kCardWidth; ++x, lpPixel += 3) {
                lpYellow[x] = static_cast<uint8_t>(255 - lpPixel[0]);
                lpMagenta[x] = static_cast<uint8_t>(255 - lpPixel[1]);
                lpCyan[x] = static_cast<uint8_t>(255 - lpPixel[2]);
            }
            lpYellow += kCardWidth;
            lpMagenta += kCardWidth;
            lpCyan += kCardWidth;
        }
        benchmark::DoNotOptimize(vecPlanes.data());
        benchmark::ClobberMemory();
    }
    LabelSide(state);
}
BENCHMARK(BM_PlaneSplit)->Arg(0)->Unit(benchmark::kMillisecond);

// The red/blue swap the page pipeline starts with, in place (the side
// swapped back and forth).
void BM_SwapRedBlue(benchmark::State& state) {
    std::vector<uint8_t> vecImage = Side(state);
    for (auto _ : state) {
        SwapRedBlue(vecImage.data(), kCardWidth, kCardHeight, kStride);
        benchmark::ClobberMemory();
    }
    LabelSide(state);
}
BENCHMARK(BM_SwapRedBlue)->Arg(0)->Unit(benchmark::kMillisecond);

// The same with the portable baseline forced.
void BM_SwapRedBlueBaseline(benchmark::State& state) {
    VlRunAtLevel(state, BM_SwapRedBlue, EVlVectorLevel::Baseline);
}
BENCHMARK(BM_SwapRedBlueBaseline)->Arg(0)->Unit(benchmark::kMillisecond);

// The non-default tone tables (brightness, contrast, balance, gamma) built once.
void SetToneTables(CTableMaping* lpTableMaping) {
    lpTableMaping->SetBrightTable(kBright);
    lpTableMaping->SetContrastTable(kContrast);
    lpTableMaping->SetColorBalanceTable(kRed, 0);
    lpTableMaping->SetColorBalanceTable(kGreen, 1);
    lpTableMaping->SetColorBalanceTable(kBlue, 2);
    lpTableMaping->SetGammaTableByfloat(kGamma);
}

// The output tables only (built once), source to destination.
void BM_MapTableImage(benchmark::State& state) {
    const std::vector<uint8_t>& vecSrc = Side(state);
    std::vector<uint8_t> vecDst(vecSrc.size());
    CTableMaping tableMaping;
    SetToneTables(&tableMaping);
    const tagBITMAP bmSrc = SideBitmap(const_cast<uint8_t*>(vecSrc.data()));
    tagBITMAP bmDst = SideBitmap(vecDst.data());
    for (auto _ : state) {
        benchmark::DoNotOptimize(tableMaping.MapTableImage(bmSrc, bmDst));
        benchmark::ClobberMemory();
    }
    LabelSide(state);
}
BENCHMARK(BM_MapTableImage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same with the AVX-512 byte permutes held off: the portable loop.
void BM_MapTableImageBaseline(benchmark::State& state) {
    VlRunAtLevel(state, BM_MapTableImage, EVlVectorLevel::Avx2);
}
BENCHMARK(BM_MapTableImageBaseline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The saturation curve only (built once), source to destination.
void BM_Saturation(benchmark::State& state) {
    const std::vector<uint8_t>& vecSrc = Side(state);
    std::vector<uint8_t> vecDst(vecSrc.size());
    CSaturation saturation;
    saturation.MakeSaturationTable(CTableMaping::GetRealValue(kSaturation, -100, 100, 0, 255));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            saturation.DoImageSaturation(vecSrc.data(), vecDst.data(), kCardHeight, kCardWidth, kStride, 3, 2, 1, 0));
        benchmark::ClobberMemory();
    }
    LabelSide(state);
}
BENCHMARK(BM_Saturation)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same on the AVX2 build and on the portable baseline of the pixel loop.
void BM_SaturationAvx2(benchmark::State& state) {
    VlRunAtLevel(state, BM_Saturation, EVlVectorLevel::Avx2);
}
BENCHMARK(BM_SaturationAvx2)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SaturationBaseline(benchmark::State& state) {
    VlRunAtLevel(state, BM_Saturation, EVlVectorLevel::Baseline);
}
BENCHMARK(BM_SaturationBaseline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The tone tables and the saturation in one walk (tables and curve built
// once), source to destination.
void BM_MappedSaturation(benchmark::State& state) {
    const std::vector<uint8_t>& vecSrc = Side(state);
    std::vector<uint8_t> vecDst(vecSrc.size());
    CTableMaping tableMaping;
    SetToneTables(&tableMaping);
    tableMaping.SetSaturateTable(kSaturation);
    const tagBITMAP bmSrc = SideBitmap(const_cast<uint8_t*>(vecSrc.data()));
    tagBITMAP bmDst = SideBitmap(vecDst.data());
    for (auto _ : state) {
        benchmark::DoNotOptimize(tableMaping.MapAndSaturate(bmSrc, bmDst));
        benchmark::ClobberMemory();
    }
    LabelSide(state);
}
BENCHMARK(BM_MappedSaturation)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same on the AVX2 build (the tables by gathers).
void BM_MappedSaturationAvx2(benchmark::State& state) {
    VlRunAtLevel(state, BM_MappedSaturation, EVlVectorLevel::Avx2);
}
BENCHMARK(BM_MappedSaturationAvx2)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The curve and its pair table built by a new object, as every tone pass
// does for its side.
void BM_MakeSaturationTable(benchmark::State& state) {
    const uint8_t bySetting = CTableMaping::GetRealValue(kSaturation, -100, 100, 0, 255);
    for (auto _ : state) {
        CSaturation saturation;
        benchmark::DoNotOptimize(saturation.MakeSaturationTable(bySetting));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MakeSaturationTable)->Unit(benchmark::kMillisecond);

// The whole tone pass in place, tables and trace included; the side is
// restored outside the timed part.
void BM_ApplyTableMap(benchmark::State& state) {
    const std::vector<uint8_t>& vecSrc = Side(state);
    std::vector<uint8_t> vecImage(vecSrc.size());
    tagBITMAP bm = SideBitmap(vecImage.data());
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(vecImage.data(), vecSrc.data(), vecSrc.size());
        state.ResumeTiming();
        ApplyTableMap(&bm, kBright, kContrast, kRed, kGreen, kBlue, kGamma, kSaturation);
        benchmark::ClobberMemory();
    }
    LabelSide(state);
}
BENCHMARK(BM_ApplyTableMap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same on the AVX2 builds (one walk for the tables and the saturation)
// and on the portable baselines.
void BM_ApplyTableMapAvx2(benchmark::State& state) {
    VlRunAtLevel(state, BM_ApplyTableMap, EVlVectorLevel::Avx2);
}
BENCHMARK(BM_ApplyTableMapAvx2)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ApplyTableMapBaseline(benchmark::State& state) {
    VlRunAtLevel(state, BM_ApplyTableMap, EVlVectorLevel::Baseline);
}
BENCHMARK(BM_ApplyTableMapBaseline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The tone pass at the job's defaults: identity tables and the neutral
// saturation leave the side as it is without writing it.
void BM_ApplyTableMapDefaults(benchmark::State& state) {
    const std::vector<uint8_t>& vecSrc = Side(state);
    std::vector<uint8_t> vecImage(vecSrc);
    tagBITMAP bm = SideBitmap(vecImage.data());
    for (auto _ : state) {
        ApplyTableMap(&bm, 0, 0, 0, 0, 0, 100, 0);
        benchmark::ClobberMemory();
    }
    LabelSide(state);
}
BENCHMARK(BM_ApplyTableMapDefaults)->Arg(0)->Unit(benchmark::kMillisecond);

// Sharpening at the job's default level 50, source to destination.
void BM_SharpenImage(benchmark::State& state) {
    const std::vector<uint8_t>& vecSrc = Side(state);
    std::vector<uint8_t> vecDst(vecSrc.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(SharpenImage(vecSrc.data(), vecDst.data(), kStride, kCardWidth, kCardHeight, 50));
        benchmark::ClobberMemory();
    }
    LabelSide(state);
}
BENCHMARK(BM_SharpenImage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same with the portable baseline of the row loop forced.
void BM_SharpenImageBaseline(benchmark::State& state) {
    VlRunAtLevel(state, BM_SharpenImage, EVlVectorLevel::Baseline);
}
BENCHMARK(BM_SharpenImageBaseline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

// The tone pass traces three lines per side.
int main(int argc, char** argv) {
    return VlBench::RunWithPrivateTrace(argc, argv);
}
