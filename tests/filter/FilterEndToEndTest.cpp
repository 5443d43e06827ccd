// The built rastertovlcard run as the spooler runs it, against the virtual
// card printer (see FilterRun.h). Checks the spooler lines, the exit status
// and what the printer received. The filter's pauses are real (half a second
// per data block), so the cases use small pages and few panels.
#include "FilterRun.h"

// ------------------------------------------------------------ main flows

TEST(FilterEndToEndTest, TwoSidedBlackAndOvercoatCard) {
    const tagFILTER_RUN Run = RunFilter("RibbonType=KO PrintFrontSide=1 PrintBackSide=1 CardThick=2",
                                        {kSmallPage, kSmallPage}, {"ribbon=0x07"});
    EXPECT_EQ(0, Run.nExit);
    EXPECT_EQ("PAGE: 1 1\nPAGE: 2 1\n", Run.strStderr);
    const std::vector<std::string> vecWant =
        Join({kFirstPage, kReady, {"0x8008"}, CopyCodes({"0x8206", "0x820D", "0x820F"}), kPrintsLeft});
    EXPECT_EQ(vecWant, Run.vecCodes);
    // The ribbon before the job, then the printer's count after its two
    // prints: the level the spooler keeps.
    const size_t nBefore = Run.strStatus.find("ATTR: marker-message=\"100 prints left\"");
    const size_t nAfter = Run.strStatus.rfind("ATTR: marker-message=");
    EXPECT_NE(std::string::npos, nBefore) << Run.strStatus;
    EXPECT_EQ(Run.strStatus.find("ATTR: marker-message=\"98 prints left\""), nAfter) << Run.strStatus;
    EXPECT_LT(nBefore, nAfter) << Run.strStatus;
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
    EXPECT_EQ(Join({kFirstPage, kReady, CopyCodes({"0x8206"}), CopyCodes({"0x8206"}), kPrintsLeft}), Run.vecCodes);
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
        if (bShort && Case.Mode == CUPS_RASTER_WRITE) {
            // 100 bytes short: the page's 23 whole lines of 638 pixels came.
            // The page cut short is not printed, so it counts as no page.
            EXPECT_EQ("PAGE: 1 1\nERROR: The raster data is damaged: page 2 ends after 44022 of 45936 bytes.\n",
                      Run.strStderr);
        } else if (bShort) {
            // Compressed lines end anywhere: whole lines, but not all of them.
            const std::string strHead = "PAGE: 1 1\nERROR: The raster data is damaged: page 2 ends after ";
            ASSERT_EQ(0u, Run.strStderr.find(strHead)) << Run.strStderr;
            const long nRead = std::strtol(Run.strStderr.c_str() + strHead.size(), nullptr, 10);
            EXPECT_TRUE(nRead > 0 && nRead < 45936 && nRead % 1914 == 0) << Run.strStderr;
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
        EXPECT_EQ(Join({vecWant, kPrintsLeft}), Run.vecCodes);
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
        {"no options, missing raster file",
         {kFilter, "1", "u", "t", "1", "", "/nonexistent"},
         "ERROR: Unable to open raster file - : No such file or directory\n"},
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
        {"empty", "", "WARNING: No PPD file is set;" + strTail},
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

// ------------------------------------------------------------ edges of the input

// A job with an empty or blank option string prints with the defaults; a
// page header asking for no copies prints one, as the spooler's own filters
// read it; a PPD that defines one option in two groups (it once hung the
// filter) is read and the card printed.
TEST(FilterEndToEndTest, EmptyOptionsNoCopiesAndARepeatedPpdOptionPrint) {
    const CScratchDir Dir("vl-e2e-");
    const std::string strText =
        ReadFileText(std::string(VL_TEST_DATA_DIR) + "/../fuzz/regressions/settings/option-in-two-groups");
    const std::string strPpd = Dir.Path() + "/two-groups.ppd";
    const std::string strPpdText = strText.substr(strText.find('\n') + 1);
    ASSERT_TRUE(WriteFileBytes(strPpd, std::vector<uint8_t>(strPpdText.begin(), strPpdText.end())));
    const tagTEST_RASTER_PAGE kNoCopies = {638, 24, 24, 0, ePixelsDark};
    const struct {
        const char* lpName;
        std::string strOptions;
        tagTEST_RASTER_PAGE Page;
        const char* lpPpd;
        const char* lpRibbon;
    } kCases[] = {
        {"empty options: the default YMCKO ribbon", "", kSmallPage, kPpd.c_str(), "ribbon=0x01"},
        {"blank options", "   ", kSmallPage, kPpd.c_str(), "ribbon=0x01"},
        {"no copies", "RibbonType=K", kNoCopies, kPpd.c_str(), "ribbon=0x02"},
        {"option in two groups", "RibbonType=K", kSmallPage, strPpd.c_str(), "ribbon=0x02"},
    };
    for (const auto& Case : kCases) {
        SCOPED_TRACE(Case.lpName);
        const tagFILTER_RUN Run = RunFilter(Case.strOptions, {Case.Page}, {Case.lpRibbon}, false, CUPS_RASTER_WRITE,
                                            RasterDamage::None, StdinFrom::File, Case.lpPpd);
        EXPECT_EQ(0, Run.nExit) << Run.strStderr;
        EXPECT_EQ("PAGE: 1 1\n", Run.strStderr);
        ASSERT_TRUE(Run.jReport.is_object());
        EXPECT_EQ(1, Run.jReport["copies"]);
        EXPECT_TRUE(Run.jReport["errors"].empty()) << Run.jReport["errors"].dump();
    }
}

// A cancel while the filter waits for raster data that does not come (a
// non-blocking input with nothing in it) ends it at once: nothing sent, no
// failure.
TEST(FilterEndToEndTest, CancelWhileWaitingForTheRasterEndsTheFilter) {
    int fdIn[2];
    ASSERT_EQ(0, pipe(fdIn));
    fcntl(fdIn[0], F_SETFL, fcntl(fdIn[0], F_GETFL) | O_NONBLOCK);
    tagCHILD_SETUP Setup;
    Setup.vecArgs = {kFilter, "1", "u", "t", "1", "RibbonType=K"};
    Setup.vecEnv = {"PPD=" + kPpd};
    Setup.fdStdin = fdIn[0];
    std::string strError;
    pid_t nPid = VlStartChild(Setup, &strError);
    ASSERT_GT(nPid, 0) << strError;
    close(fdIn[0]);
    usleep(300000);
    kill(nPid, SIGTERM);
    const int nExit = VlWaitChild(&nPid, 5000);
    const bool bEnded = nPid < 0;
    VlStopChild(&nPid);
    close(fdIn[1]);
    EXPECT_TRUE(bEnded) << "the filter did not end within 5 s of its cancel";
    EXPECT_EQ(0, nExit);
}

// A photo that the prefilter fitted onto the card lies on blank card: with
// the brightness turned down its own pixels darken, the card around it
// stays white.
TEST(FilterEndToEndTest, CardAroundAFittedPhotoStaysBlankWhateverTheAdjustments) {
    const CScratchDir Dir("vl-e2e-");
    const std::string strRaster = Dir.Path() + "/photo.ras";
    ASSERT_TRUE(WriteFileBytes(strRaster, MakeFittedPhotoRaster()));
    for (const char* lpOptions : {"CardBrightness=-40", "CardBrightness=40 Contrast=30 CardGamma=150"}) {
        SCOPED_TRACE(lpOptions);
        const tagFILTER_RUN Run = RunFilterOnFile(Dir, std::string("RibbonType=YMCKO ") + lpOptions, strRaster,
                                                  {"ribbon=0x01"}, false, StdinFrom::File, kPpd.c_str());
        EXPECT_EQ(0, Run.nExit) << Run.strStderr;
        ASSERT_GT(Run.Front.nWidth, 600);
        ASSERT_GT(Run.Front.nHeight, 1000);
        auto Pixel = [&Run](int x, int y) {
            const uint8_t* lp = &Run.Front.vecRgb[3 * (static_cast<size_t>(y) * Run.Front.nWidth + x)];
            return std::vector<int>{lp[0], lp[1], lp[2]};
        };
        const std::vector<int> kWhite = {255, 255, 255};
        const int nMidX = Run.Front.nWidth / 2, nMidY = Run.Front.nHeight / 2;
        // The bands above and below the photo (200 lines each), and left and right of it (100 columns).
        for (const int y : {20, 180, Run.Front.nHeight - 180, Run.Front.nHeight - 20}) {
            EXPECT_EQ(kWhite, Pixel(nMidX, y)) << "y " << y;
        }
        EXPECT_EQ(kWhite, Pixel(60, nMidY));
        EXPECT_EQ(kWhite, Pixel(Run.Front.nWidth - 60, nMidY));
        EXPECT_NE(kWhite, Pixel(nMidX, nMidY)) << "the photo itself is printed";
    }
}

// With colour and black on (PrintKFront=1) resin goes to the near-black
// pixels as the page has them, whatever the sharpening makes of their edges:
// a dark grey block (grey 20: red + green + blue 60) gets no resin, not even
// an outline, at the default sharpness and at 0; a black block gets resin
// over exactly its area, no more.
TEST(FilterEndToEndTest, ResinGoesToNearBlackPixelsNotToSharpenedEdges) {
    const CScratchDir Dir("vl-e2e-");
    const struct {
        const char* lpName;
        uint8_t byGrey;
        const char* lpSharpness;
        size_t nDots;  // resin dots in the black panel
    } kCases[] = {
        {"grey 20, default sharpness", 20, "", 0},
        {"grey 20, sharpness 0", 20, " Sharpness=0", 0},
        {"grey 20, sharpness 100", 20, " Sharpness=100", 0},
        {"black, default sharpness", 0, "", 200 * 40},
    };
    for (const auto& Case : kCases) {
        SCOPED_TRACE(Case.lpName);
        const std::string strRaster = Dir.Path() + "/block.ras";
        ASSERT_TRUE(WriteFileBytes(strRaster, MakeGreyBlockRaster(Case.byGrey)));
        const tagFILTER_RUN Run = RunFilterOnFile(Dir, std::string("RibbonType=YMCKO PrintKFront=1") + Case.lpSharpness,
                                                  strRaster, {"ribbon=0x01"}, false, StdinFrom::File, kPpd.c_str());
        EXPECT_EQ(0, Run.nExit) << Run.strStderr;
        size_t nDots = 0;
        for (size_t n = 0; n + 2 < Run.FrontBlack.vecRgb.size(); n += 3)
            nDots += Run.FrontBlack.vecRgb[n] < 128;
        if (Case.nDots == 0) {
            EXPECT_EQ(0u, nDots);
        } else {
            ASSERT_GT(Run.FrontBlack.nWidth, 0) << "no black panel";
            EXPECT_EQ(Case.nDots, nDots);
        }
    }
}

// A page larger than the card, handed to the filter directly, is printed
// whole: scaled down to fit the card, centred, with a line that says so;
// never the top left corner of it.
namespace {

struct tagFIT_CASE {
    const char* lpName;
    unsigned nWidth, nHeight;  // the page
    int nTop, nBottom;         // rows of the fitted picture on the card
};

const tagFIT_CASE kFitCases[] = {
    // A card at 600 dpi: the whole card.
    {"CardAtTwiceTheSize", 1276, 2022, 0, 1010},
    // Letter at 300 dpi, as a prefilter renders it on the wrong page size:
    // the card's width, white above and below.
    {"LetterPage", 2550, 3300, 92, 917},
    // Wider than the print head.
    {"WiderThanTheHead", 700, 1011, 45, 965},
};

class CPageFitTest : public testing::TestWithParam<tagFIT_CASE> {};

}  // namespace

TEST_P(CPageFitTest, LargerPageIsFittedNotCropped) {
    const tagFIT_CASE& c = GetParam();
    // Red top half, blue bottom half: a crop would lose the blue.
    std::vector<uint8_t> vecPixels(size_t(c.nWidth) * c.nHeight * 3u);
    for (unsigned y = 0; y < c.nHeight; ++y)
        for (unsigned x = 0; x < c.nWidth; ++x) {
            uint8_t* lp = &vecPixels[(size_t(y) * c.nWidth + x) * 3u];
            lp[0] = y < c.nHeight / 2 ? 220 : 30;
            lp[1] = 40;
            lp[2] = y < c.nHeight / 2 ? 30 : 220;
        }
    const CScratchDir Dir("vl-e2e-");
    const std::string strRaster = Dir.Path() + "/large.ras";
    ASSERT_TRUE(WriteFileBytes(strRaster, MakePageRaster(c.nWidth, c.nHeight, vecPixels, [](cups_page_header2_t&) {})));
    const tagFILTER_RUN Run =
        RunFilterOnFile(Dir, "RibbonType=YMCKO", strRaster, {"ribbon=0x01"}, false, StdinFrom::File, kPpd.c_str());
    EXPECT_EQ(0, Run.nExit) << Run.strStderr;
    EXPECT_NE(std::string::npos,
              Run.strStatus.find("INFO: Page 1 is " + std::to_string(c.nWidth) + " x " + std::to_string(c.nHeight) +
                                 " pixels, larger than the card (638 x 1011); it is scaled "
                                 "down to fit."))
        << Run.strStatus;
    ASSERT_GE(Run.Front.nHeight, 1011);
    ASSERT_EQ(672, Run.Front.nWidth);
    auto Pixel = [&Run](int x, int y) { return &Run.Front.vecRgb[3 * (static_cast<size_t>(y) * 672 + x)]; };
    const int nMid = 336;
    // Red at the top of the picture, blue at its bottom, white beyond.
    EXPECT_GT(Pixel(nMid, c.nTop + 3)[0], Pixel(nMid, c.nTop + 3)[2] + 60);
    EXPECT_GT(Pixel(nMid, c.nBottom - 3)[2], Pixel(nMid, c.nBottom - 3)[0] + 60);
    if (c.nTop > 3) {
        const uint8_t* lpAbove = Pixel(nMid, c.nTop - 3);
        const uint8_t* lpBelow = Pixel(nMid, c.nBottom + 3);
        EXPECT_EQ(255 * 3, lpAbove[0] + lpAbove[1] + lpAbove[2]);
        EXPECT_EQ(255 * 3, lpBelow[0] + lpBelow[1] + lpBelow[2]);
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, CPageFitTest, testing::ValuesIn(kFitCases),
                         [](const testing::TestParamInfo<tagFIT_CASE>& Info) { return Info.param.lpName; });
