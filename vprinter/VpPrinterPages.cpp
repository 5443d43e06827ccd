// The virtual card printer's pages within a job: card format, heating table,
// start and end of page, panel selects and the panels' data blocks.
#include "VpPrinter.h"
#include "VpWire.h"

namespace {

// Panel select commands: which side and panel the next data block carries.
struct tagSELECT {
    uint16_t wCode;
    uint8_t bySide;   // 0 front, 1 back
    uint8_t byPanel;  // VP_PANEL_*
};

// Nine selects: Y, M, C and K for the front, and Y, M, C, K and O for the back; a code outside
// this table is ignored by OnPanelSelect.
const tagSELECT kSelects[] = {
    {0x8202, 0, VP_PANEL_Y}, {0x8203, 0, VP_PANEL_M}, {0x8204, 0, VP_PANEL_C},
    {0x8206, 0, VP_PANEL_K}, {0x8209, 1, VP_PANEL_Y}, {0x820A, 1, VP_PANEL_M},
    {0x820B, 1, VP_PANEL_C}, {0x820D, 1, VP_PANEL_K}, {0x820F, 1, VP_PANEL_O},
};

}  // namespace

void CVpPrinter::OnFormatCard(const tagCOMMAND& Cmd) {
    if (!NeedJob(Cmd) || !NeedParams(Cmd, 10))
        return;
    // Parameter order: media type, height (2), y offset, sensor step,
    // front main, back main, front sub, back sub, print mode.
    nlohmann::ordered_json jFormat;
    // The height is big-endian across parameters 1 and 2 and is kept in the job as its print
    // length; for example 0x03, 0xF0 gives 1008.
    m_Job.wPrintLen = static_cast<uint16_t>(Cmd.vecParams[1] << 8 | Cmd.vecParams[2]);
    jFormat["wHeight"] = m_Job.wPrintLen;
    jFormat["byMediaType"] = Cmd.vecParams[0];
    // The offset is signed, so a byte of 0xFE is reported as -2.
    jFormat["sbYOffset"] = static_cast<int8_t>(Cmd.vecParams[3]);
    jFormat["bySensorStep"] = Cmd.vecParams[4];
    jFormat["byColorFrontM"] = VpCodeText(Cmd.vecParams[5], 2);
    jFormat["byColorBackM"] = VpCodeText(Cmd.vecParams[6], 2);
    jFormat["byColorFrontS"] = VpCodeText(Cmd.vecParams[7], 2);
    jFormat["byColorBackS"] = VpCodeText(Cmd.vecParams[8], 2);
    jFormat["byPrintMode"] = VpCodeText(Cmd.vecParams[9], 2);
    // The detail joins the job record only if the jobs list still has room, but the command's own
    // entry always gets it.
    AddJobDetail("card_formats", jFormat);
    (*Cmd.lpEntry)["card_format"] = jFormat;
}

void CVpPrinter::OnHeatingTable(const tagCOMMAND& Cmd) {
    if (!NeedJob(Cmd))
        return;
    nlohmann::ordered_json jTable;
    jTable["raw"] = VpHex(Cmd.vecParams);
    // The only layout accepted is 1, 1, then a count n, then n pairs of item and value. With n = 2
    // the size must be 3 + 4 = 7. A bare 1, 1 means the defaults, with no entries.
    const bool bHead = Cmd.vecParams.size() >= 2 && Cmd.vecParams[0] == 1 && Cmd.vecParams[1] == 1;
    if (bHead && Cmd.vecParams.size() == 2) {
        jTable["entries"] = nlohmann::ordered_json::array();
        jTable["defaults"] = true;
    } else if (bHead && Cmd.vecParams.size() >= 3 && Cmd.vecParams.size() == 3 + 2u * Cmd.vecParams[2]) {
        // Item code: 0x80 back side, 0x20 sensitivity (else density), low bits the panel.
        for (size_t i = 3; i < Cmd.vecParams.size(); i += 2) {
            const uint8_t byItem = Cmd.vecParams[i];
            // The low five bits pick the panel. For example, 0x85 is the back side (0x80), density
            // (0x20 clear) and K (0x05).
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
        // A table that fails the layout is still recorded, but only with its raw bytes.
        SequenceError("heating table of " + std::to_string(Cmd.vecParams.size()) + " bytes does not match its layout",
                      Cmd.lpEntry);
    }
    AddJobDetail("heating_tables", jTable);
}

void CVpPrinter::OnStartPage(const tagCOMMAND& Cmd) {
    if (!NeedJob(Cmd))
        return;
    // A nested start is reported, but no depth is tracked: the page simply stays open.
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
    // A select still waiting is dropped, so the next page starts with no panel pending.
    m_Job.nPendingPanel = -1;
}

// Panel select: which side and panel the next data block carries.
void CVpPrinter::OnPanelSelect(const tagCOMMAND& Cmd) {
    for (const auto& Select : kSelects) {
        if (Select.wCode != Cmd.wCode)
            continue;
        if (!NeedJob(Cmd))
            return;
        // A select that fails either check leaves any pending slot as it was. A valid one stores
        // side * VP_PANEL_COUNT + panel, which HandleData splits back with / and %.
        if (!m_Job.bPageOpen)
            SequenceError("panel select outside a page", Cmd.lpEntry);
        else if (m_Job.nPendingPanel >= 0)
            SequenceError("panel select while the previous panel waits for its data", Cmd.lpEntry);
        else
            m_Job.nPendingPanel = Select.bySide * VP_PANEL_COUNT + Select.byPanel;
        return;
    }
}

// Reserve measures the detail against the jobs list's byte budget. A detail that does not fit is
// counted as omitted and left out of the record.
void CVpPrinter::AddJobDetail(const char* lpList, const nlohmann::ordered_json& jDetail) {
    if (m_Report.Reserve(CVpReport::JOBS, jDetail))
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
    // On a close fault the entry is logged and the printer is marked closed. No reply is sent and
    // no data is expected.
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
        // The header uses up the pending select even when the block is then dropped, so each
        // select serves at most one block.
        m_Job.nBlockPanel = m_Job.nPendingPanel;
        m_Job.nPendingPanel = -1;
        // The sum is widened before adding so it cannot wrap in 16 bits; for example, start 65000
        // plus 1000 lines gives 66000. A block whose size does not match lines times head width is
        // reported but still kept.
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
        // No data follows a faulted reply, so no slot may wait for it.
        m_Job.nBlockPanel = -1;
        return;
    }
    // The parser is told how many data bytes follow the header and whether a panel keeps them.
    m_Parser.ExpectData(Event.dwDataLen, m_Job.nBlockPanel >= 0);
    m_Job.wBlockStart = Event.wStartLine;
    m_Job.wBlockLines = Event.wTotalLines;
    // An empty block gets no data bytes, so its panel is recorded here, with empty data.
    if (Event.dwDataLen == 0)
        HandleData({});
}

// The slot is cleared before storing, so one block fills at most one panel once.
void CVpPrinter::HandleData(const std::vector<uint8_t>& vecData) {
    if (m_Job.nBlockPanel < 0)
        return;
    const int nSide = m_Job.nBlockPanel / VP_PANEL_COUNT;
    const int nPanel = m_Job.nBlockPanel % VP_PANEL_COUNT;
    m_Job.nBlockPanel = -1;
    tagVP_PANEL& Panel = m_Job.aPanels[nSide][nPanel];
    // A second block for the same panel is reported, then overwrites the first, so the latest data
    // wins.
    if (Panel.bPresent) {
        nlohmann::ordered_json jEntry;
        // The error is tied to the most recently numbered frame.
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
