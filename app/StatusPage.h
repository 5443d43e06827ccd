// The application's "Card printers" web page: for every printer its ribbon
// (remaining prints as the filter last reported them), its state reasons,
// and, when the application runs beside the virtual card printer, the
// previews of the last card it printed.
#ifndef VL_APP_STATUSPAGE_H
#define VL_APP_STATUSPAGE_H

#include <pappl/pappl.h>

#include <set>
#include <string>

class CStatusPage {
public:
    // A printer's supplies in words; the printer's id follows as the query
    // ("?3"). It takes the place of PAPPL's page, which draws a bar even
    // for a level that is not known.
    static constexpr const char* kSuppliesPath = "/vlcard/supplies";

    // Adds the page at /vlcard (linked from the navigation bar) and, with a
    // virtual printer output folder, the previews at /vlcard/front.png and
    // /vlcard/back.png. The object lives as long as the process.
    static void Install(pappl_system_t* lpSystem, const std::string& strPreviewDir);

    // Links the supplies page from the printer's pages.
    static void AddPrinterLink(pappl_printer_t* lpPrinter);

    // Names the printer's own reasons (those IPP has no keyword for, which
    // PAPPL's pages call "other") in words on PAPPL's home and printer
    // pages, as links to this page; a reason that has ended goes.
    static void ShowReasons(pappl_printer_t* lpPrinter, const std::set<std::string>& setReasons);

    CStatusPage(const CStatusPage&) = delete;
    CStatusPage& operator=(const CStatusPage&) = delete;

private:
    CStatusPage() = default;
    static bool ServePage(pappl_client_t* lpClient, void* lpData);
    static bool ServeSupplies(pappl_client_t* lpClient, void* lpData);
    static bool ServeFront(pappl_client_t* lpClient, void* lpData);
    static bool ServeBack(pappl_client_t* lpClient, void* lpData);
    bool ServePreview(pappl_client_t* lpClient, const char* lpSide) const;
    // The newest job-<n> folder of the virtual printer, or empty.
    std::string LastJobDir() const;

    pappl_system_t* m_lpSystem = nullptr;
    std::string m_strPreviewDir;
};

#endif  // VL_APP_STATUSPAGE_H
