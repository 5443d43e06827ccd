// The virtual card printer: answers the filter's command stream as the card
// printer would, keeps the printer's state (ribbon, alerts, jobs), records
// every command for the job report and writes the pictures of every card.
#ifndef VL_VPRINTER_VPPRINTER_H
#define VL_VPRINTER_VPPRINTER_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "VpFrameParser.h"
#include "VpImage.h"
#include "VpOptions.h"
#include "VpOutDir.h"
#include "VpReport.h"

// The alert the printer raises for a malformed or out-of-order stream.
constexpr uint32_t VP_ALERT_SEQUENCE = 0x000301FE;  // "Command sequence error."
// The alert raised when the ribbon count reaches 0.
constexpr uint32_t VP_ALERT_OUT_OF_RIBBON = 0x00080103;  // "Out of ribbon!"

class CVpPrinter {
public:
    // strOutDir: folder for report.json and the pictures; empty writes no
    // files. The folder is made (see CVpOutDir) when the first file is
    // written, not before.
    CVpPrinter(const tagVP_OPTIONS& Options, const std::string& strOutDir);
    CVpPrinter(const CVpPrinter&) = delete;
    CVpPrinter& operator=(const CVpPrinter&) = delete;

    // Takes bytes from the filter in any chunking. Replies are queued for
    // TakeReplies. After a close fault the rest of the stream is ignored.
    void Feed(const uint8_t* lpData, size_t nLen);

    // Moves the queued reply bytes out (oldest first).
    std::vector<uint8_t> TakeReplies();

    // True once a close fault fired: the transport closes both directions.
    bool IsClosed() const { return m_bClosed; }

    // End of the stream: notes a frame cut off and a job never ended, and
    // writes report.json (when an output folder was given). Returns false
    // with a message when a file could not be written. Call once.
    bool Finish(std::string* lpError);

    // The job report as built so far (complete after Finish).
    const nlohmann::ordered_json& Report() const { return m_Report.Json(); }

    // After Finish: true when every printer job that was started ended as a
    // printed card (at least one), no command broke the sequence, no alert
    // is left and the stream ended whole. A driver that failed leaves at
    // least one of these behind.
    bool PrintedCleanly() const;

    // True once a command frame or a data block header came; garbage and
    // malformed headers alone do not count.
    bool AnyFrame() const { return m_dwCommandFrames != 0; }

    uint32_t RibbonCount() const { return m_dwRibbonCount; }
    uint32_t CardsPrinted() const { return m_dwCardsPrinted; }
    // The job id the next start job gets.
    uint16_t NextJobId() const { return m_wNextJobId; }

private:
    struct tagJOB {
        bool bOpen = false;
        uint16_t wJobId = 0;
        uint32_t dwCardNo = 0;   // printer jobs of this run, from 1
        uint16_t wPrintLen = 0;  // from the last card format
        bool bPageOpen = false;
        int nPendingPanel = -1;    // side * VP_PANEL_COUNT + panel awaiting its block
        int nBlockPanel = -1;      // panel the announced block is for (-1: discarded)
        uint16_t wBlockStart = 0;  // line range of the announced block
        uint16_t wBlockLines = 0;
        tagVP_PANEL aPanels[2][VP_PANEL_COUNT];
        // The job's record; its details are in the report's room already.
        nlohmann::ordered_json jRecord;
    };

    void HandleEvent(const tagVP_EVENT& Event);
    void HandleFrame(uint16_t wCode, const std::vector<uint8_t>& vecParams);
    void HandleDataHeader(const tagVP_EVENT& Event);
    void HandleData(const std::vector<uint8_t>& vecData);

    // One received command: its code and parameters, the reply payload the
    // handler fills and the report entry it adds to.
    struct tagCOMMAND {
        uint16_t wCode;
        const std::vector<uint8_t>& vecParams;
        std::vector<uint8_t>* lpPayload;
        nlohmann::ordered_json* lpEntry;
    };
    typedef void (CVpPrinter::*LPHANDLER)(const tagCOMMAND& Cmd);
    // A row of the command table: code, name in the report, handler (null
    // for a code that never arrives as a plain frame).
    struct tagHANDLER_ROW {
        uint16_t wCode;
        const char* lpName;
        LPHANDLER lpfnHandler;
    };
    static const tagHANDLER_ROW kHandlers[];
    // The row of wCode, or null for a code the printer does not know.
    static const tagHANDLER_ROW* RowOf(uint16_t wCode);
    friend const char* VpCommandName(uint16_t wCode);

    // Runs one command through its handler; returns false for an unknown code.
    bool Execute(uint16_t wCode, const std::vector<uint8_t>& vecParams, std::vector<uint8_t>* lpPayload,
                 nlohmann::ordered_json* lpEntry);
    // Checks shared by the handlers: each notes a sequence error when it fails.
    bool NeedJob(const tagCOMMAND& Cmd);
    bool NeedParams(const tagCOMMAND& Cmd, size_t nCount);

    // Command handlers, one per command (the alert queries and the panel
    // selects share one each).
    void OnDeviceInfo(const tagCOMMAND& Cmd);
    void OnPreResume(const tagCOMMAND& Cmd);
    void OnStatus(const tagCOMMAND& Cmd);
    void OnAlertQuery(const tagCOMMAND& Cmd);
    void OnRibbonCount(const tagCOMMAND& Cmd);
    void OnRibbonType(const tagCOMMAND& Cmd);
    void OnStartJob(const tagCOMMAND& Cmd);
    void OnEndJob(const tagCOMMAND& Cmd);
    void OnJobCompleted(const tagCOMMAND& Cmd);
    void OnJobQueuedActive(const tagCOMMAND& Cmd);
    void OnResumeJob(const tagCOMMAND& Cmd);
    void OnCalibration(const tagCOMMAND& Cmd);
    void OnSerial(const tagCOMMAND& Cmd);
    void OnFlipper(const tagCOMMAND& Cmd);
    void OnRegion(const tagCOMMAND& Cmd);
    void OnFormatCard(const tagCOMMAND& Cmd);
    void OnHeatingTable(const tagCOMMAND& Cmd);
    void OnStartPage(const tagCOMMAND& Cmd);
    void OnEndPage(const tagCOMMAND& Cmd);
    void OnPanelSelect(const tagCOMMAND& Cmd);

    // Queues the reply, with the fault of this frame applied; returns the
    // bytes that went out (also recorded in the command entry).
    void SendReply(uint16_t wCode, const std::vector<uint8_t>& vecPayload, uint8_t byFault,
                   nlohmann::ordered_json* lpEntry);

    uint8_t FaultFor(uint16_t wCode);  // VP_FAULT_* or 0
    void SequenceError(const std::string& strWhy, nlohmann::ordered_json* lpEntry);
    void StartJob(std::vector<uint8_t>* lpPayload);
    // Adds a detail (card format, heating table, panel) to the job's record
    // while the report has room for it (CVpReport::Reserve).
    void AddJobDetail(const char* lpList, const nlohmann::ordered_json& jDetail);
    void EndJob(bool bComplete, const std::string& strHow);
    void WriteCardPictures(tagJOB& Job, nlohmann::ordered_json* lpRecord);
    nlohmann::ordered_json StateJson() const;

    tagVP_OPTIONS m_Options;
    CVpOutDir m_OutDir;
    CVpFrameParser m_Parser;
    std::vector<uint8_t> m_vecOut;
    bool m_bClosed = false;
    bool m_bFinished = false;

    uint32_t m_dwRibbonCount;
    uint32_t m_dwBusyLeft;
    tagVP_ALERT m_Alert;            // the printer's own alert, sticky until 0x0301
    bool m_bSequenceError = false;  // cleared once an alert query reported it
    uint16_t m_wNextJobId;
    uint32_t m_dwCards = 0;         // printer jobs started
    uint32_t m_dwCardsPrinted = 0;  // printer jobs ended with a matching end job
    std::vector<uint16_t> m_vecSuspended;
    std::vector<bool> m_vecCompleted;        // by job id: ended or resumed
    std::map<uint16_t, uint32_t> m_mapSeen;  // frames seen per command code
    uint64_t m_dwFrames = 0;
    uint64_t m_dwCommandFrames = 0;  // frames and data block headers
    uint64_t m_dwErrors = 0;         // sequence errors, recorded or not
    uint64_t m_dwBytes = 0;
    tagJOB m_Job;

    CVpReport m_Report;
};

// Name of a command code ("EQS_STATUS"), or "unknown".
const char* VpCommandName(uint16_t wCode);

#endif  // VL_VPRINTER_VPPRINTER_H
