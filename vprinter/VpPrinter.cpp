// The virtual card printer's state machine: the command table, one reply per
// frame, sequence errors and the report. The handlers follow the table's
// groups: the queries (VpPrinterQueries.cpp), the printer jobs
// (VpPrinterJobs.cpp) and the pages with their panels (VpPrinterPages.cpp).
#include "VpPrinter.h"

#include <cstdio>

#include "VpWire.h"

// Every command the printer knows: its code, its name in the report and the
// method that runs it. EDT_PRINT_DATA carries a data block, which the parser
// hands to HandleDataHeader; as a plain frame it has no handler and counts as
// unknown.
const CVpPrinter::tagHANDLER_ROW CVpPrinter::kHandlers[] = {
    {0x0100, "EQI_DEVICE_INFO", &CVpPrinter::OnDeviceInfo},
    {0x0301, "ECT_PRE_RESUME", &CVpPrinter::OnPreResume},
    {0x0400, "EQS_STATUS", &CVpPrinter::OnStatus},
    {0x0403, "EQS_ALERT_03", &CVpPrinter::OnAlertQuery},
    {0x0405, "EQS_ALERT_05", &CVpPrinter::OnAlertQuery},
    {0x0406, "EQS_ALERT_06", &CVpPrinter::OnAlertQuery},
    {0x0407, "EQS_ALERT_07", &CVpPrinter::OnAlertQuery},
    {0x0408, "EQS_ALERT_08", &CVpPrinter::OnAlertQuery},
    {0x040A, "EQS_ALERT_0A", &CVpPrinter::OnAlertQuery},
    {0x040B, "EQS_RIBBON_COUNT", &CVpPrinter::OnRibbonCount},
    {0x040C, "EQS_RIBBON_TYPE", &CVpPrinter::OnRibbonType},
    {0x0500, "EJC_START_JOB", &CVpPrinter::OnStartJob},
    {0x0501, "EJC_END_JOB", &CVpPrinter::OnEndJob},
    {0x0502, "EJC_JOB_COMPLETED", &CVpPrinter::OnJobCompleted},
    {0x0503, "EJC_JOB_QUEUED_ACTIVE", &CVpPrinter::OnJobQueuedActive},
    {0x0510, "EJC_RESUME_JOB", &CVpPrinter::OnResumeJob},
    {0x8001, "EDQ_CALIBRATION", &CVpPrinter::OnCalibration},
    {0x8007, "EDQ_SERIAL", &CVpPrinter::OnSerial},
    {0x8008, "EDQ_FLIPPER", &CVpPrinter::OnFlipper},
    {0x8009, "EDQ_REGION", &CVpPrinter::OnRegion},
    {0x8100, "EFD_FORMAT_CARD", &CVpPrinter::OnFormatCard},
    {0x8102, "EFD_C_CHS", &CVpPrinter::OnHeatingTable},
    {0x8200, "EPC_SP", &CVpPrinter::OnStartPage},
    {0x8201, "EPC_EP", &CVpPrinter::OnEndPage},
    {0x8202, "EPC_C_SYP", &CVpPrinter::OnPanelSelect},
    {0x8203, "EPC_C_SMP", &CVpPrinter::OnPanelSelect},
    {0x8204, "EPC_C_SCP", &CVpPrinter::OnPanelSelect},
    {0x8206, "EPC_C_SKP", &CVpPrinter::OnPanelSelect},
    {0x8209, "EPC_C_SY2P", &CVpPrinter::OnPanelSelect},
    {0x820A, "EPC_C_SM2P", &CVpPrinter::OnPanelSelect},
    {0x820B, "EPC_C_SC2P", &CVpPrinter::OnPanelSelect},
    {0x820D, "EPC_C_SK2P", &CVpPrinter::OnPanelSelect},
    {0x820F, "EPC_C_SO2P", &CVpPrinter::OnPanelSelect},
    {0x8309, "EDT_PRINT_DATA", nullptr},
};

// Linear search over the command table, returning the first row with the code. EDT_PRINT_DATA has
// a row, so it gets a name here, but its null handler still makes Execute treat it as unknown.
const CVpPrinter::tagHANDLER_ROW* CVpPrinter::RowOf(uint16_t wCode) {
    for (const auto& Row : kHandlers)
        if (Row.wCode == wCode)
            return &Row;
    return nullptr;
}

// Works for any code, known or not, so the report can name every frame it records.
const char* VpCommandName(uint16_t wCode) {
    const CVpPrinter::tagHANDLER_ROW* lpRow = CVpPrinter::RowOf(wCode);
    return lpRow ? lpRow->lpName : "unknown";
}

// A first job id of 0 is taken as 1, so job id 0 is never handed out. m_vecCompleted has one flag
// for each of the 65536 possible ids, so any 16-bit id from the wire can index it without a bounds
// check. The report's "printer" entry keeps the state at construction; Finish adds "final_state"
// beside it.
CVpPrinter::CVpPrinter(const tagVP_OPTIONS& Options, const std::string& strOutDir)
    : m_Options(Options), m_OutDir(strOutDir), m_dwRibbonCount(Options.dwRibbonCount),
      m_dwBusyLeft(Options.dwBusyPolls), m_Alert(Options.AlertBefore),
      m_wNextJobId(Options.wFirstJobId ? Options.wFirstJobId : 1), m_vecSuspended(Options.vecSuspended),
      m_vecCompleted(0x10000, false) {
    m_Report.Json()["printer"] = StateJson();
}

// The same shape is used for the starting and the final state. "job_open" is the open job's id, or
// null when no job is open.
nlohmann::ordered_json CVpPrinter::StateJson() const {
    nlohmann::ordered_json j;
    j["ribbon_code"] = VpCodeText(m_Options.byRibbonCode, 2);
    j["ribbon_count"] = m_dwRibbonCount;
    j["flipper"] = m_Options.bFlipper;
    j["busy_polls_left"] = m_dwBusyLeft;
    j["alert"] = VpAlertJson(m_Alert);
    j["sequence_error_pending"] = m_bSequenceError;
    j["cards_printed"] = m_dwCardsPrinted;
    j["job_open"] = m_Job.bOpen ? nlohmann::ordered_json(m_Job.wJobId) : nlohmann::ordered_json(nullptr);
    j["next_job_id"] = m_wNextJobId;
    j["suspended_jobs"] = m_vecSuspended;
    return j;
}

// Bytes after a close fault are neither parsed nor counted in m_dwBytes. The parser may use only
// part of the chunk for one event, so the loop hands it the rest until the chunk is used up.
void CVpPrinter::Feed(const uint8_t* lpData, size_t nLen) {
    size_t nPos = 0;
    while (nPos < nLen && !m_bClosed) {
        tagVP_EVENT Event;
        bool bEvent = false;
        const size_t nUsed = m_Parser.Feed(lpData + nPos, nLen - nPos, &Event, &bEvent);
        m_dwBytes += nUsed;
        nPos += nUsed;
        if (bEvent)
            HandleEvent(Event);
    }
}

// Swapping leaves m_vecOut empty, so each reply byte is handed out once.
std::vector<uint8_t> CVpPrinter::TakeReplies() {
    std::vector<uint8_t> vec;
    vec.swap(m_vecOut);
    return vec;
}

// Garbage and malformed headers take a "seq" number like frames, but they do not raise
// m_dwCommandFrames, so they alone do not make AnyFrame true.
void CVpPrinter::HandleEvent(const tagVP_EVENT& Event) {
    switch (Event.byKind) {
    case VP_EV_FRAME: HandleFrame(Event.wCode, Event.vecBytes); break;
    case VP_EV_DATA_HEADER: HandleDataHeader(Event); break;
    case VP_EV_DATA: HandleData(Event.vecBytes); break;
    case VP_EV_GARBAGE: {
        nlohmann::ordered_json jEntry;
        jEntry["seq"] = m_dwFrames++;
        jEntry["garbage_bytes"] = Event.dwSkipped;
        SequenceError(std::to_string(Event.dwSkipped) + " bytes outside any frame", &jEntry);
        m_Report.Add(CVpReport::COMMANDS, jEntry);
        break;
    }
    case VP_EV_MALFORMED: {
        // A header that cannot be trusted gets no reply: its length is unknown.
        nlohmann::ordered_json jEntry;
        jEntry["seq"] = m_dwFrames++;
        jEntry["malformed"] = VpHex(Event.vecBytes);
        SequenceError("malformed frame: " + Event.strWhy, &jEntry);
        m_Report.Add(CVpReport::COMMANDS, jEntry);
        break;
    }
    default: break;
    }
}

// m_mapSeen counts every frame of the code, faulted or not, so dwNth 1 matches the first frame
// with that code. The count starts at 0 and is pre-incremented. When several faults name the same
// code and occurrence, the first one listed wins.
uint8_t CVpPrinter::FaultFor(uint16_t wCode) {
    const uint32_t dwNth = ++m_mapSeen[wCode];
    for (const auto& Fault : m_Options.vecFaults)
        if (Fault.wCode == wCode && Fault.dwNth == dwNth)
            return Fault.byKind;
    return 0;
}

// m_dwCardsPrinted == m_dwCards means every started job ended complete. A job replaced by a new
// start job, or cut off by the end of the stream, counts as started but not printed, so it makes
// this false.
bool CVpPrinter::PrintedCleanly() const {
    return m_dwCardsPrinted != 0 && m_dwCardsPrinted == m_dwCards && m_dwErrors == 0 && !m_Alert.bSet && !m_bClosed &&
           !m_Parser.IsMidFrame() && m_Parser.PendingGarbage() == 0;
}

// The caller's entry must already hold "seq": the error record copies it. m_bSequenceError stays
// set until an alert query reports it, while m_dwErrors only grows.
void CVpPrinter::SequenceError(const std::string& strWhy, nlohmann::ordered_json* lpEntry) {
    m_bSequenceError = true;
    ++m_dwErrors;
    (*lpEntry)["error"] = strWhy;
    nlohmann::ordered_json jError;
    jError["seq"] = (*lpEntry)["seq"];
    jError["alert"] = VpCodeText(VP_ALERT_SEQUENCE, 8);
    jError["why"] = strWhy;
    m_Report.Add(CVpReport::ERRORS, jError);
}

// Frame layout: 0xA5, a big-endian length, 0x50, the echoed code, then the payload. The length
// counts the 0x50 byte, the code and the payload. A 1-byte payload gives length 4 and a 7-byte
// reply.
void CVpPrinter::SendReply(uint16_t wCode, const std::vector<uint8_t>& vecPayload, uint8_t byFault,
                           nlohmann::ordered_json* lpEntry) {
    std::vector<uint8_t> vecReply;
    vecReply.reserve(6 + vecPayload.size());
    vecReply.push_back(0xA5);
    VpPutBe16(&vecReply, static_cast<uint16_t>(vecPayload.size() + 3));
    // Bytes 3 to 5 are not examined by the filter; the printer echoes the command.
    vecReply.push_back(0x50);
    VpPutBe16(&vecReply, wCode);
    vecReply.insert(vecReply.end(), vecPayload.begin(), vecPayload.end());
    // The garbage fault changes only the first byte, so the length and the rest still match the
    // real reply.
    if (byFault == VP_FAULT_GARBAGE) {
        vecReply[0] = 0x5A;
        (*lpEntry)["fault"] = "garbage";
    } else if (byFault == VP_FAULT_SHORT) {
        // Half of the payload, or half of the header when there is no payload.
        vecReply.resize(vecPayload.empty() ? 3 : 6 + vecPayload.size() / 2);
        (*lpEntry)["fault"] = "short";
    } else if (byFault == VP_FAULT_NOREPLY) {
        // With no reply, the handler's effects on the state still took place; only the answer is
        // dropped.
        vecReply.clear();
        (*lpEntry)["fault"] = "noreply";
    }
    m_vecOut.insert(m_vecOut.end(), vecReply.begin(), vecReply.end());
    (*lpEntry)["reply"] =
        byFault == VP_FAULT_NOREPLY ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(VpHex(vecReply));
}

// The fault is looked up before the handler runs. A close fault therefore skips the command's
// effect and its reply, and stops Feed.
void CVpPrinter::HandleFrame(uint16_t wCode, const std::vector<uint8_t>& vecParams) {
    ++m_dwCommandFrames;
    nlohmann::ordered_json jEntry;
    jEntry["seq"] = m_dwFrames++;
    jEntry["code"] = VpCodeText(wCode, 4);
    jEntry["name"] = VpCommandName(wCode);
    jEntry["params"] = VpHex(vecParams);
    const uint8_t byFault = FaultFor(wCode);
    if (byFault == VP_FAULT_CLOSE) {
        jEntry["fault"] = "close";
        m_Report.Add(CVpReport::COMMANDS, jEntry);
        m_bClosed = true;
        return;
    }
    std::vector<uint8_t> vecPayload;
    // An unknown command is still answered, with an empty payload, after its sequence error.
    if (!Execute(wCode, vecParams, &vecPayload, &jEntry))
        SequenceError("unknown command " + VpCodeText(wCode, 4), &jEntry);
    SendReply(wCode, vecPayload, byFault, &jEntry);
    m_Report.Add(CVpReport::COMMANDS, jEntry);
}

// The command bundle holds pointers to the caller's payload and entry, so handlers fill them in
// place.
bool CVpPrinter::Execute(uint16_t wCode, const std::vector<uint8_t>& vecParams, std::vector<uint8_t>* lpPayload,
                         nlohmann::ordered_json* lpEntry) {
    const tagHANDLER_ROW* lpRow = RowOf(wCode);
    if (!lpRow || !lpRow->lpfnHandler)
        return false;
    const tagCOMMAND Cmd = {wCode, vecParams, lpPayload, lpEntry};
    (this->*lpRow->lpfnHandler)(Cmd);
    return true;
}

// Only notes the error; the caller decides whether to go on.
bool CVpPrinter::NeedJob(const tagCOMMAND& Cmd) {
    // Commands that belong inside a printer job, and the page within it.
    if (m_Job.bOpen)
        return true;
    SequenceError(std::string(VpCommandName(Cmd.wCode)) + " outside a printer job", Cmd.lpEntry);
    return false;
}

// The parameter count must match exactly; longer parameter lists are refused as well.
bool CVpPrinter::NeedParams(const tagCOMMAND& Cmd, size_t nCount) {
    if (Cmd.vecParams.size() == nCount)
        return true;
    SequenceError(std::string(VpCommandName(Cmd.wCode)) + " with " + std::to_string(Cmd.vecParams.size()) +
                      " parameter bytes, " + std::to_string(nCount) + " expected",
                  Cmd.lpEntry);
    return false;
}

// A second call returns true without writing again.
bool CVpPrinter::Finish(std::string* lpError) {
    if (m_bFinished)
        return true;
    m_bFinished = true;
    // Garbage still held by the parser at the end gets its own entry, as it would mid-stream.
    if (m_Parser.PendingGarbage() != 0) {
        nlohmann::ordered_json jEntry;
        jEntry["seq"] = m_dwFrames++;
        jEntry["garbage_bytes"] = m_Parser.PendingGarbage();
        SequenceError(std::to_string(m_Parser.PendingGarbage()) + " bytes outside any frame at the end", &jEntry);
        m_Report.Add(CVpReport::COMMANDS, jEntry);
    }
    // Every entry of "commands" counts, recorded or omitted.
    nlohmann::ordered_json jStream;
    jStream["bytes"] = m_dwBytes;
    jStream["frames"] = m_dwFrames;
    jStream["closed_by_fault"] = m_bClosed;
    // After a close fault, a frame cut short is expected and is not treated as an error. This
    // entry only carries a "seq" for the error record: it is not added to the commands and does
    // not use up a frame number.
    if (m_Parser.IsMidFrame() && !m_bClosed) {
        jStream["truncated"] = m_Parser.DescribePending();
        nlohmann::ordered_json jEntry;
        jEntry["seq"] = m_dwFrames;
        SequenceError("stream ended inside a frame: " + m_Parser.DescribePending(), &jEntry);
    }
    // A job still open ends incomplete, so no card is counted for it.
    if (m_Job.bOpen)
        EndJob(false, "end of stream");
    nlohmann::ordered_json& jReport = m_Report.Json();
    jReport["stream"] = jStream;
    std::vector<uint16_t> vecIds;
    for (const auto& jJob : jReport["jobs"])
        vecIds.push_back(jJob["job_id"].get<uint16_t>());
    jReport["job_ids"] = vecIds;
    jReport["copies"] = m_dwCardsPrinted;
    jReport["final_state"] = StateJson();
    m_Report.NoteOmitted();
    // Without an output folder, nothing is written and Finish succeeds.
    if (!m_OutDir.IsSet())
        return true;
    std::string strError;
    FILE* lpFile = m_OutDir.CreateFile("report.json", &strError);
    // CreateFile or Write fills strError on failure, and it is passed on only when the caller gave
    // a place for it.
    if (lpFile && m_Report.Write(lpFile, m_OutDir.Path() + "/report.json", &strError))
        return true;
    if (lpError)
        *lpError = strError;
    return false;
}
