// The card job engine: page pipeline and card assembly, the printer
// readiness checks and the print sequence of every card copy.
#include "OneJob.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "CUsbLink.h"
#include "ClrCvt.h"
#include "ImageFn.h"
#include "MakeTexture.h"
#include "Pause.h"
#include "PrivateFile.h"
#include "TableMaping.h"
#include "Util0.h"
#include "VLRot.h"
#include "VLSharpen.h"

namespace {

// Lines of one data block: the block carries its length plus 8 in 24 bits,
// so a block must stay below DRAVO_PRINT_DATA_LIMIT bytes whatever the print
// length and page height are.
uint64_t MaxBlockLines(uint64_t dwLineBytes)
{
    return (DRAVO_PRINT_DATA_LIMIT - 1) / dwLineBytes;
}

typedef std::unique_ptr<FILE, int (*)(FILE*)> FilePtr;

FilePtr OpenDump(const char* lpPath)
{
    return FilePtr(VlOpenPrivateFile(lpPath, "wb"), fclose);
}

// A page the pipeline can read without overrunning it: 24 bits per pixel,
// a size that is not empty and rows that hold the whole width.
bool IsPageUsable(const tagBITMAP* lpPage)
{
    return lpPage != nullptr && lpPage->bmBits != nullptr && lpPage->bmBitsPixel == 24 && lpPage->bmWidth > 0 &&
           lpPage->bmHeight > 0 && lpPage->bmWidthBytes >= 3 * lpPage->bmWidth;
}

// Printer ribbon codes accepted for each ribbon type of the job; types
// without a row (YMCO, GOLD, SILVER, WHITE and unknown codes) accept none.
struct tagRIBBON_ACCEPT {
    uint8_t byRibbonType;
    uint8_t byCodes[3];
    int nCodes;
};

const tagRIBBON_ACCEPT kRibbonAccept[] = {
    {RIBBON_YMCKO, {0x01, 0x21, 0x24}, 3},      {RIBBON_K, {0x02, 0x09, 0x23}, 3},
    {RIBBON_KO, {0x07, 0x33, 0x34}, 3},         {RIBBON_YMCKOK, {0x08, 0x25, 0x26}, 3},
    {RIBBON_HALF_YMCKO, {0x0B, 0x27, 0x28}, 3}, {RIBBON_THIRD_YMCKO, {0x29, 0x2A, 0}, 2},
    {RIBBON_YMCBKO, {0x31, 0x32, 0}, 2},        {RIBBON_BO, {0x2D, 0x2E, 0}, 2},
    {RIBBON_YMCKFO, {0x2F, 0x30, 0}, 2},        {RIBBON_BFO, {0x35, 0x36, 0}, 2},
};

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

}  // namespace

// ------------------------------------------------------------ life cycle

COneJob::COneJob()
    : m_nCopies(0),
      m_byRealRibbon(0),
      m_wPageReceived(0),
      m_nOffsetH(0),
      m_dwTphWidth(ONEJOB_TPH_WIDTH),
      m_dwPageHeight(0),
      m_dwTopYMC1(0), m_dwBottomYMC1(0),
      m_dwTopK1(0), m_dwBottomK1(0),
      m_dwTopO1(0), m_dwBottomO1(0),
      m_dwTopYMC2(0), m_dwBottomYMC2(0),
      m_dwTopK2(0), m_dwBottomK2(0),
      m_dwTopO2(0), m_dwBottomO2(0),
      m_dwNeedPageInOneSheet(0),
      m_dwPageInSheet(0),
      m_bJobStarted(false),
      m_lpEvents(&s_NullEvents),
      m_dwCardNo(0),
      m_bPrinterJobOpen(false)
{
    memset(&m_JobProp, 0, sizeof(m_JobProp));
    memset(&m_CaliValue, 0, sizeof(m_CaliValue));
    memset(&m_BmpOrg, 0, sizeof(m_BmpOrg));

    // All printer traffic of the run goes through this one pair.
    m_Usb.reset(new CUsbLink());
    m_Dravo.reset(new CDravoCmd());
    m_Dravo->SetUsbLink(m_Usb.get());
    m_Usb->SetCancelCheck(&COneJob::LinkCancelCheck, this);
}

CNullJobEvents COneJob::s_NullEvents;

void COneJob::SetEvents(CJobEvents* lpEvents)
{
    m_lpEvents = lpEvents != nullptr ? lpEvents : &s_NullEvents;
}

uint64_t COneJob::CancelOr(uint64_t dwRet) const
{
    // A failure that follows a cancel (a reply wait it cut) is no printer fault.
    return dwRet != 0 && m_lpEvents->IsCancelled() ? ONEJOB_CANCELLED : dwRet;
}

bool COneJob::LinkCancelCheck(void* lpContext)
{
    const COneJob* lpJob = static_cast<const COneJob*>(lpContext);
    // Reply waits are cut only while no printer job is open: inside a copy
    // every exchange runs to its reply (bounded by the link's timeout), so
    // the job can be closed on a stream the printer still follows.
    return !lpJob->m_bPrinterJobOpen && lpJob->m_lpEvents->IsCancelled();
}

COneJob::~COneJob()
{
    MYTRACE("COneJob::~COneJob(0), m_Usb = %p\n", static_cast<void*>(m_Usb.get()));
    m_Usb.reset();
    MYTRACE("COneJob::~COneJob(1), m_Dravo = %p\n", static_cast<void*>(m_Dravo.get()));
    m_Dravo.reset();
    MYTRACE("COneJob::~COneJob(2), m_BmpOrg.bmBits = %p\n", static_cast<void*>(m_BmpOrg.bmBits));
    m_lpBmpOrgBits.reset();
    m_BmpOrg.bmBits = nullptr;
    MYTRACE("COneJob::~COneJob(3), m_lpYMC1 = %p\n", static_cast<void*>(m_lpYMC1.get()));
    m_lpYMC1.reset();
    MYTRACE("COneJob::~COneJob(4), m_lpK1 = %p\n", static_cast<void*>(m_lpK1.get()));
    m_lpK1.reset();
    MYTRACE("COneJob::~COneJob(5), m_lpO1 = %p\n", static_cast<void*>(m_lpO1.get()));
    m_lpO1.reset();
    MYTRACE("COneJob::~COneJob(6), m_lpYMC2 = %p\n", static_cast<void*>(m_lpYMC2.get()));
    m_lpYMC2.reset();
    MYTRACE("COneJob::~COneJob(7), m_lpK2 = %p\n", static_cast<void*>(m_lpK2.get()));
    m_lpK2.reset();
    MYTRACE("COneJob::~COneJob(8), m_lpO2 = %p\n", static_cast<void*>(m_lpO2.get()));
    m_lpO2.reset();
}

void COneJob::ResetCard()
{
    m_lpYMC1.reset();
    m_lpK1.reset();
    m_lpO1.reset();
    m_lpYMC2.reset();
    m_lpK2.reset();
    m_lpO2.reset();
    m_dwTopYMC1 = m_dwBottomYMC1 = m_dwTopK1 = m_dwBottomK1 = m_dwTopO1 = m_dwBottomO1 = 0;
    m_dwTopYMC2 = m_dwBottomYMC2 = m_dwTopK2 = m_dwBottomK2 = m_dwTopO2 = m_dwBottomO2 = 0;
    m_dwPageInSheet = 0;
}

// ------------------------------------------------------------ page pipeline

uint64_t COneJob::SendOnePageData(const tagVORLA_JOB_PROPERTY_CUPS* lpJobProp, const tagBITMAP* lpPage, int nCopies,
                                  int nPageNum, const tagPAGE_PLACEMENT* lpPlacement)
{
    // A page the pipeline cannot read safely is refused before anything is
    // sent for it, and it does not count as received.
    if (!IsPageUsable(lpPage) || (!m_bJobStarted && lpJobProp == nullptr) ||
        (lpPlacement != nullptr && lpPlacement->nCardHeight <= 0)) {
        MYTRACE("COneJob::SendOnePageData(0), page refused, nPageNum = %d,\n", nPageNum);
        return ONEJOB_BAD_PAGE;
    }

    ++m_wPageReceived;
    m_nCopies = static_cast<int16_t>(nCopies);
    MYTRACE("COneJob::SendOnePageData(0), m_wPageReceived = %d, nPageNum = %d,-------\n", m_wPageReceived, nPageNum);

    // First page of the job: settings, working image, readiness checks.
    if (!m_bJobStarted) {
        m_bJobStarted = true;
        m_JobProp = *lpJobProp;
        MYTRACE("m_JobProp:: byRibbonType = %d,\n", m_JobProp.byRibbonType);
        m_dwNeedPageInOneSheet = (m_JobProp.byPrintSide & 0x01) + ((m_JobProp.byPrintSide >> 1) & 0x01);
        MYTRACE("COneJob::SendOnePageData(0), m_dwNeedPageInOneSheet = %d,\n",
                static_cast<int>(m_dwNeedPageInOneSheet));
        // A page placed on the card makes planes of the card's height.
        m_dwPageHeight = static_cast<uint64_t>(lpPlacement != nullptr ? lpPlacement->nCardHeight : lpPage->bmHeight);

        const uint64_t dwSize = 3 * m_dwTphWidth * m_dwPageHeight;
        m_lpBmpOrgBits.reset(new (std::nothrow) uint8_t[dwSize]);
        m_BmpOrg.bmType = 0x5250;
        m_BmpOrg.bmWidth = static_cast<int64_t>(m_dwTphWidth);
        m_BmpOrg.bmHeight = static_cast<int64_t>(m_dwPageHeight);
        m_BmpOrg.bmWidthBytes = static_cast<int64_t>(3 * m_dwTphWidth);
        m_BmpOrg.bmPlanes = 1;
        m_BmpOrg.bmBitsPixel = 24;
        m_BmpOrg.bmBits = m_lpBmpOrgBits.get();
        MYTRACE("COneJob::SendOnePageData(0a), allocate m_BmpOrg, nSize = %d, bmWidth = %d, bmHeight = %d, "
                "bmBits = %p,\n",
                static_cast<int>(dwSize), static_cast<int>(m_BmpOrg.bmWidth), static_cast<int>(m_BmpOrg.bmHeight),
                static_cast<void*>(m_BmpOrg.bmBits));
        if (!m_lpBmpOrgBits)
            return ONEJOB_NO_MEMORY;

        uint64_t dwRet = CheckPrinterStatus();
        MYTRACE("COneJob::SendOnePageData(0b), CheckPrinterStatus() return %d,\n", static_cast<int>(dwRet));
        if (dwRet != 0)
            return CancelOr(dwRet);
        if ((dwRet = CheckCalibrationValue()) != 0)
            return CancelOr(dwRet);
        // The calibration's horizontal offset is trusted within +-100 pixels only.
        m_nOffsetH = m_CaliValue.chUserH;
        if (m_nOffsetH > 100 || m_nOffsetH < -100)
            m_nOffsetH = 0;
        m_lpEvents->OnCheckingRibbon();
        if ((dwRet = CheckRealRibbon()) != 0)
            return CancelOr(dwRet);
    }

    // A job that selects no side never completes a card: its pages are not
    // drawn, so no planes pile up.
    if (m_dwNeedPageInOneSheet == 0) {
        MYTRACE("COneJob::SendOnePageData(0c), no side selected, page %d not drawn,\n", nPageNum);
        return 0;
    }

    ++m_dwPageInSheet;
    const bool bBack = m_dwPageInSheet == 2 || (m_dwNeedPageInOneSheet == 1 && m_JobProp.byPrintSide == 2);
    const uint8_t bySideBit = bBack ? 0x02 : 0x01;
    const bool bRotate = (m_JobProp.byRotate180 & bySideBit) != 0;

    std::unique_ptr<uint8_t[]> lpMask =
        CreateUnprintableArea(m_JobProp.byCardType, m_dwTphWidth, m_dwPageHeight, bBack, m_nOffsetH + 15);
    if (!lpMask)
        return ONEJOB_NO_MEMORY;

    // A turned page is copied with the offset negated, so that it lands on
    // the same place of the card once turned.
    const int32_t nCopyOffset = bRotate ? -m_nOffsetH : m_nOffsetH;
    memset(m_BmpOrg.bmBits, 0xFF, static_cast<size_t>(m_BmpOrg.bmWidthBytes * m_BmpOrg.bmHeight));
    if (lpPlacement != nullptr)
        PlaceBmpOnTphWidth(&m_BmpOrg, lpPage, *lpPlacement, nCopyOffset);
    else
        CopyBmpToTphWidth(&m_BmpOrg, lpPage, nCopyOffset);
    if (m_JobProp.byDebugImages != 0)
        SaveToBmpFile("BmpOrg.bmp", &m_BmpOrg, 300);
    MYTRACE("COneJob::SendOnePageData(1), after CopyBmpToTphWidth(),\n");

    const uint64_t dwImageRet = ApplyImageProcess(&m_BmpOrg, bRotate);
    MYTRACE("COneJob::SendOnePageData(2), ApplyImageProcess() return %d,\n", static_cast<int>(dwImageRet));

    ApplyUnprintableArea(m_BmpOrg.bmBits, lpMask.get(), static_cast<int32_t>(m_BmpOrg.bmWidth),
                         static_cast<int32_t>(m_BmpOrg.bmHeight));

    const uint64_t dwPlaneRet = MakeSidePlanes(bBack, std::move(lpMask));
    if (dwPlaneRet != 0)
        return dwPlaneRet;

    if (m_dwPageInSheet != m_dwNeedPageInOneSheet)
        return dwImageRet;

    // The card is complete: print it, then free its planes whatever happened.
    const uint64_t dwRet = PrintOneCard(m_nCopies);
    MYTRACE("COneJob::SendOnePageData(5), after PrintOneCard(),\n");
    MYTRACE("COneJob::SendOnePageData(5), before delete [] m_lpYMC1 = %p,\n", static_cast<void*>(m_lpYMC1.get()));
    MYTRACE("COneJob::SendOnePageData(5), before delete [] m_lpK1 = %p,\n", static_cast<void*>(m_lpK1.get()));
    MYTRACE("COneJob::SendOnePageData(5), before delete [] m_lpO1 = %p,\n", static_cast<void*>(m_lpO1.get()));
    MYTRACE("COneJob::SendOnePageData(5), before delete [] m_lpYMC2 = %p,\n", static_cast<void*>(m_lpYMC2.get()));
    MYTRACE("COneJob::SendOnePageData(5), before delete [] m_lpK2 = %p,\n", static_cast<void*>(m_lpK2.get()));
    MYTRACE("COneJob::SendOnePageData(5), before delete [] m_lpO2 = %p,\n", static_cast<void*>(m_lpO2.get()));
    ResetCard();
    return CancelOr(dwRet);
}

std::unique_ptr<uint8_t[]> COneJob::MakeTexturePlane(bool bErrorDiffusion)
{
    std::unique_ptr<uint8_t[]> lpK(new (std::nothrow) uint8_t[m_dwTphWidth * m_dwPageHeight]());
    if (!lpK)
        return lpK;
    CMakeTexture Texture;
    const int nRet = Texture.GetResinTexturePrintData(
        m_BmpOrg.bmBits, static_cast<uint64_t>(m_BmpOrg.bmWidth), static_cast<uint64_t>(m_BmpOrg.bmHeight),
        static_cast<uint64_t>(m_BmpOrg.bmWidthBytes), static_cast<uint8_t>(m_BmpOrg.bmBitsPixel), lpK.get(),
        m_dwTphWidth, 8, 128, 2, bErrorDiffusion ? 2 : 0);
    MYTRACE("COneJob::SendOnePageData(4), after GetResinTexturePrintData(), bRet = %d,\n", nRet);
    return lpK;
}

uint64_t COneJob::MakeSidePlanes(bool bBack, std::unique_ptr<uint8_t[]> lpMask)
{
    const uint64_t dwPlane = m_dwTphWidth * m_dwPageHeight;
    const uint8_t bySideBit = bBack ? 0x02 : 0x01;
    const uint8_t byHighBit = bBack ? 0x08 : 0x04;
    const uint8_t byRibbon = m_JobProp.byRibbonType;
    std::unique_ptr<uint8_t[]> lpYMC;
    std::unique_ptr<uint8_t[]> lpK;
    bool bColour = false;

    if (byRibbon == RIBBON_K || byRibbon == RIBBON_KO) {
        // Black-only ribbons always get a black plane, by texture.
        lpK = MakeTexturePlane((m_JobProp.byPrintK & byHighBit) != 0);
        if (!lpK)
            return ONEJOB_NO_MEMORY;
    } else {
        bColour = (m_JobProp.byPrintYMC & bySideBit) != 0;
        const bool bKFromColour = (m_JobProp.byPrintK & bySideBit) != 0;
        const bool bErrorDiffusion = (m_JobProp.byPrintK & byHighBit) != 0;
        const bool bTexture = bKFromColour || bErrorDiffusion || (m_JobProp.byPrintKThreshold & bySideBit) != 0;

        if (bColour && bKFromColour) {
            lpK.reset(new (std::nothrow) uint8_t[dwPlane]());
            if (!lpK)
                return ONEJOB_NO_MEMORY;
            // A pixel whose blue + green + red is at most 50 gets a resin dot.
            ExtractRGBToK(m_BmpOrg.bmBits, lpK.get(), static_cast<uint64_t>(m_BmpOrg.bmWidth),
                          static_cast<uint64_t>(m_BmpOrg.bmHeight), static_cast<uint64_t>(m_BmpOrg.bmWidthBytes),
                          50);
            MYTRACE("COneJob::SendOnePageData(4), after ExtractRGBToK(), lpK = %p, nSize = %d,\n",
                    static_cast<void*>(lpK.get()), static_cast<int>(dwPlane));
        } else if (!bColour && bTexture) {
            lpK = MakeTexturePlane(bErrorDiffusion);
            if (!lpK)
                return ONEJOB_NO_MEMORY;
        }

        if (bColour) {
            lpYMC.reset(new (std::nothrow) uint8_t[3 * dwPlane]());
            if (!lpYMC)
                return ONEJOB_NO_MEMORY;
            ConvertBGR2YMC(m_BmpOrg.bmBits, lpYMC.get(), static_cast<uint64_t>(m_BmpOrg.bmWidth),
                           static_cast<uint64_t>(m_BmpOrg.bmWidthBytes), static_cast<uint64_t>(m_BmpOrg.bmHeight), 0,
                           0, 0);
            MYTRACE("COneJob::SendOnePageData(4), after ConvertBGR2YMC(),\n");
        }
    }

    // The mask doubles as the overcoat, except on a K ribbon (no overcoat
    // panel) and on the back of a YMCKO-type card when the back has no colour.
    const bool bOvercoatRibbon =
        byRibbon == RIBBON_YMCKO || byRibbon == RIBBON_YMCKOK || byRibbon == RIBBON_HALF_YMCKO;
    if (byRibbon == RIBBON_K || (bOvercoatRibbon && bBack && !bColour))
        lpMask.reset();

    if (bBack) {
        m_dwBottomYMC2 = m_dwBottomK2 = m_dwBottomO2 = m_dwPageHeight;
        m_lpYMC2 = std::move(lpYMC);
        m_lpK2 = std::move(lpK);
        m_lpO2 = std::move(lpMask);
    } else {
        m_dwBottomYMC1 = m_dwBottomK1 = m_dwBottomO1 = m_dwPageHeight;
        m_lpYMC1 = std::move(lpYMC);
        m_lpK1 = std::move(lpK);
        m_lpO1 = std::move(lpMask);
    }
    return 0;
}

uint64_t COneJob::EndJob()
{
    if (m_dwPageInSheet == 0 || m_dwPageInSheet >= m_dwNeedPageInOneSheet)
        return 0;
    // A two-sided card whose back page never came: the front alone is printed.
    const uint64_t dwRet = PrintOneCard(m_nCopies);
    MYTRACE("COneJob::EndJob(), after PrintOneCard(),\n");
    m_dwPageInSheet = 0;
    return CancelOr(dwRet);
}

uint64_t COneJob::ApplyImageProcess(tagBITMAP* lpBmp, bool bRotate)
{
    if (!IsPageUsable(lpBmp))
        return ONEJOB_BAD_PAGE;
    const uint64_t dwWidth = static_cast<uint64_t>(lpBmp->bmWidth);
    const uint64_t dwHeight = static_cast<uint64_t>(lpBmp->bmHeight);
    const uint64_t dwStride = static_cast<uint64_t>(lpBmp->bmWidthBytes);

    // The raster delivers red, green, blue; every later stage reads blue,
    // green, red.
    uint8_t* lpRow = lpBmp->bmBits;
    for (uint64_t dwY = 0; dwY < dwHeight; ++dwY, lpRow += dwStride) {
        uint8_t* lpPixel = lpRow;
        for (uint64_t dwX = 0; dwX < dwWidth; ++dwX, lpPixel += 3) {
            const uint8_t byRed = lpPixel[0];
            lpPixel[0] = lpPixel[2];
            lpPixel[2] = byRed;
        }
    }

    if (bRotate)
        RotateImage(lpBmp->bmBits, lpBmp->bmBits, dwStride, dwWidth, dwHeight, dwStride, dwWidth, dwHeight, 180.0f);

    ApplyTableMap(lpBmp, m_JobProp.shBrightness, m_JobProp.shContrast, m_JobProp.shRed, m_JobProp.shGreen,
                  m_JobProp.shBlue, m_JobProp.shGamma, m_JobProp.shSaturation);

    const int64_t nRet = SharpenImage(lpBmp->bmBits, lpBmp->bmBits, dwStride, dwWidth, dwHeight,
                                      static_cast<uint8_t>(m_JobProp.shSharpness & 0xFF));
    MYTRACE("COneJob::ApplyImageProcess(3), SharpenImage() return %d,\n", static_cast<int>(nRet));
    return static_cast<uint64_t>(nRet);
}

// ------------------------------------------------------------ readiness checks

uint64_t COneJob::CheckPrinterStatus()
{
    uint64_t dwPolls = 0;
    for (;;) {
        if (m_lpEvents->IsCancelled())
            return ONEJOB_CANCELLED;
        uint64_t dwStatus = 0;
        const uint64_t dwRet = m_Dravo->CheckDeviceStatus(&dwStatus);
        MYTRACE("COneJob::CheckPrinterStatus(1), dwStatus = %d,\n", static_cast<int>(dwStatus));
        // A wait cut by a cancel is no printer failure.
        if (m_lpEvents->IsCancelled())
            return ONEJOB_CANCELLED;
        if (dwRet != 0) {
            m_lpEvents->OnPrinterState(dwStatus, 0);
            return dwStatus;
        }
        const bool bBusy = m_Dravo->IsBusy(true);
        MYTRACE("COneJob::CheckPrinterStatus(2), bBusy = %d,\n", bBusy ? 1 : 0);
        if (m_lpEvents->IsCancelled())
            return ONEJOB_CANCELLED;
        if (bBusy)
            ++dwPolls;
        m_lpEvents->OnPrinterState(dwStatus, bBusy ? dwPolls : 0);
        if (!bBusy)
            return dwStatus;
        VlPause(1000);
    }
}

uint64_t COneJob::CheckCalibrationValue()
{
    const uint8_t byInputID = m_JobProp.byCardThick;
    const uint8_t byRet = m_Dravo->GetCalibrationValuesCard(byInputID, &m_CaliValue);
    const uint8_t* lpData = nullptr;
    uint64_t dwLen = 0;
    m_Dravo->GetRspData(&lpData, &dwLen);
    MYTRACE("COneJob::CheckCalibrationValue(), byInputID = %d, byRet = 0x%02X,\n", byInputID, byRet);
    MYTRACE("       ::chUserH = %d, chUserV = %d, wUserPrintLen = %d,\n", m_CaliValue.chUserH, m_CaliValue.chUserV,
            m_CaliValue.wUserPrintLen);

    // Without a calibration every panel would go out with 0 lines: a blank
    // card reported as printed. Half-panel ribbons print their fixed 420
    // lines and need no print length.
    if (byRet != DRAVO_RET_DONE)
        return byRet;
    const bool bNoLength = m_CaliValue.wUserPrintLen == 0 && m_JobProp.byRibbonType != RIBBON_HALF_YMCKO;
    if (lpData == nullptr || dwLen < ONEJOB_CALI_BLOCK_BYTES || bNoLength) {
        MYTRACE("COneJob::CheckCalibrationValue(1), unusable calibration, dwLen = %d,\n", static_cast<int>(dwLen));
        return ONEJOB_BAD_CALIBRATION;
    }
    return 0;
}

bool COneJob::IsRibbonAccepted(uint8_t byRibbonType, uint8_t byRealRibbon)
{
    for (const tagRIBBON_ACCEPT& Row : kRibbonAccept) {
        if (Row.byRibbonType != byRibbonType)
            continue;
        for (int n = 0; n < Row.nCodes; ++n) {
            if (Row.byCodes[n] == byRealRibbon)
                return true;
        }
        return false;
    }
    return false;
}

int COneJob::RibbonTypeOfCode(uint8_t byRealRibbon)
{
    for (const tagRIBBON_ACCEPT& Row : kRibbonAccept) {
        for (int n = 0; n < Row.nCodes; ++n) {
            if (Row.byCodes[n] == byRealRibbon)
                return Row.byRibbonType;
        }
    }
    return -1;
}

uint64_t COneJob::CheckRealRibbon()
{
    const uint8_t* lpData = nullptr;
    uint64_t dwLen = 0;

    // The ribbon code is payload byte 2 without its top bit; a reply too
    // short to hold it counts as no ribbon code. A failed exchange says
    // nothing about the ribbon and ends the job with its own code.
    uint8_t byRet = m_Dravo->DoCommand0(EQS_RIBBON_TYPE);
    m_Dravo->GetRspData(&lpData, &dwLen);
    m_byRealRibbon = (byRet == DRAVO_RET_DONE && lpData != nullptr && dwLen >= 3) ? (lpData[2] & 0x7F) : 0;
    MYTRACE("COneJob::CheckRealRibbon(1), byRealRibbon = %d, m_JobProp.byRibbonType = %d,\n", m_byRealRibbon,
            m_JobProp.byRibbonType);
    if (byRet != DRAVO_RET_DONE)
        return byRet;
    uint64_t dwRibbonErr = IsRibbonAccepted(m_JobProp.byRibbonType, m_byRealRibbon) ? 0 : ONEJOB_RIBBON_MISMATCH;

    // The count is asked even for a ribbon that does not fit.
    uint64_t dwRemainCount = 0;
    byRet = m_Dravo->DoCommand0(EQS_RIBBON_COUNT);
    m_Dravo->GetRspData(&lpData, &dwLen);
    if (byRet == DRAVO_RET_DONE && lpData != nullptr)
        dwRemainCount = CDravoCmd::RemainCountOfList(lpData, dwLen);
    MYTRACE("COneJob::CheckRealRibbon(3), dwRemainCount = %d,\n", static_cast<int>(dwRemainCount));
    if (byRet != DRAVO_RET_DONE)
        return byRet;
    m_lpEvents->OnRibbon(m_byRealRibbon, dwRemainCount);

    if (dwRibbonErr == 0 && dwRemainCount == 0)
        dwRibbonErr = ONEJOB_RIBBON_OUT;
    MYTRACE("COneJob::CheckRealRibbon(4), dwRibbonErr = 0x%08X,\n", static_cast<unsigned>(dwRibbonErr));
    return dwRibbonErr;
}

// ------------------------------------------------------------ print sequence

void COneJob::DumpCardPlanes() const
{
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

uint64_t COneJob::PrintOneCard(int /*nCopies*/)
{
    const uint64_t dwW = m_dwTphWidth;
    const uint64_t dwH = m_dwPageHeight;

    if (m_JobProp.byDebugImages != 0)
        DumpCardPlanes();

    // Panel flags and the card format. The front overcoat is never printed:
    // it sets no flag and has no transfer.
    const uint8_t byFront = (m_lpYMC1 ? 0x07 : 0x00) | (m_lpK1 ? 0x10 : 0x00);
    const uint8_t byBack = (m_lpYMC2 ? 0x07 : 0x00) | (m_lpK2 ? 0x10 : 0x00) | (m_lpO2 ? 0x80 : 0x00);
    tagSUBL_FORMAT_CARD Format;
    memset(&Format, 0, sizeof(Format));
    Format.wHeight = m_JobProp.byRibbonType == RIBBON_HALF_YMCKO ? static_cast<uint16_t>(ONEJOB_HALF_PANEL_LINES)
                                                                 : m_CaliValue.wUserPrintLen;
    Format.sbYOffset = m_CaliValue.chUserV;
    Format.bySensorStep = m_CaliValue.byUserSensorStep;
    Format.byColorFrontM = byFront;
    Format.byColorBackM = byBack;
    Format.byPrintMode = 0x10;

    uint64_t dwRet = CheckPrinterStatus();
    MYTRACE("COneJob::PrintOneCard(2), CheckPrinterStatus() return %d,\n", static_cast<int>(dwRet));
    if (dwRet != 0)
        return dwRet;

    // A card with a back needs the flipper.
    if (byBack != 0) {
        const uint8_t* lpData = nullptr;
        uint64_t dwLen = 0;
        const uint8_t byRet = m_Dravo->DoCommand0(EDQ_FLIPPER);
        m_Dravo->GetRspData(&lpData, &dwLen);
        // A failed exchange says nothing about the flipper: its own code.
        if (m_lpEvents->IsCancelled())
            return ONEJOB_CANCELLED;
        if (byRet != DRAVO_RET_DONE)
            return byRet;
        if (lpData == nullptr || dwLen == 0 || (lpData[0] & 0x08) == 0)
            return ONEJOB_NO_FLIPPER;
    }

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

    ++m_dwCardNo;
    for (int nCopy = 0; nCopy < m_nCopies; ++nCopy) {
        dwRet = CheckPrinterStatus();
        MYTRACE("COneJob::PrintOneCard(2a), CheckPrinterStatus() return %d,\n", static_cast<int>(dwRet));
        if (dwRet != 0)
            return dwRet;
        m_lpEvents->OnPrintingCard(m_dwCardNo, nCopy + 1, m_nCopies);
        if (m_lpEvents->IsCancelled())
            return ONEJOB_CANCELLED;

        // The first failed exchange of the copy. Once there is one, or a
        // cancel came, nothing more goes out for the card but what closes
        // the printer job: the end of page when a page was started, and the
        // end of job.
        uint64_t dwCopyErr = 0;
        auto Note = [&dwCopyErr](uint8_t byResult) {
            if (byResult != DRAVO_RET_DONE && dwCopyErr == 0)
                dwCopyErr = byResult;
        };
        auto GoOn = [&]() { return dwCopyErr == 0 && !m_lpEvents->IsCancelled(); };

        uint16_t wJobId = 0;
        m_bPrinterJobOpen = true;
        uint8_t byRet = m_Dravo->StartJob(&wJobId);
        MYTRACE("COneJob::PrintOneCard(3), StartJob() return 0x%02X, wJobId = %d,\n", byRet, wJobId);
        Note(byRet);
        // The card format goes out twice, as the printer expects it.
        if (GoOn()) {
            byRet = m_Dravo->ExtSublimationFormatCard(&Format);
            MYTRACE("COneJob::PrintOneCard(4a1), ExtSublimationFormat() return 0x%02X,\n", byRet);
            Note(byRet);
        }
        if (GoOn()) {
            byRet = m_Dravo->ExtSublimationFormatCard(&Format);
            MYTRACE("COneJob::PrintOneCard(4a2), ExtSublimationFormat() return 0x%02X,\n", byRet);
            Note(byRet);
        }
        if (GoOn()) {
            const uint64_t dwHeatRet = SendHeatingTable();
            if (dwHeatRet != 0 && dwCopyErr == 0)
                dwCopyErr = dwHeatRet;
        }
        bool bPageStarted = false;
        if (GoOn()) {
            byRet = m_Dravo->DoCommand0(EPC_SP);
            MYTRACE("COneJob::PrintOneCard(6), DoCommand0(EPC_SP) return 0x%02X,\n", byRet);
            Note(byRet);
            bPageStarted = true;
        }

        if (bPageStarted) {
            FilePtr lpOutput(m_JobProp.byDebugImages != 0 ? OpenDump("/tmp/output.raw")
                                                          : FilePtr(nullptr, fclose));

            // Half-panel ribbons: the colour panels cover the band of lines
            // that hold dye, at most 420 lines long. Every copy works it out
            // again from the unchanged planes.
            if (m_lpYMC1) {
                if (m_JobProp.byRibbonType == RIBBON_HALF_YMCKO) {
                    SkipBlankLine(m_lpYMC1.get(), dwW, dwH, 3, &m_dwTopYMC1, &m_dwBottomYMC1);
                    if (m_dwBottomYMC1 - m_dwTopYMC1 > ONEJOB_HALF_PANEL_LINES)
                        m_dwBottomYMC1 = m_dwTopYMC1 + ONEJOB_HALF_PANEL_LINES;
                }
                uint16_t wTop = 0;
                const uint16_t wLines = LinesOf(0, &wTop);
                MYTRACE("COneJob::PrintOneCard(6a), byRibbonType = %d, m_dwTopYMC1 = %d, m_dwBottomYMC1 = %d, "
                        "wDataLines = %d,\n",
                        m_JobProp.byRibbonType, static_cast<int>(m_dwTopYMC1), static_cast<int>(m_dwBottomYMC1),
                        wLines);
            }

            // One select command and one data block per present panel, sent
            // straight from the plane buffers. A block whose select failed
            // is not sent: the printer would take it for commands.
            for (const tagPANEL_TRANSFER& Transfer : kTransfers) {
                const uint8_t* lpPlane = lpPlanes[Transfer.nPlane];
                if (lpPlane == nullptr)
                    continue;
                if (!GoOn())
                    break;
                uint16_t wTop = 0;
                const uint16_t wLines = LinesOf(Transfer.nPlane, &wTop);
                const uint8_t* lpBlock = lpPlane + (Transfer.dwPlaneIndex * dwH + wTop) * dwW;
                const uint64_t dwBlockLen = static_cast<uint64_t>(wLines) * dwW;

                byRet = m_Dravo->DoCommand0(Transfer.wSelect);
                MYTRACE(Transfer.lpSelectTrace, byRet);
                Note(byRet);
                if (byRet != DRAVO_RET_DONE)
                    break;
                byRet = m_Dravo->ExtSendExtPrintData(wTop, wLines, lpBlock, dwBlockLen);
                if (Transfer.bDataTraceHasLines)
                    MYTRACE(Transfer.lpDataTrace, wLines, byRet);
                else
                    MYTRACE(Transfer.lpDataTrace, byRet);
                Note(byRet);
                if (lpOutput && dwBlockLen != 0)
                    fwrite(lpBlock, 1, static_cast<size_t>(dwBlockLen), lpOutput.get());
            }
            lpOutput.reset();

            byRet = m_Dravo->DoCommand0(EPC_EP);
            MYTRACE("COneJob::PrintOneCard(13), DoCommand0(EPC_EP) return 0x%02X,\n", byRet);
            Note(byRet);
        }
        byRet = m_Dravo->EndJob(wJobId);
        m_bPrinterJobOpen = false;
        MYTRACE("COneJob::PrintOneCard(14), EndJob() return 0x%02X,\n", byRet);
        // The first failure of the copy is the job's reason; a failed end
        // of job after it is most likely its consequence.
        if (dwCopyErr != 0) {
            MYTRACE("COneJob::PrintOneCard(15), copy %d ended by a failed exchange, dwCopyErr = 0x%02X,\n", nCopy,
                    static_cast<unsigned>(dwCopyErr));
            return dwCopyErr;
        }
        if (byRet != DRAVO_RET_DONE)
            return byRet;
        if (m_lpEvents->IsCancelled())
            return ONEJOB_CANCELLED;
    }
    return 0;
}

uint64_t COneJob::SendHeatingTable()
{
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
        return byRet == DRAVO_RET_DONE ? 0 : byRet;
    }

    // Entries are an item code and the setting's byte. Item code: 0x80 the
    // back, 0x20 a sensitivity (else a density), low bits the panel (0x01 YMC,
    // 0x05 K, 0x04 O, 0x06 resin K).
    uint8_t byBlock[27];
    uint16_t wLen = 0;
    auto Put = [&](uint8_t byItem, int8_t chValue) {
        byBlock[wLen++] = byItem;
        byBlock[wLen++] = static_cast<uint8_t>(chValue);
    };
    byBlock[wLen++] = 0x01;
    byBlock[wLen++] = 0x01;
    if (P.byRibbonType == RIBBON_K) {
        byBlock[wLen++] = 4;
        Put(0x06, P.byDensityFrontRK);
        Put(0x86, P.byDensityBackRK);
        Put(0x26, P.bySensitivityFrontRK);
        Put(0xA6, P.bySensitivityBackRK);
    } else {
        byBlock[wLen++] = 12;
        Put(0x01, P.byDensityFrontYMC);
        Put(0x81, P.byDensityBackYMC);
        Put(0x21, P.bySensitivityFrontYMC);
        Put(0xA1, P.bySensitivityBackYMC);
        Put(0x05, P.byDensityFrontK);
        Put(0x85, P.byDensityBackK);
        Put(0x25, P.bySensitivityFrontK);
        Put(0xA5, P.bySensitivityBackK);
        Put(0x04, P.byDensityFrontO);
        Put(0x84, P.byDensityBackO);
        Put(0x24, P.bySensitivityFrontO);
        Put(0xA4, P.bySensitivityBackO);
    }
    const uint8_t byRet = m_Dravo->DoCmdSendData(EFD_C_CHS, byBlock, wLen);
    MYTRACE("COneJob::SendHeatingTable(), DoCmdSendData(EFD_C_CHS) return 0x%02X,\n", byRet);
    return byRet == DRAVO_RET_DONE ? 0 : byRet;
}
