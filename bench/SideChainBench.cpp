// Benchmarks of the two whole side chains of the page pipeline on a 672 x 1011
// card side (one iteration = one side), photo-like (first argument 0) and
// flat (1), with non-default tone and saturation settings (second argument 0)
// or the job's defaults (1); sharpening at the default level 50 in both:
//  - colour: red/blue swap (SwapRedBlue, as the page pipeline), tone pass, sharpening, masking, black from
//    near-black pixels, colour conversion into the yellow, magenta and cyan
//    planes;
//  - resin: the same up to masking, then the error-diffusion resin plane.
// The sharpening, which both chains run, is also timed alone at each vector
// level the processor has (BM_SharpenImageAtLevel).
// Each chain is timed by hand around the chain alone (restoring the page is
// not timed), in processor time of the running thread so that other work on
// a shared machine does not count, and also reported as a multiple of a
// plain memcpy of the side timed the same way in the same run ("x_memcpy").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "BenchImages.h"
#include "BenchLevel.h"
#include "BenchPrivateTrace.h"
#include "ClrCvt.h"
#include "CpuFeatures.h"
#include "ImageFn.h"
#include "MakeTexture.h"
#include "PixelOrder.h"
#include "TableMaping.h"
#include "VLSharpen.h"

namespace {

using VlBench::kCardHeight;
using VlBench::kCardWidth;

constexpr uint64_t kStride = 3 * kCardWidth;
constexpr uint64_t kPlane = kCardWidth * kCardHeight;

// Non-default job settings: brightness, contrast, red, green, blue, gamma x 100,
// saturation; sharpening at the default level.
constexpr int16_t kBright = 10, kContrast = 15, kRed = 5, kGreen = -5, kBlue = 8, kGamma = 120, kSaturation = 20;
constexpr uint8_t kSharpenLevel = 50;
constexpr uint8_t kCardType = 1;  // a chip area on the front
constexpr uint16_t kBlackLimit = 50;

// Processor time used by the calling thread, in seconds.
double ThreadSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

const std::vector<uint8_t>& Page(const benchmark::State& state) {
    // The raster delivers red, green, blue; the generator's bytes serve as such.
    static const std::vector<uint8_t> s_vecPhoto = VlBench::MakePhotoImage(kCardWidth, kCardHeight);
    static const std::vector<uint8_t> s_vecFlat = VlBench::MakeFlatImage(kCardWidth, kCardHeight);
    return state.range(0) == 0 ? s_vecPhoto : s_vecFlat;
}

// Median time of a plain memcpy of one side, in seconds.
double MemcpySeconds() {
    static const double s_dSeconds = [] {
        std::vector<uint8_t> vecSrc(kStride * kCardHeight, 0x5A), vecDst(kStride * kCardHeight);
        std::vector<double> vecTimes;
        for (int i = 0; i < 201; ++i) {
            const double dStart = ThreadSeconds();
            std::memcpy(vecDst.data(), vecSrc.data(), vecSrc.size());
            benchmark::DoNotOptimize(vecDst.data());
            benchmark::ClobberMemory();
            vecTimes.push_back(ThreadSeconds() - dStart);
        }
        std::nth_element(vecTimes.begin(), vecTimes.begin() + 100, vecTimes.end());
        return vecTimes[100];
    }();
    return s_dSeconds;
}

// The stages both chains share, up to and including the masking.
void CommonStages(uint8_t* lpImage, const uint8_t* lpMask, bool bDefaults) {
    SwapRedBlue(lpImage, kCardWidth, kCardHeight, kStride);
    tagBITMAP bm = {0x5250,
                    static_cast<int64_t>(kCardWidth),
                    static_cast<int64_t>(kCardHeight),
                    static_cast<int64_t>(kStride),
                    1,
                    24,
                    lpImage};
    if (bDefaults) {
        ApplyTableMap(&bm, 0, 0, 0, 0, 0, 100, 0);
    } else {
        ApplyTableMap(&bm, kBright, kContrast, kRed, kGreen, kBlue, kGamma, kSaturation);
    }
    SharpenImage(lpImage, lpImage, kStride, kCardWidth, kCardHeight, kSharpenLevel);
    ApplyUnprintableArea(lpImage, lpMask, static_cast<int32_t>(kCardWidth), static_cast<int32_t>(kCardHeight));
}

void ColourStages(uint8_t* lpImage, const uint8_t* lpMask, uint8_t* lpK, uint8_t* lpYMC, bool bDefaults) {
    CommonStages(lpImage, lpMask, bDefaults);
    std::memset(lpK, 0, kPlane);
    ExtractRGBToK(lpImage, lpK, kCardWidth, kCardHeight, kStride, kBlackLimit);
    ConvertBGR2YMC(lpImage, lpYMC, kCardWidth, kStride, kCardHeight, 0, 0, 0);
}

void ResinStages(uint8_t* lpImage, const uint8_t* lpMask, uint8_t* lpK, bool bDefaults) {
    CommonStages(lpImage, lpMask, bDefaults);
    CMakeTexture texture;
    texture.GetResinTexturePrintData(lpImage, kCardWidth, kCardHeight, kStride, 24, lpK, kCardWidth, 8, 128, 2, 2);
}

// Runs one chain per iteration on a fresh copy of the page.
template <typename FChain>
void RunChain(benchmark::State& state, FChain fnChain) {
    const std::vector<uint8_t>& vecPage = Page(state);
    std::vector<uint8_t> vecImage(vecPage.size());
    const std::unique_ptr<uint8_t[]> lpMask = CreateUnprintableArea(kCardType, kCardWidth, kCardHeight, false, 0);
    std::vector<uint8_t> vecK(kPlane), vecYMC(3 * kPlane);
    double dTotal = 0;
    for (auto _ : state) {
        std::memcpy(vecImage.data(), vecPage.data(), vecPage.size());
        const double dStart = ThreadSeconds();
        fnChain(vecImage.data(), lpMask.get(), vecK.data(), vecYMC.data(), state.range(1) != 0);
        benchmark::ClobberMemory();
        const double dSeconds = ThreadSeconds() - dStart;
        state.SetIterationTime(dSeconds);
        dTotal += dSeconds;
    }
    const double dMemcpy = MemcpySeconds();
    state.counters["memcpy_ms"] = dMemcpy * 1e3;
    state.counters["x_memcpy"] = dTotal / static_cast<double>(state.iterations()) / dMemcpy;
    state.SetLabel(std::string(state.range(0) == 0 ? "photo" : "flat") +
                   (state.range(1) == 0 ? ", non-default" : ", defaults"));
}

void BM_ColourChain(benchmark::State& state) {
    RunChain(state, [](uint8_t* lpImage, const uint8_t* lpMask, uint8_t* lpK, uint8_t* lpYMC, bool bDefaults) {
        ColourStages(lpImage, lpMask, lpK, lpYMC, bDefaults);
    });
}
BENCHMARK(BM_ColourChain)->ArgsProduct({{0, 1}, {0, 1}})->UseManualTime()->Unit(benchmark::kMillisecond);

// The colour chain with the portable baselines of every multiversioned loop.
void BM_ColourChainBaseline(benchmark::State& state) {
    VlRunAtLevel(state, BM_ColourChain, EVlVectorLevel::Baseline);
}
BENCHMARK(BM_ColourChainBaseline)->ArgsProduct({{0, 1}, {0, 1}})->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ResinChain(benchmark::State& state) {
    RunChain(state, [](uint8_t* lpImage, const uint8_t* lpMask, uint8_t* lpK, uint8_t*, bool bDefaults) {
        ResinStages(lpImage, lpMask, lpK, bDefaults);
    });
}
BENCHMARK(BM_ResinChain)->ArgsProduct({{0, 1}, {0, 1}})->UseManualTime()->Unit(benchmark::kMillisecond);

// Sharpening at the default level alone, in place on a fresh copy of the
// page, with the vector builds held to one level (second argument: 0
// baseline, 1 AVX2, 2 AVX-512), timed as the chains are.
void BM_SharpenImageAtLevel(benchmark::State& state) {
    const auto eLevel = static_cast<EVlVectorLevel>(state.range(1));
    const CBenchLevel level(state, eLevel);
    if (!level.Runs())
        return;
    RunChain(state, [](uint8_t* lpImage, const uint8_t*, uint8_t*, uint8_t*, bool) {
        SharpenImage(lpImage, lpImage, kStride, kCardWidth, kCardHeight, kSharpenLevel);
    });
    state.SetLabel(std::string(state.range(0) == 0 ? "photo, " : "flat, ") + CBenchLevel::Name(eLevel));
}
BENCHMARK(BM_SharpenImageAtLevel)->ArgsProduct({{0, 1}, {2, 1, 0}})->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// The tone pass traces three lines per side.
int main(int argc, char** argv) {
    return VlBench::RunWithPrivateTrace(argc, argv);
}
