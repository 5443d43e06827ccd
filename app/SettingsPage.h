// The printer settings page of a card printer: its calibration (card
// thickness, density and sensitivity trims) as the model's PPD offers it, in
// the client's language. Only administrators see and change it, as PAPPL's
// own configuration pages. The values are kept by CCalibration and go to
// the filter with every job.
#ifndef VL_APP_SETTINGSPAGE_H
#define VL_APP_SETTINGSPAGE_H

#include <pappl/pappl.h>

#include <string>

#include "Calibration.h"

class CSettingsPage {
public:
    // The page's path; the printer's id follows as the query ("?3").
    static constexpr const char* kPath = "/vlcard/settings";

    // Adds the page to lpSystem; lpCalibration lives as long as the process.
    static void Install(pappl_system_t* lpSystem, CCalibration* lpCalibration);

    // Links the page from the printer's pages, when its model has a calibration.
    static void AddPrinterLink(pappl_printer_t* lpPrinter);

private:
    static bool Serve(pappl_client_t* lpClient, void* lpData);
    // Saves a posted form; the message to show.
    static std::string Save(pappl_client_t* lpClient, pappl_printer_t* lpPrinter, CCalibration* lpCalibration);
};

#endif  // VL_APP_SETTINGSPAGE_H
