// Records pauses instead of sleeping. Only one recorder may be active at a
// time; the record is guarded so that peer threads may pause too.
#include "CPauseRecorder.h"

#include <mutex>

namespace {
std::mutex g_mutex;
std::vector<uint64_t> g_vecPauses;

void RecordPause(uint64_t dwMilliSeconds) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_vecPauses.push_back(dwMilliSeconds);
}
}  // namespace

CPauseRecorder::CPauseRecorder() {
    Clear();
    m_lpfnOld = VlSetPauseHook(RecordPause);
}

CPauseRecorder::~CPauseRecorder() {
    VlSetPauseHook(m_lpfnOld);
}

std::vector<uint64_t> CPauseRecorder::Pauses() const {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_vecPauses;
}

uint64_t CPauseRecorder::TotalMs() const {
    uint64_t dwTotal = 0;
    for (uint64_t dwMs : Pauses())
        dwTotal += dwMs;
    return dwTotal;
}

void CPauseRecorder::Clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_vecPauses.clear();
}
