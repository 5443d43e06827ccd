// A card printer in the printer application: capabilities from the model's
// PPD, jobs through the card filter, state from the filter's status lines.
#include "CardPrinter.h"

#include <cstring>
#include <memory>

#include "CardAdvert.h"
#include "CardGeometry.h"
#include "FilterRun.h"
#include "PictureFilter.h"
#include "RequestGuard.h"
#include "StatusPage.h"
#include "TestPage.h"

namespace {

// The head's resolution, as the PPD has it (the card's medium is the
// advert's).
const int kCardDpi = static_cast<int>(kCardGeometry.dwDpi);

// IPP reason keywords PAPPL keeps as bits.
struct tagREASON_BIT {
    const char* lpName;
    pappl_preason_t nBit;
};
const tagREASON_BIT kReasonBits[] = {
    {"other", PAPPL_PREASON_OTHER},
    {"cover-open", PAPPL_PREASON_COVER_OPEN},
    {"input-tray-missing", PAPPL_PREASON_INPUT_TRAY_MISSING},
    {"marker-supply-empty", PAPPL_PREASON_MARKER_SUPPLY_EMPTY},
    {"marker-supply-low", PAPPL_PREASON_MARKER_SUPPLY_LOW},
    {"marker-waste-almost-full", PAPPL_PREASON_MARKER_WASTE_ALMOST_FULL},
    {"marker-waste-full", PAPPL_PREASON_MARKER_WASTE_FULL},
    {"media-empty", PAPPL_PREASON_MEDIA_EMPTY},
    {"media-jam", PAPPL_PREASON_MEDIA_JAM},
    {"media-low", PAPPL_PREASON_MEDIA_LOW},
    {"media-needed", PAPPL_PREASON_MEDIA_NEEDED},
    {"offline", PAPPL_PREASON_OFFLINE},
    {"spool-area-full", PAPPL_PREASON_SPOOL_AREA_FULL},
    {"toner-empty", PAPPL_PREASON_TONER_EMPTY},
    {"toner-low", PAPPL_PREASON_TONER_LOW},
    {"door-open", PAPPL_PREASON_DOOR_OPEN},
};

// marker-types keywords and PAPPL supply types.
struct tagSUPPLY_TYPE {
    const char* lpName;
    pappl_supply_type_t nType;
};
const tagSUPPLY_TYPE kSupplyTypes[] = {
    {"ink-ribbon", PAPPL_SUPPLY_TYPE_INK_RIBBON},
    {"ribbon-wax", PAPPL_SUPPLY_TYPE_RIBBON_WAX},
    {"ink", PAPPL_SUPPLY_TYPE_INK},
    {"ink-cartridge", PAPPL_SUPPLY_TYPE_INK_CARTRIDGE},
    {"toner", PAPPL_SUPPLY_TYPE_TONER},
    {"toner-cartridge", PAPPL_SUPPLY_TYPE_TONER_CARTRIDGE},
    {"cleaner-unit", PAPPL_SUPPLY_TYPE_CLEANER_UNIT},
    {"other", PAPPL_SUPPLY_TYPE_OTHER},
};

// marker-colors values and PAPPL supply colours; a value naming more than
// one colour ("#00FFFF#FF00FF#FFFF00") is "multiple".
struct tagSUPPLY_COLOR {
    const char* lpName;
    pappl_supply_color_t nColor;
};
const tagSUPPLY_COLOR kSupplyColors[] = {
    {"#000000", PAPPL_SUPPLY_COLOR_BLACK},   {"#00FFFF", PAPPL_SUPPLY_COLOR_CYAN},
    {"#FF00FF", PAPPL_SUPPLY_COLOR_MAGENTA}, {"#FFFF00", PAPPL_SUPPLY_COLOR_YELLOW},
    {"#808080", PAPPL_SUPPLY_COLOR_GRAY},    {"none", PAPPL_SUPPLY_COLOR_NO_COLOR},
};

pappl_supply_t SupplyOf(const tagMARKER& Marker) {
    pappl_supply_t Supply;
    memset(&Supply, 0, sizeof(Supply));
    papplCopyString(Supply.description, Marker.strName.c_str(), sizeof(Supply.description));
    Supply.is_consumed = true;
    Supply.level = Marker.nLevel;
    Supply.type = PAPPL_SUPPLY_TYPE_OTHER;
    for (const auto& Type : kSupplyTypes)
        if (Marker.strType == Type.lpName)
            Supply.type = Type.nType;
    Supply.color = Marker.strColor.size() > 7 && Marker.strColor[0] == '#' ? PAPPL_SUPPLY_COLOR_MULTIPLE
                                                                           : PAPPL_SUPPLY_COLOR_NO_COLOR;
    for (const auto& Color : kSupplyColors)
        if (strcasecmp(Marker.strColor.c_str(), Color.lpName) == 0)
            Supply.color = Color.nColor;
    return Supply;
}

// What one job keeps from start to end.
struct tagCARD_JOB {
    CCardPrinter* lpCardPrinter;
    std::unique_ptr<CFilterRun> lpRun;
    bool bGray = false;                      // pages come as 8-bit grey
    std::unique_ptr<unsigned char[]> lpRgb;  // one line widened to RGB
    size_t nRgbBytes = 0;
    std::mutex Mutex;     // guards the fields below
    bool bError = false;  // an ERROR: line came
};

}  // namespace

bool VlRgbLineBytes(uint32_t nWidth, uint32_t* lpBytes) {
    // In 64 bits: three bytes a pixel overflow 32 bits from 1431655766 pixels.
    const uint64_t qwBytes = uint64_t(nWidth) * 3u;
    if (nWidth == 0 || qwBytes > UINT32_MAX)
        return false;
    *lpBytes = static_cast<uint32_t>(qwBytes);
    return true;
}

pappl_preason_t VlPreasonOf(const std::string& strReason) {
    std::string strBase = strReason;
    for (const char* lpSuffix : {"-error", "-warning", "-report"}) {
        const size_t nLen = strlen(lpSuffix);
        if (strBase.size() > nLen && strBase.compare(strBase.size() - nLen, nLen, lpSuffix) == 0) {
            strBase.resize(strBase.size() - nLen);
            break;
        }
    }
    if (strBase.empty() || strBase == "none")
        return PAPPL_PREASON_NONE;
    for (const auto& Reason : kReasonBits)
        if (strBase == Reason.lpName)
            return Reason.nBit;
    return PAPPL_PREASON_OTHER;
}

CCardPrinter* CCardPrinter::Of(pappl_printer_t* lpPrinter) {
    pappl_pr_driver_data_t Data;
    papplPrinterGetDriverData(lpPrinter, &Data);
    return static_cast<CCardPrinter*>(Data.extension);
}

CCardPrinter::CCardPrinter(const CCardModel& Model, const tagAPP_PATHS& Paths) : m_Model(Model), m_Paths(Paths) {}

bool CCardPrinter::DriverCallback(pappl_system_t* lpSystem, const char* lpDriverName, const char* lpDeviceUri,
                                  const char* lpDeviceId, pappl_pr_driver_data_t* lpDriverData, ipp_t** lppAttrs,
                                  void* lpData) {
    (void)lpDeviceId;
    const auto* lpApp = static_cast<const std::pair<std::vector<CCardModel>, tagAPP_PATHS>*>(lpData);
    const CCardModel* lpModel = nullptr;
    for (const auto& Model : lpApp->first)
        if (Model.DriverName() == lpDriverName)
            lpModel = &Model;
    if (!lpModel) {
        papplLog(lpSystem, PAPPL_LOGLEVEL_ERROR, "No card printer model \"%s\".", lpDriverName);
        return false;
    }
    // Every path that makes a printer comes here: the web form, IPP, a
    // saved state.
    if (CRequestGuard::IsFileUri(lpDeviceUri) && !lpApp->second.bFileDevices) {
        papplLog(lpSystem, PAPPL_LOGLEVEL_ERROR, "%s", CRequestGuard::FileDeviceError().c_str());
        return false;
    }
    auto* lpCard = new CCardPrinter(*lpModel, lpApp->second);
    papplLog(lpSystem, PAPPL_LOGLEVEL_INFO, "Card printer %s on %s, PPD %s.", lpModel->NickName().c_str(),
             lpDeviceUri ? lpDeviceUri : "(none)", lpModel->PpdPath().c_str());

    pappl_pr_driver_data_t& d = *lpDriverData;
    d.extension = lpCard;
    d.delete_cb = Delete;
    d.rstartjob_cb = StartJob;
    d.rstartpage_cb = StartPage;
    d.rwriteline_cb = WriteLine;
    d.rendpage_cb = EndPage;
    d.rendjob_cb = EndJob;
    d.status_cb = CPrinterQuery::StatusCallback;
    d.testpage_cb = CTestPage::Callback;
    papplCopyString(d.make_and_model, lpModel->NickName().c_str(), sizeof(d.make_and_model));
    d.ppm = 1;
    d.ppm_color = 1;
    d.kind = PAPPL_KIND_PHOTO;
    // The supplies go to IPP as usual; the application's own supplies page
    // shows them in words (see CStatusPage), not PAPPL's bar.
    d.has_supplies = false;
    d.orient_default = IPP_ORIENT_PORTRAIT;
    // Colour and monochrome; monochrome pages reach the filter as grey RGB.
    d.color_supported = PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_COLOR | PAPPL_COLOR_MODE_MONOCHROME;
    d.color_default = PAPPL_COLOR_MODE_COLOR;
    d.content_default = PAPPL_CONTENT_AUTO;
    d.quality_default = IPP_QUALITY_NORMAL;
    d.scaling_default = PAPPL_SCALING_AUTO;
    d.format = CPictureFilter::kPictureType;
    d.raster_types = PAPPL_PWG_RASTER_TYPE_SRGB_8 | PAPPL_PWG_RASTER_TYPE_SGRAY_8;
    d.force_raster_type = PAPPL_PWG_RASTER_TYPE_NONE;
    // Two-sided cards go through the flipper; a printer without one says so
    // when the job asks for a back.
    d.duplex = PAPPL_DUPLEX_NORMAL;
    d.sides_supported = PAPPL_SIDES_ONE_SIDED | PAPPL_SIDES_TWO_SIDED_LONG_EDGE | PAPPL_SIDES_TWO_SIDED_SHORT_EDGE;
    d.sides_default = PAPPL_SIDES_ONE_SIDED;
    d.num_resolution = 1;
    d.x_resolution[0] = d.y_resolution[0] = kCardDpi;
    d.x_default = d.y_default = kCardDpi;

    // The PPD's job options as vendor attributes (the calibration is the
    // settings page's).
    ipp_t* lpAttrs = ippNew();
    lpCard->AddVendorAttributes(lpSystem, lpDriverData, lpAttrs);
    // The names stay where they are from here on: the vector is complete.
    for (size_t i = 0; i < lpCard->m_vecVendorNames.size(); ++i)
        d.vendor[i] = lpCard->m_vecVendorNames[i].c_str();
    CCardAdvert::Apply(*lpModel, &d, lpAttrs);
    *lppAttrs = lpAttrs;
    return true;
}

void CCardPrinter::AddVendorAttributes(pappl_system_t* lpSystem, pappl_pr_driver_data_t* lpDriverData, ipp_t* lpAttrs) {
    // Same values, same defaults: integers for the sliders, keywords (with
    // the PPD's choice names) for the others.
    pappl_pr_driver_data_t& d = *lpDriverData;
    for (const tagCARD_OPTION& Option : m_Model.Options()) {
        if (Option.bCalibration)
            continue;
        if (d.num_vendor >= PAPPL_MAX_VENDOR) {
            papplLog(lpSystem, PAPPL_LOGLEVEL_ERROR, "%s: no room for the vendor attribute %s (at most %d).",
                     m_Model.NickName().c_str(), Option.strIppName.c_str(), PAPPL_MAX_VENDOR);
            continue;
        }
        m_vecVendorNames.push_back(Option.strIppName);
        const std::string strSupported = Option.strIppName + "-supported";
        const std::string strDefault = Option.strIppName + "-default";
        if (Option.bInteger) {
            std::vector<int> vecValues;
            for (const auto& strChoice : Option.vecChoices)
                vecValues.push_back(atoi(strChoice.c_str()));
            ippAddIntegers(lpAttrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, strSupported.c_str(),
                           static_cast<int>(vecValues.size()), vecValues.data());
            ippAddInteger(lpAttrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, strDefault.c_str(),
                          atoi(Option.strDefault.c_str()));
        } else {
            std::vector<const char*> vecValues;
            for (const auto& strChoice : Option.vecChoices)
                vecValues.push_back(strChoice.c_str());
            ippAddStrings(lpAttrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, strSupported.c_str(),
                          static_cast<int>(vecValues.size()), nullptr, vecValues.data());
            ippAddString(lpAttrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, strDefault.c_str(), nullptr,
                         Option.strDefault.c_str());
        }
        ++d.num_vendor;
    }
}

std::string CCardPrinter::FilterOptions(const pappl_pr_options_t* lpOptions, ipp_t* lpDefaults,
                                        const tagSETTINGS& Calibration) const {
    std::string strOptions;
    auto Add = [&strOptions](const std::string& strName, const std::string& strValue) {
        if (!strOptions.empty())
            strOptions += ' ';
        strOptions += strName + "=" + strValue;
    };
    auto IsChoice = [](const tagCARD_OPTION& Option, const std::string& strValue) {
        for (const auto& strChoice : Option.vecChoices)
            if (strChoice == strValue)
                return true;
        return false;
    };
    // The filter reads only the options it is given, so a default set on
    // the printer (in its web page, say) goes in for every job without one.
    for (const tagCARD_OPTION& Option : m_Model.Options()) {
        if (Option.bCalibration) {
            const auto It = Calibration.find(Option.strKeyword);
            if (It != Calibration.end() && IsChoice(Option, It->second))
                Add(Option.strKeyword, It->second);
            continue;
        }
        // A plain search: cupsGetOption expects a list sorted by name.
        const char* lpValue = nullptr;
        for (int i = 0; i < lpOptions->num_vendor && !lpValue; ++i)
            if (Option.strIppName == lpOptions->vendor[i].name)
                lpValue = lpOptions->vendor[i].value;
        std::string strValue = lpValue ? lpValue : "";
        if (!lpValue && lpDefaults) {
            ipp_attribute_t* lpAttr =
                ippFindAttribute(lpDefaults, (Option.strIppName + "-default").c_str(), IPP_TAG_ZERO);
            char szValue[256];
            if (lpAttr && ippAttributeString(lpAttr, szValue, sizeof(szValue)) > 0)
                strValue = szValue;
        }
        if (!strValue.empty() && IsChoice(Option, strValue))
            Add(Option.strKeyword, strValue);
    }
    // Sides: a back page for every front, turned over the short edge when asked.
    if (m_Model.HasOption("Duplex"))
        Add("Duplex", lpOptions->sides == PAPPL_SIDES_TWO_SIDED_LONG_EDGE    ? "DuplexNoTumble"
                      : lpOptions->sides == PAPPL_SIDES_TWO_SIDED_SHORT_EDGE ? "DuplexTumble"
                                                                             : "None");
    return strOptions;
}

void CCardPrinter::ApplyStatusLine(pappl_printer_t* lpPrinter, pappl_job_t* lpJob, const std::string& strLine) {
    std::lock_guard<std::mutex> Lock(m_Mutex);
    const tagSTATUS_UPDATE Update = m_Parser.ParseLine(strLine);
    if (Update.bReasons) {
        pappl_preason_t nBits = PAPPL_PREASON_NONE;
        for (const std::string& strReason : m_Parser.Reasons())
            nBits |= VlPreasonOf(strReason);
        papplPrinterSetReasons(lpPrinter, nBits, PAPPL_PREASON_DEVICE_STATUS & ~nBits);
        CStatusPage::ShowReasons(lpPrinter, m_Parser.Reasons());
    }
    if (Update.bMarkers) {
        std::vector<pappl_supply_t> vecSupplies;
        for (const tagMARKER& Marker : m_Parser.Markers())
            if (vecSupplies.size() < PAPPL_MAX_SUPPLY)
                vecSupplies.push_back(SupplyOf(Marker));
        papplPrinterSetSupplies(lpPrinter, static_cast<int>(vecSupplies.size()), vecSupplies.data());
    }
    if (!lpJob)
        return;
    auto* lpCardJob = static_cast<tagCARD_JOB*>(papplJobGetData(lpJob));
    // PAGE: lines need no work here: PAPPL itself counts every page it hands
    // to the filter as an impression completed (and has no way to take one
    // back), and the filter begins exactly those pages.
    // The first error is the job's reason; later progress lines do not hide it.
    if (!Update.strError.empty() && lpCardJob) {
        std::lock_guard<std::mutex> JobLock(lpCardJob->Mutex);
        if (!lpCardJob->bError)
            papplJobSetMessage(lpJob, "%s", Update.strError.c_str());
        lpCardJob->bError = true;
        papplJobSetReasons(lpJob, PAPPL_JREASON_ERRORS_DETECTED, PAPPL_JREASON_NONE);
    }
    if (!Update.strInfo.empty() && lpCardJob) {
        std::lock_guard<std::mutex> JobLock(lpCardJob->Mutex);
        if (!lpCardJob->bError)
            papplJobSetMessage(lpJob, "%s", Update.strInfo.c_str());
    }
}

std::string CCardPrinter::FilterReasons() const {
    std::lock_guard<std::mutex> Lock(m_Mutex);
    std::string strReasons;
    for (const std::string& strReason : m_Parser.Reasons())
        strReasons += (strReasons.empty() ? "" : ",") + strReason;
    return strReasons;
}

void CCardPrinter::Snapshot(std::string* lpMarkerMessage, std::set<std::string>* lpReasons,
                            std::vector<tagMARKER>* lpMarkers) const {
    std::lock_guard<std::mutex> Lock(m_Mutex);
    *lpMarkerMessage = m_Parser.MarkerMessage();
    *lpReasons = m_Parser.Reasons();
    *lpMarkers = m_Parser.Markers();
}

bool CCardPrinter::StartJob(pappl_job_t* lpJob, pappl_pr_options_t* lpOptions, pappl_device_t* lpDevice) {
    pappl_printer_t* lpPrinter = papplJobGetPrinter(lpJob);
    CCardPrinter* lpCard = Of(lpPrinter);
    auto* lpCardJob = new tagCARD_JOB;
    lpCardJob->lpCardPrinter = lpCard;
    papplJobSetData(lpJob, lpCardJob);
    lpCardJob->lpRun.reset(new CFilterRun(
        lpDevice,
        [lpCard, lpPrinter, lpJob](const std::string& strLine) {
            papplLogJob(lpJob, PAPPL_LOGLEVEL_DEBUG, "filter: %s", strLine.c_str());
            lpCard->ApplyStatusLine(lpPrinter, lpJob, strLine);
        },
        [lpJob] { return papplJobIsCanceled(lpJob); }));
    ipp_t* lpDefaults = papplPrinterGetDriverAttributes(lpPrinter);
    const std::string strOptions = lpCard->FilterOptions(
        lpOptions, lpDefaults,
        lpCard->m_Paths.lpCalibration ? lpCard->m_Paths.lpCalibration->Values(papplPrinterGetID(lpPrinter))
                                      : tagSETTINGS());
    ippDelete(lpDefaults);
    papplLogJob(lpJob, PAPPL_LOGLEVEL_INFO, "Running %s with \"%s\".", lpCard->m_Paths.strFilter.c_str(),
                strOptions.c_str());
    std::string strError;
    const char* lpUser = papplJobGetUsername(lpJob);
    const char* lpTitle = papplJobGetName(lpJob);
    // The filter starts from the reasons it left on the printer, as the
    // spooler gives them, so it can take back those whose condition ended.
    const std::vector<std::string> vecEnv = {"PPD=" + lpCard->m_Model.PpdPath(),
                                             "PRINTER_STATE_REASONS=" + lpCard->FilterReasons()};
    if (!lpCardJob->lpRun->Start(lpCard->m_Paths.strFilter, vecEnv, papplJobGetID(lpJob), lpUser ? lpUser : "unknown",
                                 lpTitle ? lpTitle : "", strOptions, &strError)) {
        papplLogJob(lpJob, PAPPL_LOGLEVEL_ERROR, "%s", strError.c_str());
        papplJobSetMessage(lpJob, "%s", strError.c_str());
        // The job ends here; its data goes with it.
        papplJobSetData(lpJob, nullptr);
        delete lpCardJob;
        return false;
    }
    return true;
}

bool CCardPrinter::StartPage(pappl_job_t* lpJob, pappl_pr_options_t* lpOptions, pappl_device_t*, unsigned) {
    auto* lpCardJob = static_cast<tagCARD_JOB*>(papplJobGetData(lpJob));
    // A cancelled job takes no further page: no white or partial card.
    if (!lpCardJob || !lpCardJob->lpRun || lpCardJob->lpRun->Cancelling())
        return false;
    // The filter prints 24-bit RGB pages: grey pages are widened line by
    // line; every copy is a page of its own, so the header asks for one.
    cups_page_header2_t Header = lpOptions->header;
    lpCardJob->bGray = Header.cupsBitsPerPixel == 8;
    if (lpCardJob->bGray) {
        Header.cupsColorSpace = CUPS_CSPACE_RGB;
        Header.cupsBitsPerColor = 8;
        Header.cupsBitsPerPixel = 24;
        Header.cupsNumColors = 3;
        if (!VlRgbLineBytes(Header.cupsWidth, &Header.cupsBytesPerLine)) {
            papplLogJob(lpJob, PAPPL_LOGLEVEL_ERROR, "A page %u pixels wide is too wide to print.", Header.cupsWidth);
            papplJobSetMessage(lpJob, "A page %u pixels wide is too wide to print.", Header.cupsWidth);
            return false;
        }
        lpCardJob->nRgbBytes = Header.cupsBytesPerLine;
        lpCardJob->lpRgb.reset(new (std::nothrow) unsigned char[lpCardJob->nRgbBytes]);
        if (!lpCardJob->lpRgb)
            return false;
    }
    Header.NumCopies = 1;
    // A filter that ended the job early takes no more pages; its exit tells why.
    lpCardJob->lpRun->WritePageHeader(Header);
    return true;
}

bool CCardPrinter::WriteLine(pappl_job_t* lpJob, pappl_pr_options_t* lpOptions, pappl_device_t*, unsigned,
                             const unsigned char* lpLine) {
    auto* lpCardJob = static_cast<tagCARD_JOB*>(papplJobGetData(lpJob));
    if (!lpCardJob || !lpCardJob->lpRun || lpCardJob->lpRun->Cancelling())
        return false;
    if (!lpCardJob->bGray) {
        lpCardJob->lpRun->WriteLine(lpLine, lpOptions->header.cupsBytesPerLine);
        return true;
    }
    unsigned char* lpRgb = lpCardJob->lpRgb.get();
    const unsigned nWidth = lpOptions->header.cupsWidth;
    for (unsigned x = 0; x < nWidth; ++x, lpRgb += 3)
        lpRgb[0] = lpRgb[1] = lpRgb[2] = lpLine[x];
    lpCardJob->lpRun->WriteLine(lpCardJob->lpRgb.get(), lpCardJob->nRgbBytes);
    return true;
}

bool CCardPrinter::EndPage(pappl_job_t*, pappl_pr_options_t*, pappl_device_t*, unsigned) {
    return true;
}

bool CCardPrinter::EndJob(pappl_job_t* lpJob, pappl_pr_options_t*, pappl_device_t*) {
    auto* lpData = static_cast<tagCARD_JOB*>(papplJobGetData(lpJob));
    if (!lpData || !lpData->lpRun) {
        papplJobSetData(lpJob, nullptr);
        delete lpData;
        return false;
    }
    // A cancel reaches the filter as SIGTERM once the card it is making is
    // finished. Its last status lines still find the job's data.
    const int nExit = lpData->lpRun->Finish();
    const std::string strEnd = CFilterRun::EndText(nExit, lpData->lpRun->TermSignal());
    lpData->lpRun.reset();
    papplJobSetData(lpJob, nullptr);
    std::unique_ptr<tagCARD_JOB> lpCardJob(lpData);
    papplLogJob(lpJob, nExit == 0 ? PAPPL_LOGLEVEL_INFO : PAPPL_LOGLEVEL_ERROR, "The card filter ended with %s.",
                strEnd.c_str());
    if (papplJobIsCanceled(lpJob))
        return true;
    if (nExit != 0) {
        if (!lpCardJob->bError)
            papplJobSetMessage(lpJob, "The card filter failed (%s).", strEnd.c_str());
        return false;
    }
    return true;
}

void CCardPrinter::Delete(pappl_printer_t*, pappl_pr_driver_data_t* lpDriverData) {
    delete static_cast<CCardPrinter*>(lpDriverData->extension);
    lpDriverData->extension = nullptr;
}
