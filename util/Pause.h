// The one place where the filter waits a fixed time. Tests replace the hook
// with a recorder so that pauses are asserted instead of waited out; the
// filter binary never replaces it.
#ifndef VL_UTIL_PAUSE_H
#define VL_UTIL_PAUSE_H

#include <cstdint>

// Signature of a pause implementation: wait dwMilliSeconds.
typedef void (*PFN_VL_PAUSE)(uint64_t dwMilliSeconds);

// Waits dwMilliSeconds through the current hook (by default a real sleep).
void VlPause(uint64_t dwMilliSeconds);

// Installs lpfnPause as the pause hook and returns the previous one.
// nullptr restores the real sleep.
PFN_VL_PAUSE VlSetPauseHook(PFN_VL_PAUSE lpfnPause);

// The real sleep, resumed after signals until the whole time has passed.
void VlRealPause(uint64_t dwMilliSeconds);

#endif  // VL_UTIL_PAUSE_H
