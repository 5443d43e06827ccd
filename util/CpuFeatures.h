// The processor's vector units, for the image kernels built more than once:
// the portable baseline always, and where VL_VECTOR_BUILDS is 1 also a build
// for AVX2 (functions marked VL_TARGET_AVX2) and for some kernels one for
// AVX-512 with the byte permutes (VL_TARGET_AVX512VBMI). Each build of a
// kernel gives the same bytes; the tests run each build the processor has.
// A kernel's builds sit in a CVlKernel table (VectorKernel.h), which picks
// the one of the active level.
#ifndef VL_UTIL_CPUFEATURES_H
#define VL_UTIL_CPUFEATURES_H

// The one guard of the vector builds: they use 64-bit moves out of the
// vector unit, so only the 64-bit x86 instruction set has them.
#if defined(__x86_64__)
#define VL_VECTOR_BUILDS     1
#define VL_TARGET_AVX2       __attribute__((target("avx2")))
#define VL_TARGET_AVX512VBMI __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi")))
// A vector build's function, for a kernel table.
#define VL_VECTOR_BUILD(fn) fn
#else
#define VL_VECTOR_BUILDS 0
#define VL_TARGET_AVX2
#define VL_TARGET_AVX512VBMI
// No vector builds: the table falls back to the baseline.
#define VL_VECTOR_BUILD(fn) nullptr
#endif

// A loop body that is inlined into each of its builds.
#define VL_ALWAYS_INLINE inline __attribute__((always_inline))

// The builds the kernels may choose, narrowest first. The processor's own
// units set the ceiling; tests and benchmarks lower it to run the narrower
// builds.
enum class EVlVectorLevel { Baseline, Avx2, Avx512Vbmi };

// The level the kernels run at: the widest the processor offers (for
// AVX-512 the system must also save the 512-bit registers), held at the
// limit. Worked out once, at the first call, and again only when the limit
// changes; a call costs one relaxed atomic load. Thread-safe.
EVlVectorLevel VlActiveVectorLevel();

// Holds the kernels at or below eLevel; EVlVectorLevel::Avx512Vbmi goes back
// to what the processor offers.
void VlLimitVectorLevel(EVlVectorLevel eLevel);

// With bForce every kernel runs its portable baseline (tests compare the
// builds with the same references); false goes back to what the processor
// offers.
void VlForceBaseline(bool bForce);

// The widest level the processor offers (whatever the limit).
EVlVectorLevel VlProcessorVectorLevel();

#endif  // VL_UTIL_CPUFEATURES_H
