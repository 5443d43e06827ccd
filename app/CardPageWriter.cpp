// Card pages to the printer's driver (see CardPageWriter.h).
#include "CardPageWriter.h"

#include <cstring>

CCardPageWriter::CCardPageWriter(pappl_job_t* lpJob, pappl_device_t* lpDevice, pappl_pr_options_t* lpOptions)
    : m_lpJob(lpJob), m_lpDevice(lpDevice), m_lpOptions(lpOptions) {
    // Zeroing first makes any callback the driver does not set read as null, which Start checks.
    memset(&m_Driver, 0, sizeof(m_Driver));
    papplPrinterGetDriverData(papplJobGetPrinter(lpJob), &m_Driver);
}

CCardPageWriter::~CCardPageWriter() {
    // A job still started at destruction is ended as failed.
    if (m_bStarted)
        Finish(false);
}

CPicturePlacement CCardPageWriter::Placement() const {
    const cups_page_header2_t& Header = m_lpOptions->header;
    // The placement works in the card's pixels and its vertical resolution.
    return CPicturePlacement(Header.cupsWidth, Header.cupsHeight, Header.HWResolution[1]);
}

ePictureScaling CCardPageWriter::Scaling() const {
    switch (m_lpOptions->print_scaling) {
    case PAPPL_SCALING_NONE: return ePictureScaling::None;
    // "auto" fills the card, as the spooler's image prefilter does.
    case PAPPL_SCALING_AUTO:
    case PAPPL_SCALING_FILL: return ePictureScaling::Fill;
    default: return ePictureScaling::Fit;
    }
}

ePictureTurn CCardPageWriter::Turn() const {
    switch (m_lpOptions->orientation_requested) {
    case IPP_ORIENT_PORTRAIT: return ePictureTurn::None;
    case IPP_ORIENT_LANDSCAPE: return ePictureTurn::Left;
    case IPP_ORIENT_REVERSE_LANDSCAPE: return ePictureTurn::Right;
    case IPP_ORIENT_REVERSE_PORTRAIT: return ePictureTurn::Half;
    default: return ePictureTurn::Auto;
    }
}

bool CCardPageWriter::Start() {
    // All five raster callbacks are required. m_bStarted becomes true only when rstartjob_cb
    // succeeds, so rendjob_cb is called only for a started job.
    if (!m_Driver.rstartjob_cb || !m_Driver.rstartpage_cb || !m_Driver.rwriteline_cb || !m_Driver.rendpage_cb ||
        !m_Driver.rendjob_cb)
        return false;
    m_bStarted = m_Driver.rstartjob_cb(m_lpJob, m_lpOptions, m_lpDevice);
    return m_bStarted;
}

// Example at 300 dpi (0.24 pt per pixel) with a 638 x 1011 card and a box at left 19, top 10, 600
// x 991: the page is 153.12 x 242.64 pt, and the box spans 4.56 to 148.56 pt across and 2.4 to
// 240.24 pt up.
cups_page_header2_t CCardPageWriter::BoxHeader(const tagPICTURE_BOX& Box) const {
    cups_page_header2_t Header = m_lpOptions->header;
    if (Box.nWidth == 0 || Box.nHeight == 0 || (Box.nWidth == Header.cupsWidth && Box.nHeight == Header.cupsHeight))
        return Header;
    const double dPointsX = 72.0 / Header.HWResolution[0], dPointsY = 72.0 / Header.HWResolution[1];
    // The card in points from its pixels, so the filter finds the same
    // pixels again; the box counts from the card's lower left corner.
    Header.cupsPageSize[0] = static_cast<float>(Header.cupsWidth * dPointsX);
    Header.cupsPageSize[1] = static_cast<float>(Header.cupsHeight * dPointsY);
    Header.cupsImagingBBox[0] = static_cast<float>(Box.nLeft * dPointsX);
    // The box counts rows from the top, but the bounding box counts from the bottom, hence the
    // flip.
    Header.cupsImagingBBox[1] = static_cast<float>((Header.cupsHeight - Box.nTop - Box.nHeight) * dPointsY);
    Header.cupsImagingBBox[2] = static_cast<float>((Box.nLeft + Box.nWidth) * dPointsX);
    Header.cupsImagingBBox[3] = static_cast<float>((Header.cupsHeight - Box.nTop) * dPointsY);
    for (int i = 0; i < 4; ++i)
        Header.ImagingBoundingBox[i] = static_cast<unsigned>(Header.cupsImagingBBox[i] + 0.5f);
    // Assumes whole bytes per pixel (8 or 24 bits), as WritePage produces.
    Header.cupsBytesPerLine = Box.nWidth * (Header.cupsBitsPerPixel / 8u);
    Header.cupsWidth = Box.nWidth;
    Header.cupsHeight = Box.nHeight;
    return Header;
}

bool CCardPageWriter::WritePage(const std::vector<uint8_t>& vecRgb, const tagPICTURE_BOX& Box) {
    const cups_page_header2_t Card = m_lpOptions->header;
    const size_t nCardWidth = Card.cupsWidth;
    // vecRgb must be the whole card as RGB, three bytes per pixel, whatever the box.
    if (!m_bStarted || papplJobIsCanceled(m_lpJob) || vecRgb.size() != nCardWidth * Card.cupsHeight * 3u)
        return false;
    const cups_page_header2_t Header = BoxHeader(Box);
    // The offsets apply only when BoxHeader actually cropped to the box.
    const size_t nLeft = Header.cupsWidth == Card.cupsWidth ? 0 : Box.nLeft;
    const size_t nTop = Header.cupsHeight == Card.cupsHeight ? 0 : Box.nTop;
    const size_t nWidth = Header.cupsWidth;
    // The driver reads the page's size from the options' header.
    m_lpOptions->header = Header;
    ++m_nPage;
    const bool bPage = m_Driver.rstartpage_cb(m_lpJob, m_lpOptions, m_lpDevice, m_nPage);
    bool bOk = bPage;
    const bool bGray = Header.cupsBitsPerPixel == 8;
    m_vecLine.assign(bGray ? nWidth : 0u, 0);
    for (unsigned y = 0; bOk && y < Header.cupsHeight; ++y) {
        const uint8_t* lpRgb = vecRgb.data() + ((nTop + y) * nCardWidth + nLeft) * 3u;
        // Monochrome pages are grey lines, weighted as the spooler's image
        // prefilter makes grey (31 % red, 61 % green, 8 % blue).
        for (size_t x = 0; bGray && x < nWidth; ++x)
            m_vecLine[x] =
                static_cast<uint8_t>((lpRgb[3 * x] * 31u + lpRgb[3 * x + 1] * 61u + lpRgb[3 * x + 2] * 8u) / 100u);
        // For a pure red pixel, 255 * 31 / 100 gives grey 79.
        bOk = m_Driver.rwriteline_cb(m_lpJob, m_lpOptions, m_lpDevice, y, bGray ? m_vecLine.data() : lpRgb);
    }
    // rendpage_cb is called only when rstartpage_cb succeeded, even after a failed line.
    if (bPage)
        bOk = m_Driver.rendpage_cb(m_lpJob, m_lpOptions, m_lpDevice, m_nPage) && bOk;
    // The card's header is restored, so the next page crops from the whole card again.
    m_lpOptions->header = Card;
    if (bOk)
        papplJobSetImpressionsCompleted(m_lpJob, 1);
    return bOk;
}

bool CCardPageWriter::Finish(bool bOk) {
    if (!m_bStarted)
        return false;
    // The flag is cleared before the callback, so a second Finish or the destructor cannot end the
    // job twice.
    m_bStarted = false;
    return m_Driver.rendjob_cb(m_lpJob, m_lpOptions, m_lpDevice) && bOk;
}
