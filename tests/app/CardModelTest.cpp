// The models' PPDs as the printer application reads them: drivers, vendor
// attribute names and values, and the option string the filter gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "CardModel.h"
#include "CardPrinter.h"

// Each keyword becomes lower case with a hyphen before each new word. A run of capitals stays one
// word (YMC becomes ymc, RK becomes rk), and digits stay with the word before them (Rotate180Back
// becomes rotate180-back).
TEST(CCardModelTest, IppNamesOfKeywords) {
    const struct {
        const char* lpKeyword;
        const char* lpName;
    } kCases[] = {
        {"RibbonType", "ribbon-type"},         {"PrintYMCFront", "print-ymc-front"},
        {"Rotate180Back", "rotate180-back"},   {"DensityFrontRK", "density-front-rk"},
        {"CardThick", "card-thick"},           {"Gamma", "gamma"},
        {"CardBrightness", "card-brightness"},
    };
    for (const auto& Case : kCases)
        EXPECT_EQ(Case.lpName, VlIppNameOf(Case.lpKeyword)) << Case.lpKeyword;
}

TEST(CCardModelTest, ModelsOfTheBuiltPpds) {
    std::string strError;
    // The tests below rely on the order of the returned models, vlc10 first and vlc50 second.
    // strError stays empty when every PPD loads.
    const std::vector<CCardModel> vecModels = CCardModel::LoadFolder(VL_PPD_DIR, &strError);
    EXPECT_EQ("", strError);
    ASSERT_EQ(2u, vecModels.size());
    const CCardModel& C10 = vecModels[0];
    const CCardModel& C50 = vecModels[1];
    EXPECT_EQ("vlc10", C10.DriverName());
    EXPECT_EQ("vlc50", C50.DriverName());
    EXPECT_EQ(50, C50.ModelNumber());
    EXPECT_EQ("VL-Card C50", C50.NickName());
    // The calibration settings only where the filter reads them.
    EXPECT_NE(nullptr, C50.FindKeyword("CardThick"));
    EXPECT_EQ(nullptr, C10.FindKeyword("CardThick"));
    // Sides, not a vendor attribute, carry the back side.
    EXPECT_TRUE(C50.HasOption("Duplex"));
    // Duplex is an option of the PPD but has no keyword entry, so FindKeyword returns null for it,
    // as it does for PageSize.
    EXPECT_EQ(nullptr, C50.FindKeyword("Duplex"));
    EXPECT_EQ(nullptr, C50.FindKeyword("PageSize"));
    // The common options come first, in the PPD's order.
    ASSERT_FALSE(C50.Options().empty());
    EXPECT_EQ("RibbonType", C50.Options()[0].strKeyword);
    const tagCARD_OPTION* lpRibbon = C50.FindIppName("ribbon-type");
    ASSERT_NE(nullptr, lpRibbon);
    // RibbonType is a keyword option, and its default and its first choice are both YMCKO.
    EXPECT_FALSE(lpRibbon->bInteger);
    EXPECT_EQ("YMCKO", lpRibbon->strDefault);
    EXPECT_EQ("YMCKO", lpRibbon->vecChoices.front());
    // Choices with labels of their own are keywords, the sliders integers.
    const struct {
        const char* lpIppName;
        bool bInteger;
        bool bCalibration;
    } kKinds[] = {{"card-type", false, false},       {"print-front-side", false, false}, {"card-gamma", false, false},
                  {"card-brightness", true, false},  {"sharpness", true, false},         {"card-thick", false, true},
                  {"density-front-ymc", true, true}, {"sensitivity-back-rk", true, true}};
    // card-gamma counts as a keyword even though its choices read as numbers, and card-thick is a
    // calibration setting that is still a keyword.
    for (const auto& Kind : kKinds) {
        const tagCARD_OPTION* lpOption = C50.FindIppName(Kind.lpIppName);
        ASSERT_NE(nullptr, lpOption) << Kind.lpIppName;
        EXPECT_EQ(Kind.bInteger, lpOption->bInteger) << Kind.lpIppName;
        EXPECT_EQ(Kind.bCalibration, lpOption->bCalibration) << Kind.lpIppName;
    }
}

// Every option of every model's PPD is offered: a vendor attribute of the
// printer (within PAPPL's limit), or a calibration setting of the printer
// settings page; none is left out.
TEST(CCardModelTest, EveryPpdOptionIsReachable) {
    std::string strError;
    std::vector<CCardModel> vecModels = CCardModel::LoadFolder(VL_PPD_DIR, &strError);
    ASSERT_EQ(2u, vecModels.size());
    // The callback's user data is this pair of the model list and the application paths.
    std::pair<std::vector<CCardModel>, tagAPP_PATHS> App(vecModels, {VL_PPD_DIR, "/bin/false"});
    for (const CCardModel& Model : vecModels) {
        SCOPED_TRACE(Model.DriverName());
        pappl_pr_driver_data_t Data;
        // Data starts zeroed for the callback to fill, and its delete_cb is called on it at the
        // end.
        memset(&Data, 0, sizeof(Data));
        ipp_t* lpAttrs = nullptr;
        ASSERT_TRUE(CCardPrinter::DriverCallback(nullptr, Model.DriverName().c_str(), "socket://127.0.0.1:9", nullptr,
                                                 &Data, &lpAttrs, &App));
        EXPECT_LE(Data.num_vendor, PAPPL_MAX_VENDOR);
        std::vector<std::string> vecVendor(Data.vendor, Data.vendor + Data.num_vendor);
        // The PPD read afresh: every option that IPP does not carry itself.
        ppd_file_t* lpPpd = ppdOpenFile(Model.PpdPath().c_str());
        ASSERT_NE(nullptr, lpPpd);
        int nOptions = 0, nCalibration = 0;
        // ppdFirstOption and ppdNextOption walk every option of the PPD, across all its groups.
        for (ppd_option_t* lpOption = ppdFirstOption(lpPpd); lpOption; lpOption = ppdNextOption(lpPpd)) {
            const std::string strKeyword = lpOption->keyword;
            // These five keywords are skipped because IPP carries them itself, as media,
            // resolution, colour and sides.
            if (strKeyword == "PageSize" || strKeyword == "PageRegion" || strKeyword == "Resolution" ||
                strKeyword == "ColorModel" || strKeyword == "Duplex")
                continue;
            ++nOptions;
            const std::string strIppName = VlIppNameOf(strKeyword);
            const bool bVendor = std::find(vecVendor.begin(), vecVendor.end(), strIppName) != vecVendor.end();
            const tagCARD_OPTION* lpOption2 = Model.FindKeyword(strKeyword);
            const bool bCalibration = lpOption2 && lpOption2->bCalibration;
            nCalibration += bCalibration;
            // Each remaining option must be exactly one kind: a vendor attribute or a calibration
            // setting, never both and never neither.
            EXPECT_NE(bVendor, bCalibration) << strKeyword << ": a vendor attribute or a calibration setting";
            if (bVendor) {
                // A vendor attribute must also be advertised through its -supported and -default
                // printer attributes.
                EXPECT_NE(nullptr, ippFindAttribute(lpAttrs, (strIppName + "-supported").c_str(), IPP_TAG_ZERO));
                EXPECT_NE(nullptr, ippFindAttribute(lpAttrs, (strIppName + "-default").c_str(), IPP_TAG_ZERO));
            }
        }
        ppdClose(lpPpd);
        // Only the C50 PPD has calibration settings, 17 of them; for C10 the count is 0.
        EXPECT_EQ(Model.ModelNumber() == 50 ? 17 : 0, nCalibration);
        // Every option that is not calibration is a vendor attribute, and the callback adds no
        // vendor entries beyond these.
        EXPECT_EQ(nOptions - nCalibration, Data.num_vendor);
        ippDelete(lpAttrs);
        Data.delete_cb(nullptr, &Data);
    }
}

// The labels of the options and choices come in every language of the PPD.
TEST(CCardModelTest, TextsInEveryLanguage) {
    std::string strError;
    const std::vector<CCardModel> vecModels = CCardModel::LoadFolder(VL_PPD_DIR, &strError);
    ASSERT_EQ(2u, vecModels.size());
    // vecModels[1] is vlc50. Texts is keyed first by language and then by key: the IPP name labels
    // an option, and name.choice labels a choice (card-type.3, card-gamma.50).
    const std::map<std::string, tagTEXTS>& Texts = vecModels[1].Texts();
    const struct {
        const char* lpLanguage;
        const char* lpKey;
        const char* lpText;
    } kCases[] = {
        {"en", "ribbon-type", "Ribbon Type"},
        {"en", "card-type.3", "Magnetic stripe (back)"},
        {"en", "card-gamma.50", "0.50"},
        {"de", "ribbon-type", "Farbbandtyp"},
        {"de", "card-type.2", "Großer Kontaktchip (Vorderseite)"},
        {"fr", "card-thick", "Épaisseur de carte"},
        {"fr", "card-thick.0", "La plus fine"},
    };
    for (const auto& Case : kCases) {
        // at() throws on a missing entry, so each lookup is first checked with an ASSERT.
        ASSERT_TRUE(Texts.count(Case.lpLanguage)) << Case.lpLanguage;
        const tagTEXTS& Language = Texts.at(Case.lpLanguage);
        ASSERT_TRUE(Language.count(Case.lpKey)) << Case.lpLanguage << " " << Case.lpKey;
        EXPECT_EQ(Case.lpText, Language.at(Case.lpKey)) << Case.lpLanguage << " " << Case.lpKey;
    }
    // Every option has its label in every language.
    for (const char* lpLanguage : {"en", "de", "fr"})
        for (const tagCARD_OPTION& Option : vecModels[1].Options())
            EXPECT_TRUE(Texts.at(lpLanguage).count(Option.strIppName)) << lpLanguage << " " << Option.strIppName;
}

TEST(CCardModelTest, BrokenPpdsAreReported) {
    CCardModel Model;
    std::string strError;
    // A failed Load names the path in strError. LoadFolder on a missing folder returns an empty
    // list and reports "cannot read".
    EXPECT_FALSE(Model.Load("/nonexistent/x.ppd", &strError));
    EXPECT_NE(std::string::npos, strError.find("/nonexistent/x.ppd")) << strError;
    strError.clear();
    EXPECT_TRUE(CCardModel::LoadFolder("/nonexistent", &strError).empty());
    EXPECT_NE(std::string::npos, strError.find("cannot read")) << strError;
}

TEST(CCardPrinterTest, FilterOptionsFromVendorAttributes) {
    std::string strError;
    const std::vector<CCardModel> vecModels = CCardModel::LoadFolder(VL_PPD_DIR, &strError);
    ASSERT_EQ(2u, vecModels.size());
    // The printer is the C50 model, and its filter path is never run here.
    const CCardPrinter Printer(vecModels[1], {VL_PPD_DIR, "/bin/false"});
    struct tagCASE {
        const char* lpName;
        std::vector<std::pair<const char*, const char*>> vecVendor;
        pappl_sides_t nSides;
        const char* lpWant;
    };
    // The expected strings list the job's options in the PPD's order (RibbonType, CardType,
    // CardBrightness), then the calibration, then Duplex. One-sided maps to None, long-edge to
    // DuplexNoTumble and short-edge to DuplexTumble. A job value the PPD rejects drops that option
    // entirely rather than falling back to the printer's default: in "unknown value" neither
    // RibbonType KO nor CardBrightness 20 appears.
    const tagCASE kCases[] = {
        // The printer's defaults (ribbon-type KO, card-brightness 20) fill
        // what the job leaves out; its calibration (card thickness 1) comes
        // with every job, whatever the job names.
        {"keywords and integers",
         {{"card-type", "3"}, {"ribbon-type", "K"}},
         PAPPL_SIDES_ONE_SIDED,
         "RibbonType=K CardType=3 CardBrightness=20 CardThick=1 DensityFrontK=-4 Duplex=None"},
        {"two-sided, calibration not a job's",
         {{"card-thick", "3"}, {"card-brightness", "-30"}},
         PAPPL_SIDES_TWO_SIDED_LONG_EDGE,
         "RibbonType=KO CardBrightness=-30 CardThick=1 DensityFrontK=-4 Duplex=DuplexNoTumble"},
        {"two-sided, back turned",
         {},
         PAPPL_SIDES_TWO_SIDED_SHORT_EDGE,
         "RibbonType=KO CardBrightness=20 CardThick=1 DensityFrontK=-4 Duplex=DuplexTumble"},
        // A value the PPD does not offer, or a name it does not have, stays out.
        {"unknown value",
         {{"ribbon-type", "KO PrintBackSide=1"}, {"card-type", "5"}, {"card-brightness", "15"}},
         PAPPL_SIDES_ONE_SIDED,
         "CardThick=1 DensityFrontK=-4 Duplex=None"},
        {"unknown name",
         {{"print-back-side", "1"}, {"PageSize", "A4"}},
         PAPPL_SIDES_ONE_SIDED,
         "RibbonType=KO CardBrightness=20 CardThick=1 DensityFrontK=-4 Duplex=None"},
    };
    // A default the PPD does not offer (card-type 9) is not passed on
    // either, nor are calibration values it does not offer.
    ipp_t* lpDefaults = ippNew();
    ippAddString(lpDefaults, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "ribbon-type-default", nullptr, "KO");
    ippAddInteger(lpDefaults, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "card-brightness-default", 20);
    ippAddString(lpDefaults, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "card-type-default", nullptr, "9");
    // RibbonType K here is not a calibration setting, so the output carries the default KO
    // instead. Bogus is not a keyword of the PPD and is dropped.
    const tagSETTINGS Calibration = {
        {"CardThick", "1"}, {"DensityFrontK", "-4"}, {"DensityBackK", "11"}, {"RibbonType", "K"}, {"Bogus", "1"}};
    for (const auto& Case : kCases) {
        SCOPED_TRACE(Case.lpName);
        std::vector<cups_option_t> vecOptions;
        for (const auto& Pair : Case.vecVendor)
            vecOptions.push_back({const_cast<char*>(Pair.first), const_cast<char*>(Pair.second)});
        pappl_pr_options_t Options;
        memset(&Options, 0, sizeof(Options));
        Options.num_vendor = static_cast<int>(vecOptions.size());
        // Options.vendor points into vecOptions, which stays valid only for this iteration of the
        // loop.
        Options.vendor = vecOptions.data();
        Options.sides = Case.nSides;
        EXPECT_EQ(Case.lpWant, Printer.FilterOptions(&Options, lpDefaults, Calibration));
    }
    ippDelete(lpDefaults);
}
