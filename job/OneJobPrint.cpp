// The job engine's print sequence: one printer job per card copy with its
// card format, heating table and one select command and data block per
// panel, and the card's debug dumps.
#include "OneJob.h"

#include <cstdio>
#include <cstring>

#include "CUsbLink.h"
#include "ImageFn.h"
#include "PrivateFile.h"
#include "Util0.h"

namespace {

// Lines of one data block: the block carries its length plus 8 in 24 bits,
// so a block must stay below DRAVO_PRINT_DATA_LIMIT bytes whatever the print
// length and page height are.
uint64_t MaxBlockLines(uint64_t dwLineBytes) {
    return (DRAVO_PRINT_DATA_LIMIT - 1) / dwLineBytes;
}

typedef std::unique_ptr<FILE, int (*)(FILE*)> FilePtr;

FilePtr OpenDump(const char* lpPath) {
    return FilePtr(VlOpenPrivateFile(lpPath, "wb"), fclose);
}

// One panel transfer of the print sequence: its select command, the trace
// lines of the select and of the data block, and where its lines come from.
struct tagPANEL_TRANSFER {
    uint16_t wSelect;
    const char* lpSelectTrace;
    const char* lpDataTrace;
    bool bDataTraceHasLines;  // the data line also names the line count
    int nPlane;               // 0..5: YMC1, K1, O1, YMC2, K2, O2
    uint64_t dwPlaneIndex;    // 0 yellow, 1 magenta, 2 cyan within a colour buffer
};

const tagPANEL_TRANSFER kTransfers[] = {
    {EPC_C_SYP, "COneJob::PrintOneCard(7), DoCommand0(EPC_C_SYP) return 0x%02X,\n",
     "COneJob::PrintOneCard(8), ExtSendExtPrintData(wDataLines=%d) return 0x%02X,\n", true, 0, 0},
    {EPC_C_SMP, "COneJob::PrintOneCard(9), DoCommand0(EPC_C_SMP) return 0x%02X,\n",
     "COneJob::PrintOneCard(10), ExtSendExtPrintData() return 0x%02X,\n", false, 0, 1},
    {EPC_C_SCP, "COneJob::PrintOneCard(11), DoCommand0(EPC_C_SCP) return 0x%02X,\n",
     "COneJob::PrintOneCard(12), ExtSendExtPrintData() return 0x%02X,\n", false, 0, 2},
    {EPC_C_SKP, "COneJob::PrintOneCard(11), DoCommand0(EPC_C_SKP) return 0x%02X,\n",
     "COneJob::PrintOneCard(12), ExtSendExtPrintData() return 0x%02X,\n", false, 1, 0},
    {EPC_C_SY2P, "COneJob::PrintOneCard(7), DoCommand0(EPC_C_SY2P) return 0x%02X,\n",
     "COneJob::PrintOneCard(8), ExtSendExtPrintData() return 0x%02X,\n", false, 3, 0},
    {EPC_C_SM2P, "COneJob::PrintOneCard(9), DoCommand0(EPC_C_SM2P) return 0x%02X,\n",
     "COneJob::PrintOneCard(10), ExtSendExtPrintData() return 0x%02X,\n", false, 3, 1},
    {EPC_C_SC2P, "COneJob::PrintOneCard(11), DoCommand0(EPC_C_SC2P) return 0x%02X,\n",
     "COneJob::PrintOneCard(12), ExtSendExtPrintData() return 0x%02X,\n", false, 3, 2},
    {EPC_C_SK2P, "COneJob::PrintOneCard(11), DoCommand0(EPC_C_SK2P) return 0x%02X,\n",
     "COneJob::PrintOneCard(12), ExtSendExtPrintData() return 0x%02X,\n", false, 4, 0},
    {EPC_C_SO2P, "COneJob::PrintOneCard(11), DoCommand0(EPC_C_SO2P) return 0x%02X,\n",
     "COneJob::PrintOneCard(12), ExtSendExtPrintData() return 0x%02X,\n", false, 5, 0},
};

// Keeps the first failure of a copy in *lpdwCopyErr: a result other than
// dwSuccess (an exchange's USBLINK_READ_OK, or 0 for a step that returns 0).
void NoteCopyFailure(uint64_t* lpdwCopyErr, uint64_t dwResult, uint64_t dwSuccess = USBLINK_READ_OK) {
    if (dwResult != dwSuccess && *lpdwCopyErr == 0)
        *lpdwCopyErr = dwResult;
}

}  // namespace

void COneJob::DumpCardPlanes() const {
    const uint64_t dwPlane = m_dwTphWidth * m_dwPageHeight;
    const struct {
        const char* lpFormat;
        const uint8_t* lpPlanes[3];
    } Dumps[2] = {
        {"/tmp/front-%d.raw", {m_lpYMC1.get(), m_lpK1.get(), m_lpO1.get()}},
        {"/tmp/back-%d.raw", {m_lpYMC2.get(), m_lpK2.get(), m_lpO2.get()}},
    };
    for (const auto& Dump : Dumps) {
        char szPath[64];
        snprintf(szPath, sizeof(szPath), Dump.lpFormat, m_wPageReceived);
        FilePtr lpFile = OpenDump(szPath);
        if (!lpFile)
            continue;
        for (int n = 0; n < 3; ++n) {
            if (Dump.lpPlanes[n] != nullptr)
                fwrite(Dump.lpPlanes[n], 1, static_cast<size_t>(n == 0 ? 3 * dwPlane : dwPlane), lpFile.get());
        }
    }
}

tagSUBL_FORMAT_CARD COneJob::CardFormat() const {
    const uint64_t dwHalfPanelLines = RibbonTypeOf(m_JobProp.byRibbonType).wHalfPanelLines;
    // The front overcoat is never printed: it sets no flag and has no
    // transfer.
    tagSUBL_FORMAT_CARD Format;
    memset(&Format, 0, sizeof(Format));
    Format.wHeight = dwHalfPanelLines != 0 ? static_cast<uint16_t>(dwHalfPanelLines) : m_CaliValue.wUserPrintLen;
    Format.sbYOffset = m_CaliValue.chUserV;
    Format.bySensorStep = m_CaliValue.byUserSensorStep;
    Format.byColorFrontM = (m_lpYMC1 ? DRAVO_PANEL_YMC : 0) | (m_lpK1 ? DRAVO_PANEL_K : 0);
    Format.byColorBackM =
        (m_lpYMC2 ? DRAVO_PANEL_YMC : 0) | (m_lpK2 ? DRAVO_PANEL_K : 0) | (m_lpO2 ? DRAVO_PANEL_O : 0);
    Format.byPrintMode = DRAVO_PRINT_MODE_CARD;
    return Format;
}

uint64_t COneJob::CheckCardReadiness(bool bBack) {
    const uint64_t dwRet = CheckPrinterStatus();
    MYTRACE("COneJob::PrintOneCard(2), CheckPrinterStatus() return %d,\n", static_cast<int>(dwRet));
    if (dwRet != 0 || !bBack)
        return dwRet;

    // A card with a back needs the flipper.
    bool bFlipper = false;
    const uint8_t byRet = m_Dravo->QueryFlipper(&bFlipper);
    // A failed exchange says nothing about the flipper: its own code.
    if (m_lpEvents->IsCancelled())
        return ONEJOB_CANCELLED;
    if (byRet != USBLINK_READ_OK)
        return byRet;
    return bFlipper ? 0 : ONEJOB_NO_FLIPPER;
}

uint64_t COneJob::PrintCopies(const tagSUBL_FORMAT_CARD& Format) {
    uint64_t dwRet = 0;
    int nPrinted = 0;
    for (int nCopy = 0; nCopy < m_nCopies; ++nCopy) {
        dwRet = CheckPrinterStatus();
        MYTRACE("COneJob::PrintOneCard(2a), CheckPrinterStatus() return %d,\n", static_cast<int>(dwRet));
        if (dwRet != 0)
            break;
        m_lpEvents->OnPrintingCard(m_dwCardNo, nCopy + 1, m_nCopies);
        if (m_lpEvents->IsCancelled()) {
            dwRet = ONEJOB_CANCELLED;
            break;
        }
        ++m_dwCopiesStarted;
        dwRet = PrintCopy(Format);
        if (dwRet != 0) {
            MYTRACE("COneJob::PrintOneCard(15), copy %d failed, dwRet = 0x%02X,\n", nCopy,
                    static_cast<unsigned>(dwRet));
            break;
        }
        ++nPrinted;
        if (m_lpEvents->IsCancelled()) {
            dwRet = ONEJOB_CANCELLED;
            break;
        }
    }
    // Only copies whose printer job ended well count as printed pages.
    if (nPrinted != 0)
        m_lpEvents->OnCardPrinted(m_nCardFirstPage, m_nCardLastPage, nPrinted);
    return dwRet;
}

uint64_t COneJob::PrintOneCard(int /*nCopies*/) {
    if (m_JobProp.byDebugImages != 0)
        DumpCardPlanes();
    const tagSUBL_FORMAT_CARD Format = CardFormat();
    const uint64_t dwRet = CheckCardReadiness(Format.byColorBackM != 0);
    if (dwRet != 0)
        return dwRet;
    ++m_dwCardNo;
    return PrintCopies(Format);
}

uint64_t COneJob::PrintCopy(const tagSUBL_FORMAT_CARD& Format) {
    // The first failed exchange of the copy. Once there is one, or a cancel
    // came, nothing more goes out for the card but what closes the printer
    // job: the end of page when a page was started, and the end of job.
    uint64_t dwCopyErr = 0;
    auto GoOn = [&]() { return dwCopyErr == 0 && !m_lpEvents->IsCancelled(); };

    uint16_t wJobId = 0;
    m_bPrinterJobOpen = true;
    uint8_t byRet = m_Dravo->StartJob(&wJobId);
    MYTRACE("COneJob::PrintOneCard(3), StartJob() return 0x%02X, wJobId = %d,\n", byRet, wJobId);
    const bool bStartAnswered = byRet == USBLINK_READ_OK;
    NoteCopyFailure(&dwCopyErr, byRet);
    // The card format goes out twice, as the printer expects it.
    for (int n = 0; n < 2 && GoOn(); ++n) {
        byRet = m_Dravo->ExtSublimationFormatCard(&Format);
        MYTRACE("COneJob::PrintOneCard(4a%d), ExtSublimationFormat() return 0x%02X,\n", n + 1, byRet);
        NoteCopyFailure(&dwCopyErr, byRet);
    }
    if (GoOn())
        NoteCopyFailure(&dwCopyErr, SendHeatingTable(), 0);
    bool bPageStarted = false;
    if (GoOn()) {
        byRet = m_Dravo->DoCommand0(EPC_SP);
        MYTRACE("COneJob::PrintOneCard(6), DoCommand0(EPC_SP) return 0x%02X,\n", byRet);
        NoteCopyFailure(&dwCopyErr, byRet);
        bPageStarted = true;
    }
    const bool bAllSent = bPageStarted && SendPanels(Format, &dwCopyErr);

    // A printer that left a reply out entirely (or stopped taking bytes) has
    // most likely fallen silent: the closing exchanges still go out, so that
    // a printer that is merely late can close its job, but each waits only
    // briefly, so that a failure or a cancel ends soon after the silence.
    const uint64_t dwTimeout = m_Usb->GetTimeout();
    if (dwCopyErr == USBLINK_READ_NONE || dwCopyErr == USBLINK_WRITE_TIMEOUT)
        m_Usb->SetTimeout(ONEJOB_CLOSING_TIMEOUT_MS);
    if (bPageStarted) {
        byRet = m_Dravo->DoCommand0(EPC_EP);
        MYTRACE("COneJob::PrintOneCard(13), DoCommand0(EPC_EP) return 0x%02X,\n", byRet);
        NoteCopyFailure(&dwCopyErr, byRet);
    }
    byRet = EndPrinterJob(bStartAnswered, wJobId);
    m_Usb->SetTimeout(dwTimeout);
    m_bPrinterJobOpen = false;
    MYTRACE("COneJob::PrintOneCard(14), EndJob() return 0x%02X,\n", byRet);
    // The first failure of the copy is the job's reason; a failed end of
    // job after it is most likely its consequence.
    if (dwCopyErr != 0)
        return dwCopyErr;
    if (byRet != USBLINK_READ_OK)
        return byRet;
    // A cancel that stopped the panels leaves a card that is not printed.
    return bAllSent ? 0 : ONEJOB_CANCELLED;
}

uint8_t COneJob::EndPrinterJob(bool bStartAnswered, uint16_t wJobId) {
    if (!bStartAnswered) {
        // The StartJob reply was lost or spoiled: the printer may have opened
        // the job, but its id never arrived. An end of job for an id the
        // printer does not have leaves it a sequence error, so the printer's
        // job list is asked for the job it has open, and that one is ended.
        // When the list shows none, the printer never opened one and nothing
        // is sent; when the list cannot be had, the printer cannot be
        // reached either, and a job it opened is left for it to end.
        bool bFound = false;
        const uint8_t byRet = m_Dravo->QueryOpenJobId(&wJobId, &bFound);
        MYTRACE("COneJob::EndPrinterJob(), QueryOpenJobId() return 0x%02X, bFound = %d, wJobId = %d,\n", byRet,
                bFound ? 1 : 0, wJobId);
        if (byRet != USBLINK_READ_OK || !bFound)
            return byRet;
    }
    return m_Dravo->EndJob(wJobId);
}

bool COneJob::SendPanels(const tagSUBL_FORMAT_CARD& Format, uint64_t* lpdwCopyErr) {
    const uint64_t dwW = m_dwTphWidth;
    const uint64_t dwH = m_dwPageHeight;
    const uint64_t dwHalfPanelLines = RibbonTypeOf(m_JobProp.byRibbonType).wHalfPanelLines;
    uint8_t* const lpPlanes[6] = {m_lpYMC1.get(), m_lpK1.get(), m_lpO1.get(),
                                  m_lpYMC2.get(), m_lpK2.get(), m_lpO2.get()};
    uint64_t* const lpTops[6] = {&m_dwTopYMC1, &m_dwTopK1, &m_dwTopO1, &m_dwTopYMC2, &m_dwTopK2, &m_dwTopO2};
    uint64_t* const lpBottoms[6] = {&m_dwBottomYMC1, &m_dwBottomK1, &m_dwBottomO1,
                                    &m_dwBottomYMC2, &m_dwBottomK2, &m_dwBottomO2};

    // Lines of one transfer: the range taken in 16 bits, at most the print
    // length, and never more than one data block can carry.
    auto LinesOf = [&](int nPlane, uint16_t* lpwTop) -> uint16_t {
        const uint64_t dwBottom = *lpBottoms[nPlane] < dwH ? *lpBottoms[nPlane] : dwH;
        const uint16_t wTop = static_cast<uint16_t>(*lpTops[nPlane]);
        uint64_t dwLines = wTop < dwBottom ? static_cast<uint16_t>(dwBottom - wTop) : 0;
        if (dwLines > Format.wHeight)
            dwLines = Format.wHeight;
        if (dwLines > MaxBlockLines(dwW))
            dwLines = MaxBlockLines(dwW);
        *lpwTop = wTop;
        return static_cast<uint16_t>(dwLines);
    };

    FilePtr lpOutput(m_JobProp.byDebugImages != 0 ? OpenDump("/tmp/output.raw") : FilePtr(nullptr, fclose));

    // Half-panel ribbons: the colour panels cover the band of lines that
    // hold dye, at most the ribbon's half-panel lines long. Every copy works
    // it out again from the unchanged planes.
    if (m_lpYMC1) {
        if (dwHalfPanelLines != 0) {
            SkipBlankLine(m_lpYMC1.get(), dwW, dwH, 3, &m_dwTopYMC1, &m_dwBottomYMC1);
            if (m_dwBottomYMC1 - m_dwTopYMC1 > dwHalfPanelLines)
                m_dwBottomYMC1 = m_dwTopYMC1 + dwHalfPanelLines;
        }
        uint16_t wTop = 0;
        const uint16_t wLines = LinesOf(0, &wTop);
        MYTRACE("COneJob::PrintOneCard(6a), byRibbonType = %d, m_dwTopYMC1 = %d, m_dwBottomYMC1 = %d, "
                "wDataLines = %d,\n",
                m_JobProp.byRibbonType, static_cast<int>(m_dwTopYMC1), static_cast<int>(m_dwBottomYMC1), wLines);
    }

    // One select command and one data block per present panel, sent
    // straight from the plane buffers. A block whose select failed is not
    // sent: the printer would take it for commands.
    for (const tagPANEL_TRANSFER& Transfer : kTransfers) {
        const uint8_t* lpPlane = lpPlanes[Transfer.nPlane];
        if (lpPlane == nullptr)
            continue;
        if (*lpdwCopyErr != 0 || m_lpEvents->IsCancelled())
            return false;
        uint16_t wTop = 0;
        const uint16_t wLines = LinesOf(Transfer.nPlane, &wTop);
        const uint8_t* lpBlock = lpPlane + (Transfer.dwPlaneIndex * dwH + wTop) * dwW;
        const uint64_t dwBlockLen = static_cast<uint64_t>(wLines) * dwW;

        uint8_t byRet = m_Dravo->DoCommand0(Transfer.wSelect);
        MYTRACE(Transfer.lpSelectTrace, byRet);
        NoteCopyFailure(lpdwCopyErr, byRet);
        if (byRet != USBLINK_READ_OK)
            return false;
        byRet = m_Dravo->ExtSendExtPrintData(wTop, wLines, lpBlock, dwBlockLen);
        if (Transfer.bDataTraceHasLines)
            MYTRACE(Transfer.lpDataTrace, wLines, byRet);
        else
            MYTRACE(Transfer.lpDataTrace, byRet);
        NoteCopyFailure(lpdwCopyErr, byRet);
        if (lpOutput && dwBlockLen != 0)
            fwrite(lpBlock, 1, static_cast<size_t>(dwBlockLen), lpOutput.get());
    }
    return *lpdwCopyErr == 0;
}

uint64_t COneJob::SendHeatingTable() {
    const tagVORLA_JOB_PROPERTY_CUPS& P = m_JobProp;
    const int8_t chAll[16] = {
        P.byDensityFrontYMC,     P.byDensityFrontK,     P.byDensityFrontO,     P.byDensityFrontRK,
        P.byDensityBackYMC,      P.byDensityBackK,      P.byDensityBackO,      P.byDensityBackRK,
        P.bySensitivityFrontYMC, P.bySensitivityFrontK, P.bySensitivityFrontO, P.bySensitivityFrontRK,
        P.bySensitivityBackYMC,  P.bySensitivityBackK,  P.bySensitivityBackO,  P.bySensitivityBackRK,
    };
    bool bAnySet = false;
    for (int8_t ch : chAll)
        bAnySet = bAnySet || ch != 0;

    // Without any trim the printer gets the short form with no entries.
    if (!bAnySet) {
        const uint8_t byRet = m_Dravo->DoCommand2(EFD_C_CHS, 1, 1);
        MYTRACE("COneJob::SendHeatingTable(), DoCommand2(EFD_C_CHS) return 0x%02X,\n", byRet);
        return byRet == USBLINK_READ_OK ? 0 : byRet;
    }

    // Entries are an item code (the panel, DRAVO_HEAT_BACK for the back,
    // DRAVO_HEAT_SENSITIVITY for a sensitivity, else a density) and the
    // setting's byte. Each panel gets its front and back density, then its
    // front and back sensitivity.
    uint8_t byBlock[27];
    uint16_t wLen = 0;
    auto Put = [&](uint8_t byPanel, int8_t chDensityFront, int8_t chDensityBack, int8_t chSensitivityFront,
                   int8_t chSensitivityBack) {
        const uint8_t abyItem[4] = {byPanel, static_cast<uint8_t>(byPanel | DRAVO_HEAT_BACK),
                                    static_cast<uint8_t>(byPanel | DRAVO_HEAT_SENSITIVITY),
                                    static_cast<uint8_t>(byPanel | DRAVO_HEAT_SENSITIVITY | DRAVO_HEAT_BACK)};
        const int8_t achValue[4] = {chDensityFront, chDensityBack, chSensitivityFront, chSensitivityBack};
        for (int i = 0; i < 4; ++i) {
            byBlock[wLen++] = abyItem[i];
            byBlock[wLen++] = static_cast<uint8_t>(achValue[i]);
        }
    };
    byBlock[wLen++] = DRAVO_HEAT_FORM;
    byBlock[wLen++] = DRAVO_HEAT_FORM;
    if (RibbonTypeOf(P.byRibbonType).byHeatingForm == RIBBON_HEAT_RESIN) {
        byBlock[wLen++] = 4;
        Put(DRAVO_HEAT_RESIN_K, P.byDensityFrontRK, P.byDensityBackRK, P.bySensitivityFrontRK, P.bySensitivityBackRK);
    } else {
        byBlock[wLen++] = 12;
        Put(DRAVO_HEAT_YMC, P.byDensityFrontYMC, P.byDensityBackYMC, P.bySensitivityFrontYMC, P.bySensitivityBackYMC);
        Put(DRAVO_HEAT_K, P.byDensityFrontK, P.byDensityBackK, P.bySensitivityFrontK, P.bySensitivityBackK);
        Put(DRAVO_HEAT_O, P.byDensityFrontO, P.byDensityBackO, P.bySensitivityFrontO, P.bySensitivityBackO);
    }
    const uint8_t byRet = m_Dravo->DoCmdSendData(EFD_C_CHS, byBlock, wLen);
    MYTRACE("COneJob::SendHeatingTable(), DoCmdSendData(EFD_C_CHS) return 0x%02X,\n", byRet);
    return byRet == USBLINK_READ_OK ? 0 : byRet;
}
