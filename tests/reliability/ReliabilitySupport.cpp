// The filter through the runner, with time and memory; rasters via libcups.
#include "ReliabilitySupport.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>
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

std::vector<std::string> tagRUN_RESULT::ErrorLines() const
{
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

std::string tagRUN_RESULT::SpoolerLines() const
{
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

tagRUN_RESULT RunThroughPrinter(const tagRUN_PLAN& Plan)
{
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
    struct rusage Usage;
    memset(&Usage, 0, sizeof(Usage));
    for (;;) {
        const pid_t nDone = wait4(nPid, &nStatus, WNOHANG, &Usage);
        if (nDone == nPid)
            break;
        const double dNow = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
        if (nDone < 0)
            return Result;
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
    std::ifstream Err(strErrPath);
    Result.strStderr.assign(std::istreambuf_iterator<char>(Err), std::istreambuf_iterator<char>());
    std::ifstream Report(Plan.strOutDir + "/report.json");
    if (Report)
        Result.jReport = nlohmann::json::parse(Report, nullptr, false);
    return Result;
}

namespace {

ssize_t CollectRaster(void* lpCtx, unsigned char* lpBuffer, size_t nBytes)
{
    static_cast<std::vector<uint8_t>*>(lpCtx)->insert(static_cast<std::vector<uint8_t>*>(lpCtx)->end(), lpBuffer,
                                                       lpBuffer + nBytes);
    return static_cast<ssize_t>(nBytes);
}

}  // namespace

std::vector<uint8_t> MakeRasterBytes(const std::vector<tagTEST_RASTER_PAGE>& vecPages)
{
    std::vector<uint8_t> vecOut;
    cups_raster_t* lpRas = cupsRasterOpenIO(CollectRaster, &vecOut, CUPS_RASTER_WRITE);
    if (lpRas == nullptr)
        return vecOut;
    for (const tagTEST_RASTER_PAGE& Page : vecPages) {
        cups_page_header2_t Header;
        memset(&Header, 0, sizeof(Header));
        Header.cupsWidth = Page.nWidth;
        Header.cupsHeight = Page.nHeight;
        Header.cupsBitsPerColor = 8;
        Header.cupsBitsPerPixel = 24;
        Header.cupsBytesPerLine = Page.nWidth * 3;
        Header.cupsColorOrder = CUPS_ORDER_CHUNKED;
        Header.cupsColorSpace = CUPS_CSPACE_RGB;
        Header.cupsNumColors = 3;
        Header.NumCopies = 1;
        Header.HWResolution[0] = Header.HWResolution[1] = 300;
        cupsRasterWriteHeader2(lpRas, &Header);
        if (!Page.bPixels)
            continue;
        std::vector<uint8_t> vecLine(Header.cupsBytesPerLine);
        for (unsigned y = 0; y < Page.nHeight; ++y) {
            for (size_t x = 0; x < vecLine.size(); ++x)
                vecLine[x] = static_cast<uint8_t>((x + y) % 64);
            cupsRasterWritePixels(lpRas, vecLine.data(), static_cast<unsigned>(vecLine.size()));
        }
    }
    cupsRasterClose(lpRas);
    return vecOut;
}

CScratchDir::CScratchDir()
{
    char szTemplate[] = "/tmp/vl-rel-XXXXXX";
    const char* lp = mkdtemp(szTemplate);
    m_strPath = lp != nullptr ? lp : "";
    if (!m_strPath.empty())
        chmod(m_strPath.c_str(), 0755);
}

CScratchDir::~CScratchDir()
{
    if (!m_strPath.empty())
        (void)system(("rm -rf '" + m_strPath + "'").c_str());
}

std::string CScratchDir::Write(const std::string& strName, const std::vector<uint8_t>& vecBytes) const
{
    const std::string strPath = m_strPath + "/" + strName;
    std::ofstream Out(strPath, std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char*>(vecBytes.data()), static_cast<std::streamsize>(vecBytes.size()));
    return strPath;
}
