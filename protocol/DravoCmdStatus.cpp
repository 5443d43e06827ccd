// CDravoCmd, status: the status bytes, the alert that an error bit points to,
// and the busy poll.
#include "DravoCmd.h"

#include <cstring>

#include "CUsbLink.h"
#include "DravoWire.h"
#include "Pause.h"
#include "Util0.h"

namespace {

// Alert codes that only tell that a ribbon was just put in.
constexpr uint64_t kAlertRibbonInserted = 0x00080007;
constexpr uint64_t kAlertRibbonInsertedSlave = 0x00080207;

}  // namespace

bool CDravoCmd::GetStatusBytes(uint8_t* lpbyStatus) const {
    // A status reply shorter than S0 to S2 counts as no reply: the bytes
    // beyond it would be left over from earlier replies.
    if (m_wRspLen < 3)
        return false;
    memcpy(lpbyStatus, m_byRspData, 3);
    return true;
}

uint64_t CDravoCmd::CheckDeviceStatus(uint64_t* lpdwErrState) {
    if (!m_UsbLink)
        return DRAVO_RET_NO_LINK;
    if (lpdwErrState)
        *lpdwErrState = 0;
    m_UsbLink->LOG_STRING(1, "==>Begin CheckDeviceStatus()\n");

    const uint8_t byRet = DoCommand0(EQS_STATUS);
    if (byRet != USBLINK_READ_OK) {
        if (lpdwErrState)
            *lpdwErrState = byRet;
        return DRAVO_RET_QUERY_FAILED;
    }
    uint8_t byS[3];
    if (!GetStatusBytes(byS))
        return DRAVO_RET_QUERY_FAILED;
    if (!HasErrorBits(byS))
        return 0;

    // The first error bit in this order chooses the alert query.
    uint16_t wAlert = 0;
    if (byS[2] & 0x02)
        wAlert = EQS_ALERT_07;
    else if (byS[2] & 0x04)
        wAlert = EQS_ALERT_08;
    else if (byS[2] & 0x08)
        wAlert = EQS_ALERT_06;
    else if (byS[1] & 0x02)
        wAlert = EQS_ALERT_05;
    else if (byS[1] & 0x08)
        wAlert = EQS_ALERT_03;
    else if (byS[1] & 0x01)
        wAlert = EQS_ALERT_0A;

    uint64_t dwRet = 0;
    if (wAlert)
        dwRet = CheckDeviceAlert(wAlert, lpdwErrState);
    else if (byS[0] & DRAVO_S0_UNDECODED)
        dwRet = DRAVO_STATUS_UNDECODED;

    m_UsbLink->LOG_STRING(1, "==>End CheckDeviceStatus(), dwReturn = %d,\n\n", static_cast<int>(dwRet));
    return dwRet;
}

uint64_t CDravoCmd::CheckDeviceAlert(uint16_t wAlertCmd, uint64_t* lpdwErrState) {
    if (!m_UsbLink)
        return DRAVO_RET_NO_LINK;
    m_UsbLink->LOG_STRING(1, "==>In CheckDeviceAlert()\n");

    const uint8_t byRet = DoCommand0(wAlertCmd);
    if (byRet != USBLINK_READ_OK) {
        if (lpdwErrState)
            *lpdwErrState = byRet;
        return DRAVO_RET_QUERY_FAILED;
    }

    // An alert reply shorter than its flag and 24-bit code counts as none.
    uint64_t dwErrState = 0;
    if (m_wRspLen >= 4) {
        const uint8_t* lpby = m_byRspData;
        if (lpby[0] == 0) {
            if (lpdwErrState)
                *lpdwErrState = 0;
            return 0;
        }
        dwErrState = (static_cast<uint64_t>(lpby[1]) << 16) | (static_cast<uint64_t>(lpby[2]) << 8) | lpby[3];
        MYTRACE("In CDravoCmd::CheckDeviceAlert(), dwErrState = 0x%08X,\n", static_cast<unsigned>(dwErrState));
        if (dwErrState == kAlertRibbonInserted || dwErrState == kAlertRibbonInsertedSlave) {
            if (lpdwErrState)
                *lpdwErrState = 0;
            return 0;
        }

        // Longer replies name the error with four hex digits in bytes 5 to 8,
        // which win when they make exactly two bytes.
        if (m_wRspLen > 8) {
            char szHex[8] = {};
            memcpy(szHex, lpby + 5, 4);
            uint8_t byHex[4] = {};
            if (HexToValue(szHex, byHex) == 2)
                dwErrState = (static_cast<uint64_t>(byHex[0]) << 8) | byHex[1];
        }
    }

    if (lpdwErrState)
        *lpdwErrState = dwErrState;
    m_UsbLink->LOG_STRING(1, "==>End CheckDeviceAlert(), dwErrState = 0x%08X,\n\n", static_cast<unsigned>(dwErrState));
    return 0;
}

uint8_t CDravoCmd::QueryBusy(bool* lpbBusy) {
    if (lpbBusy)
        *lpbBusy = false;
    if (!m_UsbLink)
        return DRAVO_RET_NO_LINK;
    m_UsbLink->LOG_STRING(1, "==>In QueryBusy()\n");
    const uint8_t byRet = DoCommand0(EQS_STATUS);
    if (byRet != USBLINK_READ_OK)
        return byRet;
    uint8_t byS[3];
    if (!GetStatusBytes(byS))
        return DRAVO_RET_BAD_LENGTH;
    if (lpbBusy)
        *lpbBusy = (byS[0] & DRAVO_S0_BUSY_BITS) != 0;
    return USBLINK_READ_OK;
}

uint8_t CDravoCmd::WaitBusy(uint64_t dwIntervalMs, bool bStopOnError) {
    if (!m_UsbLink)
        return DRAVO_RET_NO_LINK;
    m_UsbLink->LOG_STRING(1, "==>In WaitBusy()\n");
    for (;;) {
        const uint8_t byRet = DoCommand0(EQS_STATUS);
        if (byRet != USBLINK_READ_OK)
            return byRet;
        uint8_t byS[3];
        if (GetStatusBytes(byS)) {
            if (bStopOnError && HasErrorBits(byS))
                return 1;
            if ((byS[0] & DRAVO_S0_BUSY_BITS) == 0)
                return 1;
        }
        VlPause(dwIntervalMs);
    }
}
