// CCommandFile: which documents are command files, which banner is CUPS's
// test page, and the commands read from them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommandFile.h"

TEST(CCommandFileTest, ReadsCommandsAndTellsTheTestPageFromOtherBanners) {
    struct tagCASE {
        const char* lpName;
        std::string strText;
        CCommandFile::EKind nKind;
        std::vector<std::string> vecCommands;
    };
    const tagCASE kCases[] = {
        {"one command", "#CUPS-COMMAND\nReportLevels\n", CCommandFile::KIND_COMMANDS, {"ReportLevels"}},
        // The web interface's command files end their lines with CR LF;
        // comments, blank lines and a command's arguments are passed over.
        {"several, with arguments and comments",
         "#CUPS-COMMAND\r\n# maintenance\r\n\r\n  Clean all\r\nPrintSelfTestPage\r\nReportLevels",
         CCommandFile::KIND_COMMANDS,
         {"Clean", "PrintSelfTestPage", "ReportLevels"}},
        {"no command", "#CUPS-COMMAND\n", CCommandFile::KIND_COMMANDS, {}},
        // CUPS's test page (cups-filters' PDF banner) and the older form.
        {"PDF test page",
         "#PDF-BANNER\nTemplate default-testpage.pdf\nShow printer-name printer-info\n",
         CCommandFile::KIND_TEST_PAGE,
         {"PrintSelfTestPage"}},
        {"CUPS test page",
         "#CUPS-BANNER\nHeader Printer Test Page\nShow printer-name\n",
         CCommandFile::KIND_TEST_PAGE,
         {"PrintSelfTestPage"}},
        // A job sheet is a banner too, but no test page: nothing to run.
        {"job sheet", "#PDF-BANNER\nTemplate standard.pdf\nShow job-id\n", CCommandFile::KIND_BANNER, {}},
        {"not a command file", "ReportLevels\n", CCommandFile::KIND_UNKNOWN, {}},
        {"command file header later", "\n#CUPS-COMMAND\nReportLevels\n", CCommandFile::KIND_UNKNOWN, {}},
        {"empty", "", CCommandFile::KIND_UNKNOWN, {}},
        {"raster", std::string("RaS2\0\0\0\0", 8), CCommandFile::KIND_UNKNOWN, {}},
        {"too large",
         "#CUPS-COMMAND\nReportLevels\n" + std::string(CCommandFile::kMaxBytes, '#'),
         CCommandFile::KIND_UNKNOWN,
         {}},
    };
    for (const tagCASE& Case : kCases) {
        SCOPED_TRACE(Case.lpName);
        const CCommandFile File(Case.strText);
        EXPECT_EQ(Case.nKind, File.Kind());
        EXPECT_EQ(Case.vecCommands, File.Commands());
    }
}
