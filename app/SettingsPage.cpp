// The calibration form of one printer.
#include "SettingsPage.h"

#include <cstdlib>

#include "CardPrinter.h"

namespace {

// Reads the driver data and returns its extension as the card printer; the result is null when no
// extension is set, which callers have to handle.
const CCardPrinter* CardOf(pappl_printer_t* lpPrinter) {
    pappl_pr_driver_data_t Data;
    papplPrinterGetDriverData(lpPrinter, &Data);
    return static_cast<const CCardPrinter*>(Data.extension);
}

// Decides whether a printer gets the settings link and page at all: true as soon as one option of
// its model is flagged as calibration, false for a null printer or a model without any.
bool HasCalibration(const CCardPrinter* lpCard) {
    if (!lpCard)
        return false;
    for (const tagCARD_OPTION& Option : lpCard->Model().Options())
        if (Option.bCalibration)
            return true;
    return false;
}

// The printer of the page's query ("?3"), or null.
pappl_printer_t* PrinterOfQuery(pappl_client_t* lpClient) {
    const char* lpQuery = papplClientGetOptions(lpClient);
    // An absent or empty query ("/vlcard/settings" alone) finds no printer.
    if (!lpQuery || !*lpQuery)
        return nullptr;
    char* lpEnd = nullptr;
    const long nId = strtol(lpQuery, &lpEnd, 10);
    // The whole query must be digits: "3x", "0" and "-2" are refused. Capping the id at a million
    // keeps the cast to int below in range.
    if (*lpEnd || nId <= 0 || nId > 1000000)
        return nullptr;
    return papplSystemFindPrinter(papplClientGetSystem(lpClient), nullptr, static_cast<int>(nId), nullptr);
}

const char* Loc(pappl_client_t* lpClient, const std::string& strKey) {
    return papplClientGetLocString(lpClient, strKey.c_str());
}

}  // namespace

void CSettingsPage::Install(pappl_system_t* lpSystem, CCalibration* lpCalibration) {
    // lpCalibration comes back as lpData in Serve, which is why it must outlive the system.
    papplSystemAddResourceCallback(lpSystem, kPath, "text/html", Serve, lpCalibration);
}

void CSettingsPage::AddPrinterLink(pappl_printer_t* lpPrinter) {
    if (!HasCalibration(CardOf(lpPrinter)))
        return;
    // The same path with "?id" as the form action in Serve, so the link and the posted form reach
    // the same printer.
    const std::string strPath = std::string(kPath) + "?" + std::to_string(papplPrinterGetID(lpPrinter));
    papplPrinterAddLink(lpPrinter, "Printer Settings", strPath.c_str(),
                        static_cast<pappl_loptions_t>(PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_CONFIGURATION));
}

std::string CSettingsPage::Save(pappl_client_t* lpClient, pappl_printer_t* lpPrinter, CCalibration* lpCalibration) {
    cups_option_t* lpForm = nullptr;
    const int nForm = papplClientGetForm(lpClient, &lpForm);
    std::string strMessage;
    // A form that fails PAPPL's check is not applied; only the message changes.
    if (!papplClientIsValidForm(lpClient, nForm, lpForm)) {
        strMessage = Loc(lpClient, "Invalid form submission.");
    } else {
        tagSETTINGS Settings;
        // Only calibration options are read. A posted value is kept only when it equals one of the
        // option's choices. For choices {"Thin","Thick"}, "Thick" is stored, while "Huge" or a
        // missing field leaves that keyword out of Settings.
        for (const tagCARD_OPTION& Option : CardOf(lpPrinter)->Model().Options()) {
            if (!Option.bCalibration)
                continue;
            const char* lpValue = cupsGetOption(Option.strIppName.c_str(), nForm, lpForm);
            for (const std::string& strChoice : Option.vecChoices)
                if (lpValue && strChoice == lpValue)
                    Settings[Option.strKeyword] = strChoice;
        }
        std::string strError;
        if (lpCalibration->Set(papplPrinterGetID(lpPrinter), Settings, &strError)) {
            strMessage = Loc(lpClient, "Changes saved.");
        } else {
            // The refusal is logged for the printer and also shown to the administrator in the
            // banner.
            papplLogPrinter(lpPrinter, PAPPL_LOGLEVEL_ERROR, "%s", strError.c_str());
            strMessage = strError;
        }
    }
    // Runs on both paths, so the parsed form is freed even when it was refused.
    cupsFreeOptions(nForm, lpForm);
    return strMessage;
}

bool CSettingsPage::Serve(pappl_client_t* lpClient, void* lpData) {
    auto* lpCalibration = static_cast<CCalibration*>(lpData);
    // An administrator's page: anybody else gets the login prompt or "forbidden".
    if (!papplClientHTMLAuthorize(lpClient))
        return true;
    pappl_printer_t* lpPrinter = PrinterOfQuery(lpClient);
    const CCardPrinter* lpCard = lpPrinter ? CardOf(lpPrinter) : nullptr;
    // An unknown id, a printer without card data, and a model without calibration all get the same
    // 404.
    if (!HasCalibration(lpCard))
        return papplClientRespond(lpClient, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
    std::string strMessage;
    // The post is saved before the page is drawn, so the values read below already include it.
    if (papplClientGetMethod(lpClient) == HTTP_STATE_POST)
        strMessage = Save(lpClient, lpPrinter, lpCalibration);
    // The printer's header sends the response's header itself.
    papplClientHTMLPrinterHeader(lpClient, lpPrinter, Loc(lpClient, "Printer Settings"), 0, nullptr, nullptr);
    if (!strMessage.empty()) {
        papplClientHTMLPuts(lpClient, "<div class=\"banner\">");
        papplClientHTMLEscape(lpClient, strMessage.c_str(), strMessage.size());
        papplClientHTMLPuts(lpClient, "</div>\n");
    }
    papplClientHTMLPrintf(lpClient, "<p>%s</p>\n",
                          Loc(lpClient, "The printer's calibration: every job of this printer is printed with it."));
    const std::string strAction = std::string(kPath) + "?" + std::to_string(papplPrinterGetID(lpPrinter));
    papplClientHTMLStartForm(lpClient, strAction.c_str(), false);
    papplClientHTMLPuts(lpClient, "<table class=\"form\"><tbody>\n");
    // Values read after any save; a keyword never set falls back to the model's default on the
    // next line.
    const tagSETTINGS Values = lpCalibration->Values(papplPrinterGetID(lpPrinter));
    for (const tagCARD_OPTION& Option : lpCard->Model().Options()) {
        if (!Option.bCalibration)
            continue;
        const auto It = Values.find(Option.strKeyword);
        const std::string& strValue = It == Values.end() ? Option.strDefault : It->second;
        // The select is named by the option's IPP name, the same key that Save looks up with
        // cupsGetOption.
        papplClientHTMLPrintf(lpClient, "<tr><th>%s:</th><td><select name=\"%s\">", Loc(lpClient, Option.strIppName),
                              Option.strIppName.c_str());
        // Each choice's label is localized under "<ipp-name>.<choice>", and the stored or default
        // value is preselected.
        for (const std::string& strChoice : Option.vecChoices)
            papplClientHTMLPrintf(lpClient, "<option value=\"%s\"%s>%s</option>", strChoice.c_str(),
                                  strChoice == strValue ? " selected" : "",
                                  Loc(lpClient, Option.strIppName + "." + strChoice));
        papplClientHTMLPuts(lpClient, "</select></td></tr>\n");
    }
    papplClientHTMLPrintf(lpClient,
                          "<tr><th></th><td><input type=\"submit\" value=\"%s\"></td></tr></tbody></table></form>\n",
                          Loc(lpClient, "Save Changes"));
    papplClientHTMLPrinterFooter(lpClient);
    return true;
}
