// The filter's status lines as the printer application reads them: fixed
// standard-error text in, reasons, supplies and job text out; and the IPP
// reasons PAPPL keeps as bits.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "CardPrinter.h"
#include "StatusParser.h"

namespace {

struct tagLINE_CASE {
    const char* lpName;
    const char* lpLine;
    int nPages;
    int nPagesTotal;
    const char* lpError;
    const char* lpInfo;
};

const tagLINE_CASE kLineCases[] = {
    // The lines the filter writes today.
    {"page", "PAGE: 1 1\n", 1, -1, "", ""},
    {"page with copies", "PAGE: 3 2", 1, -1, "", ""},
    {"page total", "PAGE: total 4\n", 0, 4, "", ""},
    {"error", "ERROR: Ribbon type mismatch!\n", 0, -1, "Ribbon type mismatch!", ""},
    {"error with blanks kept inside", "ERROR:  0500 Card jam.  \r\n", 0, -1, "0500 Card jam.", ""},
    {"info", "INFO: Printing card 1 (copy 1 of 2)\n", 0, -1, "", "Printing card 1 (copy 1 of 2)"},
    // Lines that change nothing.
    {"debug", "DEBUG: anything\n", 0, -1, "", ""},
    {"prefix without colon", "PAGE 1 1\n", 0, -1, "", ""},
    {"page with garbage", "PAGE: one\n", 0, -1, "", ""},
    {"lower-case prefix", "error: no\n", 0, -1, "", ""},
    {"empty", "", 0, -1, "", ""},
};

}  // namespace

TEST(CStatusParserTest, LineKinds) {
    for (const auto& Case : kLineCases) {
        SCOPED_TRACE(Case.lpName);
        CStatusParser Parser;
        const tagSTATUS_UPDATE Update = Parser.ParseLine(Case.lpLine);
        EXPECT_EQ(Case.nPages, Update.nPages);
        EXPECT_EQ(Case.nPagesTotal, Update.nPagesTotal);
        EXPECT_EQ(Case.lpError, Update.strError);
        EXPECT_EQ(Case.lpInfo, Update.strInfo);
        EXPECT_FALSE(Update.bReasons);
        EXPECT_FALSE(Update.bMarkers);
    }
}

TEST(CStatusParserTest, StateReasonsFollowAddRemoveAndReplace) {
    struct tagSTEP {
        const char* lpLine;
        std::set<std::string> setWant;
        bool bChanged;
    };
    const tagSTEP kSteps[] = {
        {"STATE: +media-jam-error\n", {"media-jam-error"}, true},
        {"STATE: +media-jam-error\n", {"media-jam-error"}, false},  // again: no change
        {"STATE: +vl-ribbon-mismatch-error,cover-open-error\n",
         {"media-jam-error", "vl-ribbon-mismatch-error", "cover-open-error"},
         true},
        {"STATE: -media-jam-error\n", {"vl-ribbon-mismatch-error", "cover-open-error"}, true},
        {"STATE: -offline-report\n", {"vl-ribbon-mismatch-error", "cover-open-error"}, false},  // not set
        {"STATE: marker-supply-low-warning\n", {"marker-supply-low-warning"}, true},            // no sign: replaces
        {"STATE: none\n", {}, true},
        {"STATE: +\n", {}, false},
    };
    CStatusParser Parser;
    for (const auto& Step : kSteps) {
        SCOPED_TRACE(Step.lpLine);
        const tagSTATUS_UPDATE Update = Parser.ParseLine(Step.lpLine);
        EXPECT_EQ(Step.bChanged, Update.bReasons);
        EXPECT_EQ(Step.setWant, Parser.Reasons());
    }
}

TEST(CStatusParserTest, MarkerAttributesMakeSupplies) {
    CStatusParser Parser;
    // Each attribute on a line of its own, as CUPS backends send them.
    EXPECT_TRUE(Parser.ParseLine("ATTR: marker-names='YMCKO ribbon'\n").bMarkers);
    EXPECT_TRUE(Parser.ParseLine("ATTR: marker-types=ink-ribbon\n").bMarkers);
    EXPECT_TRUE(Parser.ParseLine("ATTR: marker-colors=#00FFFF#FF00FF#FFFF00\n").bMarkers);
    EXPECT_TRUE(Parser.ParseLine("ATTR: marker-levels=-3\n").bMarkers);
    EXPECT_TRUE(Parser.ParseLine("ATTR: marker-message='87 prints left'\n").bMarkers);
    std::vector<tagMARKER> vec = Parser.Markers();
    ASSERT_EQ(1u, vec.size());
    EXPECT_EQ("YMCKO ribbon", vec[0].strName);
    EXPECT_EQ("ink-ribbon", vec[0].strType);
    EXPECT_EQ("#00FFFF#FF00FF#FFFF00", vec[0].strColor);
    EXPECT_EQ(-3, vec[0].nLevel);
    EXPECT_EQ("87 prints left", Parser.MarkerMessage());

    // Several in one line, two supplies; a level out of range or not a
    // number leaves the levels as they were.
    EXPECT_TRUE(Parser.ParseLine("ATTR: marker-names=Ribbon,Cleaner marker-levels=40,100\n").bMarkers);
    EXPECT_FALSE(Parser.ParseLine("ATTR: marker-levels=101,5\n").bMarkers);
    EXPECT_FALSE(Parser.ParseLine("ATTR: marker-levels=half\n").bMarkers);
    EXPECT_FALSE(Parser.ParseLine("ATTR: job-media-progress=50\n").bMarkers);  // not a supply
    vec = Parser.Markers();
    ASSERT_EQ(2u, vec.size());
    EXPECT_EQ("Cleaner", vec[1].strName);
    EXPECT_EQ(40, vec[0].nLevel);
    EXPECT_EQ(100, vec[1].nLevel);
    EXPECT_EQ("", vec[1].strType);  // fewer types than names
}

TEST(CStatusParserTest, ReasonBitsForPappl) {
    const struct {
        const char* lpReason;
        pappl_preason_t nBit;
    } kCases[] = {
        {"media-jam-error", PAPPL_PREASON_MEDIA_JAM},
        {"media-empty-warning", PAPPL_PREASON_MEDIA_EMPTY},
        {"marker-supply-empty-error", PAPPL_PREASON_MARKER_SUPPLY_EMPTY},
        {"marker-supply-low-warning", PAPPL_PREASON_MARKER_SUPPLY_LOW},
        {"cover-open-error", PAPPL_PREASON_COVER_OPEN},
        {"door-open", PAPPL_PREASON_DOOR_OPEN},
        {"offline-report", PAPPL_PREASON_OFFLINE},
        // Vendor reasons and reasons PAPPL has no bit for are "other".
        {"vl-ribbon-mismatch-error", PAPPL_PREASON_OTHER},
        {"connecting-to-device", PAPPL_PREASON_OTHER},
        {"none", PAPPL_PREASON_NONE},
        {"", PAPPL_PREASON_NONE},
        {"-error", PAPPL_PREASON_OTHER},
    };
    for (const auto& Case : kCases) {
        SCOPED_TRACE(Case.lpReason);
        EXPECT_EQ(Case.nBit, VlPreasonOf(Case.lpReason));
    }
}
