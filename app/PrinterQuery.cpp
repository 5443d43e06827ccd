// CPrinterQuery: ReportLevels on the printer's device through the command
// filter.
#include "PrinterQuery.h"

#include <vector>

#include "CardPrinter.h"
#include "FilterRun.h"

namespace {

const char kReportLevels[] = "#CUPS-COMMAND\nReportLevels\n";

}  // namespace

constexpr std::chrono::seconds CPrinterQuery::kMinInterval;

std::string CPrinterQuery::CommandFilterOf(const std::string& strFilter) {
    const size_t nSlash = strFilter.rfind('/');
    return (nSlash == std::string::npos ? std::string() : strFilter.substr(0, nSlash + 1)) + "commandtovlcard";
}

bool CPrinterQuery::Begin(std::chrono::steady_clock::time_point tNow) {
    std::lock_guard<std::mutex> Lock(m_Mutex);
    if (m_bRunning || (m_bAsked && tNow - m_tLast < kMinInterval))
        return false;
    m_bRunning = true;
    return true;
}

void CPrinterQuery::End(std::chrono::steady_clock::time_point tNow, bool bAsked) {
    std::lock_guard<std::mutex> Lock(m_Mutex);
    m_bRunning = false;
    if (bAsked) {
        m_bAsked = true;
        m_tLast = tNow;
    }
}

CPrinterQuery::~CPrinterQuery() {
    std::thread Worker;
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        Worker = std::move(m_Worker);
    }
    if (Worker.joinable())
        Worker.join();
}

void CPrinterQuery::Ask(pappl_printer_t* lpPrinter) {
    CCardPrinter* lpCard = CCardPrinter::Of(lpPrinter);
    // Never beside a job: a job that runs or waits for the printer has it.
    if (lpCard == nullptr || papplPrinterGetState(lpPrinter) == IPP_PSTATE_PROCESSING ||
        papplPrinterGetNumberOfActiveJobs(lpPrinter) > 0)
        return;
    CPrinterQuery& Self = lpCard->Query();
    if (!Self.Begin(std::chrono::steady_clock::now()))
        return;
    std::lock_guard<std::mutex> Lock(Self.m_Mutex);
    // The thread before has ended its question (Begin said so): only its
    // last steps are left to wait for.
    if (Self.m_Worker.joinable())
        Self.m_Worker.join();
    Self.m_Worker = std::thread([lpPrinter, lpCard] {
        const bool bAsked = Query(lpPrinter, lpCard);
        lpCard->Query().End(std::chrono::steady_clock::now(), bAsked);
    });
}

bool CPrinterQuery::StatusCallback(pappl_printer_t* lpPrinter) {
    Ask(lpPrinter);
    return true;
}

bool CPrinterQuery::Query(pappl_printer_t* lpPrinter, CCardPrinter* lpCard) {
    // Null while a job holds the device.
    pappl_device_t* lpDevice = papplPrinterOpenDevice(lpPrinter);
    if (lpDevice == nullptr)
        return false;
    const std::string strFilter = CommandFilterOf(lpCard->Paths().strFilter);
    std::string strError;
    bool bRan = false;
    {
        CFilterRun Run(
            lpDevice,
            [lpCard, lpPrinter](const std::string& strLine) {
                papplLogPrinter(lpPrinter, PAPPL_LOGLEVEL_DEBUG, "query: %s", strLine.c_str());
                lpCard->ApplyStatusLine(lpPrinter, nullptr, strLine);
            },
            [] { return false; });
        // The filter starts from the reasons it left on the printer, as for a job.
        const std::vector<std::string> vecEnv = {"PPD=" + lpCard->Model().PpdPath(),
                                                 "PRINTER_STATE_REASONS=" + lpCard->FilterReasons()};
        bRan = Run.StartWithDocument(strFilter, vecEnv, 0, "root", "Supply levels", "", kReportLevels, &strError);
        const int nExit = Run.Finish();
        if (bRan)
            papplLogPrinter(lpPrinter, nExit == 0 ? PAPPL_LOGLEVEL_DEBUG : PAPPL_LOGLEVEL_WARN,
                            "The printer's state was asked (%s).",
                            CFilterRun::EndText(nExit, Run.TermSignal()).c_str());
    }
    papplPrinterCloseDevice(lpPrinter);
    if (!bRan)
        papplLogPrinter(lpPrinter, PAPPL_LOGLEVEL_ERROR, "%s", strError.c_str());
    return bRan;
}
