// The processor's vector units, for loops built twice: once for AVX2 (a
// function with VL_TARGET_AVX2 around the same always-inlined body) and once
// as the portable baseline. Both give the same bytes; the tests run both.
#ifndef VL_UTIL_CPUFEATURES_H
#define VL_UTIL_CPUFEATURES_H

#if defined(__x86_64__) || defined(__i386__)
#define VL_HAVE_AVX2_PATHS 1
#define VL_TARGET_AVX2     __attribute__((target("avx2")))
#else
#define VL_HAVE_AVX2_PATHS 0
#define VL_TARGET_AVX2
#endif

// A loop body that is inlined into each of its builds.
#define VL_ALWAYS_INLINE inline __attribute__((always_inline))

// Whether the AVX2 builds run: the processor has AVX2 and the baseline is
// not forced. Thread-safe.
bool VlUseAvx2();

// With bForce every multiversioned loop runs its portable baseline (tests
// compare both builds with the same references); false goes back to what
// the processor offers.
void VlForceBaseline(bool bForce);

#endif  // VL_UTIL_CPUFEATURES_H
