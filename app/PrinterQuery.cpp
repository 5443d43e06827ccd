// CPrinterQuery: ReportLevels on the printer's device through the command
// filter, and the test card as a document.
#include "PrinterQuery.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CardPrinter.h"
#include "FilterRun.h"
#include "PictureFilter.h"
#include "PrivateFile.h"
#include "TestCard.h"

#ifndef VL_DRIVER_VERSION
#define VL_DRIVER_VERSION "unknown"
#endif

namespace {

CCardPrinter* CardOf(pappl_printer_t* lpPrinter) {
    pappl_pr_driver_data_t Data;
    papplPrinterGetDriverData(lpPrinter, &Data);
    return static_cast<CCardPrinter*>(Data.extension);
}

const char kReportLevels[] = "#CUPS-COMMAND\nReportLevels\n";

// The media type the test card's PWG pages carry, so that the job gets the
// test card's options.
const char kTestCardMediaType[] = "vlcard-test-card";

// The test card's job options (CTestCard::kJobOptions) as the printer's
// vendor attributes; the back comes through sides.
const char* const kTestCardVendor[][2] = {{"print-k-front", "1"}, {"print-k-back", "1"}};

}  // namespace

constexpr std::chrono::seconds CPrinterQuery::kMinInterval;

void CPrinterQuery::Install(pappl_system_t* lpSystem) {
    papplSystemAddMIMEFilter(lpSystem, "image/pwg-raster", CPictureFilter::kPictureType, RasterFileFilter, nullptr);
}

bool CPrinterQuery::RasterFileFilter(pappl_job_t* lpJob, pappl_device_t* lpDevice, void*) {
    pappl_printer_t* lpPrinter = papplJobGetPrinter(lpJob);
    pappl_pr_driver_data_t Data;
    papplPrinterGetDriverData(lpPrinter, &Data);
    const char* lpName = papplJobGetFilename(lpJob);
    const int fd = lpName ? open(lpName, O_RDONLY | O_CLOEXEC) : -1;
    cups_raster_t* lpRaster = fd >= 0 ? cupsRasterOpen(fd, CUPS_RASTER_READ) : nullptr;
    cups_page_header2_t Header;
    if (!lpRaster || !cupsRasterReadHeader2(lpRaster, &Header) || Header.cupsBytesPerLine == 0 || !Data.rstartjob_cb ||
        !Data.rstartpage_cb || !Data.rwriteline_cb || !Data.rendpage_cb || !Data.rendjob_cb) {
        papplJobSetMessage(lpJob, "The raster document cannot be read.");
        if (lpRaster)
            cupsRasterClose(lpRaster);
        if (fd >= 0)
            close(fd);
        return false;
    }
    pappl_pr_options_t* lpOptions = papplJobCreatePrintOptions(lpJob, Header.cupsInteger[0], true);
    // The test card is front and back of one card, whatever the printer's
    // default sides.
    if (strcmp(Header.MediaType, kTestCardMediaType) == 0) {
        if (lpOptions->sides == PAPPL_SIDES_ONE_SIDED)
            lpOptions->sides = PAPPL_SIDES_TWO_SIDED_LONG_EDGE;
        for (const auto& Option : kTestCardVendor)
            if (!cupsGetOption(Option[0], lpOptions->num_vendor, lpOptions->vendor))
                lpOptions->num_vendor = cupsAddOption(Option[0], Option[1], lpOptions->num_vendor, &lpOptions->vendor);
    }
    bool bOk = (Data.rstartjob_cb)(lpJob, lpOptions, lpDevice);
    std::vector<unsigned char> vecLine;
    for (unsigned nPage = 0; bOk; ++nPage) {
        if (nPage > 0 && !cupsRasterReadHeader2(lpRaster, &Header))
            break;
        lpOptions->header = Header;
        vecLine.assign(Header.cupsBytesPerLine, 0);
        if (!(Data.rstartpage_cb)(lpJob, lpOptions, lpDevice, nPage))
            break;
        for (unsigned y = 0; y < Header.cupsHeight && bOk; ++y)
            bOk = cupsRasterReadPixels(lpRaster, vecLine.data(), Header.cupsBytesPerLine) == Header.cupsBytesPerLine &&
                  (Data.rwriteline_cb)(lpJob, lpOptions, lpDevice, y, vecLine.data());
        bOk = (Data.rendpage_cb)(lpJob, lpOptions, lpDevice, nPage) && bOk;
        if (bOk)
            papplJobSetImpressionsCompleted(lpJob, 1);
    }
    bOk = (Data.rendjob_cb)(lpJob, lpOptions, lpDevice) && bOk;
    papplJobDeletePrintOptions(lpOptions);
    cupsRasterClose(lpRaster);
    close(fd);
    return bOk;
}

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

void CPrinterQuery::End(std::chrono::steady_clock::time_point tNow) {
    std::lock_guard<std::mutex> Lock(m_Mutex);
    m_bRunning = false;
    m_bAsked = true;
    m_tLast = tNow;
}

bool CPrinterQuery::StatusCallback(pappl_printer_t* lpPrinter) {
    CCardPrinter* lpCard = CardOf(lpPrinter);
    // Never beside a job: a job that runs or waits for the printer has it.
    if (lpCard == nullptr || papplPrinterGetState(lpPrinter) == IPP_PSTATE_PROCESSING ||
        papplPrinterGetNumberOfActiveJobs(lpPrinter) > 0)
        return true;
    if (!lpCard->Query().Begin(std::chrono::steady_clock::now()))
        return true;
    Query(lpPrinter, lpCard);
    lpCard->Query().End(std::chrono::steady_clock::now());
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

const char* CPrinterQuery::TestPageCallback(pappl_printer_t* lpPrinter, char* lpBuffer, size_t nBufSize) {
    CCardPrinter* lpCard = CardOf(lpPrinter);
    if (lpCard == nullptr)
        return nullptr;
    // One file per printer, written again for every test card; a file of
    // that name that is not this user's private file is never used.
    const char* lpTmp = getenv("TMPDIR");
    const int nLen = snprintf(lpBuffer, nBufSize, "%s/vlcard-testcard-%d.pwg", lpTmp && *lpTmp ? lpTmp : "/tmp",
                              papplPrinterGetID(lpPrinter));
    if (nLen < 0 || static_cast<size_t>(nLen) >= nBufSize)
        return nullptr;
    const CTestCard Card({lpCard->Model().NickName(), VL_DRIVER_VERSION, CTestCard::Now()});
    FILE* lpFile = VlOpenPrivateFile(lpBuffer, "wb");
    const bool bWritten = lpFile != nullptr && Card.WriteRaster(fileno(lpFile), CUPS_RASTER_WRITE_PWG);
    const bool bClosed = lpFile != nullptr && fclose(lpFile) == 0;
    if (!bWritten || !bClosed) {
        papplLogPrinter(lpPrinter, PAPPL_LOGLEVEL_ERROR, "The test card cannot be written to %s.", lpBuffer);
        return nullptr;
    }
    return lpBuffer;
}
