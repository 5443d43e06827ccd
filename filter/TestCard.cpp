// CTestCard: the two sides of the test card and their raster stream.
#include "TestCard.h"

#include <cstring>
#include <ctime>

#include "MiniFont.h"

namespace {

constexpr uint32_t W = CTestCard::kWidth;
constexpr uint32_t H = CTestCard::kHeight;
constexpr uint32_t kMargin = 24;  // text and steps keep about 2 mm from the edges
const uint8_t kBlack[3] = {0, 0, 0};

// One side being drawn: white to start with.
class CPage {
public:
    CPage() : m_vecRgb(static_cast<size_t>(W) * H * 3, 255) {}

    void Fill(uint32_t nX0, uint32_t nY0, uint32_t nX1, uint32_t nY1, uint8_t byR, uint8_t byG, uint8_t byB) {
        for (uint32_t y = nY0; y < nY1 && y < H; ++y)
            for (uint32_t x = nX0; x < nX1 && x < W; ++x) {
                uint8_t* lp = &m_vecRgb[(static_cast<size_t>(y) * W + x) * 3];
                lp[0] = byR;
                lp[1] = byG;
                lp[2] = byB;
            }
    }
    void Black(uint32_t nX0, uint32_t nY0, uint32_t nX1, uint32_t nY1) { Fill(nX0, nY0, nX1, nY1, 0, 0, 0); }
    void Text(uint32_t nX, uint32_t nY, const std::string& strText, uint32_t nScale) {
        CMiniFont::DrawText(m_vecRgb.data(), W, H, nX, nY, strText.c_str(), nScale, kBlack);
    }
    // Text centred across the card.
    void CentredText(uint32_t nY, const std::string& strText, uint32_t nScale) {
        const uint32_t nWidth = CMiniFont::TextWidth(strText.c_str(), nScale);
        Text(nWidth < W ? (W - nWidth) / 2 : 0, nY, strText, nScale);
    }
    std::vector<uint8_t> Take() { return std::move(m_vecRgb); }

private:
    std::vector<uint8_t> m_vecRgb;
};

// The head's edges: the first and last pixel column and row, with ticks
// every 10 pixels along the long edges (longer every 50), so that what the
// head leaves out at an edge can be counted.
void DrawEdges(CPage& Page) {
    Page.Black(0, 0, W, 1);
    Page.Black(0, H - 1, W, H);
    Page.Black(0, 0, 1, H);
    Page.Black(W - 1, 0, W, H);
    for (uint32_t y = 10; y < H - 1; y += 10) {
        const uint32_t nLen = y % 50 == 0 ? 14 : 6;
        Page.Black(0, y, nLen, y + 1);
        Page.Black(W - nLen, y, W, y + 1);
    }
}

// Colour steps: a row for each of cyan, magenta, yellow, red, green and
// blue from light to full, and a grey scale from white to black.
uint32_t DrawSteps(CPage& Page, uint32_t nTop) {
    struct tagRAMP {
        const char* lpName;
        uint8_t abyTake[3];  // which of red, green, blue the step takes away
    };
    const tagRAMP kRamps[] = {{"C", {1, 0, 0}}, {"M", {0, 1, 0}}, {"Y", {0, 0, 1}},
                              {"R", {0, 1, 1}}, {"G", {1, 0, 1}}, {"B", {1, 1, 0}}};
    constexpr uint32_t kSteps = 10, kRow = 34, kLabel = 26;
    const uint32_t nStepWidth = (W - 2 * kMargin - kLabel) / kSteps;
    uint32_t y = nTop;
    for (const tagRAMP& Ramp : kRamps) {
        Page.Text(kMargin, y + 10, Ramp.lpName, 2);
        for (uint32_t n = 0; n < kSteps; ++n) {
            const uint8_t byLevel = static_cast<uint8_t>(255 - 255 * (n + 1) / kSteps);
            const uint32_t x = kMargin + kLabel + n * nStepWidth;
            Page.Fill(x, y, x + nStepWidth - 2, y + kRow - 4, Ramp.abyTake[0] ? byLevel : 255,
                      Ramp.abyTake[1] ? byLevel : 255, Ramp.abyTake[2] ? byLevel : 255);
        }
        y += kRow;
    }
    // Grey from white (with a thin outline) to black in 11 steps.
    constexpr uint32_t kGreys = 11;
    const uint32_t nGreyWidth = (W - 2 * kMargin) / kGreys;
    for (uint32_t n = 0; n < kGreys; ++n) {
        const uint8_t byGrey = static_cast<uint8_t>(255 - 255 * n / (kGreys - 1));
        const uint32_t x = kMargin + n * nGreyWidth;
        Page.Fill(x, y, x + nGreyWidth - 2, y + 44, byGrey, byGrey, byGrey);
    }
    Page.Black(kMargin, y + 44, kMargin + nGreyWidth - 2, y + 45);
    return y + 56;
}

// Thin lines across the head, 1 to 4 pixels thick, then the ruler: a tick
// every 10 pixels, longer every 50, numbered every 100 from the card's
// left edge, and the card's centre as a long line with arrows. On a printer
// whose horizontal offset is right, the centre line is in the middle of the
// card and the numbers reach both edges alike.
uint32_t DrawLinesAndRuler(CPage& Page, uint32_t nTop) {
    uint32_t y = nTop;
    for (uint32_t nThick = 1; nThick <= 4; ++nThick) {
        Page.Black(0, y, W, y + nThick);
        y += nThick + 9;
    }
    y += 6;
    const uint32_t nBase = y + 40;
    for (uint32_t x = 0; x < W; x += 10) {
        const uint32_t nLen = x % 100 == 0 ? 30 : x % 50 == 0 ? 20 : 10;
        Page.Black(x, nBase - nLen, x + 1, nBase);
        // The centre line runs through the ruler; no number under it.
        if (x % 100 == 0 && x != 0 && (x + 40 < W / 2 || x > W / 2 + 4))
            Page.Text(x + 3, nBase - 30, std::to_string(x), 1);
    }
    Page.Black(0, nBase, W, nBase + 1);
    const uint32_t nCentre = W / 2;
    Page.Black(nCentre, y - 4, nCentre + 1, nBase + 44);
    Page.Text(nCentre - 60, nBase + 12, ">", 2);
    Page.Text(nCentre + 52, nBase + 12, "<", 2);
    Page.Text(nCentre + 12, nBase + 30, "CENTRE", 1);
    return nBase + 52;
}

// A solid black band across the head: a head element that does not heat
// leaves a thin white line through it.
uint32_t DrawHeadBand(CPage& Page, uint32_t nTop) {
    Page.Black(0, nTop, W, nTop + 36);
    return nTop + 46;
}

}  // namespace

constexpr const char CTestCard::kJobOptions[];

CTestCard::CTestCard(const tagTEST_CARD_TEXT& Text) : m_Text(Text) {}

std::vector<uint8_t> CTestCard::Front() const {
    CPage Page;
    DrawEdges(Page);
    Page.CentredText(22, "TEST CARD", 4);
    Page.Text(kMargin, 66, "MODEL   " + m_Text.strModel, 2);
    Page.Text(kMargin, 88, "DRIVER  " + m_Text.strVersion, 2);
    Page.Text(kMargin, 110, "DATE    " + m_Text.strDate, 2);
    uint32_t y = DrawSteps(Page, 140);
    y = DrawLinesAndRuler(Page, y);
    y = DrawHeadBand(Page, y);
    Page.Text(kMargin, y, "BLACK RESIN TEXT 0123456789", 2);
    Page.Text(kMargin, y + 24, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 2);
    Page.Text(kMargin, y + 48, "FINE TEXT: +-.:/()% 0123456789 ABCDEFGHIJKLM", 1);
    return Page.Take();
}

std::vector<uint8_t> CTestCard::Back() const {
    CPage Page;
    DrawEdges(Page);
    Page.CentredText(22, "TEST CARD", 4);
    Page.CentredText(66, "BACK", 3);
    Page.Text(kMargin, 120, "BLACK RESIN TEXT", 3);
    Page.Text(kMargin, 160, "0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ", 1);
    Page.Text(kMargin, 190, "THE OVERCOAT COVERS THIS SIDE:", 2);
    Page.Text(kMargin, 212, "A GLOSSY FINISH EDGE TO EDGE", 2);
    Page.Text(kMargin, 234, "(BUT FOR THE CARD TYPE'S STRIP).", 2);
    const uint32_t y = DrawHeadBand(Page, 290);
    Page.Text(kMargin, y, "MODEL   " + m_Text.strModel, 2);
    Page.Text(kMargin, y + 22, "DRIVER  " + m_Text.strVersion, 2);
    Page.Text(kMargin, y + 44, "DATE    " + m_Text.strDate, 2);
    return Page.Take();
}

bool CTestCard::WriteRaster(int fd, cups_mode_t nMode) const {
    cups_raster_t* lpRaster = cupsRasterOpen(fd, nMode);
    if (lpRaster == nullptr)
        return false;
    cups_page_header2_t Header;
    memset(&Header, 0, sizeof(Header));
    strcpy(Header.MediaClass, "PwgRaster");
    strcpy(Header.cupsPageSizeName, "custom_cr80_54x85.6mm");
    Header.HWResolution[0] = Header.HWResolution[1] = kCardGeometry.dwDpi;
    Header.PageSize[0] = 153;  // 54 mm in points
    Header.PageSize[1] = 243;  // 85.6 mm in points
    Header.ImagingBoundingBox[2] = 153;
    Header.ImagingBoundingBox[3] = 243;
    Header.NumCopies = 1;
    Header.Duplex = CUPS_TRUE;
    Header.cupsWidth = W;
    Header.cupsHeight = H;
    Header.cupsBitsPerColor = 8;
    Header.cupsBitsPerPixel = 24;
    Header.cupsBytesPerLine = W * 3;
    Header.cupsColorOrder = CUPS_ORDER_CHUNKED;
    Header.cupsColorSpace = nMode == CUPS_RASTER_WRITE_PWG ? CUPS_CSPACE_SRGB : CUPS_CSPACE_RGB;
    Header.cupsNumColors = 3;
    // PWG raster counts the pages in the header.
    Header.cupsInteger[0] = 2;
    bool bOk = true;
    for (int nSide = 0; nSide < 2 && bOk; ++nSide) {
        std::vector<uint8_t> vecPage = nSide == 0 ? Front() : Back();
        bOk = cupsRasterWriteHeader2(lpRaster, &Header) != 0 &&
              cupsRasterWritePixels(lpRaster, vecPage.data(), static_cast<unsigned>(vecPage.size())) == vecPage.size();
    }
    cupsRasterClose(lpRaster);
    return bOk;
}

std::string CTestCard::Now() {
    const time_t tNow = time(nullptr);
    struct tm Local;
    char szDate[32] = "";
    if (localtime_r(&tNow, &Local) != nullptr)
        strftime(szDate, sizeof(szDate), "%Y-%m-%d %H:%M", &Local);
    return szDate;
}
