// The job options the filter reads: one row per option with its keyword, the
// keyword it had before a rename, its range, its default, the models that
// read it, and how the print dialog offers it (group, text, choices).
// GetUISettings takes keywords and defaults from here; the PPD source is
// generated from these rows at build time (ppd/gen), so the row's order is
// the dialog's order; the README's options table lists the same rows and a
// test holds it equal. A new option is one id, one row, its texts in the
// catalogues (ppd/po) and its README line.
#ifndef VL_FILTER_JOBOPTIONS_H
#define VL_FILTER_JOBOPTIONS_H

#include <cstddef>
#include <cstdint>

// Option ids: the index of the option's row in kJobOptions.
enum : uint8_t {
    JOBOPT_RIBBON_TYPE,
    JOBOPT_CARD_TYPE,
    JOBOPT_PRINT_FRONT_SIDE,
    JOBOPT_ROTATE180_FRONT,
    JOBOPT_PRINT_YMC_FRONT,
    JOBOPT_PRINT_K_FRONT,
    JOBOPT_PRINT_BACK_SIDE,
    JOBOPT_ROTATE180_BACK,
    JOBOPT_PRINT_YMC_BACK,
    JOBOPT_PRINT_K_BACK,
    JOBOPT_CARD_BRIGHTNESS,
    JOBOPT_CONTRAST,
    JOBOPT_CARD_SATURATION,
    JOBOPT_RED,
    JOBOPT_GREEN,
    JOBOPT_BLUE,
    JOBOPT_CARD_GAMMA,
    JOBOPT_SHARPNESS,
    JOBOPT_SHARPEN_MODE,
    JOBOPT_DEBUG_IMAGES,
    JOBOPT_CARD_THICK,
    JOBOPT_DENSITY_FRONT_YMC,
    JOBOPT_DENSITY_FRONT_K,
    JOBOPT_DENSITY_FRONT_O,
    JOBOPT_DENSITY_FRONT_RK,
    JOBOPT_DENSITY_BACK_YMC,
    JOBOPT_DENSITY_BACK_K,
    JOBOPT_DENSITY_BACK_O,
    JOBOPT_DENSITY_BACK_RK,
    JOBOPT_SENSITIVITY_FRONT_YMC,
    JOBOPT_SENSITIVITY_FRONT_K,
    JOBOPT_SENSITIVITY_FRONT_O,
    JOBOPT_SENSITIVITY_FRONT_RK,
    JOBOPT_SENSITIVITY_BACK_YMC,
    JOBOPT_SENSITIVITY_BACK_K,
    JOBOPT_SENSITIVITY_BACK_O,
    JOBOPT_SENSITIVITY_BACK_RK,
    JOBOPT_COUNT
};

// Which printers' PPDs carry an option and make the filter read it.
enum : uint8_t {
    JOBOPT_ALL_MODELS = 0,
    JOBOPT_TRIM_MODELS = 1,  // model numbers 50, 66 and 80: card thickness and trims
};

// One value the dialog offers, with its English text (the catalogues in
// ppd/po are keyed by it).
struct tagJOB_CHOICE {
    const char* lpValue;
    const char* lpText;
};

// A group of the print dialog: its PPD keyword and its English text.
struct tagJOB_OPTION_GROUP {
    const char* lpName;
    const char* lpText;
    bool bPrinterSetting;  // the printer's calibration, set once per printer rather than per job
};

// Every group, in the dialog's order; JobOptionGroupCount() rows.
extern const tagJOB_OPTION_GROUP kJobOptionGroups[];
size_t JobOptionGroupCount();

// The group whose text is lpText (an option's lpPpdGroup), or null.
const tagJOB_OPTION_GROUP* JobOptionGroupOf(const char* lpText);

// One job option.
struct tagJOB_OPTION {
    uint8_t byId;  // JOBOPT_*, its index in kJobOptions
    const char* lpKeyword;
    const char* lpOldKeyword;  // read when the job has no lpKeyword; null when never renamed
    int nMin;                  // the lowest and highest value the PPD offers; nMin > nMax marks
    int nMax;                  // an option whose values are texts
    const char* lpDefault;     // the value when neither the job nor the PPD gives one
    uint8_t byModels;          // JOBOPT_*_MODELS
    const char* lpPpdGroup;    // the PPD group's text (kJobOptionGroups); null: read from the job only
    const char* lpText;        // the dialog's English text of the option
    // The values offered and their texts. Null: every value from nMin to
    // nMax in steps of nStep, each shown as its number. The ribbon type
    // offers the ribbon table's rows instead (RibbonTypes.h).
    const tagJOB_CHOICE* lpChoices;
    size_t nChoices;
    int nStep;
};

extern const tagJOB_OPTION kJobOptions[JOBOPT_COUNT];

// The option's place among the PPD's options (its OrderDependency): the
// row's index after the spooler's own options.
int JobOptionOrder(const tagJOB_OPTION& Option);

// True when the PPD of model number nModelNumber carries the option and the
// filter reads it for that model.
bool JobOptionApplies(const tagJOB_OPTION& Option, int nModelNumber);

#endif  // VL_FILTER_JOBOPTIONS_H
