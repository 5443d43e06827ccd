// CStatusReporter: state reasons, ribbon marker attributes and progress
// lines for the spooler, and the wait until the spooler has read them.
#include "CStatusReporter.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include <cups/ppd.h>

#include "OneJob.h"
#include "Pause.h"
#include "RibbonTypes.h"

// The PPD calls are marked deprecated by CUPS; they are still how a filter
// reads its printer's PPD.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

const char kSupplyLow[] = "marker-supply-low-warning";
const char kSupplyEmpty[] = "marker-supply-empty-error";
// Not "offline-report": the scheduler clears that one at the end of every job,
// and the reason must still show after the job that failed on it.
const char kOffline[] = "offline-error";
// While the job's first reply is overdue; the scheduler clears it at the end
// of the job, and the job removes it once the printer answers.
const char kWaiting[] = "offline-report";

// Printer conditions and the state reasons that show them. The codes are
// the job's results and the printer's error states (alerts in their 24-bit
// form and four-digit status codes) of MSG_TABLE_CARD, and the link and
// framing codes of an exchange that failed.
struct tagREASON_ROW {
    uint64_t dwCode;
    const char* lpReason;
};

const tagREASON_ROW kReasons[] = {
    // Ribbon used up.
    {0x00080103, kSupplyEmpty},
    {0x00080104, kSupplyEmpty},
    {0x00080303, kSupplyEmpty},
    {0x00000301, kSupplyEmpty},
    {0x00000304, kSupplyEmpty},
    // No ribbon loaded.
    {0x00080004, "marker-supply-missing-error"},
    {0x00080204, "marker-supply-missing-error"},
    {0x00000200, "marker-supply-missing-error"},
    {0x00000201, "marker-supply-missing-error"},
    // A ribbon the job or the printer cannot use.
    {0x00080203, STATUS_REASON_RIBBON_MISMATCH},
    {0x00080240, STATUS_REASON_RIBBON_MISMATCH},
    {0x00080250, STATUS_REASON_RIBBON_MISMATCH},
    {0x00080260, STATUS_REASON_RIBBON_MISMATCH},
    {0x00080200, STATUS_REASON_RIBBON_MISMATCH},
    {0x000806FE, STATUS_REASON_RIBBON_MISMATCH},
    {0x000807FE, STATUS_REASON_RIBBON_MISMATCH},
    {0x000808FE, STATUS_REASON_RIBBON_MISMATCH},
    {0x000809FE, STATUS_REASON_RIBBON_MISMATCH},
    {0x00000202, STATUS_REASON_RIBBON_MISMATCH},
    {0x00000203, STATUS_REASON_RIBBON_MISMATCH},
    // Card jams, in every place the printer names.
    {0x00030000, "media-jam-error"},
    {0x0003000F, "media-jam-error"},
    {0x00040000, "media-jam-error"},
    {0x00050000, "media-jam-error"},
    {0x00030100, "media-jam-error"},
    {0x00040100, "media-jam-error"},
    {0x00050100, "media-jam-error"},
    {0x00060100, "media-jam-error"},
    {0x00070100, "media-jam-error"},
    {0x00030200, "media-jam-error"},
    {0x00030300, "media-jam-error"},
    {0x00030400, "media-jam-error"},
    {0x00030500, "media-jam-error"},
    {0x00030600, "media-jam-error"},
    {0x00000500, "media-jam-error"},
    {0x00000501, "media-jam-error"},
    {0x00000502, "media-jam-error"},
    {0x00000503, "media-jam-error"},
    {0x00000504, "media-jam-error"},
    {0x00000505, "media-jam-error"},
    {0x00000506, "media-jam-error"},
    {0x00000507, "media-jam-error"},
    {0x00000508, "media-jam-error"},
    // Empty card feeder.
    {0x00008000, "media-empty-error"},
    {0x00000400, "media-empty-error"},
    // Door and covers.
    {0x00050001, "door-open-error"},
    {0x00050201, "door-open-error"},
    {0x00000100, "cover-open-error"},
    {0x00000101, "cover-open-error"},
    // A card with a back side and no flipper.
    {ONEJOB_NO_FLIPPER, STATUS_REASON_FLIPPER_MISSING},
    // The printer does not answer, or its answers cannot be read.
    {USBLINK_WRITE_TIMEOUT, kOffline},
    {USBLINK_WRITE_NONE, kOffline},
    {USBLINK_WRITE_WAIT_FAIL, kOffline},
    {DRAVO_RET_BAD_HEADER, kOffline},
    {DRAVO_RET_BAD_LENGTH, kOffline},
    {USBLINK_READ_NONE, kOffline},
    {USBLINK_READ_PART, kOffline},
    // The message table's other no-response, pipe-closed and off-line codes.
    {0x0000002A, kOffline},
    {0x00000042, kOffline},
    {0x00000080, kOffline},
};

// Reasons that only the ribbon check can confirm or clear.
bool IsRibbonReason(const std::string& strReason) {
    return strReason == kSupplyLow || strReason == kSupplyEmpty || strReason == STATUS_REASON_RIBBON_MISMATCH;
}

// Every reason this filter sets, so that it clears only its own.
bool IsManaged(const std::string& strReason) {
    if (strReason == STATUS_REASON_BUSY || strReason == kSupplyLow || strReason == kSupplyEmpty ||
        strReason == kWaiting)
        return true;
    for (const tagREASON_ROW& Row : kReasons) {
        if (strReason == Row.lpReason)
            return true;
    }
    return false;
}

}  // namespace

CStatusReporter::CStatusReporter(FILE* lpOut, const volatile sig_atomic_t* lpbCancel, const char* lpActiveReasons,
                                 const char* lpPpdPath)
    : m_lpOut(lpOut), m_lpbCancel(lpbCancel), m_strPpdPath(lpPpdPath != nullptr ? lpPpdPath : ""),
      m_lpCondition(nullptr), m_bBusy(false), m_bWaiting(false), m_bRibbonChecked(false), m_bSupplyLow(false),
      m_bSupplyEmpty(false) {
    // Start from what the spooler shows: a reason an earlier job left stays
    // until this job learns that its condition ended.
    const std::string strActive = lpActiveReasons != nullptr ? lpActiveReasons : "";
    size_t nStart = 0;
    while (nStart <= strActive.size()) {
        size_t nEnd = strActive.find(',', nStart);
        if (nEnd == std::string::npos)
            nEnd = strActive.size();
        const std::string strReason = strActive.substr(nStart, nEnd - nStart);
        if (IsManaged(strReason))
            m_setActive.insert(strReason);
        nStart = nEnd + 1;
    }
}

bool CStatusReporter::IsCancelled() {
    return m_lpbCancel != nullptr && *m_lpbCancel != 0;
}

const char* CStatusReporter::ReasonOf(uint64_t dwCode) {
    for (const tagREASON_ROW& Row : kReasons) {
        if (Row.dwCode == dwCode)
            return Row.lpReason;
    }
    return nullptr;
}

void CStatusReporter::Update() {
    std::set<std::string> setWanted;
    if (m_lpCondition != nullptr)
        setWanted.insert(m_lpCondition);
    if (m_bBusy)
        setWanted.insert(STATUS_REASON_BUSY);
    if (m_bWaiting)
        setWanted.insert(kWaiting);
    if (m_bSupplyLow)
        setWanted.insert(kSupplyLow);
    if (m_bSupplyEmpty)
        setWanted.insert(kSupplyEmpty);

    std::string strRemove, strAdd;
    for (const std::string& strReason : m_setActive) {
        if (setWanted.count(strReason) != 0)
            continue;
        // A ribbon reason stays until this job has looked at the ribbon; the
        // mismatch, when this run does not judge the ribbon type.
        if ((!m_bRibbonChecked && IsRibbonReason(strReason)) ||
            (!m_bJudgesRibbonType && strReason == STATUS_REASON_RIBBON_MISMATCH)) {
            setWanted.insert(strReason);
            continue;
        }
        strRemove += (strRemove.empty() ? "" : ",") + strReason;
    }
    for (const std::string& strReason : setWanted) {
        if (m_setActive.count(strReason) == 0)
            strAdd += (strAdd.empty() ? "" : ",") + strReason;
    }
    if (!strRemove.empty())
        fprintf(m_lpOut, "STATE: -%s\n", strRemove.c_str());
    if (!strAdd.empty())
        fprintf(m_lpOut, "STATE: +%s\n", strAdd.c_str());
    m_setActive = setWanted;
}

void CStatusReporter::OnPrinterState(uint64_t dwState, uint64_t dwBusyPolls) {
    m_lpCondition = ReasonOf(dwState);
    m_bBusy = dwBusyPolls != 0;
    Update();
    if (dwBusyPolls != 0)
        fprintf(m_lpOut, "INFO: Waiting for the printer: busy (poll %" PRIu64 ")\n", dwBusyPolls);
}

void CStatusReporter::OnCheckingRibbon() {
    fprintf(m_lpOut, "INFO: Checking the ribbon\n");
}

void CStatusReporter::OnRibbon(uint8_t byRealRibbon, uint64_t dwRemain) {
    // The ribbon's name (its RibbonType text) and panel colours.
    const tagRIBBON_TYPE* lpName = RibbonTypeOfCode(byRealRibbon);
    // The printer reports what is left, not what a full ribbon holds: a
    // level is a percentage only with a capacity from the PPD. Otherwise an
    // empty ribbon is level 0 and any other -3, IPP's "unknown, but some
    // left".
    const uint64_t dwCapacity = lpName != nullptr ? CapacityFromPpd(m_strPpdPath.c_str(), lpName->lpText) : 0;
    int64_t nLevel = -3;
    if (dwRemain == 0)
        nLevel = 0;
    else if (dwCapacity != 0)
        nLevel = static_cast<int64_t>(dwRemain >= dwCapacity ? 100 : dwRemain * 100 / dwCapacity);

    fprintf(m_lpOut, "ATTR: marker-names=\"%s ribbon\"\n", lpName != nullptr ? lpName->lpText : "Unknown");
    fprintf(m_lpOut, "ATTR: marker-types=ink-ribbon\n");
    fprintf(m_lpOut, "ATTR: marker-colors=%s\n", lpName != nullptr ? lpName->lpColors : "none");
    fprintf(m_lpOut, "ATTR: marker-low-levels=%" PRIu64 "\n", dwCapacity != 0 ? STATUS_LOW_PERCENT : 0);
    fprintf(m_lpOut, "ATTR: marker-high-levels=100\n");
    fprintf(m_lpOut, "ATTR: marker-levels=%" PRId64 "\n", nLevel);
    fprintf(m_lpOut, "ATTR: marker-message=\"%" PRIu64 " print%s left\"\n", dwRemain, dwRemain == 1 ? "" : "s");

    m_bRibbonChecked = true;
    m_bSupplyEmpty = dwRemain == 0;
    m_bSupplyLow = dwRemain != 0 &&
                   (dwCapacity != 0 ? dwRemain * 100 < dwCapacity * STATUS_LOW_PERCENT : dwRemain <= STATUS_LOW_PRINTS);
    Update();
}

void CStatusReporter::OnPrintingCard(uint64_t dwCard, int nCopy, int nCopies) {
    fprintf(m_lpOut, "INFO: Printing card %" PRIu64 " (copy %d of %d)\n", dwCard, nCopy, nCopies);
}

void CStatusReporter::OnWaitingForPrinter(bool bWaiting) {
    if (bWaiting)
        fprintf(m_lpOut, "INFO: Waiting for the printer to answer\n");
    m_bWaiting = bWaiting;
    Update();
}

void CStatusReporter::OnCardPrinted(int nFirstPage, int nLastPage, int nCopies) {
    for (int nPage = nFirstPage; nPage <= nLastPage; ++nPage)
        fprintf(m_lpOut, "PAGE: %d %d\n", nPage, nCopies);
}

void CStatusReporter::OnJobEnd(uint64_t dwRet) {
    if (dwRet == ONEJOB_CANCELLED || IsCancelled())
        return;
    m_bBusy = false;
    if (dwRet == 0) {
        Update();
        fprintf(m_lpOut, "INFO: Done\n");
        return;
    }
    const char* lpReason = ReasonOf(dwRet);
    if (lpReason != nullptr)
        m_lpCondition = lpReason;
    Update();
}

bool CStatusReporter::WaitUntilRead(uint64_t dwLimitMs) {
    fflush(m_lpOut);
    const int fd = fileno(m_lpOut);
    struct stat Stat;
    if (fd < 0 || fstat(fd, &Stat) != 0 || !S_ISFIFO(Stat.st_mode))
        return true;
    // FIONREAD on a pipe counts the bytes not read yet, from either end.
    for (uint64_t dwWaited = 0;; dwWaited += 10) {
        int nUnread = 0;
        if (ioctl(fd, FIONREAD, &nUnread) != 0 || nUnread <= 0)
            return true;
        if (dwWaited >= dwLimitMs)
            return false;
        VlPause(10);
    }
}

uint64_t CStatusReporter::CapacityFromPpd(const char* lpPpdPath, const char* lpRibbonName) {
    if (lpPpdPath == nullptr || lpPpdPath[0] == '\0' || lpRibbonName == nullptr)
        return 0;
    ppd_file_t* lpPpd = ppdOpenFile(lpPpdPath);
    if (lpPpd == nullptr)
        return 0;
    uint64_t dwCapacity = 0;
    ppd_attr_t* lpAttr = ppdFindAttr(lpPpd, "VLRibbonCapacity", lpRibbonName);
    if (lpAttr != nullptr && lpAttr->value != nullptr) {
        char* lpEnd = nullptr;
        const unsigned long long qwValue = strtoull(lpAttr->value, &lpEnd, 10);
        // Only a plain positive count of prints is taken.
        if (lpEnd != lpAttr->value && *lpEnd == '\0' && qwValue > 0 && qwValue < 1000000000ULL)
            dwCapacity = qwValue;
    }
    ppdClose(lpPpd);
    return dwCapacity;
}
