// The job option table.
#include "JobOptions.h"

#include <cstring>
#include <iterator>

namespace {

constexpr int kText = 1, kNoText = 0;  // nMin/nMax of an option whose values are texts

constexpr const char kRibbonCard[] = "Ribbon and Card";
constexpr const char kFront[] = "Front Side";
constexpr const char kBack[] = "Back Side";
constexpr const char kImage[] = "Image Adjustments";
constexpr const char kDiagnostics[] = "Diagnostics";
constexpr const char kCalibration[] = "Calibration";

constexpr tagJOB_CHOICE kNoYes[] = {{"0", "No"}, {"1", "Yes"}};
constexpr tagJOB_CHOICE kCardTypes[] = {{"0", "None"},
                                        {"1", "Small contact chip (front)"},
                                        {"2", "Large contact chip (front)"},
                                        {"3", "Magnetic stripe (back)"},
                                        {"4", "Large contact chip and magnetic stripe"}};
// With colour on the side, 1 to 3 all take the resin from the dark pixels;
// 2 and 3 texture a side without colour (the PPD forbids them with colour).
constexpr tagJOB_CHOICE kBlackPanel[] = {{"0", "None"},
                                         {"1", "Black resin (from dark pixels with color)"},
                                         {"2", "Black resin by threshold (no color)"},
                                         {"3", "Black resin by error diffusion (no color)"}};
// Gamma in hundredths: 100 is a gamma of 1.0.
constexpr tagJOB_CHOICE kGamma[] = {{"50", "0.50"},  {"60", "0.60"},  {"70", "0.70"},  {"80", "0.80"},  {"90", "0.90"},
                                    {"100", "1.00"}, {"110", "1.10"}, {"120", "1.20"}, {"130", "1.30"}, {"140", "1.40"},
                                    {"150", "1.50"}, {"160", "1.60"}, {"180", "1.80"}, {"200", "2.00"}, {"220", "2.20"},
                                    {"250", "2.50"}, {"300", "3.00"}};
constexpr tagJOB_CHOICE kSharpenModes[] = {{"EdgeOnly", "Edges only"}, {"WholeImage", "Whole image"}};
// The printer keeps a calibration per thickness; the value selects it.
constexpr tagJOB_CHOICE kThickness[] = {
    {"0", "Thinnest"}, {"1", "Thin"}, {"2", "Standard (CR-80, 0.76 mm)"}, {"3", "Thick"}, {"4", "Thickest"}};

// The spooler's own options (page size, resolution, colour model) come
// first in the PPD; the job options follow from this place on.
constexpr int kFirstOrder = 20;

}  // namespace

// Debug images of every page and card under /tmp hold the card's personal
// data and take disk space: they are a diagnostic an administrator turns on.
const tagJOB_OPTION_GROUP kJobOptionGroups[] = {
    {"RibbonCard", kRibbonCard, false}, {"FrontSide", kFront, false},         {"BackSide", kBack, false},
    {"ImageAdjust", kImage, false},     {"Diagnostics", kDiagnostics, false}, {"Calibration", kCalibration, true},
};

size_t JobOptionGroupCount() {
    return std::size(kJobOptionGroups);
}

const tagJOB_OPTION_GROUP* JobOptionGroupOf(const char* lpText) {
    if (lpText == nullptr)
        return nullptr;
    for (const tagJOB_OPTION_GROUP& Group : kJobOptionGroups) {
        if (std::strcmp(Group.lpText, lpText) == 0)
            return &Group;
    }
    return nullptr;
}

// Sliders run from -100 to 100 in the dialog in steps of 10; gamma is in
// hundredths. The dialog offers the trims from -10 to 10 around the
// printer's own heating; the filter passes any signed byte given on the
// command line. The back is printed through the PPD's standard Duplex
// option; SharpenMode is only recorded in the trace: neither is offered.
// No keyword may be one that CUPS's own filters read too (the image and PDF
// prefilters read brightness, gamma, hue and saturation on their own
// scales, case-insensitively): such settings carry a Card prefix.
constexpr tagJOB_OPTION kJobOptions[JOBOPT_COUNT] = {
    // id, keyword, old keyword, min, max, default, models, group, text, choices, step
    {JOBOPT_RIBBON_TYPE, "RibbonType", nullptr, kText, kNoText, "YMCKO", JOBOPT_ALL_MODELS, kRibbonCard, "Ribbon Type",
     nullptr, 0, 0},
    {JOBOPT_CARD_TYPE, "CardType", nullptr, 0, 4, "0", JOBOPT_ALL_MODELS, kRibbonCard, "Unprintable Area", kCardTypes,
     std::size(kCardTypes), 0},
    {JOBOPT_PRINT_FRONT_SIDE, "PrintFrontSide", nullptr, 0, 1, "1", JOBOPT_ALL_MODELS, kFront, "Print Front Side",
     kNoYes, std::size(kNoYes), 0},
    {JOBOPT_ROTATE180_FRONT, "Rotate180Front", nullptr, 0, 1, "0", JOBOPT_ALL_MODELS, kFront,
     "Rotate Front by 180 Degrees", kNoYes, std::size(kNoYes), 0},
    {JOBOPT_PRINT_YMC_FRONT, "PrintYMCFront", nullptr, 0, 1, "1", JOBOPT_ALL_MODELS, kFront, "Color Panels on Front",
     kNoYes, std::size(kNoYes), 0},
    {JOBOPT_PRINT_K_FRONT, "PrintKFront", nullptr, 0, 3, "0", JOBOPT_ALL_MODELS, kFront, "Black Panel on Front",
     kBlackPanel, std::size(kBlackPanel), 0},
    {JOBOPT_PRINT_BACK_SIDE, "PrintBackSide", nullptr, 0, 1, "0", JOBOPT_ALL_MODELS, nullptr, "Print Back Side", kNoYes,
     std::size(kNoYes), 0},
    {JOBOPT_ROTATE180_BACK, "Rotate180Back", nullptr, 0, 1, "0", JOBOPT_ALL_MODELS, kBack, "Rotate Back by 180 Degrees",
     kNoYes, std::size(kNoYes), 0},
    {JOBOPT_PRINT_YMC_BACK, "PrintYMCBack", nullptr, 0, 1, "1", JOBOPT_ALL_MODELS, kBack, "Color Panels on Back",
     kNoYes, std::size(kNoYes), 0},
    {JOBOPT_PRINT_K_BACK, "PrintKBack", nullptr, 0, 3, "0", JOBOPT_ALL_MODELS, kBack, "Black Panel on Back",
     kBlackPanel, std::size(kBlackPanel), 0},
    {JOBOPT_CARD_BRIGHTNESS, "CardBrightness", "Brightness", -100, 100, "0", JOBOPT_ALL_MODELS, kImage, "Brightness",
     nullptr, 0, 10},
    {JOBOPT_CONTRAST, "Contrast", nullptr, -100, 100, "0", JOBOPT_ALL_MODELS, kImage, "Contrast", nullptr, 0, 10},
    {JOBOPT_CARD_SATURATION, "CardSaturation", "Saturation", -100, 100, "0", JOBOPT_ALL_MODELS, kImage, "Saturation",
     nullptr, 0, 10},
    {JOBOPT_RED, "Red", nullptr, -100, 100, "0", JOBOPT_ALL_MODELS, kImage, "Red Balance", nullptr, 0, 10},
    {JOBOPT_GREEN, "Green", nullptr, -100, 100, "0", JOBOPT_ALL_MODELS, kImage, "Green Balance", nullptr, 0, 10},
    {JOBOPT_BLUE, "Blue", nullptr, -100, 100, "0", JOBOPT_ALL_MODELS, kImage, "Blue Balance", nullptr, 0, 10},
    {JOBOPT_CARD_GAMMA, "CardGamma", "Gamma", 50, 300, "100", JOBOPT_ALL_MODELS, kImage, "Gamma", kGamma,
     std::size(kGamma), 0},
    {JOBOPT_SHARPNESS, "Sharpness", nullptr, 0, 100, "50", JOBOPT_ALL_MODELS, kImage, "Sharpness", nullptr, 0, 10},
    {JOBOPT_SHARPEN_MODE, "SharpenMode", nullptr, kText, kNoText, "WholeImage", JOBOPT_ALL_MODELS, nullptr,
     "Sharpen Mode", kSharpenModes, std::size(kSharpenModes), 0},
    {JOBOPT_DEBUG_IMAGES, "DebugImages", nullptr, 0, 1, "0", JOBOPT_ALL_MODELS, kDiagnostics, "Keep debug images",
     kNoYes, std::size(kNoYes), 0},
    {JOBOPT_CARD_THICK, "CardThick", nullptr, 0, 4, "2", JOBOPT_TRIM_MODELS, kCalibration, "Card Thickness", kThickness,
     std::size(kThickness), 0},
    {JOBOPT_DENSITY_FRONT_YMC, "DensityFrontYMC", nullptr, -10, 10, "0", JOBOPT_TRIM_MODELS, kCalibration,
     "Density Front Color", nullptr, 0, 1},
    {JOBOPT_DENSITY_FRONT_K, "DensityFrontK", nullptr, -10, 10, "0", JOBOPT_TRIM_MODELS, kCalibration,
     "Density Front Black", nullptr, 0, 1},
    {JOBOPT_DENSITY_FRONT_O, "DensityFrontO", nullptr, -10, 10, "0", JOBOPT_TRIM_MODELS, kCalibration,
     "Density Front Overcoat", nullptr, 0, 1},
    {JOBOPT_DENSITY_FRONT_RK, "DensityFrontRK", nullptr, -10, 10, "0", JOBOPT_TRIM_MODELS, kCalibration,
     "Density Front Resin Ribbon", nullptr, 0, 1},
    {JOBOPT_DENSITY_BACK_YMC, "DensityBackYMC", nullptr, -10, 10, "0", JOBOPT_TRIM_MODELS, kCalibration,
     "Density Back Color", nullptr, 0, 1},
    {JOBOPT_DENSITY_BACK_K, "DensityBackK", nullptr, -10, 10, "0", JOBOPT_TRIM_MODELS, kCalibration,
     "Density Back Black", nullptr, 0, 1},
    {JOBOPT_DENSITY_BACK_O, "DensityBackO", nullptr, -10, 10, "0", JOBOPT_TRIM_MODELS, kCalibration,
     "Density Back Overcoat", nullptr, 0, 1},
    {JOBOPT_DENSITY_BACK_RK, "DensityBackRK", nullptr, -10, 10, "0", JOBOPT_TRIM_MODELS, kCalibration,
     "Density Back Resin Ribbon", nullptr, 0, 1},
    {JOBOPT_SENSITIVITY_FRONT_YMC, "SensitivityFrontYMC", nullptr, -10, 10, "0", JOBOPT_TRIM_MODELS, kCalibration,
     "Sensitivity Front Color", nullptr, 0, 1},
    {JOBOPT_SENSITIVITY_FRONT_K, "SensitivityFrontK", nullptr, -10, 10, "0", JOBOPT_TRIM_MODELS, kCalibration,
     "Sensitivity Front Black", nullptr, 0, 1},
    {JOBOPT_SENSITIVITY_FRONT_O, "SensitivityFrontO", nullptr, -10, 10, "0", JOBOPT_TRIM_MODELS, kCalibration,
     "Sensitivity Front Overcoat", nullptr, 0, 1},
    {JOBOPT_SENSITIVITY_FRONT_RK, "SensitivityFrontRK", nullptr, -10, 10, "0", JOBOPT_TRIM_MODELS, kCalibration,
     "Sensitivity Front Resin Ribbon", nullptr, 0, 1},
    {JOBOPT_SENSITIVITY_BACK_YMC, "SensitivityBackYMC", nullptr, -10, 10, "0", JOBOPT_TRIM_MODELS, kCalibration,
     "Sensitivity Back Color", nullptr, 0, 1},
    {JOBOPT_SENSITIVITY_BACK_K, "SensitivityBackK", nullptr, -10, 10, "0", JOBOPT_TRIM_MODELS, kCalibration,
     "Sensitivity Back Black", nullptr, 0, 1},
    {JOBOPT_SENSITIVITY_BACK_O, "SensitivityBackO", nullptr, -10, 10, "0", JOBOPT_TRIM_MODELS, kCalibration,
     "Sensitivity Back Overcoat", nullptr, 0, 1},
    {JOBOPT_SENSITIVITY_BACK_RK, "SensitivityBackRK", nullptr, -10, 10, "0", JOBOPT_TRIM_MODELS, kCalibration,
     "Sensitivity Back Resin Ribbon", nullptr, 0, 1},
};

namespace {

// Every row sits at the index of its id, so kJobOptions[JOBOPT_x] is option x.
constexpr bool RowsInIdOrder() {
    for (size_t n = 0; n < JOBOPT_COUNT; ++n) {
        if (kJobOptions[n].byId != n)
            return false;
    }
    return true;
}
static_assert(RowsInIdOrder(), "kJobOptions rows must follow the JOBOPT_* order");

}  // namespace

int JobOptionOrder(const tagJOB_OPTION& Option) {
    return kFirstOrder + Option.byId;
}

bool JobOptionApplies(const tagJOB_OPTION& Option, int nModelNumber) {
    if (Option.byModels == JOBOPT_ALL_MODELS)
        return true;
    return nModelNumber == 50 || nModelNumber == 66 || nModelNumber == 80;
}
