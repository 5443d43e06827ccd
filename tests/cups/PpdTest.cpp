// Checks the compiled PPD files against what rastertovlcard reads: every job
// option of the filter's option table under its keyword with its default and
// range, choices the filter's integer parsing reads as meant, the ribbon texts
// of the ribbon table, the model number that gates the
// card thickness and trims, the raster the filter expects and the constraints.
#include <cups/ppd.h>
#include <cups/raster.h>
#include <gtest/gtest.h>

#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "CardGeometry.h"
#include "JobOptions.h"
#include "PpdModels.h"
#include "RibbonTypes.h"
#include "VlTestFiles.h"

namespace {

using CPpdPtr = std::unique_ptr<ppd_file_t, void (*)(ppd_file_t*)>;

CPpdPtr OpenPpd(const std::string& strName) {
    const std::string strPath = std::string(VL_PPD_DIR) + "/" + strName;
    return CPpdPtr(ppdOpenFile(strPath.c_str()), ppdClose);
}

// Options a PPD carries for the spooler's own use.
const std::set<std::string> kSpoolerOptions = {"PageSize", "PageRegion", "ColorModel", "Resolution", "Duplex"};

// Options CUPS's own filters read from the job (the standard printing options
// of lp and the prefilters' options), case-insensitively and with meanings of
// their own: no driver option may take one of these names.
const char* const kPrefilterOptions[] = {"brightness",
                                         "gamma",
                                         "hue",
                                         "saturation",
                                         "ppi",
                                         "scaling",
                                         "natural-scaling",
                                         "position",
                                         "fit-to-page",
                                         "fill",
                                         "crop-to-fit",
                                         "print-scaling",
                                         "mirror",
                                         "landscape",
                                         "orientation-requested",
                                         "number-up",
                                         "number-up-layout",
                                         "page-border",
                                         "page-ranges",
                                         "page-set",
                                         "outputorder",
                                         "collate",
                                         "sides",
                                         "media",
                                         "cpi",
                                         "lpi",
                                         "columns",
                                         "page-left",
                                         "page-right",
                                         "page-top",
                                         "page-bottom",
                                         "prettyprint",
                                         "wrap",
                                         "blackplot",
                                         "fitplot",
                                         "penwidth",
                                         "job-sheets",
                                         "copies",
                                         "print-color-mode",
                                         "print-quality",
                                         "output-bin",
                                         "multiple-document-handling",
                                         "page-label"};

}  // namespace

// Shown by GoogleTest when a case fails (found by argument-dependent lookup,
// so beside the type, outside the anonymous namespace).
void PrintTo(const tagPPD_MODEL& Case, std::ostream* lpOut) {
    *lpOut << Case.lpPcFileName << " (model " << Case.nModelNumber << ")";
}

namespace {

// The ribbon texts the PPD offers: those some printer ribbon fits (the
// others always end with "Ribbon type mismatch!").
std::set<std::string> OfferedRibbonTexts() {
    std::set<std::string> setTexts;
    for (size_t n = 0; n < RibbonTypeCount(); ++n)
        if (kRibbonTypes[n].nCodes != 0)
            setTexts.insert(kRibbonTypes[n].lpText);
    return setTexts;
}

// The group whose options hold lpOption, or nullptr.
const ppd_group_t* GroupOf(const ppd_file_t* lpPpd, const ppd_option_t* lpOption) {
    for (int g = 0; g < lpPpd->num_groups; ++g) {
        const ppd_group_t* lpGroup = lpPpd->groups + g;
        if (lpOption >= lpGroup->options && lpOption < lpGroup->options + lpGroup->num_options)
            return lpGroup;
    }
    return nullptr;
}

class CPpdModelTest : public testing::TestWithParam<tagPPD_MODEL> {};

TEST_P(CPpdModelTest, OffersEveryFilterOptionWithTheFilterDefault) {
    const tagPPD_MODEL& m = GetParam();
    CPpdPtr lpPpd = OpenPpd(m.lpPcFileName);
    ASSERT_NE(nullptr, lpPpd) << ppdErrorString(ppdLastError(nullptr));
    EXPECT_EQ(m.nModelNumber, lpPpd->model_number);

    for (const tagJOB_OPTION& c : kJobOptions) {
        SCOPED_TRACE(c.lpKeyword);
        ppd_option_t* lpOption = ppdFindOption(lpPpd.get(), c.lpKeyword);
        if (c.lpPpdGroup == nullptr || !JobOptionApplies(c, m.nModelNumber)) {
            // The filter ignores it for this model; offering it would mislead.
            EXPECT_EQ(nullptr, lpOption);
            continue;
        }
        ASSERT_NE(nullptr, lpOption);
        EXPECT_EQ(PPD_UI_PICKONE, lpOption->ui);
        EXPECT_STREQ(c.lpDefault, lpOption->defchoice);
        const ppd_group_t* lpGroup = GroupOf(lpPpd.get(), lpOption);
        ASSERT_NE(nullptr, lpGroup);
        EXPECT_STREQ(c.lpPpdGroup, lpGroup->text);
        ASSERT_NE(nullptr, JobOptionGroupOf(c.lpPpdGroup));
        EXPECT_STREQ(JobOptionGroupOf(c.lpPpdGroup)->lpName, lpGroup->name);
        EXPECT_STREQ(c.lpText, lpOption->text);
        EXPECT_EQ(JobOptionOrder(c), lpOption->order);
        EXPECT_NE(nullptr, ppdFindChoice(lpOption, c.lpDefault));
        // A listed option offers its list, in order, with its texts.
        if (c.lpChoices != nullptr) {
            ASSERT_EQ(c.nChoices, static_cast<size_t>(lpOption->num_choices));
            for (size_t i = 0; i < c.nChoices; ++i) {
                EXPECT_STREQ(c.lpChoices[i].lpValue, lpOption->choices[i].choice);
                EXPECT_STREQ(c.lpChoices[i].lpText, lpOption->choices[i].text);
            }
        }

        std::set<std::string> setChoices;
        std::set<int> setValues;
        for (int i = 0; i < lpOption->num_choices; ++i) {
            const ppd_choice_t& Choice = lpOption->choices[i];
            SCOPED_TRACE(Choice.choice);
            setChoices.insert(Choice.choice);
            // Only the option's value reaches the filter; code would be run
            // by the raster interpreters of the prefilters.
            EXPECT_TRUE(Choice.code == nullptr || Choice.code[0] == '\0');
            EXPECT_NE('\0', Choice.text[0]);
            if (c.nMin > c.nMax)
                continue;
            // The filter reads the value with atoi: the choice must be a plain
            // integer, read back exactly, inside the field's range.
            const int nValue = atoi(Choice.choice);
            setValues.insert(nValue);
            EXPECT_EQ(std::to_string(nValue), Choice.choice);
            EXPECT_GE(nValue, c.nMin);
            EXPECT_LE(nValue, c.nMax);
        }
        // The whole range is offered, from its lowest value to its highest.
        if (c.nMin <= c.nMax && !setValues.empty()) {
            EXPECT_EQ(c.nMin, *setValues.begin());
            EXPECT_EQ(c.nMax, *setValues.rbegin());
        }
        if (c.byId == JOBOPT_RIBBON_TYPE) {
            EXPECT_EQ(OfferedRibbonTexts(), setChoices);
        }
    }
}

TEST_P(CPpdModelTest, OffersNoOptionTheFilterIgnores) {
    CPpdPtr lpPpd = OpenPpd(GetParam().lpPcFileName);
    ASSERT_NE(nullptr, lpPpd);
    std::set<std::string> setKnown = kSpoolerOptions;
    for (const tagJOB_OPTION& c : kJobOptions)
        if (c.lpPpdGroup != nullptr)
            setKnown.insert(c.lpKeyword);
    for (int g = 0; g < lpPpd->num_groups; ++g) {
        const ppd_group_t& Group = lpPpd->groups[g];
        for (int o = 0; o < Group.num_options; ++o)
            EXPECT_EQ(1u, setKnown.count(Group.options[o].keyword)) << Group.options[o].keyword;
    }
}

TEST_P(CPpdModelTest, RunsTheFilterOnA24BitRgbCardRaster) {
    CPpdPtr lpPpd = OpenPpd(GetParam().lpPcFileName);
    ASSERT_NE(nullptr, lpPpd);
    // libcups reads the cupsFilter2 lines (the spooler takes only them when
    // there are any): the raster filter, and the command filter for command
    // documents and CUPS's test page banner; the commands it carries out.
    const std::vector<std::string> vecFilters(lpPpd->filters, lpPpd->filters + lpPpd->num_filters);
    EXPECT_EQ(std::vector<std::string>({"application/vnd.cups-raster 100 rastertovlcard",
                                        "application/vnd.cups-command 0 commandtovlcard",
                                        "application/vnd.cups-pdf-banner 0 commandtovlcard",
                                        "application/vnd.cups-banner 0 commandtovlcard"}),
              vecFilters);
    const ppd_attr_t* lpCommands = ppdFindAttr(lpPpd.get(), "cupsCommands", nullptr);
    ASSERT_NE(nullptr, lpCommands);
    EXPECT_STREQ("ReportLevels PrintSelfTestPage", lpCommands->value);
    // The filter prints the copies of each card itself; the spooler must not
    // repeat pages, or the front and back of a card would come apart.
    EXPECT_EQ(0, lpPpd->manual_copies);
    EXPECT_EQ(1, lpPpd->color_device);

    ppdMarkDefaults(lpPpd.get());
    cups_page_header2_t Header;
    memset(&Header, 0, sizeof(Header));
    ASSERT_EQ(0, cupsRasterInterpretPPD(&Header, lpPpd.get(), 0, nullptr, nullptr));

    // The card of the geometry record, short side across the head, its
    // margins (none: printed to the edges) and its name.
    const tagCARD_GEOMETRY& Card = kCardGeometry;
    const ppd_size_t* lpSize = ppdPageSize(lpPpd.get(), nullptr);
    ASSERT_NE(nullptr, lpSize);
    EXPECT_NEAR(Card.dWidthMm * 72 / 25.4, lpSize->width, 0.01);
    EXPECT_NEAR(Card.dHeightMm * 72 / 25.4, lpSize->length, 0.01);
    EXPECT_NEAR(Card.dMarginMm * 72 / 25.4, lpSize->left, 0.01);
    EXPECT_NEAR(lpSize->width - Card.dMarginMm * 72 / 25.4, lpSize->right, 0.01);
    EXPECT_EQ(0, strncmp(Card.lpName, ppdFindChoice(ppdFindOption(lpPpd.get(), "PageSize"), lpSize->name)->text,
                         strlen(Card.lpName)));
    const unsigned nWidth = static_cast<unsigned>(std::lround(Card.dWidthMm / 25.4 * Card.dwDpi));
    const unsigned nHeight = static_cast<unsigned>(std::lround(Card.dHeightMm / 25.4 * Card.dwDpi));
    EXPECT_EQ(Card.dwDpi, Header.HWResolution[0]);
    EXPECT_EQ(Card.dwDpi, Header.HWResolution[1]);
    EXPECT_EQ(nWidth, Header.cupsWidth);
    EXPECT_EQ(nHeight, Header.cupsHeight);
    EXPECT_EQ(Card.dwPageWidth, Header.cupsWidth);
    EXPECT_EQ(Card.dwPageHeight, Header.cupsHeight);
    EXPECT_LE(Header.cupsWidth, Card.dwHeadWidth);
    EXPECT_EQ(8u, Header.cupsBitsPerColor);
    EXPECT_EQ(24u, Header.cupsBitsPerPixel);
    EXPECT_EQ(3 * nWidth, Header.cupsBytesPerLine);
    EXPECT_EQ(CUPS_CSPACE_RGB, Header.cupsColorSpace);
    EXPECT_EQ(CUPS_ORDER_CHUNKED, Header.cupsColorOrder);
}

// Pairs of choices that exclude each other must be flagged, and their
// neighbours that go together must not be.
struct tagCONFLICT_CASE {
    const char* lpName;
    std::vector<std::pair<const char*, const char*>> vecMarks;
    bool bConflict;
};

const tagCONFLICT_CASE kConflictCases[] = {
    {"defaults", {}, false},
    // black-only ribbons have no colour panels
    {"K ribbon, colour front", {{"RibbonType", "K"}}, true},
    {"KO ribbon, colour back", {{"RibbonType", "KO"}, {"PrintYMCFront", "0"}}, true},
    {"K ribbon without colour", {{"RibbonType", "K"}, {"PrintYMCFront", "0"}, {"PrintYMCBack", "0"}}, false},
    {"YMCKO ribbon, colour", {{"RibbonType", "YMCKO"}}, false},
    // texture methods only on a side without colour
    {"colour front, threshold", {{"PrintKFront", "2"}}, true},
    {"colour back, error diffusion", {{"PrintKBack", "3"}}, true},
    {"colour front, dark pixels", {{"PrintKFront", "1"}}, false},
    {"no colour front, error diffusion", {{"PrintYMCFront", "0"}, {"PrintKFront", "3"}}, false},
    // at least one side
    {"no side at all", {{"PrintFrontSide", "0"}, {"Duplex", "None"}}, true},
    {"back only", {{"PrintFrontSide", "0"}, {"Duplex", "DuplexNoTumble"}}, false},
};

TEST_P(CPpdModelTest, FlagsChoicesThatExcludeEachOther) {
    CPpdPtr lpPpd = OpenPpd(GetParam().lpPcFileName);
    ASSERT_NE(nullptr, lpPpd);
    for (const tagCONFLICT_CASE& c : kConflictCases) {
        SCOPED_TRACE(c.lpName);
        ppdMarkDefaults(lpPpd.get());
        for (const auto& Mark : c.vecMarks)
            ppdMarkOption(lpPpd.get(), Mark.first, Mark.second);
        EXPECT_EQ(c.bConflict, ppdConflicts(lpPpd.get()) > 0);
    }
}

// Every offered ribbon with the default colour panels: a black-only one is
// flagged (it has no colour panels), any other goes with them; with no colour
// on either side, every ribbon goes.
TEST_P(CPpdModelTest, FlagsColourOnBlackOnlyRibbons) {
    CPpdPtr lpPpd = OpenPpd(GetParam().lpPcFileName);
    ASSERT_NE(nullptr, lpPpd);
    ppd_option_t* lpRibbon = ppdFindOption(lpPpd.get(), "RibbonType");
    ASSERT_NE(nullptr, lpRibbon);
    for (int i = 0; i < lpRibbon->num_choices; ++i) {
        const tagRIBBON_TYPE* lpRow = RibbonTypeOfText(lpRibbon->choices[i].choice);
        ASSERT_NE(nullptr, lpRow) << lpRibbon->choices[i].choice;
        SCOPED_TRACE(lpRow->lpText);
        EXPECT_STREQ(lpRow->lpLabel, lpRibbon->choices[i].text);
        for (const char* lpSide : {"PrintYMCFront", "PrintYMCBack"}) {
            ppdMarkDefaults(lpPpd.get());
            ppdMarkOption(lpPpd.get(), "RibbonType", lpRow->lpText);
            ppdMarkOption(lpPpd.get(), lpSide, "0");
            EXPECT_EQ(lpRow->bBlackOnly, ppdConflicts(lpPpd.get()) > 0) << "colour only off " << lpSide;
        }
        ppdMarkOption(lpPpd.get(), "PrintYMCFront", "0");
        ppdMarkOption(lpPpd.get(), "PrintYMCBack", "0");
        EXPECT_EQ(0, ppdConflicts(lpPpd.get()));
    }
}

TEST_P(CPpdModelTest, UsesNoOptionNameOfCupsFilters) {
    CPpdPtr lpPpd = OpenPpd(GetParam().lpPcFileName);
    ASSERT_NE(nullptr, lpPpd);
    for (ppd_option_t* lpOption = ppdFirstOption(lpPpd.get()); lpOption != nullptr;
         lpOption = ppdNextOption(lpPpd.get()))
        for (const char* lpName : kPrefilterOptions)
            EXPECT_NE(0, strcasecmp(lpName, lpOption->keyword)) << lpOption->keyword;
}

// Two-sided printing and the colour mode as CUPS knows them: the standard
// Duplex choices (which CUPS maps "sides" onto), and a grey colour mode that
// still hands the filter the 24-bit RGB raster it prints.
TEST_P(CPpdModelTest, OffersStandardDuplexAndGreyMode) {
    CPpdPtr lpPpd = OpenPpd(GetParam().lpPcFileName);
    ASSERT_NE(nullptr, lpPpd);
    ppd_option_t* lpDuplex = ppdFindOption(lpPpd.get(), "Duplex");
    ASSERT_NE(nullptr, lpDuplex);
    EXPECT_STREQ("None", lpDuplex->defchoice);
    for (const char* lpChoice : {"None", "DuplexNoTumble", "DuplexTumble"})
        EXPECT_NE(nullptr, ppdFindChoice(lpDuplex, lpChoice)) << lpChoice;
    EXPECT_EQ(nullptr, ppdFindOption(lpPpd.get(), "PrintBackSide")) << "one setting for one thing";

    for (const char* lpMode : {"RGB", "Gray"}) {
        SCOPED_TRACE(lpMode);
        ppdMarkDefaults(lpPpd.get());
        ASSERT_EQ(0, ppdMarkOption(lpPpd.get(), "ColorModel", lpMode));
        ASSERT_STREQ(lpMode, ppdFindMarkedChoice(lpPpd.get(), "ColorModel")->choice);
        cups_page_header2_t Header;
        memset(&Header, 0, sizeof(Header));
        ASSERT_EQ(0, cupsRasterInterpretPPD(&Header, lpPpd.get(), 0, nullptr, nullptr));
        EXPECT_EQ(24u, Header.cupsBitsPerPixel);
        EXPECT_EQ(CUPS_CSPACE_RGB, Header.cupsColorSpace);
    }
}

// The printer's identification, and texts in German and French beside English.
TEST_P(CPpdModelTest, CarriesDeviceIdAndTranslations) {
    const tagPPD_MODEL& m = GetParam();
    CPpdPtr lpPpd = OpenPpd(m.lpPcFileName);
    ASSERT_NE(nullptr, lpPpd);
    ppd_attr_t* lpId = ppdFindAttr(lpPpd.get(), "1284DeviceID", nullptr);
    ASSERT_NE(nullptr, lpId);
    EXPECT_EQ("MFG:VL;MDL:Card C" + std::to_string(m.nModelNumber) + ";CLS:PRINTER;", std::string(lpId->value));
    EXPECT_EQ(PpdDeviceIdOf(m), lpId->value);
    EXPECT_STREQ(m.lpModelName, lpPpd->nickname);

    ppd_attr_t* lpLanguages = ppdFindAttr(lpPpd.get(), "cupsLanguages", nullptr);
    ASSERT_NE(nullptr, lpLanguages);
    EXPECT_STREQ("en de fr", lpLanguages->value);
    // libcups loads only the translations of the current language, so the
    // lines are looked up in the file itself.
    const std::string strText = ReadFileText(std::string(VL_PPD_DIR) + "/" + m.lpPcFileName);
    for (const char* lpLine :
         {"*de.Translation CardBrightness/Helligkeit:", "*de.Translation RibbonType/Farbbandtyp:",
          "*de.Translation Duplex/Beidseitiger Druck:", "*de.RibbonType KO/KO (Schwarz-Harz, Schutzlack):",
          "*fr.Translation CardBrightness/Luminosité:", "*fr.Translation PrintFrontSide/Imprimer le recto:",
          "*fr.Translation Duplex/Impression recto verso:"})
        EXPECT_NE(std::string::npos, strText.find(lpLine)) << lpLine;
}

std::string ModelName(const testing::TestParamInfo<tagPPD_MODEL>& Info) {
    return "model" + std::to_string(Info.param.nModelNumber);
}

INSTANTIATE_TEST_SUITE_P(Models, CPpdModelTest, testing::ValuesIn(kPpdModels, kPpdModels + PpdModelCount()), ModelName);

}  // namespace
