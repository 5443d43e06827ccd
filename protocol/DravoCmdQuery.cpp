// CDravoCmd, job control and queries: printer jobs, the card format, the
// calibration, and the ribbon, flipper, firmware and serial queries.
#include "DravoCmd.h"

#include <cstring>

#include "CUsbLink.h"
#include "DravoWire.h"
#include "Pause.h"
#include "Util0.h"

namespace {

constexpr uint64_t kResumeJobPauseMs = 500;

// ResumeAllSuspendedJob keeps the job list in 128 bytes: the count and up to
// 31 entries of 4 bytes.
constexpr uint64_t kJobListSize = 128;
constexpr uint64_t kJobEntrySize = 4;
constexpr uint8_t kJobOpen = 1;
constexpr uint8_t kJobSuspended = 3;

// Entries of a job list of dwLen bytes (at least 1): a count, then entries
// of kJobEntrySize bytes (0, the id in 16 bits, the state). Only entries that
// are both counted and wholly present are walked.
uint64_t JobListEntries(const uint8_t* lpList, uint64_t dwLen) {
    const uint64_t dwPresent = (dwLen - 1) / kJobEntrySize;
    return lpList[0] < dwPresent ? lpList[0] : dwPresent;
}

// Ribbon count list entries: kind, 32-bit count.
constexpr uint64_t kRibbonEntrySize = 5;
constexpr uint8_t kRibbonRemainKind = 3;

// Device info: offset of the length of the field before the version text,
// and the longest version text kept.
constexpr uint64_t kDevInfoSkipLenPos = 33;
constexpr uint64_t kFwVersionMax = 23;

// Ribbon type reply: the code is byte 2 without its top bit.
constexpr uint64_t kRibbonCodePos = 2;
constexpr uint8_t kRibbonCodeMask = 0x7F;
// Flipper reply: bit of byte 0 set when a flipper is attached.
constexpr uint8_t kFlipperPresent = 0x08;

constexpr uint64_t kSerialLen = 14;

constexpr uint64_t kCaliBlockLen = 14;

struct tagREGION_SUFFIX {
    uint8_t byRegion;
    const char* lpSuffix;
};

const tagREGION_SUFFIX kRegionSuffix[] = {
    {0x11, " GB"}, {0x12, " CN"}, {0x13, " NA"}, {0x14, " SA"},
    {0x15, " EU"}, {0x16, " IN"}, {0x17, " DB"}, {0x22, " CN2"},
};

// One 14-byte calibration block into its ten fields.
void FillCaliBlock(const uint8_t* lpby, int8_t* lpchH, int8_t* lpchV, uint16_t* lpwPrintLen, uint8_t* lpbySensorStep,
                   uint16_t* lpwExtra1, uint8_t* lpbyExtra2, uint8_t* lpbyExtra3, uint16_t* lpwExtra4,
                   uint8_t* lpbyExtra5, uint16_t* lpwExtra6) {
    *lpchH = static_cast<int8_t>(lpby[0]);
    *lpchV = static_cast<int8_t>(lpby[1]);
    *lpwPrintLen = GetBe16(lpby + 2);
    *lpbySensorStep = lpby[4];
    *lpwExtra1 = GetBe16(lpby + 5);
    *lpbyExtra2 = lpby[7];
    *lpbyExtra3 = lpby[8];
    *lpwExtra4 = GetBe16(lpby + 9);
    *lpbyExtra5 = lpby[11];
    *lpwExtra6 = GetBe16(lpby + 12);
}

}  // namespace

uint8_t CDravoCmd::StartJob(uint16_t* lpwJobId) {
    if (!m_UsbLink)
        return DRAVO_RET_NO_LINK;
    static const uint8_t byPara[3] = {0x00, 0x00, 0x00};
    const uint8_t byRet = DoCommandN(EJC_START_JOB, byPara, sizeof(byPara));

    // The job id is payload bytes 1 and 2; a shorter payload gives none.
    uint16_t wJobId = 0;
    if (byRet == USBLINK_READ_OK && m_wRspLen >= 3)
        wJobId = GetBe16(m_byRspData + 1);
    m_UsbLink->LOG_STRING(1, "==>StartJob:: return = 0x%02X, JobId = 0x%04X,\n\n", byRet, wJobId);
    if (lpwJobId)
        *lpwJobId = wJobId;
    return byRet;
}

uint8_t CDravoCmd::EndJob(uint16_t wJobId) {
    if (!m_UsbLink)
        return DRAVO_RET_NO_LINK;
    const uint8_t byPara[3] = {0x00, static_cast<uint8_t>(wJobId >> 8), static_cast<uint8_t>(wJobId)};
    const uint8_t byRet = DoCommandN(EJC_END_JOB, byPara, sizeof(byPara));
    m_UsbLink->LOG_STRING(1, "==>EndJob:: return = 0x%02X, JobID = 0x%04X,\n\n", byRet, wJobId);
    return byRet;
}

uint8_t CDravoCmd::QueryJobCompleted(uint16_t wJobId) {
    if (!m_UsbLink)
        return DRAVO_RET_NO_LINK;
    const uint8_t byPara[5] = {0x00, static_cast<uint8_t>(wJobId >> 8), static_cast<uint8_t>(wJobId), 0x00,
                               static_cast<uint8_t>(wJobId != 0 ? 1 : 0)};
    const uint8_t byRet = DoCommandN(EJC_JOB_COMPLETED, byPara, sizeof(byPara));
    m_UsbLink->LOG_STRING(1, "==>QueryJobCompleted:: return = 0x%02X,\n\n", byRet);
    return byRet;
}

uint8_t CDravoCmd::QueryJobQueuedActive(uint16_t wJobId, int64_t* lpnCount) {
    if (!m_UsbLink)
        return DRAVO_RET_NO_LINK;
    const uint8_t byPara[3] = {0x00, static_cast<uint8_t>(wJobId >> 8), static_cast<uint8_t>(wJobId)};
    const uint8_t byRet = DoCommandN(EJC_JOB_QUEUED_ACTIVE, byPara, sizeof(byPara));
    if (lpnCount)
        *lpnCount = m_wRspLen ? m_byRspData[0] : 0;
    m_UsbLink->LOG_STRING(1, "==>QueryJobQueuedActive:: return = 0x%02X,\n\n", byRet);
    return byRet;
}

uint8_t CDravoCmd::QueryOpenJobId(uint16_t* lpwJobId, bool* lpbFound) {
    if (!m_UsbLink || !lpwJobId || !lpbFound)
        return DRAVO_RET_NO_LINK;
    *lpwJobId = 0;
    *lpbFound = false;
    const uint8_t byRet = QueryJobQueuedActive(0, nullptr);
    if (byRet != USBLINK_READ_OK || m_wRspLen == 0)
        return byRet;
    const uint64_t dwEntries = JobListEntries(m_byRspData, m_wRspLen);
    for (uint64_t dw = 0; dw < dwEntries; ++dw) {
        const uint8_t* lpEntry = m_byRspData + 1 + dw * kJobEntrySize;
        if (lpEntry[3] == kJobOpen) {
            *lpwJobId = GetBe16(lpEntry + 1);
            *lpbFound = true;
            break;
        }
    }
    m_UsbLink->LOG_STRING(1, "==>QueryOpenJobId:: found = %d, JobId = 0x%04X,\n\n", *lpbFound ? 1 : 0, *lpwJobId);
    return byRet;
}

uint64_t CDravoCmd::ResumeAllSuspendedJob() {
    if (!m_UsbLink)
        return DRAVO_RET_NO_LINK;
    m_UsbLink->LOG_STRING(1, "==>In ResumeAllSuspendedJob(),\n");

    uint64_t dwRet = QueryJobQueuedActive(0, nullptr);
    if (dwRet != USBLINK_READ_OK)
        return dwRet;
    if (m_wRspLen == 0 || m_byRspData[0] == 0)
        return USBLINK_READ_OK;

    // The list is kept (at most 128 bytes of it): the commands below reuse
    // the reply buffer.
    uint8_t byJobList[kJobListSize] = {};
    const uint64_t dwListLen = m_wRspLen < kJobListSize ? m_wRspLen : kJobListSize;
    memcpy(byJobList, m_byRspData, dwListLen);
    const uint64_t dwEntries = JobListEntries(byJobList, dwListLen);

    dwRet = DoCommand1(ECT_PRE_RESUME, 0x02);
    if (dwRet != USBLINK_READ_OK)
        return dwRet;

    // Resuming is only safe on a printer without errors; a status reply
    // without its three bytes tells nothing, so it stops here as well.
    dwRet = DoCommand0(EQS_STATUS);
    if (dwRet != USBLINK_READ_OK)
        return dwRet;
    uint8_t byS[3];
    if (!GetStatusBytes(byS))
        return DRAVO_RET_QUERY_FAILED;
    if (HasErrorBits(byS))
        return DRAVO_RESUME_STILL_ERROR;

    for (uint64_t dw = 0; dw < dwEntries; ++dw) {
        const uint8_t* lpEntry = byJobList + 1 + dw * kJobEntrySize;
        if (lpEntry[3] != kJobSuspended)
            continue;
        dwRet = DoCommand3(EJC_RESUME_JOB, 0x00, lpEntry[1], lpEntry[2]);
        VlPause(kResumeJobPauseMs);
    }
    m_UsbLink->LOG_STRING(1, "==>ResumeAllSuspendedJob:: return = 0x%02X,\n", static_cast<unsigned>(dwRet));
    return dwRet;
}

// ------------------------------------------------------------ card format and queries

uint8_t CDravoCmd::ExtSublimationFormatCard(const tagSUBL_FORMAT_CARD* lpFormat) {
    if (!lpFormat)
        return DRAVO_RET_NO_LINK;
    MYTRACE("CDravoCmd::ExtSublimationFormatCard()::byMediaType = %d, wHeight = %d, sbYOffset = %d, "
            "bySensorStep = %d,\n",
            lpFormat->byMediaType, lpFormat->wHeight, lpFormat->sbYOffset, lpFormat->bySensorStep);
    MYTRACE("                                   ::byColorFrontM = 0x%02X, byColorBackM = 0x%02X, "
            "byColorFrontS = 0x%02X, byColorBackS = 0x%02X, byPrintMode = 0x%02X,\n",
            lpFormat->byColorFrontM, lpFormat->byColorBackM, lpFormat->byColorFrontS, lpFormat->byColorBackS,
            lpFormat->byPrintMode);
    if (!m_UsbLink)
        return DRAVO_RET_NO_LINK;

    // The frame puts the media type before the height.
    const uint8_t byPara[10] = {
        lpFormat->byMediaType,
        static_cast<uint8_t>(lpFormat->wHeight >> 8),
        static_cast<uint8_t>(lpFormat->wHeight),
        static_cast<uint8_t>(lpFormat->sbYOffset),
        lpFormat->bySensorStep,
        lpFormat->byColorFrontM,
        lpFormat->byColorBackM,
        lpFormat->byColorFrontS,
        lpFormat->byColorBackS,
        lpFormat->byPrintMode,
    };
    const uint8_t byRet = DoCommandN(EFD_FORMAT_CARD, byPara, sizeof(byPara));
    m_UsbLink->LOG_STRING(1, "==>ExtSublimationFormatCard:: return = 0x%02X,\n\n", byRet);
    return byRet;
}

uint8_t CDravoCmd::GetCalibrationValuesCard(uint8_t byInputID, tagCALIBRATION_VALUE_CARD* lpValue) {
    if (!m_UsbLink || !lpValue)
        return DRAVO_RET_NO_LINK;
    const uint8_t byPara[1] = {byInputID};
    uint8_t byRet = DoCommandN(EDQ_CALIBRATION, byPara, sizeof(byPara));

    // A payload shorter than one block is refused and the record kept.
    if (byRet == USBLINK_READ_OK && m_wRspLen != 0) {
        if (m_wRspLen < kCaliBlockLen) {
            byRet = DRAVO_RET_BAD_LENGTH;
        } else {
            tagCALIBRATION_VALUE_CARD* p = lpValue;
            *p = tagCALIBRATION_VALUE_CARD();
            FillCaliBlock(m_byRspData, &p->chUserH, &p->chUserV, &p->wUserPrintLen, &p->byUserSensorStep,
                          &p->wUserExtra1, &p->byUserExtra2, &p->byUserExtra3, &p->wUserExtra4, &p->byUserExtra5,
                          &p->wUserExtra6);
            if (m_wRspLen == 2 * kCaliBlockLen)
                FillCaliBlock(m_byRspData + kCaliBlockLen, &p->chSecondH, &p->chSecondV, &p->wSecondPrintLen,
                              &p->bySecondSensorStep, &p->wSecondExtra1, &p->bySecondExtra2, &p->bySecondExtra3,
                              &p->wSecondExtra4, &p->bySecondExtra5, &p->wSecondExtra6);
        }
    }
    m_UsbLink->LOG_STRING(1, "==>GetCalibrationValuesCard:: return = 0x%02X,\n\n", byRet);
    return byRet;
}

uint64_t CDravoCmd::RemainCountOfList(const uint8_t* lpList, uint64_t dwLen) {
    if (!lpList || dwLen == 0)
        return 0;
    uint64_t dwEntries = lpList[0];
    const uint64_t dwPresent = (dwLen - 1) / kRibbonEntrySize;
    if (dwEntries > dwPresent)
        dwEntries = dwPresent;

    uint64_t dwCount = 0;
    for (uint64_t dw = 0; dw < dwEntries; ++dw) {
        const uint8_t* lpEntry = lpList + 1 + dw * kRibbonEntrySize;
        if (lpEntry[0] == kRibbonRemainKind)
            dwCount = GetBe32(lpEntry + 1);
    }
    return dwCount;
}

uint8_t CDravoCmd::QueryRibbonCount(uint64_t* lpdwCount) {
    if (!m_UsbLink || !lpdwCount)
        return DRAVO_RET_NO_LINK;
    *lpdwCount = 0;
    const uint8_t byRet = DoCommand0(EQS_RIBBON_COUNT);
    if (byRet != USBLINK_READ_OK)
        return byRet;
    if (m_wRspLen != 0)
        *lpdwCount = RemainCountOfList(m_byRspData, m_wRspLen);
    return USBLINK_READ_OK;
}

uint8_t CDravoCmd::QueryRibbonType(uint8_t* lpbyRibbon) {
    if (!m_UsbLink || !lpbyRibbon)
        return DRAVO_RET_NO_LINK;
    const uint8_t byRet = DoCommand0(EQS_RIBBON_TYPE);
    *lpbyRibbon = (byRet == USBLINK_READ_OK && m_wRspLen > kRibbonCodePos)
                      ? static_cast<uint8_t>(m_byRspData[kRibbonCodePos] & kRibbonCodeMask)
                      : 0;
    return byRet;
}

uint8_t CDravoCmd::QueryFlipper(bool* lpbPresent) {
    if (!m_UsbLink || !lpbPresent)
        return DRAVO_RET_NO_LINK;
    const uint8_t byRet = DoCommand0(EDQ_FLIPPER);
    *lpbPresent = byRet == USBLINK_READ_OK && m_wRspLen != 0 && (m_byRspData[0] & kFlipperPresent) != 0;
    return byRet;
}

uint8_t CDravoCmd::QueryFwVersion(char* lpVersion) {
    if (!m_UsbLink)
        return DRAVO_RET_NO_LINK;
    if (!lpVersion)
        return 0;
    lpVersion[0] = '\0';

    uint8_t byRet = DoCommand0(EQI_DEVICE_INFO);
    if (byRet != USBLINK_READ_OK)
        return byRet;

    // Byte 33 is the length of a field to skip; the byte after it is the
    // length of the version text, which follows. All of it must lie inside
    // the payload; a longer text is cut to the 23 characters kept.
    const uint64_t dwLen = m_wRspLen;
    if (dwLen <= kDevInfoSkipLenPos)
        return DRAVO_RET_BAD_LENGTH;
    const uint64_t dwVerLenPos = kDevInfoSkipLenPos + 1 + m_byRspData[kDevInfoSkipLenPos];
    if (dwVerLenPos >= dwLen)
        return DRAVO_RET_BAD_LENGTH;
    uint64_t dwVerLen = m_byRspData[dwVerLenPos];
    if (dwVerLenPos + 1 + dwVerLen > dwLen)
        return DRAVO_RET_BAD_LENGTH;
    if (dwVerLen > kFwVersionMax)
        dwVerLen = kFwVersionMax;
    char szVersion[kFwVersionMax + 1] = {};
    memcpy(szVersion, m_byRspData + dwVerLenPos + 1, dwVerLen);
    strcpy(lpVersion, szVersion);

    // The region code selects a suffix.
    byRet = DoCommand0(EDQ_REGION);
    const uint8_t byRegion = m_wRspLen >= 3 ? m_byRspData[2] : 0;
    for (const tagREGION_SUFFIX& r : kRegionSuffix) {
        if (r.byRegion == byRegion) {
            strcat(lpVersion, r.lpSuffix);
            break;
        }
    }
    return byRet;
}

uint8_t CDravoCmd::QuerySerial(char* lpSerial, uint64_t* lpdwLen) {
    if (!m_UsbLink || !lpSerial)
        return DRAVO_RET_NO_LINK;
    const uint8_t byRet = DoCommand1(EDQ_SERIAL, static_cast<uint8_t>(kSerialLen));

    // Only bytes that came in this reply are copied; a shorter payload is
    // padded with zeros rather than with what earlier replies left.
    if (byRet == USBLINK_READ_OK) {
        const uint64_t dwCopy = m_wRspLen < kSerialLen ? m_wRspLen : kSerialLen;
        memcpy(lpSerial, m_byRspData, dwCopy);
        memset(lpSerial + dwCopy, 0, kSerialLen - dwCopy);
    }
    lpSerial[kSerialLen] = '\0';
    if (lpdwLen)
        *lpdwLen = strlen(lpSerial);
    return byRet;
}
