// Test helper: replaces the pause hook for its lifetime and records every
// requested pause instead of waiting it out.
#ifndef VL_TESTS_SUPPORT_CPAUSERECORDER_H
#define VL_TESTS_SUPPORT_CPAUSERECORDER_H

#include <cstdint>
#include <vector>

#include "Pause.h"

class CPauseRecorder {
public:
    CPauseRecorder();
    ~CPauseRecorder();
    CPauseRecorder(const CPauseRecorder&) = delete;
    CPauseRecorder& operator=(const CPauseRecorder&) = delete;

    // Pauses requested since construction or the last Clear(), in order (ms).
    std::vector<uint64_t> Pauses() const;
    // Sum of the recorded pauses in milliseconds.
    uint64_t TotalMs() const;
    void Clear();

private:
    PFN_VL_PAUSE m_lpfnOld;
};

#endif  // VL_TESTS_SUPPORT_CPAUSERECORDER_H
