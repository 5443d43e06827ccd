// Job settings from the option string and the PPD's model number. Every value
// comes from the job's own option list or a built-in default; the PPD only
// supplies its model number, which gates the card thickness and the density
// and sensitivity trims, and the identity fields shown in the trace.
#include "JobSettings.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Util0.h"

// The PPD calls are the ones CUPS marks deprecated; they are still the way a
// raster filter reads its printer's PPD.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

// Ribbon option texts and their codes; the text must match exactly, case included.
struct tagRIBBON_NAME {
    const char* lpText;
    uint8_t byCode;
};

const tagRIBBON_NAME kRibbonNames[] = {
    {"YMCKO", RIBBON_YMCKO},
    {"K", RIBBON_K},
    {"YMCO", RIBBON_YMCO},
    {"KO", RIBBON_KO},
    {"YMCKOK", RIBBON_YMCKOK},
    {"HALF_YMCKO", RIBBON_HALF_YMCKO},
    {"GOLD", RIBBON_GOLD},
    {"SILVER", RIBBON_SILVER},
    {"WHITE", RIBBON_WHITE},
    {"THIRD_YMCKO", RIBBON_THIRD_YMCKO},
    {"YMCBKO", RIBBON_YMCBKO},
    {"BO", RIBBON_BO},
    {"YMCKFO", RIBBON_YMCKFO},
    {"BFO", RIBBON_BFO},
};

// The option keys of one card side and its bit in the side fields.
struct tagSIDE_KEYS {
    const char* lpRotate180;
    const char* lpPrintYMC;
    const char* lpPrintK;
    uint8_t byBit;  // bit 0 front, bit 1 back
};

const tagSIDE_KEYS kFrontKeys = {"Rotate180Front", "PrintYMCFront", "PrintKFront", 0x01};
const tagSIDE_KEYS kBackKeys = {"Rotate180Back", "PrintYMCBack", "PrintKBack", 0x02};

// The density and sensitivity trims, read and traced in groups: the colour,
// black and overcoat panels of one side, then the black resin ribbon of both.
struct tagTRIM_GROUP {
    const char* lpTrace;  // printf format for the group's values
    int nKeys;
    const char* lpKeys[3];
    int8_t tagVORLA_JOB_PROPERTY_CUPS::*lpFields[3];
};

typedef tagVORLA_JOB_PROPERTY_CUPS tagPROP;

const tagTRIM_GROUP kTrimGroups[] = {
    {"YMCKO Density Front: YMC = %d, K = %d, O = %d,\n", 3,
     {"DensityFrontYMC", "DensityFrontK", "DensityFrontO"},
     {&tagPROP::byDensityFrontYMC, &tagPROP::byDensityFrontK, &tagPROP::byDensityFrontO}},
    {"YMCKO Density Back : YMC = %d, K = %d, O = %d,\n", 3,
     {"DensityBackYMC", "DensityBackK", "DensityBackO"},
     {&tagPROP::byDensityBackYMC, &tagPROP::byDensityBackK, &tagPROP::byDensityBackO}},
    {"K Density: Front = %d, Back = %d,\n", 2,
     {"DensityFrontRK", "DensityBackRK", nullptr},
     {&tagPROP::byDensityFrontRK, &tagPROP::byDensityBackRK, nullptr}},
    {"YMCKO Sensitivity Front: YMC = %d, K = %d, O = %d,\n", 3,
     {"SensitivityFrontYMC", "SensitivityFrontK", "SensitivityFrontO"},
     {&tagPROP::bySensitivityFrontYMC, &tagPROP::bySensitivityFrontK, &tagPROP::bySensitivityFrontO}},
    {"YMCKO Sensitivity Back : YMC = %d, K = %d, O = %d,\n", 3,
     {"SensitivityBackYMC", "SensitivityBackK", "SensitivityBackO"},
     {&tagPROP::bySensitivityBackYMC, &tagPROP::bySensitivityBackK, &tagPROP::bySensitivityBackO}},
    {"K Sensitivity: Front = %d, Back = %d,\n", 2,
     {"SensitivityFrontRK", "SensitivityBackRK", nullptr},
     {&tagPROP::bySensitivityFrontRK, &tagPROP::bySensitivityBackRK, nullptr}},
};

// Model numbers whose PPDs offer the card thickness and the trims.
bool HasCardTrims(int nModelNumber) {
    return nModelNumber == 50 || nModelNumber == 66 || nModelNumber == 80;
}

// PPD text fields may be missing; the trace shows them as empty.
const char* TextOrEmpty(const char* lpText) {
    return lpText != nullptr ? lpText : "";
}

int8_t OptionInt8(const char* lpKey, int nOptions, cups_option_t* pCupsOptions) {
    return static_cast<int8_t>(myGetOptionValueInt(lpKey, 0, nOptions, pCupsOptions));
}

int16_t OptionInt16(const char* lpKey, int nDefault, int nOptions, cups_option_t* pCupsOptions) {
    return static_cast<int16_t>(myGetOptionValueInt(lpKey, nDefault, nOptions, pCupsOptions));
}

// Black panel of one side from its PrintK value nPrintK. With colour on the
// side any positive value takes black from the near-black pixels (low bit);
// without colour 1 does the same, 2 makes it by threshold texture and 3 by
// error diffusion (bit 2 front, bit 3 back). Other values print no black.
void ApplyBlackPanelRule(int nPrintK, uint8_t byBit, tagVORLA_JOB_PROPERTY_CUPS* lpProp) {
    if ((lpProp->byPrintYMC & byBit) != 0 && nPrintK > 0) {
        lpProp->byPrintK |= byBit;
    } else if (nPrintK == 1) {
        lpProp->byPrintK |= byBit;
    } else if (nPrintK == 2) {
        lpProp->byPrintKThreshold |= byBit;
    } else if (nPrintK == 3) {
        lpProp->byPrintK |= static_cast<uint8_t>(byBit << 2);
    }
}

// Rotation, colour and black of a selected side.
void ReadSideSettings(const tagSIDE_KEYS& keys, int nOptions, cups_option_t* pCupsOptions,
                      tagVORLA_JOB_PROPERTY_CUPS* lpProp) {
    int nValue = myGetOptionValueInt(keys.lpRotate180, 0, nOptions, pCupsOptions);
    MYTRACE("%s = %d,\n", keys.lpRotate180, nValue);
    if (nValue != 0) lpProp->byRotate180 |= keys.byBit;

    nValue = myGetOptionValueInt(keys.lpPrintYMC, 1, nOptions, pCupsOptions);
    MYTRACE("%s = %d,\n", keys.lpPrintYMC, nValue);
    if (nValue != 0) lpProp->byPrintYMC |= keys.byBit;

    nValue = myGetOptionValueInt(keys.lpPrintK, 0, nOptions, pCupsOptions);
    MYTRACE("%s = %d,\n", keys.lpPrintK, nValue);
    ApplyBlackPanelRule(nValue, keys.byBit, lpProp);
}

typedef std::unique_ptr<ppd_file_t, void (*)(ppd_file_t*)> PpdPtr;

}  // namespace

int myGetOptionValueInt(const char* lpKey, int nDefault, int nOptions, cups_option_t* pCupsOptions) {
    const char* lpValue = cupsGetOption(lpKey, nOptions, pCupsOptions);
    if (lpValue == nullptr) return nDefault;
    // atoi's reading, without its undefined result for numbers beyond int:
    // the number is taken to its low 32 bits, two's complement.
    const long long nValue = std::strtoll(lpValue, nullptr, 10);
    return static_cast<int>(static_cast<uint32_t>(static_cast<unsigned long long>(nValue)));
}

bool GetUISettings_Card(ppd_file_t* lpPpd, int nOptions, cups_option_t* pCupsOptions,
                        tagVORLA_JOB_PROPERTY_CUPS* lpProp) {
    if (lpProp == nullptr) return true;

    // Ribbon: unknown texts keep YMCKO.
    const char* lpRibbon = cupsGetOption("RibbonType", nOptions, pCupsOptions);
    if (lpRibbon != nullptr) {
        MYTRACE("RibbonType = %s, ", lpRibbon);
        for (const auto& ribbon : kRibbonNames) {
            if (std::strcmp(lpRibbon, ribbon.lpText) == 0) {
                lpProp->byRibbonType = ribbon.byCode;
                break;
            }
        }
    }
    MYTRACE("RibbonType = %d,\n", lpProp->byRibbonType);

    lpProp->byCardType = static_cast<uint8_t>(myGetOptionValueInt("CardType", 0, nOptions, pCupsOptions));
    MYTRACE("byCardType = %d,\n", lpProp->byCardType);

    // Sides: the options of a side are read only when the side is printed.
    int nValue = myGetOptionValueInt("PrintFrontSide", 1, nOptions, pCupsOptions);
    MYTRACE("PrintFrontSide = %d,\n", nValue);
    if (nValue != 0) lpProp->byPrintSide |= kFrontKeys.byBit;
    if ((lpProp->byPrintSide & kFrontKeys.byBit) != 0) ReadSideSettings(kFrontKeys, nOptions, pCupsOptions, lpProp);

    nValue = myGetOptionValueInt("PrintBackSide", 0, nOptions, pCupsOptions);
    MYTRACE("PrintBackSide = %d,\n", nValue);
    if (nValue != 0) lpProp->byPrintSide |= kBackKeys.byBit;
    if ((lpProp->byPrintSide & kBackKeys.byBit) != 0) ReadSideSettings(kBackKeys, nOptions, pCupsOptions, lpProp);

    // Card thickness and per-panel trims exist only for some models.
    const int nModelNumber = lpPpd != nullptr ? lpPpd->model_number : 0;
    if (HasCardTrims(nModelNumber)) {
        lpProp->byCardThick = static_cast<uint8_t>(myGetOptionValueInt("CardThick", 2, nOptions, pCupsOptions));
        MYTRACE("CardThick = %d,\n", lpProp->byCardThick);

        for (const auto& group : kTrimGroups) {
            int nValues[3] = {0, 0, 0};
            for (int i = 0; i < group.nKeys; ++i) {
                lpProp->*group.lpFields[i] = OptionInt8(group.lpKeys[i], nOptions, pCupsOptions);
                nValues[i] = lpProp->*group.lpFields[i];
            }
            MYTRACE(group.lpTrace, nValues[0], nValues[1], nValues[2]);
        }
    }
    return true;
}

bool GetUISettings(const char* lpOptions, tagVORLA_JOB_PROPERTY_CUPS* lpProp) {
    if (lpProp == nullptr) return false;

    // The PPD gives the model number. Without one (PPD unset or unreadable)
    // the job goes on as for a model without the model-specific options.
    const char* lpPpdPath = std::getenv("PPD");
    PpdPtr lpPpd(lpPpdPath != nullptr ? ppdOpenFile(lpPpdPath) : nullptr, &ppdClose);
    if (lpPpd) ppdMarkDefaults(lpPpd.get());

    cups_option_t* pCupsOptions = nullptr;
    const int nOptions = cupsParseOptions(lpOptions, 0, &pCupsOptions);
    if (nOptions <= 0 || pCupsOptions == nullptr) {
        cupsFreeOptions(nOptions, pCupsOptions);
        return false;
    }
    if (lpPpd) cupsMarkOptions(lpPpd.get(), nOptions, pCupsOptions);

    MYTRACE("=============================================================\n");
    MYTRACE("GetUISettings(), nOptions = %d, pCupsOptions = 0x%08X,\n", nOptions,
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(pCupsOptions)));
    MYTRACE("PPD information:\n");
    const int nModelNumber = lpPpd ? lpPpd->model_number : 0;
    if (lpPpd) {
        MYTRACE("color_device = %d,\n", lpPpd->color_device);
        MYTRACE("manufacturer = \"%s\",\n", TextOrEmpty(lpPpd->manufacturer));
        MYTRACE("model_number = %d,\n", lpPpd->model_number);
        MYTRACE("modelname = \"%s\",\n", TextOrEmpty(lpPpd->modelname));
        MYTRACE("nickname = \"%s\",\n", TextOrEmpty(lpPpd->nickname));
        MYTRACE("shortnickname = \"%s\",\n", TextOrEmpty(lpPpd->shortnickname));
        MYTRACE("pcfilename = \"%s\",\n", TextOrEmpty(lpPpd->pcfilename));
        MYTRACE("product = \"%s\",\n\n", TextOrEmpty(lpPpd->product));
    } else {
        MYTRACE("GetUISettings(1), no PPD, PPD = \"%s\", model_number = 0,\n", TextOrEmpty(lpPpdPath));
    }
    MYTRACE("nModelSN = %d,\n\n", nModelNumber);

    // Image adjustments; these three differ from 0 when their option is absent.
    lpProp->shGamma = 100;
    lpProp->bySharpenMode = 1;
    lpProp->shSharpness = 50;

    MYTRACE("PageSize = \"%s\",\n", TextOrEmpty(cupsGetOption("PageSize", nOptions, pCupsOptions)));

    lpProp->shBrightness = OptionInt16("Brightness", 0, nOptions, pCupsOptions);
    lpProp->shContrast = OptionInt16("Contrast", 0, nOptions, pCupsOptions);
    MYTRACE("Brightness = %d, Contrast = %d,\n", lpProp->shBrightness, lpProp->shContrast);

    lpProp->shSharpness = OptionInt16("Sharpness", lpProp->shSharpness, nOptions, pCupsOptions);
    const char* lpSharpenMode = cupsGetOption("SharpenMode", nOptions, pCupsOptions);
    if (lpSharpenMode != nullptr) {
        if (std::strcmp(lpSharpenMode, "EdgeOnly") == 0) {
            lpProp->bySharpenMode = 0;
        } else if (std::strcmp(lpSharpenMode, "WholeImage") == 0) {
            lpProp->bySharpenMode = 1;
        }
    }
    MYTRACE("Sharpness = %d, bySharpenMode = %d,\n", lpProp->shSharpness, lpProp->bySharpenMode);

    lpProp->shGamma = OptionInt16("Gamma", 100, nOptions, pCupsOptions);
    MYTRACE("Gamma = %d,\n", lpProp->shGamma);

    lpProp->shRed = OptionInt16("Red", 0, nOptions, pCupsOptions);
    lpProp->shGreen = OptionInt16("Green", 0, nOptions, pCupsOptions);
    lpProp->shBlue = OptionInt16("Blue", 0, nOptions, pCupsOptions);
    MYTRACE("Red = %d, Green = %d, Blue = %d,\n", lpProp->shRed, lpProp->shGreen, lpProp->shBlue);

    lpProp->shSaturation = OptionInt16("Saturation", 0, nOptions, pCupsOptions);
    MYTRACE("Saturation = %d,\n", lpProp->shSaturation);

    GetUISettings_Card(lpPpd.get(), nOptions, pCupsOptions, lpProp);

    lpPpd.reset();
    cupsFreeOptions(nOptions, pCupsOptions);
    return true;
}
