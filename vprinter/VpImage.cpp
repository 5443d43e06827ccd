// Preview composition and PNG output of the virtual printer.
#include "VpImage.h"

#include <png.h>

#include <algorithm>
#include <cstring>

namespace {

// The panel byte at (nRow, nCol) of the side, 0 where the panel has none.
inline uint8_t Sample(const tagVP_PANEL& Panel, uint32_t dwRow, uint32_t dwCol) {
    // Absent panels and rows outside wStartLine .. wStartLine + wLines - 1 read as 0. This lets
    // the composer walk the whole side height without checking each panel. The sum is taken in 32
    // bits, so a start of 65535 plus its lines cannot wrap.
    if (!Panel.bPresent || dwRow < Panel.wStartLine || dwRow >= static_cast<uint32_t>(Panel.wStartLine) + Panel.wLines)
        return 0;
    // Example: with wStartLine 4, row 10, column 5 is byte (10 - 4) * 672 + 5 = 4037 of the panel
    // data. dwCol is taken as already below VP_HEAD_WIDTH, which both callers' loops keep.
    const size_t nIndex = static_cast<size_t>(dwRow - Panel.wStartLine) * VP_HEAD_WIDTH + dwCol;
    // When fewer bytes came than wLines lines need, positions past the data read as 0 instead of
    // beyond the vector.
    return nIndex < Panel.vecData.size() ? Panel.vecData[nIndex] : 0;
}

// Writes dwRows rows of RGB pixels as strName in the job folder.
bool WritePicture(CVpOutDir* lpDir, const std::string& strName, const std::vector<uint8_t>& vecRgb, uint32_t dwRows,
                  std::string* lpError) {
    // If the file cannot be made, CreateFile's message stays in lpError and VpWritePng is not
    // called. Otherwise VpWritePng closes the file whether or not it succeeds.
    FILE* lpFile = lpDir->CreateFile(strName, lpError);
    return lpFile &&
           VpWritePng(lpFile, lpDir->Path() + "/" + strName, vecRgb.data(), VP_HEAD_WIDTH, dwRows, true, lpError);
}

}  // namespace

// Indexed by side number, 0 and 1, in VpWriteCardPictures.
const char* const VP_SIDE_NAMES[2] = {"front", "back"};
// Follows the order of the VP_PANEL_ enum, so a panel index picks its own name.
const char* const VP_PANEL_NAMES[VP_PANEL_COUNT] = {"yellow", "magenta", "cyan", "black", "overcoat"};

uint32_t VpSideHeight(const tagVP_PANEL* lpPanels, uint16_t wPrintLen) {
    uint32_t dwHeight = wPrintLen;
    for (int i = 0; i < VP_PANEL_COUNT; ++i)
        if (lpPanels[i].bPresent)
            dwHeight = std::max(dwHeight, static_cast<uint32_t>(lpPanels[i].wStartLine) + lpPanels[i].wLines);
    return dwHeight;
}

// lpRgb must hold dwHeight * VP_HEAD_WIDTH * 3 bytes. The overcoat panel is never sampled here.
void VpComposePreview(const tagVP_PANEL* lpPanels, uint32_t dwHeight, uint8_t* lpRgb) {
    for (uint32_t dwRow = 0; dwRow < dwHeight; ++dwRow) {
        uint8_t* lpOut = lpRgb + static_cast<size_t>(dwRow) * VP_HEAD_WIDTH * 3;
        for (uint32_t dwCol = 0; dwCol < VP_HEAD_WIDTH; ++dwCol, lpOut += 3) {
            const int nY = Sample(lpPanels[VP_PANEL_Y], dwRow, dwCol);
            const int nM = Sample(lpPanels[VP_PANEL_M], dwRow, dwCol);
            const int nC = Sample(lpPanels[VP_PANEL_C], dwRow, dwCol);
            const int nK = Sample(lpPanels[VP_PANEL_K], dwRow, dwCol);
            // Resin lets (255 - K) / 255 of the dyed colour show, rounded to nearest.
            const int nKeep = 255 - nK;
            // Each channel is the white its dye leaves, scaled by the keep factor. Full cyan (255)
            // with no black gives red 0. Undyed white under black 128 gives (255 * 127 + 127) /
            // 255 = 127 in each channel.
            lpOut[0] = static_cast<uint8_t>(((255 - nC) * nKeep + 127) / 255);
            lpOut[1] = static_cast<uint8_t>(((255 - nM) * nKeep + 127) / 255);
            lpOut[2] = static_cast<uint8_t>(((255 - nY) * nKeep + 127) / 255);
        }
    }
}

uint32_t VpRenderPanel(const tagVP_PANEL& Panel, uint8_t byPanel, std::vector<uint8_t>* lpRgb) {
    // Rows are wLines, capped by the whole lines of data that came. Example: 50 lines announced
    // but 20,000 bytes received gives 29, since 29 * 672 = 19,488.
    const uint32_t dwRows = static_cast<uint32_t>(std::min<size_t>(Panel.wLines, Panel.vecData.size() / VP_HEAD_WIDTH));
    // Filling with white first means channels the ink does not take stay at 255.
    lpRgb->assign(static_cast<size_t>(dwRows) * VP_HEAD_WIDTH * 3, 255);
    const size_t nPixels = static_cast<size_t>(dwRows) * VP_HEAD_WIDTH;
    // Which of red, green, blue the panel's ink takes away: yellow takes blue,
    // magenta green, cyan red; black and overcoat take all three.
    const bool abTake[VP_PANEL_COUNT][3] = {
        {false, false, true}, {false, true, false}, {true, false, false}, {true, true, true}, {true, true, true}};
    // A panel index past the table falls back to black's row, which takes all three channels.
    const bool* lpTake = abTake[byPanel < VP_PANEL_COUNT ? byPanel : static_cast<uint8_t>(VP_PANEL_K)];
    uint8_t* lpOut = lpRgb->data();
    for (size_t i = 0; i < nPixels; ++i, lpOut += 3) {
        // What is left is the inverse of coverage: a byte of 200 writes 55 into each taken
        // channel.
        const uint8_t byLeft = static_cast<uint8_t>(255 - Panel.vecData[i]);
        for (int c = 0; c < 3; ++c)
            if (lpTake[c])
                lpOut[c] = byLeft;
    }
    return dwRows;
}

bool VpWritePng(FILE* lpFile, const std::string& strName, const uint8_t* lpPixels, uint32_t dwWidth, uint32_t dwHeight,
                bool bRgb, std::string* lpError) {
    if (dwWidth == 0 || dwHeight == 0) {
        if (lpError)
            *lpError = "empty picture for " + strName;
        fclose(lpFile);
        return false;
    }
    png_image Image;
    memset(&Image, 0, sizeof(Image));
    Image.version = PNG_IMAGE_VERSION;
    Image.width = dwWidth;
    Image.height = dwHeight;
    Image.format = bRgb ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    // Rows are packed with no padding: 672 RGB pixels give a stride of 2016 bytes.
    const png_int_32 nStride = static_cast<png_int_32>(dwWidth * (bRgb ? 3 : 1));
    const bool bWritten = png_image_write_to_stdio(&Image, lpFile, 0, lpPixels, nStride, nullptr) != 0;
    // The reason is copied out of the image struct before that struct is freed.
    const std::string strWhy = bWritten ? "" : Image.message;
    png_image_free(&Image);
    // The file is closed on every path, and a failed close counts as a failure even after a good
    // write.
    if (fclose(lpFile) != 0 || !bWritten) {
        if (lpError)
            *lpError = "cannot write " + strName + (strWhy.empty() ? "" : ": " + strWhy);
        return false;
    }
    return true;
}

nlohmann::ordered_json VpWriteCardPictures(CVpOutDir* lpDir, const tagVP_PANEL (*lpSides)[VP_PANEL_COUNT],
                                           uint16_t wPrintLen, uint32_t dwCardNo, std::vector<std::string>* lpErrors) {
    // Starts as an empty object, so a card with no panels still yields {}.
    nlohmann::ordered_json jPictures = nlohmann::ordered_json::object();
    const std::string strPrefix = "card-" + std::to_string(dwCardNo);
    for (int nSide = 0; nSide < 2; ++nSide) {
        const tagVP_PANEL* lpPanels = lpSides[nSide];
        bool bAny = false;
        for (int nPanel = 0; nPanel < VP_PANEL_COUNT; ++nPanel)
            bAny = bAny || lpPanels[nPanel].bPresent;
        // Each side is checked on its own: a side with no present panel, or an output folder that
        // is not set, writes nothing.
        if (!bAny || !lpDir->IsSet())
            continue;
        std::string strError;
        const std::string strSide = strPrefix + "-" + VP_SIDE_NAMES[nSide];
        // A print length beyond a card's is cut, like the panels.
        const uint32_t dwHeight = std::min(VpSideHeight(lpPanels, wPrintLen), VP_MAX_LINES);
        // Zero only when the print length is 0 and every present panel has 0 lines.
        if (dwHeight != 0) {
            std::vector<uint8_t> vecRgb(static_cast<size_t>(dwHeight) * VP_HEAD_WIDTH * 3);
            VpComposePreview(lpPanels, dwHeight, vecRgb.data());
            if (WritePicture(lpDir, strSide + ".png", vecRgb, dwHeight, &strError))
                jPictures[VP_SIDE_NAMES[nSide]] = strSide + ".png";
            else
                lpErrors->push_back(strError);
        }
        // Each present panel is drawn whatever became of the preview. A panel with no whole line
        // of data writes no file and gets no key.
        for (int nPanel = 0; nPanel < VP_PANEL_COUNT; ++nPanel) {
            if (!lpPanels[nPanel].bPresent)
                continue;
            std::vector<uint8_t> vecRgb;
            const uint32_t dwRows = VpRenderPanel(lpPanels[nPanel], static_cast<uint8_t>(nPanel), &vecRgb);
            const std::string strName = strSide + "-" + VP_PANEL_NAMES[nPanel] + ".png";
            if (dwRows != 0 && WritePicture(lpDir, strName, vecRgb, dwRows, &strError))
                jPictures[std::string(VP_SIDE_NAMES[nSide]) + "_" + VP_PANEL_NAMES[nPanel]] = strName;
        }
    }
    return jPictures;
}
