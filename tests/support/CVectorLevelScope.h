// Holds the multiversioned loops at one vector level while it lives, and
// lists the levels this processor can run, so a test can run the same
// comparison on every build of a loop that can run here.
#ifndef VL_TESTS_SUPPORT_CVECTORLEVELSCOPE_H
#define VL_TESTS_SUPPORT_CVECTORLEVELSCOPE_H

#include <string>
#include <vector>

#include "CpuFeatures.h"

class CVectorLevelScope {
public:
    explicit CVectorLevelScope(EVlVectorLevel eLevel) { VlLimitVectorLevel(eLevel); }
    ~CVectorLevelScope() { VlLimitVectorLevel(EVlVectorLevel::Avx512Vbmi); }
    CVectorLevelScope(const CVectorLevelScope&) = delete;
    CVectorLevelScope& operator=(const CVectorLevelScope&) = delete;
};

// The baseline and every wider level the processor has.
inline std::vector<EVlVectorLevel> VlRunnableVectorLevels() {
    std::vector<EVlVectorLevel> levels = {EVlVectorLevel::Baseline};
    if (VlProcessorVectorLevel() >= EVlVectorLevel::Avx2)
        levels.push_back(EVlVectorLevel::Avx2);
    if (VlProcessorVectorLevel() >= EVlVectorLevel::Avx512Vbmi)
        levels.push_back(EVlVectorLevel::Avx512Vbmi);
    return levels;
}

inline std::string VlVectorLevelName(EVlVectorLevel eLevel) {
    switch (eLevel) {
    case EVlVectorLevel::Baseline: return "Baseline";
    case EVlVectorLevel::Avx2: return "Avx2";
    case EVlVectorLevel::Avx512Vbmi: return "Avx512Vbmi";
    }
    return "Unknown";
}

#endif  // VL_TESTS_SUPPORT_CVECTORLEVELSCOPE_H
