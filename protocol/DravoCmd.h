// The printer's binary command protocol: CDravoCmd frames commands, runs one
// exchange at a time over a CUsbLink, keeps the last reply, decodes status
// and alerts, and offers the job, card-format, calibration and query commands.
// Its methods live in three sources by seam: DravoCmdFraming.cpp (frames,
// replies, data blocks), DravoCmdStatus.cpp (status, alerts, busy poll) and
// DravoCmdQuery.cpp (job control, card format, calibration and queries).
#ifndef VL_PROTOCOL_DRAVOCMD_H
#define VL_PROTOCOL_DRAVOCMD_H

#include <cstdint>

// The protocol's result codes (DRAVO_RET_*) and the link's it passes on.
#include "ResultCodes.h"

class CUsbLink;

// ------------------------------------------------------------ command codes

enum : uint16_t {
    EQI_DEVICE_INFO = 0x0100,  // firmware version text
    ECT_PRE_RESUME = 0x0301,   // parameter 0x02; 5 s pause after it
    EQS_STATUS = 0x0400,       // status bytes S0 to S2
    EQS_ALERT_03 = 0x0403,
    EQS_ALERT_05 = 0x0405,
    EQS_ALERT_06 = 0x0406,
    EQS_ALERT_07 = 0x0407,
    EQS_ALERT_08 = 0x0408,
    EQS_ALERT_0A = 0x040A,
    EQS_RIBBON_COUNT = 0x040B,  // ribbon count list
    EQS_RIBBON_TYPE = 0x040C,   // payload byte 2 & 0x7F: ribbon code
    EJC_START_JOB = 0x0500,
    EJC_END_JOB = 0x0501,
    EJC_JOB_COMPLETED = 0x0502,
    EJC_JOB_QUEUED_ACTIVE = 0x0503,
    EJC_RESUME_JOB = 0x0510,
    EDQ_CALIBRATION = 0x8001,
    EDQ_SERIAL = 0x8007,
    EDQ_FLIPPER = 0x8008,  // payload byte 0 bit 0x08: flipper present
    EDQ_REGION = 0x8009,
    EFD_FORMAT_CARD = 0x8100,
    EFD_C_CHS = 0x8102,  // heating table: data follow the header at once
    EPC_SP = 0x8200,     // start of page
    EPC_EP = 0x8201,     // end of page
    EPC_C_SYP = 0x8202,  // front panels: yellow, magenta, cyan, black
    EPC_C_SMP = 0x8203,
    EPC_C_SCP = 0x8204,
    EPC_C_SKP = 0x8206,
    EPC_C_SY2P = 0x8209,  // back panels: yellow, magenta, cyan, black, overcoat
    EPC_C_SM2P = 0x820A,
    EPC_C_SC2P = 0x820B,
    EPC_C_SK2P = 0x820D,
    EPC_C_SO2P = 0x820F,
    EDT_PRINT_DATA = 0x8309,  // panel data block
};

// ------------------------------------------------------------ card format and heating table

// Panel bits of byColorFrontM and byColorBackM in tagSUBL_FORMAT_CARD.
constexpr uint8_t DRAVO_PANEL_YMC = 0x07;
constexpr uint8_t DRAVO_PANEL_K = 0x10;
constexpr uint8_t DRAVO_PANEL_O = 0x80;
// byPrintMode of every card the filter prints.
constexpr uint8_t DRAVO_PRINT_MODE_CARD = 0x10;

// Heating table (EFD_C_CHS): the bytes 01 01, the entry count, then per
// entry an item code and the signed trim. An item code is the panel, plus
// DRAVO_HEAT_BACK for the back side, plus DRAVO_HEAT_SENSITIVITY for a
// sensitivity (without it the entry is a density). Without any trim the
// short form, parameters 01 01 and no entries, goes out instead.
constexpr uint8_t DRAVO_HEAT_FORM = 0x01;
constexpr uint8_t DRAVO_HEAT_YMC = 0x01;
constexpr uint8_t DRAVO_HEAT_O = 0x04;
constexpr uint8_t DRAVO_HEAT_K = 0x05;
constexpr uint8_t DRAVO_HEAT_RESIN_K = 0x06;
constexpr uint8_t DRAVO_HEAT_SENSITIVITY = 0x20;
constexpr uint8_t DRAVO_HEAT_BACK = 0x80;

// ------------------------------------------------------------ limits

// Largest reply payload kept (size of the reply buffer).
constexpr uint64_t DRAVO_RSP_DATA_SIZE = 8192;
// DoCmdSendData refuses blocks of this many bytes or more: the length field
// (data + 3) must fit 16 bits.
constexpr uint16_t DRAVO_SEND_DATA_LIMIT = 0xFFFD;
// ExtSendExtPrintData carries data + 8 in 24 bits, so it refuses blocks of
// this many bytes or more.
constexpr uint64_t DRAVO_PRINT_DATA_LIMIT = (1u << 24) - 8;
// Caller's buffer for QueryFwVersion: 23 version characters, a region suffix
// of up to 4 characters and the terminating zero.
constexpr uint64_t DRAVO_FW_VERSION_SIZE = 28;
// Caller's buffer for QuerySerial: 14 characters and the terminating zero.
constexpr uint64_t DRAVO_SERIAL_SIZE = 15;

// The 10-byte header template every command frame starts from:
// A5 00 03 50 01 00 00 00 00 00.
extern const uint8_t lpCmdHdr[10];

// ------------------------------------------------------------ records

// Card format sent by ExtSublimationFormatCard. The frame carries the fields
// in another order: byMediaType first, then wHeight big-endian.
struct tagSUBL_FORMAT_CARD {
    uint16_t wHeight;  // print length in lines
    uint8_t byMediaType;
    int8_t sbYOffset;  // vertical offset
    uint8_t bySensorStep;
    uint8_t byColorFrontM;  // panels on the front: DRAVO_PANEL_YMC, _K, _O
    uint8_t byColorBackM;   // panels on the back, same bits
    uint8_t byColorFrontS;
    uint8_t byColorBackS;
    uint8_t byPrintMode;
};

// Calibration for one input id: two blocks of 14 bytes on the wire, 16-bit
// values high byte first. The filter reads chUserH, chUserV, wUserPrintLen
// and byUserSensorStep.
struct tagCALIBRATION_VALUE_CARD {
    int8_t chUserH;
    int8_t chUserV;
    uint16_t wUserPrintLen;
    uint8_t byUserSensorStep;
    uint16_t wUserExtra1;
    uint8_t byUserExtra2;
    uint8_t byUserExtra3;
    uint16_t wUserExtra4;
    uint8_t byUserExtra5;
    uint16_t wUserExtra6;

    int8_t chSecondH;
    int8_t chSecondV;
    uint16_t wSecondPrintLen;
    uint8_t bySecondSensorStep;
    uint16_t wSecondExtra1;
    uint8_t bySecondExtra2;
    uint8_t bySecondExtra3;
    uint16_t wSecondExtra4;
    uint8_t bySecondExtra5;
    uint16_t wSecondExtra6;
};

// ------------------------------------------------------------ CDravoCmd

class CDravoCmd {
public:
    CDravoCmd();
    // The link is not deleted: it belongs to the job.
    ~CDravoCmd();
    CDravoCmd(const CDravoCmd&) = delete;
    CDravoCmd& operator=(const CDravoCmd&) = delete;

    // Binds the link every byte goes through (not owned). While none is
    // bound, every protocol operation returns 0x61 at once.
    void SetUsbLink(CUsbLink* lpUsbLink);

    // Hands the log settings to the bound link's SetLogEnable; without a
    // link it does nothing.
    void SetLogEnable(uint64_t dwLevel, const char* lpLogName, bool bFlag);

    // ---- framing and replies

    // Writes a ready frame. Returns the link's code (0x10 when all went out),
    // or 0x61 without a link or with a null frame of non-zero length. Clears
    // the kept reply.
    uint8_t SendCommand(const uint8_t* lpFrame, uint64_t dwLen);

    // Reads one reply and keeps its payload. Returns 0x20 for a whole reply,
    // 0x21 for a wrong start byte or, after a command sent by this object, a
    // reply whose header carries the marker 0x50 with another command's code
    // in bytes 4 and 5 (a late reply to an earlier command), 0x22 for a short header or payload or a length
    // field below 3 or announcing more than 8192 payload bytes (such a
    // payload is read off the channel and dropped), the link's 0x27/0x28 when the
    // header did not come, or 0x61 without a link. After 0x21, 0x22 and 0x28 the
    // rest of the spoiled reply is read off the channel and dropped. After
    // 0x27 (no byte of the reply came) the next command first drops what
    // reached the back channel meanwhile, with the same bounded quiet drain,
    // so that a reply that comes late is not read as the next one.
    uint8_t GetResponse();

    // The next reply is waited for as long as it takes (the first exchange
    // of a job: the printer may be off or not reachable yet, and the
    // spooler's backend passes the command on once it reaches it; the
    // command is never sent twice, since a repeated query would shift every
    // later reply). Once dwNoticeMs pass without a byte,
    // lpfnWaiting(lpContext, true) is called; once a whole reply header came
    // after that, lpfnWaiting(lpContext, false). Only the link's cancel
    // check ends the wait: the reply then fails with 0x27. After the first
    // byte the reply's reads have the link's timeout. lpfnWaiting may be null.
    void WaitPatientlyForNextReply(uint64_t dwNoticeMs, void (*lpfnWaiting)(void*, bool), void* lpContext);

    // Hands out the kept payload (a view into this object, valid until the
    // next exchange) and its length, or null and 0 when there is none.
    // Either destination may be null.
    void GetRspData(const uint8_t** lplpData, uint64_t* lpdwLen) const;

    // Send a command with 0 to 3 parameter bytes and read its reply. Return
    // 0x20 on a complete exchange, else the failing step's code. DoCommand1
    // pauses 5 s after a complete ECT_PRE_RESUME (0x0301).
    uint8_t DoCommand0(uint16_t wCmd);
    uint8_t DoCommand1(uint16_t wCmd, uint8_t byPara1);
    uint8_t DoCommand2(uint16_t wCmd, uint8_t byPara1, uint8_t byPara2);
    uint8_t DoCommand3(uint16_t wCmd, uint8_t byPara1, uint8_t byPara2, uint8_t byPara3);

    // Sends a command whose parameter bytes are a data block, header and data
    // in two writes. For EFD_C_CHS the data follow the header at once and the
    // reply comes after them; for every other code the reply is read between
    // header and data. Returns 0x20 on success, 0x61 without a link, for 65533
    // bytes or more, or for null data (nothing sent), else the failing code.
    uint8_t DoCmdSendData(uint16_t wCmd, const uint8_t* lpData, uint16_t wDataLen);

    // Sends one panel data block (EDT_PRINT_DATA): the 11-byte header, a
    // reply, then the data, with pauses of 100, 200 and 200 ms. Returns 0x20
    // on success, 0x61 without a link, for null data or when dwDataLen + 8
    // does not fit 24 bits (nothing sent), else the failing code.
    uint8_t ExtSendExtPrintData(uint16_t wStartLineNum, uint16_t wTotalLines, const uint8_t* lpData,
                                uint64_t dwDataLen);

    // ---- status and alerts

    // Reads the status and, when an error bit is set, the matching alert.
    // Returns 0 (error state in *lpdwErrState, 0 for none), 0x3F for a failed
    // query (the exchange's code in *lpdwErrState) or a status reply without
    // its three bytes (state 0), 0xC2B for S0 bit 0x04 alone (state 0), or 0x61
    // without a link (state untouched). lpdwErrState may be null.
    uint64_t CheckDeviceStatus(uint64_t* lpdwErrState);

    // Asks alert query wAlertCmd and turns the answer into an error state:
    // 0 when the reply has no alert (flag 0, fewer than 4 bytes, or a
    // just-inserted ribbon), else the 24-bit code, or the value of four hex
    // digits in bytes 5 to 8 of a longer reply. Returns 0, 0x3F (failed
    // exchange; its code in *lpdwErrState) or 0x61. lpdwErrState may be null.
    uint64_t CheckDeviceAlert(uint16_t wAlertCmd, uint64_t* lpdwErrState);

    // The busy poll with its outcome: *lpbBusy (may be null) tells whether
    // a busy bit is set. Returns 0x20, the failed exchange's code, 0x22 for a
    // status reply without its three bytes, or 0x61 without a link; *lpbBusy
    // is false unless 0x20 is returned.
    uint8_t QueryBusy(bool* lpbBusy);

    // Polls the status every dwIntervalMs until the printer is not busy (or,
    // with bStopOnError, shows an error bit); then returns 1. A failed query
    // returns its code, no link 97. The number of polls is not limited.
    uint8_t WaitBusy(uint64_t dwIntervalMs, bool bStopOnError);

    // ---- job control, card format and queries

    // Job commands return the exchange's code (0x20 when complete) or 0x61.
    // StartJob opens a printer job; *lpwJobId (may be null) gets its id, 0
    // when the reply held none.
    uint8_t StartJob(uint16_t* lpwJobId);
    uint8_t EndJob(uint16_t wJobId);
    uint8_t QueryJobCompleted(uint16_t wJobId);
    // *lpnCount (may be null) gets the entry count of the job list, 0
    // without a payload.
    uint8_t QueryJobQueuedActive(uint16_t wJobId, int64_t* lpnCount);
    // Asks the job list (EJC_JOB_QUEUED_ACTIVE) for the printer job that is
    // open (state 1): *lpwJobId (required) gets its id, 0 when the list
    // holds none, in which case *lpbFound (required) is false. Used to close
    // a printer job whose StartJob reply was lost. Returns the exchange's
    // code, or 0x61 without a link or destination.
    uint8_t QueryOpenJobId(uint16_t* lpwJobId, bool* lpbFound);
    // Resumes every suspended job. Returns the code of the last exchange,
    // 0x20 when there was nothing to resume, 0x3F when the status reply lacked
    // its bytes, or 0xFFFFFFFF when an error bit is still set.
    uint64_t ResumeAllSuspendedJob();

    // Traces and sends the card format; returns the exchange's code, or 0x61
    // without a link or record.
    uint8_t ExtSublimationFormatCard(const tagSUBL_FORMAT_CARD* lpFormat);

    // Reads the calibration of byInputID into *lpValue: the first block from a
    // payload of at least 14 bytes, the second too from one of exactly 28.
    // A shorter payload returns 0x22; the record is changed only on 0x20.
    uint8_t GetCalibrationValuesCard(uint8_t byInputID, tagCALIBRATION_VALUE_CARD* lpValue);

    // *lpdwCount (required) gets the remaining count of the loaded ribbon
    // (0 when the query fails). Returns the exchange's code, or 0x61 without a
    // link or destination.
    uint8_t QueryRibbonCount(uint64_t* lpdwCount);

    // *lpbyRibbon (required) gets the loaded ribbon's code, payload byte 2
    // without its top bit; 0 when the exchange failed or the payload is too
    // short to hold it. Returns the exchange's code, or 0x61 without a link or
    // destination.
    uint8_t QueryRibbonType(uint8_t* lpbyRibbon);

    // *lpbPresent (required) tells whether a flipper is attached (payload
    // byte 0 bit 0x08); false when the exchange failed or brought no
    // payload. Returns the exchange's code, or 0x61 without a link or
    // destination.
    uint8_t QueryFlipper(bool* lpbPresent);

    // Writes the firmware version and region suffix into lpVersion, which
    // holds DRAVO_FW_VERSION_SIZE bytes. Returns 0 without a buffer, the
    // region query's code on success, 0x22 when the device info reply is too
    // short for its version field (text left empty), else the failed code.
    uint8_t QueryFwVersion(char* lpVersion);

    // Writes the 14-character serial number into lpSerial (DRAVO_SERIAL_SIZE
    // bytes) and its length into *lpdwLen (may be null). A shorter payload
    // is padded with zeros; after a failed exchange the first 14 bytes stay
    // as they were. Byte 14 is always set to 0. Returns the exchange's code,
    // or 0x61 without a link or buffer.
    uint8_t QuerySerial(char* lpSerial, uint64_t* lpdwLen);

    // Remaining count of a ribbon count list: the count of the last entry of
    // kind 3, 0 without one. Only entries wholly inside dwLen bytes are read.
    static uint64_t RemainCountOfList(const uint8_t* lpList, uint64_t dwLen);

private:
    // Called before the first byte of every command goes out: drops what a
    // reply that timed out left on the back channel, and notes the code the
    // reply must echo.
    void BeginExchange(uint16_t wCode);
    // The wait of WaitPatientlyForNextReply; false when a cancel ended it.
    // *lpbNoticed tells whether the waiting was announced.
    bool WaitForFirstByte(bool* lpbNoticed);
    // Sends a frame with SendCommand and, after 0x10, reads the reply.
    uint8_t Exchange(const uint8_t* lpFrame, uint64_t dwLen);
    // Builds A5 00 3+N 50 hi lo and the N parameters (at most 10), sends it
    // and reads the reply.
    uint8_t DoCommandN(uint16_t wCmd, const uint8_t* lpPara, int nPara);
    // Reads and drops dwLen announced payload bytes that do not fit.
    void DrainPayload(uint64_t dwLen);
    // Reads and drops what is left of a reply that failed its framing checks
    // (wrong start byte, unusable length, short header or payload), until the
    // back channel stays quiet, so that the next command meets its own reply.
    void DiscardReply();
    // True with S0 to S2 when the kept payload holds at least 3 bytes.
    bool GetStatusBytes(uint8_t* lpbyStatus) const;

    CUsbLink* m_UsbLink;
    uint64_t m_dwSendRtrn;
    uint64_t m_dwRecvRtrn;
    uint8_t m_byRspHdr[10];
    uint8_t m_byRspData[DRAVO_RSP_DATA_SIZE];
    uint16_t m_wRspLen;
    // The code the next reply must echo, while m_bCheckEcho is set.
    uint16_t m_wExpectCode;
    bool m_bCheckEcho;
    // A reply timed out with no byte: drain before the next command.
    bool m_bDrainFirst;
    // WaitPatientlyForNextReply's request, used by the next GetResponse.
    bool m_bPatientNext;
    uint64_t m_dwPatientNoticeMs;
    void (*m_lpfnWaiting)(void*, bool);
    void* m_lpWaitingContext;
};

#endif  // VL_PROTOCOL_DRAVOCMD_H
