// The job engine's readiness checks: the printer's state (waiting while it
// is busy), its calibration for the job's card thickness and the loaded
// ribbon against the job's ribbon type.
#include "OneJob.h"

#include "Pause.h"
#include "Util0.h"

uint64_t COneJob::CheckPrinterStatus() {
    uint64_t dwPolls = 0;
    for (;;) {
        if (m_lpEvents->IsCancelled())
            return ONEJOB_CANCELLED;
        uint64_t dwStatus = 0;
        const uint64_t dwRet = m_Dravo->CheckDeviceStatus(&dwStatus);
        MYTRACE("COneJob::CheckPrinterStatus(1), dwStatus = %d,\n", static_cast<int>(dwStatus));
        // A wait cut by a cancel is no printer failure.
        if (m_lpEvents->IsCancelled())
            return ONEJOB_CANCELLED;
        if (dwRet != 0) {
            m_lpEvents->OnPrinterState(dwStatus, 0);
            return dwStatus;
        }
        // A busy poll that failed says nothing about the printer being
        // idle: the job ends with the exchange's reason.
        bool bBusy = false;
        const uint8_t byBusyRet = m_Dravo->QueryBusy(&bBusy);
        MYTRACE("COneJob::CheckPrinterStatus(2), byBusyRet = 0x%02X, bBusy = %d,\n", byBusyRet, bBusy ? 1 : 0);
        if (m_lpEvents->IsCancelled())
            return ONEJOB_CANCELLED;
        if (byBusyRet != USBLINK_READ_OK) {
            m_lpEvents->OnPrinterState(byBusyRet, 0);
            return byBusyRet;
        }
        if (bBusy)
            ++dwPolls;
        m_lpEvents->OnPrinterState(dwStatus, bBusy ? dwPolls : 0);
        if (!bBusy)
            return dwStatus;
        VlPause(1000);
    }
}

uint64_t COneJob::CheckCalibrationValue() {
    const uint8_t byInputID = m_JobProp.byCardThick;
    const uint8_t byRet = m_Dravo->GetCalibrationValuesCard(byInputID, &m_CaliValue);
    const uint8_t* lpData = nullptr;
    uint64_t dwLen = 0;
    m_Dravo->GetRspData(&lpData, &dwLen);
    MYTRACE("COneJob::CheckCalibrationValue(), byInputID = %d, byRet = 0x%02X,\n", byInputID, byRet);
    MYTRACE("       ::chUserH = %d, chUserV = %d, wUserPrintLen = %d,\n", m_CaliValue.chUserH, m_CaliValue.chUserV,
            m_CaliValue.wUserPrintLen);

    // Without a calibration every panel would go out with 0 lines: a blank
    // card reported as printed. Half-panel ribbons print their fixed number
    // of lines and need no print length.
    if (byRet != USBLINK_READ_OK)
        return byRet;
    const bool bNoLength = m_CaliValue.wUserPrintLen == 0 && RibbonTypeOf(m_JobProp.byRibbonType).wHalfPanelLines == 0;
    if (lpData == nullptr || dwLen < ONEJOB_CALI_BLOCK_BYTES || bNoLength) {
        MYTRACE("COneJob::CheckCalibrationValue(1), unusable calibration, dwLen = %d,\n", static_cast<int>(dwLen));
        return ONEJOB_BAD_CALIBRATION;
    }
    return 0;
}

uint64_t COneJob::CheckRealRibbon() {
    // A reply too short to hold a ribbon code counts as no ribbon code. A
    // failed exchange says nothing about the ribbon and ends the job with its
    // own code.
    uint8_t byRet = m_Dravo->QueryRibbonType(&m_byRealRibbon);
    MYTRACE("COneJob::CheckRealRibbon(1), byRealRibbon = %d, m_JobProp.byRibbonType = %d,\n", m_byRealRibbon,
            m_JobProp.byRibbonType);
    if (byRet != USBLINK_READ_OK)
        return byRet;
    uint64_t dwRibbonErr = IsRibbonAccepted(m_JobProp.byRibbonType, m_byRealRibbon) ? 0 : ONEJOB_RIBBON_MISMATCH;

    // The count is asked even for a ribbon that does not fit.
    uint64_t dwRemainCount = 0;
    byRet = m_Dravo->QueryRibbonCount(&dwRemainCount);
    MYTRACE("COneJob::CheckRealRibbon(3), dwRemainCount = %d,\n", static_cast<int>(dwRemainCount));
    if (byRet != USBLINK_READ_OK)
        return byRet;
    m_lpEvents->OnRibbon(m_byRealRibbon, dwRemainCount);

    if (dwRibbonErr == 0 && dwRemainCount == 0)
        dwRibbonErr = ONEJOB_RIBBON_OUT;
    // The printer uses one print of the ribbon per printed side (a panel set
    // each) and raises "Out of ribbon" in the middle of a card it cannot
    // finish, so a card needs one print per side the job selects. Copies and
    // later cards are not counted here: the printer's own alert stops them
    // once the cards before them used the ribbon up.
    if (dwRibbonErr == 0 && dwRemainCount < m_dwNeedPageInOneSheet)
        dwRibbonErr = ONEJOB_RIBBON_TOO_LOW;
    MYTRACE("COneJob::CheckRealRibbon(4), dwRibbonErr = 0x%08X,\n", static_cast<unsigned>(dwRibbonErr));
    return dwRibbonErr;
}
