// The command filter through a private cupsd: command documents sent with lp
// and with the IPP Print-Job that CUPS's web interface sends for its
// Maintenance menu, CUPS's own test page, and the queue's marker-* and
// printer-state-reasons read back with ipptool, as a user reads them.
// Runs as root (cupsd runs only root-owned filters).
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "CListeningPrinter.h"
#include "CSchedulerEnvironment.h"
#include "VlTestFiles.h"

namespace {

testing::Environment* const kEnvironment = testing::AddGlobalTestEnvironment(new CSchedulerEnvironment);

const char kCommandFormat[] = "application/vnd.cups-command";

// The ipptool URI of a queue, through the scheduler's socket.
std::string QueueUri(const std::string& strQueue) {
    std::string strHost;
    for (char ch : CSchedulerEnvironment::Get()->Socket())
        strHost += ch == '/' ? std::string("%2F") : std::string(1, ch);
    return "ipp://" + strHost + "/printers/" + strQueue;
}

// The queue's attributes as `ipptool get-printer-attributes` shows them.
std::string PrinterAttributes(const std::string& strQueue) {
    const tagCOMMAND_RESULT Ipp =
        VlRunCommand({"ipptool", "-tv", QueueUri(strQueue), "/usr/share/cups/ipptool/get-printer-attributes.test"});
    return "exit " + std::to_string(Ipp.nExit) + "\n" + Ipp.strOutput;
}

// Writes a command file with the given commands; returns its path.
std::string WriteCommandFile(const std::string& strName, const std::vector<std::string>& vecCommands) {
    std::string strText = "#CUPS-COMMAND\n";
    for (const std::string& str : vecCommands)
        strText += str + "\n";
    const std::string strPath = CSchedulerEnvironment::Get()->Root() + "/" + strName + ".cmd";
    EXPECT_TRUE(WriteFileBytes(strPath, std::vector<uint8_t>(strText.begin(), strText.end())));
    return strPath;
}

// The id of the queue's newest job, as the Print-Job of ipptool leaves no id to read.
int LastJobId(const std::string& strQueue) {
    cups_job_t* lpJobs = nullptr;
    const int nJobs = cupsGetJobs(&lpJobs, strQueue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    int nLast = 0;
    for (int n = 0; n < nJobs; ++n)
        nLast = std::max(nLast, lpJobs[n].id);
    cupsFreeJobs(nJobs, lpJobs);
    return nLast;
}

// Sends a file with ipptool's Print-Job as CUPS's web interface does, with
// the given document format (empty: typed by the scheduler); returns the
// job id.
int IppPrintJob(const std::string& strQueue, const std::string& strFile, const std::string& strFormat) {
    std::vector<std::string> vecArgs = {"ipptool", "-tv", "-f", strFile};
    if (!strFormat.empty())
        vecArgs.insert(vecArgs.end(), {"-d", "filetype=" + strFormat});
    vecArgs.insert(vecArgs.end(), {QueueUri(strQueue), VL_SOURCE_DIR "/tests/cups/ipp/print-job-as-web.test"});
    const tagCOMMAND_RESULT Ipp = VlRunCommand(vecArgs);
    EXPECT_EQ(0, Ipp.nExit) << Ipp.strOutput;
    return Ipp.nExit == 0 ? LastJobId(strQueue) : 0;
}

// A ReportLevels query on a queue whose printer is in the given state, and
// what the queue shows afterwards.
struct tagQUERY_CASE {
    const char* lpName;
    const char* lpDeviceOptions;          // the virtual printer, in its device URI
    bool bFails;                          // the command job fails (else it completes)
    const char* lpJobMessage;             // its message, or nullptr
    std::vector<std::string> vecPresent;  // in the queue's attributes afterwards
    std::vector<std::string> vecAbsent;   // not in them
};

const tagQUERY_CASE kQueryCases[] = {
    {"Ready",
     "ribbon=0x01&count=42",
     false,
     nullptr,
     {"marker-names (nameWithoutLanguage) = YMCKO ribbon", "marker-message (textWithoutLanguage) = 42 prints left",
      "marker-levels (integer) = -3"},
     {"-error", "marker-supply-low-warning"}},
    {"FewPrintsLeft",
     "ribbon=0x01&count=3",
     false,
     nullptr,
     {"marker-message (textWithoutLanguage) = 3 prints left", "marker-supply-low-warning"},
     {"-error"}},
    // The ribbon is used up: the printer raises its alert at 0.
    {"OutOfRibbon",
     "ribbon=0x01&count=0&alert=0x00080103",
     false,
     "Out of ribbon!",
     {"marker-message (textWithoutLanguage) = 0 prints left", "marker-levels (integer) = 0",
      "marker-supply-empty-error"},
     {}},
    // A black ribbon in a queue made for YMCKO: the query names the ribbon
    // and leaves judging it to the jobs.
    {"OtherRibbon",
     "ribbon=0x02&count=80",
     false,
     nullptr,
     {"marker-names (nameWithoutLanguage) = K ribbon", "marker-message (textWithoutLanguage) = 80 prints left"},
     {"-error"}},
    {"CardJam",
     "ribbon=0x01&count=20&alert=0x00030000",
     false,
     "Card jam in card path.",
     {"media-jam-error", "marker-message (textWithoutLanguage) = 20 prints left"},
     {}},
    // No reply to the status query: the command fails with the reason a
    // job gives.
    {"SilentPrinter", "noreply=0x0400", true, "Printer has no response.", {"offline-error"}, {"marker-message"}},
};

class CReportLevelsTest : public testing::TestWithParam<tagQUERY_CASE> {};

}  // namespace

TEST_P(CReportLevelsTest, QueueShowsThePrinterWithoutPrinting) {
    VL_NEED_SCHEDULER();
    const tagQUERY_CASE& Case = GetParam();
    CPrivateScheduler& Sched = *CSchedulerEnvironment::Get();
    const std::string strQueue = std::string("vlq") + Case.lpName;
    std::string strOutDir, strError;
    ASSERT_TRUE(Sched.AddQueue(strQueue, "vlcard/vlc50.ppd", Case.lpDeviceOptions, &strOutDir, &strError)) << strError;
    ASSERT_EQ(0, VlRunCommand({"lpadmin", "-p", strQueue, "-o", "printer-error-policy=abort-job"}).nExit);
    // Before any job the queue knows nothing of the ribbon.
    EXPECT_EQ(std::string::npos, PrinterAttributes(strQueue).find("marker-message"));

    const std::string strFile = WriteCommandFile(strQueue, {"ReportLevels"});
    const int nJob = Sched.Print(strQueue, strFile, 1, {std::string("document-format=") + kCommandFormat}, &strError);
    ASSERT_GT(nJob, 0) << strError;
    const tagJOB_STATE State = Sched.WaitForJob(nJob, 120);
    // With abort-job a failed job passes through stopped on its way to aborted.
    if (Case.bFails) {
        EXPECT_TRUE(State.nState == IPP_JSTATE_ABORTED || State.nState == IPP_JSTATE_STOPPED) << State.nState << "\n"
                                                                                              << Sched.JobLog(nJob);
    } else {
        EXPECT_EQ(IPP_JSTATE_COMPLETED, State.nState) << State.strMessage << "\n" << Sched.JobLog(nJob);
    }
    if (Case.lpJobMessage) {
        EXPECT_EQ(Case.lpJobMessage, State.strMessage) << Sched.JobLog(nJob);
    }

    const std::string strAttributes = PrinterAttributes(strQueue);
    for (const std::string& strWant : Case.vecPresent)
        EXPECT_NE(std::string::npos, strAttributes.find(strWant)) << strWant << "\n" << strAttributes;
    for (const std::string& strNot : Case.vecAbsent)
        EXPECT_EQ(std::string::npos, strAttributes.find(strNot)) << strNot << "\n" << strAttributes;
    // Nothing was printed: the printer saw no printer job.
    const nlohmann::json j = nlohmann::json::parse(
        ReadFileText(strOutDir + "/job-" + std::to_string(nJob) + "/report.json"), nullptr, false);
    if (j.is_object()) {
        EXPECT_EQ(0, j["copies"]) << j.dump();
    }
}

INSTANTIATE_TEST_SUITE_P(Query, CReportLevelsTest, testing::ValuesIn(kQueryCases),
                         [](const testing::TestParamInfo<tagQUERY_CASE>& Info) { return Info.param.lpName; });

// A ribbon mismatch a job found stays on the queue after a query (which
// has no ribbon type of its own), until a job finds the ribbon fits.
TEST(CCommandFilterTest, QueryLeavesTheRibbonMismatchToTheJobs) {
    VL_NEED_SCHEDULER();
    CPrivateScheduler& Sched = *CSchedulerEnvironment::Get();
    std::string strOutDir, strError;
    ASSERT_TRUE(Sched.AddQueue("vlmismatch", "vlcard/vlc50.ppd", "ribbon=0x02&count=40", &strOutDir, &strError))
        << strError;
    ASSERT_EQ(0, VlRunCommand({"lpadmin", "-p", "vlmismatch", "-o", "printer-error-policy=abort-job"}).nExit);
    const std::string strTest = WriteCommandFile("mismatch-test", {"PrintSelfTestPage"});
    const std::string strLevels = WriteCommandFile("mismatch-levels", {"ReportLevels"});
    const struct {
        std::string strFile;
        std::vector<std::string> vecOptions;
        bool bMismatch;  // the reason shows afterwards
    } kSteps[] = {
        // The test card job finds that the K ribbon does not fit YMCKO.
        {strTest, {"RibbonType=YMCKO"}, true},
        // The query keeps the reason.
        {strLevels, {}, true},
        // A job that fits clears it; the query after it does not set it.
        {strTest, {"RibbonType=K", "PrintYMCFront=0", "PrintYMCBack=0"}, false},
        {strLevels, {}, false},
    };
    for (const auto& Step : kSteps) {
        std::vector<std::string> vecOptions = Step.vecOptions;
        vecOptions.push_back(std::string("document-format=") + kCommandFormat);
        const int nJob = Sched.Print("vlmismatch", Step.strFile, 1, vecOptions, &strError);
        ASSERT_GT(nJob, 0) << strError;
        Sched.WaitForJob(nJob, 180);
        const std::string strAttributes = PrinterAttributes("vlmismatch");
        EXPECT_EQ(Step.bMismatch, strAttributes.find("com.vlcard-ribbon-mismatch-error") != std::string::npos)
            << Step.strFile << "\n"
            << strAttributes << Sched.JobLog(nJob);
        EXPECT_NE(std::string::npos, strAttributes.find("marker-names (nameWithoutLanguage) = K ribbon"))
            << strAttributes;
    }
}

// A network printer keeps its ribbon from job to job: the levels the queue
// shows match the printer's count before any card, right after a card and
// after the next query; an unknown command changes nothing.
TEST(CCommandFilterTest, LevelsFollowTheNetworkPrintersCount) {
    VL_NEED_SCHEDULER();
    CPrivateScheduler& Sched = *CSchedulerEnvironment::Get();
    const std::string strDir = Sched.Root() + "/netlevels";
    ASSERT_EQ(0, VlRunCommand({"mkdir", "-p", strDir}).nExit);
    CListeningPrinter Printer;
    std::string strError;
    ASSERT_TRUE(Printer.Start(VL_VPRINTER_RUNNER, strDir + "/out", {"--count=50"}, &strError)) << strError;
    ASSERT_EQ(0, VlRunCommand({"lpadmin", "-p", "vlnet", "-E", "-v", Printer.Uri(), "-m", "vlcard/vlc50.ppd"}).nExit);

    // The web interface's "Query Printer for Supply Levels".
    int nJob = IppPrintJob("vlnet", WriteCommandFile("levels", {"ReportLevels"}), kCommandFormat);
    ASSERT_GT(nJob, 0);
    EXPECT_EQ(IPP_JSTATE_COMPLETED, Sched.WaitForJob(nJob, 120).nState) << Sched.JobLog(nJob);
    EXPECT_NE(std::string::npos,
              PrinterAttributes("vlnet").find("marker-message (textWithoutLanguage) = 50 prints left"));

    // A two-sided card uses two prints; the queue shows 48 once the job ends.
    const std::string strRaster = strDir + "/card.ras";
    ASSERT_EQ(0, VlRunCommand({VL_VPRINTER_SAMPLE, strRaster}).nExit);
    nJob = Sched.Print("vlnet", strRaster, 1, {"PrintBackSide=1"}, &strError);
    ASSERT_GT(nJob, 0) << strError;
    EXPECT_EQ(IPP_JSTATE_COMPLETED, Sched.WaitForJob(nJob, 180).nState) << Sched.JobLog(nJob);
    EXPECT_NE(std::string::npos,
              PrinterAttributes("vlnet").find("marker-message (textWithoutLanguage) = 48 prints left"));

    // Commands it does not know are passed over; the known one still runs.
    nJob =
        IppPrintJob("vlnet", WriteCommandFile("mixed", {"Clean all", "ReportLevels", "AutoConfigure"}), kCommandFormat);
    ASSERT_GT(nJob, 0);
    EXPECT_EQ(IPP_JSTATE_COMPLETED, Sched.WaitForJob(nJob, 120).nState) << Sched.JobLog(nJob);
    EXPECT_NE(std::string::npos,
              PrinterAttributes("vlnet").find("marker-message (textWithoutLanguage) = 48 prints left"));
    EXPECT_EQ(0, Printer.Stop());

    // Three connections; cards only in the second.
    for (int n = 1; n <= 3; ++n) {
        const nlohmann::json j = nlohmann::json::parse(
            ReadFileText(strDir + "/out/job-" + std::to_string(n) + "/report.json"), nullptr, false);
        ASSERT_TRUE(j.is_object()) << "connection " << n;
        EXPECT_EQ(n == 2 ? 1 : 0, j["copies"]) << j.dump();
    }
}

// "Print Test Page" sends CUPS's test page banner; "Print Self-Test Page"
// the command. Both print the driver's test card: one card, front and back,
// black resin on both sides, the overcoat on the back.
TEST(CCommandFilterTest, TestPagePrintsTheTestCard) {
    VL_NEED_SCHEDULER();
    CPrivateScheduler& Sched = *CSchedulerEnvironment::Get();
    std::string strOutDir, strError;
    ASSERT_TRUE(Sched.AddQueue("vltest", "vlcard/vlc50.ppd", "ribbon=0x01&count=30", &strOutDir, &strError))
        << strError;
    const struct {
        std::string strFile;
        std::string strFormat;
    } kDocuments[] = {
        {VL_CUPS_DATADIR "/data/testprint", ""},
        {WriteCommandFile("selftest", {"PrintSelfTestPage"}), kCommandFormat},
    };
    for (const auto& Document : kDocuments) {
        SCOPED_TRACE(Document.strFile);
        const int nJob = IppPrintJob("vltest", Document.strFile, Document.strFormat);
        ASSERT_GT(nJob, 0);
        EXPECT_EQ(IPP_JSTATE_COMPLETED, Sched.WaitForJob(nJob, 180).nState) << Sched.JobLog(nJob);
        const std::string strJobDir = strOutDir + "/job-" + std::to_string(nJob);
        const nlohmann::json j = nlohmann::json::parse(ReadFileText(strJobDir + "/report.json"), nullptr, false);
        ASSERT_TRUE(j.is_object()) << Sched.JobLog(nJob);
        EXPECT_EQ(1, j["copies"]) << j.dump();
        for (const char* lpPanel : {"front-black", "back-black", "back-overcoat", "front-cyan"})
            EXPECT_EQ(0, access((strJobDir + "/card-1-" + lpPanel + ".png").c_str(), R_OK)) << lpPanel;
        // The queue shows the prints left after the card.
        EXPECT_NE(std::string::npos,
                  PrinterAttributes("vltest").find("marker-message (textWithoutLanguage) = 28 prints left"));
    }
}
