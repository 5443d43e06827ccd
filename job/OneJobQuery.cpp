// The job engine's queries outside a card: the printer's state and ribbon on
// demand (no card is printed), and the prints left once more after a job.
#include "OneJob.h"

#include "Util0.h"

namespace {

// Results that mean the printer stopped taking or answering commands: one
// more exchange would only wait out the link's timeout again.
bool IsSilentPrinter(uint64_t dwRet) {
    switch (dwRet) {
    case USBLINK_WRITE_TIMEOUT:
    case USBLINK_WRITE_NONE:
    case USBLINK_WRITE_WAIT_FAIL:
    case USBLINK_READ_NONE:
    case USBLINK_READ_PART: return true;
    default: return false;
    }
}

}  // namespace

uint64_t COneJob::QueryPrinterState(const tagVORLA_JOB_PROPERTY_CUPS* lpJobProp) {
    if (lpJobProp == nullptr)
        return VL_BAD_DATA;
    m_JobProp = *lpJobProp;
    // No card: the ribbon check asks for no print beyond the first.
    m_dwNeedPageInOneSheet = 0;
    if (m_lpEvents->IsCancelled())
        return ONEJOB_CANCELLED;

    // One status check. A busy printer is not waited for: busy is no fault,
    // and the ribbon can be asked all the same.
    uint64_t dwState = 0;
    const uint64_t dwRet = m_Dravo->CheckDeviceStatus(&dwState);
    MYTRACE("COneJob::QueryPrinterState(1), dwRet = %d, dwState = 0x%08X,\n", static_cast<int>(dwRet),
            static_cast<unsigned>(dwState));
    if (m_lpEvents->IsCancelled())
        return ONEJOB_CANCELLED;
    m_lpEvents->OnPrinterState(dwState, 0);
    // A failed status exchange says nothing about the ribbon.
    if (dwRet != 0 && IsSilentPrinter(dwState))
        return dwState;

    // The ribbon is read even while the printer shows an alert: its count
    // is what the user asked for, and an empty ribbon is one such alert.
    // Whether the ribbon fits is a question of a job's ribbon type, which a
    // query does not have: the ribbon is reported, not judged.
    m_lpEvents->OnCheckingRibbon();
    uint8_t byRet = m_Dravo->QueryRibbonType(&m_byRealRibbon);
    uint64_t dwRemain = 0;
    if (byRet == USBLINK_READ_OK)
        byRet = m_Dravo->QueryRibbonCount(&dwRemain);
    MYTRACE("COneJob::QueryPrinterState(2), byRet = 0x%02X, byRealRibbon = %d, dwRemain = %d,\n", byRet, m_byRealRibbon,
            static_cast<int>(dwRemain));
    if (byRet != USBLINK_READ_OK)
        return CancelOr(byRet);
    m_lpEvents->OnRibbon(m_byRealRibbon, dwRemain);
    if (dwState == 0 && dwRemain == 0)
        return ONEJOB_RIBBON_OUT;
    return dwState;
}

uint64_t COneJob::ReportRemainingPrints(uint64_t dwJobRet) {
    if (m_dwCopiesStarted == 0 || dwJobRet == ONEJOB_CANCELLED || IsSilentPrinter(dwJobRet) ||
        m_lpEvents->IsCancelled())
        return 0;
    uint64_t dwRemain = 0;
    const uint8_t byRet = m_Dravo->QueryRibbonCount(&dwRemain);
    MYTRACE("COneJob::ReportRemainingPrints(1), byRet = 0x%02X, dwRemain = %d,\n", byRet, static_cast<int>(dwRemain));
    if (byRet == USBLINK_READ_OK)
        m_lpEvents->OnRibbon(m_byRealRibbon, dwRemain);
    return byRet;
}
