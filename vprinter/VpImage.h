// Card pictures of the virtual printer: the preview of a printed side
// composed from its panels, one picture per panel, and PNG files for both.
#ifndef VL_VPRINTER_VPIMAGE_H
#define VL_VPRINTER_VPIMAGE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "VpOutDir.h"

// Pixels across the print head: every panel line is this many bytes.
constexpr uint32_t VP_HEAD_WIDTH = 672;

// Panels of one card side, in the order they are laid down.
enum : uint8_t { VP_PANEL_Y = 0, VP_PANEL_M, VP_PANEL_C, VP_PANEL_K, VP_PANEL_O, VP_PANEL_COUNT };

// Names in the report and in picture file names.
extern const char* const VP_SIDE_NAMES[2];                // "front", "back"
extern const char* const VP_PANEL_NAMES[VP_PANEL_COUNT];  // "yellow" ... "overcoat"

// Lines a panel may reach down to: twice the 1,016 lines of a card at the
// head's 300 dpi. A data block beyond them is read past and dropped, and a
// side picture is cut there, so one card holds at most ten panels of
// 2048 x 672 bytes (14 MB) whatever the stream announces.
constexpr uint32_t VP_MAX_LINES = 2048;

// One received panel: lines wStartLine .. wStartLine + wLines - 1 of the
// side, one byte per pixel (0 nothing, 255 full dye, a resin dot, overcoat).
struct tagVP_PANEL {
    bool bPresent = false;
    uint16_t wStartLine = 0;
    uint16_t wLines = 0;
    std::vector<uint8_t> vecData;
};

// Lines of the side picture: the print length, or further if a panel reaches
// further down.
uint32_t VpSideHeight(const tagVP_PANEL* lpPanels, uint16_t wPrintLen);

// Composes the side as the card would look into lpRgb (dwHeight rows of
// VP_HEAD_WIDTH red, green, blue pixels): yellow, magenta and cyan dye are
// taken away from white (cyan from red, magenta from green, yellow from
// blue), then the resin black covers the result in proportion to its value.
// The overcoat is clear and does not change the preview. Lines no panel
// covers stay white; panel bytes beyond the data that came are taken as 0.
void VpComposePreview(const tagVP_PANEL* lpPanels, uint32_t dwHeight, uint8_t* lpRgb);

// One panel as a picture (VP_HEAD_WIDTH × its lines, RGB): each panel in its
// own ink on white; black and overcoat as grey levels, dark where printed.
// Returns the row count drawn (lines for which data came).
uint32_t VpRenderPanel(const tagVP_PANEL& Panel, uint8_t byPanel, std::vector<uint8_t>* lpRgb);

// Writes an 8-bit RGB (3 bytes per pixel) or grey (1 byte) PNG through
// libpng to lpFile (strName names it in a message) and closes the file.
// False with a message on failure.
bool VpWritePng(FILE* lpFile, const std::string& strName, const uint8_t* lpPixels, uint32_t dwWidth, uint32_t dwHeight,
                bool bRgb, std::string* lpError);

// Writes the pictures of one card into lpDir: for each side with a panel,
// card-<n>-<side>.png (the preview, at most VP_MAX_LINES lines) and
// card-<n>-<side>-<panel>.png for each panel. Returns the report's
// "pictures" object (what was written, by side and panel); failures to
// write a preview are added to *lpErrors. Nothing is written when lpDir
// names no folder.
nlohmann::ordered_json VpWriteCardPictures(CVpOutDir* lpDir, const tagVP_PANEL (*lpSides)[VP_PANEL_COUNT],
                                           uint16_t wPrintLen, uint32_t dwCardNo, std::vector<std::string>* lpErrors);

#endif  // VL_VPRINTER_VPIMAGE_H
