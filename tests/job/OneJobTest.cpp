// COneJob against the virtual card printer, in the test process: the
// first-page checks, the card print sequence, panels, heating table, line
// ranges, copies, sides, failures and the job's own decisions.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "DravoCmd.h"
#include "JobTestSupport.h"

namespace {

// Bytes per plane line. The planes keep 672 bytes per line even for a 640- or 600-pixel page,
// which is why block sizes below are checked as lines × kW whatever width MakePage was given.
constexpr uint64_t kW = 672;

// Every readiness check in the expected streams opens with this pair of status frames; both
// CardCodes and FirstPageCodes start from it, and each copy repeats it before its start of job.
const std::vector<uint16_t> kReady = {0x0400, 0x0400};  // status, then the busy query

// The frames of one card: the status check, the flipper query when the card
// has a back, and per copy a printer job with the given panel selects, each
// followed by its data block.
std::vector<uint16_t> CardCodes(bool bFlipper, const std::vector<uint16_t>& vecSelects, int nCopies) {
    // Example: CardCodes(true, kFrontYmc, 1) gives the status pair, the flipper query, the status
    // pair again, the five job-opening codes, three select and block pairs, then end of page and
    // end of job: 2 + 1 + 2 + 5 + 6 + 2 = 18 codes.
    std::vector<uint16_t> vec = kReady;
    if (bFlipper)
        vec.push_back(0x8008);
    // A copy count of 0 or less adds no printer job, leaving only the card's own status pair and
    // flipper query.
    for (int n = 0; n < nCopies; ++n) {
        vec.insert(vec.end(), kReady.begin(), kReady.end());
        // Start of job, the card format twice, the heating table and the start of page open each
        // copy, in this order, before any panel select.
        vec.insert(vec.end(), {0x0500, 0x8100, 0x8100, 0x8102, 0x8200});
        for (uint16_t wSelect : vecSelects) {
            vec.push_back(wSelect);
            vec.push_back(0x8309);
        }
        // End of page and end of job close each copy, so every copy is a complete printer job of
        // its own.
        vec.insert(vec.end(), {0x8201, 0x0501});
    }
    return vec;
}

// The checks done once for the whole job: the status pair, then the calibration, ribbon type and
// ribbon count queries; they come before the frames of any card.
std::vector<uint16_t> FirstPageCodes() {
    std::vector<uint16_t> vec = kReady;
    vec.insert(vec.end(), {0x8001, 0x040C, 0x040B});
    return vec;
}

// Joins the expected code lists in the given order; used to put the first-page checks in front of
// one or more cards.
std::vector<uint16_t> Concat(std::initializer_list<std::vector<uint16_t>> lists) {
    std::vector<uint16_t> vec;
    for (const auto& l : lists)
        vec.insert(vec.end(), l.begin(), l.end());
    return vec;
}

// Selects in the order the job sends them: kFrontYmcK adds the front K select after the three
// colour selects, kBackYmcO holds the back's three colours followed by its overcoat.
const std::vector<uint16_t> kFrontYmcK = {0x8202, 0x8203, 0x8204, 0x8206};
const std::vector<uint16_t> kFrontYmc = {0x8202, 0x8203, 0x8204};
const std::vector<uint16_t> kBackYmcO = {0x8209, 0x820A, 0x820B, 0x820F};

}  // namespace

// ------------------------------------------------------------ the main flow

TEST(COneJobTest, FrontCardRunsChecksThenOnePrinterJobPerCopy) {
    // The page is 640 pixels wide and 40 lines high; the data blocks below are still 40 * kW
    // bytes.
    const tagTEST_PAGE Page = MakePage(640, 40);
    // Two copies of a one-sided YMCKO card with K; the virtual printer gives 0x1234 as the id of
    // its first printer job.
    const tagJOB_RESULT Job = RunJob(MakeSettings(RIBBON_YMCKO, 1, 1, 1), {&Page.Bmp}, VpOptions({"job-id=0x1234"}), 2);

    ASSERT_EQ(std::vector<uint64_t>({0}), Job.vecPageRet);
    EXPECT_EQ(0u, Job.dwEndRet);
    const auto& vecFrames = Job.Printer.vecFrames;
    // The whole stream is compared: the first-page checks once, then the card's readiness check
    // and one full printer job per copy.
    const std::vector<uint16_t> vecWant = Concat({FirstPageCodes(), CardCodes(false, kFrontYmcK, 2)});
    EXPECT_EQ(CodesText(vecWant), CodesText(CodesOf(vecFrames)));

    // Each copy ends the printer job it started, by the id the printer gave.
    const auto vecEnd = FramesWith(vecFrames, 0x0501);
    ASSERT_EQ(2u, vecEnd.size());
    // The second printer job got 0x1235 from the printer, one above the first, and each end of job
    // carries the id of its own job.
    EXPECT_EQ(std::vector<uint8_t>({0x00, 0x12, 0x34}), vecEnd[0].vecParams);
    EXPECT_EQ(std::vector<uint8_t>({0x00, 0x12, 0x35}), vecEnd[1].vecParams);

    // The card format goes out twice per copy: default calibration (1016
    // lines, no offsets), front YMC + K, no back, print mode 0x10.
    const std::vector<uint8_t> vecFormat = {0x00, 0x03, 0xF8, 0x00, 0x00, 0x17, 0x00, 0x00, 0x00, 0x10};
    for (const tagSENT_FRAME& Frame : FramesWith(vecFrames, 0x8100))
        EXPECT_EQ(vecFormat, Frame.vecParams);

    // Every block is the whole 40-line plane from line 0.
    for (const tagSENT_FRAME& Frame : FramesWith(vecFrames, 0x8309)) {
        EXPECT_EQ(0, Frame.wStartLine);
        EXPECT_EQ(40, Frame.wTotalLines);
        // 40 lines × 672 bytes = 26880 bytes of data in each block.
        EXPECT_EQ(40 * kW, Frame.vecData.size());
    }

    // The only pauses are the 100, 200 and 200 ms around each of the 8 blocks.
    std::vector<uint64_t> vecPauses;
    // Two copies × four selects = 8 blocks, each with its three pauses in this order: 24 entries
    // in all.
    for (int n = 0; n < 8; ++n)
        vecPauses.insert(vecPauses.end(), {100, 200, 200});
    EXPECT_EQ(vecPauses, Job.Printer.vecPauses);
}

TEST(COneJobTest, BusyPrinterIsPolledOncePerSecondUntilReady) {
    // The printer answers its first six status queries busy: the status
    // check and the busy query of three polls, then a ready pair.
    const tagTEST_PAGE Page = MakePage(672, 8);
    // The printer answers its first six status queries busy.
    const tagJOB_RESULT Job = RunJob(MakeSettings(RIBBON_YMCKO, 1, 1), {&Page.Bmp}, VpOptions({"busy=6"}));

    ASSERT_EQ(std::vector<uint64_t>({0}), Job.vecPageRet);
    const std::vector<uint16_t> vecCodes = CodesOf(Job.Printer.vecFrames);
    // Six busy answers are three check/busy pairs; the ready pair follows, so 8 status frames,
    // then the calibration query as the ninth frame.
    std::vector<uint16_t> vecWant(8, 0x0400);
    vecWant.push_back(0x8001);
    ASSERT_GE(vecCodes.size(), vecWant.size());
    // Only the first nine codes are compared here; the rest of the stream is covered by the
    // main-flow test.
    EXPECT_EQ(CodesText(vecWant), CodesText(std::vector<uint16_t>(vecCodes.begin(), vecCodes.begin() + 9)));
    ASSERT_GE(Job.Printer.vecPauses.size(), 3u);
    // One one-second pause after each busy pair, three in all.
    EXPECT_EQ(std::vector<uint64_t>({1000, 1000, 1000}),
              std::vector<uint64_t>(Job.Printer.vecPauses.begin(), Job.Printer.vecPauses.begin() + 3));
    // After the third poll the waiting ends: the next pause is no longer a one-second poll.
    EXPECT_NE(1000u, Job.Printer.vecPauses[3]);
}

TEST(COneJobTest, CalibrationIsReadForTheCardThicknessAndShapesTheCardFormat) {
    struct tagCASE {
        uint8_t byCardThick;
        const char* lpCal;  // calibration the printer holds for that id
        std::vector<uint8_t> vecFormat;
    };
    // The first field of each calibration string does not reach the card format; only print
    // length, vertical offset and sensor step do, at bytes 1 to 4. In the second case 1000 lines
    // become 0x03, 0xE8, followed by offset 7 and step 1.
    const tagCASE kCases[] = {
        // wHeight 900 = 03 84, vertical offset -3, sensor step 4.
        {2, "cal=2:5,-3,900,4", {0x00, 0x03, 0x84, 0xFD, 0x04, 0x07, 0x00, 0x00, 0x00, 0x10}},
        {0, "cal=0:0,7,1000,1", {0x00, 0x03, 0xE8, 0x07, 0x01, 0x07, 0x00, 0x00, 0x00, 0x10}},
        // Another id than the configured one gets the printer's default.
        {5, "cal=2:0,7,1000,1", {0x00, 0x03, 0xF8, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x10}},
    };
    const tagTEST_PAGE Page = MakePage(672, 8);
    for (const tagCASE& Case : kCases) {
        SCOPED_TRACE(Case.lpCal);
        // Only the card thickness differs between cases; it is the calibration id the job asks the
        // printer for.
        tagVORLA_JOB_PROPERTY_CUPS Prop = MakeSettings(RIBBON_YMCKO, 1, 1);
        Prop.byCardThick = Case.byCardThick;
        const tagJOB_RESULT Job = RunJob(Prop, {&Page.Bmp}, VpOptions({Case.lpCal}));
        ASSERT_EQ(std::vector<uint64_t>({0}), Job.vecPageRet);
        const auto vecCal = FramesWith(Job.Printer.vecFrames, 0x8001);
        ASSERT_EQ(1u, vecCal.size());
        // The calibration query ends with the configured thickness, so the printer is asked for
        // exactly that id; for id 5, which it holds no values for, the format falls back to 1016
        // lines and zero offset and step.
        EXPECT_EQ(std::vector<uint8_t>({0xA5, 0x00, 0x04, 0x50, 0x80, 0x01, Case.byCardThick}), vecCal[0].vecBytes);
        // Both card-format frames of the copy carry the values from the calibration reply.
        for (const tagSENT_FRAME& Frame : FramesWith(Job.Printer.vecFrames, 0x8100))
            EXPECT_EQ(Case.vecFormat, Frame.vecParams);
    }
}

// ------------------------------------------------------------ ribbon checks

TEST(COneJobTest, RibbonCompatibilityTable) {
    struct tagROW {
        uint8_t byRibbonType;
        std::vector<uint8_t> vecAccepted;
    };
    // Each job ribbon type with the printer ribbon codes it accepts; an empty list means no code
    // at all is accepted, as for types 2, 6 to 8, 14 and 255.
    const tagROW kRows[] = {
        {0, {0x01, 0x21, 0x24}},
        {1, {0x02, 0x09, 0x23}},
        {2, {}},
        {3, {0x07, 0x33, 0x34}},
        {4, {0x08, 0x25, 0x26}},
        {5, {0x0B, 0x27, 0x28}},
        {6, {}},
        {7, {}},
        {8, {}},
        {9, {0x29, 0x2A}},
        {10, {0x31, 0x32}},
        {11, {0x2D, 0x2E}},
        {12, {0x2F, 0x30}},
        {13, {0x35, 0x36}},
        {14, {}},
        {255, {}},
    };
    for (const tagROW& Row : kRows) {
        // Every code below 0x80 is tried, so each code missing from a row's list must be refused;
        // codes with the top bit set are tried against the printer, where 0xA1 is taken as 0x21.
        for (int nCode = 0; nCode < 0x80; ++nCode) {
            const bool bWant =
                std::find(Row.vecAccepted.begin(), Row.vecAccepted.end(), nCode) != Row.vecAccepted.end();
            EXPECT_EQ(bWant, IsRibbonAccepted(Row.byRibbonType, static_cast<uint8_t>(nCode)))
                << "ribbon type " << int(Row.byRibbonType) << ", printer code " << nCode;
        }
    }
}

TEST(COneJobTest, RibbonCheckAgainstThePrinter) {
    struct tagCASE {
        const char* lpName;
        uint8_t byRibbonType;
        std::vector<std::string> vecPrinter;
        uint64_t dwWant;
    };
    // A mismatch is reported before a used-up count: a K job meeting ribbon code 0x01 with count 0
    // ends with the mismatch, not with ribbon out.
    const tagCASE kCases[] = {
        {"YMCKO ribbon fits", RIBBON_YMCKO, {"ribbon=0x01"}, 0},
        {"top bit of the code is ignored", RIBBON_YMCKO, {"ribbon=0xA1"}, 0},
        {"K ribbon in a YMCKO job", RIBBON_YMCKO, {"ribbon=0x02"}, ONEJOB_RIBBON_MISMATCH},
        {"YMCO accepts nothing", RIBBON_YMCO, {"ribbon=0x01"}, ONEJOB_RIBBON_MISMATCH},
        {"GOLD accepts nothing", RIBBON_GOLD, {"ribbon=0x01"}, ONEJOB_RIBBON_MISMATCH},
        {"fitting ribbon used up", RIBBON_K, {"ribbon=0x23", "count=0"}, ONEJOB_RIBBON_OUT},
        {"mismatch wins over used up", RIBBON_K, {"ribbon=0x01", "count=0"}, ONEJOB_RIBBON_MISMATCH},
        {"half-panel ribbon", RIBBON_HALF_YMCKO, {"ribbon=0x28"}, 0},
        {"BFO ribbon", RIBBON_BFO, {"ribbon=0x36", "count=1"}, 0},
        {"unknown ribbon type", 14, {"ribbon=0x01"}, ONEJOB_RIBBON_MISMATCH},
    };
    const tagTEST_PAGE Page = MakePage(672, 8);
    for (const tagCASE& Case : kCases) {
        SCOPED_TRACE(Case.lpName);
        const tagJOB_RESULT Job =
            RunJob(MakeSettings(Case.byRibbonType, 1, 1), {&Page.Bmp}, VpOptions(Case.vecPrinter));
        ASSERT_EQ(1u, Job.vecPageRet.size());
        EXPECT_EQ(Case.dwWant, Job.vecPageRet[0]);
        // The count is always asked; a failed check starts no printer job.
        EXPECT_EQ(1u, FramesWith(Job.Printer.vecFrames, 0x040B).size());
        // Only a check that passes leads on to a start of job.
        EXPECT_EQ(Case.dwWant == 0 ? 1u : 0u, FramesWith(Job.Printer.vecFrames, 0x0500).size());
    }
}

// ------------------------------------------------------------ panels and sides

TEST(COneJobTest, PanelsFlagsAndTransfersFollowRibbonAndSides) {
    struct tagCASE {
        const char* lpName;
        tagVORLA_JOB_PROPERTY_CUPS Prop;
        int nPages;
        uint8_t byFront, byBack;
        std::vector<uint16_t> vecSelects;
    };
    // byFront and byBack are bytes 5 and 6 of the card format; the cases combine 0x07 for the
    // three colours, 0x10 for K and 0x80 for the overcoat, so back only with K and overcoat
    // expects 0x97 and a KO back 0x90.
    const tagCASE kCases[] = {
        {"front colour and K from colour", MakeSettings(RIBBON_YMCKO, 1, 1, 1), 1, 0x17, 0x00, kFrontYmcK},
        {"front colour without K", MakeSettings(RIBBON_YMCKO, 1, 1, 0), 1, 0x07, 0x00, kFrontYmc},
        {"front K by threshold only", MakeSettings(RIBBON_YMCKO, 1, 0, 0, 1), 1, 0x10, 0x00, {0x8206}},
        {"front without any panel", MakeSettings(RIBBON_YMCKO, 1, 0), 1, 0x00, 0x00, {}},
        {"two sides, colour on both", MakeSettings(RIBBON_YMCKO, 3, 3), 2, 0x07, 0x87, Concat({kFrontYmc, kBackYmcO})},
        {"two sides, back K by error diffusion", MakeSettings(RIBBON_YMCKO, 3, 1, 0x08), 2, 0x07, 0x10,
         Concat({kFrontYmc, {0x820D}})},
        {"two sides, bare back gets no overcoat", MakeSettings(RIBBON_YMCKOK, 3, 1), 2, 0x07, 0x00, kFrontYmc},
        {"YMCBKO back keeps its overcoat", MakeSettings(RIBBON_YMCBKO, 3, 1), 2, 0x07, 0x80,
         Concat({kFrontYmc, {0x820F}})},
        {"back only", MakeSettings(RIBBON_YMCKO, 2, 2, 2), 1, 0x00, 0x97, {0x8209, 0x820A, 0x820B, 0x820D, 0x820F}},
        {"K ribbon: black only, no overcoat", MakeSettings(RIBBON_K, 3, 3), 2, 0x10, 0x10, {0x8206, 0x820D}},
        {"KO ribbon: black and overcoat", MakeSettings(RIBBON_KO, 3, 0), 2, 0x10, 0x90, {0x8206, 0x820D, 0x820F}},
    };
    const tagTEST_PAGE Page = MakePage(600, 12);
    for (const tagCASE& Case : kCases) {
        SCOPED_TRACE(Case.lpName);
        std::vector<const tagBITMAP*> vecPages(Case.nPages, &Page.Bmp);
        // The printer holds a ribbon that fits the job's type, so the ribbon check passes and only
        // panels, flags and transfers differ between cases.
        const tagJOB_RESULT Job = RunJob(Case.Prop, vecPages, VpOptions({LoadedRibbonOption(Case.Prop.byRibbonType)}));
        ASSERT_EQ(std::vector<uint64_t>(Case.nPages, 0), Job.vecPageRet);
        const std::vector<uint16_t> vecWant =
            Concat({FirstPageCodes(), CardCodes(Case.byBack != 0, Case.vecSelects, 1)});
        EXPECT_EQ(CodesText(vecWant), CodesText(CodesOf(Job.Printer.vecFrames)));
        for (const tagSENT_FRAME& Frame : FramesWith(Job.Printer.vecFrames, 0x8100)) {
            ASSERT_EQ(10u, Frame.vecParams.size());
            EXPECT_EQ(Case.byFront, Frame.vecParams[5]);
            EXPECT_EQ(Case.byBack, Frame.vecParams[6]);
        }
    }
}

TEST(COneJobTest, TwoSidedJobOfThreePagesLeavesAHalfCardForEndJob) {
    // A two-sided job of three pages: pages 1 and 2 make the first card, page 3 stays held until
    // EndJob prints it.
    const tagTEST_PAGE Page = MakePage(672, 10);
    const tagJOB_RESULT Job =
        RunJob(MakeSettings(RIBBON_YMCKO, 3, 3), {&Page.Bmp, &Page.Bmp, &Page.Bmp}, VpOptions({}));
    EXPECT_EQ(std::vector<uint64_t>({0, 0, 0}), Job.vecPageRet);
    EXPECT_EQ(0u, Job.dwEndRet);
    // Card 1 after page 2 with both sides; card 2, printed by EndJob, has its
    // front only and so needs no flipper.
    const std::vector<uint16_t> vecWant =
        Concat({FirstPageCodes(), CardCodes(true, Concat({kFrontYmc, kBackYmcO}), 1), CardCodes(false, kFrontYmc, 1)});
    EXPECT_EQ(CodesText(vecWant), CodesText(CodesOf(Job.Printer.vecFrames)));
}

TEST(COneJobTest, EachPageOfAOneSidedJobIsACard) {
    const tagTEST_PAGE Page = MakePage(672, 10);
    // Print side 2 prints the back only, so each page is a card of its own and each card asks for
    // the flipper.
    const tagJOB_RESULT Job = RunJob(MakeSettings(RIBBON_YMCKO, 2, 2), {&Page.Bmp, &Page.Bmp}, VpOptions({}));
    EXPECT_EQ(std::vector<uint64_t>({0, 0}), Job.vecPageRet);
    const std::vector<uint16_t> vecWant =
        Concat({FirstPageCodes(), CardCodes(true, kBackYmcO, 1), CardCodes(true, kBackYmcO, 1)});
    EXPECT_EQ(CodesText(vecWant), CodesText(CodesOf(Job.Printer.vecFrames)));
}

TEST(COneJobTest, MissingFlipperStopsACardWithABack) {
    const tagTEST_PAGE Page = MakePage(672, 10);
    struct tagCASE {
        const char* lpName;
        uint8_t byPrintSide;
        int nPages;
    };
    // The two-sided card is complete only at its second page, the back-only card at its first; the
    // failure belongs to the page that completes the card.
    for (const tagCASE& Case : {tagCASE{"two-sided", 3, 2}, tagCASE{"back only", 2, 1}}) {
        SCOPED_TRACE(Case.lpName);
        std::vector<const tagBITMAP*> vecPages(Case.nPages, &Page.Bmp);
        const tagJOB_RESULT Job =
            RunJob(MakeSettings(RIBBON_YMCKO, Case.byPrintSide, 3), vecPages, VpOptions({"flipper=0"}));
        ASSERT_EQ(static_cast<size_t>(Case.nPages), Job.vecPageRet.size());
        // The page that completes the card ends with the missing flipper, after one flipper query
        // and without any start of job.
        EXPECT_EQ(ONEJOB_NO_FLIPPER, Job.vecPageRet.back());
        EXPECT_EQ(1u, FramesWith(Job.Printer.vecFrames, 0x8008).size());
        EXPECT_TRUE(FramesWith(Job.Printer.vecFrames, 0x0500).empty());
    }
}

// ------------------------------------------------------------ heating table

TEST(COneJobTest, HeatingTableForms) {
    struct tagCASE {
        const char* lpName;
        uint8_t byRibbon;
        std::function<void(tagVORLA_JOB_PROPERTY_CUPS*)> fnSet;
        std::vector<uint8_t> vecFrame;
    };
    // The expected frames show trims as single bytes; negative values go out in two's complement,
    // -2 as 0xFE and -12 as 0xF4. For a K ribbon only the front K density reaches the block: 3
    // appears as 0x03, a colour trim of 5 leaves that byte 0x00.
    const tagCASE kCases[] = {
        {"no trims: short form",
         RIBBON_YMCKO,
         [](tagVORLA_JOB_PROPERTY_CUPS*) {},
         {0xA5, 0x00, 0x05, 0x50, 0x81, 0x02, 0x01, 0x01}},
        {"K ribbon: resin block",
         RIBBON_K,
         [](tagVORLA_JOB_PROPERTY_CUPS* p) { p->byDensityFrontRK = 3; },
         {0xA5, 0x00, 0x0E, 0x50, 0x81, 0x02, 0x01, 0x01, 0x04, 0x06, 0x03, 0x86, 0x00, 0x26, 0x00, 0xA6, 0x00}},
        {"K ribbon with only a colour trim set",
         RIBBON_K,
         [](tagVORLA_JOB_PROPERTY_CUPS* p) { p->byDensityFrontYMC = 5; },
         {0xA5, 0x00, 0x0E, 0x50, 0x81, 0x02, 0x01, 0x01, 0x04, 0x06, 0x00, 0x86, 0x00, 0x26, 0x00, 0xA6, 0x00}},
        {"YMCKO: 27-byte block",
         RIBBON_YMCKO,
         [](tagVORLA_JOB_PROPERTY_CUPS* p) { p->byDensityBackK = -2; },
         {0xA5, 0x00, 0x1E, 0x50, 0x81, 0x02, 0x01, 0x01, 0x0C, 0x01, 0x00, 0x81, 0x00, 0x21, 0x00, 0xA1, 0x00,
          0x05, 0x00, 0x85, 0xFE, 0x25, 0x00, 0xA5, 0x00, 0x04, 0x00, 0x84, 0x00, 0x24, 0x00, 0xA4, 0x00}},
        {"YMCKO: every item in its place",
         RIBBON_YMCKO,
         [](tagVORLA_JOB_PROPERTY_CUPS* p) {
             // Each trim gets its own value 1 to 12 (the last one negative), so each can be found
             // in exactly one byte of the expected frame.
             p->byDensityFrontYMC = 1, p->byDensityBackYMC = 2, p->bySensitivityFrontYMC = 3;
             p->bySensitivityBackYMC = 4, p->byDensityFrontK = 5, p->byDensityBackK = 6;
             p->bySensitivityFrontK = 7, p->bySensitivityBackK = 8, p->byDensityFrontO = 9;
             p->byDensityBackO = 10, p->bySensitivityFrontO = 11, p->bySensitivityBackO = -12;
         },
         {0xA5, 0x00, 0x1E, 0x50, 0x81, 0x02, 0x01, 0x01, 0x0C, 0x01, 0x01, 0x81, 0x02, 0x21, 0x03, 0xA1, 0x04,
          0x05, 0x05, 0x85, 0x06, 0x25, 0x07, 0xA5, 0x08, 0x04, 0x09, 0x84, 0x0A, 0x24, 0x0B, 0xA4, 0xF4}},
    };
    const tagTEST_PAGE Page = MakePage(672, 6);
    for (const tagCASE& Case : kCases) {
        SCOPED_TRACE(Case.lpName);
        tagVORLA_JOB_PROPERTY_CUPS Prop = MakeSettings(Case.byRibbon, 1, 1);
        Case.fnSet(&Prop);
        // Two copies, so the heating table is checked in both printer jobs.
        const tagJOB_RESULT Job = RunJob(Prop, {&Page.Bmp}, VpOptions({LoadedRibbonOption(Case.byRibbon)}), 2);
        ASSERT_EQ(std::vector<uint64_t>({0}), Job.vecPageRet);
        const auto vecTables = FramesWith(Job.Printer.vecFrames, 0x8102);
        // The heating table is sent once in each printer job.
        ASSERT_EQ(2u, vecTables.size());  // once per copy
        for (const tagSENT_FRAME& Frame : vecTables)
            EXPECT_EQ(Case.vecFrame, Frame.vecBytes);
    }
}

// ------------------------------------------------------------ transfers

namespace {

// Byte of plane nPlane (0..5: YMC1, K1, O1, YMC2, K2, O2), colour index
// nIndex, line nLine, column nCol: distinct per plane, colour and line.
uint8_t PlaneByte(int nPlane, int nIndex, uint64_t dwLine, uint64_t dwCol) {
    return static_cast<uint8_t>(1 + nPlane * 37 + nIndex * 11 + dwLine * 3 + (dwCol % 7));
}

std::unique_ptr<uint8_t[]> MakePlane(int nPlane, int nCount, uint64_t dwH) {
    // The colour indexes lie one after another, each dwH lines of kW bytes, so byte (i, y, x) sits
    // at (i * dwH + y) * kW + x, the same indexing the tests below use on m_lpYMC1.
    std::unique_ptr<uint8_t[]> lp(new uint8_t[nCount * dwH * kW]);
    for (int i = 0; i < nCount; ++i)
        for (uint64_t y = 0; y < dwH; ++y)
            for (uint64_t x = 0; x < kW; ++x)
                lp[(i * dwH + y) * kW + x] = PlaneByte(nPlane, i, y, x);
    return lp;
}

// Sets up all six planes of a card of dwH lines with the given ranges.
void LoadCard(CTestJob* lpJob, uint64_t dwH, const uint64_t (&dwRange)[6][2]) {
    // The page height must match the planes' line count, since blocks are cut from these buffers
    // line by line.
    lpJob->m_dwPageHeight = dwH;
    // Three colour indexes for each YMC plane, one for each K and O plane, on both sides.
    lpJob->m_lpYMC1 = MakePlane(0, 3, dwH);
    lpJob->m_lpK1 = MakePlane(1, 1, dwH);
    lpJob->m_lpO1 = MakePlane(2, 1, dwH);
    lpJob->m_lpYMC2 = MakePlane(3, 3, dwH);
    lpJob->m_lpK2 = MakePlane(4, 1, dwH);
    lpJob->m_lpO2 = MakePlane(5, 1, dwH);
    // Pointers to the twelve range fields in the same plane order as dwRange, so row n sets plane
    // n's top and bottom.
    uint64_t* lpBounds[6][2] = {
        {&lpJob->m_dwTopYMC1, &lpJob->m_dwBottomYMC1}, {&lpJob->m_dwTopK1, &lpJob->m_dwBottomK1},
        {&lpJob->m_dwTopO1, &lpJob->m_dwBottomO1},     {&lpJob->m_dwTopYMC2, &lpJob->m_dwBottomYMC2},
        {&lpJob->m_dwTopK2, &lpJob->m_dwBottomK2},     {&lpJob->m_dwTopO2, &lpJob->m_dwBottomO2}};
    for (int n = 0; n < 6; ++n) {
        *lpBounds[n][0] = dwRange[n][0];
        *lpBounds[n][1] = dwRange[n][1];
    }
}

struct tagWANT_BLOCK {
    uint16_t wSelect;
    int nPlane;
    int nIndex;
};

// The nine transfers: select, plane and colour index.
const tagWANT_BLOCK kNine[] = {
    {0x8202, 0, 0}, {0x8203, 0, 1}, {0x8204, 0, 2}, {0x8206, 1, 0}, {0x8209, 3, 0},
    {0x820A, 3, 1}, {0x820B, 3, 2}, {0x820D, 4, 0}, {0x820F, 5, 0},
};

// Checks the selects and blocks of one copy against the planes' content.
void ExpectTransfers(const std::vector<tagSENT_FRAME>& vecFrames, const uint64_t (&dwRange)[6][2],
                     uint64_t dwMaxLines) {
    // Keeps only panel selects and data blocks, dropping status, job and page frames, so what is
    // left alternates select, block.
    std::vector<tagSENT_FRAME> vecPanel;
    for (const tagSENT_FRAME& Frame : vecFrames) {
        if ((Frame.wCode >= 0x8202 && Frame.wCode <= 0x820F) || Frame.wCode == 0x8309)
            vecPanel.push_back(Frame);
    }
    // Nine transfers give nine selects and nine blocks.
    ASSERT_EQ(18u, vecPanel.size());
    for (int n = 0; n < 9; ++n) {
        const tagWANT_BLOCK& Want = kNine[n];
        SCOPED_TRACE(testing::Message() << "transfer " << n + 1);
        EXPECT_EQ(Want.wSelect, vecPanel[2 * n].wCode);
        const tagSENT_FRAME& Block = vecPanel[2 * n + 1];
        ASSERT_EQ(0x8309, Block.wCode);
        const uint64_t dwTop = dwRange[Want.nPlane][0];
        uint64_t dwLines = dwRange[Want.nPlane][1] - dwTop;
        if (dwLines > dwMaxLines)
            dwLines = dwMaxLines;
        EXPECT_EQ(dwTop, Block.wStartLine);
        EXPECT_EQ(dwLines, Block.wTotalLines);
        ASSERT_EQ(dwLines * kW, Block.vecData.size());
        bool bSame = true;
        // The loops stop at the first wrong byte, so a bad block is reported once.
        for (uint64_t y = 0; y < dwLines && bSame; ++y)
            for (uint64_t x = 0; x < kW && bSame; ++x)
                bSame = Block.vecData[y * kW + x] == PlaneByte(Want.nPlane, Want.nIndex, dwTop + y, x);
        EXPECT_TRUE(bSame) << "block data is not the plane's lines " << dwTop << " to " << dwTop + dwLines;
    }
}

}  // namespace

TEST(COneJobTest, NineTransfersSendTheirPlanesLineRanges) {
    struct tagCASE {
        const char* lpName;
        uint16_t wPrintLen;
        uint64_t dwMaxLines;
    };
    // Ranges per plane as top and bottom; the front overcoat plane has a range too, but no select
    // in kNine sends it.
    const uint64_t dwRange[6][2] = {{3, 40}, {0, 50}, {0, 50}, {10, 20}, {7, 50}, {0, 25}};
    for (const tagCASE& Case :
         {tagCASE{"print length above the ranges", 1016, 1016}, tagCASE{"print length caps the lines", 12, 12},
          tagCASE{"print length 0: empty blocks", 0, 0}}) {
        SCOPED_TRACE(Case.lpName);
        uint64_t dwRet = 1;
        const tagPRINTER_RUN Run = RunWithPrinter(VpOptions({}), [&] {
            // CTestJob gives direct access to the job's state, so the card is built here without
            // page processing or first-page checks.
            CTestJob Job;
            Job.m_JobProp = MakeSettings(RIBBON_YMCKO, 3, 3);
            // The calibrated print length caps the lines of every block.
            Job.m_CaliValue.wUserPrintLen = Case.wPrintLen;
            Job.m_nCopies = 1;
            LoadCard(&Job, 50, dwRange);
            dwRet = Job.PrintOneCard(1);
        });
        // A card built this way still prints without error, even with empty blocks.
        EXPECT_EQ(0u, dwRet);
        ExpectTransfers(Run.vecFrames, dwRange, Case.dwMaxLines);
        // The front overcoat is not printed: front flags 0x17, back 0x97.
        for (const tagSENT_FRAME& Frame : FramesWith(Run.vecFrames, 0x8100)) {
            EXPECT_EQ(0x17, Frame.vecParams[5]);
            EXPECT_EQ(0x97, Frame.vecParams[6]);
        }
    }
}

TEST(COneJobTest, HalfPanelRibbonSendsAtMost420LinesFromTheFirstColouredLine) {
    struct tagCASE {
        const char* lpName;
        uint64_t dwFirst, dwEnd;  // coloured lines of the three front planes
        uint64_t dwWantTop, dwWantLines;
    };
    const tagCASE kCases[] = {
        {"600 coloured lines", 100, 700, 100, 420},
        {"300 coloured lines", 200, 500, 200, 300},
        {"blank planes", 0, 0, 0, 0},
    };
    const uint64_t dwH = 700;
    for (const tagCASE& Case : kCases) {
        SCOPED_TRACE(Case.lpName);
        uint64_t dwRet = 1;
        const tagPRINTER_RUN Run = RunWithPrinter(VpOptions({"ribbon=0x0B"}), [&] {
            CTestJob Job;
            Job.m_JobProp = MakeSettings(RIBBON_HALF_YMCKO, 1, 1, 1);
            Job.m_CaliValue.wUserPrintLen = 1016;
            Job.m_nCopies = 2;
            Job.m_dwPageHeight = dwH;
            // The planes are zero-filled, so only the band filled below counts as coloured.
            Job.m_lpYMC1.reset(new uint8_t[3 * dwH * kW]());
            for (uint64_t y = Case.dwFirst; y < Case.dwEnd; ++y)
                for (int i = 0; i < 3; ++i)
                    memset(&Job.m_lpYMC1[(i * dwH + y) * kW], 10 + i, kW);
            Job.m_lpK1.reset(new uint8_t[dwH * kW]());
            // Only the bottoms are set, to the full height; the colour blocks are still expected
            // to start at the first coloured line.
            Job.m_dwBottomYMC1 = Job.m_dwBottomK1 = dwH;
            dwRet = Job.PrintOneCard(2);
        });
        EXPECT_EQ(0u, dwRet);
        // Card format 420 lines; per copy three colour blocks from the band
        // (the same for both copies), then the K block capped at 420.
        for (const tagSENT_FRAME& Frame : FramesWith(Run.vecFrames, 0x8100))
            EXPECT_EQ(std::vector<uint8_t>({0x00, 0x01, 0xA4}),
                      std::vector<uint8_t>(Frame.vecParams.begin(), Frame.vecParams.begin() + 3));
        const auto vecBlocks = FramesWith(Run.vecFrames, 0x8309);
        // Two copies × three colour blocks and one K block = 8 blocks.
        ASSERT_EQ(8u, vecBlocks.size());
        for (int n = 0; n < 8; ++n) {
            SCOPED_TRACE(n);
            // Blocks 3 and 7 are the K blocks, the last of each copy.
            const bool bK = n % 4 == 3;
            EXPECT_EQ(bK ? 0 : Case.dwWantTop, vecBlocks[n].wStartLine);
            EXPECT_EQ(bK ? 420 : Case.dwWantLines, vecBlocks[n].wTotalLines);
            if (!bK && Case.dwWantLines != 0) {
                // Block n carries 10 + n % 4: 10, 11 and 12 for the three colours of each copy.
                EXPECT_EQ(std::vector<uint8_t>(Case.dwWantLines * kW, static_cast<uint8_t>(10 + n % 4)),
                          vecBlocks[n].vecData);
            }
        }
    }
}

TEST(COneJobTest, BlocksStayWithinWhatOneDataFrameCanCarry) {
    // 30000 lines of 672 bytes would not fit the 24-bit length of a data
    // block; the block is cut to the 24966 lines that fit.
    const uint64_t dwH = 30000;
    uint64_t dwRet = 1;
    const tagPRINTER_RUN Run = RunWithPrinter(VpOptions({"ribbon=0x02"}), [&] {
        CTestJob Job;
        Job.m_JobProp = MakeSettings(RIBBON_K, 1, 0);
        // A print length of 40000 is above the 30000 lines, so only the size a data frame can
        // carry cuts the block.
        Job.m_CaliValue.wUserPrintLen = 40000;
        Job.m_nCopies = 1;
        Job.m_dwPageHeight = dwH;
        Job.m_lpK1.reset(new uint8_t[dwH * kW]());
        Job.m_dwBottomK1 = dwH;
        dwRet = Job.PrintOneCard(1);
    });
    EXPECT_EQ(0u, dwRet);
    const auto vecBlocks = FramesWith(Run.vecFrames, 0x8309);
    ASSERT_EQ(1u, vecBlocks.size());
    // 24966 × 672 = 16,777,152 bytes, within 24 bits (at most 16,777,215); 24967 lines would need
    // 16,777,824.
    EXPECT_EQ(24966, vecBlocks[0].wTotalLines);
    EXPECT_EQ(24966 * kW, vecBlocks[0].vecData.size());
}

// ------------------------------------------------------------ copies and failures

TEST(COneJobTest, CopiesCountFromThePageThatCompletesTheCard) {
    struct tagCASE {
        int nCopies;
        size_t nJobs;
    };
    // The count is taken in 16 bits: 65536 is 0 and 65537 is 1.
    const tagCASE kCases[] = {{3, 3}, {1, 1}, {0, 0}, {-1, 0}, {65536, 0}, {65537, 1}};
    const tagTEST_PAGE Page = MakePage(672, 6);
    for (const tagCASE& Case : kCases) {
        SCOPED_TRACE(Case.nCopies);
        const tagJOB_RESULT Job =
            RunJob(MakeSettings(RIBBON_YMCKO, 3, 1), {&Page.Bmp, &Page.Bmp}, VpOptions({}), Case.nCopies);
        EXPECT_EQ(std::vector<uint64_t>({0, 0}), Job.vecPageRet);
        // Every copy opens and closes exactly one printer job.
        EXPECT_EQ(Case.nJobs, FramesWith(Job.Printer.vecFrames, 0x0500).size());
        EXPECT_EQ(Case.nJobs, FramesWith(Job.Printer.vecFrames, 0x0501).size());
    }
}

TEST(COneJobTest, FailedEndJobStopsTheRemainingCopies) {
    struct tagCASE {
        const char* lpFault;
        uint64_t dwWant;
        size_t nJobs;  // printer jobs started
    };
    const tagCASE kCases[] = {
        {"garbage=0x0501@1", 0x21, 1},  // first copy fails: no second copy, no page 2
        {"garbage=0x0501@2", 0x21, 2},  // second copy fails
    };
    const tagTEST_PAGE Page = MakePage(672, 6);
    for (const tagCASE& Case : kCases) {
        SCOPED_TRACE(Case.lpFault);
        const tagJOB_RESULT Job =
            RunJob(MakeSettings(RIBBON_YMCKO, 1, 1), {&Page.Bmp, &Page.Bmp}, VpOptions({Case.lpFault}), 2);
        // Only one page result in both cases: after the failed end of job the second page is never
        // sent.
        EXPECT_EQ(std::vector<uint64_t>({Case.dwWant}), Job.vecPageRet);
        EXPECT_EQ(Case.nJobs, FramesWith(Job.Printer.vecFrames, 0x0500).size());
    }
}

TEST(COneJobTest, PrinterAlertsEndTheJob) {
    struct tagCASE {
        const char* lpName;
        std::vector<std::string> vecPrinter;
        std::vector<uint64_t> vecWant;  // results of the page calls
    };
    // A ribbon just inserted is no error, so both pages print; an alert raised while the printer
    // is busy surfaces once it is idle.
    const tagCASE kCases[] = {
        {"ribbon out before the job", {"alert=0x00080103"}, {0x00080103}},
        {"four-digit alert", {"alert=hex:0500"}, {0x0500}},
        {"freshly inserted ribbon is no error", {"alert=0x00080007"}, {0, 0}},
        {"alert while busy is reported once idle", {"alert=hex:0100", "busy=4"}, {0x0100}},
        {"alert after the first card", {"alert-after-card=hex:0502@1"}, {0, 0x0502}},
        {"failed status exchange", {"garbage=0x0400"}, {0x21}},
    };
    const tagTEST_PAGE Page = MakePage(672, 6);
    for (const tagCASE& Case : kCases) {
        SCOPED_TRACE(Case.lpName);
        const tagJOB_RESULT Job =
            RunJob(MakeSettings(RIBBON_YMCKO, 1, 1), {&Page.Bmp, &Page.Bmp}, VpOptions(Case.vecPrinter));
        EXPECT_EQ(Case.vecWant, Job.vecPageRet);
        // Expected printer jobs: two when the last page succeeded, otherwise one fewer than the
        // page results, since the failing page starts none; an alert after the first card, {0,
        // 0x0502}, gives one.
        EXPECT_EQ(static_cast<size_t>(Case.vecWant.back() == 0 ? 2 : Case.vecWant.size() - 1),
                  FramesWith(Job.Printer.vecFrames, 0x0500).size());
    }
}

// A failed first-page check leaves no card begun, so EndJob prints nothing;
// a card whose print sequence fails is cleared as after a good print (no
// planes, no line ranges, no pages of the card held).
TEST(COneJobTest, FailuresLeaveNoCardBehind) {
    struct tagCASE {
        const char* lpName;
        int nPages;  // pages of a two-sided job sent
        std::vector<std::string> vecPrinter;
        uint64_t dwWant;        // result of the last page call
        size_t nStatusQueries;  // 0x0400 frames of the whole run
    };
    const tagCASE kCases[] = {
        // First page: status and busy query, then the failing check.
        {"ribbon mismatch at the first page", 1, {"ribbon=0x02"}, ONEJOB_RIBBON_MISMATCH, 2},
        {"ribbon used up at the first page", 1, {"count=0"}, ONEJOB_RIBBON_OUT, 2},
        {"printer alert at the first page", 1, {"alert=hex:0500"}, 0x0500, 2},
        // First page, then the card's status check before the flipper query.
        {"card with a back but no flipper", 2, {"flipper=0"}, ONEJOB_NO_FLIPPER, 4},
        // First page, the card's and the copy's status checks.
        {"end job of the card fails", 2, {"garbage=0x0501"}, 0x21, 6},
    };
    const tagTEST_PAGE Page = MakePage(672, 6);
    for (const tagCASE& Case : kCases) {
        SCOPED_TRACE(Case.lpName);
        // Sentinels the run must overwrite: none of 1, 99 is what the cleared state holds.
        uint64_t dwRet = 1, dwEndRet = 1, dwInSheet = 99, dwBounds = 99;
        bool bNoPlanes = false;
        const tagPRINTER_RUN Run = RunWithPrinter(VpOptions(Case.vecPrinter), [&] {
            CTestJob Job;
            const tagVORLA_JOB_PROPERTY_CUPS Prop = MakeSettings(RIBBON_YMCKO, 3, 3);
            for (int n = 1; n <= Case.nPages; ++n)
                dwRet = Job.SendOnePageData(&Prop, &Page.Bmp, 1, n);
            dwInSheet = Job.m_dwPageInSheet;
            bNoPlanes = !Job.m_lpYMC1 && !Job.m_lpK1 && !Job.m_lpO1 && !Job.m_lpYMC2 && !Job.m_lpK2 && !Job.m_lpO2;
            // The OR of all twelve range fields is 0 only if every one of them is 0.
            dwBounds = Job.m_dwTopYMC1 | Job.m_dwBottomYMC1 | Job.m_dwTopK1 | Job.m_dwBottomK1 | Job.m_dwTopO1 |
                       Job.m_dwBottomO1 | Job.m_dwTopYMC2 | Job.m_dwBottomYMC2 | Job.m_dwTopK2 | Job.m_dwBottomK2 |
                       Job.m_dwTopO2 | Job.m_dwBottomO2;
            // EndJob runs after the failure and must find nothing left to print.
            dwEndRet = Job.EndJob();
        });
        EXPECT_EQ(Case.dwWant, dwRet);
        EXPECT_EQ(0u, dwInSheet);
        EXPECT_TRUE(bNoPlanes);
        EXPECT_EQ(0u, dwBounds);
        // EndJob has no card to print: no further status check goes out.
        EXPECT_EQ(0u, dwEndRet);
        EXPECT_EQ(Case.nStatusQueries, FramesWith(Run.vecFrames, 0x0400).size()) << CodesText(CodesOf(Run.vecFrames));
    }
}

// ------------------------------------------------------------ the job's own decisions

TEST(COneJobTest, PagesTheEngineCannotProcessAreRefusedBeforeAnythingIsSent) {
    struct tagCASE {
        const char* lpName;
        std::function<void(tagBITMAP*)> fnBreak;
    };
    // Each case breaks one field of an otherwise valid page.
    const tagCASE kCases[] = {
        {"32 bits per pixel", [](tagBITMAP* b) { b->bmBitsPixel = 32; }},
        {"8 bits per pixel", [](tagBITMAP* b) { b->bmBitsPixel = 8; }},
        {"width 0", [](tagBITMAP* b) { b->bmWidth = 0; }},
        {"height 0", [](tagBITMAP* b) { b->bmHeight = 0; }},
        {"rows shorter than the width", [](tagBITMAP* b) { b->bmWidthBytes = 3 * b->bmWidth - 1; }},
        {"no pixels", [](tagBITMAP* b) { b->bmBits = nullptr; }},
    };
    const tagTEST_PAGE Good = MakePage(672, 6);
    for (const tagCASE& Case : kCases) {
        SCOPED_TRACE(Case.lpName);
        tagTEST_PAGE Bad = MakePage(672, 6);
        Case.fnBreak(&Bad.Bmp);
        // As the first page: not a byte goes to the printer.
        const tagJOB_RESULT First = RunJob(MakeSettings(RIBBON_YMCKO, 1, 1), {&Bad.Bmp}, VpOptions({}));
        EXPECT_EQ(std::vector<uint64_t>({VL_BAD_DATA}), First.vecPageRet);
        // A bad first page is refused before even the first-page checks.
        EXPECT_TRUE(First.Printer.vecFrames.empty());
        // As the second page: nothing after the first card.
        const tagJOB_RESULT Second = RunJob(MakeSettings(RIBBON_YMCKO, 1, 1), {&Good.Bmp, &Bad.Bmp}, VpOptions({}));
        EXPECT_EQ(std::vector<uint64_t>({0, VL_BAD_DATA}), Second.vecPageRet);
        // As a second page it adds nothing to the stream after the first card's frames.
        EXPECT_EQ(CodesText(Concat({FirstPageCodes(), CardCodes(false, kFrontYmc, 1)})),
                  CodesText(CodesOf(Second.Printer.vecFrames)));
    }
}

TEST(COneJobTest, JobWithoutSidesDrawsNoPageAndKeepsNoPlanes) {
    const tagTEST_PAGE Page = MakePage(672, 6);
    std::vector<uint64_t> vecRet;
    bool bNoPlanes = true;
    uint64_t dwInSheet = 99;
    const tagPRINTER_RUN Run = RunWithPrinter(VpOptions({}), [&] {
        CTestJob Job;
        // Print side 0: no side is selected.
        const tagVORLA_JOB_PROPERTY_CUPS Prop = MakeSettings(RIBBON_YMCKO, 0, 0);
        for (int n = 1; n <= 3; ++n) {
            vecRet.push_back(Job.SendOnePageData(&Prop, &Page.Bmp, 1, n));
            bNoPlanes =
                bNoPlanes && !Job.m_lpYMC1 && !Job.m_lpK1 && !Job.m_lpO1 && !Job.m_lpYMC2 && !Job.m_lpK2 && !Job.m_lpO2;
        }
        dwInSheet = Job.m_dwPageInSheet;
        vecRet.push_back(Job.EndJob());
    });
    EXPECT_EQ(std::vector<uint64_t>({0, 0, 0, 0}), vecRet);
    EXPECT_TRUE(bNoPlanes);
    EXPECT_EQ(0u, dwInSheet);
    // The printer is still checked once; no card is printed.
    EXPECT_EQ(CodesText(FirstPageCodes()), CodesText(CodesOf(Run.vecFrames)));
}

TEST(COneJobTest, FirstPageWorkRunsOnceEvenWhenThePageCountWraps) {
    const tagTEST_PAGE Page = MakePage(672, 6);
    std::vector<uint64_t> vecRet;
    uint16_t wAfter = 1;
    const tagPRINTER_RUN Run = RunWithPrinter(VpOptions({}), [&] {
        CTestJob Job;
        const tagVORLA_JOB_PROPERTY_CUPS Prop = MakeSettings(RIBBON_YMCKO, 1, 1);
        vecRet.push_back(Job.SendOnePageData(&Prop, &Page.Bmp, 1, 1));
        Job.m_wPageReceived = 65535;  // as after 65535 pages
        // The page counter wraps from 65535 to 0 on this call, yet the first-page checks are not
        // run again.
        vecRet.push_back(Job.SendOnePageData(&Prop, &Page.Bmp, 1, 65536));
        wAfter = Job.m_wPageReceived;
    });
    EXPECT_EQ(std::vector<uint64_t>({0, 0}), vecRet);
    EXPECT_EQ(0, wAfter);
    // Both pages become one-sided cards, with the first-page checks only once in front of them.
    EXPECT_EQ(CodesText(Concat({FirstPageCodes(), CardCodes(false, kFrontYmc, 1), CardCodes(false, kFrontYmc, 1)})),
              CodesText(CodesOf(Run.vecFrames)));
}

TEST(COneJobTest, CalibrationOffsetWithinHundredPixelsMovesTheMask) {
    struct tagCASE {
        int nCalH;
        int nWantOffset;
    };
    // Card type 2, front: columns 298..427 of lines 118..247 stay unprinted,
    // moved by the offset + 15. The page is one colour, so in the yellow
    // plane the masked pixels (white) hold one value and all others another.
    const tagCASE kCases[] = {{0, 0}, {100, 100}, {-100, -100}, {101, 0}, {-101, 0}, {7, 7}};
    const tagTEST_PAGE Page = MakePage(672, 300);
    for (const tagCASE& Case : kCases) {
        SCOPED_TRACE(Case.nCalH);
        int nOffset = 1000;
        std::vector<uint8_t> vecRow150, vecRow100;
        // The first calibration field is the value that ends up in m_nOffsetH when it is within
        // the allowed range.
        RunWithPrinter(VpOptions({"cal=2:" + std::to_string(Case.nCalH) + ",0,1016,0"}), [&] {
            CTestJob Job;
            tagVORLA_JOB_PROPERTY_CUPS Prop = MakeSettings(RIBBON_YMCKO, 3, 3);
            // Card type 2 brings the unprinted area on the front.
            Prop.byCardType = 2;
            // Returning early leaves nOffset at 1000 and the rows empty, so the checks below fail.
            if (Job.SendOnePageData(&Prop, &Page.Bmp, 1, 1) != 0 || !Job.m_lpYMC1)
                return;
            nOffset = Job.m_nOffsetH;
            vecRow150.assign(&Job.m_lpYMC1[150 * kW], &Job.m_lpYMC1[151 * kW]);
            vecRow100.assign(&Job.m_lpYMC1[100 * kW], &Job.m_lpYMC1[101 * kW]);
        });
        EXPECT_EQ(Case.nWantOffset, nOffset);
        ASSERT_EQ(kW, vecRow150.size());
        const uint8_t byColour = vecRow100[0];
        const uint8_t byWhite = vecRow150[298 + 15 + Case.nWantOffset];
        ASSERT_NE(byColour, byWhite);
        std::vector<uint8_t> vecWant(kW, byColour);
        for (int x = 298 + 15 + Case.nWantOffset; x < 428 + 15 + Case.nWantOffset; ++x)
            vecWant[x] = byWhite;
        EXPECT_EQ(vecWant, vecRow150);
        EXPECT_EQ(std::vector<uint8_t>(kW, byColour), vecRow100);
    }
}

TEST(COneJobTest, PlanesOfTheJobHaveTheFirstPagesHeight) {
    // Page 2 is taller and is cut; page 3 is shorter and leaves white lines.
    const tagTEST_PAGE First = MakePage(672, 20, 0, 0, 0);
    const tagTEST_PAGE Taller = MakePage(672, 35, 0, 0, 0);
    const tagTEST_PAGE Shorter = MakePage(672, 5, 0, 0, 0);
    const tagJOB_RESULT Job =
        RunJob(MakeSettings(RIBBON_YMCKO, 1, 1), {&First.Bmp, &Taller.Bmp, &Shorter.Bmp}, VpOptions({}));
    EXPECT_EQ(std::vector<uint64_t>({0, 0, 0}), Job.vecPageRet);
    for (const tagSENT_FRAME& Frame : FramesWith(Job.Printer.vecFrames, 0x8309)) {
        // Every block of all three cards is 20 lines, taller or shorter page alike.
        EXPECT_EQ(20, Frame.wTotalLines);
        EXPECT_EQ(20 * kW, Frame.vecData.size());
    }
}

// ------------------------------------------------------------ page pipeline

namespace {

// Planes of one side of a two-sided job after its first page (the card is not
// complete yet, so they are still held).
struct tagFRONT_PLANES {
    // Starts at 1 so a run that never reaches the page call fails the check.
    uint64_t dwRet = 1;
    std::vector<uint8_t> vecYMC, vecK;
};

tagFRONT_PLANES FrontPlanesOf(const tagVORLA_JOB_PROPERTY_CUPS& Prop, const tagTEST_PAGE& Page,
                              const char* lpRibbon = "ribbon=0x01") {
    tagFRONT_PLANES Planes;
    RunWithPrinter(VpOptions({lpRibbon}), [&] {
        CTestJob Job;
        Planes.dwRet = Job.SendOnePageData(&Prop, &Page.Bmp, 1, 1);
        // Bytes of one colour index: kW × the page's height.
        const uint64_t dwPlane = kW * static_cast<uint64_t>(Page.Bmp.bmHeight);
        if (Job.m_lpYMC1)
            Planes.vecYMC.assign(Job.m_lpYMC1.get(), Job.m_lpYMC1.get() + 3 * dwPlane);
        if (Job.m_lpK1)
            Planes.vecK.assign(Job.m_lpK1.get(), Job.m_lpK1.get() + dwPlane);
    });
    return Planes;
}

// A 672-pixel page whose top nSplit lines are one colour and the rest another.
tagTEST_PAGE TwoBandPage(int nHeight, int nSplit, const uint8_t (&byTop)[3], const uint8_t (&byBottom)[3]) {
    tagTEST_PAGE Page = MakePage(672, nHeight);
    for (int y = 0; y < nHeight; ++y)
        for (int x = 0; x < 672; ++x)
            memcpy(&Page.vecPixels[(static_cast<size_t>(y) * 672 + x) * 3], y < nSplit ? byTop : byBottom, 3);
    return Page;
}

}  // namespace

TEST(COneJobTest, RedPageBecomesYellowAndMagentaWithoutCyan) {
    // The raster is red, green, blue; the colour stage reads blue, green,
    // red. A red page must come out as yellow and magenta dye: were the
    // channels not swapped it would be read as blue (cyan and magenta).
    const uint8_t byRed[3] = {255, 0, 0};
    const tagTEST_PAGE Page = TwoBandPage(16, 16, byRed, byRed);
    const tagFRONT_PLANES Planes = FrontPlanesOf(MakeSettings(RIBBON_YMCKO, 3, 1), Page);
    ASSERT_EQ(0u, Planes.dwRet);
    // Three colour indexes of 16 lines each, all held since the two-sided card is not complete.
    ASSERT_EQ(3 * 16 * kW, Planes.vecYMC.size());
    const uint64_t dwMid = 8 * kW + 336;
    // Yellow, magenta and cyan follow each other 16 * kW bytes apart.
    const uint8_t byY = Planes.vecYMC[dwMid], byM = Planes.vecYMC[16 * kW + dwMid],
                  byC = Planes.vecYMC[32 * kW + dwMid];
    EXPECT_GT(byY, 180) << "yellow";
    EXPECT_GT(byM, 180) << "magenta";
    EXPECT_LT(byC, 60) << "cyan";
}

TEST(COneJobTest, RotateFlagOfTheSideTurnsThePage) {
    // Red on top, blue below: yellow dye is strong on top. Turned by 180
    // degrees the yellow moves to the bottom. Only the front's bit counts
    // for the front.
    const uint8_t byRed[3] = {255, 0, 0}, byBlue[3] = {0, 0, 255};
    const tagTEST_PAGE Page = TwoBandPage(20, 10, byRed, byBlue);
    struct tagCASE {
        uint8_t byRotate180;
        bool bTurned;
    };
    // Values 1 and 3 turn the front, 2 does not: only bit 0 decides for the front.
    for (const tagCASE& Case : {tagCASE{0, false}, tagCASE{1, true}, tagCASE{2, false}, tagCASE{3, true}}) {
        SCOPED_TRACE(int(Case.byRotate180));
        tagVORLA_JOB_PROPERTY_CUPS Prop = MakeSettings(RIBBON_YMCKO, 3, 1);
        Prop.byRotate180 = Case.byRotate180;
        const tagFRONT_PLANES Planes = FrontPlanesOf(Prop, Page);
        ASSERT_EQ(3 * 20 * kW, Planes.vecYMC.size());
        const uint8_t byTopY = Planes.vecYMC[2 * kW + 336], byBottomY = Planes.vecYMC[17 * kW + 336];
        if (Case.bTurned) {
            EXPECT_LT(byTopY, 60);
            EXPECT_GT(byBottomY, 180);
        } else {
            EXPECT_GT(byTopY, 180);
            EXPECT_LT(byBottomY, 60);
        }
    }
}

TEST(COneJobTest, BlackPlaneComesFromDarkPixelsOrFromTheTexture) {
    // Lines 0-7 near black (sum 30), lines 8-15 dark grey (sum 90). The
    // dark-pixel extraction (limit 50) marks only the near-black lines; the
    // threshold texture marks every pixel darker than mid-grey.
    const uint8_t byNearBlack[3] = {10, 10, 10}, byDarkGrey[3] = {30, 30, 30};
    const tagTEST_PAGE Page = TwoBandPage(16, 8, byNearBlack, byDarkGrey);
    struct tagCASE {
        const char* lpName;
        tagVORLA_JOB_PROPERTY_CUPS Prop;
        bool bColour;
        uint8_t byGreyK;  // K byte in the dark grey lines
    };
    const tagCASE kCases[] = {
        {"colour with K from colour", MakeSettings(RIBBON_YMCKO, 3, 1, 1), true, 0},
        {"no colour, threshold K", MakeSettings(RIBBON_YMCKO, 3, 0, 0, 1), false, 255},
        {"no colour, K bit alone means threshold", MakeSettings(RIBBON_YMCKO, 3, 0, 1), false, 255},
    };
    for (const tagCASE& Case : kCases) {
        SCOPED_TRACE(Case.lpName);
        const tagFRONT_PLANES Planes = FrontPlanesOf(Case.Prop, Page);
        ASSERT_EQ(0u, Planes.dwRet);
        EXPECT_EQ(Case.bColour, !Planes.vecYMC.empty());
        // A K plane is built in every case, with or without colour planes.
        ASSERT_EQ(16 * kW, Planes.vecK.size());
        // Away from the band edge, where sharpening may touch the pixels.
        EXPECT_EQ(std::vector<uint8_t>(kW, 255),
                  std::vector<uint8_t>(Planes.vecK.begin() + 2 * kW, Planes.vecK.begin() + 3 * kW));
        EXPECT_EQ(std::vector<uint8_t>(kW, Case.byGreyK),
                  std::vector<uint8_t>(Planes.vecK.begin() + 13 * kW, Planes.vecK.begin() + 14 * kW));
    }
}
