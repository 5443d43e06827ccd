// The job option table.
#include "JobOptions.h"

namespace {

constexpr int kText = 1, kNoText = 0;  // nMin/nMax of an option whose values are texts

constexpr const char kRibbonCard[] = "Ribbon and Card";
constexpr const char kFront[] = "Front Side";
constexpr const char kBack[] = "Back Side";
constexpr const char kImage[] = "Image Adjustments";
constexpr const char kDiagnostics[] = "Diagnostics";
constexpr const char kCalibration[] = "Calibration";

}  // namespace

// Sliders run from -100 to 100 in the dialog; gamma is in hundredths. The
// dialog offers the trims from -10 to 10 around the printer's own heating;
// the filter passes any signed byte given on the command line.
constexpr tagJOB_OPTION kJobOptions[JOBOPT_COUNT] = {
    // id                          keyword                old keyword   min    max      default   models             group
    {JOBOPT_RIBBON_TYPE, "RibbonType", nullptr, kText, kNoText, "YMCKO", JOBOPT_ALL_MODELS, kRibbonCard},
    {JOBOPT_CARD_TYPE, "CardType", nullptr, 0, 4, "0", JOBOPT_ALL_MODELS, kRibbonCard},
    {JOBOPT_PRINT_FRONT_SIDE, "PrintFrontSide", nullptr, 0, 1, "1", JOBOPT_ALL_MODELS, kFront},
    {JOBOPT_ROTATE180_FRONT, "Rotate180Front", nullptr, 0, 1, "0", JOBOPT_ALL_MODELS, kFront},
    {JOBOPT_PRINT_YMC_FRONT, "PrintYMCFront", nullptr, 0, 1, "1", JOBOPT_ALL_MODELS, kFront},
    {JOBOPT_PRINT_K_FRONT, "PrintKFront", nullptr, 0, 3, "0", JOBOPT_ALL_MODELS, kFront},
    // The PPD prints the back through the standard Duplex option instead.
    {JOBOPT_PRINT_BACK_SIDE, "PrintBackSide", nullptr, 0, 1, "0", JOBOPT_ALL_MODELS, nullptr},
    {JOBOPT_ROTATE180_BACK, "Rotate180Back", nullptr, 0, 1, "0", JOBOPT_ALL_MODELS, kBack},
    {JOBOPT_PRINT_YMC_BACK, "PrintYMCBack", nullptr, 0, 1, "1", JOBOPT_ALL_MODELS, kBack},
    {JOBOPT_PRINT_K_BACK, "PrintKBack", nullptr, 0, 3, "0", JOBOPT_ALL_MODELS, kBack},
    {JOBOPT_CARD_BRIGHTNESS, "CardBrightness", "Brightness", -100, 100, "0", JOBOPT_ALL_MODELS, kImage},
    {JOBOPT_CONTRAST, "Contrast", nullptr, -100, 100, "0", JOBOPT_ALL_MODELS, kImage},
    {JOBOPT_CARD_SATURATION, "CardSaturation", "Saturation", -100, 100, "0", JOBOPT_ALL_MODELS, kImage},
    {JOBOPT_RED, "Red", nullptr, -100, 100, "0", JOBOPT_ALL_MODELS, kImage},
    {JOBOPT_GREEN, "Green", nullptr, -100, 100, "0", JOBOPT_ALL_MODELS, kImage},
    {JOBOPT_BLUE, "Blue", nullptr, -100, 100, "0", JOBOPT_ALL_MODELS, kImage},
    {JOBOPT_CARD_GAMMA, "CardGamma", "Gamma", 50, 300, "100", JOBOPT_ALL_MODELS, kImage},
    {JOBOPT_SHARPNESS, "Sharpness", nullptr, 0, 100, "50", JOBOPT_ALL_MODELS, kImage},
    // Recorded in the trace only, so the dialog does not offer it.
    {JOBOPT_SHARPEN_MODE, "SharpenMode", nullptr, kText, kNoText, "WholeImage", JOBOPT_ALL_MODELS, nullptr},
    {JOBOPT_DEBUG_IMAGES, "DebugImages", nullptr, 0, 1, "0", JOBOPT_ALL_MODELS, kDiagnostics},
    {JOBOPT_CARD_THICK, "CardThick", nullptr, 0, 4, "2", JOBOPT_TRIM_MODELS, kCalibration},
    {JOBOPT_DENSITY_FRONT_YMC, "DensityFrontYMC", nullptr, -10, 10, "0", JOBOPT_TRIM_MODELS, kCalibration},
    {JOBOPT_DENSITY_FRONT_K, "DensityFrontK", nullptr, -10, 10, "0", JOBOPT_TRIM_MODELS, kCalibration},
    {JOBOPT_DENSITY_FRONT_O, "DensityFrontO", nullptr, -10, 10, "0", JOBOPT_TRIM_MODELS, kCalibration},
    {JOBOPT_DENSITY_FRONT_RK, "DensityFrontRK", nullptr, -10, 10, "0", JOBOPT_TRIM_MODELS, kCalibration},
    {JOBOPT_DENSITY_BACK_YMC, "DensityBackYMC", nullptr, -10, 10, "0", JOBOPT_TRIM_MODELS, kCalibration},
    {JOBOPT_DENSITY_BACK_K, "DensityBackK", nullptr, -10, 10, "0", JOBOPT_TRIM_MODELS, kCalibration},
    {JOBOPT_DENSITY_BACK_O, "DensityBackO", nullptr, -10, 10, "0", JOBOPT_TRIM_MODELS, kCalibration},
    {JOBOPT_DENSITY_BACK_RK, "DensityBackRK", nullptr, -10, 10, "0", JOBOPT_TRIM_MODELS, kCalibration},
    {JOBOPT_SENSITIVITY_FRONT_YMC, "SensitivityFrontYMC", nullptr, -10, 10, "0", JOBOPT_TRIM_MODELS, kCalibration},
    {JOBOPT_SENSITIVITY_FRONT_K, "SensitivityFrontK", nullptr, -10, 10, "0", JOBOPT_TRIM_MODELS, kCalibration},
    {JOBOPT_SENSITIVITY_FRONT_O, "SensitivityFrontO", nullptr, -10, 10, "0", JOBOPT_TRIM_MODELS, kCalibration},
    {JOBOPT_SENSITIVITY_FRONT_RK, "SensitivityFrontRK", nullptr, -10, 10, "0", JOBOPT_TRIM_MODELS, kCalibration},
    {JOBOPT_SENSITIVITY_BACK_YMC, "SensitivityBackYMC", nullptr, -10, 10, "0", JOBOPT_TRIM_MODELS, kCalibration},
    {JOBOPT_SENSITIVITY_BACK_K, "SensitivityBackK", nullptr, -10, 10, "0", JOBOPT_TRIM_MODELS, kCalibration},
    {JOBOPT_SENSITIVITY_BACK_O, "SensitivityBackO", nullptr, -10, 10, "0", JOBOPT_TRIM_MODELS, kCalibration},
    {JOBOPT_SENSITIVITY_BACK_RK, "SensitivityBackRK", nullptr, -10, 10, "0", JOBOPT_TRIM_MODELS, kCalibration},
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

bool JobOptionApplies(const tagJOB_OPTION& Option, int nModelNumber) {
    if (Option.byModels == JOBOPT_ALL_MODELS)
        return true;
    return nModelNumber == 50 || nModelNumber == 66 || nModelNumber == 80;
}
