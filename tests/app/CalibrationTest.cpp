// The printers' calibration file and the strings of the web pages.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "CScratchDir.h"
#include "Calibration.h"
#include "CardModel.h"
#include "PageStrings.h"

// Settings of two printer ids written by one CCalibration must be read back by another from the
// same file, which must be readable and writable by its owner only.
TEST(CCalibrationTest, SettingsSurviveAReload) {
    CScratchDir Dir("vlcal-");
    const std::string strPath = Dir.Path() + "/app.calibration";
    std::string strError;
    {
        CCalibration Calibration(strPath);
        // No file yet: no settings, no error.
        EXPECT_TRUE(Calibration.Load(&strError)) << strError;
        EXPECT_TRUE(Calibration.Values(1).empty());
        EXPECT_TRUE(Calibration.Set(1, {{"CardThick", "3"}, {"DensityFrontK", "-4"}}, &strError)) << strError;
        // Printer 2 is set twice; only the second set of settings must survive.
        EXPECT_TRUE(Calibration.Set(2, {{"CardThick", "0"}}, &strError)) << strError;
        // A change replaces all of a printer's settings.
        EXPECT_TRUE(Calibration.Set(2, {{"SensitivityBackRK", "10"}}, &strError)) << strError;
    }
    CCalibration Reloaded(strPath);
    EXPECT_TRUE(Reloaded.Load(&strError)) << strError;
    EXPECT_EQ((tagSETTINGS{{"CardThick", "3"}, {"DensityFrontK", "-4"}}), Reloaded.Values(1));
    EXPECT_EQ((tagSETTINGS{{"SensitivityBackRK", "10"}}), Reloaded.Values(2));
    // An id never set reads back as empty.
    EXPECT_TRUE(Reloaded.Values(3).empty());
    struct stat St;
    ASSERT_EQ(0, stat(strPath.c_str(), &St));
    // Only the permission bits are compared, 0600.
    EXPECT_EQ(0600u, St.st_mode & 0777u);
}

TEST(CCalibrationTest, BadSettingsAndFilesAreRefused) {
    CScratchDir Dir("vlcal-");
    const std::string strPath = Dir.Path() + "/app.calibration";
    CCalibration Calibration(strPath);
    std::string strError;
    // What would not read back is refused, and the file keeps what it had.
    EXPECT_TRUE(Calibration.Set(1, {{"CardThick", "2"}}, &strError)) << strError;
    const struct {
        int nId;
        const char* lpKeyword;
        const char* lpValue;
    } kBad[] = {{1, "CardThick", "3 4"}, {1, "Card Thick", "3"},
                {1, "CardThick", ""},    {1, "CardThick", "3\n2 CardThick 4"},
                {0, "CardThick", "3"},   {-2, "CardThick", "3"}};
    // The bad cases are a value with a space, a keyword with a space, an empty value, a value
    // whose newline would add a second line, and the ids 0 and -2; each must fail and give an
    // error text.
    for (const auto& Bad : kBad) {
        strError.clear();
        EXPECT_FALSE(Calibration.Set(Bad.nId, {{Bad.lpKeyword, Bad.lpValue}}, &strError)) << Bad.lpValue;
        EXPECT_NE("", strError);
    }
    // A fresh object reads the file to show that no refused Set reached it.
    CCalibration Reloaded(strPath);
    EXPECT_TRUE(Reloaded.Load(&strError));
    EXPECT_EQ((tagSETTINGS{{"CardThick", "2"}}), Reloaded.Values(1));

    // Lines that are not "id keyword value" are passed over.
    std::ofstream(strPath) << "1 CardThick 4\nx CardThick 1\n2 CardThick\n3 CardThick 1 2\n0 CardThick 1\n\n";
    // Only "1 CardThick 4" is whole; the lines with a non-numeric id, a missing value, an extra
    // field or id 0, and the empty line, are passed over, and Load still succeeds.
    EXPECT_TRUE(Reloaded.Load(&strError));
    EXPECT_EQ((tagSETTINGS{{"CardThick", "4"}}), Reloaded.Values(1));
    for (int nId : {0, 2, 3})
        EXPECT_TRUE(Reloaded.Values(nId).empty()) << nId;

    // A file that is there but cannot be read, or a folder that cannot be written.
    CCalibration Folder(Dir.Path());
    // Loading a path that is a folder fails, and the error names the path.
    EXPECT_FALSE(Folder.Load(&strError));
    EXPECT_NE(std::string::npos, strError.find(Dir.Path())) << strError;
    // Set fails when the file's folder does not exist, and the error names the file.
    CCalibration Nowhere("/nonexistent/app.calibration");
    EXPECT_FALSE(Nowhere.Set(1, {{"CardThick", "1"}}, &strError));
    EXPECT_NE(std::string::npos, strError.find("/nonexistent/app.calibration")) << strError;
}

// Builds the strings files of each language from the PPDs in VL_PPD_DIR; exactly two models must
// load.
TEST(CPageStringsTest, StringsFilesFromThePpds) {
    std::string strError;
    const std::vector<CCardModel> vecModels = CCardModel::LoadFolder(VL_PPD_DIR, &strError);
    ASSERT_EQ(2u, vecModels.size());
    // Keyed by language code; each value is a whole file of "key" = "text"; lines.
    const std::map<std::string, std::string> mapFiles = CPageStrings::Build(vecModels);
    const struct {
        const char* lpLanguage;
        const char* lpLine;
    } kCases[] = {
        {"en", "\"ribbon-type.KO\" = \"KO (black resin, overcoat)\";\n"},
        {"en", "\"card-thick.2\" = \"Standard (CR-80, 0.76 mm)\";\n"},
        {"de", "\"ribbon-type\" = \"Farbbandtyp\";\n"},
        {"fr", "\"card-thick\" = \"Épaisseur de carte\";\n"},
        // A ribbon, not ink; and the vendor reasons in words.
        {"en", "\"vlcard-reason.marker-supply-empty\" = \"Out of ribbon\";\n"},
        {"de", "\"vlcard-reason.media-jam\" = \"Kartenstau\";\n"},
        {"fr", "\"vlcard-reason.com.vlcard-ribbon-mismatch\" = \"Ruban du mauvais type\";\n"},
    };
    // Each line must appear whole, its closing newline included, in the file of its language.
    for (const auto& Case : kCases) {
        ASSERT_TRUE(mapFiles.count(Case.lpLanguage));
        EXPECT_NE(std::string::npos, mapFiles.at(Case.lpLanguage).find(Case.lpLine)) << Case.lpLine;
    }
    // ReasonBase drops a trailing "-error", "-report" or "-warning"; a reason without one, such as
    // "offline", and "-error" alone come back unchanged.
    const struct {
        const char* lpReason;
        const char* lpBase;
    } kBases[] = {{"media-jam-error", "media-jam"},
                  {"com.vlcard-printer-busy-report", "com.vlcard-printer-busy"},
                  {"marker-supply-low-warning", "marker-supply-low"},
                  {"offline", "offline"},
                  {"-error", "-error"}};
    for (const auto& Base : kBases)
        EXPECT_EQ(Base.lpBase, CPageStrings::ReasonBase(Base.lpReason));
}
