// CJobEvents: what the card job engine tells the filter's front end while it
// works (printer state, busy waits, ribbon level, progress) and how it learns
// that the job was cancelled. The engine writes nothing to standard error;
// the front end turns these events into the spooler's status lines.
#ifndef VL_JOB_JOBEVENTS_H
#define VL_JOB_JOBEVENTS_H

#include <cstdint>

class CJobEvents {
public:
    virtual ~CJobEvents() = default;

    // True once the job has been cancelled. The engine asks between
    // exchanges, panels, copies and cards and during its waits; it never
    // cuts a data block or leaves a started printer job open.
    virtual bool IsCancelled() = 0;

    // The outcome of a status check: dwState is 0 when the printer shows
    // no problem, else its error state (a code of MSG_TABLE_CARD) or the
    // code of the failed status exchange. dwBusyPolls is 0 when the printer
    // is not busy, else the count of busy answers in this wait, from 1: the
    // engine then polls again one second later, without limit.
    virtual void OnPrinterState(uint64_t dwState, uint64_t dwBusyPolls) = 0;

    // The ribbon checks are about to start.
    virtual void OnCheckingRibbon() = 0;

    // The ribbon the printer reported: byRealRibbon is its printer code
    // (0 when it named none), dwRemain the prints it has left.
    virtual void OnRibbon(uint8_t byRealRibbon, uint64_t dwRemain) = 0;

    // Copy nCopy (from 1) of nCopies of card dwCard (from 1) starts.
    virtual void OnPrintingCard(uint64_t dwCard, int nCopy, int nCopies) = 0;

    // The job's first exchange has had no reply for a while (bWaiting true):
    // the printer is off or not reachable yet, and the engine waits on
    // without limit until it answers or the job is cancelled. bWaiting false:
    // the printer answered.
    virtual void OnWaitingForPrinter(bool bWaiting) = 0;

    // The card made of pages nFirstPage to nLastPage (the job's page numbers)
    // was printed nCopies times: that many of its printer jobs ended
    // successfully. Not called for a card of which no copy was printed.
    virtual void OnCardPrinted(int nFirstPage, int nLastPage, int nCopies) = 0;

protected:
    CJobEvents() = default;
    CJobEvents(const CJobEvents&) = default;
    CJobEvents& operator=(const CJobEvents&) = default;
};

#endif  // VL_JOB_JOBEVENTS_H
