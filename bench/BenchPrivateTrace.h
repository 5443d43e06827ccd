// Entry of the benchmarks whose stages write trace lines: the trace goes to a
// private file under /tmp for the run (removed at the end) instead of the
// shared trace log.
#ifndef VL_BENCH_BENCHPRIVATETRACE_H
#define VL_BENCH_BENCHPRIVATETRACE_H

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "Util0.h"

namespace VlBench {

// Runs the registered benchmarks with the trace pointed at a new private file.
inline int RunWithPrivateTrace(int argc, char** argv) {
    char szTrace[] = "/tmp/vl_bench_trace_XXXXXX";
    const int fd = mkstemp(szTrace);
    if (fd >= 0) {
        close(fd);
        VlSetTracePath(szTrace);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    VlSetTracePath(nullptr);
    if (fd >= 0)
        std::remove(szTrace);
    return 0;
}

}  // namespace VlBench

#endif  // VL_BENCH_BENCHPRIVATETRACE_H
