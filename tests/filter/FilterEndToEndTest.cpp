// The built rastertovlcard run as the spooler runs it: the filter arguments,
// PPD in the environment, a CUPS raster written with libcups, standard
// output and fd 3 wired to the virtual card printer (vlcard-vprinter).
// Checks the spooler lines, the exit status and what the printer received.
// The filter's pauses are real (half a second per data block), so the cases
// use small pages and few panels.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <cups/raster.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CScratchDir.h"
#include "VlTestFiles.h"
#include "VlTestRaster.h"

namespace {

const std::string kFilter = std::string(VL_BINARY_DIR) + "/filter/rastertovlcard";
const std::string kRunner = std::string(VL_BINARY_DIR) + "/vprinter/vlcard-vprinter";
const std::string kPpd = std::string(VL_TEST_DATA_DIR) + "/vlcard-model50.ppd";

// Spoils a raster file that libcups wrote, after its first page.
enum class RasterDamage {
    None,
    BadSecondHeader,    // the second page header says 0 bytes per line
    CutInSecondHeader,  // the file ends halfway through the second header
    CutInLastPixels,    // the last 100 bytes of the second page's pixels are missing
};

// Applies Damage to the raster file of two equal pages. The second page
// header is found as the second copy of the first one, which starts right
// after the 4-byte sync word.
bool DamageRaster(const std::string& strPath, RasterDamage Damage) {
    if (Damage == RasterDamage::None)
        return true;
    std::vector<uint8_t> vecFile = ReadFileBytes(strPath);
    const size_t nHeader = sizeof(cups_page_header2_t);
    if (vecFile.size() < 4 + nHeader + 100)
        return false;
    const auto itFirst = vecFile.begin() + 4;
    const auto itSecond = std::search(itFirst + 1, vecFile.end(), itFirst, itFirst + static_cast<long>(nHeader));
    if (itSecond == vecFile.end())
        return false;
    const size_t nSecond = static_cast<size_t>(itSecond - vecFile.begin());
    if (Damage == RasterDamage::BadSecondHeader) {
        const uint32_t dwZero = 0;
        memcpy(&vecFile[nSecond + offsetof(cups_page_header2_t, cupsBytesPerLine)], &dwZero, sizeof(dwZero));
    } else if (Damage == RasterDamage::CutInSecondHeader) {
        vecFile.resize(nSecond + nHeader / 2);
    } else {
        if (vecFile.size() < nSecond + nHeader + 100)
            return false;
        vecFile.resize(vecFile.size() - 100);
    }
    return WriteFileBytes(strPath, vecFile);
}

struct tagFILTER_RUN {
    int nExit = -1;                     // exit status, 128 + signal when killed
    std::string strStderr;              // the PAGE:, ERROR: and other lines, without the status lines
    std::string strStatus;              // the STATE:, ATTR: and INFO: lines
    nlohmann::json jReport;             // the printer's report (null without printer)
    std::vector<std::string> vecCodes;  // command codes the printer received, "0x0400"...
};

// Where standard input of a run comes from.
enum class StdinFrom {
    File,      // the file itself
    SlowPipe,  // a non-blocking pipe that the test fills in small pieces
};

// Writes the file into fd in pieces of 512 bytes, 1 ms apart, so that the
// reader finds the pipe empty now and then.
void FeedSlowly(int fd, const std::string& strPath) {
    const std::vector<uint8_t> vecFile = ReadFileBytes(strPath);
    for (size_t n = 0; n < vecFile.size(); n += 512) {
        const size_t nChunk = std::min<size_t>(512, vecFile.size() - n);
        if (write(fd, vecFile.data() + n, nChunk) != static_cast<ssize_t>(nChunk))
            break;
        usleep(1000);
    }
}

// Runs lpArgv (argv[0] first) with PPD set, standard error captured and,
// when strStdin is not empty, standard input from that file as Stdin says.
tagFILTER_RUN RunCommand(const std::vector<std::string>& vecArgv, const std::string& strStdin,
                         StdinFrom Stdin = StdinFrom::File, const char* lpPpd = kPpd.c_str()) {
    tagFILTER_RUN Run;
    int fdErr[2];
    if (pipe(fdErr) != 0)
        return Run;
    int fdPipe[2] = {-1, -1};
    if (!strStdin.empty() && Stdin == StdinFrom::SlowPipe) {
        if (pipe(fdPipe) != 0)
            return Run;
        // Only the read end's description is non-blocking; the test writes
        // through the other one.
        fcntl(fdPipe[0], F_SETFL, fcntl(fdPipe[0], F_GETFL) | O_NONBLOCK);
        signal(SIGPIPE, SIG_IGN);
    }
    const pid_t nPid = fork();
    if (nPid == 0) {
        dup2(fdErr[1], 2);
        close(fdErr[0]);
        close(fdErr[1]);
        if (fdPipe[0] >= 0) {
            dup2(fdPipe[0], 0);
            close(fdPipe[0]);
            close(fdPipe[1]);
        } else if (!strStdin.empty()) {
            const int fdIn = open(strStdin.c_str(), O_RDONLY);
            dup2(fdIn, 0);
            close(fdIn);
        }
        if (lpPpd != nullptr)
            setenv("PPD", lpPpd, 1);
        else
            unsetenv("PPD");
        std::vector<char*> vecArgs;
        for (const std::string& str : vecArgv)
            vecArgs.push_back(const_cast<char*>(str.c_str()));
        vecArgs.push_back(nullptr);
        execv(vecArgs[0], vecArgs.data());
        _exit(127);
    }
    close(fdErr[1]);
    if (fdPipe[0] >= 0) {
        close(fdPipe[0]);
        FeedSlowly(fdPipe[1], strStdin);
        close(fdPipe[1]);
    }
    char szBuf[4096];
    ssize_t nRead;
    std::string strAll;
    while ((nRead = read(fdErr[0], szBuf, sizeof(szBuf))) > 0)
        strAll.append(szBuf, static_cast<size_t>(nRead));
    close(fdErr[0]);
    std::istringstream Lines(strAll);
    for (std::string strLine; std::getline(Lines, strLine);) {
        const bool bStatus = strLine.compare(0, 6, "STATE:") == 0 || strLine.compare(0, 5, "ATTR:") == 0 ||
                             strLine.compare(0, 5, "INFO:") == 0;
        (bStatus ? Run.strStatus : Run.strStderr) += strLine + "\n";
    }
    int nStatus = 0;
    waitpid(nPid, &nStatus, 0);
    Run.nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
    return Run;
}

// Runs the filter against the virtual printer with the given printer
// options. With bStdin the raster comes on standard input (six arguments).
// Mode and Damage say how the raster file is written and spoiled.
tagFILTER_RUN RunFilter(const std::string& strOptions, const std::vector<tagTEST_RASTER_PAGE>& vecPages,
                        const std::vector<std::string>& vecPrinter, bool bStdin = false,
                        cups_mode_t Mode = CUPS_RASTER_WRITE, RasterDamage Damage = RasterDamage::None,
                        StdinFrom Stdin = StdinFrom::File) {
    CScratchDir Dir("vl-e2e-");
    const std::string strRaster = Dir.Path() + "/job.ras";
    std::vector<uint8_t> vecRaster;
    EXPECT_TRUE(MakeTestRaster(vecPages, Mode, &vecRaster));
    EXPECT_TRUE(WriteFileBytes(strRaster, vecRaster));
    EXPECT_TRUE(DamageRaster(strRaster, Damage));
    std::vector<std::string> vecArgv = {kRunner, "--out", Dir.Path() + "/out"};
    for (const std::string& str : vecPrinter)
        vecArgv.push_back("--" + str);
    vecArgv.insert(vecArgv.end(), {"--", kFilter, "17", "tester", "card", "1", strOptions});
    if (!bStdin)
        vecArgv.push_back(strRaster);
    tagFILTER_RUN Run = RunCommand(vecArgv, bStdin ? strRaster : "", Stdin);
    std::ifstream Report(Dir.Path() + "/out/report.json");
    if (Report)
        Run.jReport = nlohmann::json::parse(Report, nullptr, false);
    if (Run.jReport.is_object()) {
        for (const auto& jCommand : Run.jReport["commands"]) {
            if (jCommand.contains("code"))
                Run.vecCodes.push_back(jCommand["code"].get<std::string>());
        }
    }
    return Run;
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> lists) {
    std::vector<std::string> vec;
    for (const auto& l : lists)
        vec.insert(vec.end(), l.begin(), l.end());
    return vec;
}

const std::vector<std::string> kReady = {"0x0400", "0x0400"};
const std::vector<std::string> kFirstPage = Join({kReady, {"0x8001", "0x040C", "0x040B"}});

// One copy of a card with the given panel selects.
std::vector<std::string> CopyCodes(const std::vector<std::string>& vecSelects) {
    std::vector<std::string> vec = Join({kReady, {"0x0500", "0x8100", "0x8100", "0x8102", "0x8200"}});
    for (const std::string& str : vecSelects)
        vec.insert(vec.end(), {str, "0x8309"});
    vec.insert(vec.end(), {"0x8201", "0x0501"});
    return vec;
}

const tagTEST_RASTER_PAGE kSmallPage = {638, 24, 24, 1, ePixelsDark};

}  // namespace

// ------------------------------------------------------------ main flows

TEST(FilterEndToEndTest, TwoSidedBlackAndOvercoatCard) {
    const tagFILTER_RUN Run = RunFilter("RibbonType=KO PrintFrontSide=1 PrintBackSide=1 CardThick=2",
                                        {kSmallPage, kSmallPage}, {"ribbon=0x07"});
    EXPECT_EQ(0, Run.nExit);
    EXPECT_EQ("PAGE: 1 1\nPAGE: 2 1\n", Run.strStderr);
    const std::vector<std::string> vecWant =
        Join({kFirstPage, kReady, {"0x8008"}, CopyCodes({"0x8206", "0x820D", "0x820F"})});
    EXPECT_EQ(vecWant, Run.vecCodes);
    ASSERT_TRUE(Run.jReport.is_object());
    EXPECT_EQ(1u, Run.jReport["jobs"].size());
    EXPECT_TRUE(Run.jReport["errors"].empty()) << Run.jReport["errors"].dump();
    // Calibration asked for card thickness 2; card format: 1016 lines, front K, back K + O.
    for (const auto& jCommand : Run.jReport["commands"]) {
        if (jCommand.value("code", "") == "0x8001") {
            EXPECT_EQ(nlohmann::json("02"), jCommand["params"]);
        } else if (jCommand.value("code", "") == "0x8100") {
            EXPECT_EQ(nlohmann::json("00 03 F8 00 00 10 90 00 00 10"), jCommand["params"]);
        } else if (jCommand.value("code", "") == "0x8309") {
            // Each panel block: the page's 24 lines of 672 bytes from line 0.
            EXPECT_EQ(0, jCommand.value("start_line", -1));
            EXPECT_EQ(24, jCommand.value("lines", -1));
            EXPECT_EQ(24 * 672, jCommand.value("data_bytes", -1));
        }
    }
}

TEST(FilterEndToEndTest, RasterOnStandardInputWithCopies) {
    const tagTEST_RASTER_PAGE Page = {638, 16, 24, 2, ePixelsDark};
    const tagFILTER_RUN Run = RunFilter("RibbonType=K", {Page}, {"ribbon=0x02"}, true);
    EXPECT_EQ(0, Run.nExit);
    EXPECT_EQ("PAGE: 1 2\n", Run.strStderr);
    EXPECT_EQ(Join({kFirstPage, kReady, CopyCodes({"0x8206"}), CopyCodes({"0x8206"})}), Run.vecCodes);
}

TEST(FilterEndToEndTest, RasterWithoutPagesSendsNothing) {
    const tagFILTER_RUN Run = RunFilter("RibbonType=K", {}, {});
    EXPECT_EQ(0, Run.nExit);
    EXPECT_EQ("", Run.strStderr);
    EXPECT_TRUE(Run.vecCodes.empty());
}

// ------------------------------------------------------------ failures

TEST(FilterEndToEndTest, FailuresGiveOneErrorLineAndExitStatus1) {
    struct tagCASE {
        const char* lpName;
        std::string strOptions;
        std::vector<tagTEST_RASTER_PAGE> vecPages;
        std::vector<std::string> vecPrinter;
        std::string strStderr;
        size_t nJobs;  // printer jobs started
    };
    const tagTEST_RASTER_PAGE kHuge = {65536, 21846, 24, 1, ePixelsNone};  // 4,295,098,368 bytes
    const tagTEST_RASTER_PAGE kLarge = {6000, 15000, 24, 1, ePixelsNone};  // 270,000,000 bytes, beyond 256 MiB
    const tagTEST_RASTER_PAGE kTall = {16, 16385, 24, 1, ePixelsNone};     // one line more than 16384
    const tagTEST_RASTER_PAGE kRgba = {638, 16, 32, 1, ePixelsDark};
    const tagCASE kCases[] = {
        {"ribbon mismatch", "RibbonType=YMCKO", {kSmallPage}, {"ribbon=0x02"}, "ERROR: Ribbon type mismatch!\n", 0},
        {"ribbon used up", "RibbonType=K", {kSmallPage}, {"ribbon=0x02", "count=0"}, "ERROR: Out of ribbon!\n", 0},
        {"printer alert",
         "RibbonType=K",
         {kSmallPage},
         {"ribbon=0x02", "alert=hex:0500"},
         "ERROR: 0500 Card jam.\n",
         0},
        {"printer alert in 24-bit form",
         "RibbonType=K",
         {kSmallPage},
         {"ribbon=0x02", "alert=0x00080103"},
         "ERROR: Out of ribbon!\n",
         0},
        {"garbled status reply",
         "RibbonType=K",
         {kSmallPage},
         {"ribbon=0x02", "garbage=0x0400"},
         "ERROR: Read header error.\n",
         0},
        {"no flipper for the back",
         "RibbonType=K PrintBackSide=1",
         {kSmallPage, kSmallPage},
         {"ribbon=0x02", "flipper=0"},
         "ERROR: The flipper module is not attached.\n",
         0},
        {"failure on page 2 of 3: page 3 is not read",
         "RibbonType=K",
         {kSmallPage, kSmallPage, kSmallPage},
         {"ribbon=0x02", "alert-after-card=hex:0502@1"},
         "PAGE: 1 1\nERROR: 0502 Card jam.\n",
         1},
        {"half card printed at the end, its end job fails",
         "RibbonType=K PrintBackSide=1",
         {kSmallPage},
         {"ribbon=0x02", "garbage=0x0501"},
         "ERROR: Read header error.\n",
         1},
        {"32-bit page",
         "RibbonType=K",
         {kRgba},
         {"ribbon=0x02"},
         "ERROR: Page 1 has 32 bits per pixel; only 24-bit RGB pages can be printed.\n",
         0},
        {"page of 4 GiB",
         "RibbonType=K",
         {kHuge},
         {"ribbon=0x02"},
         "ERROR: Page 1 is too large: 65536 x 21846 pixels, 4295098368 bytes; at most 16384 lines and 256 MiB "
         "are printed.\n",
         0},
        {"page beyond 256 MiB",
         "RibbonType=K",
         {kLarge},
         {"ribbon=0x02"},
         "ERROR: Page 1 is too large: 6000 x 15000 pixels, 270000000 bytes; at most 16384 lines and 256 MiB "
         "are printed.\n",
         0},
        {"page of more than 16384 lines",
         "RibbonType=K",
         {kTall},
         {"ribbon=0x02"},
         "ERROR: Page 1 is too large: 16 x 16385 pixels, 786480 bytes; at most 16384 lines and 256 MiB "
         "are printed.\n",
         0},
        {"small page, then one too large",
         "RibbonType=K",
         {kSmallPage, kTall},
         {"ribbon=0x02"},
         "PAGE: 1 1\nERROR: Page 2 is too large: 16 x 16385 pixels, 786480 bytes; at most 16384 lines and 256 MiB "
         "are printed.\n",
         1},
        {"printer closes the channel",
         "RibbonType=K",
         {kSmallPage},
         {"ribbon=0x02", "close=0x8309"},
         "ERROR: Printer has no response.\n",
         1},
    };
    for (const tagCASE& Case : kCases) {
        SCOPED_TRACE(Case.lpName);
        const tagFILTER_RUN Run = RunFilter(Case.strOptions, Case.vecPages, Case.vecPrinter);
        EXPECT_EQ(1, Run.nExit);
        EXPECT_EQ(Case.strStderr, Run.strStderr);
        size_t nJobs = 0;
        for (const std::string& str : Run.vecCodes)
            nJobs += str == "0x0500";
        EXPECT_EQ(Case.nJobs, nJobs);
        // A refused first page gets nothing sent for it.
        if (Case.strStderr.compare(0, 11, "ERROR: Page") == 0) {
            EXPECT_TRUE(Run.vecCodes.empty());
        }
    }
}

// A page header that libcups refuses in the middle of the data, or data that
// stop inside a header, is a damaged job, not its end: the pages before it
// are printed, then one "ERROR:" line and exit status 1. A stream that ends
// after a whole page still ends the job normally, whether libcups wrote it
// plain or compressed (which it reads ahead) and wherever it comes from. A
// last page short of pixels is damaged too: it is not printed (its missing
// rows would come out black), the card before it is.
TEST(FilterEndToEndTest, DamagedRasterIsAFailureNotTheEndOfTheJob) {
    struct tagCASE {
        const char* lpName;
        cups_mode_t Mode;
        RasterDamage Damage;
        bool bStdin;
        StdinFrom Stdin;
    };
    const StdinFrom kFile = StdinFrom::File;
    const StdinFrom kPipe = StdinFrom::SlowPipe;
    const tagCASE kCases[] = {
        {"plain, clean end", CUPS_RASTER_WRITE, RasterDamage::None, false, kFile},
        {"compressed, clean end", CUPS_RASTER_WRITE_COMPRESSED, RasterDamage::None, false, kFile},
        {"compressed on standard input, clean end", CUPS_RASTER_WRITE_COMPRESSED, RasterDamage::None, true, kFile},
        {"plain through a slow non-blocking pipe, clean end", CUPS_RASTER_WRITE, RasterDamage::None, true, kPipe},
        {"plain, malformed second header", CUPS_RASTER_WRITE, RasterDamage::BadSecondHeader, false, kFile},
        {"compressed, malformed second header", CUPS_RASTER_WRITE_COMPRESSED, RasterDamage::BadSecondHeader, false,
         kFile},
        {"compressed on standard input, malformed second header", CUPS_RASTER_WRITE_COMPRESSED,
         RasterDamage::BadSecondHeader, true, kFile},
        {"compressed through a slow non-blocking pipe, malformed second header", CUPS_RASTER_WRITE_COMPRESSED,
         RasterDamage::BadSecondHeader, true, kPipe},
        {"plain, cut inside the second header", CUPS_RASTER_WRITE, RasterDamage::CutInSecondHeader, false, kFile},
        {"plain, last page short of pixels", CUPS_RASTER_WRITE, RasterDamage::CutInLastPixels, false, kFile},
        {"compressed, last page short of pixels", CUPS_RASTER_WRITE_COMPRESSED, RasterDamage::CutInLastPixels, false,
         kFile},
    };
    for (const tagCASE& Case : kCases) {
        SCOPED_TRACE(Case.lpName);
        const bool bDamaged =
            Case.Damage == RasterDamage::BadSecondHeader || Case.Damage == RasterDamage::CutInSecondHeader;
        const bool bShort = Case.Damage == RasterDamage::CutInLastPixels;
        const tagFILTER_RUN Run = RunFilter("RibbonType=K", {kSmallPage, kSmallPage}, {"ribbon=0x02"}, Case.bStdin,
                                            Case.Mode, Case.Damage, Case.Stdin);
        EXPECT_EQ(bDamaged || bShort ? 1 : 0, Run.nExit);
        if (bShort) {
            // The page cut short is not printed, so it counts as no page.
            EXPECT_EQ(0u, Run.strStderr.find("PAGE: 1 1\nERROR: The raster data is damaged: page 2 ends after "))
                << Run.strStderr;
            EXPECT_EQ(2, std::count(Run.strStderr.begin(), Run.strStderr.end(), '\n')) << Run.strStderr;
        } else {
            EXPECT_EQ(bDamaged ? "PAGE: 1 1\nERROR: The raster data is damaged after page 1.\n"
                               : "PAGE: 1 1\nPAGE: 2 1\n",
                      Run.strStderr);
        }
        // Every page read whole is printed as its card.
        const std::vector<std::string> vecCard = CopyCodes({"0x8206"});
        std::vector<std::string> vecWant = Join({kFirstPage, kReady, vecCard});
        if (!bDamaged && !bShort)
            vecWant = Join({vecWant, kReady, vecCard});
        EXPECT_EQ(vecWant, Run.vecCodes);
    }
}

TEST(FilterEndToEndTest, ArgumentAndInputErrors) {
    struct tagCASE {
        const char* lpName;
        std::vector<std::string> vecArgv;
        std::string strStderr;
    };
    const std::string strUsage = "Usage: " + kFilter + " job user title copies options [filename]\n";
    const tagCASE kCases[] = {
        {"five arguments", {kFilter, "1", "u", "t", "1"}, strUsage},
        {"eight arguments", {kFilter, "1", "u", "t", "1", "RibbonType=K", "a", "b"}, strUsage},
        {"no options", {kFilter, "1", "u", "t", "1", "", "/nonexistent"}, ""},
        {"missing raster file",
         {kFilter, "1", "u", "t", "1", "RibbonType=K", "/nonexistent/job.ras"},
         "ERROR: Unable to open raster file - : No such file or directory\n"},
    };
    for (const tagCASE& Case : kCases) {
        SCOPED_TRACE(Case.lpName);
        const tagFILTER_RUN Run = RunCommand(Case.vecArgv, "");
        EXPECT_EQ(1, Run.nExit);
        EXPECT_EQ(Case.strStderr, Run.strStderr);
    }
}

// Input that holds no raster is named for what it is, from a file or on
// standard input: nothing at all, a text, a PNG picture, a stream cut inside
// the sync word.
TEST(FilterEndToEndTest, InputThatIsNoRasterSaysWhatIsWrong) {
    CScratchDir Dir("vl-e2e-");
    const std::string strNoRaster = "ERROR: The job's data is not a CUPS raster stream.\n";
    const struct {
        const char* lpName;
        std::string strBytes;
        std::string strStderr;
    } kCases[] = {
        {"empty", "", "ERROR: The job has no raster data (its input is empty).\n"},
        {"text", "this is not a raster stream\n", strNoRaster},
        {"png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), strNoRaster},
        {"cut sync word", "RaS", strNoRaster},
    };
    for (const auto& Case : kCases) {
        const std::string strPath = Dir.Path() + "/" + Case.lpName;
        std::ofstream(strPath, std::ios::binary) << Case.strBytes;
        for (const bool bStdin : {false, true}) {
            SCOPED_TRACE(std::string(Case.lpName) + (bStdin ? " on standard input" : " as a file"));
            std::vector<std::string> vecArgv = {kFilter, "1", "u", "t", "1", "RibbonType=K"};
            if (!bStdin)
                vecArgv.push_back(strPath);
            const tagFILTER_RUN Run = RunCommand(vecArgv, bStdin ? strPath : "");
            EXPECT_EQ(1, Run.nExit);
            EXPECT_EQ(Case.strStderr, Run.strStderr);
        }
    }
}

// Without its PPD (PPD unset, or a file that cannot be read) the job runs
// as model 0, as before, and the spooler is told on a WARNING line.
TEST(FilterEndToEndTest, MissingOrUnreadablePpdIsAWarning) {
    CScratchDir Dir("vl-e2e-");
    const std::string strRaster = Dir.Path() + "/job.ras";
    std::vector<uint8_t> vecRaster;
    ASSERT_TRUE(MakeTestRaster({}, CUPS_RASTER_WRITE, &vecRaster));
    ASSERT_TRUE(WriteFileBytes(strRaster, vecRaster));
    const std::string strGarbage = Dir.Path() + "/garbage.ppd";
    std::ofstream(strGarbage) << "not a PPD\n";
    const std::string strMissing = Dir.Path() + "/missing.ppd";
    const std::string strTail =
        " the job is printed without the printer model's card thickness and density settings.\n";
    const struct {
        const char* lpName;
        const char* lpPpd;
        std::string strStderr;
    } kCases[] = {
        {"unset", nullptr, "WARNING: No PPD file is set;" + strTail},
        {"missing file", strMissing.c_str(), "WARNING: The PPD file " + strMissing + " cannot be read;" + strTail},
        {"not a PPD", strGarbage.c_str(), "WARNING: The PPD file " + strGarbage + " cannot be read;" + strTail},
        {"readable", kPpd.c_str(), ""},
    };
    for (const auto& Case : kCases) {
        SCOPED_TRACE(Case.lpName);
        const tagFILTER_RUN Run =
            RunCommand({kFilter, "1", "u", "t", "1", "RibbonType=K", strRaster}, "", StdinFrom::File, Case.lpPpd);
        EXPECT_EQ(0, Run.nExit);
        EXPECT_EQ(Case.strStderr, Run.strStderr);
    }
}
