// CNullJobEvents: job events that go nowhere and a job that is never
// cancelled; the engine's default when no front end listens.
#ifndef VL_JOB_NULLJOBEVENTS_H
#define VL_JOB_NULLJOBEVENTS_H

#include "JobEvents.h"

class CNullJobEvents : public CJobEvents {
public:
    bool IsCancelled() override;
    void OnPrinterState(uint64_t dwState, uint64_t dwBusyPolls) override;
    void OnCheckingRibbon() override;
    void OnRibbon(uint8_t byRealRibbon, uint64_t dwRemain) override;
    void OnPrintingCard(uint64_t dwCard, int nCopy, int nCopies) override;
    void OnWaitingForPrinter(bool bWaiting) override;
    void OnCardPrinted(int nFirstPage, int nLastPage, int nCopies) override;
};

#endif  // VL_JOB_NULLJOBEVENTS_H
