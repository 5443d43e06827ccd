// The virtual card printer's printer jobs: start, end, the job list, resume,
// the alert acknowledgement, and what a job leaves behind (ribbon, alerts,
// record and pictures).
#include <algorithm>

#include "VpPrinter.h"
#include "VpWire.h"

// Pre-resume: the operator acknowledged the alert.
void CVpPrinter::OnPreResume(const tagCOMMAND& Cmd) {
    // A wrong parameter count is only recorded: the alert is cleared anyway. An empty ribbon
    // raises out-of-ribbon again at once, but only after a card of this run was printed.
    NeedParams(Cmd, 1);
    m_Alert = tagVP_ALERT();
    if (m_dwRibbonCount == 0 && m_dwCardsPrinted != 0) {
        m_Alert.bSet = true;
        m_Alert.dwCode = VP_ALERT_OUT_OF_RIBBON;
    }
}

void CVpPrinter::OnStartJob(const tagCOMMAND& Cmd) {
    // As in OnPreResume, the job starts even when the parameter count is wrong. The reply payload
    // is 0 followed by the new id in big-endian order.
    NeedParams(Cmd, 3);
    StartJob(Cmd.lpPayload);
    (*Cmd.lpEntry)["job_id"] = m_Job.wJobId;
}

void CVpPrinter::OnEndJob(const tagCOMMAND& Cmd) {
    if (!NeedParams(Cmd, 3) || !NeedJob(Cmd))
        return;
    // Byte 0 of the parameters is not examined; bytes 1 and 2 hold the job id, high byte first.
    const uint16_t wId = static_cast<uint16_t>(Cmd.vecParams[1] << 8 | Cmd.vecParams[2]);
    (*Cmd.lpEntry)["job_id"] = wId;
    if (wId != m_Job.wJobId)
        SequenceError("end job for job " + std::to_string(wId) + " while job " + std::to_string(m_Job.wJobId) +
                          " is open",
                      Cmd.lpEntry);
    if (m_Job.bPageOpen)
        SequenceError("end job before the end of page", Cmd.lpEntry);
    // A wrong id still closes the open job, but as incomplete. An open page only adds an error:
    // with a matching id, the card is still counted.
    EndJob(wId == m_Job.wJobId, "end job");
}

void CVpPrinter::OnJobCompleted(const tagCOMMAND& Cmd) {
    if (!NeedParams(Cmd, 5))
        return;
    const uint16_t wId = static_cast<uint16_t>(Cmd.vecParams[1] << 8 | Cmd.vecParams[2]);
    // Set by a complete EndJob or by a resume. The open job reads 0 until it ends.
    Cmd.lpPayload->push_back(m_vecCompleted[wId] ? 1 : 0);
}

void CVpPrinter::OnJobQueuedActive(const tagCOMMAND& Cmd) {
    // Job list: the open job (state 1) and the suspended ones (state 3).
    std::vector<std::pair<uint16_t, uint8_t>> vecJobs;
    if (m_Job.bOpen)
        vecJobs.emplace_back(m_Job.wJobId, 1);
    for (uint16_t wId : m_vecSuspended)
        vecJobs.emplace_back(wId, 3);
    // The count must fit its single byte. Each entry is 0, the id and the state: open job 7 plus
    // suspended job 3 gives 02 00 00 07 01 00 00 03 03.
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
    // Only the first copy of the id is removed, so a duplicate in the suspended list can be
    // resumed again.
    auto it = std::find(m_vecSuspended.begin(), m_vecSuspended.end(), wId);
    if (it == m_vecSuspended.end()) {
        SequenceError("resume of job " + std::to_string(wId) + ", which is not suspended", Cmd.lpEntry);
    } else {
        m_vecSuspended.erase(it);
        m_vecCompleted[wId] = true;
        (*Cmd.lpEntry)["resumed"] = wId;
    }
}

void CVpPrinter::StartJob(std::vector<uint8_t>* lpPayload) {
    if (m_Job.bOpen) {
        nlohmann::ordered_json jEntry;
        // HandleFrame has already raised m_dwFrames, so seq - 1 points at this start job's own
        // frame.
        jEntry["seq"] = m_dwFrames - 1;
        SequenceError("start job while job " + std::to_string(m_Job.wJobId) + " is open", &jEntry);
        EndJob(false, "replaced by a new start job");
    }
    m_Job = tagJOB();
    m_Job.bOpen = true;
    m_Job.wJobId = m_wNextJobId;
    // dwCardNo counts every started job, including those that later end incomplete.
    m_Job.dwCardNo = ++m_dwCards;
    // Wraps from 0xFFFF to 1, skipping 0.
    m_wNextJobId = static_cast<uint16_t>(m_wNextJobId == 0xFFFF ? 1 : m_wNextJobId + 1);
    m_Job.jRecord["card"] = m_Job.dwCardNo;
    m_Job.jRecord["job_id"] = m_Job.wJobId;
    m_Job.jRecord["card_formats"] = nlohmann::ordered_json::array();
    m_Job.jRecord["heating_tables"] = nlohmann::ordered_json::array();
    m_Job.jRecord["panels"] = nlohmann::ordered_json::array();
    lpPayload->push_back(0);
    VpPutBe16(lpPayload, m_Job.wJobId);
}

void CVpPrinter::EndJob(bool bComplete, const std::string& strHow) {
    nlohmann::ordered_json& jRecord = m_Job.jRecord;
    jRecord["complete"] = bComplete;
    jRecord["ended_by"] = strHow;
    // One ribbon count per printed side: a side is printed when a panel of it came.
    uint32_t dwSides = 0;
    // At most one count per side, so dwSides is 0, 1 or 2.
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
        // The min keeps the count from wrapping below 0: a count of 1 with two printed sides uses
        // 1 and reaches 0, which raises out-of-ribbon unless an alert is already set.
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
    // jRecord is moved out, and m_Job is reset right after.
    m_Report.AddBuilt(CVpReport::JOBS, std::move(jRecord), {"card_formats", "heating_tables", "panels"});
    m_Job = tagJOB();
}

void CVpPrinter::WriteCardPictures(tagJOB& Job, nlohmann::ordered_json* lpRecord) {
    std::vector<std::string> vecErrors;
    (*lpRecord)["pictures"] = VpWriteCardPictures(&m_OutDir, Job.aPanels, Job.wPrintLen, Job.dwCardNo, &vecErrors);
    // These error records carry no "seq".
    for (const std::string& strError : vecErrors)
        m_Report.Add(CVpReport::ERRORS, {{"why", strError}});
    // Swapping with an empty vector releases each panel's buffer once its pictures are written.
    for (auto& Side : Job.aPanels)
        for (auto& Panel : Side)
            std::vector<uint8_t>().swap(Panel.vecData);
}
