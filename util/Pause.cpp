// Fixed pauses of the filter, routed through a replaceable hook.
#include "Pause.h"

#include <cerrno>
#include <ctime>

namespace {
PFN_VL_PAUSE g_lpfnPause = VlRealPause;
}

void VlRealPause(uint64_t dwMilliSeconds) {
    struct timespec tsLeft;
    tsLeft.tv_sec = static_cast<time_t>(dwMilliSeconds / 1000);
    tsLeft.tv_nsec = static_cast<long>((dwMilliSeconds % 1000) * 1000000);
    // nanosleep reports the time still to go when a signal cuts it short.
    while (nanosleep(&tsLeft, &tsLeft) != 0 && errno == EINTR) {}
}

void VlPause(uint64_t dwMilliSeconds) {
    g_lpfnPause(dwMilliSeconds);
}

PFN_VL_PAUSE VlSetPauseHook(PFN_VL_PAUSE lpfnPause) {
    PFN_VL_PAUSE lpfnOld = g_lpfnPause;
    g_lpfnPause = lpfnPause ? lpfnPause : VlRealPause;
    return lpfnOld;
}
