// The ribbon type table and its look-ups.
#include "RibbonTypes.h"

#include <cstring>

namespace {

// Colour list shared by the YMCKO, YMCKOK, HALF_YMCKO, THIRD_YMCKO, YMCBKO and YMCKFO rows, so
// those rows stay alike when it is edited.
constexpr const char kColourPanels[] = "#00FFFF#FF00FF#FFFF00#000000";
// Shared by the K, KO, BO and BFO rows.
constexpr const char kBlack[] = "#000000";

// Half-panel ribbons print the colour panels over at most this many lines.
constexpr uint16_t kHalfPanelLines = 420;

// A ribbon type code without a row: fits no printer ribbon.
const tagRIBBON_TYPE kUnknownRibbon = {0xFF, "", {0, 0, 0}, 0, false, RIBBON_OVERCOAT_EVERY_SIDE, 0, RIBBON_HEAT_PANELS,
                                       "",   ""};

}  // namespace

// YMCO, GOLD, SILVER and WHITE fit no printer ribbon: a job that asks for
// them ends with "Ribbon type mismatch!".
const tagRIBBON_TYPE kRibbonTypes[] = {
    // type, text, printer codes, n, black only, overcoat, half-panel lines, heating, colours, dialog text
    {RIBBON_YMCKO,
     "YMCKO",
     {0x01, 0x21, 0x24},
     3,
     false,
     RIBBON_OVERCOAT_COLOUR_BACK,
     0,
     RIBBON_HEAT_PANELS,
     kColourPanels,
     "YMCKO (color, black, overcoat)"},
    {RIBBON_K, "K", {0x02, 0x09, 0x23}, 3, true, RIBBON_OVERCOAT_NONE, 0, RIBBON_HEAT_RESIN, kBlack, "K (black resin)"},
    {RIBBON_YMCO,
     "YMCO",
     {0, 0, 0},
     0,
     false,
     RIBBON_OVERCOAT_EVERY_SIDE,
     0,
     RIBBON_HEAT_PANELS,
     "#00FFFF#FF00FF#FFFF00",
     "YMCO"},
    {RIBBON_KO,
     "KO",
     {0x07, 0x33, 0x34},
     3,
     true,
     RIBBON_OVERCOAT_EVERY_SIDE,
     0,
     RIBBON_HEAT_PANELS,
     kBlack,
     "KO (black resin, overcoat)"},
    {RIBBON_YMCKOK,
     "YMCKOK",
     {0x08, 0x25, 0x26},
     3,
     false,
     RIBBON_OVERCOAT_COLOUR_BACK,
     0,
     RIBBON_HEAT_PANELS,
     kColourPanels,
     "YMCKOK (color, black, overcoat, black)"},
    {RIBBON_HALF_YMCKO,
     "HALF_YMCKO",
     {0x0B, 0x27, 0x28},
     3,
     false,
     RIBBON_OVERCOAT_COLOUR_BACK,
     kHalfPanelLines,
     RIBBON_HEAT_PANELS,
     kColourPanels,
     "Half-panel YMCKO"},
    {RIBBON_GOLD, "GOLD", {0, 0, 0}, 0, false, RIBBON_OVERCOAT_EVERY_SIDE, 0, RIBBON_HEAT_PANELS, "#FFD700", "GOLD"},
    {RIBBON_SILVER,
     "SILVER",
     {0, 0, 0},
     0,
     false,
     RIBBON_OVERCOAT_EVERY_SIDE,
     0,
     RIBBON_HEAT_PANELS,
     "#C0C0C0",
     "SILVER"},
    {RIBBON_WHITE, "WHITE", {0, 0, 0}, 0, false, RIBBON_OVERCOAT_EVERY_SIDE, 0, RIBBON_HEAT_PANELS, "#FFFFFF", "WHITE"},
    {RIBBON_THIRD_YMCKO,
     "THIRD_YMCKO",
     {0x29, 0x2A, 0},
     2,
     false,
     RIBBON_OVERCOAT_EVERY_SIDE,
     0,
     RIBBON_HEAT_PANELS,
     kColourPanels,
     "Third-panel YMCKO"},
    {RIBBON_YMCBKO,
     "YMCBKO",
     {0x31, 0x32, 0},
     2,
     false,
     RIBBON_OVERCOAT_EVERY_SIDE,
     0,
     RIBBON_HEAT_PANELS,
     kColourPanels,
     "YMCBKO"},
    {RIBBON_BO, "BO", {0x2D, 0x2E, 0}, 2, false, RIBBON_OVERCOAT_EVERY_SIDE, 0, RIBBON_HEAT_PANELS, kBlack, "BO"},
    {RIBBON_YMCKFO,
     "YMCKFO",
     {0x2F, 0x30, 0},
     2,
     false,
     RIBBON_OVERCOAT_EVERY_SIDE,
     0,
     RIBBON_HEAT_PANELS,
     kColourPanels,
     "YMCKFO"},
    {RIBBON_BFO, "BFO", {0x35, 0x36, 0}, 2, false, RIBBON_OVERCOAT_EVERY_SIDE, 0, RIBBON_HEAT_PANELS, kBlack, "BFO"},
};

// The count comes from the array's size, so a row added to kRibbonTypes needs no other change.
// Every look-up below loops to this bound.
size_t RibbonTypeCount() {
    return sizeof(kRibbonTypes) / sizeof(kRibbonTypes[0]);
}

// Linear search by type code. The first matching row wins, so a duplicated code would hide the
// later row.
const tagRIBBON_TYPE& RibbonTypeOf(uint8_t byRibbonType) {
    for (size_t n = 0; n < RibbonTypeCount(); ++n) {
        if (kRibbonTypes[n].byRibbonType == byRibbonType)
            return kRibbonTypes[n];
    }
    // An unknown code gets kUnknownRibbon, not null, so callers can read its fields without a
    // check. Its zero half-panel lines make CardFormat fall back to the user print length, and its
    // zero code count makes IsRibbonAccepted refuse every reported ribbon.
    return kUnknownRibbon;
}

// Unlike RibbonTypeOf, this gives null for a null text or for a text no row has. strcmp makes the
// match exact and case-sensitive, so "ymcko" finds nothing.
const tagRIBBON_TYPE* RibbonTypeOfText(const char* lpText) {
    if (lpText == nullptr)
        return nullptr;
    for (size_t n = 0; n < RibbonTypeCount(); ++n) {
        if (std::strcmp(lpText, kRibbonTypes[n].lpText) == 0)
            return &kRibbonTypes[n];
    }
    return nullptr;
}

// Maps a code the printer reports to the first row that accepts it. Rows with a code count of 0
// (YMCO, GOLD, SILVER, WHITE) can never be found this way.
const tagRIBBON_TYPE* RibbonTypeOfCode(uint8_t byRealRibbon) {
    for (size_t n = 0; n < RibbonTypeCount(); ++n) {
        if (IsRibbonAccepted(kRibbonTypes[n].byRibbonType, byRealRibbon))
            return &kRibbonTypes[n];
    }
    return nullptr;
}

// Only the first nCodes entries are compared. The zero filling the third slot of a two-code row,
// such as THIRD_YMCKO's, therefore never accepts a reported code of 0.
bool IsRibbonAccepted(uint8_t byRibbonType, uint8_t byRealRibbon) {
    const tagRIBBON_TYPE& Row = RibbonTypeOf(byRibbonType);
    for (size_t n = 0; n < Row.nCodes; ++n) {
        if (Row.byCodes[n] == byRealRibbon)
            return true;
    }
    return false;
}
