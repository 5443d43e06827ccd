// The filter through the runner, with time and memory; rasters via libcups.
#include "ReliabilitySupport.h"

#include <signal.h>

#include <cstdlib>
#include <fstream>

#include "VlChildProcess.h"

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
    // The filter sees only what the spooler would give it, and the
    // sanitizers' settings.
    tagCHILD_SETUP Setup;
    Setup.vecArgs = vecArgs;
    Setup.bOwnEnv = true;
    Setup.vecEnv = {"PPD=" + Plan.strPpd};
    for (const char* lpName : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LANG"}) {
        if (getenv(lpName) != nullptr)
            Setup.vecEnv.push_back(std::string(lpName) + "=" + getenv(lpName));
    }
    if (Plan.bStdin)
        Setup.strStdin = Plan.strRaster;
    Setup.nUid = Plan.nUid;
    Setup.nGid = Plan.nGid;
    // The spooler's cancel: the runner passes the SIGTERM on to the filter.
    Setup.dSignalAfter = Plan.dCancelAfter;
    Setup.nSignal = SIGTERM;
    // A hang becomes a failed case, not a stuck test. The runner's own
    // process group is not separate: the runner is killed, the filter loses
    // its printer and ends too.
    const tagCHILD_RUN Run = VlRunChild(Setup, Plan.dHardLimit);
    Result.bKilled = Run.bTimedOut;
    Result.dSeconds = Run.dSeconds;
    Result.nMaxRssKb = Run.nMaxRssKb;
    Result.nExit = Run.nExit;
    Result.strStderr = Run.strErr;
    std::ifstream Report(Plan.strOutDir + "/report.json");
    if (Report)
        Result.jReport = nlohmann::json::parse(Report, nullptr, false);
    return Result;
}

namespace {}  // namespace
