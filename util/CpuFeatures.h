// The processor's vector units, for loops built more than once: for AVX2 (a
// function with VL_TARGET_AVX2 around the same always-inlined body), for
// some loops also for AVX-512 with the byte permutes (VL_TARGET_AVX512VBMI),
// and always as the portable baseline. Every build gives the same bytes; the
// tests run each build the processor has.
#ifndef VL_UTIL_CPUFEATURES_H
#define VL_UTIL_CPUFEATURES_H

#if defined(__x86_64__) || defined(__i386__)
#define VL_HAVE_AVX2_PATHS   1
#define VL_TARGET_AVX2       __attribute__((target("avx2")))
#define VL_TARGET_AVX512VBMI __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi")))
#else
#define VL_HAVE_AVX2_PATHS 0
#define VL_TARGET_AVX2
#define VL_TARGET_AVX512VBMI
#endif

// A loop body that is inlined into each of its builds.
#define VL_ALWAYS_INLINE inline __attribute__((always_inline))

// The widest builds the loops may choose. The processor's own units set the
// ceiling; tests and benchmarks lower it to run the narrower builds.
enum class EVlVectorLevel { Baseline, Avx2, Avx512Vbmi };

// Whether the AVX2 builds run: the processor has AVX2 and the level is not
// held below it. Thread-safe.
bool VlUseAvx2();

// Whether the AVX-512 builds run: the processor (and the system, which must
// save the 512-bit registers) has AVX-512 F, BW, VL and VBMI, and the level
// is not held below it. Thread-safe.
bool VlUseAvx512Vbmi();

// Holds the builds at or below eLevel; EVlVectorLevel::Avx512Vbmi goes back
// to what the processor offers.
void VlLimitVectorLevel(EVlVectorLevel eLevel);

// With bForce every multiversioned loop runs its portable baseline (tests
// compare the builds with the same references); false goes back to what the
// processor offers.
void VlForceBaseline(bool bForce);

// The widest level the processor offers (whatever the limit).
EVlVectorLevel VlProcessorVectorLevel();

#endif  // VL_UTIL_CPUFEATURES_H
