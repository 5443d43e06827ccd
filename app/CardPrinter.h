// The printer application's driver for one card printer: the IPP
// capabilities of its model (from the model's PPD), the job path through the
// card filter, and the state the filter reports (supplies, reasons, the
// job's message and impressions). One object per printer, kept as PAPPL's
// driver extension.
#ifndef VL_APP_CARDPRINTER_H
#define VL_APP_CARDPRINTER_H

#include <pappl/pappl.h>

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Calibration.h"
#include "CardModel.h"
#include "PrinterQuery.h"
#include "StatusParser.h"

// Where the application finds its models and the filter, and whether it
// takes file: devices.
struct tagAPP_PATHS {
    std::string strPpdDir;                  // the models' PPDs
    std::string strFilter;                  // rastertovlcard
    bool bFileDevices = false;              // server option file-devices=yes (tests)
    CCalibration* lpCalibration = nullptr;  // the printers' calibration settings
    std::string strSpoolDir{};              // PAPPL's spool (the test card files)
};

class CCardPrinter {
public:
    explicit CCardPrinter(const CCardModel& Model, const tagAPP_PATHS& Paths);
    CCardPrinter(const CCardPrinter&) = delete;
    CCardPrinter& operator=(const CCardPrinter&) = delete;

    // PAPPL's driver callback: fills the driver data and attributes of a new
    // printer of the model named driver_name; lpData is the application's
    // std::vector<CCardModel>.
    static bool DriverCallback(pappl_system_t* lpSystem, const char* lpDriverName, const char* lpDeviceUri,
                               const char* lpDeviceId, pappl_pr_driver_data_t* lpDriverData, ipp_t** lppAttrs,
                               void* lpData);

    // The job options the filter gets: the job's vendor attributes under
    // their PPD keywords (values checked against the PPD's choices), for
    // those the job leaves out the printer's defaults (lpDefaults, the
    // printer's driver attributes with their "-default" values; may be
    // null), the printer's calibration settings (those it has; the filter
    // takes the PPD's default for the others), and the sides as Duplex.
    // Unknown names and values are left out.
    std::string FilterOptions(const pappl_pr_options_t* lpOptions, ipp_t* lpDefaults,
                              const tagSETTINGS& Calibration = tagSETTINGS()) const;

    // Applies one line of the filter's standard error to the job and the
    // printer. lpJob may be null (the line then only changes the printer).
    void ApplyStatusLine(pappl_printer_t* lpPrinter, pappl_job_t* lpJob, const std::string& strLine);

    // The reasons the filter has set on the printer, comma-separated as the
    // spooler gives them to a filter in PRINTER_STATE_REASONS.
    std::string FilterReasons() const;

    // For the status page: the ribbon message, the reasons as the filter
    // gave them, and the supplies.
    void Snapshot(std::string* lpMarkerMessage, std::set<std::string>* lpReasons,
                  std::vector<tagMARKER>* lpMarkers) const;

    // The card printer behind a printer of the application (its driver
    // extension), or null.
    static CCardPrinter* Of(pappl_printer_t* lpPrinter);

    const CCardModel& Model() const { return m_Model; }
    const tagAPP_PATHS& Paths() const { return m_Paths; }
    // The printer's state without a job.
    CPrinterQuery& Query() { return m_Query; }

private:
    // The model's job options as PAPPL vendor attributes: their names in
    // lpDriverData, their -supported and -default values in lpAttrs.
    void AddVendorAttributes(pappl_system_t* lpSystem, pappl_pr_driver_data_t* lpDriverData, ipp_t* lpAttrs);

    static bool StartJob(pappl_job_t* lpJob, pappl_pr_options_t* lpOptions, pappl_device_t* lpDevice);
    static bool StartPage(pappl_job_t* lpJob, pappl_pr_options_t* lpOptions, pappl_device_t* lpDevice, unsigned nPage);
    static bool WriteLine(pappl_job_t* lpJob, pappl_pr_options_t* lpOptions, pappl_device_t* lpDevice, unsigned nY,
                          const unsigned char* lpLine);
    static bool EndPage(pappl_job_t* lpJob, pappl_pr_options_t* lpOptions, pappl_device_t* lpDevice, unsigned nPage);
    static bool EndJob(pappl_job_t* lpJob, pappl_pr_options_t* lpOptions, pappl_device_t* lpDevice);
    static void Delete(pappl_printer_t* lpPrinter, pappl_pr_driver_data_t* lpDriverData);

    CCardModel m_Model;
    tagAPP_PATHS m_Paths;
    std::vector<std::string> m_vecVendorNames;  // the storage behind driver_data.vendor
    mutable std::mutex m_Mutex;                 // guards the parser
    CStatusParser m_Parser;                     // reasons and supplies across jobs
    CPrinterQuery m_Query;
};

// The PAPPL printer-state-reasons bit of an IPP reason keyword, with its
// -error/-warning/-report suffix ignored; PAPPL_PREASON_OTHER for reasons
// PAPPL has no bit for (vendor reasons among them), PAPPL_PREASON_NONE for
// "none" and empty text.
pappl_preason_t VlPreasonOf(const std::string& strReason);

// The bytes of one line of nWidth 24-bit RGB pixels, as a raster header's
// cupsBytesPerLine holds them; false when the width is 0 or the line does
// not fit 32 bits.
bool VlRgbLineBytes(uint32_t nWidth, uint32_t* lpBytes);

#endif  // VL_APP_CARDPRINTER_H
