// CDravoCmd, framing: binding the link, building and sending frames, reading
// and keeping replies, and the commands that carry a data block.
#include "DravoCmd.h"

#include <cstring>

#include "CUsbLink.h"
#include "DravoWire.h"
#include "Pause.h"
#include "Util0.h"

const uint8_t lpCmdHdr[10] = {DRAVO_FRAME_START, 0x00, 0x03, DRAVO_FRAME_MARKER, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};

namespace {

// After a reply that fails its framing checks, what is left of it is read
// off the back channel until the channel has been quiet this long, and for
// no longer than the limit in all: a printer answers within a few
// milliseconds once it has started a reply.
constexpr uint64_t kDiscardQuietMs = 250;
constexpr uint64_t kDiscardLimitMs = 3000;
// Slice of the wait for a first reply.
constexpr uint64_t kPatientSliceMs = 100;

// Pauses in milliseconds.
constexpr uint64_t kPreResumePauseMs = 5000;
constexpr uint64_t kBeforeReplyPauseMs = 100;
constexpr uint64_t kBeforeDataPauseMs = 200;
constexpr uint64_t kAfterDataPauseMs = 200;

}  // namespace

uint64_t BuildCmdFrame(uint16_t wCmd, uint16_t wLenField, const uint8_t* lpPara, uint64_t dwPara, uint8_t* lpFrame) {
    memcpy(lpFrame, lpCmdHdr, DRAVO_FRAME_HDR_LEN);
    lpFrame[1] = static_cast<uint8_t>(wLenField >> 8);
    lpFrame[2] = static_cast<uint8_t>(wLenField);
    lpFrame[4] = static_cast<uint8_t>(wCmd >> 8);
    lpFrame[5] = static_cast<uint8_t>(wCmd);
    if (dwPara > DRAVO_FRAME_MAX_PARA)
        dwPara = DRAVO_FRAME_MAX_PARA;
    if (dwPara != 0)
        memcpy(lpFrame + DRAVO_FRAME_HDR_LEN, lpPara, dwPara);
    return DRAVO_FRAME_HDR_LEN + dwPara;
}

CDravoCmd::CDravoCmd()
    : m_UsbLink(nullptr), m_dwSendRtrn(0), m_dwRecvRtrn(0), m_byRspHdr(), m_byRspData(), m_wRspLen(0), m_wExpectCode(0),
      m_bCheckEcho(false), m_bDrainFirst(false), m_bPatientNext(false), m_dwPatientNoticeMs(0), m_lpfnWaiting(nullptr),
      m_lpWaitingContext(nullptr) {}

CDravoCmd::~CDravoCmd() = default;

void CDravoCmd::SetUsbLink(CUsbLink* lpUsbLink) {
    m_UsbLink = lpUsbLink;
}

void CDravoCmd::SetLogEnable(uint64_t dwLevel, const char* lpLogName, bool bFlag) {
    if (m_UsbLink)
        m_UsbLink->SetLogEnable(dwLevel, lpLogName, bFlag);
}

uint8_t CDravoCmd::SendCommand(const uint8_t* lpFrame, uint64_t dwLen) {
    if (!m_UsbLink || (!lpFrame && dwLen))
        return DRAVO_RET_NO_LINK;

    m_wRspLen = 0;
    m_dwRecvRtrn = 0;
    // A frame's code sits in bytes 4 and 5; anything shorter is no command
    // whose reply could be checked.
    BeginExchange(dwLen >= DRAVO_FRAME_HDR_LEN ? GetBe16(lpFrame + 4) : 0);
    m_bCheckEcho = dwLen >= DRAVO_FRAME_HDR_LEN && lpFrame[0] == DRAVO_FRAME_START;
    const uint8_t byRet = m_UsbLink->WriteData(lpFrame, dwLen, &m_dwSendRtrn);
    m_UsbLink->LOG_STRING(2, "CDravoCmd::SendCommand, byRet = 0x%02X, dwDataLen = %d, m_dwSendRtrn = %d,\n", byRet,
                          static_cast<int>(dwLen), static_cast<int>(m_dwSendRtrn));
    return byRet;
}

uint8_t CDravoCmd::GetResponse() {
    if (!m_UsbLink)
        return DRAVO_RET_NO_LINK;

    m_UsbLink->LOG_STRING(2, "Begin CDravoCmd::GetResponse\n");
    m_wRspLen = 0;
    memset(m_byRspHdr, 0, DRAVO_RSP_HDR_LEN);
    const bool bCheckEcho = m_bCheckEcho;
    m_bCheckEcho = false;
    bool bNoticed = false;
    if (m_bPatientNext && !WaitForFirstByte(&bNoticed)) {
        m_dwRecvRtrn = 0;
        return USBLINK_READ_NONE;
    }

    // The 6-byte header: start byte, length of what follows it, the marker
    // and the echoed command code.
    uint8_t byRet = m_UsbLink->ReadData(m_byRspHdr, DRAVO_RSP_HDR_LEN, &m_dwRecvRtrn);
    if (byRet == USBLINK_READ_OK && m_dwRecvRtrn != DRAVO_RSP_HDR_LEN)
        byRet = DRAVO_RET_BAD_LENGTH;
    m_UsbLink->LOG_STRING(2, "CDravoCmd::GetResponse(1)::return 0x%02X, BytesToRead = 6, m_dwRecvRtrn = %d,\n", byRet,
                          static_cast<int>(m_dwRecvRtrn));
    // The printer answered the wait it was announced for.
    if (bNoticed && byRet == USBLINK_READ_OK && m_lpfnWaiting)
        m_lpfnWaiting(m_lpWaitingContext, false);
    if (byRet != USBLINK_READ_OK) {
        // Part of a header came: its rest may still be on the way. None
        // came: the reply may still come, after the next command went out.
        if (m_dwRecvRtrn != 0)
            DiscardReply();
        else
            m_bDrainFirst = true;
        return byRet;
    }
    if (m_byRspHdr[0] != DRAVO_FRAME_START) {
        DiscardReply();
        return DRAVO_RET_BAD_HEADER;
    }
    // A reply to another command (one that came after its timeout) is no
    // answer to this one, and what follows it is out of step as well. The
    // printer echoes the marker and the command's code; a header without
    // the marker names no command and is taken as it is.
    if (bCheckEcho && m_byRspHdr[3] == DRAVO_FRAME_MARKER && GetBe16(m_byRspHdr + 4) != m_wExpectCode) {
        MYTRACE("CDravoCmd::GetResponse(6), reply echoes 0x%04X, not 0x%04X,\n", GetBe16(m_byRspHdr + 4),
                m_wExpectCode);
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
        return USBLINK_READ_OK;

    byRet = m_UsbLink->ReadData(m_byRspData, wRspLen, &m_dwRecvRtrn);
    if (m_dwRecvRtrn != wRspLen)
        byRet = DRAVO_RET_BAD_LENGTH;
    m_UsbLink->LOG_STRING(2, "CDravoCmd::GetResponse(3)::return 0x%02X, need RspLen = %d, m_dwRecvRtrn = %d,\n", byRet,
                          wRspLen, static_cast<int>(m_dwRecvRtrn));

    // After a short payload the bytes that did come stay available.
    if (m_dwRecvRtrn > wRspLen)
        m_dwRecvRtrn = wRspLen;
    if (byRet != USBLINK_READ_OK)
        DiscardReply();
    m_wRspLen = static_cast<uint16_t>(m_dwRecvRtrn);
    return byRet;
}

void CDravoCmd::BeginExchange(uint16_t wCode) {
    if (m_bDrainFirst) {
        m_bDrainFirst = false;
        const uint64_t dwDropped = m_UsbLink->DiscardInput(kDiscardQuietMs, kDiscardLimitMs);
        MYTRACE("CDravoCmd::BeginExchange(), after a reply timed out, dwDropped = %d,\n", static_cast<int>(dwDropped));
    }
    m_wExpectCode = wCode;
    m_bCheckEcho = true;
}

void CDravoCmd::WaitPatientlyForNextReply(uint64_t dwNoticeMs, void (*lpfnWaiting)(void*, bool), void* lpContext) {
    m_bPatientNext = true;
    m_dwPatientNoticeMs = dwNoticeMs;
    m_lpfnWaiting = lpfnWaiting;
    m_lpWaitingContext = lpContext;
}

bool CDravoCmd::WaitForFirstByte(bool* lpbNoticed) {
    m_bPatientNext = false;
    *lpbNoticed = false;
    uint64_t dwWaitedMs = 0;
    for (;;) {
        const EUsbLinkWait eWait = m_UsbLink->WaitForInput(kPatientSliceMs);
        if (eWait == USBLINK_WAIT_CANCELLED) {
            MYTRACE("CDravoCmd::WaitForFirstByte(), ended by a cancel,\n");
            return false;
        }
        if (eWait == USBLINK_WAIT_READY)
            return true;
        dwWaitedMs += kPatientSliceMs;
        if (!*lpbNoticed && dwWaitedMs >= m_dwPatientNoticeMs) {
            MYTRACE("CDravoCmd::WaitForFirstByte(), no reply yet, waiting on,\n");
            *lpbNoticed = true;
            if (m_lpfnWaiting)
                m_lpfnWaiting(m_lpWaitingContext, true);
        }
    }
}

void CDravoCmd::DiscardReply() {
    const uint64_t dwDropped = m_UsbLink->DiscardInput(kDiscardQuietMs, kDiscardLimitMs);
    MYTRACE("CDravoCmd::GetResponse(5), reply failed its framing, dwDropped = %d,\n", static_cast<int>(dwDropped));
}

void CDravoCmd::DrainPayload(uint64_t dwLen) {
    uint64_t dwLeft = dwLen;
    while (dwLeft > 0) {
        const uint64_t dwPiece = dwLeft < DRAVO_RSP_DATA_SIZE ? dwLeft : DRAVO_RSP_DATA_SIZE;
        const uint8_t byRet = m_UsbLink->ReadData(m_byRspData, dwPiece, &m_dwRecvRtrn);
        if (byRet != USBLINK_READ_OK || m_dwRecvRtrn != dwPiece)
            break;
        dwLeft -= dwPiece;
    }
}

void CDravoCmd::GetRspData(const uint8_t** lplpData, uint64_t* lpdwLen) const {
    const bool bHave = m_wRspLen != 0;
    if (lplpData)
        *lplpData = bHave ? m_byRspData : nullptr;
    if (lpdwLen)
        *lpdwLen = bHave ? m_dwRecvRtrn : 0;
}

uint8_t CDravoCmd::Exchange(const uint8_t* lpFrame, uint64_t dwLen) {
    const uint8_t byRet = SendCommand(lpFrame, dwLen);
    if (byRet != USBLINK_WRITE_OK)
        return byRet;
    return GetResponse();
}

uint8_t CDravoCmd::DoCommandN(uint16_t wCmd, const uint8_t* lpPara, int nPara) {
    uint8_t byFrame[DRAVO_FRAME_MAX_LEN];
    const uint64_t dwLen =
        BuildCmdFrame(wCmd, static_cast<uint16_t>(3 + nPara), lpPara, static_cast<uint64_t>(nPara), byFrame);
    return Exchange(byFrame, dwLen);
}

uint8_t CDravoCmd::DoCommand0(uint16_t wCmd) {
    if (!m_UsbLink)
        return DRAVO_RET_NO_LINK;
    m_wRspLen = 0;
    const uint8_t byRet = DoCommandN(wCmd, nullptr, 0);
    m_UsbLink->LOG_STRING(1, "==>DoCommand0(0x%04X):: return = 0x%02X, m_wRspLen = %d,\n\n", wCmd, byRet, m_wRspLen);
    return byRet;
}

uint8_t CDravoCmd::DoCommand1(uint16_t wCmd, uint8_t byPara1) {
    if (!m_UsbLink)
        return DRAVO_RET_NO_LINK;
    const uint8_t byPara[1] = {byPara1};
    const uint8_t byRet = DoCommandN(wCmd, byPara, 1);
    // The printer needs time to prepare the resume once it accepted it.
    if (byRet == USBLINK_READ_OK && wCmd == ECT_PRE_RESUME)
        VlPause(kPreResumePauseMs);
    m_UsbLink->LOG_STRING(1, "==>DoCommand1(0x%04X):: return = 0x%02X, byPara1 = %d, m_wRspLen = %d,\n\n", wCmd, byRet,
                          byPara1, m_wRspLen);
    return byRet;
}

uint8_t CDravoCmd::DoCommand2(uint16_t wCmd, uint8_t byPara1, uint8_t byPara2) {
    if (!m_UsbLink)
        return DRAVO_RET_NO_LINK;
    const uint8_t byPara[2] = {byPara1, byPara2};
    const uint8_t byRet = DoCommandN(wCmd, byPara, 2);
    m_UsbLink->LOG_STRING(1, "==>DoCommand2(0x%04X):: return = 0x%02X, byPara1 = %d, byPara2 = %d, m_wRspLen = %d,\n\n",
                          wCmd, byRet, byPara1, byPara2, m_wRspLen);
    return byRet;
}

uint8_t CDravoCmd::DoCommand3(uint16_t wCmd, uint8_t byPara1, uint8_t byPara2, uint8_t byPara3) {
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

uint8_t CDravoCmd::DoCmdSendData(uint16_t wCmd, const uint8_t* lpData, uint16_t wDataLen) {
    if (!m_UsbLink)
        return DRAVO_RET_NO_LINK;
    MYTRACE("==>DoCmdSendData(0x%04X):: wDataLen = %d,\n", wCmd, wDataLen);

    // The length field (data + 3) must fit 16 bits.
    if (wDataLen >= DRAVO_SEND_DATA_LIMIT || (!lpData && wDataLen))
        return DRAVO_RET_NO_LINK;

    uint8_t byHdr[DRAVO_FRAME_MAX_LEN];
    const uint64_t dwHdrLen = BuildCmdFrame(wCmd, static_cast<uint16_t>(wDataLen + 3), nullptr, 0, byHdr);

    BeginExchange(wCmd);
    uint8_t byRet = m_UsbLink->WriteData(byHdr, dwHdrLen, &m_dwSendRtrn);
    if (wCmd == EFD_C_CHS) {
        // The heating table follows its header at once; one reply after it.
        if (byRet == USBLINK_WRITE_OK)
            byRet = m_UsbLink->WriteData(lpData, wDataLen, &m_dwSendRtrn);
        if (byRet == USBLINK_WRITE_OK)
            byRet = GetResponse();
    } else {
        // The printer accepts the header before it takes the data; no reply
        // follows the data.
        if (byRet == USBLINK_WRITE_OK)
            byRet = GetResponse();
        if (byRet == USBLINK_READ_OK) {
            byRet = m_UsbLink->WriteData(lpData, wDataLen, &m_dwSendRtrn);
            if (byRet == USBLINK_WRITE_OK)
                byRet = USBLINK_READ_OK;
        }
    }
    m_UsbLink->LOG_STRING(1, "==>DoCmdSendData(0x%04X):: return = 0x%02X, wDataLen = %d,\n\n", wCmd, byRet, wDataLen);
    return byRet;
}

uint8_t CDravoCmd::ExtSendExtPrintData(uint16_t wStartLineNum, uint16_t wTotalLines, const uint8_t* lpData,
                                       uint64_t dwDataLen) {
    if (!m_UsbLink)
        return DRAVO_RET_NO_LINK;

    uint64_t dwSendRtrn = 0;
    uint8_t byRet = DRAVO_RET_NO_LINK;

    // N = data + 8 travels in 24 bits; a block whose N does not fit would
    // announce a wrong length, so it is refused before anything goes out.
    if (dwDataLen < DRAVO_PRINT_DATA_LIMIT && (lpData || !dwDataLen)) {
        // N = data + 8: its upper 16 bits sit in the length field, its low
        // byte leads the parameters, then start line and line count.
        const uint64_t dwN = dwDataLen + 8;
        const uint8_t byPara[5] = {
            static_cast<uint8_t>(dwN),           static_cast<uint8_t>(wStartLineNum >> 8),
            static_cast<uint8_t>(wStartLineNum), static_cast<uint8_t>(wTotalLines >> 8),
            static_cast<uint8_t>(wTotalLines),
        };
        uint8_t byHdr[DRAVO_FRAME_MAX_LEN];
        const uint64_t dwHdrLen =
            BuildCmdFrame(EDT_PRINT_DATA, static_cast<uint16_t>(dwN >> 8), byPara, sizeof(byPara), byHdr);

        // The printer needs these pauses to take each panel block: before
        // its answer to the header, before the data, and after the block
        // whatever the outcome.
        BeginExchange(EDT_PRINT_DATA);
        byRet = m_UsbLink->WriteData(byHdr, dwHdrLen, &dwSendRtrn);
        if (byRet == USBLINK_WRITE_OK) {
            VlPause(kBeforeReplyPauseMs);
            byRet = GetResponse();
        }
        if (byRet == USBLINK_READ_OK) {
            VlPause(kBeforeDataPauseMs);
            byRet = m_UsbLink->WriteData(lpData, dwDataLen, &dwSendRtrn);
        }
        VlPause(kAfterDataPauseMs);
        if (byRet == USBLINK_WRITE_OK)
            byRet = USBLINK_READ_OK;
    }

    m_UsbLink->LOG_STRING(1,
                          "==>ExtSendExtPrintData:: return = 0x%02X, wStartLineNum = %d, wTotalLines = %d, "
                          "dwDataLen = %d, dwSendRtrn = %d,\n\n",
                          byRet, wStartLineNum, wTotalLines, static_cast<int>(dwDataLen), static_cast<int>(dwSendRtrn));
    return byRet;
}
