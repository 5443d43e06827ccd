// The hand-kept texts around the option table: the German and French
// catalogues the PPDs are compiled with, keyed by the table's English texts,
// and the README's options table, whose rows must be the table's options
// with the table's values and defaults.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CardGeometry.h"
#include "JobOptions.h"
#include "RibbonTypes.h"

namespace {

// The ribbon types the PPD offers: those some printer ribbon fits.
std::vector<const tagRIBBON_TYPE*> OfferedRibbons() {
    std::vector<const tagRIBBON_TYPE*> vecRibbons;
    for (size_t n = 0; n < RibbonTypeCount(); ++n)
        if (kRibbonTypes[n].nCodes != 0)
            vecRibbons.push_back(&kRibbonTypes[n]);
    return vecRibbons;
}

// The values the dialog offers for a text option, or the listed ones of a
// numeric option; empty for a range.
std::set<std::string> ListedValues(const tagJOB_OPTION& Option) {
    std::set<std::string> setValues;
    if (Option.byId == JOBOPT_RIBBON_TYPE)
        for (const tagRIBBON_TYPE* lpRibbon : OfferedRibbons())
            setValues.insert(lpRibbon->lpText);
    for (size_t n = 0; n < Option.nChoices; ++n)
        setValues.insert(Option.lpChoices[n].lpValue);
    return setValues;
}

// ---------------------------------------------------------------------------
// Catalogues

// msgid -> msgstr of a catalogue of one-line entries.
std::map<std::string, std::string> ReadCatalogue(const std::string& strPath) {
    std::map<std::string, std::string> mapTexts;
    std::ifstream File(strPath);
    std::string strLine, strId;
    const auto Unquoted = [](const std::string& strRest) {
        const size_t nFirst = strRest.find('"'), nLast = strRest.rfind('"');
        return nFirst == nLast ? std::string() : strRest.substr(nFirst + 1, nLast - nFirst - 1);
    };
    while (std::getline(File, strLine)) {
        if (strLine.rfind("msgid ", 0) == 0)
            strId = Unquoted(strLine.substr(6));
        else if (strLine.rfind("msgstr ", 0) == 0 && !strId.empty())
            mapTexts[strId] = Unquoted(strLine.substr(7));
    }
    return mapTexts;
}

// A text a reader of another language needs in words: one with a letter that
// is not the value itself (a ribbon code, a number).
bool NeedsTranslation(const std::string& strText, const std::string& strValue) {
    return strText != strValue && std::any_of(strText.begin(), strText.end(),
                                              [](char ch) { return std::isalpha(static_cast<unsigned char>(ch)); });
}

// Every English text the generated PPD shows of the tables: the card, the
// groups, the offered options and their choices.
std::vector<std::string> TableTexts() {
    std::vector<std::string> vecTexts;
    char szSize[64];
    std::snprintf(szSize, sizeof(szSize), " (%g x %g mm)", kCardGeometry.dWidthMm, kCardGeometry.dHeightMm);
    vecTexts.push_back(std::string(kCardGeometry.lpName) + szSize);
    for (size_t g = 0; g < JobOptionGroupCount(); ++g)
        vecTexts.push_back(kJobOptionGroups[g].lpText);
    for (const tagJOB_OPTION& Option : kJobOptions) {
        if (Option.lpPpdGroup == nullptr)
            continue;
        vecTexts.push_back(Option.lpText);
        for (size_t n = 0; n < Option.nChoices; ++n)
            if (NeedsTranslation(Option.lpChoices[n].lpText, Option.lpChoices[n].lpValue))
                vecTexts.push_back(Option.lpChoices[n].lpText);
        if (Option.byId == JOBOPT_RIBBON_TYPE)
            for (const tagRIBBON_TYPE* lpRibbon : OfferedRibbons())
                if (NeedsTranslation(lpRibbon->lpLabel, lpRibbon->lpText))
                    vecTexts.push_back(lpRibbon->lpLabel);
    }
    return vecTexts;
}

class COptionCatalogueTest : public testing::TestWithParam<const char*> {};

TEST_P(COptionCatalogueTest, TranslatesEveryTextOfTheTables) {
    const std::string strPath = std::string(VL_SOURCE_DIR) + "/ppd/po/" + GetParam() + ".po";
    const std::map<std::string, std::string> mapTexts = ReadCatalogue(strPath);
    ASSERT_FALSE(mapTexts.empty()) << strPath;
    for (const std::string& strText : TableTexts()) {
        const auto it = mapTexts.find(strText);
        EXPECT_TRUE(it != mapTexts.end() && !it->second.empty()) << strPath << " has no text for \"" << strText << "\"";
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, COptionCatalogueTest, testing::Values("de", "fr"));

// The check above must see what a catalogue lacks: a text of the table that
// is missing, and one that is there but empty.
TEST(COptionCatalogueReaderTest, ReadsEntriesAndEmptyTexts) {
    const std::string strPath = testing::TempDir() + "/vl-option-texts.po";
    {
        std::ofstream File(strPath);
        File << "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
             << "msgid \"Ribbon Type\"\nmsgstr \"Farbbandtyp\"\n\nmsgid \"Contrast\"\nmsgstr \"\"\n";
    }
    const std::map<std::string, std::string> mapTexts = ReadCatalogue(strPath);
    std::remove(strPath.c_str());
    EXPECT_EQ((std::map<std::string, std::string>{{"Contrast", ""}, {"Ribbon Type", "Farbbandtyp"}}), mapTexts);
    EXPECT_EQ(0u, mapTexts.count("Sharpness"));
}

// ---------------------------------------------------------------------------
// README

// The README's job options table: the cells of every row, backticks kept.
std::vector<std::vector<std::string>> ReadmeOptionRows() {
    std::ifstream File(VL_SOURCE_DIR "/README.md");
    std::vector<std::vector<std::string>> vecRows;
    std::string strLine;
    bool bInSection = false;
    while (std::getline(File, strLine)) {
        if (strLine.rfind("### ", 0) == 0)
            bInSection = strLine == "### Job options";
        if (!bInSection || strLine.rfind("| `", 0) != 0)
            continue;
        std::vector<std::string> vecCells;
        size_t nStart = 1;
        for (size_t nBar = strLine.find('|', nStart); nBar != std::string::npos; nBar = strLine.find('|', nStart)) {
            std::string strCell = strLine.substr(nStart, nBar - nStart);
            strCell.erase(0, strCell.find_first_not_of(' '));
            strCell.erase(strCell.find_last_not_of(' ') + 1);
            vecCells.push_back(strCell);
            nStart = nBar + 1;
        }
        vecRows.push_back(vecCells);
    }
    return vecRows;
}

// The words between backticks, in order.
std::vector<std::string> Quoted(const std::string& strCell) {
    std::vector<std::string> vecWords;
    for (size_t nOpen = strCell.find('`'); nOpen != std::string::npos; nOpen = strCell.find('`', nOpen)) {
        const size_t nClose = strCell.find('`', nOpen + 1);
        if (nClose == std::string::npos)
            break;
        vecWords.push_back(strCell.substr(nOpen + 1, nClose - nOpen - 1));
        nOpen = nClose + 1;
    }
    return vecWords;
}

std::string WithoutBackticks(std::string str) {
    str.erase(std::remove(str.begin(), str.end(), '`'), str.end());
    return str;
}

// The options the spooler maps onto the PPD's own (sides onto Duplex, the
// colour mode onto ColorModel): rows of the README, not of the table.
const std::set<std::string> kSpoolerRows = {"sides", "print-color-mode"};

const tagJOB_OPTION* FindOption(const std::string& strKeyword) {
    for (const tagJOB_OPTION& Option : kJobOptions)
        if (strKeyword == Option.lpKeyword)
            return &Option;
    return nullptr;
}

// The README's rows by the table's keyword they name; every keyword of a
// row's first cell must be an option of the table, and once in the README.
std::map<std::string, std::vector<std::string>> ReadmeRowsByKeyword() {
    std::map<std::string, std::vector<std::string>> mapRows;
    for (const std::vector<std::string>& vecCells : ReadmeOptionRows()) {
        EXPECT_GE(vecCells.size(), 4u) << vecCells[0];
        if (vecCells.size() < 4)
            continue;
        const std::vector<std::string> vecNames = Quoted(vecCells[0]);
        if (vecNames.empty() || kSpoolerRows.count(vecNames[0]) != 0)
            continue;
        for (const std::string& strName : vecNames) {
            EXPECT_NE(nullptr, FindOption(strName)) << "README names an option the table lacks: " << strName;
            EXPECT_TRUE(mapRows.emplace(strName, vecCells).second) << "README lists " << strName << " twice";
        }
    }
    return mapRows;
}

// A numeric option's values cell starts with its range: "A to B" or "A, B"
// (the prose may follow after a colon or comma).
void ExpectRange(const tagJOB_OPTION& Option, const std::string& strValues) {
    int nLow = 0, nHigh = 0, nUsed = 0;
    if (std::sscanf(strValues.c_str(), "%d to %d%n", &nLow, &nHigh, &nUsed) != 2 &&
        std::sscanf(strValues.c_str(), "%d, %d%n", &nLow, &nHigh, &nUsed) != 2) {
        ADD_FAILURE() << "no range at the start of \"" << strValues << "\"";
        return;
    }
    const char chNext = strValues.c_str()[nUsed];
    EXPECT_TRUE(chNext == '\0' || chNext == ':' || chNext == ',' || chNext == ' ') << strValues;
    EXPECT_EQ(Option.nMin, nLow) << strValues;
    EXPECT_EQ(Option.nMax, nHigh) << strValues;
}

// Every option of the table has one row in the README's options table, and
// every row names options of the table: with the table's default, the
// models that read it, its range (a numeric option) or exactly its values
// (a text option: for the ribbon, those the PPD offers).
TEST(CReadmeOptionsTest, AgreesWithTheOptionTable) {
    const std::map<std::string, std::vector<std::string>> mapRows = ReadmeRowsByKeyword();
    ASSERT_FALSE(mapRows.empty());
    for (const tagJOB_OPTION& Option : kJobOptions) {
        SCOPED_TRACE(Option.lpKeyword);
        const auto it = mapRows.find(Option.lpKeyword);
        ASSERT_NE(mapRows.end(), it) << "README has no row for the option";
        const std::vector<std::string>& vecCells = it->second;
        EXPECT_EQ(Option.lpDefault, WithoutBackticks(vecCells[2]));
        EXPECT_EQ(Option.byModels == JOBOPT_TRIM_MODELS, vecCells[0].find("(models 50, 66, 80)") != std::string::npos);
        if (Option.nMin <= Option.nMax) {
            ExpectRange(Option, vecCells[1]);
        } else {
            const std::vector<std::string> vecWords = Quoted(vecCells[1]);
            EXPECT_EQ(ListedValues(Option), std::set<std::string>(vecWords.begin(), vecWords.end())) << vecCells[1];
        }
    }
}

// The README's range of every numeric option, checked above, in the forms
// the check must tell apart.
struct tagRANGE_CASE {
    const char* lpValues;
    int nMin;
    int nMax;
    bool bMatches;
};

const tagRANGE_CASE kRangeCases[] = {
    {"-100 to 100", -100, 100, true},
    {"0, 1", 0, 1, true},
    {"50 to 300, gamma in hundredths", 50, 300, true},
    {"0 to 4: 0 thinnest, 4 thickest", 0, 4, true},
    {"0 to 3", 0, 4, false},
    {"-10 to 100", -10, 10, false},
    {"gamma in hundredths", 50, 300, false},
    {"0, 1x", 0, 1, false},
};

TEST(CReadmeOptionsTest, ReadsTheRangeAtTheStartOfTheValues) {
    for (const tagRANGE_CASE& c : kRangeCases) {
        SCOPED_TRACE(c.lpValues);
        tagJOB_OPTION Option = kJobOptions[JOBOPT_SHARPNESS];
        Option.nMin = c.nMin;
        Option.nMax = c.nMax;
        testing::TestPartResultArray Failures;
        {
            testing::ScopedFakeTestPartResultReporter Reporter(
                testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &Failures);
            ExpectRange(Option, c.lpValues);
        }
        EXPECT_EQ(c.bMatches, Failures.size() == 0);
    }
}

}  // namespace
