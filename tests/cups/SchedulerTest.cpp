// Prints through a real CUPS scheduler of the test's own, fed by what
// `cmake --install` lays down: queues with our PPDs on the virtual card
// printer, a PNG and a two-page PDF sent with lp and job options, and the
// virtual printer's report, previews and the job states checked afterwards.
// Runs as root (cupsd runs only root-owned filters).
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CPrivateScheduler.h"
#include "CSchedulerEnvironment.h"
#include "Pause.h"
#include "TestDocuments.h"

namespace {

// A CR-80 card at 300 dpi, short side across the head, in dots and points.
constexpr int kCardWidth = 638;
constexpr int kCardHeight = 1011;
constexpr int kHeadWidth = 672;

// The documents the cases print, by name: the picture or PDF and how it is
// written. Pictures are 300 dpi; "card" ones have the card's size in dots.
struct tagDOCUMENT_KIND {
    const char* lpName;
    bool (*lpfnWrite)(const std::string& strPath);
};

const tagDOCUMENT_KIND kDocuments[] = {
    {"png", [](const std::string& p) { return WritePng(p, MakeTwoToneCard(kCardWidth, kCardHeight)); }},
    {"pdf",
     [](const std::string& p) {
         return WritePdf(p, 153.07, 242.65, {"0.9 0.1 0.1", "0.1 0.2 0.9"});
     }},
    {"gradient.png", [](const std::string& p) { return WritePng(p, MakeGradientPicture(kCardWidth, kCardHeight)); }},
    {"gradient.jpg", [](const std::string& p) { return WriteJpeg(p, MakeGradientPicture(kCardWidth, kCardHeight)); }},
    {"gradient.ras", [](const std::string& p) { return WriteRaster(p, MakeGradientPicture(kCardWidth, kCardHeight)); }},
    // Photos of other shapes than the card, in one red.
    {"portrait.png", [](const std::string& p) { return WritePng(p, MakeFlatPicture(512, 600, 200, 40, 40)); }},
    {"portrait.jpg", [](const std::string& p) { return WriteJpeg(p, MakeFlatPicture(512, 600, 200, 40, 40)); }},
    {"landscape.png", [](const std::string& p) { return WritePng(p, MakeFlatPicture(800, 500, 200, 40, 40)); }},
    {"landscape.jpg", [](const std::string& p) { return WriteJpeg(p, MakeFlatPicture(800, 500, 200, 40, 40)); }},
    {"square.png", [](const std::string& p) { return WritePng(p, MakeFlatPicture(600, 600, 200, 40, 40)); }},
    {"square.jpg", [](const std::string& p) { return WriteJpeg(p, MakeFlatPicture(600, 600, 200, 40, 40)); }},
    {"letter.pdf", [](const std::string& p) { return WritePdf(p, 612, 792, {"0.9 0.1 0.1"}); }},
};

bool WriteDocument(const std::string& strPath, const std::string& strKind) {
    for (const tagDOCUMENT_KIND& Kind : kDocuments)
        if (strKind == Kind.lpName)
            return Kind.lpfnWrite(strPath);
    return false;
}

using CPanelSet = std::set<std::string>;

// One print through the scheduler and what the virtual printer must show.
struct tagPRINT_CASE {
    const char* lpName;
    const char* lpDocument;                     // "png" (one page) or "pdf" (two pages)
    const char* lpDeviceOptions;                // the virtual printer's state, in its device URI
    std::vector<std::string> vecQueueDefaults;  // lpadmin -o name-default=value
    int nCopies;                                // lp -n
    std::vector<std::string> vecOptions;        // lp -o
    int nJobState;                              // IPP job-state the job ends in
    const char* lpMessage;                      // text lpstat shows for the job, or nullptr
    int nCards;                                 // printer jobs (one per card copy)
    CPanelSet setFront;                         // panels of each card's front, front overcoat aside
    CPanelSet setBack;                          // panels of each card's back; empty: no back
    char chFrontHue;                            // 'r' or 'b': the side's preview is mostly red or
    char chBackHue;                             // blue (which page it came from); 0: not checked
};

// Shown by GoogleTest when a case fails.
void PrintTo(const tagPRINT_CASE& Case, std::ostream* lpOut) {
    *lpOut << Case.lpName;
}

const CPanelSet kColour = {"yellow", "magenta", "cyan"};
const CPanelSet kColourBlack = {"yellow", "magenta", "cyan", "black"};
const CPanelSet kColourOvercoat = {"yellow", "magenta", "cyan", "overcoat"};

const tagPRINT_CASE kPrintCases[] = {
    // A black resin ribbon: the black panel by texture, no colour panels. The
    // printer makes each copy as its own job.
    {"PngKoRibbonTwoCopies",
     "png",
     "ribbon=0x07",
     {},
     2,
     {"RibbonType=KO", "CardBrightness=-30"},
     IPP_JSTATE_COMPLETED,
     nullptr,
     2,
     {"black"},
     {},
     0,
     0},
    // Two pages make one two-sided card; the back keeps its overcoat.
    {"PdfTwoSided",
     "pdf",
     "ribbon=0x01",
     {},
     1,
     {"PrintBackSide=1", "PrintKFront=1", "Saturation=40"},
     IPP_JSTATE_COMPLETED,
     nullptr,
     1,
     kColourBlack,
     kColourOvercoat,
     'r',
     'b'},
    // Copies of a two-sided card keep front and back together.
    {"PdfTwoSidedTwoCopies",
     "pdf",
     "ribbon=0x21",
     {},
     2,
     {"PrintBackSide=1", "Contrast=20", "Gamma=120"},
     IPP_JSTATE_COMPLETED,
     nullptr,
     2,
     kColour,
     kColourOvercoat,
     'r',
     'b'},
    // The printer holds a black ribbon, the job asks for YMCKO: the filter
    // stops the job before any card and says why.
    {"RibbonMismatchStopsTheJob",
     "png",
     "ribbon=0x02",
     {},
     1,
     {"RibbonType=YMCKO"},
     IPP_JSTATE_STOPPED,
     "Ribbon type mismatch!",
     0,
     {},
     {},
     0,
     0},
    // The filter reads only the job's options, never the PPD's defaults: a
    // queue default set as name-default goes into every job's options.
    {"QueueDefaultRibbon",
     "png",
     "ribbon=0x02",
     {"RibbonType-default=K", "PrintYMCFront-default=0"},
     1,
     {},
     IPP_JSTATE_COMPLETED,
     nullptr,
     1,
     {"black"},
     {},
     0,
     0},
    // lpadmin -o without -default (and the web interface's "Set Default
    // Options") changes the queue's PPD, whose defaults the filter reads...
    {"PpdDefaultRibbon",
     "png",
     "ribbon=0x02",
     {"RibbonType=K", "PrintYMCFront=0"},
     1,
     {},
     IPP_JSTATE_COMPLETED,
     nullptr,
     1,
     {"black"},
     {},
     0,
     0},
    // ... and a job's own option still wins over them.
    {"JobOptionOverPpdDefault",
     "png",
     "ribbon=0x01",
     {"RibbonType=K", "PrintYMCFront=0"},
     1,
     {"RibbonType=YMCKO", "PrintYMCFront=1"},
     IPP_JSTATE_COMPLETED,
     nullptr,
     1,
     kColour,
     {},
     0,
     0},
};

testing::Environment* const kEnvironment = testing::AddGlobalTestEnvironment(new CSchedulerEnvironment);

// What `cmake --install` lays down, as CUPS needs it: the files in place,
// owned by root, not writable by group or others (cupsd refuses them
// otherwise), and found by the scheduler's own listings.
struct tagINSTALLED_FILE {
    const char* lpPath;
    std::set<unsigned> setModes;  // accepted permission bits
};

const tagINSTALLED_FILE kInstalledFiles[] = {
    {VL_CUPS_SERVERBIN "/filter/rastertovlcard", {0755}},
    {VL_CUPS_SERVERBIN "/filter/commandtovlcard", {0755}},
    // 0700 would make cupsd run the backend as root, 0755 as lp.
    {VL_CUPS_SERVERBIN "/backend/vlcard", {0755, 0700}},
    {VL_CUPS_DATADIR "/model/vlcard/vlc10.ppd", {0644}},
    {VL_CUPS_DATADIR "/model/vlcard/vlc50.ppd", {0644}},
};

TEST(CInstallTest, PutsFilterBackendAndPpdsWhereCupsFindsThem) {
    VL_NEED_SCHEDULER();
    const CPrivateScheduler& Sched = *CSchedulerEnvironment::Get();
    for (const tagINSTALLED_FILE& f : kInstalledFiles) {
        SCOPED_TRACE(f.lpPath);
        struct stat st;
        ASSERT_EQ(0, lstat((Sched.Stage() + f.lpPath).c_str(), &st));
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(0u, st.st_uid);
        EXPECT_EQ(1u, f.setModes.count(st.st_mode & 07777)) << std::oct << (st.st_mode & 07777);
    }

    // The PPDs as the scheduler's driver listing shows them, and the backend
    // among the devices.
    const tagCOMMAND_RESULT Models = VlRunCommand({"lpinfo", "-m"});
    EXPECT_EQ(0, Models.nExit) << Models.strOutput;
    EXPECT_NE(std::string::npos, Models.strOutput.find("vlcard/vlc10.ppd VL-Card C10")) << Models.strOutput;
    EXPECT_NE(std::string::npos, Models.strOutput.find("vlcard/vlc50.ppd VL-Card C50")) << Models.strOutput;
    const tagCOMMAND_RESULT Devices = VlRunCommand({"lpinfo", "-v"});
    EXPECT_NE(std::string::npos, Devices.strOutput.find("direct vlcard")) << Devices.strOutput;
}

// A table-driven test through the scheduler: skipped when not root, fails
// when the scheduler did not start.
template <typename T>
class CSchedulerCaseTest : public testing::TestWithParam<T> {
protected:
    void SetUp() override { VL_NEED_SCHEDULER(); }
};

using CSchedulerTest = CSchedulerCaseTest<tagPRINT_CASE>;

// One job through the scheduler: a queue of its own with the PPD that
// `lpinfo -m` lists as lpModel, optional queue defaults, the document printed
// with lp, and the job waited for; the virtual printer's report is loaded.
struct tagJOB_RUN {
    int nJob = 0;
    tagJOB_STATE State;
    std::string strJobDir;   // the virtual printer's folder of the job
    nlohmann::json jReport;  // its report.json
};

void RunJob(const std::string& strName, const char* lpModel, const char* lpDeviceOptions,
            const std::vector<std::string>& vecQueueDefaults, const char* lpDocument, int nCopies,
            const std::vector<std::string>& vecOptions, tagJOB_RUN* lpRun) {
    CPrivateScheduler& Sched = *CSchedulerEnvironment::Get();
    std::string strError, strOutDir;
    const std::string strQueue = "vl" + strName;
    ASSERT_TRUE(Sched.AddQueue(strQueue, lpModel, lpDeviceOptions, &strOutDir, &strError)) << strError;
    for (const std::string& strDefault : vecQueueDefaults) {
        const tagCOMMAND_RESULT Set = VlRunCommand({"lpadmin", "-p", strQueue, "-o", strDefault});
        ASSERT_EQ(0, Set.nExit) << Set.strOutput;
    }

    // The document, readable by the spooler.
    const std::string strDocument = Sched.Root() + "/" + strName + "." + lpDocument;
    ASSERT_TRUE(WriteDocument(strDocument, lpDocument)) << lpDocument;

    lpRun->nJob = Sched.Print(strQueue, strDocument, nCopies, vecOptions, &strError);
    ASSERT_GT(lpRun->nJob, 0) << strError;
    lpRun->State = Sched.WaitForJob(lpRun->nJob, 180);

    lpRun->strJobDir = strOutDir + "/job-" + std::to_string(lpRun->nJob);
    std::ifstream ReportFile(lpRun->strJobDir + "/report.json");
    ASSERT_TRUE(ReportFile.good()) << "no report in " << lpRun->strJobDir << "\n" << Sched.JobLog(lpRun->nJob);
    lpRun->jReport = nlohmann::json::parse(ReportFile, nullptr, false);
    ASSERT_FALSE(lpRun->jReport.is_discarded());
    ASSERT_TRUE(lpRun->jReport["jobs"].is_array());
    ASSERT_TRUE(lpRun->jReport["commands"].is_array());
}

// The front preview of a job that completed with one card.
void ReadFrontPreview(const tagJOB_RUN& Run, tagPICTURE* lpPreview) {
    ASSERT_EQ(IPP_JSTATE_COMPLETED, Run.State.nState) << Run.State.strMessage;
    ASSERT_EQ(1u, Run.jReport["jobs"].size());
    ASSERT_TRUE(
        ReadPng(Run.strJobDir + "/" + Run.jReport["jobs"][0]["pictures"]["front"].get<std::string>(), lpPreview));
}

TEST_P(CSchedulerTest, PrintsThroughTheScheduler) {
    const tagPRINT_CASE& c = GetParam();
    tagJOB_RUN Run;
    ASSERT_NO_FATAL_FAILURE(RunJob(c.lpName, "vlcard/vlc50.ppd", c.lpDeviceOptions, c.vecQueueDefaults, c.lpDocument,
                                   c.nCopies, c.vecOptions, &Run));
    ASSERT_EQ(c.nJobState, Run.State.nState) << Run.State.strMessage << "\n"
                                             << CSchedulerEnvironment::Get()->JobLog(Run.nJob);

    // The text lpstat shows for the job.
    const tagCOMMAND_RESULT Lpstat = VlRunCommand({"lpstat", "-W", "all", "-l", "-o", std::string("vl") + c.lpName});
    if (c.lpMessage) {
        EXPECT_EQ(c.lpMessage, Run.State.strMessage);
        EXPECT_NE(std::string::npos, Lpstat.strOutput.find(std::string("Status: ") + c.lpMessage)) << Lpstat.strOutput;
    }

    // The cards the virtual printer made.
    const std::string& strJobDir = Run.strJobDir;
    const nlohmann::json& jReport = Run.jReport;
    const nlohmann::json& jCards = jReport["jobs"];
    ASSERT_EQ(static_cast<size_t>(c.nCards), jCards.size()) << jReport.dump(1).substr(0, 4000);
    EXPECT_EQ(c.nCards, jReport["copies"].get<int>());
    EXPECT_TRUE(jReport["errors"].empty()) << jReport["errors"].dump(1);

    for (size_t i = 0; i < jCards.size(); ++i) {
        SCOPED_TRACE("card " + std::to_string(i + 1));
        const nlohmann::json& jCard = jCards[i];
        EXPECT_TRUE(jCard["complete"].get<bool>());
        CPanelSet setFront, setBack;
        for (const nlohmann::json& jPanel : jCard["panels"]) {
            const std::string strSide = jPanel["side"].get<std::string>();
            const std::string strPanel = jPanel["panel"].get<std::string>();
            EXPECT_GT(jPanel["bytes"].get<size_t>(), 0u) << strSide << " " << strPanel;
            if (strSide == "front" && strPanel != "overcoat")
                setFront.insert(strPanel);
            else if (strSide == "back")
                setBack.insert(strPanel);
        }
        EXPECT_EQ(c.setFront, setFront);
        EXPECT_EQ(c.setBack, setBack);
        EXPECT_EQ(c.setBack.empty() ? 1 : 2, jCard["sides"].get<int>());

        // A preview per printed side, at head width, showing its own page: the
        // PDF's first page is red, its second blue.
        const nlohmann::json& jPictures = jCard["pictures"];
        for (const char* lpSide : {"front", "back"}) {
            const bool bFront = std::string(lpSide) == "front";
            const bool bWanted = bFront || !c.setBack.empty();
            ASSERT_EQ(bWanted, jPictures.contains(lpSide)) << lpSide << " " << jPictures.dump();
            if (!bWanted)
                continue;
            tagPICTURE Preview;
            ASSERT_TRUE(ReadPng(strJobDir + "/" + jPictures[lpSide].get<std::string>(), &Preview));
            EXPECT_EQ(kHeadWidth, Preview.nWidth);
            EXPECT_GT(Preview.nHeight, 0);
            const tagPREVIEW_STATS Stats = MeasurePicture(Preview);
            const double* aMean = Stats.aMean;
            const char chHue = bFront ? c.chFrontHue : c.chBackHue;
            const std::string strMean =
                std::to_string(aMean[0]) + " " + std::to_string(aMean[1]) + " " + std::to_string(aMean[2]);
            if (chHue == 'r') {
                EXPECT_GT(aMean[0] - aMean[2], 40.0) << lpSide << " mean RGB " << strMean;
            } else if (chHue == 'b') {
                EXPECT_GT(aMean[2] - aMean[0], 40.0) << lpSide << " mean RGB " << strMean;
            }
        }
    }
}

// The model number in the queue's PPD decides whether the filter reads the
// card thickness and the trims: the thickness is the input id of the
// printer's calibration query, the trims go out in the card's heating table.
struct tagMODEL_CASE {
    const char* lpName;
    const char* lpModel;  // as `lpinfo -m` lists it
    std::vector<std::string> vecOptions;
    int nInputId;                         // of the calibration query (0x8001)
    std::vector<std::string> vecHeating;  // "side setting panel value" of each non-default entry; empty: defaults
};

void PrintTo(const tagMODEL_CASE& Case, std::ostream* lpOut) {
    *lpOut << Case.lpName;
}

const tagMODEL_CASE kModelCases[] = {
    {"Model50Defaults", "vlcard/vlc50.ppd", {}, 2, {}},
    {"Model50ThicknessAndTrim",
     "vlcard/vlc50.ppd",
     {"CardThick=1", "DensityFrontYMC=3", "SensitivityBackO=-2"},
     1,
     {"front density YMC 3", "back sensitivity O -2"}},
    // Model 10 ignores both: thickness 0, no trims.
    {"Model10IgnoresThem", "vlcard/vlc10.ppd", {"CardThick=1", "DensityFrontYMC=3", "SensitivityBackO=-2"}, 0, {}},
};

using CModelTest = CSchedulerCaseTest<tagMODEL_CASE>;

TEST_P(CModelTest, ModelNumberGatesThicknessAndTrims) {
    const tagMODEL_CASE& c = GetParam();
    tagJOB_RUN Run;
    ASSERT_NO_FATAL_FAILURE(RunJob(c.lpName, c.lpModel, "ribbon=0x01", {}, "png", 1, c.vecOptions, &Run));
    ASSERT_EQ(IPP_JSTATE_COMPLETED, Run.State.nState) << Run.State.strMessage;
    ASSERT_EQ(1u, Run.jReport["jobs"].size());

    std::vector<int> vecInputIds;
    for (const nlohmann::json& jCommand : Run.jReport["commands"])
        if (jCommand.value("code", "") == "0x8001")
            vecInputIds.push_back(jCommand.value("input_id", -1));
    EXPECT_EQ(std::vector<int>{c.nInputId}, vecInputIds);

    // Every setting the filter sends that differs from 0.
    const nlohmann::json& jTables = Run.jReport["jobs"][0]["heating_tables"];
    ASSERT_EQ(1u, jTables.size()) << jTables.dump();
    std::vector<std::string> vecHeating;
    for (const nlohmann::json& jItem : jTables[0].value("entries", nlohmann::json::array()))
        if (jItem["value"].get<int>() != 0)
            vecHeating.push_back(jItem["side"].get<std::string>() + " " + jItem["setting"].get<std::string>() + " " +
                                 jItem["panel"].get<std::string>() + " " + std::to_string(jItem["value"].get<int>()));
    EXPECT_EQ(c.vecHeating, vecHeating) << jTables.dump();
    EXPECT_EQ(c.vecHeating.empty(), jTables[0].value("defaults", false)) << jTables.dump();
}

// Printer attributes as `ipptool get-printer-attributes` shows them, asked
// through the private scheduler's socket (its path as the URI's host).
std::string PrinterAttributes(const std::string& strQueue) {
    std::string strHost;
    for (char ch : CSchedulerEnvironment::Get()->Socket())
        strHost += ch == '/' ? std::string("%2F") : std::string(1, ch);
    const tagCOMMAND_RESULT Ipp = VlRunCommand({"ipptool", "-tv", "ipp://" + strHost + "/printers/" + strQueue,
                                                "/usr/share/cups/ipptool/get-printer-attributes.test"});
    return "exit " + std::to_string(Ipp.nExit) + "\n" + Ipp.strOutput;
}

// The lines of an `lpstat -l -o` listing that belong to one job.
std::string LpstatOfJob(const std::string& strQueue, int nJob) {
    const tagCOMMAND_RESULT Lpstat = VlRunCommand({"lpstat", "-W", "all", "-l", "-o", strQueue});
    const std::string strKey = strQueue + "-" + std::to_string(nJob) + " ";
    const size_t nStart = Lpstat.strOutput.find(strKey);
    if (nStart == std::string::npos)
        return "";
    const size_t nEnd = Lpstat.strOutput.find("\n" + strQueue + "-", nStart);
    return Lpstat.strOutput.substr(nStart, nEnd == std::string::npos ? std::string::npos : nEnd - nStart);
}

class CStatusThroughSchedulerTest : public testing::Test {
protected:
    void SetUp() override { VL_NEED_SCHEDULER(); }

    // A queue on the virtual printer whose failed jobs are aborted, so that
    // the queue goes on with the next one; and a PNG to print.
    void MakeQueue(const std::string& strQueue, const char* lpDeviceOptions, std::string* lpOutDir,
                   std::string* lpDocument) {
        CPrivateScheduler& Sched = *CSchedulerEnvironment::Get();
        std::string strError;
        ASSERT_TRUE(Sched.AddQueue(strQueue, "vlcard/vlc50.ppd", lpDeviceOptions, lpOutDir, &strError)) << strError;
        const tagCOMMAND_RESULT Set = VlRunCommand({"lpadmin", "-p", strQueue, "-o", "printer-error-policy=abort-job"});
        ASSERT_EQ(0, Set.nExit) << Set.strOutput;
        *lpDocument = Sched.Root() + "/" + strQueue + ".png";
        ASSERT_TRUE(WriteDocument(*lpDocument, "png"));
    }
};

// The filter's reason reaches the job every time, not "Filter failed": the
// filter ends only once the scheduler has read its ERROR line.
TEST_F(CStatusThroughSchedulerTest, ReasonReachesTheJobInTwentyRunsOfTwenty) {
    CPrivateScheduler& Sched = *CSchedulerEnvironment::Get();
    std::string strOutDir, strDocument, strError;
    ASSERT_NO_FATAL_FAILURE(MakeQueue("vlReasonRuns", "ribbon=0x02", &strOutDir, &strDocument));
    int nRight = 0;
    for (int nRun = 0; nRun < 20; ++nRun) {
        SCOPED_TRACE("run " + std::to_string(nRun + 1));
        const int nJob = Sched.Print("vlReasonRuns", strDocument, 1, {"RibbonType=YMCKO"}, &strError);
        ASSERT_GT(nJob, 0) << strError;
        const tagJOB_STATE State = Sched.WaitForJob(nJob, 120);
        // With abort-job the job passes through stopped on its way to aborted.
        EXPECT_TRUE(State.nState == IPP_JSTATE_ABORTED || State.nState == IPP_JSTATE_STOPPED) << State.nState << "\n"
                                                                                              << Sched.JobLog(nJob);
        EXPECT_EQ("Ribbon type mismatch!", State.strMessage) << Sched.JobLog(nJob);
        const std::string strLpstat = LpstatOfJob("vlReasonRuns", nJob);
        EXPECT_NE(std::string::npos, strLpstat.find("Status: Ribbon type mismatch!")) << strLpstat;
        if (State.strMessage == "Ribbon type mismatch!")
            ++nRight;
    }
    EXPECT_EQ(20, nRight);

    // After the jobs the printer still shows why.
    const std::string strAttributes = PrinterAttributes("vlReasonRuns");
    EXPECT_NE(std::string::npos, strAttributes.find("com.vlcard-ribbon-mismatch-error")) << strAttributes;
    const tagCOMMAND_RESULT Lpstat = VlRunCommand({"lpstat", "-l", "-p", "vlReasonRuns"});
    EXPECT_NE(std::string::npos, Lpstat.strOutput.find("com.vlcard-ribbon-mismatch-error")) << Lpstat.strOutput;
}

// The printer's conditions and the ribbon reach the queue's attributes, and
// a condition is cleared by the next job that finds the printer ready.
TEST_F(CStatusThroughSchedulerTest, ConditionsAndRibbonAreVisibleInTheQueue) {
    CPrivateScheduler& Sched = *CSchedulerEnvironment::Get();
    std::string strOutDir, strDocument, strError;
    ASSERT_NO_FATAL_FAILURE(
        MakeQueue("vlConditions", "ribbon=0x01&count=7&alert=0x00030000", &strOutDir, &strDocument));
    int nJob = Sched.Print("vlConditions", strDocument, 1, {}, &strError);
    ASSERT_GT(nJob, 0) << strError;
    tagJOB_STATE State = Sched.WaitForJob(nJob, 120);
    EXPECT_EQ("Card jam in card path.", State.strMessage) << Sched.JobLog(nJob);
    std::string strAttributes = PrinterAttributes("vlConditions");
    EXPECT_NE(std::string::npos, strAttributes.find("media-jam-error")) << strAttributes;
    const tagCOMMAND_RESULT Lpstat = VlRunCommand({"lpstat", "-l", "-p", "vlConditions"});
    EXPECT_NE(std::string::npos, Lpstat.strOutput.find("media-jam-error")) << Lpstat.strOutput;

    // The jam is cleared at the printer: the next job clears the reason and
    // shows the ribbon, low with no known capacity: 7 prints left before the
    // card, 6 after it.
    const tagCOMMAND_RESULT Uri =
        VlRunCommand({"lpadmin", "-p", "vlConditions", "-v", "vlcard:" + strOutDir + "?ribbon=0x01&count=7"});
    ASSERT_EQ(0, Uri.nExit) << Uri.strOutput;
    nJob = Sched.Print("vlConditions", strDocument, 1, {}, &strError);
    ASSERT_GT(nJob, 0) << strError;
    State = Sched.WaitForJob(nJob, 120);
    EXPECT_EQ(IPP_JSTATE_COMPLETED, State.nState) << State.strMessage << "\n" << Sched.JobLog(nJob);
    strAttributes = PrinterAttributes("vlConditions");
    EXPECT_EQ(std::string::npos, strAttributes.find("media-jam-error")) << strAttributes;
    for (const char* lpWant : {"marker-names (nameWithoutLanguage) = YMCKO ribbon",
                               "marker-types (keyword) = ink-ribbon", "marker-levels (integer) = -3",
                               "marker-message (textWithoutLanguage) = 6 prints left", "marker-supply-low-warning"})
        EXPECT_NE(std::string::npos, strAttributes.find(lpWant)) << lpWant << "\n" << strAttributes;
}

// A job cancelled while it prints: the printer's job is closed, the stream
// is whole, and the next job prints.
TEST_F(CStatusThroughSchedulerTest, CancelLeavesThePrinterReadyForTheNextJob) {
    CPrivateScheduler& Sched = *CSchedulerEnvironment::Get();
    std::string strOutDir, strDocument, strError;
    ASSERT_NO_FATAL_FAILURE(MakeQueue("vlCancel", "ribbon=0x01&slow=2", &strOutDir, &strDocument));
    const int nJob = Sched.Print("vlCancel", strDocument, 3, {"PrintKFront=1"}, &strError);
    ASSERT_GT(nJob, 0) << strError;
    tagJOB_STATE State = Sched.WaitForJob(nJob, 120, "Printing card 1 (copy 2 of 3)");
    ASSERT_EQ(IPP_JSTATE_PROCESSING, State.nState) << State.strMessage << "\n" << Sched.JobLog(nJob);
    VlPause(700);
    const tagCOMMAND_RESULT Cancel = VlRunCommand({"cancel", std::to_string(nJob)});
    ASSERT_EQ(0, Cancel.nExit) << Cancel.strOutput;
    State = Sched.WaitForJob(nJob, 60);
    EXPECT_EQ(IPP_JSTATE_CANCELED, State.nState) << State.strMessage;

    // The backend writes its report once the filter has closed the stream.
    const std::string strReport = strOutDir + "/job-" + std::to_string(nJob) + "/report.json";
    for (int n = 0; n < 200 && access(strReport.c_str(), R_OK) != 0; ++n)
        VlPause(100);
    std::ifstream ReportFile(strReport);
    ASSERT_TRUE(ReportFile.good()) << Sched.JobLog(nJob);
    const nlohmann::json jReport = nlohmann::json::parse(ReportFile, nullptr, false);
    ASSERT_FALSE(jReport.is_discarded());
    EXPECT_FALSE(jReport["stream"].contains("truncated")) << jReport["stream"].dump();
    EXPECT_TRUE(jReport["errors"].empty()) << jReport["errors"].dump();
    ASSERT_GE(jReport["jobs"].size(), 1u);
    EXPECT_LT(jReport["jobs"].size(), 3u);
    for (const auto& jJob : jReport["jobs"])
        EXPECT_EQ("end job", jJob["ended_by"]);

    const int nNext = Sched.Print("vlCancel", strDocument, 1, {}, &strError);
    ASSERT_GT(nNext, 0) << strError;
    State = Sched.WaitForJob(nNext, 120);
    EXPECT_EQ(IPP_JSTATE_COMPLETED, State.nState) << State.strMessage << "\n" << Sched.JobLog(nNext);
}

// Brightness, gamma and saturation go to the filter under keywords that
// CUPS's image prefilter does not read: a PNG or JPEG comes out as the same
// picture sent as raster straight to the filter with the same options, so the
// adjustment was made exactly once.
struct tagADJUST_CASE {
    const char* lpName;
    const char* lpDocument;  // the picture as PNG or JPEG
    std::vector<std::string> vecOptions;
    bool bChangesPicture;  // the options change the raster's preview
    double dTolerance;     // largest difference of a mean channel
};

void PrintTo(const tagADJUST_CASE& Case, std::ostream* lpOut) {
    *lpOut << Case.lpName;
}

const tagADJUST_CASE kAdjustCases[] = {
    {"PngBrightness", "gradient.png", {"CardBrightness=40"}, true, 3.0},
    {"JpegBrightness", "gradient.jpg", {"CardBrightness=40"}, true, 4.0},
    {"PngGammaSaturation", "gradient.png", {"CardGamma=150", "CardSaturation=-60"}, true, 3.0},
    {"JpegGammaSaturation", "gradient.jpg", {"CardGamma=150", "CardSaturation=-60"}, true, 4.0},
    // 100 is gamma 1.0: the picture stays as it is.
    {"PngGammaUnchanged", "gradient.png", {"CardGamma=100"}, false, 3.0},
    {"JpegGammaUnchanged", "gradient.jpg", {"CardGamma=100"}, false, 4.0},
};

using CAdjustOnceTest = CSchedulerCaseTest<tagADJUST_CASE>;

// The mean colour of the front preview of a one-card job.
void FrontMean(const tagJOB_RUN& Run, double* lpMean) {
    tagPICTURE Preview;
    ASSERT_NO_FATAL_FAILURE(ReadFrontPreview(Run, &Preview));
    const tagPREVIEW_STATS Stats = MeasurePicture(Preview);
    for (int c = 0; c < 3; ++c)
        lpMean[c] = Stats.aMean[c];
}

TEST_P(CAdjustOnceTest, PictureIsAdjustedOnce) {
    const tagADJUST_CASE& c = GetParam();
    tagJOB_RUN Picture, Raster, Plain;
    double aPicture[3], aRaster[3], aPlain[3];
    ASSERT_NO_FATAL_FAILURE(
        RunJob(c.lpName, "vlcard/vlc50.ppd", "ribbon=0x01", {}, c.lpDocument, 1, c.vecOptions, &Picture));
    ASSERT_NO_FATAL_FAILURE(FrontMean(Picture, aPicture));
    ASSERT_NO_FATAL_FAILURE(RunJob(std::string(c.lpName) + "Raster", "vlcard/vlc50.ppd", "ribbon=0x01", {},
                                   "gradient.ras", 1, c.vecOptions, &Raster));
    ASSERT_NO_FATAL_FAILURE(FrontMean(Raster, aRaster));
    ASSERT_NO_FATAL_FAILURE(
        RunJob(std::string(c.lpName) + "Plain", "vlcard/vlc50.ppd", "ribbon=0x01", {}, "gradient.ras", 1, {}, &Plain));
    ASSERT_NO_FATAL_FAILURE(FrontMean(Plain, aPlain));

    double dChange = 0;
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_NEAR(aRaster[ch], aPicture[ch], c.dTolerance) << "channel " << ch;
        dChange = std::max(dChange, std::abs(aRaster[ch] - aPlain[ch]));
    }
    if (c.bChangesPicture)
        EXPECT_GT(dChange, 8.0);
    else
        EXPECT_LT(dChange, 0.5);
}

using CIppPtr = std::unique_ptr<ipp_t, void (*)(ipp_t*)>;

// The scheduler's attributes of a queue; null when the request failed.
CIppPtr GetPrinterAttributes(const std::string& strQueue) {
    ipp_t* lpRequest = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(lpRequest, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 ("ipp://localhost/printers/" + strQueue).c_str());
    return CIppPtr(cupsDoRequest(CUPS_HTTP_DEFAULT, lpRequest, "/"), ippDelete);
}

// After a job the driver gave up on, the queue's printer-state-message still
// gives the driver's reason: the backend's closing summary does not replace it.
TEST_F(CStatusThroughSchedulerTest, PrinterStateMessageKeepsTheFailureReason) {
    CPrivateScheduler& Sched = *CSchedulerEnvironment::Get();
    std::string strOutDir, strDocument, strError;
    ASSERT_NO_FATAL_FAILURE(MakeQueue("vlStateMessage", "ribbon=0x02", &strOutDir, &strDocument));
    const int nJob = Sched.Print("vlStateMessage", strDocument, 1, {"RibbonType=YMCKO"}, &strError);
    ASSERT_GT(nJob, 0) << strError;
    const tagJOB_STATE State = Sched.WaitForJob(nJob, 120);
    // With abort-job the job passes through stopped on its way to aborted.
    ASSERT_TRUE(State.nState == IPP_JSTATE_ABORTED || State.nState == IPP_JSTATE_STOPPED) << Sched.JobLog(nJob);
    EXPECT_EQ("Ribbon type mismatch!", State.strMessage) << Sched.JobLog(nJob);
    CIppPtr lpAttrs = GetPrinterAttributes("vlStateMessage");
    ASSERT_NE(nullptr, lpAttrs) << cupsLastErrorString();
    const char* lpMessage =
        ippGetString(ippFindAttribute(lpAttrs.get(), "printer-state-message", IPP_TAG_TEXT), 0, nullptr);
    EXPECT_STREQ("Ribbon type mismatch!", lpMessage) << Sched.JobLog(nJob);
}

// A queue whose device URI the virtual printer cannot take: the job stops
// with the backend's reason, not with the filter's "no response".
TEST(CBadDeviceUriTest, JobShowsTheBackendsReason) {
    VL_NEED_SCHEDULER();
    CPrivateScheduler& Sched = *CSchedulerEnvironment::Get();
    std::string strError, strOutDir;
    ASSERT_TRUE(Sched.AddQueue("vlBadUri", "vlcard/vlc50.ppd", "count=lots", &strOutDir, &strError)) << strError;
    const std::string strDocument = Sched.Root() + "/BadUri.png";
    ASSERT_TRUE(WriteDocument(strDocument, "png"));
    const int nJob = Sched.Print("vlBadUri", strDocument, 1, {}, &strError);
    ASSERT_GT(nJob, 0) << strError;
    // The backend stops the queue; the job waits in it for the URI to be put right.
    ipp_pstate_t eState = IPP_PSTATE_IDLE;
    for (int nTry = 0; nTry < 120 && eState != IPP_PSTATE_STOPPED; ++nTry) {
        usleep(500000);
        CIppPtr lpAttrs = GetPrinterAttributes("vlBadUri");
        ASSERT_NE(nullptr, lpAttrs) << cupsLastErrorString();
        eState =
            static_cast<ipp_pstate_t>(ippGetInteger(ippFindAttribute(lpAttrs.get(), "printer-state", IPP_TAG_ENUM), 0));
    }
    ASSERT_EQ(IPP_PSTATE_STOPPED, eState) << Sched.JobLog(nJob);
    const tagJOB_STATE State = Sched.WaitForJob(nJob, 0);
    EXPECT_EQ(IPP_JSTATE_PENDING, State.nState) << Sched.JobLog(nJob);
    EXPECT_EQ(0u, State.strMessage.find("Bad device URI \"vlcard:")) << State.strMessage;
    EXPECT_NE(std::string::npos, State.strMessage.find("count")) << State.strMessage;
}

// Two-sided cards the way print dialogs ask for them: "sides" (or the queue's
// Duplex default) prints the back when the job gives no PrintBackSide. The
// PDF's pages carry a dark block near their lower left corner; turned over the
// short edge, the back comes out turned by 180 degrees, the block at the top.
struct tagSIDES_CASE {
    const char* lpName;
    std::vector<std::string> vecQueueDefaults;
    std::vector<std::string> vecOptions;
    bool bBack;        // one two-sided card; else two one-sided cards
    bool bBackTurned;  // the back's block lies in its top half
};

void PrintTo(const tagSIDES_CASE& Case, std::ostream* lpOut) {
    *lpOut << Case.lpName;
}

const tagSIDES_CASE kSidesCases[] = {
    {"SidesLongEdge", {}, {"sides=two-sided-long-edge"}, true, false},
    {"SidesShortEdge", {}, {"sides=two-sided-short-edge"}, true, true},
    {"QueueDuplexDefault", {"Duplex=DuplexNoTumble"}, {}, true, false},
    {"PrintBackSideWins", {}, {"sides=two-sided-long-edge", "PrintBackSide=0"}, false, false},
};

using CSidesTest = CSchedulerCaseTest<tagSIDES_CASE>;

TEST_P(CSidesTest, TwoSidedChoicePrintsTheBack) {
    const tagSIDES_CASE& c = GetParam();
    tagJOB_RUN Run;
    ASSERT_NO_FATAL_FAILURE(
        RunJob(c.lpName, "vlcard/vlc50.ppd", "ribbon=0x01", c.vecQueueDefaults, "pdf", 1, c.vecOptions, &Run));
    ASSERT_EQ(IPP_JSTATE_COMPLETED, Run.State.nState) << Run.State.strMessage;
    const nlohmann::json& jCards = Run.jReport["jobs"];
    ASSERT_EQ(c.bBack ? 1u : 2u, jCards.size());
    for (const nlohmann::json& jCard : jCards) {
        EXPECT_EQ(c.bBack ? 2 : 1, jCard["sides"].get<int>());
        for (const char* lpSide : {"front", "back"}) {
            if (!jCard["pictures"].contains(lpSide))
                continue;
            SCOPED_TRACE(lpSide);
            tagPICTURE Preview;
            ASSERT_TRUE(ReadPng(Run.strJobDir + "/" + jCard["pictures"][lpSide].get<std::string>(), &Preview));
            const tagPIXEL_BOX& Dark = MeasurePicture(Preview).Dark;
            ASSERT_GE(Dark.nTop, 0) << "no dark block";
            const bool bTurned = std::string(lpSide) == "back" && c.bBackTurned;
            const bool bInTopHalf = Dark.nTop + Dark.nBottom < Preview.nHeight;
            const bool bInLeftHalf = Dark.nLeft + Dark.nRight < Preview.nWidth;
            EXPECT_EQ(bTurned, bInTopHalf) << Dark.nTop << ".." << Dark.nBottom;
            EXPECT_EQ(!bTurned, bInLeftHalf) << Dark.nLeft << ".." << Dark.nRight;
        }
    }
}

// What a queue tells print dialogs: two-sided printing and monochrome.
TEST(CQueueAttributesTest, OffersTwoSidedAndMonochrome) {
    VL_NEED_SCHEDULER();
    std::string strError, strOutDir;
    ASSERT_TRUE(CSchedulerEnvironment::Get()->AddQueue("vlAttributes", "vlcard/vlc50.ppd", "ribbon=0x01", &strOutDir,
                                                       &strError))
        << strError;
    CIppPtr lpReply = GetPrinterAttributes("vlAttributes");
    ASSERT_NE(nullptr, lpReply) << cupsLastErrorString();
    const struct {
        const char* lpAttr;
        const char* lpValue;
    } kWanted[] = {
        {"sides-supported", "two-sided-long-edge"},
        {"sides-supported", "two-sided-short-edge"},
        {"print-color-mode-supported", "monochrome"},
        {"print-color-mode-supported", "color"},
    };
    for (const auto& w : kWanted) {
        ipp_attribute_t* lpAttr = ippFindAttribute(lpReply.get(), w.lpAttr, IPP_TAG_KEYWORD);
        ASSERT_NE(nullptr, lpAttr) << w.lpAttr;
        EXPECT_TRUE(ippContainsString(lpAttr, w.lpValue)) << w.lpAttr << " " << w.lpValue;
    }
}

// Monochrome prints grey through the colour panels: the picture's channels
// stay together, while the same job in colour keeps them apart.
struct tagCOLOUR_MODE_CASE {
    const char* lpName;
    std::vector<std::string> vecOptions;
    bool bGrey;
};

void PrintTo(const tagCOLOUR_MODE_CASE& Case, std::ostream* lpOut) {
    *lpOut << Case.lpName;
}

const tagCOLOUR_MODE_CASE kColourModeCases[] = {
    {"Monochrome", {"print-color-mode=monochrome"}, true},
    {"GrayColorModel", {"ColorModel=Gray"}, true},
    {"Colour", {"print-color-mode=color"}, false},
};

using CColourModeTest = CSchedulerCaseTest<tagCOLOUR_MODE_CASE>;

TEST_P(CColourModeTest, MonochromePrintsGrey) {
    const tagCOLOUR_MODE_CASE& c = GetParam();
    tagJOB_RUN Run;
    ASSERT_NO_FATAL_FAILURE(
        RunJob(c.lpName, "vlcard/vlc50.ppd", "ribbon=0x01", {}, "gradient.png", 1, c.vecOptions, &Run));
    tagPICTURE Preview;
    ASSERT_NO_FATAL_FAILURE(ReadFrontPreview(Run, &Preview));
    const double dSpread = MeasurePicture(Preview).dSpread;
    if (c.bGrey)
        EXPECT_LT(dSpread, 12.0);
    else
        EXPECT_GT(dSpread, 40.0);
}

// Where the picture lands on the card. The image prefilter makes a photo of
// another shape than the card into a page only as large as the picture and
// says where it belongs; the card shows it there, white around it, and no
// edge pixels repeated into the card. A page that fills the card is printed
// out to the head's edges (bleed), as a Letter PDF scaled onto the card is.
struct tagPLACE_CASE {
    const char* lpName;
    const char* lpDocument;
    std::vector<std::string> vecOptions;
    tagPIXEL_BOX Box;  // the picture on the preview (head width 672, card columns 17 to 654)
};

void PrintTo(const tagPLACE_CASE& Case, std::ostream* lpOut) {
    *lpOut << Case.lpName;
}

// The card's 638 columns start at column 17 of the head; its rows at 0.
const tagPLACE_CASE kPlaceCases[] = {
    // fitted to the card's width, centred top to bottom
    {"PortraitPng", "portrait.png", {}, {17, 132, 653, 878}},
    {"PortraitJpeg", "portrait.jpg", {}, {17, 132, 653, 878}},
    // turned to the card's shape, fitted to its height, centred across
    {"LandscapePng", "landscape.png", {}, {20, 0, 650, 1010}},
    {"LandscapeJpeg", "landscape.jpg", {}, {20, 0, 650, 1010}},
    {"SquarePng", "square.png", {}, {17, 187, 653, 823}},
    {"SquareJpeg", "square.jpg", {}, {17, 187, 653, 823}},
    // filling the card: a full-card page
    {"PortraitFill", "portrait.png", {"print-scaling=fill"}, {0, 0, 671, 1010}},
    {"LetterPdf", "letter.pdf", {}, {0, 94, 671, 917}},
};

using CPlaceTest = CSchedulerCaseTest<tagPLACE_CASE>;

TEST_P(CPlaceTest, PictureLandsWhereThePrefilterPutIt) {
    const tagPLACE_CASE& c = GetParam();
    tagJOB_RUN Run;
    ASSERT_NO_FATAL_FAILURE(
        RunJob(c.lpName, "vlcard/vlc50.ppd", "ribbon=0x01", {}, c.lpDocument, 1, c.vecOptions, &Run));
    tagPICTURE Preview;
    ASSERT_NO_FATAL_FAILURE(ReadFrontPreview(Run, &Preview));
    const tagPREVIEW_STATS Stats = MeasurePicture(Preview);
    constexpr int kSlack = 3;  // dots of rounding in the prefilter
    EXPECT_NEAR(c.Box.nLeft, Stats.Picture.nLeft, kSlack);
    EXPECT_NEAR(c.Box.nTop, Stats.Picture.nTop, kSlack);
    EXPECT_NEAR(c.Box.nRight, Stats.Picture.nRight, kSlack);
    EXPECT_NEAR(c.Box.nBottom, Stats.Picture.nBottom, kSlack);
    // The box holds the red picture only: no white streaks, no other colour.
    EXPECT_GT(Stats.aBoxMean[0] - Stats.aBoxMean[2], 60.0)
        << Stats.aBoxMean[0] << " " << Stats.aBoxMean[1] << " " << Stats.aBoxMean[2];
}

// One `lp -d card ...` line of the README: copies, options and the file.
struct tagREADME_EXAMPLE {
    std::string strLine;
    int nCopies = 1;
    std::vector<std::string> vecOptions;
    std::string strFile;
};

std::vector<tagREADME_EXAMPLE> ReadmeExamples() {
    std::vector<tagREADME_EXAMPLE> vecExamples;
    std::ifstream File(VL_SOURCE_DIR "/README.md");
    std::string strLine;
    while (std::getline(File, strLine)) {
        if (strLine.compare(0, 11, "lp -d card ") != 0)
            continue;
        tagREADME_EXAMPLE Example;
        Example.strLine = strLine.substr(0, strLine.find('#'));
        std::istringstream Words(Example.strLine.substr(11));
        std::string strWord;
        while (Words >> strWord) {
            if (strWord == "-n" && Words >> strWord)
                Example.nCopies = atoi(strWord.c_str());
            else if (strWord == "-o" && Words >> strWord)
                Example.vecOptions.push_back(strWord);
            else
                Example.strFile = strWord;
        }
        vecExamples.push_back(Example);
    }
    return vecExamples;
}

// The share of 16 x 16 blocks of the card's front that are neither blank nor
// solid: high for a photo in error-diffused resin, low for a hard threshold.
double HalftoneShare(const tagPICTURE& Preview) {
    int nBlocks = 0, nMixed = 0;
    for (int y0 = 0; y0 + 16 <= std::min(Preview.nHeight, kCardHeight); y0 += 16)
        for (int x0 = 17; x0 + 16 <= 17 + kCardWidth; x0 += 16) {
            int nDark = 0;
            for (int y = y0; y < y0 + 16; ++y)
                for (int x = x0; x < x0 + 16; ++x)
                    nDark += Preview.vecRgb[3 * (static_cast<size_t>(y) * Preview.nWidth + x)] < 128 ? 1 : 0;
            ++nBlocks;
            nMixed += nDark > 25 && nDark < 230 ? 1 : 0;
        }
    return nBlocks > 0 ? static_cast<double>(nMixed) / nBlocks : 0;
}

// Every `lp` example of the README prints through the scheduler, on a
// virtual printer holding the ribbon the example names; a photo on a
// black-only ribbon comes out as a halftone picture. The example the README
// gave before (colour left on) is the control: a hard threshold.
TEST(CReadmeTest, EveryLpExamplePrints) {
    VL_NEED_SCHEDULER();
    const std::vector<tagREADME_EXAMPLE> vecExamples = ReadmeExamples();
    ASSERT_GE(vecExamples.size(), 4u) << "no lp examples found in README.md";
    const std::map<std::string, std::string> kDocumentOf = {
        {"card.pdf", "pdf"}, {"badge.pdf", "pdf"}, {"photo.png", "gradient.png"}, {"photo.jpg", "gradient.jpg"}};
    std::vector<tagREADME_EXAMPLE> vecRuns = vecExamples;
    tagREADME_EXAMPLE Control;
    Control.strLine = "old KO example";
    Control.vecOptions = {"RibbonType=KO", "CardBrightness=20"};
    Control.strFile = "photo.png";
    vecRuns.push_back(Control);
    for (size_t i = 0; i < vecRuns.size(); ++i) {
        const tagREADME_EXAMPLE& e = vecRuns[i];
        SCOPED_TRACE(e.strLine);
        ASSERT_EQ(1u, kDocumentOf.count(e.strFile)) << "a document for " << e.strFile;
        std::string strRibbon = "YMCKO";
        for (const std::string& strOption : e.vecOptions)
            if (strOption.compare(0, 11, "RibbonType=") == 0)
                strRibbon = strOption.substr(11);
        const char* lpDevice = strRibbon == "K" ? "ribbon=0x02" : (strRibbon == "KO" ? "ribbon=0x07" : "ribbon=0x01");
        tagJOB_RUN Run;
        ASSERT_NO_FATAL_FAILURE(RunJob("Readme" + std::to_string(i), "vlcard/vlc50.ppd", lpDevice, {},
                                       kDocumentOf.at(e.strFile).c_str(), e.nCopies, e.vecOptions, &Run));
        ASSERT_EQ(IPP_JSTATE_COMPLETED, Run.State.nState) << Run.State.strMessage;
        EXPECT_GE(Run.jReport["jobs"].size(), static_cast<size_t>(e.nCopies));
        EXPECT_TRUE(Run.jReport["errors"].empty()) << Run.jReport["errors"].dump(1);
        if (strRibbon == "YMCKO" || e.strFile.compare(0, 6, "photo.") != 0)
            continue;
        tagPICTURE Preview;
        ASSERT_TRUE(
            ReadPng(Run.strJobDir + "/" + Run.jReport["jobs"][0]["pictures"]["front"].get<std::string>(), &Preview));
        const double dShare = HalftoneShare(Preview);
        if (&e == &vecRuns.back())
            EXPECT_LT(dShare, 0.15) << "the control is a hard threshold";
        else
            EXPECT_GT(dShare, 0.5);
    }
}

template <typename T>
std::string CaseName(const testing::TestParamInfo<T>& Info) {
    return Info.param.lpName;
}

INSTANTIATE_TEST_SUITE_P(Jobs, CSchedulerTest, testing::ValuesIn(kPrintCases), CaseName<tagPRINT_CASE>);
INSTANTIATE_TEST_SUITE_P(Adjustments, CAdjustOnceTest, testing::ValuesIn(kAdjustCases), CaseName<tagADJUST_CASE>);
INSTANTIATE_TEST_SUITE_P(Sides, CSidesTest, testing::ValuesIn(kSidesCases), CaseName<tagSIDES_CASE>);
INSTANTIATE_TEST_SUITE_P(ColourModes, CColourModeTest, testing::ValuesIn(kColourModeCases),
                         CaseName<tagCOLOUR_MODE_CASE>);
INSTANTIATE_TEST_SUITE_P(Placement, CPlaceTest, testing::ValuesIn(kPlaceCases), CaseName<tagPLACE_CASE>);
INSTANTIATE_TEST_SUITE_P(Models, CModelTest, testing::ValuesIn(kModelCases), CaseName<tagMODEL_CASE>);

}  // namespace
