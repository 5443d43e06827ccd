// The models' PPDs as the printer application reads them: drivers, vendor
// attribute names and values, and the option string the filter gets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CardModel.h"
#include "CardPrinter.h"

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
    EXPECT_EQ(nullptr, C50.FindKeyword("Duplex"));
    EXPECT_EQ(nullptr, C50.FindKeyword("PageSize"));
    // The common options come first, in the PPD's order.
    ASSERT_FALSE(C50.Options().empty());
    EXPECT_EQ("RibbonType", C50.Options()[0].strKeyword);
    const tagCARD_OPTION* lpRibbon = C50.FindIppName("ribbon-type");
    ASSERT_NE(nullptr, lpRibbon);
    EXPECT_FALSE(lpRibbon->bInteger);
    EXPECT_EQ("YMCKO", lpRibbon->strDefault);
    EXPECT_EQ("YMCKO", lpRibbon->vecChoices.front());
    const tagCARD_OPTION* lpCardType = C50.FindIppName("card-type");
    ASSERT_NE(nullptr, lpCardType);
    EXPECT_TRUE(lpCardType->bInteger);
}

TEST(CCardModelTest, BrokenPpdsAreReported) {
    CCardModel Model;
    std::string strError;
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
    const CCardPrinter Printer(vecModels[1], {VL_PPD_DIR, "/bin/false"});
    struct tagCASE {
        const char* lpName;
        std::vector<std::pair<const char*, const char*>> vecVendor;
        pappl_sides_t nSides;
        const char* lpWant;
    };
    const tagCASE kCases[] = {
        // The printer's defaults (ribbon-type KO, card-thick 1) fill what the job leaves out.
        {"keywords and integers",
         {{"card-type", "3"}, {"ribbon-type", "K"}},
         PAPPL_SIDES_ONE_SIDED,
         "RibbonType=K CardType=3 CardThick=1 Duplex=None"},
        {"two-sided",
         {{"card-thick", "3"}},
         PAPPL_SIDES_TWO_SIDED_LONG_EDGE,
         "RibbonType=KO CardThick=3 Duplex=DuplexNoTumble"},
        {"two-sided, back turned",
         {},
         PAPPL_SIDES_TWO_SIDED_SHORT_EDGE,
         "RibbonType=KO CardThick=1 Duplex=DuplexTumble"},
        // A value the PPD does not offer, or a name it does not have, stays out.
        {"unknown value",
         {{"ribbon-type", "KO PrintBackSide=1"}, {"card-type", "5"}},
         PAPPL_SIDES_ONE_SIDED,
         "CardThick=1 Duplex=None"},
        {"unknown name",
         {{"print-back-side", "1"}, {"PageSize", "A4"}},
         PAPPL_SIDES_ONE_SIDED,
         "RibbonType=KO CardThick=1 Duplex=None"},
    };
    // A default the PPD does not offer (card-type 9) is not passed on either.
    ipp_t* lpDefaults = ippNew();
    ippAddString(lpDefaults, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "ribbon-type-default", nullptr, "KO");
    ippAddInteger(lpDefaults, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "card-thick-default", 1);
    ippAddInteger(lpDefaults, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "card-type-default", 9);
    for (const auto& Case : kCases) {
        SCOPED_TRACE(Case.lpName);
        std::vector<cups_option_t> vecOptions;
        for (const auto& Pair : Case.vecVendor)
            vecOptions.push_back({const_cast<char*>(Pair.first), const_cast<char*>(Pair.second)});
        pappl_pr_options_t Options;
        memset(&Options, 0, sizeof(Options));
        Options.num_vendor = static_cast<int>(vecOptions.size());
        Options.vendor = vecOptions.data();
        Options.sides = Case.nSides;
        EXPECT_EQ(Case.lpWant, Printer.FilterOptions(&Options, lpDefaults));
    }
    ippDelete(lpDefaults);
}
