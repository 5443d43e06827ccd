// vlcard: CUPS backend for the virtual card printer. CUPS runs it with the
// job's command stream (the filter's output) on standard input or in the
// file argument; the printer's replies go back to the filter through the
// back channel. The device URI names the output folder and the printer's
// state and faults:
//
//   vlcard:/var/spool/vlcard?ribbon=0x01&count=100&cal=2:-10,10,1000,5
//
// Each job writes its report and pictures to <folder>/job-<job id>/, readable
// by the owner (lp) and the folder's group only: card pictures are personal
// data. Without arguments it lists itself, as every CUPS backend does.
#include <cups/backend.h>
#include <cups/cups.h>
#include <cups/sidechannel.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "VpOptions.h"
#include "VpOutDir.h"
#include "VpPrinter.h"
#include "VpSession.h"

namespace {

// Set by SIGTERM, which the scheduler sends when the job is cancelled. Like
// CUPS's own backends, a backend fed by the filter (standard input) still
// takes what the filter sends to close the printer's job, until the stream
// ends or stays quiet for kCancelDrainMs; then it writes the report of what
// came.
volatile sig_atomic_t g_bCancelled = 0;

void OnTerm(int) {
    g_bCancelled = 1;
}

constexpr uint64_t kCancelDrainMs = 5000;

// A job the backend cannot take (bad device URI, output folder not usable).
// The back channel is closed at once: the filter, which waits for the
// printer's first answer for as long as it takes, then sees that no printer
// will ever answer and ends with its own error. The backend reads the job's
// data to its end first, so that its own reason is the last message the job
// shows.
int RefuseJob(const std::string& strMessage, bool bDrainInput) {
    fprintf(stderr, "ERROR: %s\n", strMessage.c_str());
    close(3);
    if (bDrainInput) {
        char szBuffer[65536];
        ssize_t nRead;
        while (!g_bCancelled && ((nRead = read(0, szBuffer, sizeof(szBuffer))) > 0 || (nRead < 0 && errno == EINTR))) {}
        fprintf(stderr, "ERROR: %s\n", strMessage.c_str());
    }
    return CUPS_BACKEND_STOP;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 1) {
        // An example URI lpadmin takes as it is; its folder must be writable by lp.
        puts("direct vlcard:/var/spool/vlcard \"VL-Card Virtual Printer\" "
             "\"Virtual card printer (vlcard:/folder?options)\" \"MFG:VL;MDL:Card Virtual;CLS:PRINTER;\"");
        return CUPS_BACKEND_OK;
    }
    if (argc < 6 || argc > 7) {
        fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
        return CUPS_BACKEND_FAILED;
    }
    setbuf(stderr, nullptr);
    signal(SIGPIPE, SIG_IGN);
    // No SA_RESTART: the blocked read returns EINTR and the loop sees the flag.
    struct sigaction Action;
    memset(&Action, 0, sizeof(Action));
    Action.sa_handler = OnTerm;
    sigemptyset(&Action.sa_mask);
    sigaction(SIGTERM, &Action, nullptr);

    // Folders and files of the job: the owner and the output folder's group.
    umask(027);

    const char* lpUri = getenv("DEVICE_URI");
    if (!lpUri)
        lpUri = argv[0];
    const bool bFromStdin = argc == 6;
    tagVP_OPTIONS Options;
    std::string strOutDir, strError;
    if (!VpParseDeviceUri(lpUri, &strOutDir, &Options, &strError))
        return RefuseJob("Bad device URI \"" + std::string(lpUri) + "\": " + strError, bFromStdin);
    // Job ids are numbers; anything else is kept out of the path.
    std::string strJob = argv[1];
    if (strJob.empty() || strJob.find_first_not_of("0123456789") != std::string::npos) {
        fprintf(stderr, "ERROR: job id \"%s\" is not a number\n", argv[1]);
        return CUPS_BACKEND_FAILED;
    }
    // The output folder is the administrator's; the job's folder in it is
    // made and opened without following links, so a name planted there by
    // another user (the folder may be shared) is refused, never followed.
    const std::string strJobDir = strOutDir + "/job-" + strJob;
    CVpOutDir JobDir(strJobDir);
    if (!VpMakeFolder(strOutDir, &strError) || !JobDir.Open(&strError))
        return RefuseJob("Virtual card printer cannot write its output: " + strError, bFromStdin);

    int fdIn = 0;
    if (argc == 7) {
        fdIn = open(argv[6], O_RDONLY | O_CLOEXEC);
        if (fdIn < 0) {
            fprintf(stderr, "ERROR: cannot open %s: %s\n", argv[6], strerror(errno));
            return CUPS_BACKEND_FAILED;
        }
    }

    fprintf(stderr, "STATE: +connecting-to-device\n");
    CVpPrinter Printer(Options, strJobDir);
    fprintf(stderr, "STATE: -connecting-to-device\n");
    const int nServe = VpServe(
        &Printer, fdIn,
        [](const uint8_t* lpData, size_t nLen) {
            size_t nDone = 0;
            while (nDone < nLen) {
                const ssize_t nWritten =
                    cupsBackChannelWrite(reinterpret_cast<const char*>(lpData) + nDone, nLen - nDone, 10.0);
                if (nWritten <= 0)
                    return false;
                nDone += static_cast<size_t>(nWritten);
            }
            return true;
        },
        Options.dwSlowMs, &g_bCancelled, fdIn == 0 ? kCancelDrainMs : 0);
    if (fdIn != 0)
        close(fdIn);
    const bool bWritten = Printer.Finish(&strError);
    if (nServe != 0)
        fprintf(stderr, "ERROR: reading the job failed: %s\n", strerror(nServe));
    if (!bWritten)
        fprintf(stderr, "ERROR: %s\n", strError.c_str());
    // The scheduler shows every INFO line as the printer's state message. The
    // summary is one only when the job went through or was cancelled; after
    // a failure the filter's reason stays there, and the summary goes to the
    // log only.
    const bool bShown = g_bCancelled || (nServe == 0 && bWritten && Printer.PrintedCleanly());
    fprintf(stderr, "%s: virtual card printer: %u card(s) printed%s, report in %s/report.json\n",
            bShown ? "INFO" : "DEBUG", Printer.CardsPrinted(), g_bCancelled ? " before the job was cancelled" : "",
            strJobDir.c_str());
    if (g_bCancelled)
        return CUPS_BACKEND_OK;
    if (Printer.IsClosed())
        return CUPS_BACKEND_FAILED;
    return (nServe == 0 && bWritten) ? CUPS_BACKEND_OK : CUPS_BACKEND_FAILED;
}
