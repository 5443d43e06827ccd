// The virtual card printer's answers to the queries: status, alerts, ribbon,
// device, calibration and the fixed facts of the printer.
#include <algorithm>

#include "VpPrinter.h"
#include "VpWire.h"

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
