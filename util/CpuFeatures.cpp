// The AVX2 check, made once, and the switch that forces the baseline.
#include "CpuFeatures.h"

#include <atomic>

namespace {

std::atomic<bool> g_bForceBaseline{false};

bool ProcessorHasAvx2() {
#if VL_HAVE_AVX2_PATHS
    static const bool bHas = __builtin_cpu_supports("avx2") != 0;
    return bHas;
#else
    return false;
#endif
}

}  // namespace

bool VlUseAvx2() {
    return !g_bForceBaseline.load(std::memory_order_relaxed) && ProcessorHasAvx2();
}

void VlForceBaseline(bool bForce) {
    g_bForceBaseline.store(bForce, std::memory_order_relaxed);
}
