// The ribbon types a job can ask for: one row per type with everything the
// settings, the readiness checks and the print sequence need to know of it.
// A new ribbon type is one row of kRibbonTypes (RibbonTypes.cpp) and its code
// below; the PPD's RibbonType choices and its black-only constraints are
// generated from the rows (ppd/gen).
#ifndef VL_JOB_RIBBONTYPES_H
#define VL_JOB_RIBBONTYPES_H

#include <cstddef>
#include <cstdint>

// Ribbon type codes carried in byRibbonType.
enum : uint8_t {
    RIBBON_YMCKO = 0,
    RIBBON_K = 1,
    RIBBON_YMCO = 2,
    RIBBON_KO = 3,
    RIBBON_YMCKOK = 4,
    RIBBON_HALF_YMCKO = 5,
    RIBBON_GOLD = 6,
    RIBBON_SILVER = 7,
    RIBBON_WHITE = 8,
    RIBBON_THIRD_YMCKO = 9,
    RIBBON_YMCBKO = 10,
    RIBBON_BO = 11,
    RIBBON_YMCKFO = 12,
    RIBBON_BFO = 13,
};

// Where a ribbon lays its overcoat: the side's unprintable-area mask is the
// overcoat plane.
enum : uint8_t {
    RIBBON_OVERCOAT_NONE = 0,         // no overcoat panel
    RIBBON_OVERCOAT_EVERY_SIDE = 1,   // on every printed side
    RIBBON_OVERCOAT_COLOUR_BACK = 2,  // on the front; on the back only when it has colour
};

// The form of the heating table the print sequence sends when a trim is set.
enum : uint8_t {
    RIBBON_HEAT_PANELS = 0,  // colour, black and overcoat items of both sides (12 entries)
    RIBBON_HEAT_RESIN = 1,   // the resin black items of both sides (4 entries)
};

// Printer ribbon codes one type accepts at most.
constexpr size_t RIBBON_MAX_CODES = 3;

// One ribbon type.
struct tagRIBBON_TYPE {
    uint8_t byRibbonType;               // RIBBON_*
    const char* lpText;                 // the RibbonType option's text, matched exactly
    uint8_t byCodes[RIBBON_MAX_CODES];  // printer ribbon codes (top bit cleared) that fit
    size_t nCodes;                      // 0: no printer ribbon fits, the PPD does not offer it
    bool bBlackOnly;                    // every side gets only a black plane, by texture; the PPD
                                        // forbids it with colour panels on either side
    uint8_t byOvercoat;                 // RIBBON_OVERCOAT_*
    uint16_t wHalfPanelLines;           // colour panels cover at most this many lines; 0 whole panels
    uint8_t byHeatingForm;              // RIBBON_HEAT_*
    const char* lpColors;               // colours of its dye and resin panels, as printer-supply reports them
    const char* lpLabel;                // the print dialog's English text of the choice
};

// Every ribbon type, in code order; RibbonTypeCount() rows.
extern const tagRIBBON_TYPE kRibbonTypes[];
size_t RibbonTypeCount();

// The row of the ribbon type code byRibbonType. A code without a row gets a
// row that no printer ribbon fits and that prints like YMCKO otherwise.
const tagRIBBON_TYPE& RibbonTypeOf(uint8_t byRibbonType);

// The row whose option text is exactly lpText, or null.
const tagRIBBON_TYPE* RibbonTypeOfText(const char* lpText);

// The row that accepts the printer ribbon code byRealRibbon, or null.
const tagRIBBON_TYPE* RibbonTypeOfCode(uint8_t byRealRibbon);

// True when the printer code byRealRibbon fits the job's ribbon type byRibbonType.
bool IsRibbonAccepted(uint8_t byRibbonType, uint8_t byRealRibbon);

#endif  // VL_JOB_RIBBONTYPES_H
