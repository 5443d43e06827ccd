// Job settings from real option strings and real PPD files through the real
// CUPS calls: every option row, the black panel rule, model gating, missing or
// unreadable PPDs, and the exact trace of a run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CPrivateTrace.h"
#include "CScratchDir.h"
#include "JobSettings.h"
#include "Util0.h"
#include "VlTestFiles.h"

namespace {

// Hand-written PPDs are read from the build's test data directory; the copies for models 66 and 80
// and the broken PPDs go into each environment's scratch directory instead.
const std::string kDataDir = VL_TEST_DATA_DIR;

// PPDs used by the cases (CUPS takes the model number from *cupsModelNumber):
// the hand-written files (one with queue defaults that differ from the
// built-in ones), the model 50 file made
// into models 66 and 80, and PPDs that give no model number.
enum ePPD_KIND { PPD_50, PPD_10, PPD_66, PPD_80, PPD_DEFAULTS, PPD_UNSET, PPD_MISSING, PPD_GARBAGE, PPD_DIRECTORY };

// The record as the caller hands it over: zero-filled.
tagVORLA_JOB_PROPERTY_CUPS ZeroRecord() {
    // The memset clears every byte, padding included, so each case starts from the record a
    // zero-filling caller hands to GetUISettings.
    tagVORLA_JOB_PROPERTY_CUPS prop;
    std::memset(&prop, 0, sizeof(prop));
    return prop;
}

// What an option string without settings gives: the built-in defaults
// (gamma 1.0, whole-image sharpening at 50, front printed in colour).
tagVORLA_JOB_PROPERTY_CUPS DefaultRecord() {
    // Fields not set here stay 0; for example byRibbonType 0 is YMCKO, and byCardThick 0 is what a
    // model 10 PPD leaves, while model 50, 66 and 80 cases add 2.
    tagVORLA_JOB_PROPERTY_CUPS prop = ZeroRecord();
    prop.shGamma = 100;
    prop.bySharpenMode = 1;
    prop.shSharpness = 50;
    // The side and panel fields are bit sets, judging by the cases below: 1 is the front and 2 the
    // back. So byPrintSide 3 means both sides, and byPrintK, byPrintKThreshold and byRotate180 use
    // the same two bits; byPrintK uses 4 and 8 for error diffusion on the front and back.
    prop.byPrintSide = 1;
    prop.byPrintYMC = 1;
    return prop;
}

// Every field by name, so a failure says which one is wrong.
void ExpectSameRecord(const tagVORLA_JOB_PROPERTY_CUPS& want, const tagVORLA_JOB_PROPERTY_CUPS& got) {
// The cast to int makes byte-sized fields print as numbers rather than characters, and the
// streamed name tells which field differs.
#define VL_EXPECT_FIELD(f) EXPECT_EQ(static_cast<int>(want.f), static_cast<int>(got.f)) << #f
    VL_EXPECT_FIELD(byRibbonType);
    VL_EXPECT_FIELD(bySharpenMode);
    VL_EXPECT_FIELD(shBrightness);
    VL_EXPECT_FIELD(shContrast);
    VL_EXPECT_FIELD(shSaturation);
    VL_EXPECT_FIELD(shRed);
    VL_EXPECT_FIELD(shGreen);
    VL_EXPECT_FIELD(shBlue);
    VL_EXPECT_FIELD(shSharpness);
    VL_EXPECT_FIELD(shGamma);
    VL_EXPECT_FIELD(byCardType);
    VL_EXPECT_FIELD(byPrintSide);
    VL_EXPECT_FIELD(byRotate180);
    VL_EXPECT_FIELD(byPrintYMC);
    VL_EXPECT_FIELD(byPrintK);
    VL_EXPECT_FIELD(byPrintKThreshold);
    VL_EXPECT_FIELD(byCardThick);
    VL_EXPECT_FIELD(byDensityFrontYMC);
    VL_EXPECT_FIELD(byDensityFrontK);
    VL_EXPECT_FIELD(byDensityFrontO);
    VL_EXPECT_FIELD(byDensityFrontRK);
    VL_EXPECT_FIELD(byDensityBackYMC);
    VL_EXPECT_FIELD(byDensityBackK);
    VL_EXPECT_FIELD(byDensityBackO);
    VL_EXPECT_FIELD(byDensityBackRK);
    VL_EXPECT_FIELD(bySensitivityFrontYMC);
    VL_EXPECT_FIELD(bySensitivityFrontK);
    VL_EXPECT_FIELD(bySensitivityFrontO);
    VL_EXPECT_FIELD(bySensitivityFrontRK);
    VL_EXPECT_FIELD(bySensitivityBackYMC);
    VL_EXPECT_FIELD(bySensitivityBackK);
    VL_EXPECT_FIELD(bySensitivityBackO);
    VL_EXPECT_FIELD(bySensitivityBackRK);
    VL_EXPECT_FIELD(byDebugImages);
    VL_EXPECT_FIELD(byPpdState);
#undef VL_EXPECT_FIELD
}

// Points PPD at the wanted kind of file and the trace at a private file, and
// puts both back afterwards.
class CJobSettingsEnv {
public:
    // m_Scratch is declared before m_strDir, so it already exists when Path() is read here;
    // swapping those two members would read a directory not yet made. The old PPD value is copied
    // at once, because setenv may change the memory getenv pointed to.
    CJobSettingsEnv() : m_strDir(m_Scratch.Path()) {
        const char* lpOld = std::getenv("PPD");
        m_bHadPpd = lpOld != nullptr;
        if (m_bHadPpd)
            m_strOldPpd = lpOld;
    }
    // Restores PPD exactly as found: set to the old text, or removed when it was unset, so one
    // case's PPD never leaks into the next test.
    ~CJobSettingsEnv() {
        if (m_bHadPpd) {
            setenv("PPD", m_strOldPpd.c_str(), 1);
        } else {
            unsetenv("PPD");
        }
    }
    // Copying is forbidden so that only one object restores PPD and owns the scratch directory and
    // trace.
    CJobSettingsEnv(const CJobSettingsEnv&) = delete;
    CJobSettingsEnv& operator=(const CJobSettingsEnv&) = delete;

    // Sets PPD for the kind and returns the value set ("" when unset).
    std::string UsePpd(ePPD_KIND eKind) {
        // The returned path is what the trace test expects to see after "PPD = ". It is empty for
        // PPD_UNSET, and also when ModelCopy fails, in which case PPD is set to the empty string.
        std::string strPath;
        switch (eKind) {
        case PPD_50: strPath = kDataDir + "/vlcard-model50.ppd"; break;
        case PPD_10: strPath = kDataDir + "/vlcard-model10.ppd"; break;
        case PPD_66: strPath = ModelCopy(66); break;
        case PPD_80: strPath = ModelCopy(80); break;
        case PPD_DEFAULTS: strPath = kDataDir + "/vlcard-queue-defaults.ppd"; break;
        case PPD_MISSING: strPath = m_strDir + "/no-such.ppd"; break;
        case PPD_GARBAGE:
            strPath = m_strDir + "/garbage.ppd";
            // Ten bytes of plain text that CUPS cannot open as a PPD; the cases expect
            // VL_PPD_UNREADABLE for it.
            WriteFileBytes(strPath, {'n', 'o', 't', ' ', 'a', ' ', 'P', 'P', 'D', '\n'});
            break;
        // The scratch directory itself: the path exists but is not a readable PPD file, which the
        // cases also expect as VL_PPD_UNREADABLE.
        case PPD_DIRECTORY: strPath = m_strDir; break;
        // This case returns before setenv, so PPD stays unset for the call under test.
        case PPD_UNSET: unsetenv("PPD"); return "";
        }
        setenv("PPD", strPath.c_str(), 1);
        return strPath;
    }
    // The text the code under test wrote into m_Trace while this environment was alive.
    std::string Trace() const { return m_Trace.Text(); }

private:
    // The model 50 file with another model number.
    std::string ModelCopy(int nModel) {
        // Only the first "*cupsModelNumber: 50" is replaced. For nModel 66 the line becomes
        // "*cupsModelNumber: 66" and the file is written as model66.ppd in the scratch directory.
        // If the model 50 file lacks that line, "" is returned.
        std::string strText = ReadFileText(kDataDir + "/vlcard-model50.ppd");
        const std::string strLine = "*cupsModelNumber: 50";
        const size_t dwPos = strText.find(strLine);
        if (dwPos == std::string::npos)
            return "";
        strText.replace(dwPos, strLine.size(), "*cupsModelNumber: " + std::to_string(nModel));
        const std::string strPath = m_strDir + "/model" + std::to_string(nModel) + ".ppd";
        WriteFileBytes(strPath, std::vector<uint8_t>(strText.begin(), strText.end()));
        return strPath;
    }

    CScratchDir m_Scratch{"vlsettings"};
    std::string m_strDir;
    CPrivateTrace m_Trace;
    std::string m_strOldPpd;
    // Kept apart from m_strOldPpd so that an old PPD set to the empty string is put back as set,
    // not removed.
    bool m_bHadPpd = false;
};

// One row of the parameterised test. lpName becomes the test name, so it must be unique and made
// only of letters, digits and underscores. lpfnExpect edits a DefaultRecord() into the wanted
// result.
struct tagSETTINGS_CASE {
    const char* lpName;
    const char* lpOptions;
    ePPD_KIND eKind;
    void (*lpfnExpect)(tagVORLA_JOB_PROPERTY_CUPS& want);  // changes from DefaultRecord()
};

// Numbers wrap to the width of their field. Brightness 70000 gives 70000 - 65536 = 4464.
// Brightness -40000 gives -40000 + 65536 = 25536. For 99999999999, the value first wraps to 32
// bits, giving 1215752191 (0x4876E7FF); its low 16 bits 0xE7FF then read as -6145. CardType 258
// gives 258 - 256 = 2.
const tagSETTINGS_CASE kSettingsCases[] = {
    // defaults; models 50, 66 and 80 add the card thickness 2
    {"defaults_model10", "PageSize=CR80", PPD_10, [](tagVORLA_JOB_PROPERTY_CUPS&) {}},
    {"defaults_model50", "PageSize=CR80", PPD_50, [](tagVORLA_JOB_PROPERTY_CUPS& w) { w.byCardThick = 2; }},

    // image adjustments, stored in 16 bits without range checks
    {"adjustments",
     "Brightness=-20 Contrast=15 Sharpness=80 SharpenMode=EdgeOnly Gamma=180 Red=-5 Green=6 Blue=7 Saturation=-100",
     PPD_10,
     [](tagVORLA_JOB_PROPERTY_CUPS& w) {
         // The adjustments are kept as given, with no clamping; EdgeOnly sharpening is mode 0,
         // while the default WholeImage is 1.
         w.shBrightness = -20;
         w.shContrast = 15;
         w.shSharpness = 80;
         w.bySharpenMode = 0;
         w.shGamma = 180;
         w.shRed = -5;
         w.shGreen = 6;
         w.shBlue = 7;
         w.shSaturation = -100;
     }},
    {"sharpen_whole_image", "SharpenMode=WholeImage Sharpness=0", PPD_10,
     [](tagVORLA_JOB_PROPERTY_CUPS& w) { w.shSharpness = 0; }},
    {"sharpen_mode_unknown_text", "SharpenMode=Edge", PPD_10, [](tagVORLA_JOB_PROPERTY_CUPS&) {}},
    {"sharpen_mode_case_matters", "SharpenMode=edgeonly", PPD_10, [](tagVORLA_JOB_PROPERTY_CUPS&) {}},
    {"brightness_truncated_high", "Brightness=70000", PPD_10,
     [](tagVORLA_JOB_PROPERTY_CUPS& w) { w.shBrightness = 4464; }},
    {"brightness_truncated_low", "Brightness=-40000", PPD_10,
     [](tagVORLA_JOB_PROPERTY_CUPS& w) { w.shBrightness = 25536; }},
    {"brightness_beyond_int", "Brightness=99999999999", PPD_10,
     [](tagVORLA_JOB_PROPERTY_CUPS& w) { w.shBrightness = -6145; }},
    {"not_a_number_is_zero", "Contrast=abc Gamma=xyz", PPD_10, [](tagVORLA_JOB_PROPERTY_CUPS& w) { w.shGamma = 0; }},
    {"leading_number_is_kept", "Gamma=' 42x' Red=+8", PPD_10,
     [](tagVORLA_JOB_PROPERTY_CUPS& w) {
         // Leading blanks are skipped and the reading stops at the first non-digit, so ' 42x'
         // gives 42; the plus sign of +8 is accepted.
         w.shGamma = 42;
         w.shRed = 8;
     }},

    // card type, 8 bits
    {"card_type", "CardType=3", PPD_10, [](tagVORLA_JOB_PROPERTY_CUPS& w) { w.byCardType = 3; }},
    {"card_type_truncated", "CardType=258", PPD_10, [](tagVORLA_JOB_PROPERTY_CUPS& w) { w.byCardType = 2; }},

    // black panel rule, front
    {"k2_with_colour", "PrintKFront=2", PPD_10, [](tagVORLA_JOB_PROPERTY_CUPS& w) { w.byPrintK = 1; }},
    {"k5_with_colour", "PrintKFront=5", PPD_10, [](tagVORLA_JOB_PROPERTY_CUPS& w) { w.byPrintK = 1; }},
    {"k_negative_with_colour", "PrintKFront=-1", PPD_10, [](tagVORLA_JOB_PROPERTY_CUPS&) {}},
    {"k1_without_colour", "PrintYMCFront=0 PrintKFront=1", PPD_10,
     [](tagVORLA_JOB_PROPERTY_CUPS& w) {
         // Front black panel rule, as the cases show. With colour on, PrintKFront 2, 3 or 5 set
         // byPrintK bit 1, and -1 sets nothing. With colour off, 1 sets byPrintK 1, 2 sets
         // byPrintKThreshold 1, 3 sets byPrintK 4, and -1 or 7 set nothing.
         w.byPrintYMC = 0;
         w.byPrintK = 1;
     }},
    {"k2_without_colour", "PrintYMCFront=0 PrintKFront=2", PPD_10,
     [](tagVORLA_JOB_PROPERTY_CUPS& w) {
         w.byPrintYMC = 0;
         w.byPrintKThreshold = 1;
     }},
    {"k3_without_colour", "PrintYMCFront=0 PrintKFront=3", PPD_10,
     [](tagVORLA_JOB_PROPERTY_CUPS& w) {
         w.byPrintYMC = 0;
         w.byPrintK = 4;
     }},
    {"k3_with_colour", "PrintYMCFront=1 PrintKFront=3", PPD_10, [](tagVORLA_JOB_PROPERTY_CUPS& w) { w.byPrintK = 1; }},
    {"k_negative_without_colour", "PrintYMCFront=0 PrintKFront=-1", PPD_10,
     [](tagVORLA_JOB_PROPERTY_CUPS& w) { w.byPrintYMC = 0; }},
    {"k7_without_colour", "PrintYMCFront=0 PrintKFront=7", PPD_10,
     [](tagVORLA_JOB_PROPERTY_CUPS& w) { w.byPrintYMC = 0; }},
    {"ymc_any_nonzero", "PrintYMCFront=-4", PPD_10, [](tagVORLA_JOB_PROPERTY_CUPS&) {}},

    // black-only ribbons read the colour options all the same
    {"ribbon_k_colour_default", "RibbonType=K PrintKFront=3", PPD_10,
     [](tagVORLA_JOB_PROPERTY_CUPS& w) {
         // A black-only ribbon does not turn off the colour default, so PrintKFront=3 with colour
         // on gives byPrintK 1, just as with YMCKO.
         w.byRibbonType = 1;
         w.byPrintK = 1;
     }},
    {"ribbon_ko_error_diffusion", "RibbonType=KO PrintYMCFront=0 PrintKFront=3", PPD_10,
     [](tagVORLA_JOB_PROPERTY_CUPS& w) {
         // KO is ribbon code 3; colour off and PrintKFront=3 give front error diffusion (4), the
         // same as on a colour ribbon.
         w.byRibbonType = 3;
         w.byPrintYMC = 0;
         w.byPrintK = 4;
     }},

    // sides: options of an unselected side are not read
    {"back_only", "PrintFrontSide=0 PrintBackSide=1 Rotate180Front=1 PrintYMCFront=0 PrintKFront=2", PPD_10,
     [](tagVORLA_JOB_PROPERTY_CUPS& w) {
         // With only the back printed, the front's Rotate180Front and PrintKFront=2 are ignored.
         // The back's colour default gives byPrintYMC bit 2.
         w.byPrintSide = 2;
         w.byPrintYMC = 2;
     }},
    {"no_side", "PrintFrontSide=0", PPD_10,
     [](tagVORLA_JOB_PROPERTY_CUPS& w) {
         // No side printed leaves even the front colour bit clear.
         w.byPrintSide = 0;
         w.byPrintYMC = 0;
     }},
    {"back_options_without_back", "Rotate180Back=1 PrintYMCBack=1 PrintKBack=1", PPD_10,
     [](tagVORLA_JOB_PROPERTY_CUPS&) {}},
    {"rotate_front", "Rotate180Front=1", PPD_10, [](tagVORLA_JOB_PROPERTY_CUPS& w) { w.byRotate180 = 1; }},
    {"both_sides_default_colour", "PrintBackSide=1 PrintKBack=5", PPD_10,
     [](tagVORLA_JOB_PROPERTY_CUPS& w) {
         // Both sides give 3 in byPrintSide and byPrintYMC. PrintKBack=5 with the back in colour
         // sets byPrintK bit 2, the back's counterpart of the front rule.
         w.byPrintSide = 3;
         w.byPrintYMC = 3;
         w.byPrintK = 2;
     }},
    {"back_error_diffusion", "PrintBackSide=1 Rotate180Back=1 PrintYMCBack=0 PrintKBack=3", PPD_10,
     [](tagVORLA_JOB_PROPERTY_CUPS& w) {
         // PrintYMCBack=0 leaves only the front colour bit (1); PrintKBack=3 without colour gives
         // back error diffusion (8); Rotate180Back sets byRotate180 bit 2.
         w.byPrintSide = 3;
         w.byRotate180 = 2;
         w.byPrintK = 8;
     }},
    {"back_threshold_front_k1", "PrintBackSide=1 PrintYMCBack=0 PrintKBack=2 PrintYMCFront=0 PrintKFront=1", PPD_10,
     [](tagVORLA_JOB_PROPERTY_CUPS& w) {
         // Each side's rule sets its own bit: front K=1 without colour gives byPrintK 1, and back
         // K=2 without colour gives byPrintKThreshold 2.
         w.byPrintSide = 3;
         w.byPrintYMC = 0;
         w.byPrintK = 1;
         w.byPrintKThreshold = 2;
     }},
    {"back_k1_without_colour", "PrintBackSide=1 PrintYMCBack=0 PrintKBack=1", PPD_10,
     [](tagVORLA_JOB_PROPERTY_CUPS& w) {
         // Back K=1 without colour sets byPrintK bit 2, while the front keeps its colour bit in
         // byPrintYMC.
         w.byPrintSide = 3;
         w.byPrintK = 2;
     }},

    // card thickness and trims: models 50, 66 and 80 only
    {"thick_zero_model50", "CardThick=0", PPD_50, [](tagVORLA_JOB_PROPERTY_CUPS& w) { w.byCardThick = 0; }},
    {"thick_default_model80", "PageSize=CR80", PPD_80, [](tagVORLA_JOB_PROPERTY_CUPS& w) { w.byCardThick = 2; }},
    {"thick_truncated_model50", "CardThick=300", PPD_50, [](tagVORLA_JOB_PROPERTY_CUPS& w) { w.byCardThick = 44; }},
    {"density_model66", "DensityFrontK=-3", PPD_66,
     [](tagVORLA_JOB_PROPERTY_CUPS& w) {
         // Model 66 reads the trims and also gets the default thickness 2, as model 50 does.
         w.byCardThick = 2;
         w.byDensityFrontK = -3;
     }},
    {"trims_truncated_model50", "DensityFrontYMC=200 SensitivityBackRK=-129", PPD_50,
     [](tagVORLA_JOB_PROPERTY_CUPS& w) {
         // Trims are signed bytes: DensityFrontYMC 200 is stored as 200 - 256 = -56, and
         // SensitivityBackRK -129 as -129 + 256 = 127. CardThick 300 earlier wraps to 300 - 256 =
         // 44.
         w.byCardThick = 2;
         w.byDensityFrontYMC = -56;
         w.bySensitivityBackRK = 127;
     }},
    {"all_trims_model80",
     "CardThick=1 DensityFrontYMC=1 DensityFrontK=2 DensityFrontO=3 DensityFrontRK=4 DensityBackYMC=5 "
     "DensityBackK=6 DensityBackO=7 DensityBackRK=8 SensitivityFrontYMC=-1 SensitivityFrontK=-2 "
     "SensitivityFrontO=-3 SensitivityFrontRK=-4 SensitivityBackYMC=-5 SensitivityBackK=-6 "
     "SensitivityBackO=-7 SensitivityBackRK=-8",
     PPD_80,
     [](tagVORLA_JOB_PROPERTY_CUPS& w) {
         // Every trim fits in a signed byte, so all sixteen are stored as given, together with the
         // requested thickness 1.
         w.byCardThick = 1;
         w.byDensityFrontYMC = 1;
         w.byDensityFrontK = 2;
         w.byDensityFrontO = 3;
         w.byDensityFrontRK = 4;
         w.byDensityBackYMC = 5;
         w.byDensityBackK = 6;
         w.byDensityBackO = 7;
         w.byDensityBackRK = 8;
         w.bySensitivityFrontYMC = -1;
         w.bySensitivityFrontK = -2;
         w.bySensitivityFrontO = -3;
         w.bySensitivityFrontRK = -4;
         w.bySensitivityBackYMC = -5;
         w.bySensitivityBackK = -6;
         w.bySensitivityBackO = -7;
         w.bySensitivityBackRK = -8;
     }},
    {"trims_ignored_model10", "CardThick=1 DensityFrontK=-3 SensitivityBackO=4", PPD_10,
     [](tagVORLA_JOB_PROPERTY_CUPS&) {}},

    // brightness, gamma and saturation under the keywords no CUPS prefilter
    // reads; the old keywords count only when the new one is absent
    {"card_keywords", "CardBrightness=20 CardGamma=150 CardSaturation=-30", PPD_10,
     [](tagVORLA_JOB_PROPERTY_CUPS& w) {
         // In the next case CardGamma=100 and CardSaturation=0 equal the defaults; they still beat
         // Gamma=40 and Saturation=9, so only shBrightness differs from DefaultRecord().
         w.shBrightness = 20;
         w.shGamma = 150;
         w.shSaturation = -30;
     }},
    {"card_keywords_win_over_old",
     "CardBrightness=20 Brightness=-50 CardGamma=100 Gamma=40 Saturation=9 "
     "CardSaturation=0",
     PPD_10, [](tagVORLA_JOB_PROPERTY_CUPS& w) { w.shBrightness = 20; }},

    // the queue's PPD defaults apply where the job carries no option; the
    // job's own options, also under the old keywords, win over them
    {"queue_defaults", "PageSize=CR80", PPD_DEFAULTS,
     [](tagVORLA_JOB_PROPERTY_CUPS& w) {
         // These values come from vlcard-queue-defaults.ppd because the job sets nothing but
         // PageSize; ribbon 3 is KO.
         w.byRibbonType = 3;
         w.shBrightness = 20;
         w.shGamma = 150;
         w.byPrintSide = 3;  // the Duplex default prints the back
         w.byPrintK = 8;     // back: no colour, error diffusion
         w.byCardThick = 1;
         w.byDensityFrontK = -2;
     }},
    {"job_options_over_queue_defaults",
     "RibbonType=YMCKO Brightness=-10 CardGamma=100 sides=one-sided CardThick=2 DensityFrontK=0", PPD_DEFAULTS,
     [](tagVORLA_JOB_PROPERTY_CUPS& w) {
         // RibbonType=YMCKO, CardGamma=100, sides=one-sided and DensityFrontK=0 bring those fields
         // back to DefaultRecord() values over the queue defaults. So only the brightness and the
         // thickness differ.
         w.shBrightness = -10;
         w.byCardThick = 2;
     }},
    {"job_print_back_side_over_queue_duplex", "PrintBackSide=0", PPD_DEFAULTS,
     [](tagVORLA_JOB_PROPERTY_CUPS& w) {
         // PrintBackSide=0 beats the queue's Duplex default, so byPrintSide stays 1 and the back's
         // black panel setting (8) is never read.
         w.byRibbonType = 3;
         w.shBrightness = 20;
         w.shGamma = 150;
         w.byCardThick = 1;
         w.byDensityFrontK = -2;
     }},

    // the standard two-sided choice prints the back when PrintBackSide is
    // absent; over the short edge the back is turned by 180 degrees
    {"duplex_long_edge", "Duplex=DuplexNoTumble", PPD_10,
     [](tagVORLA_JOB_PROPERTY_CUPS& w) {
         // Long-edge duplex prints the back in colour (bit 2) with no rotation.
         w.byPrintSide = 3;
         w.byPrintYMC = 3;
     }},
    {"sides_long_edge", "sides=two-sided-long-edge", PPD_10,
     [](tagVORLA_JOB_PROPERTY_CUPS& w) {
         w.byPrintSide = 3;
         w.byPrintYMC = 3;
     }},
    {"sides_short_edge", "sides=two-sided-short-edge", PPD_10,
     [](tagVORLA_JOB_PROPERTY_CUPS& w) {
         // Short-edge duplex turns the back by 180 degrees, setting byRotate180 bit 2.
         w.byPrintSide = 3;
         w.byPrintYMC = 3;
         w.byRotate180 = 2;
     }},
    {"short_edge_undoes_back_rotation", "Duplex=DuplexTumble Rotate180Back=1 Rotate180Front=1", PPD_10,
     [](tagVORLA_JOB_PROPERTY_CUPS& w) {
         // The short-edge turn and Rotate180Back=1 cancel each other, leaving only the front's
         // rotation bit.
         w.byPrintSide = 3;
         w.byPrintYMC = 3;
         w.byRotate180 = 1;
     }},
    {"print_back_side_wins_over_sides", "PrintBackSide=0 sides=two-sided-long-edge", PPD_10,
     [](tagVORLA_JOB_PROPERTY_CUPS&) {}},
    {"one_sided", "sides=one-sided Duplex=None", PPD_10, [](tagVORLA_JOB_PROPERTY_CUPS&) {}},
    {"duplex_unknown_text", "Duplex=duplextumble", PPD_10, [](tagVORLA_JOB_PROPERTY_CUPS&) {}},

    // monochrome: grey through the colour panels, whatever the saturation
    {"monochrome", "print-color-mode=monochrome CardSaturation=40", PPD_10,
     [](tagVORLA_JOB_PROPERTY_CUPS& w) { w.shSaturation = -100; }},
    {"colour_mode_colour", "print-color-mode=color ColorModel=RGB CardSaturation=40", PPD_10,
     [](tagVORLA_JOB_PROPERTY_CUPS& w) { w.shSaturation = 40; }},
    {"colour_model_gray", "print-color-mode=color ColorModel=Gray", PPD_10,
     [](tagVORLA_JOB_PROPERTY_CUPS& w) { w.shSaturation = -100; }},

    // no model number: the job goes on without the model-specific options
    // (byPpdState tells main to say so on a WARNING line)
    {"ppd_unset", "CardThick=1 DensityFrontK=-3 Brightness=5", PPD_UNSET,
     [](tagVORLA_JOB_PROPERTY_CUPS& w) {
         // Without a model number, CardThick and DensityFrontK are dropped while Brightness is
         // still read; the call still returns true.
         w.shBrightness = 5;
         w.byPpdState = VL_PPD_UNSET;
     }},
    {"ppd_missing", "CardThick=1 DensityFrontK=-3 Brightness=5", PPD_MISSING,
     [](tagVORLA_JOB_PROPERTY_CUPS& w) {
         // A missing file is reported as unreadable, unlike an unset PPD.
         w.shBrightness = 5;
         w.byPpdState = VL_PPD_UNREADABLE;
     }},
    {"ppd_garbage", "CardThick=1 DensityFrontK=-3 Brightness=5", PPD_GARBAGE,
     [](tagVORLA_JOB_PROPERTY_CUPS& w) {
         w.shBrightness = 5;
         w.byPpdState = VL_PPD_UNREADABLE;
     }},
    {"ppd_directory", "CardThick=1 DensityFrontK=-3 Brightness=5", PPD_DIRECTORY,
     [](tagVORLA_JOB_PROPERTY_CUPS& w) {
         w.shBrightness = 5;
         w.byPpdState = VL_PPD_UNREADABLE;
     }},

    // debug images under /tmp only on request; any non-zero number asks
    {"debug_images_on", "DebugImages=1", PPD_10, [](tagVORLA_JOB_PROPERTY_CUPS& w) { w.byDebugImages = 1; }},
    {"debug_images_other_number", "DebugImages=2", PPD_10, [](tagVORLA_JOB_PROPERTY_CUPS& w) { w.byDebugImages = 1; }},
    {"debug_images_off", "DebugImages=0", PPD_10, [](tagVORLA_JOB_PROPERTY_CUPS&) {}},
    {"debug_images_text_is_off", "DebugImages=yes", PPD_10, [](tagVORLA_JOB_PROPERTY_CUPS&) {}},
};

class GetUISettingsTest : public ::testing::TestWithParam<tagSETTINGS_CASE> {};

}  // namespace

// Each case builds a fresh environment, so PPD and the trace belong to this case alone.
TEST_P(GetUISettingsTest, FillsRecord) {
    const tagSETTINGS_CASE& c = GetParam();
    CJobSettingsEnv env;
    env.UsePpd(c.eKind);
    tagVORLA_JOB_PROPERTY_CUPS got = ZeroRecord();
    // Every row expects true, including those with an unset or unreadable PPD.
    ASSERT_TRUE(GetUISettings(c.lpOptions, &got));
    tagVORLA_JOB_PROPERTY_CUPS want = DefaultRecord();
    c.lpfnExpect(want);
    ExpectSameRecord(want, got);
}

// Names each instance after lpName, so a failure reads, for example,
// Options/GetUISettingsTest.FillsRecord/k3_without_colour.
INSTANTIATE_TEST_SUITE_P(Options, GetUISettingsTest, ::testing::ValuesIn(kSettingsCases),
                         [](const ::testing::TestParamInfo<tagSETTINGS_CASE>& info) {
                             return std::string(info.param.lpName);
                         });

TEST(GetUISettingsRibbonTest, RibbonTextsAndCodes) {
    // Exact texts only; anything else keeps YMCKO (0).
    const std::pair<const char*, int> kRibbons[] = {
        {"YMCKO", 0},  {"K", 1},     {"YMCO", 2},        {"KO", 3},      {"YMCKOK", 4}, {"HALF_YMCKO", 5}, {"GOLD", 6},
        {"SILVER", 7}, {"WHITE", 8}, {"THIRD_YMCKO", 9}, {"YMCBKO", 10}, {"BO", 11},    {"YMCKFO", 12},    {"BFO", 13},
        {"ko", 0},     {"Gold", 0},  {"YMCKO2", 0},      {"KO ", 0},     {"''", 0},
    };
    CJobSettingsEnv env;
    env.UsePpd(PPD_10);
    for (const auto& r : kRibbons) {
        SCOPED_TRACE(r.first);
        tagVORLA_JOB_PROPERTY_CUPS got = ZeroRecord();
        // The double quotes keep the value whole, so "KO " reaches the filter with its trailing
        // blank, which does not match KO.
        const std::string strOptions = std::string("RibbonType=\"") + r.first + "\"";
        ASSERT_TRUE(GetUISettings(strOptions.c_str(), &got));
        EXPECT_EQ(r.second, got.byRibbonType);
    }
}

// An empty or blank option string is a job without options: the same record
// as an option string that sets nothing the filter reads, with the queue's
// defaults from the PPD. Only a missing argument gives false.
TEST(GetUISettingsNoOptionsTest, EmptyOptionsPrintWithTheDefaults) {
    CJobSettingsEnv env;
    for (const ePPD_KIND eKind : {PPD_50, PPD_DEFAULTS, PPD_UNSET}) {
        env.UsePpd(eKind);
        tagVORLA_JOB_PROPERTY_CUPS want = ZeroRecord();
        // The reference record comes from an option the filter does not read, taken separately for
        // each PPD kind, so the queue defaults are part of it.
        ASSERT_TRUE(GetUISettings("job-name=x", &want));
        for (const char* lpOptions : {"", "   ", "\t \n"}) {
            SCOPED_TRACE(std::to_string(eKind) + " '" + lpOptions + "'");
            tagVORLA_JOB_PROPERTY_CUPS got = ZeroRecord();
            EXPECT_TRUE(GetUISettings(lpOptions, &got));
            ExpectSameRecord(want, got);
        }
        // The PPD with queue defaults makes even an empty job use the KO ribbon (3).
        EXPECT_EQ(eKind == PPD_DEFAULTS ? 3 : 0, want.byRibbonType);  // the queue's KO, else YMCKO
    }
    tagVORLA_JOB_PROPERTY_CUPS got = ZeroRecord();
    // A null option string gives false and leaves the zeroed record untouched.
    EXPECT_FALSE(GetUISettings(nullptr, &got));
    ExpectSameRecord(ZeroRecord(), got);
    EXPECT_FALSE(GetUISettings("Brightness=5", nullptr));
}

TEST(MyGetOptionValueIntTest, AtoiReadingAndDefault) {
    struct tagCASE {
        const char* lpKey;
        int nWant;
    };
    // Base-10 reading: E=3.9 stops at the dot (3), L=0x1F stops at the x (0), and H=12abc keeps
    // 12. Values past 32 bits wrap: 2147483648 becomes INT_MIN, 4294967297 becomes 1, and
    // -2147483649 becomes INT_MAX.
    const char* lpOptions =
        "A=12 B='  7' C=-5 D=+8 E=3.9 F=x1 G='' H=12abc I=2147483648 J=4294967297 K=-2147483649 L=0x1F";
    const tagCASE kCases[] = {
        {"A", 12},        {"B", 7},          {"C", -5},
        {"D", 8},         {"E", 3},          {"F", 0},
        {"G", 0},         {"H", 12},         {"I", -2147483647 - 1},
        {"J", 1},         {"K", 2147483647}, {"L", 0},
        {"Missing", -77}, {"a", 12},  // CUPS matches keys without regard to case
    };
    cups_option_t* pOptions = nullptr;
    const int nOptions = cupsParseOptions(lpOptions, 0, &pOptions);
    // Twelve keys are parsed. Missing is absent, so it gets the default -77, and a looks up A.
    ASSERT_EQ(12, nOptions);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.lpKey);
        EXPECT_EQ(c.nWant, myGetOptionValueInt(c.lpKey, -77, nOptions, pOptions));
    }
    // With no options at all, the default comes back.
    EXPECT_EQ(5, myGetOptionValueInt("A", 5, 0, nullptr));
    cupsFreeOptions(nOptions, pOptions);
}

TEST(GetUISettingsCardTest, WithoutPpdSkipsModelOptions) {
    cups_option_t* pOptions = nullptr;
    const int nOptions = cupsParseOptions("CardThick=1 DensityFrontK=-3 CardType=4 PrintKFront=1", 0, &pOptions);
    CJobSettingsEnv env;
    tagVORLA_JOB_PROPERTY_CUPS got = ZeroRecord();
    // With a null PPD, CardThick and DensityFrontK are skipped, so byCardThick stays 0. CardType
    // and PrintKFront=1, with the front colour on, are still read.
    EXPECT_TRUE(GetUISettings_Card(nullptr, nOptions, pOptions, &got));
    tagVORLA_JOB_PROPERTY_CUPS want = ZeroRecord();
    want.byCardType = 4;
    want.byPrintSide = 1;
    want.byPrintYMC = 1;
    want.byPrintK = 1;
    ExpectSameRecord(want, got);
    // A null record also gives true here, unlike GetUISettings.
    EXPECT_TRUE(GetUISettings_Card(nullptr, nOptions, pOptions, nullptr));
    cupsFreeOptions(nOptions, pOptions);
}

TEST(GetUISettingsTraceTest, TracesEveryValueOfModel50Run) {
    CJobSettingsEnv env;
    env.UsePpd(PPD_50);
    tagVORLA_JOB_PROPERTY_CUPS got = ZeroRecord();
    // Fifteen options. Brightness 70000 is traced after wrapping (4464), and the lower-case ko is
    // traced as given next to its code 0.
    ASSERT_TRUE(GetUISettings("PageSize=CR80 RibbonType=ko Brightness=70000 Contrast=-3 SharpenMode=EdgeOnly "
                              "Red=1 Green=2 Blue=3 Saturation=4 CardType=1 PrintBackSide=1 PrintKBack=3 "
                              "PrintYMCBack=0 DensityFrontK=-3 SensitivityBackRK=9",
                              &got));
    const std::string strTrace = env.Trace();

    // The pointer differs from run to run: check its line's shape, then drop it.
    const std::string strPointerLine = "GetUISettings(), nOptions = 15, pCupsOptions = 0x";
    const size_t dwPos = strTrace.find(strPointerLine);
    ASSERT_NE(std::string::npos, dwPos) << strTrace;
    const size_t dwEnd = strTrace.find(",\n", dwPos);
    // The line must end exactly eight characters after "0x", that is, eight hex digits before the
    // ",\n".
    ASSERT_EQ(dwPos + strPointerLine.size() + 8, dwEnd) << "eight hex digits";
    // Drops the pointer line and its ",\n" so the rest can be compared as exact text.
    const std::string strRest = strTrace.substr(0, dwPos) + strTrace.substr(dwEnd + 2);

    const std::string strWant = "=============================================================\n"
                                "PPD information:\n"
                                "color_device = 1,\n"
                                "manufacturer = \"VL\",\n"
                                "model_number = 50,\n"
                                "modelname = \"VL-Card 50\",\n"
                                "nickname = \"VL-Card 50 Test\",\n"
                                "shortnickname = \"VL-Card 50\",\n"
                                "pcfilename = \"VLC50.PPD\",\n"
                                "product = \"(VL-Card 50)\",\n\n"
                                "nModelSN = 50,\n\n"
                                "DebugImages = 0,\n"
                                "PageSize = \"CR80\",\n"
                                "Brightness = 4464, Contrast = -3,\n"
                                "Sharpness = 50, bySharpenMode = 0,\n"
                                "Gamma = 100,\n"
                                "Red = 1, Green = 2, Blue = 3,\n"
                                "Saturation = 4,\n"
                                "RibbonType = ko, RibbonType = 0,\n"
                                "byCardType = 1,\n"
                                "PrintFrontSide = 1,\n"
                                "Rotate180Front = 0,\n"
                                "PrintYMCFront = 1,\n"
                                "PrintKFront = 0,\n"
                                "PrintBackSide = 1,\n"
                                "Rotate180Back = 0,\n"
                                "PrintYMCBack = 0,\n"
                                "PrintKBack = 3,\n"
                                "CardThick = 2,\n"
                                "YMCKO Density Front: YMC = 0, K = -3, O = 0,\n"
                                "YMCKO Density Back : YMC = 0, K = 0, O = 0,\n"
                                "K Density: Front = 0, Back = 0,\n"
                                "YMCKO Sensitivity Front: YMC = 0, K = 0, O = 0,\n"
                                "YMCKO Sensitivity Back : YMC = 0, K = 0, O = 0,\n"
                                "K Sensitivity: Front = 0, Back = 9,\n";
    EXPECT_EQ(strWant, strRest);
}

TEST(GetUISettingsTraceTest, MissingModelNumberIsTraced) {
    const ePPD_KIND kKinds[] = {PPD_UNSET, PPD_MISSING, PPD_GARBAGE};
    for (ePPD_KIND eKind : kKinds) {
        SCOPED_TRACE(eKind);
        CJobSettingsEnv env;
        // The path set for the kind; it is empty for PPD_UNSET, so the wanted line then reads PPD
        // = "".
        const std::string strPpd = env.UsePpd(eKind);
        tagVORLA_JOB_PROPERTY_CUPS got = ZeroRecord();
        ASSERT_TRUE(GetUISettings("CardThick=1", &got));
        const std::string strTrace = env.Trace();
        EXPECT_NE(std::string::npos, strTrace.find("PPD information:\nGetUISettings(1), no PPD, PPD = \"" + strPpd +
                                                   "\", model_number = 0,\nnModelSN = 0,\n\n"))
            << strTrace;
        // Without a model number, CardThick is neither read nor traced, even though the job asks
        // for it.
        EXPECT_EQ(std::string::npos, strTrace.find("CardThick")) << "no model-specific options";
    }
}
