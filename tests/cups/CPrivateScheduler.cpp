// The test's own CUPS scheduler: folder layout, configuration, start, stop,
// queues, job submission and job state.
#include "CPrivateScheduler.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <glob.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>

#include "Pause.h"
#include "VlTestFiles.h"

namespace {

using CClock = std::chrono::steady_clock;

bool WriteFile(const std::string& strPath, const std::string& strText) {
    std::ofstream File(strPath, std::ios::binary | std::ios::trunc);
    File << strText;
    return static_cast<bool>(File);
}

// The scheduler's files configuration: every folder it writes is inside the
// private root (@ROOT@). Filters and the backend (mode 0755) run as lp.
const char kFilesConf[] = R"(ServerRoot @ROOT@/conf
ServerBin @ROOT@/bin
DataDir @ROOT@/data
RequestRoot @ROOT@/spool
TempDir @ROOT@/spool/tmp
CacheDir @ROOT@/cache
StateDir @ROOT@/state
AccessLog @ROOT@/log/access_log
ErrorLog @ROOT@/log/error_log
PageLog @ROOT@/log/page_log
Printcap @ROOT@/state/printcap
User lp
Group lp
SystemGroup root
)";

// The scheduler's configuration: anyone who can reach the private socket
// (@SOCKET@) may administer it.
const char kCupsdConf[] = R"(LogLevel debug
Listen @SOCKET@
Browsing No
WebInterface No
DefaultAuthType None
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order allow,deny
    Allow all
  </Limit>
</Policy>
)";

// strText with every lpPlaceholder replaced by strValue.
std::string ReplaceAll(std::string strText, const char* lpPlaceholder, const std::string& strValue) {
    const size_t nLen = strlen(lpPlaceholder);
    for (size_t nAt = strText.find(lpPlaceholder); nAt != std::string::npos;
         nAt = strText.find(lpPlaceholder, nAt + strValue.size()))
        strText.replace(nAt, nLen, strValue);
    return strText;
}

}  // namespace

CPrivateScheduler::~CPrivateScheduler() {
    Stop();
}

bool CPrivateScheduler::WriteConfiguration(std::string* lpError) const {
    const std::string& r = m_strRoot;
    const std::string strFiles = ReplaceAll(kFilesConf, "@ROOT@", r);
    const std::string strConf = ReplaceAll(kCupsdConf, "@SOCKET@", m_strSocket);
    if (!WriteFile(r + "/conf/cups-files.conf", strFiles) || !WriteFile(r + "/conf/cupsd.conf", strConf)) {
        *lpError = "cannot write the scheduler's configuration in " + r + "/conf";
        return false;
    }
    return true;
}

bool CPrivateScheduler::LayOutFiles(const std::string& strBuildDir, std::string* lpError) const {
    // The project's install rules, applied below the stage.
    const tagCOMMAND_RESULT Install =
        VlRunCommand({"env", "DESTDIR=" + Stage(), VL_CMAKE_COMMAND, "--install", strBuildDir}, 300);
    if (Install.nExit != 0) {
        *lpError = "cmake --install " + strBuildDir + ":\n" + Install.strOutput;
        return false;
    }
    // The system's server binaries and data, with the staged files on top.
    const std::pair<const char*, const char*> kTrees[] = {{VL_CUPS_SERVERBIN, "/bin"}, {VL_CUPS_DATADIR, "/data"}};
    for (const auto& Tree : kTrees) {
        const std::string strTo = m_strRoot + Tree.second;
        for (const std::string& strFrom : {std::string(Tree.first), Stage() + Tree.first}) {
            const tagCOMMAND_RESULT Copy = VlRunCommand({"cp", "-a", strFrom + "/.", strTo}, 120);
            if (Copy.nExit != 0) {
                *lpError = "copying " + strFrom + ": " + Copy.strOutput;
                return false;
            }
        }
    }
    return true;
}

bool CPrivateScheduler::Start(const std::string& strBuildDir, std::string* lpError) {
    // lp must pass through the root to reach the filter, backend and output.
    m_lpRoot.reset(new CScratchDir("vlcups.", 0755));
    if (m_lpRoot->Path().empty()) {
        *lpError = std::string("cannot make the scheduler's folder under /tmp: ") + strerror(errno);
        return false;
    }
    m_strRoot = m_lpRoot->Path();
    m_strSocket = m_strRoot + "/cupsd.sock";
    for (const char* lpSub : {"/conf", "/spool", "/spool/tmp", "/log", "/cache", "/state", "/out", "/bin", "/data"})
        if (mkdir((m_strRoot + lpSub).c_str(), 0755) != 0) {
            *lpError = "mkdir " + m_strRoot + lpSub + ": " + strerror(errno);
            return false;
        }
    if (!LayOutFiles(strBuildDir, lpError))
        return false;
    if (!WriteConfiguration(lpError))
        return false;

    // cupsd in the foreground; the kernel ends it if this process dies first.
    const std::string strConf = m_strRoot + "/conf/cupsd.conf";
    const std::string strFiles = m_strRoot + "/conf/cups-files.conf";
    const std::string strOut = m_strRoot + "/log/cupsd.out";
    tagCHILD_SETUP Setup;
    // cupsd is in sbin, which root's PATH has and others' may not.
    const char* lpPath = getenv("PATH");
    Setup.vecArgs = {"cupsd", "-f", "-c", strConf, "-s", strFiles};
    Setup.vecEnv = {std::string("PATH=") + (lpPath != nullptr ? lpPath : "/usr/bin:/bin") + ":/usr/sbin"};
    Setup.strOutputFile = strOut;
    Setup.bEndWithTest = true;
    m_nPid = VlStartChild(Setup, lpError);
    if (m_nPid < 0)
        return false;

    // libcups in this process and every command it starts talk to this cupsd.
    setenv("CUPS_SERVER", m_strSocket.c_str(), 1);
    cupsSetServer(m_strSocket.c_str());

    // Ready once lpstat gets an answer; bounded, and given up if cupsd ends.
    const CClock::time_point tEnd = CClock::now() + std::chrono::seconds(30);
    while (CClock::now() < tEnd) {
        int nStatus = 0;
        if (waitpid(m_nPid, &nStatus, WNOHANG) == m_nPid) {
            m_nPid = -1;
            *lpError = "cupsd ended at start-up:\n" + ReadFileText(strOut) + ReadFileText(m_strRoot + "/log/error_log");
            return false;
        }
        const tagCOMMAND_RESULT Ready = VlRunCommand({"lpstat", "-r"}, 10);
        if (Ready.nExit == 0 && Ready.strOutput.find("scheduler is running") != std::string::npos)
            return true;
        VlPause(200);
    }
    *lpError = "cupsd did not answer within 30 s:\n" + ReadFileText(strOut);
    return false;
}

void CPrivateScheduler::Stop() {
    VlStopChild(&m_nPid);
    m_lpRoot.reset();
    m_strRoot.clear();
}

bool CPrivateScheduler::AddQueue(const std::string& strQueue, const std::string& strModel,
                                 const std::string& strDeviceOptions, std::string* lpOutDir, std::string* lpError) {
    // The backend runs as lp and writes its reports into the queue's folder.
    *lpOutDir = m_strRoot + "/out/" + strQueue;
    if (mkdir(lpOutDir->c_str(), 0755) != 0) {
        *lpError = "mkdir " + *lpOutDir + ": " + strerror(errno);
        return false;
    }
    const passwd* lpLp = getpwnam("lp");
    if (!lpLp || chown(lpOutDir->c_str(), lpLp->pw_uid, lpLp->pw_gid) != 0) {
        *lpError = "cannot give " + *lpOutDir + " to the user lp";
        return false;
    }
    std::string strUri = "vlcard:" + *lpOutDir;
    if (!strDeviceOptions.empty())
        strUri += "?" + strDeviceOptions;
    const tagCOMMAND_RESULT Add = VlRunCommand({"lpadmin", "-p", strQueue, "-E", "-v", strUri, "-m", strModel});
    if (Add.nExit != 0) {
        *lpError = "lpadmin: " + Add.strOutput;
        return false;
    }
    return true;
}

int CPrivateScheduler::Print(const std::string& strQueue, const std::string& strFile, int nCopies,
                             const std::vector<std::string>& vecOptions, std::string* lpError) const {
    std::vector<std::string> vecArgs = {"lp", "-d", strQueue, "-n", std::to_string(nCopies)};
    for (const std::string& strOption : vecOptions) {
        vecArgs.push_back("-o");
        vecArgs.push_back(strOption);
    }
    vecArgs.push_back(strFile);
    const tagCOMMAND_RESULT Lp = VlRunCommand(vecArgs);
    // "request id is <queue>-<job id> (1 file(s))"
    const std::string strKey = "request id is " + strQueue + "-";
    const size_t nAt = Lp.strOutput.find(strKey);
    const int nJobId = nAt == std::string::npos ? 0 : atoi(Lp.strOutput.c_str() + nAt + strKey.size());
    if (Lp.nExit != 0 || nJobId <= 0) {
        *lpError = "lp: " + Lp.strOutput;
        return 0;
    }
    return nJobId;
}

tagJOB_STATE CPrivateScheduler::QueryJob(int nJobId) const {
    tagJOB_STATE State = {0, ""};
    const std::string strJobUri = "ipp://localhost/jobs/" + std::to_string(nJobId);
    static const char* const kAttributes[] = {"job-state", "job-printer-state-message"};
    ipp_t* lpRequest = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(lpRequest, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, strJobUri.c_str());
    ippAddString(lpRequest, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddStrings(lpRequest, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, kAttributes);
    ipp_t* lpResponse = cupsDoRequest(CUPS_HTTP_DEFAULT, lpRequest, "/");
    if (lpResponse) {
        if (ipp_attribute_t* lpState = ippFindAttribute(lpResponse, "job-state", IPP_TAG_ENUM))
            State.nState = ippGetInteger(lpState, 0);
        if (ipp_attribute_t* lpMessage = ippFindAttribute(lpResponse, "job-printer-state-message", IPP_TAG_TEXT))
            State.strMessage = ippGetString(lpMessage, 0, nullptr);
        ippDelete(lpResponse);
    }
    return State;
}

tagJOB_STATE CPrivateScheduler::WaitForJob(int nJobId, int nTimeoutSec, const char* lpMessage) const {
    const CClock::time_point tEnd = CClock::now() + std::chrono::seconds(nTimeoutSec);
    for (;;) {
        const tagJOB_STATE State = QueryJob(nJobId);
        const bool bMessage = lpMessage != nullptr && State.strMessage.find(lpMessage) != std::string::npos;
        if (State.nState >= IPP_JSTATE_STOPPED || bMessage || CClock::now() >= tEnd)
            return State;
        VlPause(lpMessage != nullptr ? 50 : 250);
    }
}

std::string CPrivateScheduler::JobLog(int nJobId) const {
    std::ifstream Log(m_strRoot + "/log/error_log");
    const std::string strKey = "[Job " + std::to_string(nJobId) + "]";
    std::deque<std::string> deqLines;
    std::string strLine;
    while (std::getline(Log, strLine)) {
        if (strLine.find(strKey) == std::string::npos)
            continue;
        deqLines.push_back(strLine);
        if (deqLines.size() > 80)
            deqLines.pop_front();
    }
    std::string strText;
    for (const std::string& s : deqLines)
        strText += s + "\n";
    return strText;
}

// The filter, run as lp by the scheduler, creates its fixed trace and dump
// files under /tmp as lp. Where the kernel protects files in sticky folders
// (fs.protected_regular), root may then no longer open them with O_CREAT, and
// the tests run as root that read them would fail: give such files to root.
void VlReturnFilterFilesToRoot() {
    const passwd* lpLp = getpwnam("lp");
    if (!lpLp)
        return;
    for (const char* lpPattern : {"/tmp/Kelvy.log", "/tmp/DravoCmd.log", "/tmp/BmpOrg.bmp", "/tmp/output.raw",
                                  "/tmp/front-*.raw", "/tmp/back-*.raw"}) {
        glob_t Found = {};
        if (glob(lpPattern, 0, nullptr, &Found) == 0)
            for (size_t i = 0; i < Found.gl_pathc; ++i) {
                struct stat st;
                if (lstat(Found.gl_pathv[i], &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != lpLp->pw_uid)
                    continue;
                if (chown(Found.gl_pathv[i], 0, 0) != 0)
                    fprintf(stderr, "cannot give %s to root: %s\n", Found.gl_pathv[i], strerror(errno));
            }
        globfree(&Found);
    }
}
