// The vector-level limit: each level turns off exactly the builds above it,
// and lifting it gives back what the processor has.
#include <gtest/gtest.h>

#include "CVectorLevelScope.h"
#include "CpuFeatures.h"

TEST(CpuFeaturesTest, LimitTurnsOffTheBuildsAboveIt) {
    const EVlVectorLevel eHave = VlProcessorVectorLevel();
    struct {
        EVlVectorLevel eLimit;
        bool bAvx2;
        bool bAvx512;
    } const cases[] = {
        {EVlVectorLevel::Baseline, false, false},
        {EVlVectorLevel::Avx2, eHave >= EVlVectorLevel::Avx2, false},
        {EVlVectorLevel::Avx512Vbmi, eHave >= EVlVectorLevel::Avx2, eHave >= EVlVectorLevel::Avx512Vbmi},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(VlVectorLevelName(c.eLimit));
        const CVectorLevelScope scope(c.eLimit);
        EXPECT_EQ(VlUseAvx2(), c.bAvx2);
        EXPECT_EQ(VlUseAvx512Vbmi(), c.bAvx512);
    }
    // The scope lifts the limit again; so does VlForceBaseline(false).
    EXPECT_EQ(VlUseAvx2(), eHave >= EVlVectorLevel::Avx2);
    VlForceBaseline(true);
    EXPECT_FALSE(VlUseAvx2());
    EXPECT_FALSE(VlUseAvx512Vbmi());
    VlForceBaseline(false);
    EXPECT_EQ(VlUseAvx512Vbmi(), eHave >= EVlVectorLevel::Avx512Vbmi);
}

TEST(CpuFeaturesTest, RunnableLevelsStartAtTheBaselineAndStopAtTheProcessors) {
    const auto levels = VlRunnableVectorLevels();
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ(levels.front(), EVlVectorLevel::Baseline);
    EXPECT_EQ(levels.back(), VlProcessorVectorLevel());
}
