// The virtual card printer's state machine: one reply per frame, printer jobs
// from start job to end job, panels collected per card side, and the report.
#include "VpPrinter.h"

#include "VpWire.h"

#include <algorithm>
#include <cstdio>

namespace {

// Panel select commands: which side and panel the next data block carries.
struct tagSELECT {
    uint16_t wCode;
    uint8_t bySide;   // 0 front, 1 back
    uint8_t byPanel;  // VP_PANEL_*
};

const tagSELECT kSelects[] = {
    {0x8202, 0, VP_PANEL_Y}, {0x8203, 0, VP_PANEL_M}, {0x8204, 0, VP_PANEL_C},
    {0x8206, 0, VP_PANEL_K}, {0x8209, 1, VP_PANEL_Y}, {0x820A, 1, VP_PANEL_M},
    {0x820B, 1, VP_PANEL_C}, {0x820D, 1, VP_PANEL_K}, {0x820F, 1, VP_PANEL_O},
};

}  // namespace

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

const CVpPrinter::tagHANDLER_ROW* CVpPrinter::RowOf(uint16_t wCode) {
    for (const auto& Row : kHandlers)
        if (Row.wCode == wCode)
            return &Row;
    return nullptr;
}

const char* VpCommandName(uint16_t wCode) {
    const CVpPrinter::tagHANDLER_ROW* lpRow = CVpPrinter::RowOf(wCode);
    return lpRow ? lpRow->lpName : "unknown";
}

CVpPrinter::CVpPrinter(const tagVP_OPTIONS& Options, const std::string& strOutDir)
    : m_Options(Options), m_OutDir(strOutDir), m_dwRibbonCount(Options.dwRibbonCount),
      m_dwBusyLeft(Options.dwBusyPolls), m_Alert(Options.AlertBefore),
      m_wNextJobId(Options.wFirstJobId ? Options.wFirstJobId : 1), m_vecSuspended(Options.vecSuspended),
      m_vecCompleted(0x10000, false) {
    m_Report.Json()["printer"] = StateJson();
}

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

std::vector<uint8_t> CVpPrinter::TakeReplies() {
    std::vector<uint8_t> vec;
    vec.swap(m_vecOut);
    return vec;
}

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

uint8_t CVpPrinter::FaultFor(uint16_t wCode) {
    const uint32_t dwNth = ++m_mapSeen[wCode];
    for (const auto& Fault : m_Options.vecFaults)
        if (Fault.wCode == wCode && Fault.dwNth == dwNth)
            return Fault.byKind;
    return 0;
}

bool CVpPrinter::PrintedCleanly() const {
    return m_dwCardsPrinted != 0 && m_dwCardsPrinted == m_dwCards && m_dwErrors == 0 && !m_Alert.bSet && !m_bClosed &&
           !m_Parser.IsMidFrame() && m_Parser.PendingGarbage() == 0;
}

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
    if (byFault == VP_FAULT_GARBAGE) {
        vecReply[0] = 0x5A;
        (*lpEntry)["fault"] = "garbage";
    } else if (byFault == VP_FAULT_SHORT) {
        // Half of the payload, or half of the header when there is no payload.
        vecReply.resize(vecPayload.empty() ? 3 : 6 + vecPayload.size() / 2);
        (*lpEntry)["fault"] = "short";
    } else if (byFault == VP_FAULT_NOREPLY) {
        vecReply.clear();
        (*lpEntry)["fault"] = "noreply";
    }
    m_vecOut.insert(m_vecOut.end(), vecReply.begin(), vecReply.end());
    (*lpEntry)["reply"] =
        byFault == VP_FAULT_NOREPLY ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(VpHex(vecReply));
}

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
    if (!Execute(wCode, vecParams, &vecPayload, &jEntry))
        SequenceError("unknown command " + VpCodeText(wCode, 4), &jEntry);
    SendReply(wCode, vecPayload, byFault, &jEntry);
    m_Report.Add(CVpReport::COMMANDS, jEntry);
}

bool CVpPrinter::Execute(uint16_t wCode, const std::vector<uint8_t>& vecParams, std::vector<uint8_t>* lpPayload,
                         nlohmann::ordered_json* lpEntry) {
    const tagHANDLER_ROW* lpRow = RowOf(wCode);
    if (!lpRow || !lpRow->lpfnHandler)
        return false;
    const tagCOMMAND Cmd = {wCode, vecParams, lpPayload, lpEntry};
    (this->*lpRow->lpfnHandler)(Cmd);
    return true;
}

bool CVpPrinter::NeedJob(const tagCOMMAND& Cmd) {
    // Commands that belong inside a printer job, and the page within it.
    if (m_Job.bOpen)
        return true;
    SequenceError(std::string(VpCommandName(Cmd.wCode)) + " outside a printer job", Cmd.lpEntry);
    return false;
}

bool CVpPrinter::NeedParams(const tagCOMMAND& Cmd, size_t nCount) {
    if (Cmd.vecParams.size() == nCount)
        return true;
    SequenceError(std::string(VpCommandName(Cmd.wCode)) + " with " + std::to_string(Cmd.vecParams.size()) +
                      " parameter bytes, " + std::to_string(nCount) + " expected",
                  Cmd.lpEntry);
    return false;
}

// The status bytes S0, S1, S2: busy, and the bits of the alerts that are set.
void CVpPrinter::OnStatus(const tagCOMMAND& Cmd) {
    uint8_t abyStatus[3] = {0, 0, 0};
    if (m_dwBusyLeft != 0) {
        abyStatus[0] |= 0x80;
        --m_dwBusyLeft;
    }
    if (m_Alert.bSet) {
        abyStatus[1] |= VpAlertRoute(m_Alert).byS1;
        abyStatus[2] |= VpAlertRoute(m_Alert).byS2;
    }
    if (m_bSequenceError) {
        tagVP_ALERT Sequence = {};
        Sequence.dwCode = VP_ALERT_SEQUENCE;
        abyStatus[1] |= VpAlertRoute(Sequence).byS1;
        abyStatus[2] |= VpAlertRoute(Sequence).byS2;
    }
    Cmd.lpPayload->assign(abyStatus, abyStatus + 3);
}

void CVpPrinter::OnAlertQuery(const tagCOMMAND& Cmd) {
    // The query answers the alert routed to it; the printer's own alert first.
    tagVP_ALERT Sequence = {};
    Sequence.bSet = m_bSequenceError;
    Sequence.dwCode = VP_ALERT_SEQUENCE;
    const tagVP_ALERT* lpAlert = nullptr;
    if (m_Alert.bSet && VpAlertRoute(m_Alert).wQuery == Cmd.wCode)
        lpAlert = &m_Alert;
    else if (Sequence.bSet && VpAlertRoute(Sequence).wQuery == Cmd.wCode)
        lpAlert = &Sequence;
    Cmd.lpPayload->assign(8, 0);
    if (lpAlert) {
        (*Cmd.lpPayload)[0] = 1;
        (*Cmd.lpPayload)[1] = static_cast<uint8_t>(lpAlert->dwCode >> 16);
        (*Cmd.lpPayload)[2] = static_cast<uint8_t>(lpAlert->dwCode >> 8);
        (*Cmd.lpPayload)[3] = static_cast<uint8_t>(lpAlert->dwCode);
        if (lpAlert->bDigits) {
            Cmd.lpPayload->resize(5);
            Cmd.lpPayload->insert(Cmd.lpPayload->end(), lpAlert->szDigits, lpAlert->szDigits + 4);
        }
        (*Cmd.lpEntry)["alert"] = VpAlertJson(*lpAlert);
        if (lpAlert == &Sequence)
            m_bSequenceError = false;
    }
}

// Ribbon counts: kind 1 the ribbon's capacity, kind 3 what is left.
void CVpPrinter::OnRibbonCount(const tagCOMMAND& Cmd) {
    Cmd.lpPayload->push_back(2);
    Cmd.lpPayload->push_back(1);
    VpPutBe32(Cmd.lpPayload, std::max({m_Options.dwRibbonCapacity, m_Options.dwRibbonCount, m_dwRibbonCount}));
    Cmd.lpPayload->push_back(3);
    VpPutBe32(Cmd.lpPayload, m_dwRibbonCount);
}

void CVpPrinter::OnRibbonType(const tagCOMMAND& Cmd) {
    *Cmd.lpPayload = {0x00, 0x00, m_Options.byRibbonCode};
}

void CVpPrinter::OnDeviceInfo(const tagCOMMAND& Cmd) {
    // Device information: a 33-byte model field, then a length-prefixed
    // field that the filter skips, then the length-prefixed version text.
    static const char kModel[] = "VIRTUAL CARD PRINTER";
    static const char kMaker[] = "VLCARD";
    Cmd.lpPayload->assign(33, 0);
    std::copy(kModel, kModel + sizeof(kModel) - 1, Cmd.lpPayload->begin());
    Cmd.lpPayload->push_back(sizeof(kMaker) - 1);
    Cmd.lpPayload->insert(Cmd.lpPayload->end(), kMaker, kMaker + sizeof(kMaker) - 1);
    Cmd.lpPayload->push_back(static_cast<uint8_t>(m_Options.strFirmware.size()));
    Cmd.lpPayload->insert(Cmd.lpPayload->end(), m_Options.strFirmware.begin(), m_Options.strFirmware.end());
}

// Pre-resume: the operator acknowledged the alert.
void CVpPrinter::OnPreResume(const tagCOMMAND& Cmd) {
    NeedParams(Cmd, 1);
    m_Alert = tagVP_ALERT();
    if (m_dwRibbonCount == 0 && m_dwCardsPrinted != 0) {
        m_Alert.bSet = true;
        m_Alert.dwCode = VP_ALERT_OUT_OF_RIBBON;
    }
}

void CVpPrinter::OnStartJob(const tagCOMMAND& Cmd) {
    NeedParams(Cmd, 3);
    StartJob(Cmd.lpPayload);
    (*Cmd.lpEntry)["job_id"] = m_Job.wJobId;
}

void CVpPrinter::OnEndJob(const tagCOMMAND& Cmd) {
    if (!NeedParams(Cmd, 3) || !NeedJob(Cmd))
        return;
    const uint16_t wId = static_cast<uint16_t>(Cmd.vecParams[1] << 8 | Cmd.vecParams[2]);
    (*Cmd.lpEntry)["job_id"] = wId;
    if (wId != m_Job.wJobId)
        SequenceError("end job for job " + std::to_string(wId) + " while job " + std::to_string(m_Job.wJobId) +
                          " is open",
                      Cmd.lpEntry);
    if (m_Job.bPageOpen)
        SequenceError("end job before the end of page", Cmd.lpEntry);
    EndJob(wId == m_Job.wJobId, "end job");
}

void CVpPrinter::OnJobCompleted(const tagCOMMAND& Cmd) {
    if (!NeedParams(Cmd, 5))
        return;
    const uint16_t wId = static_cast<uint16_t>(Cmd.vecParams[1] << 8 | Cmd.vecParams[2]);
    Cmd.lpPayload->push_back(m_vecCompleted[wId] ? 1 : 0);
}

void CVpPrinter::OnJobQueuedActive(const tagCOMMAND& Cmd) {
    // Job list: the open job (state 1) and the suspended ones (state 3).
    std::vector<std::pair<uint16_t, uint8_t>> vecJobs;
    if (m_Job.bOpen)
        vecJobs.emplace_back(m_Job.wJobId, 1);
    for (uint16_t wId : m_vecSuspended)
        vecJobs.emplace_back(wId, 3);
    if (vecJobs.size() > 255)
        vecJobs.resize(255);
    Cmd.lpPayload->push_back(static_cast<uint8_t>(vecJobs.size()));
    for (const auto& Job : vecJobs) {
        Cmd.lpPayload->push_back(0);
        VpPutBe16(Cmd.lpPayload, Job.first);
        Cmd.lpPayload->push_back(Job.second);
    }
}

void CVpPrinter::OnResumeJob(const tagCOMMAND& Cmd) {
    if (!NeedParams(Cmd, 3))
        return;
    const uint16_t wId = static_cast<uint16_t>(Cmd.vecParams[1] << 8 | Cmd.vecParams[2]);
    auto it = std::find(m_vecSuspended.begin(), m_vecSuspended.end(), wId);
    if (it == m_vecSuspended.end()) {
        SequenceError("resume of job " + std::to_string(wId) + ", which is not suspended", Cmd.lpEntry);
    } else {
        m_vecSuspended.erase(it);
        m_vecCompleted[wId] = true;
        (*Cmd.lpEntry)["resumed"] = wId;
    }
}

void CVpPrinter::OnCalibration(const tagCOMMAND& Cmd) {
    if (!NeedParams(Cmd, 1))
        return;
    auto it = m_Options.mapCalibration.find(Cmd.vecParams[0]);
    const tagVP_CALIBRATION Cal = it != m_Options.mapCalibration.end() ? it->second : VpDefaultCalibration();
    VpPutCalibrationBlock(Cmd.lpPayload, Cal.First);
    VpPutCalibrationBlock(Cmd.lpPayload, Cal.Second);
    (*Cmd.lpEntry)["input_id"] = Cmd.vecParams[0];
}

void CVpPrinter::OnSerial(const tagCOMMAND& Cmd) {
    NeedParams(Cmd, 1);
    Cmd.lpPayload->assign(14, 0);
    std::copy(m_Options.strSerial.begin(), m_Options.strSerial.end(), Cmd.lpPayload->begin());
}

void CVpPrinter::OnFlipper(const tagCOMMAND& Cmd) {
    Cmd.lpPayload->push_back(m_Options.bFlipper ? 0x08 : 0x00);
}

void CVpPrinter::OnRegion(const tagCOMMAND& Cmd) {
    *Cmd.lpPayload = {0x00, 0x00, m_Options.byRegion};
}

void CVpPrinter::OnFormatCard(const tagCOMMAND& Cmd) {
    if (!NeedJob(Cmd) || !NeedParams(Cmd, 10))
        return;
    // Parameter order: media type, height (2), y offset, sensor step,
    // front main, back main, front sub, back sub, print mode.
    nlohmann::ordered_json jFormat;
    m_Job.wPrintLen = static_cast<uint16_t>(Cmd.vecParams[1] << 8 | Cmd.vecParams[2]);
    jFormat["wHeight"] = m_Job.wPrintLen;
    jFormat["byMediaType"] = Cmd.vecParams[0];
    jFormat["sbYOffset"] = static_cast<int8_t>(Cmd.vecParams[3]);
    jFormat["bySensorStep"] = Cmd.vecParams[4];
    jFormat["byColorFrontM"] = VpCodeText(Cmd.vecParams[5], 2);
    jFormat["byColorBackM"] = VpCodeText(Cmd.vecParams[6], 2);
    jFormat["byColorFrontS"] = VpCodeText(Cmd.vecParams[7], 2);
    jFormat["byColorBackS"] = VpCodeText(Cmd.vecParams[8], 2);
    jFormat["byPrintMode"] = VpCodeText(Cmd.vecParams[9], 2);
    AddJobDetail("card_formats", jFormat);
    (*Cmd.lpEntry)["card_format"] = jFormat;
}

void CVpPrinter::OnHeatingTable(const tagCOMMAND& Cmd) {
    if (!NeedJob(Cmd))
        return;
    nlohmann::ordered_json jTable;
    jTable["raw"] = VpHex(Cmd.vecParams);
    const bool bHead = Cmd.vecParams.size() >= 2 && Cmd.vecParams[0] == 1 && Cmd.vecParams[1] == 1;
    if (bHead && Cmd.vecParams.size() == 2) {
        jTable["entries"] = nlohmann::ordered_json::array();
        jTable["defaults"] = true;
    } else if (bHead && Cmd.vecParams.size() >= 3 && Cmd.vecParams.size() == 3 + 2u * Cmd.vecParams[2]) {
        // Item code: 0x80 back side, 0x20 sensitivity (else density), low bits the panel.
        for (size_t i = 3; i < Cmd.vecParams.size(); i += 2) {
            const uint8_t byItem = Cmd.vecParams[i];
            const uint8_t byKind = byItem & 0x1F;
            const char* lpPanel = byKind == 0x01   ? "YMC"
                                  : byKind == 0x05 ? "K"
                                  : byKind == 0x04 ? "O"
                                  : byKind == 0x06 ? "resin K"
                                                   : "unknown";
            nlohmann::ordered_json jItem;
            jItem["item"] = VpCodeText(byItem, 2);
            jItem["side"] = (byItem & 0x80) ? "back" : "front";
            jItem["setting"] = (byItem & 0x20) ? "sensitivity" : "density";
            jItem["panel"] = lpPanel;
            jItem["value"] = static_cast<int8_t>(Cmd.vecParams[i + 1]);
            jTable["entries"].push_back(jItem);
        }
    } else {
        SequenceError("heating table of " + std::to_string(Cmd.vecParams.size()) + " bytes does not match its layout",
                      Cmd.lpEntry);
    }
    AddJobDetail("heating_tables", jTable);
}

void CVpPrinter::OnStartPage(const tagCOMMAND& Cmd) {
    if (!NeedJob(Cmd))
        return;
    if (m_Job.bPageOpen)
        SequenceError("start of page inside a page", Cmd.lpEntry);
    m_Job.bPageOpen = true;
}

void CVpPrinter::OnEndPage(const tagCOMMAND& Cmd) {
    if (!NeedJob(Cmd))
        return;
    if (!m_Job.bPageOpen)
        SequenceError("end of page without a start of page", Cmd.lpEntry);
    if (m_Job.nPendingPanel >= 0)
        SequenceError("end of page while a panel waits for its data", Cmd.lpEntry);
    m_Job.bPageOpen = false;
    m_Job.nPendingPanel = -1;
}

// Panel select: which side and panel the next data block carries.
void CVpPrinter::OnPanelSelect(const tagCOMMAND& Cmd) {
    for (const auto& Select : kSelects) {
        if (Select.wCode != Cmd.wCode)
            continue;
        if (!NeedJob(Cmd))
            return;
        if (!m_Job.bPageOpen)
            SequenceError("panel select outside a page", Cmd.lpEntry);
        else if (m_Job.nPendingPanel >= 0)
            SequenceError("panel select while the previous panel waits for its data", Cmd.lpEntry);
        else
            m_Job.nPendingPanel = Select.bySide * VP_PANEL_COUNT + Select.byPanel;
        return;
    }
}

void CVpPrinter::StartJob(std::vector<uint8_t>* lpPayload) {
    if (m_Job.bOpen) {
        nlohmann::ordered_json jEntry;
        jEntry["seq"] = m_dwFrames - 1;
        SequenceError("start job while job " + std::to_string(m_Job.wJobId) + " is open", &jEntry);
        EndJob(false, "replaced by a new start job");
    }
    m_Job = tagJOB();
    m_Job.bOpen = true;
    m_Job.wJobId = m_wNextJobId;
    m_Job.dwCardNo = ++m_dwCards;
    m_wNextJobId = static_cast<uint16_t>(m_wNextJobId == 0xFFFF ? 1 : m_wNextJobId + 1);
    m_Job.jRecord["card"] = m_Job.dwCardNo;
    m_Job.jRecord["job_id"] = m_Job.wJobId;
    m_Job.jRecord["card_formats"] = nlohmann::ordered_json::array();
    m_Job.jRecord["heating_tables"] = nlohmann::ordered_json::array();
    m_Job.jRecord["panels"] = nlohmann::ordered_json::array();
    lpPayload->push_back(0);
    VpPutBe16(lpPayload, m_Job.wJobId);
}

void CVpPrinter::AddJobDetail(const char* lpList, const nlohmann::ordered_json& jDetail) {
    const size_t nSize = m_Report.Reserve(CVpReport::JOBS, jDetail);
    if (nSize == 0)
        return;
    m_Job.nReserved += nSize;
    m_Job.jRecord[lpList].push_back(jDetail);
}

void CVpPrinter::HandleDataHeader(const tagVP_EVENT& Event) {
    ++m_dwCommandFrames;
    nlohmann::ordered_json jEntry;
    jEntry["seq"] = m_dwFrames++;
    jEntry["code"] = VpCodeText(Event.wCode, 4);
    jEntry["name"] = VpCommandName(Event.wCode);
    jEntry["start_line"] = Event.wStartLine;
    jEntry["lines"] = Event.wTotalLines;
    jEntry["data_bytes"] = Event.dwDataLen;
    const uint8_t byFault = FaultFor(Event.wCode);
    if (byFault == VP_FAULT_CLOSE) {
        jEntry["fault"] = "close";
        m_Report.Add(CVpReport::COMMANDS, jEntry);
        m_bClosed = true;
        return;
    }
    // The block goes to the selected panel; without one it is read and dropped.
    m_Job.nBlockPanel = -1;
    if (!m_Job.bOpen || m_Job.nPendingPanel < 0) {
        SequenceError("print data without a panel select", &jEntry);
    } else {
        m_Job.nBlockPanel = m_Job.nPendingPanel;
        m_Job.nPendingPanel = -1;
        if (static_cast<uint32_t>(Event.wStartLine) + Event.wTotalLines > VP_MAX_LINES ||
            Event.dwDataLen > VP_MAX_LINES * VP_HEAD_WIDTH) {
            // More than a card can hold: read past, not kept.
            m_Job.nBlockPanel = -1;
            SequenceError("data block for lines " + std::to_string(Event.wStartLine) + " to " +
                              std::to_string(Event.wStartLine + Event.wTotalLines) + " of " +
                              std::to_string(Event.dwDataLen) + " bytes goes beyond the " +
                              std::to_string(VP_MAX_LINES) + " lines of a card; dropped",
                          &jEntry);
        } else if (static_cast<uint64_t>(Event.wTotalLines) * VP_HEAD_WIDTH != Event.dwDataLen)
            SequenceError("data block of " + std::to_string(Event.dwDataLen) + " bytes for " +
                              std::to_string(Event.wTotalLines) + " lines of " + std::to_string(VP_HEAD_WIDTH),
                          &jEntry);
    }
    SendReply(Event.wCode, {}, byFault, &jEntry);
    m_Report.Add(CVpReport::COMMANDS, jEntry);
    // A printer whose answer did not arrive whole is not ready for the data:
    // the filter sends none, and the next bytes are frames again.
    if (byFault != 0) {
        m_Job.nBlockPanel = -1;
        return;
    }
    m_Parser.ExpectData(Event.dwDataLen, m_Job.nBlockPanel >= 0);
    m_Job.wBlockStart = Event.wStartLine;
    m_Job.wBlockLines = Event.wTotalLines;
    if (Event.dwDataLen == 0)
        HandleData({});
}

void CVpPrinter::HandleData(const std::vector<uint8_t>& vecData) {
    if (m_Job.nBlockPanel < 0)
        return;
    const int nSide = m_Job.nBlockPanel / VP_PANEL_COUNT;
    const int nPanel = m_Job.nBlockPanel % VP_PANEL_COUNT;
    m_Job.nBlockPanel = -1;
    tagVP_PANEL& Panel = m_Job.aPanels[nSide][nPanel];
    if (Panel.bPresent) {
        nlohmann::ordered_json jEntry;
        jEntry["seq"] = m_dwFrames - 1;
        SequenceError(std::string("second ") + VP_SIDE_NAMES[nSide] + " " + VP_PANEL_NAMES[nPanel] +
                          " panel in one job",
                      &jEntry);
    }
    Panel.bPresent = true;
    Panel.wStartLine = m_Job.wBlockStart;
    Panel.wLines = m_Job.wBlockLines;
    Panel.vecData = vecData;
    nlohmann::ordered_json jPanel;
    jPanel["side"] = VP_SIDE_NAMES[nSide];
    jPanel["panel"] = VP_PANEL_NAMES[nPanel];
    jPanel["start_line"] = Panel.wStartLine;
    jPanel["lines"] = Panel.wLines;
    jPanel["bytes"] = vecData.size();
    AddJobDetail("panels", jPanel);
}

void CVpPrinter::EndJob(bool bComplete, const std::string& strHow) {
    nlohmann::ordered_json& jRecord = m_Job.jRecord;
    jRecord["complete"] = bComplete;
    jRecord["ended_by"] = strHow;
    // One ribbon count per printed side: a side is printed when a panel of it came.
    uint32_t dwSides = 0;
    for (int nSide = 0; nSide < 2; ++nSide)
        for (int nPanel = 0; nPanel < VP_PANEL_COUNT; ++nPanel)
            if (m_Job.aPanels[nSide][nPanel].bPresent) {
                ++dwSides;
                break;
            }
    jRecord["sides"] = dwSides;
    if (bComplete) {
        ++m_dwCardsPrinted;
        m_vecCompleted[m_Job.wJobId] = true;
        const uint32_t dwUsed = std::min(dwSides, m_dwRibbonCount);
        m_dwRibbonCount -= dwUsed;
        if (dwUsed != 0 && m_dwRibbonCount == 0 && !m_Alert.bSet) {
            m_Alert = tagVP_ALERT();
            m_Alert.bSet = true;
            m_Alert.dwCode = VP_ALERT_OUT_OF_RIBBON;
        }
        // N counts the printer's cards: a listening printer goes on counting
        // from job to job, so its fault comes once, as a real jam does.
        if (m_Options.AlertAfter.bSet && m_Options.dwCardsBefore + m_dwCardsPrinted == m_Options.dwAlertAfterCards)
            m_Alert = m_Options.AlertAfter;
    }
    jRecord["ribbon_count_after"] = m_dwRibbonCount;
    WriteCardPictures(m_Job, &jRecord);
    m_Report.Add(CVpReport::JOBS, jRecord, m_Job.nReserved);
    m_Job = tagJOB();
}

void CVpPrinter::WriteCardPictures(tagJOB& Job, nlohmann::ordered_json* lpRecord) {
    std::vector<std::string> vecErrors;
    (*lpRecord)["pictures"] = VpWriteCardPictures(&m_OutDir, Job.aPanels, Job.wPrintLen, Job.dwCardNo, &vecErrors);
    for (const std::string& strError : vecErrors)
        m_Report.Add(CVpReport::ERRORS, {{"why", strError}});
    for (auto& Side : Job.aPanels)
        for (auto& Panel : Side)
            std::vector<uint8_t>().swap(Panel.vecData);
}

bool CVpPrinter::Finish(std::string* lpError) {
    if (m_bFinished)
        return true;
    m_bFinished = true;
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
    if (m_Parser.IsMidFrame() && !m_bClosed) {
        jStream["truncated"] = m_Parser.DescribePending();
        nlohmann::ordered_json jEntry;
        jEntry["seq"] = m_dwFrames;
        SequenceError("stream ended inside a frame: " + m_Parser.DescribePending(), &jEntry);
    }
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
    if (!m_OutDir.IsSet())
        return true;
    std::string strError;
    FILE* lpFile = m_OutDir.CreateFile("report.json", &strError);
    if (lpFile && m_Report.Write(lpFile, m_OutDir.Path() + "/report.json", &strError))
        return true;
    if (lpError)
        *lpError = strError;
    return false;
}
