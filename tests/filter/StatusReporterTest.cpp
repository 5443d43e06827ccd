// CStatusReporter: the status lines the filter sends to the spooler. State
// reasons only on change (starting from what the spooler shows), the
// printer condition behind each result code, the ribbon as a marker with a
// level only where its capacity is known, and the wait until the spooler has
// read the lines.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "CPauseRecorder.h"
#include "CScratchDir.h"
#include "CStatusReporter.h"
#include "OneJob.h"
#include "VlTestFiles.h"

namespace {

// The lines a reporter writes while fnBody drives it.
std::string LinesOf(const char* lpActive, const char* lpPpd, const std::function<void(CStatusReporter&)>& fnBody) {
    char* lpText = nullptr;
    size_t nSize = 0;
    FILE* lpOut = open_memstream(&lpText, &nSize);
    if (lpOut == nullptr)
        return "open_memstream failed";
    {
        CStatusReporter Reporter(lpOut, nullptr, lpActive, lpPpd);
        fnBody(Reporter);
    }
    fclose(lpOut);
    std::string strText(lpText, nSize);
    free(lpText);
    return strText;
}

// A PPD with the given extra lines.
std::string WritePpd(const std::string& strDir, const std::string& strExtra) {
    const std::string strPath = strDir + "/test.ppd";
    std::ofstream(strPath) << ReadFileText(std::string(VL_TEST_DATA_DIR) + "/vlcard-model50.ppd") << strExtra;
    return strPath;
}

}  // namespace

TEST(CStatusReporterTest, ReasonsAreSentOnlyWhenTheyChange) {
    struct tagCASE {
        const char* lpName;
        const char* lpActive;  // the reasons the spooler shows at the start
        std::function<void(CStatusReporter&)> fnDrive;
        const char* lpWant;
    };
    const tagCASE kCases[] = {
        // Reasons this filter does not manage ("paused") are never touched.
        {"a jam an earlier job left is cleared once the printer is found ready", "paused,media-jam-error",
         [](CStatusReporter& R) {
             R.OnPrinterState(0, 0);
             R.OnPrinterState(0, 0);
         },
         "STATE: -media-jam-error\n"},
        {"nothing active and a ready printer: nothing to say", "none",
         [](CStatusReporter& R) { R.OnPrinterState(0, 0); }, ""},
        {"busy: the reason once, a progress line for every poll, cleared when ready", nullptr,
         [](CStatusReporter& R) {
             R.OnPrinterState(0, 1);
             R.OnPrinterState(0, 2);
             R.OnPrinterState(0, 0);
         },
         "STATE: +com.vlcard-printer-busy-report\n"
         "INFO: Waiting for the printer: busy (poll 1)\n"
         "INFO: Waiting for the printer: busy (poll 2)\n"
         "STATE: -com.vlcard-printer-busy-report\n"},
        {"an alert while busy, then the alert alone, then another condition", nullptr,
         [](CStatusReporter& R) {
             R.OnPrinterState(0x00050001, 1);
             R.OnPrinterState(0x00050001, 0);
             R.OnPrinterState(0x00000505, 0);
         },
         "STATE: +com.vlcard-printer-busy-report,door-open-error\n"
         "INFO: Waiting for the printer: busy (poll 1)\n"
         "STATE: -com.vlcard-printer-busy-report\n"
         "STATE: -door-open-error\n"
         "STATE: +media-jam-error\n"},
        {"the job's failure stays as the printer's reason", nullptr,
         [](CStatusReporter& R) {
             R.OnPrinterState(0, 0);
             R.OnJobEnd(ONEJOB_RIBBON_MISMATCH);
         },
         "STATE: +com.vlcard-ribbon-mismatch-error\n"},
        {"success says done", nullptr,
         [](CStatusReporter& R) {
             R.OnCheckingRibbon();
             R.OnPrintingCard(2, 1, 3);
             R.OnJobEnd(0);
         },
         "INFO: Checking the ribbon\nINFO: Printing card 2 (copy 1 of 3)\nINFO: Done\n"},
        {"a cancel is no printer condition", nullptr, [](CStatusReporter& R) { R.OnJobEnd(ONEJOB_CANCELLED); }, ""},
        // The ribbon's reasons are the ribbon check's to clear: a jam found
        // before it leaves them, the check itself updates them.
        {"a jam before the ribbon check leaves the ribbon's reasons",
         "marker-supply-low-warning,com.vlcard-ribbon-mismatch-error",
         [](CStatusReporter& R) {
             R.OnPrinterState(0x00000500, 0);
             R.OnJobEnd(0x00000500);
         },
         "STATE: +media-jam-error\n"},
        {"the ribbon check clears what it did not find", "marker-supply-low-warning,com.vlcard-ribbon-mismatch-error",
         [](CStatusReporter& R) {
             R.OnPrinterState(0, 0);
             R.OnRibbon(0x01, 500);
         },
         "ATTR: marker-names=\"YMCKO ribbon\"\nATTR: marker-types=ink-ribbon\n"
         "ATTR: marker-colors=#00FFFF#FF00FF#FFFF00#000000\nATTR: marker-low-levels=0\n"
         "ATTR: marker-high-levels=100\nATTR: marker-levels=-3\nATTR: marker-message=\"500 prints left\"\n"
         "STATE: -com.vlcard-ribbon-mismatch-error,marker-supply-low-warning\n"},
        {"waiting for the first reply, then the answer", nullptr,
         [](CStatusReporter& R) {
             R.OnWaitingForPrinter(true);
             R.OnWaitingForPrinter(false);
             R.OnPrinterState(0, 0);
         },
         "INFO: Waiting for the printer to answer\nSTATE: +offline-report\nSTATE: -offline-report\n"},
        {"a card's pages with the copies printed", nullptr,
         [](CStatusReporter& R) {
             R.OnCardPrinted(3, 4, 2);
             R.OnCardPrinted(5, 5, 1);
         },
         "PAGE: 3 2\nPAGE: 4 2\nPAGE: 5 1\n"},
    };
    for (const tagCASE& Case : kCases) {
        SCOPED_TRACE(Case.lpName);
        EXPECT_EQ(Case.lpWant, LinesOf(Case.lpActive, nullptr, Case.fnDrive));
    }
}

TEST(CStatusReporterTest, PrinterConditionsMapToStateReasons) {
    struct tagCASE {
        uint64_t dwCode;
        const char* lpReason;  // null: no reason of its own
    };
    const tagCASE kCases[] = {
        {0x00080103, "marker-supply-empty-error"},    // "Out of ribbon!"
        {0x00000301, "marker-supply-empty-error"},    // "0301 Ribbon out."
        {0x00080004, "marker-supply-missing-error"},  // "Ribbon missing!"
        {0x00000201, "marker-supply-missing-error"},  // "0201 Ribbon missing."
        {0x00080203, "com.vlcard-ribbon-mismatch-error"},
        {0x000806FE, "com.vlcard-ribbon-mismatch-error"},  // "Unsupported ribbon."
        {0x00000202, "com.vlcard-ribbon-mismatch-error"},
        {0x00030000, "media-jam-error"},  // "Card jam in card path."
        {0x00040000, "media-jam-error"},  // "Card jam in flipper."
        {0x00000508, "media-jam-error"},
        {0x00008000, "media-empty-error"},  // "Card out or feeding error."
        {0x00000400, "media-empty-error"},
        {0x00050001, "door-open-error"},
        {0x00000100, "cover-open-error"},
        {ONEJOB_NO_FLIPPER, "com.vlcard-flipper-missing-error"},
        {0x27, "offline-error"},  // "Printer has no response."
        {0x21, "offline-error"},  // "Read header error."
        {0x17, "offline-error"},  // write failed: the printer side is gone
        {0, nullptr},
        {0x00030701, nullptr},  // "Firmware write error."
        {VL_BAD_DATA, nullptr},
        {0x12345678, nullptr},
    };
    for (const tagCASE& Case : kCases) {
        SCOPED_TRACE(Case.dwCode);
        const char* lpReason = CStatusReporter::ReasonOf(Case.dwCode);
        if (Case.lpReason == nullptr)
            EXPECT_EQ(nullptr, lpReason);
        else
            EXPECT_STREQ(Case.lpReason, lpReason);
    }
}

// The README's table of printer conditions: for every row, its state reason
// and the codes written in its first cell as 0x followed by two or eight hex
// digits (shorter forms such as "0x0006/0x0007 0100" are prose).
struct tagREADME_REASON_ROW {
    std::string strReason;
    std::vector<uint64_t> vecCodes;
};

std::vector<tagREADME_REASON_ROW> ReadmeReasonRows() {
    std::ifstream File(VL_TEST_DATA_DIR "/../../README.md");
    EXPECT_TRUE(File.good());
    std::vector<tagREADME_REASON_ROW> vecRows;
    const std::regex Row(R"(^\| (.*) \| `([a-z.-]+)`.*\|$)");
    const std::regex Code(R"(0x([0-9A-F]{8}|[0-9A-F]{2})(?![0-9A-Fa-z]))");
    bool bInTable = false;
    std::string strLine;
    while (std::getline(File, strLine)) {
        if (strLine.rfind("| condition (printer codes) | reason |", 0) == 0) {
            bInTable = true;
            continue;
        }
        if (bInTable && strLine.rfind("|", 0) != 0)
            break;
        std::smatch Match;
        if (!bInTable || !std::regex_match(strLine, Match, Row))
            continue;
        tagREADME_REASON_ROW Reason{Match[2].str(), {}};
        const std::string strCell = Match[1].str();
        for (std::sregex_iterator It(strCell.begin(), strCell.end(), Code), End; It != End; ++It)
            Reason.vecCodes.push_back(std::stoull((*It)[1].str(), nullptr, 16));
        vecRows.push_back(Reason);
    }
    return vecRows;
}

TEST(CStatusReporterTest, ReadmeReasonTableNamesTheCodesTheReporterMaps) {
    const std::vector<tagREADME_REASON_ROW> vecRows = ReadmeReasonRows();
    ASSERT_GE(vecRows.size(), 8u);
    const std::vector<uint64_t>* lpOffline = nullptr;
    for (const tagREADME_REASON_ROW& Row : vecRows) {
        for (uint64_t dwCode : Row.vecCodes) {
            SCOPED_TRACE(testing::Message() << Row.strReason << " 0x" << std::hex << dwCode);
            const char* lpReason = CStatusReporter::ReasonOf(dwCode);
            ASSERT_NE(nullptr, lpReason);
            EXPECT_EQ(Row.strReason, lpReason);
        }
        if (Row.strReason == "offline-error")
            lpOffline = &Row.vecCodes;
    }
    // Every failure code of the link and the framing is in the README's row
    // of a printer that does not answer.
    ASSERT_NE(nullptr, lpOffline);
    const uint64_t kLinkFailures[] = {USBLINK_WRITE_TIMEOUT, USBLINK_WRITE_NONE,   USBLINK_WRITE_WAIT_FAIL,
                                      DRAVO_RET_BAD_HEADER,  DRAVO_RET_BAD_LENGTH, USBLINK_READ_NONE,
                                      USBLINK_READ_PART};
    for (uint64_t dwCode : kLinkFailures) {
        SCOPED_TRACE(dwCode);
        EXPECT_NE(lpOffline->end(), std::find(lpOffline->begin(), lpOffline->end(), dwCode));
    }
}

TEST(CStatusReporterTest, RibbonIsAMarkerWithALevelOnlyWhereItsCapacityIsKnown) {
    const CScratchDir Scratch("vl-status-ppd");
    const std::string strPpd =
        WritePpd(Scratch.Path(), "*VLRibbonCapacity YMCKO: \"200\"\n*VLRibbonCapacity K: \"x\"\n");
    struct tagCASE {
        const char* lpName;
        uint8_t byRibbon;
        uint64_t dwRemain;
        const char* lpPpd;
        const char* lpWant;
    };
    const tagCASE kCases[] = {
        {"capacity from the PPD", 0x21, 150, strPpd.c_str(),
         "ATTR: marker-names=\"YMCKO ribbon\"\nATTR: marker-types=ink-ribbon\n"
         "ATTR: marker-colors=#00FFFF#FF00FF#FFFF00#000000\nATTR: marker-low-levels=10\n"
         "ATTR: marker-high-levels=100\nATTR: marker-levels=75\nATTR: marker-message=\"150 prints left\"\n"},
        {"more than the capacity", 0x21, 250, strPpd.c_str(), "ATTR: marker-levels=100\n"},
        {"below a tenth of the capacity", 0x21, 19, strPpd.c_str(),
         "ATTR: marker-levels=9\nATTR: marker-message=\"19 prints left\"\nSTATE: +marker-supply-low-warning\n"},
        {"no capacity: unknown but some left", 0x02, 87, strPpd.c_str(),
         "ATTR: marker-names=\"K ribbon\"\nATTR: marker-types=ink-ribbon\nATTR: marker-colors=#000000\n"
         "ATTR: marker-low-levels=0\nATTR: marker-high-levels=100\nATTR: marker-levels=-3\n"
         "ATTR: marker-message=\"87 prints left\"\n"},
        {"no PPD, a few prints left", 0x01, 10, nullptr,
         "ATTR: marker-levels=-3\nATTR: marker-message=\"10 prints left\"\nSTATE: +marker-supply-low-warning\n"},
        {"one print left", 0x01, 1, nullptr, "ATTR: marker-message=\"1 print left\"\n"},
        {"used up", 0x01, 0, nullptr,
         "ATTR: marker-levels=0\nATTR: marker-message=\"0 prints left\"\nSTATE: +marker-supply-empty-error\n"},
        {"ribbon code of no type", 0x7E, 5, strPpd.c_str(),
         "ATTR: marker-names=\"Unknown ribbon\"\nATTR: marker-types=ink-ribbon\nATTR: marker-colors=none\n"},
    };
    for (const tagCASE& Case : kCases) {
        SCOPED_TRACE(Case.lpName);
        const std::string strLines =
            LinesOf(nullptr, Case.lpPpd, [&](CStatusReporter& R) { R.OnRibbon(Case.byRibbon, Case.dwRemain); });
        EXPECT_NE(std::string::npos, strLines.find(Case.lpWant)) << strLines;
    }
    // A ribbon that was low and is replaced clears the warning.
    EXPECT_NE(std::string::npos, LinesOf("marker-supply-low-warning", nullptr, [](CStatusReporter& R) {
                                     R.OnRibbon(0x01, 100);
                                 }).find("STATE: -marker-supply-low-warning\n"));
    EXPECT_EQ(0u, CStatusReporter::CapacityFromPpd("/nonexistent.ppd", "YMCKO"));
    EXPECT_EQ(0u, CStatusReporter::CapacityFromPpd(strPpd.c_str(), "K"));
}

// The filter ends only once the spooler has read its lines, so that its
// ERROR line reaches the job before the spooler sees the exit.
TEST(CStatusReporterTest, WaitUntilReadWaitsForThePipeToBeEmptied) {
    int fdPipe[2];
    ASSERT_EQ(0, pipe(fdPipe));
    FILE* lpOut = fdopen(fdPipe[1], "w");
    ASSERT_NE(nullptr, lpOut);
    CPauseRecorder Pauses;
    CStatusReporter Reporter(lpOut, nullptr, nullptr, nullptr);
    fputs("ERROR: Ribbon type mismatch!\n", lpOut);
    // Nobody reads: the wait gives up at its limit, in pauses of 10 ms.
    EXPECT_FALSE(Reporter.WaitUntilRead(50));
    EXPECT_EQ(std::vector<uint64_t>({10, 10, 10, 10, 10}), Pauses.Pauses());

    // A reader that takes the line: the wait ends.
    Pauses.Clear();
    std::thread Reader([&] {
        char szBuf[64];
        (void)!read(fdPipe[0], szBuf, sizeof(szBuf));
    });
    Reader.join();
    EXPECT_TRUE(Reporter.WaitUntilRead(50));
    EXPECT_TRUE(Pauses.Pauses().empty());
    fclose(lpOut);
    close(fdPipe[0]);

    // Not a pipe (a file, a terminal): nothing to wait for.
    FILE* lpFile = tmpfile();
    ASSERT_NE(nullptr, lpFile);
    CStatusReporter FileReporter(lpFile, nullptr, nullptr, nullptr);
    fputs("ERROR: x\n", lpFile);
    EXPECT_TRUE(FileReporter.WaitUntilRead(50));
    fclose(lpFile);
}

// A run that reads the ribbon without a job's ribbon type (the command
// filter's query) leaves the ribbon mismatch as the spooler shows it, and
// still updates the supply reasons.
TEST(CStatusReporterTest, QueryLeavesTheRibbonMismatchAsItIs) {
    struct tagCASE {
        const char* lpName;
        const char* lpActive;
        uint64_t dwRemain;
        const char* lpWantState;  // the STATE lines
    };
    const tagCASE kCases[] = {
        {"mismatch kept", "com.vlcard-ribbon-mismatch-error", 50, ""},
        {"mismatch kept, supply empty added", "com.vlcard-ribbon-mismatch-error", 0,
         "STATE: +marker-supply-empty-error\n"},
        {"no mismatch set", "none", 50, ""},
        {"low warning cleared", "marker-supply-low-warning", 50, "STATE: -marker-supply-low-warning\n"},
    };
    for (const tagCASE& Case : kCases) {
        SCOPED_TRACE(Case.lpName);
        const std::string strLines = LinesOf(Case.lpActive, nullptr, [&](CStatusReporter& Reporter) {
            Reporter.LeaveRibbonTypeToJobs();
            Reporter.OnPrinterState(0, 0);
            Reporter.OnRibbon(0x02, Case.dwRemain);
            Reporter.OnJobEnd(Case.dwRemain == 0 ? ONEJOB_RIBBON_OUT : 0);
        });
        std::string strState;
        for (size_t nStart = 0, nEnd; (nEnd = strLines.find('\n', nStart)) != std::string::npos; nStart = nEnd + 1)
            if (strLines.compare(nStart, 6, "STATE:") == 0)
                strState += strLines.substr(nStart, nEnd - nStart + 1);
        EXPECT_EQ(Case.lpWantState, strState) << strLines;
    }
}
