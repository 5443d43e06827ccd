// CPrinterQuery: what the printer application learns about a card printer
// without a job. PAPPL calls the driver's status callback when a client asks
// for the printer's attributes or opens its web pages: the callback runs the
// command filter's ReportLevels on the printer's device, exactly as CUPS
// runs it for a queue, and its status lines set the printer's supplies and
// state reasons as a job's do.
#ifndef VL_APP_PRINTERQUERY_H
#define VL_APP_PRINTERQUERY_H

#include <pappl/pappl.h>

#include <chrono>
#include <mutex>
#include <string>

class CCardPrinter;

class CPrinterQuery {
public:
    // At most one query this often: a page reload does not reach the printer.
    static constexpr std::chrono::seconds kMinInterval{30};

    CPrinterQuery() = default;
    CPrinterQuery(const CPrinterQuery&) = delete;
    CPrinterQuery& operator=(const CPrinterQuery&) = delete;

    // PAPPL's status_cb. Returns true: PAPPL's state stays valid whether or
    // not the printer was asked.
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

    std::mutex m_Mutex;  // guards the fields below
    bool m_bRunning = false;
    bool m_bAsked = false;  // a query has asked the printer before
    std::chrono::steady_clock::time_point m_tLast;
};

#endif  // VL_APP_PRINTERQUERY_H
