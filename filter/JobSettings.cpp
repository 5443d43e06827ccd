// Job settings from the option string and the printer's PPD. A value comes
// from the job's own options first, then from the choice marked in the PPD
// (its defaults, which lpadmin and the web interface change, with the job's
// options marked on top), and only then from the built-in default. The PPD's model
// number gates the card thickness and the density and sensitivity trims.
#include "JobSettings.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "JobOptions.h"
#include "RibbonTypes.h"
#include "Util0.h"

// The PPD calls are the ones CUPS marks deprecated; they are still the way a
// raster filter reads its printer's PPD.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

// The option keys of one card side and its bit in the side fields.
struct tagSIDE_KEYS {
    uint8_t byRotate180;  // JOBOPT_*
    uint8_t byPrintYMC;
    uint8_t byPrintK;
    uint8_t byBit;  // bit 0 front, bit 1 back
};

const tagSIDE_KEYS kFrontKeys = {JOBOPT_ROTATE180_FRONT, JOBOPT_PRINT_YMC_FRONT, JOBOPT_PRINT_K_FRONT, 0x01};
const tagSIDE_KEYS kBackKeys = {JOBOPT_ROTATE180_BACK, JOBOPT_PRINT_YMC_BACK, JOBOPT_PRINT_K_BACK, 0x02};

// The density and sensitivity trims, read and traced in groups: the colour,
// black and overcoat panels of one side, then the black resin ribbon of both.
struct tagTRIM_GROUP {
    const char* lpTrace;  // printf format for the group's values
    int nKeys;
    uint8_t byOptions[3];  // JOBOPT_*
    int8_t tagVORLA_JOB_PROPERTY_CUPS::*lpFields[3];
};

typedef tagVORLA_JOB_PROPERTY_CUPS tagPROP;

const tagTRIM_GROUP kTrimGroups[] = {
    {"YMCKO Density Front: YMC = %d, K = %d, O = %d,\n",
     3,
     {JOBOPT_DENSITY_FRONT_YMC, JOBOPT_DENSITY_FRONT_K, JOBOPT_DENSITY_FRONT_O},
     {&tagPROP::byDensityFrontYMC, &tagPROP::byDensityFrontK, &tagPROP::byDensityFrontO}},
    {"YMCKO Density Back : YMC = %d, K = %d, O = %d,\n",
     3,
     {JOBOPT_DENSITY_BACK_YMC, JOBOPT_DENSITY_BACK_K, JOBOPT_DENSITY_BACK_O},
     {&tagPROP::byDensityBackYMC, &tagPROP::byDensityBackK, &tagPROP::byDensityBackO}},
    {"K Density: Front = %d, Back = %d,\n",
     2,
     {JOBOPT_DENSITY_FRONT_RK, JOBOPT_DENSITY_BACK_RK, 0},
     {&tagPROP::byDensityFrontRK, &tagPROP::byDensityBackRK, nullptr}},
    {"YMCKO Sensitivity Front: YMC = %d, K = %d, O = %d,\n",
     3,
     {JOBOPT_SENSITIVITY_FRONT_YMC, JOBOPT_SENSITIVITY_FRONT_K, JOBOPT_SENSITIVITY_FRONT_O},
     {&tagPROP::bySensitivityFrontYMC, &tagPROP::bySensitivityFrontK, &tagPROP::bySensitivityFrontO}},
    {"YMCKO Sensitivity Back : YMC = %d, K = %d, O = %d,\n",
     3,
     {JOBOPT_SENSITIVITY_BACK_YMC, JOBOPT_SENSITIVITY_BACK_K, JOBOPT_SENSITIVITY_BACK_O},
     {&tagPROP::bySensitivityBackYMC, &tagPROP::bySensitivityBackK, &tagPROP::bySensitivityBackO}},
    {"K Sensitivity: Front = %d, Back = %d,\n",
     2,
     {JOBOPT_SENSITIVITY_FRONT_RK, JOBOPT_SENSITIVITY_BACK_RK, 0},
     {&tagPROP::bySensitivityFrontRK, &tagPROP::bySensitivityBackRK, nullptr}},
};

// Where a setting is looked up: the job's own options, then the choices
// marked in the PPD (none without a PPD).
struct tagOPTION_SOURCES {
    int nJob;
    cups_option_t* pJob;
    int nPpd;
    cups_option_t* pPpd;
};

// The text of a setting: the job's option under lpKey, else the job's option
// under the older keyword lpOldKey (may be null), else the PPD's marked choice
// under either keyword; null when none has it.
const char* LookupOption(const tagOPTION_SOURCES& Sources, const char* lpKey, const char* lpOldKey) {
    const char* lpValue = cupsGetOption(lpKey, Sources.nJob, Sources.pJob);
    if (lpValue == nullptr && lpOldKey != nullptr)
        lpValue = cupsGetOption(lpOldKey, Sources.nJob, Sources.pJob);
    if (lpValue == nullptr)
        lpValue = cupsGetOption(lpKey, Sources.nPpd, Sources.pPpd);
    if (lpValue == nullptr && lpOldKey != nullptr)
        lpValue = cupsGetOption(lpOldKey, Sources.nPpd, Sources.pPpd);
    return lpValue;
}

// atoi's reading, without its undefined result for numbers beyond int: the
// number is taken to its low 32 bits, two's complement.
int OptionTextToInt(const char* lpValue) {
    const long long nValue = std::strtoll(lpValue, nullptr, 10);
    return static_cast<int>(static_cast<uint32_t>(static_cast<unsigned long long>(nValue)));
}

// The value of option byOption (JOBOPT_*) as an integer: the job's or the
// PPD's under its keyword or its old one, else the option's default.
int LookupInt(const tagOPTION_SOURCES& Sources, uint8_t byOption) {
    const tagJOB_OPTION& Option = kJobOptions[byOption];
    const char* lpValue = LookupOption(Sources, Option.lpKeyword, Option.lpOldKeyword);
    return OptionTextToInt(lpValue != nullptr ? lpValue : Option.lpDefault);
}

// The text of option byOption (JOBOPT_*), or null when neither the job nor the PPD gives one.
const char* LookupText(const tagOPTION_SOURCES& Sources, uint8_t byOption) {
    const tagJOB_OPTION& Option = kJobOptions[byOption];
    return LookupOption(Sources, Option.lpKeyword, Option.lpOldKeyword);
}

// The choices marked in the PPD, as an option list the caller frees. The
// option keywords are collected first and looked up after the walk:
// ppdFindMarkedChoice moves the current position of the array that
// ppdFirstOption and ppdNextOption walk, so a lookup inside the walk restarts
// it, and a PPD that defines one option in two groups never ends it. The
// walk takes at most as many steps as the PPD has options, and both loops
// stop at a cancel (*lpCancel set; lpCancel may be null).
int CollectMarkedChoices(ppd_file_t* lpPpd, cups_option_t** ppOptions, const volatile sig_atomic_t* lpCancel) {
    *ppOptions = nullptr;
    int nOptions = 0;
    if (lpPpd == nullptr)
        return 0;
    auto Cancelled = [lpCancel]() { return lpCancel != nullptr && *lpCancel != 0; };
    const int nLimit = cupsArrayCount(lpPpd->options);
    std::vector<const char*> vecKeywords;
    for (ppd_option_t* lpOption = ppdFirstOption(lpPpd);
         lpOption != nullptr && static_cast<int>(vecKeywords.size()) < nLimit && !Cancelled();
         lpOption = ppdNextOption(lpPpd))
        vecKeywords.push_back(lpOption->keyword);
    for (const char* lpKeyword : vecKeywords) {
        if (Cancelled())
            break;
        const ppd_choice_t* lpChoice = ppdFindMarkedChoice(lpPpd, lpKeyword);
        if (lpChoice != nullptr)
            nOptions = cupsAddOption(lpKeyword, lpChoice->choice, nOptions, ppOptions);
    }
    return nOptions;
}

// Option list freed on scope exit.
struct tagOPTION_LIST {
    int nOptions = 0;
    cups_option_t* pOptions = nullptr;
    tagOPTION_LIST() = default;
    tagOPTION_LIST(const tagOPTION_LIST&) = delete;
    tagOPTION_LIST& operator=(const tagOPTION_LIST&) = delete;
    ~tagOPTION_LIST() { cupsFreeOptions(nOptions, pOptions); }
};

// PPD text fields may be missing; the trace shows them as empty.
const char* TextOrEmpty(const char* lpText) {
    return lpText != nullptr ? lpText : "";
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
void ReadSideSettings(const tagSIDE_KEYS& keys, const tagOPTION_SOURCES& Sources, tagVORLA_JOB_PROPERTY_CUPS* lpProp) {
    int nValue = LookupInt(Sources, keys.byRotate180);
    MYTRACE("%s = %d,\n", kJobOptions[keys.byRotate180].lpKeyword, nValue);
    if (nValue != 0)
        lpProp->byRotate180 |= keys.byBit;

    nValue = LookupInt(Sources, keys.byPrintYMC);
    MYTRACE("%s = %d,\n", kJobOptions[keys.byPrintYMC].lpKeyword, nValue);
    if (nValue != 0)
        lpProp->byPrintYMC |= keys.byBit;

    nValue = LookupInt(Sources, keys.byPrintK);
    MYTRACE("%s = %d,\n", kJobOptions[keys.byPrintK].lpKeyword, nValue);
    ApplyBlackPanelRule(nValue, keys.byBit, lpProp);
}

// The standard two-sided choice: the job's "Duplex" or "sides" (the spooler
// passes either), else the queue's Duplex default marked in the PPD. 0 one-sided or not given, 1 turned over the long
// edge, 2 over the short edge.
int TwoSidedChoice(const tagOPTION_SOURCES& Sources) {
    struct tagSIDES_NAME {
        const char* lpText;
        int nChoice;
    };
    static const tagSIDES_NAME kSidesNames[] = {
        {"None", 0},      {"DuplexNoTumble", 1},      {"DuplexTumble", 2},
        {"one-sided", 0}, {"two-sided-long-edge", 1}, {"two-sided-short-edge", 2},
    };
    const char* lpValue = cupsGetOption("Duplex", Sources.nJob, Sources.pJob);
    if (lpValue == nullptr)
        lpValue = cupsGetOption("sides", Sources.nJob, Sources.pJob);
    if (lpValue == nullptr)
        lpValue = cupsGetOption("Duplex", Sources.nPpd, Sources.pPpd);
    if (lpValue == nullptr)
        return 0;
    for (const tagSIDES_NAME& Name : kSidesNames)
        if (std::strcmp(lpValue, Name.lpText) == 0)
            return Name.nChoice;
    return 0;
}

// Monochrome printing: the job's print-color-mode asks for it, or the grey
// ColorModel is chosen (by the job, or marked in the PPD, where CUPS maps the
// colour mode and lpadmin puts a queue default). The spooler passes its own
// print-color-mode (color) with jobs that chose the grey ColorModel, so either
// one asking for grey is enough.
bool IsMonochrome(const tagOPTION_SOURCES& Sources) {
    const char* lpMode = cupsGetOption("print-color-mode", Sources.nJob, Sources.pJob);
    if (lpMode != nullptr && (std::strcmp(lpMode, "monochrome") == 0 || std::strcmp(lpMode, "auto-monochrome") == 0))
        return true;
    const char* lpModel = LookupOption(Sources, "ColorModel", nullptr);
    return lpModel != nullptr && std::strcmp(lpModel, "Gray") == 0;
}

typedef std::unique_ptr<ppd_file_t, void (*)(ppd_file_t*)> PpdPtr;

}  // namespace

int myGetOptionValueInt(const char* lpKey, int nDefault, int nOptions, cups_option_t* pCupsOptions) {
    const char* lpValue = cupsGetOption(lpKey, nOptions, pCupsOptions);
    return lpValue != nullptr ? OptionTextToInt(lpValue) : nDefault;
}

bool GetUISettings_Card(ppd_file_t* lpPpd, int nOptions, cups_option_t* pCupsOptions,
                        tagVORLA_JOB_PROPERTY_CUPS* lpProp) {
    if (lpProp == nullptr)
        return true;

    tagOPTION_LIST PpdChoices;
    PpdChoices.nOptions = CollectMarkedChoices(lpPpd, &PpdChoices.pOptions, nullptr);
    const tagOPTION_SOURCES Sources = {nOptions, pCupsOptions, PpdChoices.nOptions, PpdChoices.pOptions};

    // Ribbon: unknown texts keep YMCKO.
    const char* lpRibbon = LookupText(Sources, JOBOPT_RIBBON_TYPE);
    if (lpRibbon != nullptr) {
        MYTRACE("RibbonType = %s, ", lpRibbon);
        const tagRIBBON_TYPE* lpRow = RibbonTypeOfText(lpRibbon);
        if (lpRow != nullptr)
            lpProp->byRibbonType = lpRow->byRibbonType;
    }
    MYTRACE("RibbonType = %d,\n", lpProp->byRibbonType);

    lpProp->byCardType = static_cast<uint8_t>(LookupInt(Sources, JOBOPT_CARD_TYPE));
    MYTRACE("byCardType = %d,\n", lpProp->byCardType);

    // Sides: the options of a side are read only when the side is printed.
    int nValue = LookupInt(Sources, JOBOPT_PRINT_FRONT_SIDE);
    MYTRACE("PrintFrontSide = %d,\n", nValue);
    if (nValue != 0)
        lpProp->byPrintSide |= kFrontKeys.byBit;
    if ((lpProp->byPrintSide & kFrontKeys.byBit) != 0)
        ReadSideSettings(kFrontKeys, Sources, lpProp);

    // The back: the job's PrintBackSide wins; without it the standard
    // two-sided choice prints the back, and a PPD of the old kind may still
    // carry a PrintBackSide default.
    const int nTwoSided = TwoSidedChoice(Sources);
    const char* lpBack = cupsGetOption(kJobOptions[JOBOPT_PRINT_BACK_SIDE].lpKeyword, nOptions, pCupsOptions);
    if (lpBack != nullptr) {
        nValue = OptionTextToInt(lpBack);
    } else if (nTwoSided != 0) {
        nValue = 1;
    } else {
        nValue = LookupInt(Sources, JOBOPT_PRINT_BACK_SIDE);
    }
    MYTRACE("PrintBackSide = %d,\n", nValue);
    if (nValue != 0)
        lpProp->byPrintSide |= kBackKeys.byBit;
    if ((lpProp->byPrintSide & kBackKeys.byBit) != 0) {
        ReadSideSettings(kBackKeys, Sources, lpProp);
        // Turned over the short edge, the back would come out upside down
        // against the flipper's turn over the long edge: it is turned by 180
        // degrees on top of its own setting.
        if (nTwoSided == 2) {
            lpProp->byRotate180 ^= kBackKeys.byBit;
            MYTRACE("Duplex = DuplexTumble, byRotate180 = %d,\n", lpProp->byRotate180);
        }
    }

    // Card thickness and per-panel trims exist only for some models.
    const int nModelNumber = lpPpd != nullptr ? lpPpd->model_number : 0;
    if (JobOptionApplies(kJobOptions[JOBOPT_CARD_THICK], nModelNumber)) {
        lpProp->byCardThick = static_cast<uint8_t>(LookupInt(Sources, JOBOPT_CARD_THICK));
        MYTRACE("CardThick = %d,\n", lpProp->byCardThick);

        for (const auto& group : kTrimGroups) {
            int nValues[3] = {0, 0, 0};
            for (int i = 0; i < group.nKeys; ++i) {
                lpProp->*group.lpFields[i] = static_cast<int8_t>(LookupInt(Sources, group.byOptions[i]));
                nValues[i] = lpProp->*group.lpFields[i];
            }
            MYTRACE(group.lpTrace, nValues[0], nValues[1], nValues[2]);
        }
    }
    return true;
}

// The image adjustments of the job: the sliders, the sharpening mode and
// monochrome.
static void GetImageAdjustments(const tagOPTION_SOURCES& Sources, tagVORLA_JOB_PROPERTY_CUPS* lpProp) {
    // Image adjustments. Brightness, gamma and saturation go by Card* keywords,
    // which no CUPS prefilter reads (they read brightness, gamma and
    // saturation on their own scales); the old keywords still count for jobs
    // that carry no new one.
    lpProp->shBrightness = static_cast<int16_t>(LookupInt(Sources, JOBOPT_CARD_BRIGHTNESS));
    lpProp->shContrast = static_cast<int16_t>(LookupInt(Sources, JOBOPT_CONTRAST));
    MYTRACE("Brightness = %d, Contrast = %d,\n", lpProp->shBrightness, lpProp->shContrast);

    lpProp->shSharpness = static_cast<int16_t>(LookupInt(Sources, JOBOPT_SHARPNESS));
    lpProp->bySharpenMode = 1;
    const char* lpSharpenMode = LookupText(Sources, JOBOPT_SHARPEN_MODE);
    if (lpSharpenMode != nullptr && std::strcmp(lpSharpenMode, "EdgeOnly") == 0)
        lpProp->bySharpenMode = 0;
    MYTRACE("Sharpness = %d, bySharpenMode = %d,\n", lpProp->shSharpness, lpProp->bySharpenMode);

    lpProp->shGamma = static_cast<int16_t>(LookupInt(Sources, JOBOPT_CARD_GAMMA));
    MYTRACE("Gamma = %d,\n", lpProp->shGamma);

    lpProp->shRed = static_cast<int16_t>(LookupInt(Sources, JOBOPT_RED));
    lpProp->shGreen = static_cast<int16_t>(LookupInt(Sources, JOBOPT_GREEN));
    lpProp->shBlue = static_cast<int16_t>(LookupInt(Sources, JOBOPT_BLUE));
    MYTRACE("Red = %d, Green = %d, Blue = %d,\n", lpProp->shRed, lpProp->shGreen, lpProp->shBlue);

    // Monochrome prints every pixel as the grey of its lightness through the
    // colour panels: the saturation stage at its lowest, whatever the slider.
    lpProp->shSaturation = static_cast<int16_t>(LookupInt(Sources, JOBOPT_CARD_SATURATION));
    if (IsMonochrome(Sources)) {
        lpProp->shSaturation = -100;
        MYTRACE("print-color-mode = monochrome, ");
    }
    MYTRACE("Saturation = %d,\n", lpProp->shSaturation);
}

bool GetUISettings(const char* lpOptions, tagVORLA_JOB_PROPERTY_CUPS* lpProp, const volatile sig_atomic_t* lpCancel) {
    if (lpProp == nullptr || lpOptions == nullptr)
        return false;

    // The PPD gives the model number and the queue's defaults. Without one
    // (PPD unset, empty or unreadable) the job goes on with the built-in
    // defaults, as for a model without the model-specific options.
    const char* lpPpdPath = std::getenv("PPD");
    if (lpPpdPath != nullptr && lpPpdPath[0] == '\0')
        lpPpdPath = nullptr;
    PpdPtr lpPpd(lpPpdPath != nullptr ? ppdOpenFile(lpPpdPath) : nullptr, &ppdClose);
    if (lpPpd)
        ppdMarkDefaults(lpPpd.get());

    // An empty or blank option string is a job without options: the queue's
    // defaults and the built-in ones apply.
    tagOPTION_LIST JobOptions;
    JobOptions.nOptions = cupsParseOptions(lpOptions, 0, &JobOptions.pOptions);
    if (JobOptions.nOptions < 0)
        JobOptions.nOptions = 0;
    const int nOptions = JobOptions.nOptions;
    cups_option_t* pCupsOptions = JobOptions.pOptions;
    // The job's options on top of the PPD's defaults. Only the PPD's own
    // options are marked: the standard ones (sides, print-color-mode) are
    // read from the job directly, and marking them would make libcups build
    // its option cache, which it leaves partly unfreed.
    if (lpPpd) {
        tagOPTION_LIST PpdOptions;
        for (int i = 0; i < nOptions && !(lpCancel != nullptr && *lpCancel != 0); ++i)
            if (ppdFindOption(lpPpd.get(), pCupsOptions[i].name) != nullptr)
                PpdOptions.nOptions = cupsAddOption(pCupsOptions[i].name, pCupsOptions[i].value, PpdOptions.nOptions,
                                                    &PpdOptions.pOptions);
        cupsMarkOptions(lpPpd.get(), PpdOptions.nOptions, PpdOptions.pOptions);
    }

    tagOPTION_LIST PpdChoices;
    PpdChoices.nOptions = CollectMarkedChoices(lpPpd.get(), &PpdChoices.pOptions, lpCancel);
    if (lpCancel != nullptr && *lpCancel != 0)
        return false;
    const tagOPTION_SOURCES Sources = {nOptions, pCupsOptions, PpdChoices.nOptions, PpdChoices.pOptions};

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
    // main warns when the model number could not come from a PPD.
    lpProp->byPpdState = lpPpd ? VL_PPD_READ : lpPpdPath != nullptr ? VL_PPD_UNREADABLE : VL_PPD_UNSET;

    // Debug images under /tmp only on request (PPD option "Keep debug images",
    // so a queue default switches them on for every job of the queue).
    lpProp->byDebugImages = LookupInt(Sources, JOBOPT_DEBUG_IMAGES) != 0 ? 1 : 0;
    MYTRACE("DebugImages = %d,\n", lpProp->byDebugImages);

    MYTRACE("PageSize = \"%s\",\n", TextOrEmpty(LookupOption(Sources, "PageSize", nullptr)));

    GetImageAdjustments(Sources, lpProp);

    GetUISettings_Card(lpPpd.get(), nOptions, pCupsOptions, lpProp);
    return true;
}
