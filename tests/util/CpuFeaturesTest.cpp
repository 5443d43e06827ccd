// The vector-level limit and the kernel tables: each limit turns off exactly
// the builds above it, lifting it gives back what the processor has, and a
// table runs the build of the active level or the next narrower one it has.
#include <gtest/gtest.h>

#include "CVectorLevelScope.h"
#include "CpuFeatures.h"
#include "VectorKernel.h"

namespace {

EVlVectorLevel Narrower(EVlVectorLevel eA, EVlVectorLevel eB) {
    return eA < eB ? eA : eB;
}

// Stand-ins for the builds of a kernel: each says which one ran.
int Baseline() {
    return 0;
}
int Avx2() {
    return 1;
}
int Avx512() {
    return 2;
}

}  // namespace

TEST(CpuFeaturesTest, LimitHoldsTheActiveLevelAndLiftingItGivesTheProcessorsBack) {
    const EVlVectorLevel eHave = VlProcessorVectorLevel();
    for (const EVlVectorLevel eLimit :
         {EVlVectorLevel::Baseline, EVlVectorLevel::Avx2, EVlVectorLevel::Avx512Vbmi, EVlVectorLevel::Baseline}) {
        SCOPED_TRACE(VlVectorLevelName(eLimit));
        const CVectorLevelScope scope(eLimit);
        EXPECT_EQ(VlActiveVectorLevel(), Narrower(eLimit, eHave));
    }
    // The scope lifts the limit again; so does VlForceBaseline(false).
    EXPECT_EQ(VlActiveVectorLevel(), eHave);
    VlForceBaseline(true);
    EXPECT_EQ(VlActiveVectorLevel(), EVlVectorLevel::Baseline);
    VlForceBaseline(false);
    EXPECT_EQ(VlActiveVectorLevel(), eHave);
}

TEST(CpuFeaturesTest, RunnableLevelsStartAtTheBaselineAndStopAtTheProcessors) {
    const auto levels = VlRunnableVectorLevels();
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ(levels.front(), EVlVectorLevel::Baseline);
    EXPECT_EQ(levels.back(), VlProcessorVectorLevel());
}

// A level without a build of its own runs the next narrower build.
TEST(CpuFeaturesTest, KernelTableFallsBackToTheNextNarrowerBuild) {
    using Fn = int (*)();
    struct {
        const char* lpName;
        CVlKernel<Fn> kernel;
        int nAt[3];  // the build that runs at baseline, AVX2, AVX-512
    } const cases[] = {
        {"all three", CVlKernel<Fn>(Baseline, Avx2, Avx512), {0, 1, 2}},
        {"no AVX-512", CVlKernel<Fn>(Baseline, Avx2, nullptr), {0, 1, 1}},
        {"no AVX2", CVlKernel<Fn>(Baseline, nullptr, Avx512), {0, 0, 2}},
        {"baseline only", CVlKernel<Fn>(Baseline, nullptr, nullptr), {0, 0, 0}},
    };
    const EVlVectorLevel levels[] = {EVlVectorLevel::Baseline, EVlVectorLevel::Avx2, EVlVectorLevel::Avx512Vbmi};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lpName);
        for (int l = 0; l < 3; ++l)
            EXPECT_EQ(c.kernel.At(levels[l])(), c.nAt[l]) << VlVectorLevelName(levels[l]);
        // Active() follows the limit, held at what the processor has.
        for (const EVlVectorLevel eLevel : VlRunnableVectorLevels()) {
            const CVectorLevelScope scope(eLevel);
            EXPECT_EQ(c.kernel.Active()(), c.nAt[static_cast<int>(eLevel)]) << VlVectorLevelName(eLevel);
        }
    }
}
