// Benchmarks of the colour conversion, resin texture and geometry helpers on
// a 672 x 1011 card side (one iteration = one side), photo-like and flat.
// The colour conversion is also measured against LittleCMS's own optimised
// 8-bit transform through the same 33 x 33 x 33 table.
#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "BenchImages.h"
#include "BenchLevel.h"
#include "ClrCvt.h"
#include "CpuFeatures.h"
#include "ImageFn.h"
#include "MakeTexture.h"
#include "Util0.h"
#include "VLRot.h"

#ifdef VL_HAVE_LCMS2
#include <lcms2.h>
#endif

namespace {

using VlBench::kCardHeight;
using VlBench::kCardWidth;

// The photo-like side is built once, on the first benchmark that asks for it, and then shared by
// every benchmark and iteration; building it happens before any timed loop.
const std::vector<uint8_t>& PhotoSide() {
    static const std::vector<uint8_t> s_vec = VlBench::MakePhotoImage(kCardWidth, kCardHeight);
    return s_vec;
}

const std::vector<uint8_t>& FlatSide() {
    static const std::vector<uint8_t> s_vec = VlBench::MakeFlatImage(kCardWidth, kCardHeight);
    return s_vec;
}

// The first benchmark argument picks the side: 0 gives the photo-like one and any other value the
// flat one.
const std::vector<uint8_t>& Side(const benchmark::State& state) {
    return state.range(0) == 0 ? PhotoSide() : FlatSide();
}

void LabelSide(benchmark::State& state) {
    state.SetLabel(state.range(0) == 0 ? "photo" : "flat");
}

// ---- colour conversion -----------------------------------------------------

void BM_ConvertBGR2YMC(benchmark::State& state) {
    const std::vector<uint8_t>& vecSrc = Side(state);
    // Three planes of width x height bytes each, one after the other; the conversion fills them
    // all.
    std::vector<uint8_t> vecPlanes(3 * kCardWidth * kCardHeight);
    for (auto _ : state) {
        // The source rows are packed, so the stride is exactly three bytes per pixel (672 x 3 =
        // 2016).
        ConvertBGR2YMC(vecSrc.data(), vecPlanes.data(), kCardWidth, kCardWidth * 3, kCardHeight, 0, 0, 0);
        // DoNotOptimize and ClobberMemory keep the plane writes from being dropped as unused.
        benchmark::DoNotOptimize(vecPlanes.data());
        benchmark::ClobberMemory();
    }
    LabelSide(state);
}
BENCHMARK(BM_ConvertBGR2YMC)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same with the portable baseline of the conversion loop forced.
void BM_ConvertBGR2YMCBaseline(benchmark::State& state) {
    // The limit is held only for this run; CBenchLevel's destructor sets it back to Avx512Vbmi
    // afterwards, and on a processor below the asked level the benchmark is skipped with an error.
    VlRunAtLevel(state, BM_ConvertBGR2YMC, EVlVectorLevel::Baseline);
}
BENCHMARK(BM_ConvertBGR2YMCBaseline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The straightforward form for comparison: Interp33To256C3 (grid offset and
// product tables, six-way case choice) per pixel behind the same one-entry
// cache. Same bytes as ConvertBGR2YMC.
void BM_ConvertPerPixelInterp(benchmark::State& state) {
    const std::vector<uint8_t>& vecSrc = Side(state);
    std::vector<uint8_t> vecPlanes(3 * kCardWidth * kCardHeight);
    // 672 x 1011 = 679,392 bytes per plane.
    const uint64_t dwPlane = kCardWidth * kCardHeight;
    for (auto _ : state) {
        // The converter is made and its table loaded inside the loop, so the table loading counts
        // in each side's time.
        CClrCvt clrCvt;
        clrCvt.LoadColorTable(nullptr, 0, 7, 0);
        // The cache starts at white with its entry already looked up, so a leading run of white
        // pixels needs no further lookup.
        uint8_t byLast[3] = {255, 255, 255};
        uint8_t byEntry[3];
        clrCvt.Interp33To256C3(byEntry, byLast, Kelmo_CMPBcd);
        for (uint64_t i = 0; i < dwPlane; ++i) {
            const uint8_t* lpPixel = &vecSrc[3 * i];
            // The pixel's bytes are read in reverse order, so the lookup gets the third byte
            // first.
            const uint8_t byIn[3] = {lpPixel[2], lpPixel[1], lpPixel[0]};
            if (byIn[0] != byLast[0] || byIn[1] != byLast[1] || byIn[2] != byLast[2]) {
                std::memcpy(byLast, byIn, 3);
                clrCvt.Interp33To256C3(byEntry, byIn, Kelmo_CMPBcd);
            }
            // The output channels go to the planes inverted and in reverse order: an entry {10,
            // 20, 30} writes 225 to the first plane, 235 to the second and 245 to the third.
            vecPlanes[i] = static_cast<uint8_t>(255 - byEntry[2]);
            vecPlanes[dwPlane + i] = static_cast<uint8_t>(255 - byEntry[1]);
            vecPlanes[2 * dwPlane + i] = static_cast<uint8_t>(255 - byEntry[0]);
        }
        benchmark::DoNotOptimize(vecPlanes.data());
        benchmark::ClobberMemory();
    }
    LabelSide(state);
}
BENCHMARK(BM_ConvertPerPixelInterp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

#ifdef VL_HAVE_LCMS2
// A device link holding the colour table as a 16-bit CLUT, transformed 8-bit
// BGR to 8-bit BGR with default flags, as a LittleCMS user would set it up.
// LittleCMS's first input channel varies slowest; for BGR data the channels
// are red, green, blue.
class CLcmsLink {
public:
    CLcmsLink() {
        // 33 x 33 x 33 grid points with three channels each: 107,811 entries.
        std::vector<cmsUInt16Number> vecGrid(33 * 33 * 33 * 3);
        for (int r = 0; r < 33; ++r)
            for (int g = 0; g < 33; ++g)
                for (int b = 0; b < 33; ++b)
                    for (int c = 0; c < 3; ++c)
                        vecGrid[((r * 33 + g) * 33 + b) * 3 + c] =
                            static_cast<cmsUInt16Number>(Kelmo_CMPBcd[(b * 1089 + g * 33 + r) * 3 + c] * 257);
        cmsPipeline* lpPipe = cmsPipelineAlloc(nullptr, 3, 3);
        cmsStage* lpClut = cmsStageAllocCLut16bit(nullptr, 33, 3, 3, vecGrid.data());
        cmsPipelineInsertStage(lpPipe, cmsAT_END, lpClut);
        // A bare profile made into a device link whose A-to-B table is the pipeline just built.
        cmsHPROFILE hLink = cmsCreateProfilePlaceholder(nullptr);
        cmsSetProfileVersion(hLink, 4.3);
        cmsSetDeviceClass(hLink, cmsSigLinkClass);
        cmsSetColorSpace(hLink, cmsSigRgbData);
        cmsSetPCS(hLink, cmsSigRgbData);
        cmsWriteTag(hLink, cmsSigAToB0Tag, lpPipe);
        // With the link as input and no output profile, the transform is the link alone; if it
        // cannot be built the handle stays null and IsValid reports it.
        m_hTransform = cmsCreateTransform(hLink, TYPE_BGR_8, nullptr, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
        // The profile and pipeline are released once the transform exists; the transform does not
        // use them afterwards.
        cmsPipelineFree(lpPipe);
        cmsCloseProfile(hLink);
    }
    ~CLcmsLink() {
        if (m_hTransform != nullptr)
            cmsDeleteTransform(m_hTransform);
    }
    CLcmsLink(const CLcmsLink&) = delete;
    CLcmsLink& operator=(const CLcmsLink&) = delete;

    bool IsValid() const { return m_hTransform != nullptr; }
    void Run(const uint8_t* lpSrc, uint8_t* lpDst) const {
        // The whole side goes through as one run of 679,392 pixels, which relies on the rows being
        // packed with no padding.
        cmsDoTransform(m_hTransform, lpSrc, lpDst, static_cast<cmsUInt32Number>(kCardWidth * kCardHeight));
    }

private:
    cmsHTRANSFORM m_hTransform = nullptr;
};

void BM_LcmsTransform(benchmark::State& state) {
    const std::vector<uint8_t>& vecSrc = Side(state);
    std::vector<uint8_t> vecDst(3 * kCardWidth * kCardHeight);
    // The link is built before the loop, so unlike the per-pixel form its table setup is not
    // timed.
    CLcmsLink link;
    if (!link.IsValid()) {
        state.SkipWithError("LittleCMS transform could not be built");
        return;
    }
    for (auto _ : state) {
        link.Run(vecSrc.data(), vecDst.data());
        benchmark::DoNotOptimize(vecDst.data());
        benchmark::ClobberMemory();
    }
    LabelSide(state);
}
BENCHMARK(BM_LcmsTransform)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Thread CPU time in milliseconds: other processes on a busy machine do not
// count against either side of the comparison.
double ThreadCpuMs() {
    timespec tagNow = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &tagNow);
    // For example 2 s and 500,000,000 ns give 2000 + 500 = 2500 ms.
    return static_cast<double>(tagNow.tv_sec) * 1e3 + static_cast<double>(tagNow.tv_nsec) / 1e6;
}

// Both conversions alternately on the same side; counter "ratio" is our CPU
// time over LittleCMS's (target: at most 0.10 on the photo side).
// BM_ColourVsLcmsRatioBaseline forces the portable baseline of our loop.
void BM_ColourVsLcmsRatio(benchmark::State& state) {
    const std::vector<uint8_t>& vecSrc = Side(state);
    std::vector<uint8_t> vecPlanes(3 * kCardWidth * kCardHeight);
    std::vector<uint8_t> vecDst(3 * kCardWidth * kCardHeight);
    CLcmsLink link;
    if (!link.IsValid()) {
        state.SkipWithError("LittleCMS transform could not be built");
        return;
    }
    double dOurs = 0.0;
    double dLcms = 0.0;
    for (auto _ : state) {
        // The two conversions run back to back on the same side in each iteration, and each is
        // bracketed by its own pair of thread-time readings.
        const double d0 = ThreadCpuMs();
        ConvertBGR2YMC(vecSrc.data(), vecPlanes.data(), kCardWidth, kCardWidth * 3, kCardHeight, 0, 0, 0);
        benchmark::ClobberMemory();
        const double d1 = ThreadCpuMs();
        link.Run(vecSrc.data(), vecDst.data());
        benchmark::ClobberMemory();
        const double d2 = ThreadCpuMs();
        dOurs += d1 - d0;
        dLcms += d2 - d1;
    }
    // Per-iteration means of the summed times.
    state.counters["ours_ms"] = dOurs / static_cast<double>(state.iterations());
    state.counters["lcms_ms"] = dLcms / static_cast<double>(state.iterations());
    // Both sums cover the same iterations, so their quotient needs no division by the count.
    state.counters["ratio"] = dOurs / dLcms;
    LabelSide(state);
}
BENCHMARK(BM_ColourVsLcmsRatio)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ColourVsLcmsRatioBaseline(benchmark::State& state) {
    VlRunAtLevel(state, BM_ColourVsLcmsRatio, EVlVectorLevel::Baseline);
}
BENCHMARK(BM_ColourVsLcmsRatioBaseline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif

// ---- resin texture ---------------------------------------------------------

void BM_ResinTexture(benchmark::State& state) {
    const std::vector<uint8_t>& vecSrc = Side(state);
    std::vector<uint8_t> vecK(kCardWidth * kCardHeight);
    // The second argument is the texture mode: 2 is labelled error diffusion, any other value
    // threshold.
    const uint8_t byMode = static_cast<uint8_t>(state.range(1));
    for (auto _ : state) {
        // The texture object is made inside the loop, so its construction is timed with each side.
        CMakeTexture texture;
        // The output is one byte per pixel with a stride of one width.
        texture.GetResinTexturePrintData(vecSrc.data(), kCardWidth, kCardHeight, kCardWidth * 3, 24, vecK.data(),
                                         kCardWidth, 8, 128, 2, byMode);
        benchmark::DoNotOptimize(vecK.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::string(state.range(0) == 0 ? "photo" : "flat") +
                   (byMode == 2 ? ", error diffusion" : ", threshold"));
}
BENCHMARK(BM_ResinTexture)->Args({0, 2})->Args({1, 2})->Args({0, 0})->Args({1, 0})->Unit(benchmark::kMillisecond);

// The same with the vector builds held to one level (third argument: 0
// baseline, 1 AVX2, 2 AVX-512), on the processors that have it.
void BM_ResinTextureAtLevel(benchmark::State& state) {
    const auto eLevel = static_cast<EVlVectorLevel>(state.range(2));
    const CBenchLevel level(state, eLevel);
    if (!level.Runs())
        return;
    // BM_ResinTexture sets its own label at its end; the label set here replaces it, adding the
    // level's name.
    BM_ResinTexture(state);
    state.SetLabel(std::string(state.range(0) == 0 ? "photo" : "flat") +
                   (state.range(1) == 2 ? ", error diffusion, " : ", threshold, ") + CBenchLevel::Name(eLevel));
}
// Photo side only, both modes, three levels: six runs, those above the processor's level skipped.
BENCHMARK(BM_ResinTextureAtLevel)->ArgsProduct({{0}, {2, 0}, {2, 1, 0}})->Unit(benchmark::kMillisecond);

// ---- geometry and panel helpers --------------------------------------------

void BM_RotateImage180InPlace(benchmark::State& state) {
    // A private copy, since the rotation writes in place; each iteration turns the previous
    // result, so the image alternates between two orientations.
    std::vector<uint8_t> vecImage = Side(state);
    for (auto _ : state) {
        RotateImage(vecImage.data(), vecImage.data(), kCardWidth * 3, kCardWidth, kCardHeight, kCardWidth * 3,
                    kCardWidth, kCardHeight, 180.0f);
        benchmark::ClobberMemory();
    }
    LabelSide(state);
}
BENCHMARK(BM_RotateImage180InPlace)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CopyBmpToTphWidth(benchmark::State& state) {
    // A 638-pixel page centred into the 672-pixel working image.
    const uint64_t dwPageWidth = 638;
    // The page is narrower than the working image, built here rather than taken from the shared
    // sides.
    std::vector<uint8_t> vecPage = state.range(0) == 0 ? VlBench::MakePhotoImage(dwPageWidth, kCardHeight)
                                                       : VlBench::MakeFlatImage(dwPageWidth, kCardHeight);
    // The working image starts white; every iteration copies the page onto it again.
    std::vector<uint8_t> vecWork(3 * kCardWidth * kCardHeight, 255);
    // The page's stride is 638 x 3 = 1914 bytes.
    tagBITMAP tagPage = {0x5250,
                         static_cast<int64_t>(dwPageWidth),
                         static_cast<int64_t>(kCardHeight),
                         static_cast<int64_t>(dwPageWidth * 3),
                         1,
                         24,
                         vecPage.data()};
    tagBITMAP tagWork = {0x5250,
                         static_cast<int64_t>(kCardWidth),
                         static_cast<int64_t>(kCardHeight),
                         static_cast<int64_t>(kCardWidth * 3),
                         1,
                         24,
                         vecWork.data()};
    // The copy traces one line per call; keep thousands of them out of the trace log.
    VlSetTracePath("/dev/null");
    for (auto _ : state) {
        CopyBmpToTphWidth(&tagWork, &tagPage, 0);
        benchmark::ClobberMemory();
    }
    // Passing nullptr sets the trace path back, as RunWithPrivateTrace also does at its end.
    VlSetTracePath(nullptr);
    LabelSide(state);
}
BENCHMARK(BM_CopyBmpToTphWidth)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_UnprintableAreaCreateAndApply(benchmark::State& state) {
    std::vector<uint8_t> vecImage = Side(state);
    for (auto _ : state) {
        // The mask is created inside the loop, so its creation is timed along with applying it,
        // and the unique_ptr frees it at the end of each iteration.
        std::unique_ptr<uint8_t[]> lpMask = CreateUnprintableArea(4, kCardWidth, kCardHeight, true, 15);
        // The mask is applied to the same image every time, so after the first iteration it falls
        // on an area it has already changed.
        ApplyUnprintableArea(vecImage.data(), lpMask.get(), static_cast<int32_t>(kCardWidth),
                             static_cast<int32_t>(kCardHeight));
        benchmark::ClobberMemory();
    }
    LabelSide(state);
}
BENCHMARK(BM_UnprintableAreaCreateAndApply)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ExtractRGBToK(benchmark::State& state) {
    const std::vector<uint8_t>& vecSrc = Side(state);
    std::vector<uint8_t> vecK(kCardWidth * kCardHeight);
    for (auto _ : state) {
        // The black plane is written from the side with a limit of 50.
        ExtractRGBToK(vecSrc.data(), vecK.data(), kCardWidth, kCardHeight, kCardWidth * 3, 50);
        benchmark::ClobberMemory();
    }
    LabelSide(state);
}
BENCHMARK(BM_ExtractRGBToK)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ExtractRGBToKBaseline(benchmark::State& state) {
    VlRunAtLevel(state, BM_ExtractRGBToK, EVlVectorLevel::Baseline);
}
BENCHMARK(BM_ExtractRGBToKBaseline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SkipBlankLine(benchmark::State& state) {
    // Colour planes of the side with a white band of 200 rows at top and bottom.
    std::vector<uint8_t> vecSrc = Side(state);
    // 200 rows of 2016 bytes, 403,200 bytes, set to white at the top.
    std::memset(vecSrc.data(), 255, 200 * kCardWidth * 3);
    // The bottom band starts at row 1011 - 200 = 811.
    std::memset(vecSrc.data() + (kCardHeight - 200) * kCardWidth * 3, 255, 200 * kCardWidth * 3);
    std::vector<uint8_t> vecPlanes(3 * kCardWidth * kCardHeight);
    // The planes are made once before the loop; only the blank-line search is timed.
    ConvertBGR2YMC(vecSrc.data(), vecPlanes.data(), kCardWidth, kCardWidth * 3, kCardHeight, 0, 0, 0);
    uint64_t dwTop = 0;
    uint64_t dwBottom = 0;
    for (auto _ : state) {
        // The search reads all three planes and reports its results through dwTop and dwBottom,
        // which DoNotOptimize then keeps alive.
        SkipBlankLine(vecPlanes.data(), kCardWidth, kCardHeight, 3, &dwTop, &dwBottom);
        benchmark::DoNotOptimize(dwTop);
        benchmark::DoNotOptimize(dwBottom);
    }
    LabelSide(state);
}
BENCHMARK(BM_SkipBlankLine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

// The library's stock main runs these benchmarks; unlike the other benchmark programs, this one
// does not point the trace at a private file.
BENCHMARK_MAIN();
