// The printer application as a child process of a test.
#include "CAppServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "Pause.h"
#include "VlChildProcess.h"

namespace {

// A port nobody listens on now; the application binds it a moment later.
int FreePort() {
    // Binding with port 0 (left zero by the brace initialiser) lets the system pick a free
    // loopback port, which getsockname then reads back; any failure leaves the result 0.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in Addr = {};
    Addr.sin_family = AF_INET;
    Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLen = sizeof(Addr);
    int nPort = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&Addr), sizeof(Addr)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&Addr), &nLen) == 0)
        nPort = ntohs(Addr.sin_port);
    if (fd >= 0)
        close(fd);
    return nPort;
}

}  // namespace

bool CAppServer::Answers(int nPort) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in Addr = {};
    Addr.sin_family = AF_INET;
    Addr.sin_port = htons(static_cast<uint16_t>(nPort));
    Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bOk = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&Addr), sizeof(Addr)) == 0;
    if (fd >= 0)
        close(fd);
    return bOk;
}

bool CAppServer::Start(const std::string& strApp, const std::string& strStateDir, const std::string& strPpdDir,
                       const std::string& strFilter, const std::string& strPreviewDir, std::string* lpError,
                       const std::string& strLeakSuppressions, const std::vector<std::string>& vecOptions) {
    // The port is chosen before the child starts and passed to it as server-port, so Answers can
    // poll exactly the port the server binds.
    m_nPort = FreePort();
    m_strAdminSocket = strStateDir + "/admin.sock";
    std::vector<std::string> vecArgs = {strApp, "server",
                                        "-o",   "server-port=" + std::to_string(m_nPort),
                                        "-o",   "listen-hostname=127.0.0.1",
                                        "-o",   "state-directory=" + strStateDir,
                                        "-o",   "admin-socket=" + m_strAdminSocket,
                                        "-o",   "log-level=debug"};
    for (const std::string& strOption : vecOptions) {
        vecArgs.push_back("-o");
        vecArgs.push_back(strOption);
    }
    tagCHILD_SETUP Setup;
    Setup.vecArgs = vecArgs;
    Setup.vecEnv = {"VLCARD_PPD_DIR=" + strPpdDir, "VLCARD_FILTER=" + strFilter,
                    "VLCARD_VPRINTER_OUT=" + strPreviewDir};
    if (!strLeakSuppressions.empty())
        Setup.vecEnv.push_back("LSAN_OPTIONS=suppressions=" + strLeakSuppressions);
    // The server's output goes into its state folder once that exists (the
    // application makes it when it does not yet), else to the test's own.
    const std::string strLog = strStateDir + "/server.out";
    // The output file is set only if the state folder already exists at start; otherwise the
    // child's output goes wherever VlStartChild sends it by default, though the error message
    // below still names server.out.
    struct stat St;
    if (stat(strStateDir.c_str(), &St) == 0)
        Setup.strOutputFile = strLog;
    m_nPid = VlStartChild(Setup, lpError);
    if (m_nPid < 0)
        return false;
    // Polls up to 100 times with VlPause(100) between tries, ending as soon as the port accepts a
    // connection.
    for (int i = 0; i < 100 && m_nPid > 0; ++i) {
        if (Answers(m_nPort))
            return true;
        int nStatus;
        // WNOHANG returning the pid means the server has already exited and been reaped; clearing
        // m_nPid stops the loop and keeps Stop from signalling a pid that is no longer this child.
        if (waitpid(m_nPid, &nStatus, WNOHANG) == m_nPid) {
            m_nPid = -1;
            break;
        }
        VlPause(100);
    }
    *lpError = "the printer application did not answer on port " + std::to_string(m_nPort) + " (see " + strLog + ")";
    // Stops a server that is running but never answered, so a failed Start leaves no child behind.
    Stop();
    return false;
}

std::string CAppServer::SystemUri() const {
    // ipptool takes a local socket as the URI's host, its slashes encoded.
    std::string strHost;
    for (const char c : m_strAdminSocket)
        strHost += c == '/' ? std::string("%2F") : std::string(1, c);
    return "ipp://" + strHost + "/ipp/system";
}

int CAppServer::Stop() {
    return VlStopChild(&m_nPid);
}

tagIPPTOOL_RUN CAppServer::Ipptool(const std::string& strUri, const std::string& strTestFile,
                                   const std::map<std::string, std::string>& mapVars, int nTimeoutSec) {
    tagIPPTOOL_RUN Run;
    // -t prints test results and -T sets the per-request timeout in seconds.
    std::vector<std::string> vecArgs = {"ipptool", "-t", "-T", std::to_string(nTimeoutSec)};
    for (const auto& Var : mapVars) {
        vecArgs.push_back("-d");
        vecArgs.push_back(Var.first + "=" + Var.second);
    }
    vecArgs.push_back(strUri);
    vecArgs.push_back(strTestFile);
    // ipptool gives up by itself after nTimeoutSec on each request; the
    // outer limit only turns a hang into a failure.
    const tagCOMMAND_RESULT Result = VlRunCommand(vecArgs, nTimeoutSec + 120);
    Run.nExit = Result.nExit;
    Run.strOutput = Result.strOutput;
    // "        name (type) = value" lines: the last one of each name counts.
    size_t nStart = 0;
    while (nStart < Run.strOutput.size()) {
        size_t nEnd = Run.strOutput.find('\n', nStart);
        if (nEnd == std::string::npos)
            nEnd = Run.strOutput.size();
        const std::string strLine = Run.strOutput.substr(nStart, nEnd - nStart);
        nStart = nEnd + 1;
        // A line counts only when " (" comes before ") = ". For "        job-state (enum) =
        // completed", the name runs from the first non-space to " (" and the value is everything
        // after ") = ", giving "job-state" -> "completed".
        const size_t nParen = strLine.find(" (");
        const size_t nEq = strLine.find(") = ");
        if (nParen == std::string::npos || nEq == std::string::npos || nEq < nParen)
            continue;
        const size_t nName = strLine.find_first_not_of(' ');
        // Assigning into the map makes a later line with the same name replace an earlier one.
        Run.mapValues[strLine.substr(nName, nParen - nName)] = strLine.substr(nEq + 4);
    }
    return Run;
}
