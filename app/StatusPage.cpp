// The "Card printers" page and the virtual printer's previews.
#include "StatusPage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "CardPrinter.h"
#include "PageStrings.h"

namespace {

void EscapedText(pappl_client_t* lpClient, const std::string& str) {
    papplClientHTMLEscape(lpClient, str.c_str(), str.size());
}

// The ribbon in words: "YMCKO ribbon: 87 prints left", with a percentage
// only when the printer knows the ribbon's capacity.
void SupplyText(pappl_client_t* lpClient, const std::string& strMessage, const std::vector<tagMARKER>& vecMarkers) {
    if (vecMarkers.empty() && strMessage.empty())
        papplClientHTMLPuts(lpClient, "not known yet (the printer reports it during a job)");
    for (const tagMARKER& Marker : vecMarkers) {
        if (&Marker != &vecMarkers.front())
            papplClientHTMLPuts(lpClient, "<br>");
        // Every marker gets the same marker message after its name; the message is not split per
        // marker.
        EscapedText(lpClient, Marker.strName);
        if (!strMessage.empty())
            papplClientHTMLPuts(lpClient, ": ");
        EscapedText(lpClient, strMessage);
        // A negative level (unknown) shows no percentage. For example, level 87 on a marker named
        // "YMCKO ribbon" with message "87 prints left" gives "YMCKO ribbon: 87 prints left (87%)".
        if (Marker.nLevel >= 0)
            papplClientHTMLPrintf(lpClient, " (%d%%)", Marker.nLevel);
    }
    // With no markers, the message alone is shown. With neither markers nor a message, only the
    // "not known yet" text above appears.
    if (vecMarkers.empty())
        EscapedText(lpClient, strMessage);
}

// One printer's section of the page.
void PrinterSection(pappl_printer_t* lpPrinter, void* lpData) {
    // lpData is the client, passed through papplSystemIteratePrinters by ServePage.
    auto* lpClient = static_cast<pappl_client_t*>(lpData);
    pappl_pr_driver_data_t Data;
    papplPrinterGetDriverData(lpPrinter, &Data);
    const auto* lpCard = static_cast<const CCardPrinter*>(Data.extension);
    papplClientHTMLPuts(lpClient, "<div class=\"row\"><div class=\"col-12\"><h2 class=\"title\">");
    EscapedText(lpClient, papplPrinterGetName(lpPrinter));
    papplClientHTMLPuts(lpClient, "</h2><p>");
    EscapedText(lpClient, Data.make_and_model);
    papplClientHTMLPuts(lpClient, " on ");
    EscapedText(lpClient, papplPrinterGetDeviceURI(lpPrinter) ? papplPrinterGetDeviceURI(lpPrinter) : "");
    papplClientHTMLPuts(lpClient, "</p>");
    // A printer without card data shows only its name, model and device, and its divs are closed
    // here.
    if (!lpCard) {
        papplClientHTMLPuts(lpClient, "</div></div>");
        return;
    }
    std::string strMessage;
    std::set<std::string> setReasons;
    std::vector<tagMARKER> vecMarkers;
    // Message, reasons and markers are taken in one call, so the three parts of the section
    // describe the same moment.
    lpCard->Snapshot(&strMessage, &setReasons, &vecMarkers);
    papplClientHTMLPuts(lpClient, "<table class=\"form\"><tbody><tr><th>Ribbon:</th><td id=\"ribbon\">");
    SupplyText(lpClient, strMessage, vecMarkers);
    papplClientHTMLPuts(lpClient, "</td></tr><tr><th>Printer reports:</th><td id=\"reasons\">");
    // Reasons are listed comma-separated in their localized text, or "no problem" when there are
    // none.
    if (setReasons.empty())
        papplClientHTMLPuts(lpClient, "no problem");
    bool bFirst = true;
    for (const std::string& strReason : setReasons) {
        papplClientHTMLPuts(lpClient, bFirst ? "" : ", ");
        EscapedText(lpClient, CPageStrings::ReasonText(lpClient, strReason));
        bFirst = false;
    }
    papplClientHTMLPuts(lpClient, "</td></tr><tr><th>Jobs that failed:</th><td id=\"failed\">");
    int nFailed = 0;
    // The callback is a capture-less lambda passed as a C function pointer, so the client and the
    // failure count travel through this pair. At most 10 completed jobs, starting from index 1,
    // are visited, and only aborted ones are listed. The count both places the line breaks and
    // decides whether "none" is printed.
    std::pair<pappl_client_t*, int*> Context(lpClient, &nFailed);
    papplPrinterIterateCompletedJobs(
        lpPrinter,
        [](pappl_job_t* lpJob, void* lpData) {
            auto* lpContext = static_cast<std::pair<pappl_client_t*, int*>*>(lpData);
            if (papplJobGetState(lpJob) != IPP_JSTATE_ABORTED)
                return;
            const char* lpJobMessage = papplJobGetMessage(lpJob);
            // (PAPPL's printf escapes string arguments: the break goes on its own.)
            if (*lpContext->second)
                papplClientHTMLPuts(lpContext->first, "<br>");
            papplClientHTMLPrintf(lpContext->first, "Job %d: ", papplJobGetID(lpJob));
            EscapedText(lpContext->first, lpJobMessage && *lpJobMessage ? lpJobMessage : "aborted");
            ++*lpContext->second;
        },
        &Context, 1, 10);
    if (!nFailed)
        papplClientHTMLPuts(lpClient, "none");
    papplClientHTMLPuts(lpClient, "</td></tr></tbody></table></div></div>");
}

}  // namespace

void CStatusPage::Install(pappl_system_t* lpSystem, const std::string& strPreviewDir) {
    // One object for the process: a second Install reuses it and overwrites the system and folder.
    static CStatusPage s_Page;
    s_Page.m_lpSystem = lpSystem;
    s_Page.m_strPreviewDir = strPreviewDir;
    papplSystemAddResourceCallback(lpSystem, "/vlcard", "text/html", ServePage, &s_Page);
    papplSystemAddResourceCallback(lpSystem, kSuppliesPath, "text/html", ServeSupplies, &s_Page);
    // The preview images are served only when a virtual printer output folder was given.
    if (!strPreviewDir.empty()) {
        papplSystemAddResourceCallback(lpSystem, "/vlcard/front.png", "image/png", ServeFront, &s_Page);
        papplSystemAddResourceCallback(lpSystem, "/vlcard/back.png", "image/png", ServeBack, &s_Page);
    }
    papplSystemAddLink(lpSystem, "Card printers", "/vlcard", PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_STATUS);
}

bool CStatusPage::ServePage(pappl_client_t* lpClient, void* lpData) {
    const auto* lpPage = static_cast<const CStatusPage*>(lpData);
    // This page sends its own response header before the HTML header; the 10 passed below makes
    // the page refresh every ten seconds.
    if (!papplClientRespond(lpClient, HTTP_STATUS_OK, nullptr, "text/html", 0, 0))
        return false;
    papplClientHTMLHeader(lpClient, "Card printers", 10);
    papplSystemIteratePrinters(lpPage->m_lpSystem, PrinterSection, lpClient);
    if (!lpPage->m_strPreviewDir.empty()) {
        const std::string strJob = lpPage->LastJobDir();
        papplClientHTMLPuts(lpClient, "<div class=\"row\"><div class=\"col-12\"><h2 class=\"title\">"
                                      "Last card of the virtual printer</h2>");
        if (strJob.empty()) {
            papplClientHTMLPuts(lpClient, "<p>No card printed yet.</p>");
        } else {
            papplClientHTMLPuts(lpClient, "<p>");
            EscapedText(lpClient, strJob);
            papplClientHTMLPuts(lpClient, "</p><p>");
            // Only the first card's sides are shown, and a side is linked only when its file is
            // readable, so a one-sided card shows only "front".
            for (const char* lpSide : {"front", "back"})
                if (access((strJob + "/card-1-" + lpSide + ".png").c_str(), R_OK) == 0)
                    papplClientHTMLPrintf(lpClient,
                                          "<img src=\"/vlcard/%s.png\" alt=\"%s\" height=\"320\" "
                                          "style=\"border: 1px solid #888; margin-right: 1em;\">",
                                          lpSide, lpSide);
            papplClientHTMLPuts(lpClient, "</p>");
        }
        papplClientHTMLPuts(lpClient, "</div></div>");
    }
    papplClientHTMLFooter(lpClient);
    return true;
}

void CStatusPage::AddPrinterLink(pappl_printer_t* lpPrinter) {
    const std::string strPath = std::string(kSuppliesPath) + "?" + std::to_string(papplPrinterGetID(lpPrinter));
    papplPrinterAddLink(lpPrinter, "Supplies", strPath.c_str(),
                        static_cast<pappl_loptions_t>(PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_STATUS));
}

void CStatusPage::ShowReasons(pappl_printer_t* lpPrinter, const std::set<std::string>& setReasons) {
    std::set<std::string> setShown;
    // Only reasons PAPPL cannot map to an IPP keyword are named here, grouped by their base.
    for (const std::string& strReason : setReasons)
        if (VlPreasonOf(strReason) == PAPPL_PREASON_OTHER)
            setShown.insert(CPageStrings::ReasonBase(strReason));
    // A link's label is its key in the strings files: PAPPL shows its text.
    for (const std::string& strBase : CPageStrings::ReasonBases()) {
        const std::string strLabel = CPageStrings::ReasonKey(strBase);
        if (setShown.count(strBase))
            papplPrinterAddLink(lpPrinter, strLabel.c_str(), "/vlcard", PAPPL_LOPTIONS_STATUS);
        else
            papplPrinterRemoveLink(lpPrinter, strLabel.c_str());
    }
}

bool CStatusPage::ServeSupplies(pappl_client_t* lpClient, void*) {
    const char* lpQuery = papplClientGetOptions(lpClient);
    char* lpEnd = nullptr;
    // The order of tests below matters: without a query lpEnd stays null, but nId is then 0, so
    // *lpEnd is never read. Ids from 1 to 999999 are looked up.
    const long nId = lpQuery ? strtol(lpQuery, &lpEnd, 10) : 0;
    pappl_printer_t* lpPrinter =
        nId > 0 && nId < 1000000 && !*lpEnd
            ? papplSystemFindPrinter(papplClientGetSystem(lpClient), nullptr, static_cast<int>(nId), nullptr)
            : nullptr;
    pappl_pr_driver_data_t Data;
    // Data is filled only for a found printer and read only in that case.
    if (lpPrinter)
        papplPrinterGetDriverData(lpPrinter, &Data);
    const auto* lpCard = lpPrinter ? static_cast<const CCardPrinter*>(Data.extension) : nullptr;
    if (!lpCard)
        return papplClientRespond(lpClient, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
    // The printer's header sends the response's header itself.
    papplClientHTMLPrinterHeader(lpClient, lpPrinter, papplClientGetLocString(lpClient, "Supplies"), 10, nullptr,
                                 nullptr);
    std::string strMessage;
    std::set<std::string> setReasons;
    std::vector<tagMARKER> vecMarkers;
    lpCard->Snapshot(&strMessage, &setReasons, &vecMarkers);
    papplClientHTMLPuts(lpClient, "<p id=\"supplies\">");
    SupplyText(lpClient, strMessage, vecMarkers);
    papplClientHTMLPuts(lpClient, "</p>\n");
    papplClientHTMLPrinterFooter(lpClient);
    return true;
}

bool CStatusPage::ServeFront(pappl_client_t* lpClient, void* lpData) {
    return static_cast<const CStatusPage*>(lpData)->ServePreview(lpClient, "front");
}

bool CStatusPage::ServeBack(pappl_client_t* lpClient, void* lpData) {
    return static_cast<const CStatusPage*>(lpData)->ServePreview(lpClient, "back");
}

bool CStatusPage::ServePreview(pappl_client_t* lpClient, const char* lpSide) const {
    const std::string strJob = LastJobDir();
    const std::string strPath = strJob + "/card-1-" + lpSide + ".png";
    // With no job folder the open is skipped; a missing file or a failed fstat ends in a 404, and
    // the descriptor is closed when it was opened.
    const int fd = strJob.empty() ? -1 : open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat St;
    if (fd < 0 || fstat(fd, &St) != 0) {
        if (fd >= 0)
            close(fd);
        return papplClientRespond(lpClient, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
    }
    // The file's size and modification time go into the response header before the body is copied.
    bool bOk = papplClientRespond(lpClient, HTTP_STATUS_OK, nullptr, "image/png", St.st_mtime,
                                  static_cast<size_t>(St.st_size));
    char ach[65536];
    ssize_t n;
    // The copy goes in 64 KiB chunks and stops at end of file, at a read error, or at the first
    // write that does not take the whole chunk.
    while (bOk && (n = read(fd, ach, sizeof(ach))) > 0)
        bOk = httpWrite2(papplClientGetHTTP(lpClient), ach, static_cast<size_t>(n)) == n;
    close(fd);
    return bOk;
}

std::string CStatusPage::LastJobDir() const {
    // The unique_ptr closes the directory on every return.
    std::unique_ptr<DIR, int (*)(DIR*)> lpDir(opendir(m_strPreviewDir.c_str()), closedir);
    if (!lpDir)
        return "";
    long nBest = 0;
    while (const dirent* lpEntry = readdir(lpDir.get())) {
        if (strncmp(lpEntry->d_name, "job-", 4) != 0)
            continue;
        char* lpEnd = nullptr;
        // Folders are compared by number, not by name: "job-12" wins over "job-9". "job-3x" is
        // skipped, and "job-" alone parses as 0, which never beats nBest.
        const long n = strtol(lpEntry->d_name + 4, &lpEnd, 10);
        if (*lpEnd == '\0' && n > nBest)
            nBest = n;
    }
    // An empty string when the folder is missing or holds no job folder; callers treat that as "no
    // card yet".
    return nBest > 0 ? m_strPreviewDir + "/job-" + std::to_string(nBest) : "";
}
