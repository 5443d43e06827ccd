// The vector-unit checks, made once, and the limit tests put on them.
#include "CpuFeatures.h"

#include <atomic>

namespace {

constexpr int kUnresolved = -1;

// The limit, and the level it leaves with this processor (kUnresolved until
// the first call of VlActiveVectorLevel).
std::atomic<int> g_nLimit{static_cast<int>(EVlVectorLevel::Avx512Vbmi)};
std::atomic<int> g_nActive{kUnresolved};

int Resolve(int nLimit) {
    const int nHave = static_cast<int>(VlProcessorVectorLevel());
    return nLimit < nHave ? nLimit : nHave;
}

}  // namespace

EVlVectorLevel VlProcessorVectorLevel() {
#if VL_VECTOR_BUILDS
    // __builtin_cpu_supports reports AVX-512 only when the system saves the
    // 512-bit state too.
    static const EVlVectorLevel eLevel = [] {
        __builtin_cpu_init();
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

EVlVectorLevel VlActiveVectorLevel() {
    int nActive = g_nActive.load(std::memory_order_relaxed);
    if (nActive == kUnresolved) {
        nActive = Resolve(g_nLimit.load(std::memory_order_relaxed));
        g_nActive.store(nActive, std::memory_order_relaxed);
    }
    return static_cast<EVlVectorLevel>(nActive);
}

void VlLimitVectorLevel(EVlVectorLevel eLevel) {
    g_nLimit.store(static_cast<int>(eLevel), std::memory_order_relaxed);
    g_nActive.store(Resolve(static_cast<int>(eLevel)), std::memory_order_relaxed);
}

void VlForceBaseline(bool bForce) {
    VlLimitVectorLevel(bForce ? EVlVectorLevel::Baseline : EVlVectorLevel::Avx512Vbmi);
}
