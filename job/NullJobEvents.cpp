// CNullJobEvents: every event is dropped; no cancel ever comes.
#include "NullJobEvents.h"

bool CNullJobEvents::IsCancelled() {
    return false;
}
void CNullJobEvents::OnPrinterState(uint64_t, uint64_t) {}
void CNullJobEvents::OnCheckingRibbon() {}
void CNullJobEvents::OnRibbon(uint8_t, uint64_t) {}
void CNullJobEvents::OnPrintingCard(uint64_t, int, int) {}
void CNullJobEvents::OnWaitingForPrinter(bool) {}
void CNullJobEvents::OnCardPrinted(int, int, int) {}
