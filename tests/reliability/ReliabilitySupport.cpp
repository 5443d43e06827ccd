// The filter through the runner, with time and memory; rasters via libcups.
#include "ReliabilitySupport.h"
#include "VlTestFiles.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include <cups/raster.h>

const std::string kVlFilter = std::string(VL_BINARY_DIR) + "/filter/rastertovlcard";
const std::string kVlRunner = std::string(VL_BINARY_DIR) + "/vprinter/vlcard-vprinter";
const std::string kVlPpd50 = std::string(VL_TEST_DATA_DIR) + "/vlcard-model50.ppd";

std::vector<std::string> tagRUN_RESULT::ErrorLines() const {
    std::vector<std::string> vecLines;
    size_t nPos = 0;
    while (nPos < strStderr.size()) {
        size_t nEnd = strStderr.find('\n', nPos);
        if (nEnd == std::string::npos)
            nEnd = strStderr.size();
        const std::string strLine = strStderr.substr(nPos, nEnd - nPos);
        if (strLine.compare(0, 7, "ERROR: ") == 0)
            vecLines.push_back(strLine);
        nPos = nEnd + 1;
    }
    return vecLines;
}

std::string tagRUN_RESULT::SpoolerLines() const {
    std::string strOut;
    size_t nPos = 0;
    while (nPos < strStderr.size()) {
        size_t nEnd = strStderr.find('\n', nPos);
        nEnd = nEnd == std::string::npos ? strStderr.size() : nEnd + 1;
        const std::string strLine = strStderr.substr(nPos, nEnd - nPos);
        if (strLine.compare(0, 6, "INFO: ") != 0 && strLine.compare(0, 6, "ATTR: ") != 0 &&
            strLine.compare(0, 7, "STATE: ") != 0)
            strOut += strLine;
        nPos = nEnd;
    }
    return strOut;
}

tagRUN_RESULT RunThroughPrinter(const tagRUN_PLAN& Plan) {
    tagRUN_RESULT Result;
    std::vector<std::string> vecArgs = {Plan.strRunner, "--out", Plan.strOutDir};
    for (const std::string& str : Plan.vecPrinter)
        vecArgs.push_back("--" + str);
    vecArgs.insert(vecArgs.end(), {"--", Plan.strFilter, "42", "tester", "card", "1", Plan.strOptions});
    if (!Plan.bStdin)
        vecArgs.push_back(Plan.strRaster);
    const std::string strErrPath = Plan.strOutDir + ".stderr";
    // Everything the child needs is made before fork: the tests run cases
    // from several threads at once.
    std::vector<char*> vecArgv;
    for (const std::string& str : vecArgs)
        vecArgv.push_back(const_cast<char*>(str.c_str()));
    vecArgv.push_back(nullptr);
    std::vector<std::string> vecEnv = {"PPD=" + Plan.strPpd};
    for (const char* lpName : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LANG"}) {
        if (getenv(lpName) != nullptr)
            vecEnv.push_back(std::string(lpName) + "=" + getenv(lpName));
    }
    std::vector<char*> vecEnvp;
    for (const std::string& str : vecEnv)
        vecEnvp.push_back(const_cast<char*>(str.c_str()));
    vecEnvp.push_back(nullptr);
    const char* lpIn = Plan.bStdin ? Plan.strRaster.c_str() : "/dev/null";

    const auto tStart = std::chrono::steady_clock::now();
    const pid_t nPid = fork();
    if (nPid < 0)
        return Result;
    if (nPid == 0) {
        const int fdIn = open(lpIn, O_RDONLY);
        const int fdErr = open(strErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int fdNull = open("/dev/null", O_WRONLY);
        if (fdIn < 0 || fdErr < 0 || fdNull < 0)
            _exit(126);
        dup2(fdIn, 0);
        dup2(fdNull, 1);
        dup2(fdErr, 2);
        if (Plan.nGid != static_cast<gid_t>(-1) && (setgroups(0, nullptr) != 0 || setgid(Plan.nGid) != 0))
            _exit(125);
        if (Plan.nUid != static_cast<uid_t>(-1) && setuid(Plan.nUid) != 0)
            _exit(125);
        execve(vecArgv[0], vecArgv.data(), vecEnvp.data());
        _exit(127);
    }
    // Waits with a hard limit: a hang becomes a failed case, not a stuck test.
    int nStatus = 0;
    bool bCancelSent = false;
    struct rusage Usage;
    memset(&Usage, 0, sizeof(Usage));
    for (;;) {
        const pid_t nDone = wait4(nPid, &nStatus, WNOHANG, &Usage);
        if (nDone == nPid)
            break;
        const double dNow = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
        if (nDone < 0)
            return Result;
        // The spooler's cancel: the runner passes the SIGTERM on to the filter.
        if (Plan.dCancelAfter > 0 && dNow > Plan.dCancelAfter && !bCancelSent) {
            kill(nPid, SIGTERM);
            bCancelSent = true;
        }
        if (dNow > Plan.dHardLimit && !Result.bKilled) {
            // The runner's own process group is not separate: end the runner;
            // the filter loses its printer and ends too.
            kill(nPid, SIGKILL);
            Result.bKilled = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Result.dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
    Result.nMaxRssKb = Usage.ru_maxrss;
    Result.nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
    Result.strStderr = ReadFileText(strErrPath);
    std::ifstream Report(Plan.strOutDir + "/report.json");
    if (Report)
        Result.jReport = nlohmann::json::parse(Report, nullptr, false);
    return Result;
}

namespace {}  // namespace
