// Test helper: the printer application as a child process on a private
// state folder, a port of 127.0.0.1 the system found free, and a private
// local socket for administration, stopped by its pid; ipptool runs
// against it.
#ifndef VL_TESTS_SUPPORT_CAPPSERVER_H
#define VL_TESTS_SUPPORT_CAPPSERVER_H

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

// What ipptool printed (standard output and error) and its exit status.
struct tagIPPTOOL_RUN {
    int nExit = -1;
    std::string strOutput;
    // The last value of each attribute ipptool displayed ("job-state" ->
    // "completed"), from lines "name (type) = value".
    std::map<std::string, std::string> mapValues;
};

class CAppServer {
public:
    CAppServer() = default;
    ~CAppServer() { Stop(); }
    CAppServer(const CAppServer&) = delete;
    CAppServer& operator=(const CAppServer&) = delete;

    // Starts `strApp server` with its state in strStateDir, the models of
    // strPpdDir, the filter strFilter and, when given, the virtual printer's
    // output folder for the status page. Waits until the port answers. In a
    // sanitizer build, strLeakSuppressions (a file, may be empty) names the
    // leaks of the libraries that are not the application's. vecOptions are
    // more server options (-o name=value each).
    bool Start(const std::string& strApp, const std::string& strStateDir, const std::string& strPpdDir,
               const std::string& strFilter, const std::string& strPreviewDir, std::string* lpError,
               const std::string& strLeakSuppressions = "", const std::vector<std::string>& vecOptions = {});

    // SIGTERM by process id, SIGKILL after 10 seconds; the exit status or -1.
    int Stop();

    int Port() const { return m_nPort; }
    // True while something accepts connections on the port of 127.0.0.1.
    static bool Answers(int nPort);
    // The system as the administrator reaches it: through the private local
    // socket, which only the server's user can open.
    std::string SystemUri() const;
    // The system as every local user reaches it: the port.
    std::string PublicSystemUri() const { return "ipp://127.0.0.1:" + std::to_string(m_nPort) + "/ipp/system"; }
    std::string AdminSocket() const { return m_strAdminSocket; }
    std::string PrinterUri(const std::string& strName) const {
        return "ipp://127.0.0.1:" + std::to_string(m_nPort) + "/ipp/print/" + strName;
    }

    // Runs `ipptool -t [-d name=value ...] strUri strTestFile`.
    static tagIPPTOOL_RUN Ipptool(const std::string& strUri, const std::string& strTestFile,
                                  const std::map<std::string, std::string>& mapVars, int nTimeoutSec = 120);

private:
    pid_t m_nPid = -1;
    int m_nPort = 0;
    std::string m_strAdminSocket;
};

#endif  // VL_TESTS_SUPPORT_CAPPSERVER_H
