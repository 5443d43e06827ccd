// One image kernel's builds in a table of one entry per vector level, so
// that a call picks its build with one index instead of testing the
// processor again. A level without a build of its own runs the next narrower
// build the kernel has; the baseline always exists.
#ifndef VL_UTIL_VECTORKERNEL_H
#define VL_UTIL_VECTORKERNEL_H

#include "CpuFeatures.h"

template <typename Fn>
class CVlKernel {
public:
    // lpfnAvx2 and lpfnAvx512 may be null (VL_VECTOR_BUILD gives null where
    // the vector builds do not exist). A kernel keeps its table as a static
    // local of its entry function, made at the first call.
    constexpr CVlKernel(Fn lpfnBaseline, Fn lpfnAvx2, Fn lpfnAvx512)
        : m_lpfnBuild{lpfnBaseline, lpfnAvx2 ? lpfnAvx2 : lpfnBaseline,
                      lpfnAvx512 ? lpfnAvx512 : (lpfnAvx2 ? lpfnAvx2 : lpfnBaseline)} {}

    // The build that runs at eLevel.
    constexpr Fn At(EVlVectorLevel eLevel) const { return m_lpfnBuild[static_cast<int>(eLevel)]; }

    // The build of the active level.
    Fn Active() const { return At(VlActiveVectorLevel()); }

private:
    Fn m_lpfnBuild[3];
};

#endif  // VL_UTIL_VECTORKERNEL_H
