// vlcard-printer-app: the card printers as an IPP Everywhere printer
// application on PAPPL. Every model with a PPD in the PPD folder is a
// driver; each job runs the card filter, as the spooler would.
//
// The application runs the installed filter as a child process for every
// job, as PAPPL's retrofit library does with classic drivers, rather than
// linking the job engine into the server. There is then one implementation
// of the job (the same cards and the same faults as under CUPS), and a
// filter that crashes or hangs ends its own job, not the server and the
// other printers' jobs. Keep it that way.
//
//   vlcard-printer-app server [-o name=value ...]
//   vlcard-printer-app add|devices|drivers|submit|status|shutdown ...
//
// Server options (-o): server-port (default 8000), listen-hostname
// (default localhost), state-directory (spool, state file, log), log-file,
// log-level, admin-group (default lpadmin), auth-service (the PAM service
// that checks administrators' passwords, default vlcard-printer-app),
// file-devices (yes lets printers write to file: URIs, for tests; default no),
// admin-socket (one more local socket, for the server's own user only).
// VLCARD_PPD_DIR and VLCARD_FILTER replace the installed PPD folder and
// filter (a build tree's, for instance); VLCARD_VPRINTER_OUT names the
// output folder of a virtual card printer whose last card the "Card
// printers" page shows.
#include <malloc.h>
#include <pappl/pappl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "AdminAuth.h"
#include "CardModel.h"
#include "CardPrinter.h"
#include "DnssdGuard.h"
#include "PageStrings.h"
#include "PdfFilter.h"
#include "PictureFilter.h"
#include "PrinterQuery.h"
#include "RequestGuard.h"
#include "SettingsPage.h"
#include "StatusPage.h"
#include "TestPage.h"

#ifndef VL_APP_PPD_DIR
#define VL_APP_PPD_DIR "/usr/share/cups/model/vlcard"
#endif
#ifndef VL_APP_FILTER
#define VL_APP_FILTER "/usr/lib/cups/filter/rastertovlcard"
#endif

namespace {

const char* const kAppName = "vlcard-printer-app";

typedef std::pair<std::vector<CCardModel>, tagAPP_PATHS> tagAPP;

std::string OptionOr(int nOptions, cups_option_t* lpOptions, const char* lpName, const std::string& strDefault) {
    const char* lpValue = cupsGetOption(lpName, nOptions, lpOptions);
    return lpValue && *lpValue ? lpValue : strDefault;
}

// The folder the server keeps its state in: -o state-directory, else
// /var/lib/vlcard-printer-app for root, else ~/.config/vlcard-printer-app.
std::string StateDirectory(int nOptions, cups_option_t* lpOptions) {
    std::string strDefault = std::string("/var/lib/") + kAppName;
    if (getuid() != 0) {
        const char* lpHome = getenv("HOME");
        strDefault = std::string(lpHome ? lpHome : "/tmp") + "/.config/" + kAppName;
    }
    return OptionOr(nOptions, lpOptions, "state-directory", strDefault);
}

pappl_loglevel_t LogLevel(const std::string& strLevel) {
    if (strLevel == "debug")
        return PAPPL_LOGLEVEL_DEBUG;
    if (strLevel == "warn")
        return PAPPL_LOGLEVEL_WARN;
    if (strLevel == "error")
        return PAPPL_LOGLEVEL_ERROR;
    return PAPPL_LOGLEVEL_INFO;
}

// Auto-add: a USB printer whose IEEE 1284 device id names one of our models.
const char* AutoAdd(const char*, const char*, const char* lpDeviceId, void* lpData) {
    const auto* lpApp = static_cast<const tagAPP*>(lpData);
    if (!lpDeviceId)
        return nullptr;
    for (const CCardModel& Model : lpApp->first) {
        if (!Model.DeviceId().empty() && Model.DeviceId() == lpDeviceId)
            return Model.DriverName().c_str();
        const std::string strMdl = "MDL:" + Model.ModelName() + ";";
        if (strstr(lpDeviceId, strMdl.c_str()))
            return Model.DriverName().c_str();
    }
    return nullptr;
}

std::vector<pappl_pr_driver_t> g_vecDrivers;

bool IgnoreDevice(const char*, const char*, const char*, void*) {
    return false;
}

// PAPPL registers its device schemes (usb, socket, ...) on the first device
// listing, and the system lists the schemes it takes when it is created:
// without them no printer can be added with a device URI. Listing
// the local files (nothing to find, nothing to wait for) registers them.
void RegisterDeviceSchemes() {
    papplDeviceList(PAPPL_DEVTYPE_FILE, IgnoreDevice, nullptr, nullptr, nullptr);
}

// The main loop's local socket is made after the system, open to all: it
// goes to the server's own user once the loop runs.
bool ProtectMainloopSocket(pappl_system_t* lpSystem, void*) {
    const std::string strSocket = CAdminAuth::MainloopSocket(kAppName);
    if (!CAdminAuth::ProtectSocket(strSocket))
        papplLog(lpSystem, PAPPL_LOGLEVEL_WARN, "Cannot restrict the local socket %s.", strSocket.c_str());
    return false;
}

// Every file the server writes is bounded, so a document sent in chunks
// cannot fill the spool; the log and state stay far below.
void LimitFileSize() {
    struct rlimit Limit;
    if (getrlimit(RLIMIT_FSIZE, &Limit) != 0)
        return;
    const rlim_t nMax = static_cast<rlim_t>(CRequestGuard::kMaxDocumentBytes);
    if (Limit.rlim_cur == RLIM_INFINITY || Limit.rlim_cur > nMax) {
        Limit.rlim_cur = nMax;
        setrlimit(RLIMIT_FSIZE, &Limit);
    }
    // A write past it fails with EFBIG rather than ending the server.
    signal(SIGXFSZ, SIG_IGN);
}

// The finished jobs each printer keeps in its history (Get-Jobs, the web
// pages): enough for a card office to find its recent cards by job.
const int kKeptCompletedJobs = 100;

// PAPPL applies that limit only when it cleans the jobs, and keeps every
// finished job in memory and in the state file (which it rewrites whole at
// each job's change) until then; the history's cost then grows with every
// card. PAPPL's cleaning walks a printer's finished jobs from the newest and
// stops at the first one younger than a minute, unless the printer keeps
// documents of finished jobs: under unbroken printing it never reaches the
// old ones. So a printer past the limit is made to keep one document while
// its jobs are cleaned, which lets the walk go on to the old jobs, and is
// set back at once. Documents are otherwise removed when a job ends; one
// that ends inside this short window keeps its document in the private
// spool until the job itself leaves the history.
bool CleanJobs(pappl_system_t* lpSystem, void*) {
    // The printers are looked up afresh each time, as one may be deleted
    // meanwhile; the application keeps no documents otherwise, so every
    // printer keeping one is one set here.
    bool bAny = false;
    papplSystemIteratePrinters(
        lpSystem,
        [](pappl_printer_t* lpPrinter, void* lpAny) {
            if (papplPrinterGetNumberOfCompletedJobs(lpPrinter) > kKeptCompletedJobs &&
                papplPrinterGetMaxPreservedJobs(lpPrinter) == 0) {
                papplPrinterSetMaxPreservedJobs(lpPrinter, 1);
                *static_cast<bool*>(lpAny) = true;
            }
        },
        &bAny);
    if (!bAny)
        return true;
    papplSystemCleanJobs(lpSystem);
    papplSystemIteratePrinters(
        lpSystem,
        [](pappl_printer_t* lpPrinter, void*) {
            if (papplPrinterGetMaxPreservedJobs(lpPrinter) == 1)
                papplPrinterSetMaxPreservedJobs(lpPrinter, 0);
        },
        nullptr);
    return true;
}

// A new printer (added, or read from the saved state) gets the
// application's own pages among its links and its bounded job history, and
// is asked for its ribbon and state, within a second. PAPPL holds the
// printer's lock while it reports the printer's creation, so this is done
// from a timer rather than from an event callback.
bool LinkNewPrinters(pappl_system_t* lpSystem, void*) {
    static std::set<int> s_setLinked;
    std::vector<int> vecNew;
    papplSystemIteratePrinters(
        lpSystem,
        [](pappl_printer_t* lpPrinter, void* lpData) {
            const int nId = papplPrinterGetID(lpPrinter);
            if (!s_setLinked.count(nId))
                static_cast<std::vector<int>*>(lpData)->push_back(nId);
        },
        &vecNew);
    for (const int nId : vecNew) {
        if (pappl_printer_t* lpPrinter = papplSystemFindPrinter(lpSystem, nullptr, nId, nullptr)) {
            CStatusPage::AddPrinterLink(lpPrinter);
            CSettingsPage::AddPrinterLink(lpPrinter);
            papplPrinterSetMaxCompletedJobs(lpPrinter, kKeptCompletedJobs);
            // The printer's ribbon and state, before any job.
            CPrinterQuery::Ask(lpPrinter);
        }
        s_setLinked.insert(nId);
    }
    return true;
}

// PAPPL ends its main loop on a shutdown request only once no job is
// active, or after 60 seconds: a job waiting for a printer that does not
// answer would hold the server that long. Active jobs are cancelled at
// once instead (the card in progress is finished; the jobs would not
// survive the restart anyway).
bool CancelJobsAtShutdown(pappl_system_t* lpSystem, void*) {
    static bool s_bDone = false;
    if (s_bDone || !papplSystemIsShutdown(lpSystem))
        return true;
    s_bDone = true;
    papplLog(lpSystem, PAPPL_LOGLEVEL_INFO, "Shutting down: cancelling the active jobs.");
    papplSystemIteratePrinters(
        lpSystem, [](pappl_printer_t* lpPrinter, void*) { papplPrinterCancelAllJobs(lpPrinter); }, nullptr);
    return true;
}

pappl_system_t* CreateSystem(int nOptions, cups_option_t* lpOptions, void* lpData) {
    auto* lpApp = static_cast<tagAPP*>(lpData);
    const std::string strState = StateDirectory(nOptions, lpOptions);
    const std::string strSpool = strState + "/spool";
    mkdir(strState.c_str(), 0700);
    mkdir(strSpool.c_str(), 0700);
    const int nPort = atoi(OptionOr(nOptions, lpOptions, "server-port", "8000").c_str());
    const std::string strHost = OptionOr(nOptions, lpOptions, "listen-hostname", "localhost");
    const std::string strLog = OptionOr(nOptions, lpOptions, "log-file", strState + "/" + kAppName + ".log");
    const pappl_loglevel_t nLevel = LogLevel(OptionOr(nOptions, lpOptions, "log-level", "info"));

    lpApp->second.strSpoolDir = strSpool;
    lpApp->second.bFileDevices = OptionOr(nOptions, lpOptions, "file-devices", "no") == "yes";
    static CAdminAuth s_Auth(OptionOr(nOptions, lpOptions, "auth-service", kAppName),
                             OptionOr(nOptions, lpOptions, "admin-group", "lpadmin"));
    LimitFileSize();

    RegisterDeviceSchemes();
    pappl_system_t* lpSystem =
        papplSystemCreate(static_cast<pappl_soptions_t>(PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE |
                                                        PAPPL_SOPTIONS_WEB_LOG | PAPPL_SOPTIONS_NO_TLS),
                          "VL-Card Printer Application", nPort, "_print,_universal", strSpool.c_str(), strLog.c_str(),
                          nLevel, nullptr, false);
    if (!lpSystem)
        return nullptr;
    // PAPPL's main loop adds the local socket the other sub-commands use.
    if (!papplSystemAddListeners(lpSystem, strHost.c_str())) {
        fprintf(stderr, "%s: cannot listen on %s port %d\n", kAppName, strHost.c_str(), nPort);
        papplSystemDelete(lpSystem);
        return nullptr;
    }
    const std::string strAdminSocket = OptionOr(nOptions, lpOptions, "admin-socket", "");
    if (!strAdminSocket.empty() &&
        (!papplSystemAddListeners(lpSystem, strAdminSocket.c_str()) || !CAdminAuth::ProtectSocket(strAdminSocket))) {
        fprintf(stderr, "%s: cannot serve the local socket %s\n", kAppName, strAdminSocket.c_str());
        papplSystemDelete(lpSystem);
        return nullptr;
    }
    papplSystemSetPrinterDrivers(lpSystem, static_cast<int>(g_vecDrivers.size()), g_vecDrivers.data(), AutoAdd, nullptr,
                                 CCardPrinter::DriverCallback, lpApp);
    s_Auth.Install(lpSystem);
    CPictureFilter::Install(lpSystem);
    CPdfFilter::Install(lpSystem, VL_APP_GHOSTSCRIPT);
    CTestPage::Install(lpSystem);
    papplSystemAddTimerCallback(lpSystem, time(nullptr), 0, ProtectMainloopSocket, nullptr);
    papplSystemSetFooterHTML(lpSystem, "VL-Card ID-card printers");
    CStatusPage::Install(lpSystem, getenv("VLCARD_VPRINTER_OUT") ? getenv("VLCARD_VPRINTER_OUT") : "");
    CPageStrings::Install(lpSystem, lpApp->first);
    // The printers' calibration, beside their saved state.
    static CCalibration s_Calibration(strState + "/" + kAppName + ".calibration");
    std::string strError;
    if (!s_Calibration.Load(&strError))
        papplLog(lpSystem, PAPPL_LOGLEVEL_ERROR, "%s", strError.c_str());
    lpApp->second.lpCalibration = &s_Calibration;
    CSettingsPage::Install(lpSystem, &s_Calibration);
    papplSystemAddTimerCallback(lpSystem, time(nullptr), 1, LinkNewPrinters, nullptr);
    papplSystemAddTimerCallback(lpSystem, time(nullptr), 1, CancelJobsAtShutdown, nullptr);
    papplSystemAddTimerCallback(lpSystem, time(nullptr), 10, CleanJobs, nullptr);

    // Printers and their settings survive a restart.
    static std::string s_strStateFile;
    s_strStateFile = strState + "/" + kAppName + ".state";
    papplSystemLoadState(lpSystem, s_strStateFile.c_str());
    papplSystemSetSaveCallback(lpSystem, reinterpret_cast<pappl_save_cb_t>(papplSystemSaveState),
                               const_cast<char*>(s_strStateFile.c_str()));
    return lpSystem;
}

}  // namespace

int main(int argc, char** argv) {
    // PAPPL runs each job on a thread of its own, and glibc gives threads
    // heaps of their own (up to eight per core) that it keeps once grown:
    // under steady printing the server's memory climbed with every heap a
    // new job thread touched, 21 to 46 MB over a thousand cards on four
    // printers. One heap holds it at what the printers' jobs need at once
    // (32 MB for four, from the first hundred cards on); two held 45 MB.
    // The jobs' work is in their buffers, not in allocating them, so
    // sharing the heap costs them nothing that shows.
    mallopt(M_ARENA_MAX, 1);
    // A filter that ends early must not take the server down with its pipe.
    signal(SIGPIPE, SIG_IGN);

    static tagAPP s_App;
    const char* lpPpdDir = getenv("VLCARD_PPD_DIR");
    const char* lpFilter = getenv("VLCARD_FILTER");
    s_App.second.strPpdDir = lpPpdDir && *lpPpdDir ? lpPpdDir : VL_APP_PPD_DIR;
    s_App.second.strFilter = lpFilter && *lpFilter ? lpFilter : VL_APP_FILTER;
    std::string strError;
    s_App.first = CCardModel::LoadFolder(s_App.second.strPpdDir, &strError);
    // Each message on a line of its own.
    if (!strError.empty())
        fprintf(stderr, "%s: %s%s", kAppName, strError.c_str(), strError.back() == '\n' ? "" : "\n");
    if (s_App.first.empty()) {
        fprintf(stderr, "%s: no printer models in %s\n", kAppName, s_App.second.strPpdDir.c_str());
        return 1;
    }
    for (const CCardModel& Model : s_App.first)
        g_vecDrivers.push_back({Model.DriverName().c_str(), Model.NickName().c_str(),
                                Model.DeviceId().empty() ? nullptr : Model.DeviceId().c_str(), nullptr});

    if (argc > 1 && strcmp(argv[1], "devices") == 0 && !CDnssdGuard::DaemonRunning())
        fprintf(stderr, "%s: %s\n", kAppName, CDnssdGuard::UnavailableNote());
    return papplMainloop(argc, argv, "1.0.0", nullptr, static_cast<int>(g_vecDrivers.size()), g_vecDrivers.data(),
                         AutoAdd, CCardPrinter::DriverCallback, nullptr, nullptr, CreateSystem, nullptr, &s_App);
}
