// CStatusReporter: the filter's status lines to the spooler. It receives the
// job engine's events and writes them to standard error in the forms CUPS
// reads from filters: "STATE: +reason" / "STATE: -reason" when a printer
// condition starts or ends, "ATTR:" lines with the ribbon as a marker
// (supply), "PAGE:" lines for the copies of a card that were printed, and
// "INFO:" lines a person can follow. It also carries the
// cancel flag that main's SIGTERM handler sets.
#ifndef VL_FILTER_CSTATUSREPORTER_H
#define VL_FILTER_CSTATUSREPORTER_H

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "JobEvents.h"

// Vendor-prefixed state reasons of conditions IPP has no keyword for.
constexpr const char STATUS_REASON_RIBBON_MISMATCH[] = "com.vlcard-ribbon-mismatch-error";
constexpr const char STATUS_REASON_FLIPPER_MISSING[] = "com.vlcard-flipper-missing-error";
constexpr const char STATUS_REASON_BUSY[] = "com.vlcard-printer-busy-report";

// Below this share of the capacity (or, when the capacity is not known, at
// or below this many prints) the ribbon counts as low.
constexpr uint64_t STATUS_LOW_PERCENT = 10;
constexpr uint64_t STATUS_LOW_PRINTS = 10;

class CStatusReporter : public CJobEvents {
public:
    // lpOut: where the lines go (stderr in the filter). lpbCancel: the flag
    // a SIGTERM sets (may be null: never cancelled). lpActiveReasons: the
    // printer's state reasons as the spooler passes them in
    // PRINTER_STATE_REASONS (comma-separated, may be null), so that a
    // reason is only sent when it changes. lpPpdPath: the printer's PPD
    // (may be null), where the ribbon capacities are looked up.
    CStatusReporter(FILE* lpOut, const volatile sig_atomic_t* lpbCancel, const char* lpActiveReasons,
                    const char* lpPpdPath);
    CStatusReporter(const CStatusReporter&) = delete;
    CStatusReporter& operator=(const CStatusReporter&) = delete;

    bool IsCancelled() override;
    void OnPrinterState(uint64_t dwState, uint64_t dwBusyPolls) override;
    void OnCheckingRibbon() override;
    void OnRibbon(uint8_t byRealRibbon, uint64_t dwRemain) override;
    void OnPrintingCard(uint64_t dwCard, int nCopy, int nCopies) override;
    // An INFO line and the reason "offline-report" while the first reply is
    // awaited; the reason goes once the printer answers.
    void OnWaitingForPrinter(bool bWaiting) override;
    // "PAGE: n copies" for every page of the card.
    void OnCardPrinted(int nFirstPage, int nLastPage, int nCopies) override;

    // The job's result as main reports it: a failure shows the condition
    // behind it as a state reason (it stays after the job, until a later
    // job finds the printer ready); 0 ends with a "done" line. A cancel
    // changes nothing.
    void OnJobEnd(uint64_t dwRet);

    // For a run that reads the ribbon without a job's ribbon type (the
    // command filter's query): the ribbon mismatch reason is neither set
    // nor cleared by it, only the jobs judge the ribbon type.
    void LeaveRibbonTypeToJobs() { m_bJudgesRibbonType = false; }

    // Waits until the spooler has read every status line written so far,
    // for at most dwLimitMs (pauses of 10 ms). Only a pipe is waited on.
    // Returns true when the pipe was emptied (or there is no pipe).
    bool WaitUntilRead(uint64_t dwLimitMs);

    // The state reason for a result code or error state, or null when the
    // code has none (0, unknown codes, and alerts that are no printer
    // condition of their own, such as firmware errors).
    static const char* ReasonOf(uint64_t dwCode);

    // Ribbon capacity in prints of a ribbon type name ("YMCKO") from the
    // PPD's "*VLRibbonCapacity <name>: "<prints>"" lines; 0 when not given.
    static uint64_t CapacityFromPpd(const char* lpPpdPath, const char* lpRibbonName);

private:
    // Sends the difference between the wanted and the active reasons.
    void Update();

    FILE* m_lpOut;
    const volatile sig_atomic_t* m_lpbCancel;
    std::string m_strPpdPath;
    std::set<std::string> m_setActive;  // reasons the spooler shows now (of those this filter manages)
    const char* m_lpCondition;          // reason of the printer's current condition, or null
    bool m_bBusy;
    bool m_bWaiting;  // the first reply is overdue
    // Set once this job learnt the ribbon: until then the ribbon's reasons
    // that an earlier job left are neither added nor removed.
    bool m_bRibbonChecked;
    bool m_bSupplyLow;
    bool m_bSupplyEmpty;
    bool m_bJudgesRibbonType = true;
};

#endif  // VL_FILTER_CSTATUSREPORTER_H
