// commandtovlcard: the CUPS command filter of the ID-card printer. CUPS runs
// it for command documents (application/vnd.cups-command: the web
// interface's "Query Printer for Supply Levels" and "Print Self-Test Page",
// or a command file sent with lp) and for its own test page banner.
//
//   ReportLevels       asks the printer for its state, ribbon and prints left
//                      and reports them as a job does (ATTR: marker-*,
//                      STATE: +/-reason), without printing
//   PrintSelfTestPage  prints the test card as one job of the raster filter
//
// Other commands are ignored with a DEBUG: line. The printer's bytes go to
// standard output and its replies come from the back channel, as for the
// raster filter.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <cups/ppd.h>

#include "CStatusReporter.h"
#include "CommandFile.h"
#include "JobSettings.h"
#include "OneJob.h"
#include "RasterFilter.h"
#include "TestCard.h"
#include "Util0.h"

#ifndef VL_DRIVER_VERSION
#define VL_DRIVER_VERSION "unknown"
#endif

// The PPD functions are marked deprecated by CUPS; they are still how a
// filter reads its printer's PPD.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

// How long the filter waits at its end for the spooler to read its lines.
constexpr uint64_t kStatusReadLimitMs = 5000;

// Reads the document from lpPath, or standard input when null, up to one
// byte more than a command file may hold. False with the reason printed.
bool ReadDocument(const char* lpPath, std::string* lpText) {
    FILE* lpFile = lpPath != nullptr ? fopen(lpPath, "rb") : stdin;
    if (lpFile == nullptr) {
        fprintf(stderr, "ERROR: Unable to open the command file: %s\n", strerror(errno));
        return false;
    }
    char ach[4096];
    size_t n;
    while (lpText->size() <= CCommandFile::kMaxBytes && (n = fread(ach, 1, sizeof(ach), lpFile)) > 0)
        lpText->append(ach, n);
    const bool bFailed = ferror(lpFile) != 0;
    if (lpPath != nullptr)
        fclose(lpFile);
    if (bFailed) {
        fputs("ERROR: Unable to read the command file.\n", stderr);
        return false;
    }
    return true;
}

// The printer's model as its PPD names it.
std::string ModelName() {
    std::string strModel = "unknown model";
    const char* lpPath = getenv("PPD");
    ppd_file_t* lpPpd = lpPath != nullptr && lpPath[0] != '\0' ? ppdOpenFile(lpPath) : nullptr;
    if (lpPpd != nullptr) {
        if (lpPpd->nickname != nullptr && lpPpd->nickname[0] != '\0')
            strModel = lpPpd->nickname;
        ppdClose(lpPpd);
    }
    return strModel;
}

// ReportLevels: the printer's state and ribbon through the job engine's
// query, reported by the job's status reporter. A printer that does not
// answer, or whose answers cannot be read, fails the command with its
// reason; a printer condition found (an alert, a ribbon that is used up) is
// the answer the command asked for: its reason and text are reported and the
// command succeeds. The ribbon's type is reported, not judged: a mismatch
// reason a job left stays until a job finds the ribbon fits.
int ReportLevels(const char* lpOptions) {
    const CVlTraceScope TraceScope;
    tagVORLA_JOB_PROPERTY_CUPS JobProp;
    memset(&JobProp, 0, sizeof(JobProp));
    if (!GetUISettings(lpOptions, &JobProp, &g_bCancelled)) {
        fputs("ERROR: The job's options cannot be read.\n", stderr);
        return 1;
    }
    if (g_bCancelled)
        return 0;
    COneJob Job;
    CStatusReporter Status(stderr, &g_bCancelled, getenv("PRINTER_STATE_REASONS"), getenv("PPD"));
    Status.LeaveRibbonTypeToJobs();
    Job.SetEvents(&Status);
    fputs("INFO: Asking the printer for its state and ribbon\n", stderr);
    const uint64_t dwRet = Job.QueryPrinterState(&JobProp);
    MYTRACE("ReportLevels(), QueryPrinterState() return 0x%08X,\n", static_cast<unsigned>(dwRet));
    if (dwRet == ONEJOB_CANCELLED || g_bCancelled)
        return 0;
    Status.OnJobEnd(dwRet);
    int nExit = 0;
    if (dwRet != 0) {
        char szMsg[256];
        memset(szMsg, 0, sizeof(szMsg));
        VlJobErrorText(dwRet, szMsg);
        const char* lpReason = CStatusReporter::ReasonOf(dwRet);
        const bool bNoAnswer = lpReason != nullptr && strcmp(lpReason, "offline-error") == 0;
        fprintf(stderr, "%s: %s\n", bNoAnswer ? "ERROR" : "WARNING", szMsg[0] != '\0' ? szMsg : "Printer error.");
        nExit = bNoAnswer ? 1 : 0;
    }
    Status.WaitUntilRead(kStatusReadLimitMs);
    return nExit;
}

// PrintSelfTestPage: the test card as a raster stream in memory, printed by
// the raster filter's own run with the job's options on top of the test
// card's (CTestCard::kJobOptions).
int PrintTestCard(char* argv[]) {
    const CTestCard Card({ModelName(), VL_DRIVER_VERSION, CTestCard::Now()});
    const int fd = memfd_create("vlcard-test-card", MFD_CLOEXEC);
    if (fd < 0 || !Card.WriteRaster(fd, CUPS_RASTER_WRITE) || lseek(fd, 0, SEEK_SET) != 0) {
        fprintf(stderr, "ERROR: The test card cannot be made: %s\n", strerror(errno));
        if (fd >= 0)
            close(fd);
        return 1;
    }
    fputs("INFO: Printing the test card\n", stderr);
    std::string strOptions = std::string(CTestCard::kJobOptions) + " " + argv[5];
    char* apArgs[7] = {argv[0], argv[1], argv[2], argv[3], argv[4], &strOptions[0], nullptr};
    return VlRunRasterFilter(6, apArgs, fd);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 6 || argc > 7) {
        fprintf(stderr, "Usage: %s job user title copies options [filename]\n",
                argc > 0 && argv[0] != nullptr ? argv[0] : "commandtovlcard");
        return 1;
    }
    VlPrepareFilterProcess();
    std::string strText;
    if (!ReadDocument(argc == 7 ? argv[6] : nullptr, &strText))
        return 1;
    const CCommandFile File(strText);
    switch (File.Kind()) {
    case CCommandFile::KIND_UNKNOWN:
        fputs(strText.size() > CCommandFile::kMaxBytes ? "ERROR: The command file is larger than 64 KiB.\n"
                                                       : "ERROR: The document is not a CUPS command file.\n",
              stderr);
        return 1;
    case CCommandFile::KIND_BANNER:
        // A banner sheet on an ID card would spoil a blank card and a print
        // of the ribbon.
        fputs("INFO: Banner pages are not printed on cards.\n", stderr);
        return 0;
    default: break;
    }
    int nExit = 0;
    for (const std::string& strCommand : File.Commands()) {
        if (g_bCancelled)
            break;
        int nRet = 0;
        if (strCommand == "ReportLevels")
            nRet = ReportLevels(argv[5]);
        else if (strCommand == "PrintSelfTestPage")
            nRet = PrintTestCard(argv);
        else
            fprintf(stderr, "DEBUG: Unknown command \"%s\" ignored.\n", strCommand.c_str());
        if (nExit == 0)
            nExit = nRet;
    }
    return nExit;
}
