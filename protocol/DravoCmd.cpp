// CDravoCmd: framing, replies, data blocks, status and alert decoding, and the
// job, card-format, calibration and query commands of the card printer.
#include "DravoCmd.h"

#include <cstring>

#include "CUsbLink.h"
#include "Pause.h"
#include "Util0.h"

const uint8_t lpCmdHdr[10] = {0xA5, 0x00, 0x03, 0x50, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};

namespace {

// Link result codes this class tests for.
constexpr uint8_t kLinkWritten = 16;
constexpr uint8_t kLinkRead = 32;

// Reply header: start byte, 16-bit length, three bytes not examined.
constexpr uint64_t kRspHdrLen = 6;
// After a reply that fails its framing checks, what is left of it is read
// off the back channel until the channel has been quiet this long, and for
// no longer than the limit in all: a printer answers within a few
// milliseconds once it has started a reply.
constexpr uint64_t kDiscardQuietMs = 250;
constexpr uint64_t kDiscardLimitMs = 3000;
constexpr uint8_t kStartByte = 0xA5;

// Status bits: S0 to S2 are the first three bytes of the status payload.
constexpr uint8_t kS0ErrorBits = 0x64;
constexpr uint8_t kS1ErrorBits = 0x0B;
constexpr uint8_t kS2ErrorBits = 0x0E;
constexpr uint8_t kS0BusyBits = 0x81;
constexpr uint8_t kS0Undecoded = 0x04;

// Alert codes that only tell that a ribbon was just put in.
constexpr uint64_t kAlertRibbonInserted = 0x00080007;
constexpr uint64_t kAlertRibbonInsertedSlave = 0x00080207;

// Pauses in milliseconds.
constexpr uint64_t kPreResumePauseMs = 5000;
constexpr uint64_t kResumeJobPauseMs = 500;
constexpr uint64_t kBeforeReplyPauseMs = 100;
constexpr uint64_t kBeforeDataPauseMs = 200;
constexpr uint64_t kAfterDataPauseMs = 200;

// ResumeAllSuspendedJob keeps the job list in 128 bytes: the count and up to
// 31 entries of 4 bytes.
constexpr uint64_t kJobListSize = 128;
constexpr uint64_t kJobEntrySize = 4;
constexpr uint8_t kJobSuspended = 3;

// Ribbon count list entries: kind, 32-bit count.
constexpr uint64_t kRibbonEntrySize = 5;
constexpr uint8_t kRibbonRemainKind = 3;

// Device info: offset of the length of the field before the version text,
// and the longest version text kept.
constexpr uint64_t kDevInfoSkipLenPos = 33;
constexpr uint64_t kFwVersionMax = 23;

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

uint16_t GetBe16(const uint8_t* lpby)
{
    return static_cast<uint16_t>((lpby[0] << 8) | lpby[1]);
}

uint64_t GetBe32(const uint8_t* lpby)
{
    return (static_cast<uint64_t>(lpby[0]) << 24) | (static_cast<uint64_t>(lpby[1]) << 16) |
           (static_cast<uint64_t>(lpby[2]) << 8) | lpby[3];
}

// One 14-byte calibration block into its ten fields.
void FillCaliBlock(const uint8_t* lpby, int8_t* lpchH, int8_t* lpchV, uint16_t* lpwPrintLen,
                   uint8_t* lpbySensorStep, uint16_t* lpwExtra1, uint8_t* lpbyExtra2,
                   uint8_t* lpbyExtra3, uint16_t* lpwExtra4, uint8_t* lpbyExtra5,
                   uint16_t* lpwExtra6)
{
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

bool HasErrorBits(const uint8_t* lpbyStatus)
{
    return (lpbyStatus[0] & kS0ErrorBits) || (lpbyStatus[1] & kS1ErrorBits) ||
           (lpbyStatus[2] & kS2ErrorBits);
}

}  // namespace

CDravoCmd::CDravoCmd()
    : m_UsbLink(nullptr), m_dwSendRtrn(0), m_dwRecvRtrn(0), m_byRspHdr(), m_byRspData(), m_wRspLen(0)
{
}

CDravoCmd::~CDravoCmd() = default;

void CDravoCmd::SetUsbLink(CUsbLink* lpUsbLink)
{
    m_UsbLink = lpUsbLink;
}

void CDravoCmd::SetLogEnable(uint64_t dwLevel, const char* lpLogName, bool bFlag)
{
    if (m_UsbLink)
        m_UsbLink->SetLogEnable(dwLevel, lpLogName, bFlag);
}

// ------------------------------------------------------------ framing

uint8_t CDravoCmd::SendCommand(const uint8_t* lpFrame, uint64_t dwLen)
{
    if (!m_UsbLink || (!lpFrame && dwLen))
        return DRAVO_RET_NO_LINK;

    m_wRspLen = 0;
    m_dwRecvRtrn = 0;
    const uint8_t byRet = m_UsbLink->WriteData(lpFrame, dwLen, &m_dwSendRtrn);
    m_UsbLink->LOG_STRING(2, "CDravoCmd::SendCommand, byRet = 0x%02X, dwDataLen = %d, m_dwSendRtrn = %d,\n",
                          byRet, static_cast<int>(dwLen), static_cast<int>(m_dwSendRtrn));
    return byRet;
}

uint8_t CDravoCmd::GetResponse()
{
    if (!m_UsbLink)
        return DRAVO_RET_NO_LINK;

    m_UsbLink->LOG_STRING(2, "Begin CDravoCmd::GetResponse\n");
    m_wRspLen = 0;
    memset(m_byRspHdr, 0, kRspHdrLen);

    // The 6-byte header: start byte, length of what follows it, 3 bytes.
    uint8_t byRet = m_UsbLink->ReadData(m_byRspHdr, kRspHdrLen, &m_dwRecvRtrn);
    if (byRet == kLinkRead && m_dwRecvRtrn != kRspHdrLen)
        byRet = DRAVO_RET_BAD_LENGTH;
    m_UsbLink->LOG_STRING(2, "CDravoCmd::GetResponse(1)::return 0x%02X, BytesToRead = 6, m_dwRecvRtrn = %d,\n",
                          byRet, static_cast<int>(m_dwRecvRtrn));
    if (byRet != kLinkRead) {
        // Part of a header came: its rest may still be on the way.
        if (m_dwRecvRtrn != 0)
            DiscardReply();
        return byRet;
    }
    if (m_byRspHdr[0] != kStartByte) {
        DiscardReply();
        return DRAVO_RET_BAD_HEADER;
    }

    const uint16_t wLenField = GetBe16(m_byRspHdr + 1);
    const uint16_t wRspLen = static_cast<uint16_t>(wLenField - 3);
    m_UsbLink->LOG_STRING(2, "CDravoCmd::GetResponse(2):: m_wRspLen = %d,\n", wRspLen);

    // A length field below 3 contradicts the header already read, and a
    // payload above 8192 bytes does not fit the reply buffer. Neither is
    // kept. The announced bytes of an oversized payload are read off the
    // channel, so that the next reply starts on its own header.
    if (wLenField < 3 || wRspLen > DRAVO_RSP_DATA_SIZE) {
        MYTRACE("CDravoCmd::GetResponse(4), unusable length field, wLenField = %d,\n", wLenField);
        if (wLenField >= 3)
            DrainPayload(wRspLen);
        else
            DiscardReply();
        return DRAVO_RET_BAD_LENGTH;
    }
    if (wRspLen == 0)
        return kLinkRead;

    byRet = m_UsbLink->ReadData(m_byRspData, wRspLen, &m_dwRecvRtrn);
    if (m_dwRecvRtrn != wRspLen)
        byRet = DRAVO_RET_BAD_LENGTH;
    m_UsbLink->LOG_STRING(2, "CDravoCmd::GetResponse(3)::return 0x%02X, need RspLen = %d, m_dwRecvRtrn = %d,\n",
                          byRet, wRspLen, static_cast<int>(m_dwRecvRtrn));

    // After a short payload the bytes that did come stay available.
    if (m_dwRecvRtrn > wRspLen)
        m_dwRecvRtrn = wRspLen;
    if (byRet != kLinkRead)
        DiscardReply();
    m_wRspLen = static_cast<uint16_t>(m_dwRecvRtrn);
    return byRet;
}

void CDravoCmd::DiscardReply()
{
    const uint64_t dwDropped = m_UsbLink->DiscardInput(kDiscardQuietMs, kDiscardLimitMs);
    MYTRACE("CDravoCmd::GetResponse(5), reply failed its framing, dwDropped = %d,\n", static_cast<int>(dwDropped));
}

void CDravoCmd::DrainPayload(uint64_t dwLen)
{
    uint64_t dwLeft = dwLen;
    while (dwLeft > 0) {
        const uint64_t dwPiece = dwLeft < DRAVO_RSP_DATA_SIZE ? dwLeft : DRAVO_RSP_DATA_SIZE;
        const uint8_t byRet = m_UsbLink->ReadData(m_byRspData, dwPiece, &m_dwRecvRtrn);
        if (byRet != kLinkRead || m_dwRecvRtrn != dwPiece)
            break;
        dwLeft -= dwPiece;
    }
}

void CDravoCmd::GetRspData(const uint8_t** lplpData, uint64_t* lpdwLen) const
{
    const bool bHave = m_wRspLen != 0;
    if (lplpData)
        *lplpData = bHave ? m_byRspData : nullptr;
    if (lpdwLen)
        *lpdwLen = bHave ? m_dwRecvRtrn : 0;
}

uint8_t CDravoCmd::Exchange(const uint8_t* lpFrame, uint64_t dwLen)
{
    const uint8_t byRet = SendCommand(lpFrame, dwLen);
    if (byRet != kLinkWritten)
        return byRet;
    return GetResponse();
}

uint8_t CDravoCmd::DoCommandN(uint16_t wCmd, const uint8_t* lpPara, int nPara)
{
    uint8_t byFrame[sizeof(lpCmdHdr)];
    memcpy(byFrame, lpCmdHdr, sizeof(lpCmdHdr));
    byFrame[2] = static_cast<uint8_t>(3 + nPara);
    byFrame[4] = static_cast<uint8_t>(wCmd >> 8);
    byFrame[5] = static_cast<uint8_t>(wCmd);
    for (int n = 0; n < nPara; ++n)
        byFrame[6 + n] = lpPara[n];
    return Exchange(byFrame, static_cast<uint64_t>(6 + nPara));
}

uint8_t CDravoCmd::DoCommand0(uint16_t wCmd)
{
    if (!m_UsbLink)
        return DRAVO_RET_NO_LINK;
    m_wRspLen = 0;
    const uint8_t byRet = DoCommandN(wCmd, nullptr, 0);
    m_UsbLink->LOG_STRING(1, "==>DoCommand0(0x%04X):: return = 0x%02X, m_wRspLen = %d,\n\n", wCmd, byRet,
                          m_wRspLen);
    return byRet;
}

uint8_t CDravoCmd::DoCommand1(uint16_t wCmd, uint8_t byPara1)
{
    if (!m_UsbLink)
        return DRAVO_RET_NO_LINK;
    const uint8_t byPara[1] = {byPara1};
    const uint8_t byRet = DoCommandN(wCmd, byPara, 1);
    // The printer needs time to prepare the resume once it accepted it.
    if (byRet == kLinkRead && wCmd == ECT_PRE_RESUME)
        VlPause(kPreResumePauseMs);
    m_UsbLink->LOG_STRING(1, "==>DoCommand1(0x%04X):: return = 0x%02X, byPara1 = %d, m_wRspLen = %d,\n\n", wCmd,
                          byRet, byPara1, m_wRspLen);
    return byRet;
}

uint8_t CDravoCmd::DoCommand2(uint16_t wCmd, uint8_t byPara1, uint8_t byPara2)
{
    if (!m_UsbLink)
        return DRAVO_RET_NO_LINK;
    const uint8_t byPara[2] = {byPara1, byPara2};
    const uint8_t byRet = DoCommandN(wCmd, byPara, 2);
    m_UsbLink->LOG_STRING(1,
                          "==>DoCommand2(0x%04X):: return = 0x%02X, byPara1 = %d, byPara2 = %d, m_wRspLen = %d,\n\n",
                          wCmd, byRet, byPara1, byPara2, m_wRspLen);
    return byRet;
}

uint8_t CDravoCmd::DoCommand3(uint16_t wCmd, uint8_t byPara1, uint8_t byPara2, uint8_t byPara3)
{
    if (!m_UsbLink)
        return DRAVO_RET_NO_LINK;
    const uint8_t byPara[3] = {byPara1, byPara2, byPara3};
    const uint8_t byRet = DoCommandN(wCmd, byPara, 3);
    m_UsbLink->LOG_STRING(1,
                          "==>DoCommand3(0x%04X):: return = 0x%02X, byPara1 = %d, byPara2 = %d, byPara3 = %d, "
                          "m_wRspLen = %d,\n\n",
                          wCmd, byRet, byPara1, byPara2, byPara3, m_wRspLen);
    return byRet;
}

uint8_t CDravoCmd::DoCmdSendData(uint16_t wCmd, const uint8_t* lpData, uint16_t wDataLen)
{
    if (!m_UsbLink)
        return DRAVO_RET_NO_LINK;
    MYTRACE("==>DoCmdSendData(0x%04X):: wDataLen = %d,\n", wCmd, wDataLen);

    // The length field (data + 3) must fit 16 bits.
    if (wDataLen >= DRAVO_SEND_DATA_LIMIT || (!lpData && wDataLen))
        return DRAVO_RET_NO_LINK;

    uint8_t byHdr[sizeof(lpCmdHdr)];
    memcpy(byHdr, lpCmdHdr, sizeof(lpCmdHdr));
    const uint16_t wLenField = static_cast<uint16_t>(wDataLen + 3);
    byHdr[1] = static_cast<uint8_t>(wLenField >> 8);
    byHdr[2] = static_cast<uint8_t>(wLenField);
    byHdr[4] = static_cast<uint8_t>(wCmd >> 8);
    byHdr[5] = static_cast<uint8_t>(wCmd);

    uint8_t byRet = m_UsbLink->WriteData(byHdr, kRspHdrLen, &m_dwSendRtrn);
    if (wCmd == EFD_C_CHS) {
        // The heating table follows its header at once; one reply after it.
        if (byRet == kLinkWritten)
            byRet = m_UsbLink->WriteData(lpData, wDataLen, &m_dwSendRtrn);
        if (byRet == kLinkWritten)
            byRet = GetResponse();
    } else {
        // The printer accepts the header before it takes the data; no reply
        // follows the data.
        if (byRet == kLinkWritten)
            byRet = GetResponse();
        if (byRet == kLinkRead) {
            byRet = m_UsbLink->WriteData(lpData, wDataLen, &m_dwSendRtrn);
            if (byRet == kLinkWritten)
                byRet = kLinkRead;
        }
    }
    m_UsbLink->LOG_STRING(1, "==>DoCmdSendData(0x%04X):: return = 0x%02X, wDataLen = %d,\n\n", wCmd, byRet,
                          wDataLen);
    return byRet;
}

uint8_t CDravoCmd::ExtSendExtPrintData(uint16_t wStartLineNum, uint16_t wTotalLines, const uint8_t* lpData,
                                       uint64_t dwDataLen)
{
    if (!m_UsbLink)
        return DRAVO_RET_NO_LINK;

    uint64_t dwSendRtrn = 0;
    uint8_t byRet = DRAVO_RET_NO_LINK;

    // N = data + 8 travels in 24 bits; a block whose N does not fit would
    // announce a wrong length, so it is refused before anything goes out.
    if (dwDataLen < DRAVO_PRINT_DATA_LIMIT && (lpData || !dwDataLen)) {
        const uint64_t dwN = dwDataLen + 8;
        const uint8_t byHdr[11] = {
            kStartByte,
            static_cast<uint8_t>(dwN >> 16),
            static_cast<uint8_t>(dwN >> 8),
            0x50,
            static_cast<uint8_t>(EDT_PRINT_DATA >> 8),
            static_cast<uint8_t>(EDT_PRINT_DATA & 0xFF),
            static_cast<uint8_t>(dwN),
            static_cast<uint8_t>(wStartLineNum >> 8),
            static_cast<uint8_t>(wStartLineNum),
            static_cast<uint8_t>(wTotalLines >> 8),
            static_cast<uint8_t>(wTotalLines),
        };

        // The printer needs these pauses to take each panel block: before
        // its answer to the header, before the data, and after the block
        // whatever the outcome.
        byRet = m_UsbLink->WriteData(byHdr, sizeof(byHdr), &dwSendRtrn);
        if (byRet == kLinkWritten) {
            VlPause(kBeforeReplyPauseMs);
            byRet = GetResponse();
        }
        if (byRet == kLinkRead) {
            VlPause(kBeforeDataPauseMs);
            byRet = m_UsbLink->WriteData(lpData, dwDataLen, &dwSendRtrn);
        }
        VlPause(kAfterDataPauseMs);
        if (byRet == kLinkWritten)
            byRet = kLinkRead;
    }

    m_UsbLink->LOG_STRING(1,
                          "==>ExtSendExtPrintData:: return = 0x%02X, wStartLineNum = %d, wTotalLines = %d, "
                          "dwDataLen = %d, dwSendRtrn = %d,\n\n",
                          byRet, wStartLineNum, wTotalLines, static_cast<int>(dwDataLen),
                          static_cast<int>(dwSendRtrn));
    return byRet;
}

// ------------------------------------------------------------ status and alerts

bool CDravoCmd::GetStatusBytes(uint8_t* lpbyStatus) const
{
    // A status reply shorter than S0 to S2 counts as no reply: the bytes
    // beyond it would be left over from earlier replies.
    if (m_wRspLen < 3)
        return false;
    memcpy(lpbyStatus, m_byRspData, 3);
    return true;
}

uint64_t CDravoCmd::CheckDeviceStatus(uint64_t* lpdwErrState)
{
    if (!m_UsbLink)
        return DRAVO_RET_NO_LINK;
    if (lpdwErrState)
        *lpdwErrState = 0;
    m_UsbLink->LOG_STRING(1, "==>Begin CheckDeviceStatus()\n");

    const uint8_t byRet = DoCommand0(EQS_STATUS);
    if (byRet != kLinkRead) {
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
    else if (byS[0] & kS0Undecoded)
        dwRet = DRAVO_STATUS_UNDECODED;

    m_UsbLink->LOG_STRING(1, "==>End CheckDeviceStatus(), dwReturn = %d,\n\n", static_cast<int>(dwRet));
    return dwRet;
}

uint64_t CDravoCmd::CheckDeviceAlert(uint16_t wAlertCmd, uint64_t* lpdwErrState)
{
    if (!m_UsbLink)
        return DRAVO_RET_NO_LINK;
    m_UsbLink->LOG_STRING(1, "==>In CheckDeviceAlert()\n");

    const uint8_t byRet = DoCommand0(wAlertCmd);
    if (byRet != kLinkRead) {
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
    m_UsbLink->LOG_STRING(1, "==>End CheckDeviceAlert(), dwErrState = 0x%08X,\n\n",
                          static_cast<unsigned>(dwErrState));
    return 0;
}

bool CDravoCmd::IsBusy(bool /*bFlag*/)
{
    if (!m_UsbLink)
        return false;
    m_UsbLink->LOG_STRING(1, "==>In IsBusy()\n");
    if (DoCommand0(EQS_STATUS) != kLinkRead)
        return false;
    uint8_t byS[3];
    return GetStatusBytes(byS) && (byS[0] & kS0BusyBits) != 0;
}

uint8_t CDravoCmd::WaitBusy(uint64_t dwIntervalMs, bool bStopOnError)
{
    if (!m_UsbLink)
        return DRAVO_RET_NO_LINK;
    m_UsbLink->LOG_STRING(1, "==>In WaitBusy()\n");
    for (;;) {
        const uint8_t byRet = DoCommand0(EQS_STATUS);
        if (byRet != kLinkRead)
            return byRet;
        uint8_t byS[3];
        if (GetStatusBytes(byS)) {
            if (bStopOnError && HasErrorBits(byS))
                return 1;
            if ((byS[0] & kS0BusyBits) == 0)
                return 1;
        }
        VlPause(dwIntervalMs);
    }
}

// ------------------------------------------------------------ job control

uint8_t CDravoCmd::StartJob(uint16_t* lpwJobId)
{
    if (!m_UsbLink)
        return DRAVO_RET_NO_LINK;
    static const uint8_t byFrame[] = {0xA5, 0x00, 0x06, 0x50, 0x05, 0x00, 0x00, 0x00, 0x00};
    const uint8_t byRet = Exchange(byFrame, sizeof(byFrame));

    // The job id is payload bytes 1 and 2; a shorter payload gives none.
    uint16_t wJobId = 0;
    if (byRet == kLinkRead && m_wRspLen >= 3)
        wJobId = GetBe16(m_byRspData + 1);
    m_UsbLink->LOG_STRING(1, "==>StartJob:: return = 0x%02X, JobId = 0x%04X,\n\n", byRet, wJobId);
    if (lpwJobId)
        *lpwJobId = wJobId;
    return byRet;
}

uint8_t CDravoCmd::EndJob(uint16_t wJobId)
{
    if (!m_UsbLink)
        return DRAVO_RET_NO_LINK;
    const uint8_t byFrame[] = {0xA5, 0x00, 0x06, 0x50, 0x05, 0x01, 0x00,
                               static_cast<uint8_t>(wJobId >> 8), static_cast<uint8_t>(wJobId)};
    const uint8_t byRet = Exchange(byFrame, sizeof(byFrame));
    m_UsbLink->LOG_STRING(1, "==>EndJob:: return = 0x%02X, JobID = 0x%04X,\n\n", byRet, wJobId);
    return byRet;
}

uint8_t CDravoCmd::QueryJobCompleted(uint16_t wJobId)
{
    if (!m_UsbLink)
        return DRAVO_RET_NO_LINK;
    const uint8_t byFrame[] = {0xA5, 0x00, 0x08, 0x50, 0x05, 0x02, 0x00,
                               static_cast<uint8_t>(wJobId >> 8), static_cast<uint8_t>(wJobId),
                               0x00, static_cast<uint8_t>(wJobId != 0 ? 1 : 0)};
    const uint8_t byRet = Exchange(byFrame, sizeof(byFrame));
    m_UsbLink->LOG_STRING(1, "==>QueryJobCompleted:: return = 0x%02X,\n\n", byRet);
    return byRet;
}

uint8_t CDravoCmd::QueryJobQueuedActive(uint16_t wJobId, int64_t* lpnCount)
{
    if (!m_UsbLink)
        return DRAVO_RET_NO_LINK;
    const uint8_t byFrame[] = {0xA5, 0x00, 0x06, 0x50, 0x05, 0x03, 0x00,
                               static_cast<uint8_t>(wJobId >> 8), static_cast<uint8_t>(wJobId)};
    const uint8_t byRet = Exchange(byFrame, sizeof(byFrame));
    if (lpnCount)
        *lpnCount = m_wRspLen ? m_byRspData[0] : 0;
    m_UsbLink->LOG_STRING(1, "==>QueryJobQueuedActive:: return = 0x%02X,\n\n", byRet);
    return byRet;
}

uint64_t CDravoCmd::ResumeAllSuspendedJob()
{
    if (!m_UsbLink)
        return DRAVO_RET_NO_LINK;
    m_UsbLink->LOG_STRING(1, "==>In ResumeAllSuspendedJob(),\n");

    uint64_t dwRet = QueryJobQueuedActive(0, nullptr);
    if (dwRet != kLinkRead)
        return dwRet;
    if (m_wRspLen == 0 || m_byRspData[0] == 0)
        return kLinkRead;

    // Keep at most 128 bytes of the list and walk only the entries that are
    // both counted and wholly present.
    uint8_t byJobList[kJobListSize] = {};
    const uint64_t dwListLen = m_wRspLen < kJobListSize ? m_wRspLen : kJobListSize;
    memcpy(byJobList, m_byRspData, dwListLen);
    uint64_t dwEntries = byJobList[0];
    const uint64_t dwPresent = (dwListLen - 1) / kJobEntrySize;
    if (dwEntries > dwPresent)
        dwEntries = dwPresent;

    dwRet = DoCommand1(ECT_PRE_RESUME, 0x02);
    if (dwRet != kLinkRead)
        return dwRet;

    // Resuming is only safe on a printer without errors; a status reply
    // without its three bytes tells nothing, so it stops here as well.
    dwRet = DoCommand0(EQS_STATUS);
    if (dwRet != kLinkRead)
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

uint8_t CDravoCmd::ExtSublimationFormatCard(const tagSUBL_FORMAT_CARD* lpFormat)
{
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
    const uint8_t byFrame[16] = {
        0xA5, 0x00, 0x0D, 0x50,
        static_cast<uint8_t>(EFD_FORMAT_CARD >> 8), static_cast<uint8_t>(EFD_FORMAT_CARD & 0xFF),
        lpFormat->byMediaType,
        static_cast<uint8_t>(lpFormat->wHeight >> 8), static_cast<uint8_t>(lpFormat->wHeight),
        static_cast<uint8_t>(lpFormat->sbYOffset),
        lpFormat->bySensorStep,
        lpFormat->byColorFrontM, lpFormat->byColorBackM,
        lpFormat->byColorFrontS, lpFormat->byColorBackS,
        lpFormat->byPrintMode,
    };
    const uint8_t byRet = Exchange(byFrame, sizeof(byFrame));
    m_UsbLink->LOG_STRING(1, "==>ExtSublimationFormatCard:: return = 0x%02X,\n\n", byRet);
    return byRet;
}

uint8_t CDravoCmd::GetCalibrationValuesCard(uint8_t byInputID, tagCALIBRATION_VALUE_CARD* lpValue)
{
    if (!m_UsbLink || !lpValue)
        return DRAVO_RET_NO_LINK;
    const uint8_t byFrame[] = {0xA5, 0x00, 0x04, 0x50,
                               static_cast<uint8_t>(EDQ_CALIBRATION >> 8),
                               static_cast<uint8_t>(EDQ_CALIBRATION & 0xFF), byInputID};
    uint8_t byRet = Exchange(byFrame, sizeof(byFrame));

    // A payload shorter than one block is refused and the record kept.
    if (byRet == kLinkRead && m_wRspLen != 0) {
        if (m_wRspLen < kCaliBlockLen) {
            byRet = DRAVO_RET_BAD_LENGTH;
        } else {
            tagCALIBRATION_VALUE_CARD* p = lpValue;
            *p = tagCALIBRATION_VALUE_CARD();
            FillCaliBlock(m_byRspData, &p->chUserH, &p->chUserV, &p->wUserPrintLen, &p->byUserSensorStep,
                          &p->wUserExtra1, &p->byUserExtra2, &p->byUserExtra3, &p->wUserExtra4,
                          &p->byUserExtra5, &p->wUserExtra6);
            if (m_wRspLen == 2 * kCaliBlockLen)
                FillCaliBlock(m_byRspData + kCaliBlockLen, &p->chSecondH, &p->chSecondV, &p->wSecondPrintLen,
                              &p->bySecondSensorStep, &p->wSecondExtra1, &p->bySecondExtra2,
                              &p->bySecondExtra3, &p->wSecondExtra4, &p->bySecondExtra5, &p->wSecondExtra6);
        }
    }
    m_UsbLink->LOG_STRING(1, "==>GetCalibrationValuesCard:: return = 0x%02X,\n\n", byRet);
    return byRet;
}

uint64_t CDravoCmd::RemainCountOfList(const uint8_t* lpList, uint64_t dwLen)
{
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

uint8_t CDravoCmd::QueryRibbonCount(uint64_t* lpdwCount)
{
    if (!m_UsbLink || !lpdwCount)
        return DRAVO_RET_NO_LINK;
    *lpdwCount = 0;
    const uint8_t byRet = DoCommand0(EQS_RIBBON_COUNT);
    if (byRet != kLinkRead)
        return byRet;
    if (m_wRspLen != 0)
        *lpdwCount = RemainCountOfList(m_byRspData, m_wRspLen);
    return kLinkRead;
}

uint8_t CDravoCmd::QueryFwVersion(char* lpVersion)
{
    if (!m_UsbLink)
        return DRAVO_RET_NO_LINK;
    if (!lpVersion)
        return 0;
    lpVersion[0] = '\0';

    uint8_t byRet = DoCommand0(EQI_DEVICE_INFO);
    if (byRet != kLinkRead)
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

uint8_t CDravoCmd::QuerySerial(char* lpSerial, uint64_t* lpdwLen)
{
    if (!m_UsbLink || !lpSerial)
        return DRAVO_RET_NO_LINK;
    const uint8_t byRet = DoCommand1(EDQ_SERIAL, static_cast<uint8_t>(kSerialLen));

    // Only bytes that came in this reply are copied; a shorter payload is
    // padded with zeros rather than with what earlier replies left.
    if (byRet == kLinkRead) {
        const uint64_t dwCopy = m_wRspLen < kSerialLen ? m_wRspLen : kSerialLen;
        memcpy(lpSerial, m_byRspData, dwCopy);
        memset(lpSerial + dwCopy, 0, kSerialLen - dwCopy);
    }
    lpSerial[kSerialLen] = '\0';
    if (lpdwLen)
        *lpdwLen = strlen(lpSerial);
    return byRet;
}
