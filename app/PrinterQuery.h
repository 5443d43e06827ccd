// CPrinterQuery: what the printer application learns about a card printer
// without a job. The command filter's ReportLevels runs on the printer's
// device, exactly as CUPS runs it for a queue, and its status lines set the
// printer's supplies and state reasons as a job's do. It runs as soon as
// the printer is added (or loaded at start) and again when PAPPL calls the
// driver's status callback (a client asks for the printer's attributes or
// opens its web pages), at most once in kMinInterval.
//
// The question runs on a thread of its own: the client that caused it gets
// its answer at once, with the state as last known. Asked inside the status
// callback, it held up every Get-Printer-Attributes for as long as the
// printer took to answer (up to the link's timeouts), and a CUPS
// driverless queue, whose PPD the scheduler makes from that answer while
// already taking jobs, then printed its first card without its PPD, in
// monochrome.
#ifndef VL_APP_PRINTERQUERY_H
#define VL_APP_PRINTERQUERY_H

#include <pappl/pappl.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

class CCardPrinter;

class CPrinterQuery {
public:
    // At most one query this often: a page reload does not reach the printer.
    static constexpr std::chrono::seconds kMinInterval{30};

    CPrinterQuery() = default;
    // Waits for a question still running (bounded by the link's timeouts).
    ~CPrinterQuery();
    CPrinterQuery(const CPrinterQuery&) = delete;
    CPrinterQuery& operator=(const CPrinterQuery&) = delete;

    // Starts a question to the card printer lpPrinter on its own thread,
    // unless a job is active on it, a question is running, or one was asked
    // within kMinInterval. Returns at once.
    static void Ask(pappl_printer_t* lpPrinter);

    // PAPPL's status_cb: Ask. Returns true: PAPPL's state stays valid whether
    // or not the printer was asked.
    static bool StatusCallback(pappl_printer_t* lpPrinter);

    // The command filter beside the raster filter strFilter.
    static std::string CommandFilterOf(const std::string& strFilter);

    // Whether a query may start at tNow: none running, none asked within
    // kMinInterval. When true, the query is marked as running.
    bool Begin(std::chrono::steady_clock::time_point tNow);
    // The query that Begin let start has ended at tNow; bAsked: the printer
    // was asked (a device held by a job lets the next call try again).
    void End(std::chrono::steady_clock::time_point tNow, bool bAsked);

private:
    // Runs ReportLevels for lpCard on lpPrinter's device; false when the
    // device is in use by a job or the filter could not be run.
    static bool Query(pappl_printer_t* lpPrinter, CCardPrinter* lpCard);

    std::mutex m_Mutex;    // guards the fields below
    std::thread m_Worker;  // the last question's thread
    bool m_bRunning = false;
    bool m_bAsked = false;  // a query has asked the printer before
    std::chrono::steady_clock::time_point m_tLast;
};

#endif  // VL_APP_PRINTERQUERY_H
