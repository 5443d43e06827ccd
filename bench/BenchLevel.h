// Holds the multiversioned loops at one vector level for the run of a
// benchmark, and skips the benchmark on a processor without that level.
#ifndef VL_BENCH_BENCHLEVEL_H
#define VL_BENCH_BENCHLEVEL_H

#include <benchmark/benchmark.h>

#include "CpuFeatures.h"

class CBenchLevel {
public:
    CBenchLevel(benchmark::State& state, EVlVectorLevel eLevel) : m_bRuns(eLevel <= VlProcessorVectorLevel()) {
        if (m_bRuns)
            VlLimitVectorLevel(eLevel);
        else
            state.SkipWithError("level not on this processor");
    }
    ~CBenchLevel() { VlLimitVectorLevel(EVlVectorLevel::Avx512Vbmi); }
    CBenchLevel(const CBenchLevel&) = delete;
    CBenchLevel& operator=(const CBenchLevel&) = delete;

    // False when the benchmark was skipped.
    bool Runs() const { return m_bRuns; }

    // The level's name for a benchmark's label.
    static const char* Name(EVlVectorLevel eLevel) {
        switch (eLevel) {
        case EVlVectorLevel::Baseline: return "baseline";
        case EVlVectorLevel::Avx2: return "AVX2";
        case EVlVectorLevel::Avx512Vbmi: return "AVX-512";
        }
        return "unknown";
    }

private:
    bool m_bRuns;
};

// Runs a benchmark with the vector builds held at eLevel.
inline void VlRunAtLevel(benchmark::State& state, void (*lpfnBench)(benchmark::State&), EVlVectorLevel eLevel) {
    const CBenchLevel level(state, eLevel);
    if (level.Runs())
        lpfnBench(state);
}

#endif  // VL_BENCH_BENCHLEVEL_H
