// The job engine's page pipeline: each raster page is placed at print-head
// width, run through the image chain, masked and split into the panel
// planes of its card side; a complete card goes to the print sequence.
#include "OneJob.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "ClrCvt.h"
#include "ImageFn.h"
#include "MakeTexture.h"
#include "PixelOrder.h"
#include "TableMaping.h"
#include "Util0.h"
#include "VLRot.h"
#include "VLSharpen.h"

namespace {

// A page the pipeline can read without overrunning it: 24 bits per pixel,
// a size that is not empty and rows that hold the whole width.
bool IsPageUsable(const tagBITMAP* lpPage) {
    return lpPage != nullptr && lpPage->bmBits != nullptr && lpPage->bmBitsPixel == 24 && lpPage->bmWidth > 0 &&
           lpPage->bmHeight > 0 && lpPage->bmWidthBytes >= 3 * lpPage->bmWidth;
}

}  // namespace

uint64_t COneJob::SendOnePageData(const tagVORLA_JOB_PROPERTY_CUPS* lpJobProp, const tagBITMAP* lpPage, int nCopies,
                                  int nPageNum, const tagPAGE_PLACEMENT* lpPlacement) {
    // A page the pipeline cannot read safely is refused before anything is
    // sent for it, and it does not count as received.
    if (!IsPageUsable(lpPage) || (!m_bJobStarted && lpJobProp == nullptr) ||
        (lpPlacement != nullptr && lpPlacement->nCardHeight <= 0)) {
        MYTRACE("COneJob::SendOnePageData(0), page refused, nPageNum = %d,\n", nPageNum);
        return VL_BAD_DATA;
    }

    ++m_wPageReceived;
    m_nCopies = static_cast<int16_t>(nCopies);
    MYTRACE("COneJob::SendOnePageData(0), m_wPageReceived = %d, nPageNum = %d,-------\n", m_wPageReceived, nPageNum);

    // First page of the job: settings, working image, readiness checks.
    if (!m_bJobStarted) {
        const uint64_t dwRet = BeginJob(lpJobProp, lpPage, lpPlacement);
        if (dwRet != 0)
            return dwRet;
    }

    // A job that selects no side never completes a card: its pages are not
    // drawn, so no planes pile up.
    if (m_dwNeedPageInOneSheet == 0) {
        MYTRACE("COneJob::SendOnePageData(0c), no side selected, page %d not drawn,\n", nPageNum);
        return 0;
    }

    ++m_dwPageInSheet;
    if (m_dwPageInSheet == 1)
        m_nCardFirstPage = nPageNum;
    m_nCardLastPage = nPageNum;
    const bool bBack = m_dwPageInSheet == 2 || (m_dwNeedPageInOneSheet == 1 && m_JobProp.byPrintSide == 2);
    const uint8_t bySideBit = bBack ? 0x02 : 0x01;
    const bool bRotate = (m_JobProp.byRotate180 & bySideBit) != 0;

    // The mask fills every byte of its plane.
    std::unique_ptr<uint8_t[]> lpMask = m_Planes.Take(m_dwTphWidth * m_dwPageHeight, false);
    if (!lpMask)
        return VL_NO_MEMORY;
    FillUnprintableArea(lpMask.get(), m_JobProp.byCardType, m_dwTphWidth, m_dwPageHeight, bBack, m_nOffsetH + 15);

    // A turned page is copied with the offset negated, so that it lands on
    // the same place of the card once turned.
    const int32_t nCopyOffset = bRotate ? -m_nOffsetH : m_nOffsetH;
    DrawPage(lpPage, lpPlacement, nCopyOffset);
    if (m_JobProp.byDebugImages != 0)
        SaveToBmpFile("BmpOrg.bmp", &m_BmpOrg, 300);
    MYTRACE("COneJob::SendOnePageData(1), after CopyBmpToTphWidth(),\n");

    // Resin is decided on the pixels before the sharpening, whose dark rim
    // would give dark grey shapes a resin outline.
    std::unique_ptr<uint8_t[]> lpDark;
    if (TakesBlackFromColour(bySideBit) && !(lpDark = m_Planes.Take(m_dwTphWidth * m_dwPageHeight, true)))
        return VL_NO_MEMORY;
    const uint64_t dwImageRet = ApplyImageProcess(&m_BmpOrg, bRotate, lpDark.get());
    MYTRACE("COneJob::SendOnePageData(2), ApplyImageProcess() return %d,\n", static_cast<int>(dwImageRet));
    // The card around a placed page is no part of it: it stays blank
    // whatever the adjustments made of its white.
    if (lpPlacement != nullptr)
        WhitenAroundPlacedPage(&m_BmpOrg, lpPage, *lpPlacement, nCopyOffset, bRotate);

    ApplyUnprintableArea(m_BmpOrg.bmBits, lpMask.get(), static_cast<int32_t>(m_BmpOrg.bmWidth),
                         static_cast<int32_t>(m_BmpOrg.bmHeight));

    const uint64_t dwPlaneRet = MakeSidePlanes(bBack, std::move(lpMask), std::move(lpDark));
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

uint64_t COneJob::BeginJob(const tagVORLA_JOB_PROPERTY_CUPS* lpJobProp, const tagBITMAP* lpPage,
                           const tagPAGE_PLACEMENT* lpPlacement) {
    m_bJobStarted = true;
    m_JobProp = *lpJobProp;
    MYTRACE("m_JobProp:: byRibbonType = %d,\n", m_JobProp.byRibbonType);
    m_dwNeedPageInOneSheet = (m_JobProp.byPrintSide & 0x01) + ((m_JobProp.byPrintSide >> 1) & 0x01);
    MYTRACE("COneJob::SendOnePageData(0), m_dwNeedPageInOneSheet = %d,\n", static_cast<int>(m_dwNeedPageInOneSheet));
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
        return VL_NO_MEMORY;

    // The job's first exchange waits for the printer as long as it
    // takes: a printer that is off or not reachable yet gets its query
    // once the backend reaches it, and answers it then.
    m_Dravo->WaitPatientlyForNextReply(ONEJOB_FIRST_REPLY_NOTICE_MS, &COneJob::OnFirstReplyWait, this);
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
    return 0;
}

void COneJob::DrawPage(const tagBITMAP* lpPage, const tagPAGE_PLACEMENT* lpPlacement, int32_t nCopyOffset) {
    // A page copied across the head writes every byte of its rows, so only
    // the rows below it are whitened; otherwise the whole image is.
    const uint64_t dwImageBytes = static_cast<uint64_t>(m_BmpOrg.bmWidthBytes * m_BmpOrg.bmHeight);
    if (lpPlacement == nullptr && lpPage->bmWidth > 0 && CopyBmpToTphWidth(&m_BmpOrg, lpPage, nCopyOffset)) {
        const uint64_t dwCopied =
            static_cast<uint64_t>(std::min(lpPage->bmHeight, m_BmpOrg.bmHeight) * m_BmpOrg.bmWidthBytes);
        memset(m_BmpOrg.bmBits + dwCopied, 0xFF, static_cast<size_t>(dwImageBytes - dwCopied));
    } else {
        memset(m_BmpOrg.bmBits, 0xFF, static_cast<size_t>(dwImageBytes));
        if (lpPlacement != nullptr)
            PlaceBmpOnTphWidth(&m_BmpOrg, lpPage, *lpPlacement, nCopyOffset);
        else
            CopyBmpToTphWidth(&m_BmpOrg, lpPage, nCopyOffset);
    }
}

std::unique_ptr<uint8_t[]> COneJob::MakeTexturePlane(bool bErrorDiffusion) {
    // The grey conversion writes every byte of the plane before the texture.
    std::unique_ptr<uint8_t[]> lpK = m_Planes.Take(m_dwTphWidth * m_dwPageHeight, false);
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

bool COneJob::TakesBlackFromColour(uint8_t bySideBit) const {
    return !RibbonTypeOf(m_JobProp.byRibbonType).bBlackOnly && (m_JobProp.byPrintYMC & bySideBit) != 0 &&
           (m_JobProp.byPrintK & bySideBit) != 0;
}

uint64_t COneJob::MakeSidePlanes(bool bBack, std::unique_ptr<uint8_t[]> lpMask, std::unique_ptr<uint8_t[]> lpDark) {
    const uint64_t dwPlane = m_dwTphWidth * m_dwPageHeight;
    const uint8_t bySideBit = bBack ? 0x02 : 0x01;
    const uint8_t byHighBit = bBack ? 0x08 : 0x04;
    const tagRIBBON_TYPE& Ribbon = RibbonTypeOf(m_JobProp.byRibbonType);
    std::unique_ptr<uint8_t[]> lpYMC;
    std::unique_ptr<uint8_t[]> lpK;
    bool bColour = false;

    if (Ribbon.bBlackOnly) {
        // Black-only ribbons always get a black plane, by texture.
        lpK = MakeTexturePlane((m_JobProp.byPrintK & byHighBit) != 0);
        if (!lpK)
            return VL_NO_MEMORY;
    } else {
        bColour = (m_JobProp.byPrintYMC & bySideBit) != 0;
        const bool bKFromColour = (m_JobProp.byPrintK & bySideBit) != 0;
        const bool bErrorDiffusion = (m_JobProp.byPrintK & byHighBit) != 0;
        const bool bTexture = bKFromColour || bErrorDiffusion || (m_JobProp.byPrintKThreshold & bySideBit) != 0;

        if (bColour && bKFromColour) {
            lpK = m_Planes.Take(dwPlane, true);  // only dark pixels are written
            if (!lpK || !lpDark)
                return VL_NO_MEMORY;
            // A pixel whose blue + green + red is at most 50 gets a resin
            // dot, when it was that dark before the sharpening too; the
            // pixels whitened since (unprintable areas, the card around a
            // placed page) get none.
            ExtractRGBToK(m_BmpOrg.bmBits, lpK.get(), static_cast<uint64_t>(m_BmpOrg.bmWidth),
                          static_cast<uint64_t>(m_BmpOrg.bmHeight), static_cast<uint64_t>(m_BmpOrg.bmWidthBytes), 50);
            IntersectPlanes(lpK.get(), lpDark.get(), dwPlane);
            m_Planes.Give(std::move(lpDark));
            MYTRACE("COneJob::SendOnePageData(4), after ExtractRGBToK(), lpK = %p, nSize = %d,\n",
                    static_cast<void*>(lpK.get()), static_cast<int>(dwPlane));
        } else if (!bColour && bTexture) {
            lpK = MakeTexturePlane(bErrorDiffusion);
            if (!lpK)
                return VL_NO_MEMORY;
        }

        if (bColour) {
            // The conversion writes every byte of rows padded to 4 bytes; only
            // a width that needs padding leaves bytes to clear.
            lpYMC = m_Planes.Take(3 * dwPlane, (m_dwTphWidth & 3) != 0);
            if (!lpYMC)
                return VL_NO_MEMORY;
            ConvertBGR2YMC(m_BmpOrg.bmBits, lpYMC.get(), static_cast<uint64_t>(m_BmpOrg.bmWidth),
                           static_cast<uint64_t>(m_BmpOrg.bmWidthBytes), static_cast<uint64_t>(m_BmpOrg.bmHeight), 0, 0,
                           0);
            MYTRACE("COneJob::SendOnePageData(4), after ConvertBGR2YMC(),\n");
        }
    }

    // The mask doubles as the overcoat, except on a ribbon without an
    // overcoat panel and, for ribbons that coat only a coloured back, on a
    // back without colour.
    if (Ribbon.byOvercoat == RIBBON_OVERCOAT_NONE ||
        (Ribbon.byOvercoat == RIBBON_OVERCOAT_COLOUR_BACK && bBack && !bColour))
        m_Planes.Give(std::move(lpMask));
    // The front's overcoat is never printed; only the debug dump shows it.
    // Without the dump its plane goes back at once, and the back side's
    // mask takes it instead of a plane of its own.
    if (!bBack && m_JobProp.byDebugImages == 0)
        m_Planes.Give(std::move(lpMask));

    // Planes a side still held (a side drawn twice) go back to the pool.
    auto Store = [this](std::unique_ptr<uint8_t[]>& lpSlot, std::unique_ptr<uint8_t[]> lpPlane) {
        m_Planes.Give(std::move(lpSlot));
        lpSlot = std::move(lpPlane);
    };
    if (bBack) {
        m_dwBottomYMC2 = m_dwBottomK2 = m_dwBottomO2 = m_dwPageHeight;
        Store(m_lpYMC2, std::move(lpYMC));
        Store(m_lpK2, std::move(lpK));
        Store(m_lpO2, std::move(lpMask));
    } else {
        m_dwBottomYMC1 = m_dwBottomK1 = m_dwBottomO1 = m_dwPageHeight;
        Store(m_lpYMC1, std::move(lpYMC));
        Store(m_lpK1, std::move(lpK));
        Store(m_lpO1, std::move(lpMask));
    }
    return 0;
}

uint64_t COneJob::EndJob() {
    if (m_dwPageInSheet == 0 || m_dwPageInSheet >= m_dwNeedPageInOneSheet)
        return 0;
    // A two-sided card whose back page never came: the front alone is printed.
    const uint64_t dwRet = PrintOneCard(m_nCopies);
    MYTRACE("COneJob::EndJob(), after PrintOneCard(),\n");
    m_dwPageInSheet = 0;
    return CancelOr(dwRet);
}

uint64_t COneJob::ApplyImageProcess(tagBITMAP* lpBmp, bool bRotate, uint8_t* lpDark) {
    if (!IsPageUsable(lpBmp))
        return VL_BAD_DATA;
    const uint64_t dwWidth = static_cast<uint64_t>(lpBmp->bmWidth);
    const uint64_t dwHeight = static_cast<uint64_t>(lpBmp->bmHeight);
    const uint64_t dwStride = static_cast<uint64_t>(lpBmp->bmWidthBytes);

    // The raster delivers red, green, blue; every later stage reads blue,
    // green, red.
    SwapRedBlue(lpBmp->bmBits, dwWidth, dwHeight, dwStride);

    if (bRotate)
        RotateImage(lpBmp->bmBits, lpBmp->bmBits, dwStride, dwWidth, dwHeight, dwStride, dwWidth, dwHeight, 180.0f);

    ApplyTableMap(lpBmp, m_JobProp.shBrightness, m_JobProp.shContrast, m_JobProp.shRed, m_JobProp.shGreen,
                  m_JobProp.shBlue, m_JobProp.shGamma, m_JobProp.shSaturation);

    if (lpDark != nullptr)
        ExtractRGBToK(lpBmp->bmBits, lpDark, dwWidth, dwHeight, dwStride, 50);
    const int64_t nRet = SharpenImage(lpBmp->bmBits, lpBmp->bmBits, dwStride, dwWidth, dwHeight,
                                      static_cast<uint8_t>(m_JobProp.shSharpness & 0xFF));
    MYTRACE("COneJob::ApplyImageProcess(3), SharpenImage() return %d,\n", static_cast<int>(nRet));
    return static_cast<uint64_t>(nRet);
}
