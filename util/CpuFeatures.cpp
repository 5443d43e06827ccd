// The vector-unit checks, made once, and the limit tests put on them.
#include "CpuFeatures.h"

#include <atomic>

namespace {

std::atomic<int> g_nLimit{static_cast<int>(EVlVectorLevel::Avx512Vbmi)};

bool Allowed(EVlVectorLevel eLevel) {
    return g_nLimit.load(std::memory_order_relaxed) >= static_cast<int>(eLevel);
}

}  // namespace

EVlVectorLevel VlProcessorVectorLevel() {
#if VL_HAVE_AVX2_PATHS
    // __builtin_cpu_supports reports AVX-512 only when the system saves the
    // 512-bit state too.
    static const EVlVectorLevel eLevel = [] {
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
            __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi"))
            return EVlVectorLevel::Avx512Vbmi;
        return __builtin_cpu_supports("avx2") ? EVlVectorLevel::Avx2 : EVlVectorLevel::Baseline;
    }();
    return eLevel;
#else
    return EVlVectorLevel::Baseline;
#endif
}

bool VlUseAvx2() {
    return Allowed(EVlVectorLevel::Avx2) && VlProcessorVectorLevel() >= EVlVectorLevel::Avx2;
}

bool VlUseAvx512Vbmi() {
    return Allowed(EVlVectorLevel::Avx512Vbmi) && VlProcessorVectorLevel() >= EVlVectorLevel::Avx512Vbmi;
}

void VlLimitVectorLevel(EVlVectorLevel eLevel) {
    g_nLimit.store(static_cast<int>(eLevel), std::memory_order_relaxed);
}

void VlForceBaseline(bool bForce) {
    VlLimitVectorLevel(bForce ? EVlVectorLevel::Baseline : EVlVectorLevel::Avx512Vbmi);
}
