// Test helpers of the reliability tests: the built filter run as the
// spooler runs it, through the virtual printer's runner, with its exit
// status, standard error, time and peak memory; rasters made with libcups.
#ifndef VL_TESTS_RELIABILITY_RELIABILITYSUPPORT_H
#define VL_TESTS_RELIABILITY_RELIABILITYSUPPORT_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CScratchDir.h"
#include "VlTestRaster.h"

extern const std::string kVlFilter;  // build/filter/rastertovlcard
extern const std::string kVlRunner;  // build/vprinter/vlcard-vprinter
extern const std::string kVlPpd50;   // the model-50 test PPD

// One run of the filter through the runner.
struct tagRUN_RESULT {
    int nExit = -1;        // exit status; 128 + signal; -1 when it could not run
    bool bKilled = false;  // still running at the hard limit, killed
    double dSeconds = 0;   // wall time
    long nMaxRssKb = 0;    // peak resident memory of the runner and the filter
    std::string strStderr;
    nlohmann::json jReport;  // the printer's report.json (null when none)

    // "ERROR: " lines of standard error.
    std::vector<std::string> ErrorLines() const;
    // Standard error without the filter's status lines ("INFO:", "ATTR:",
    // "STATE:"): the PAGE, ERROR, WARNING and DEBUG lines, in order.
    std::string SpoolerLines() const;
};

// What to run: the printer's options ("name=value", without dashes), the
// filter's option string, the raster file (on standard input when bStdin),
// the user to run as (uid/gid, -1 for the caller) and a hard limit.
struct tagRUN_PLAN {
    std::vector<std::string> vecPrinter;
    std::string strOptions = "RibbonType=K";
    std::string strRaster;
    bool bStdin = false;
    std::string strOutDir;  // the printer's output folder
    uid_t nUid = static_cast<uid_t>(-1);
    gid_t nGid = static_cast<gid_t>(-1);
    double dHardLimit = 120;            // seconds
    double dCancelAfter = 0;            // seconds until a SIGTERM to the runner (passed on to the filter), 0: none
    std::string strFilter = kVlFilter;  // the programs and the PPD to use
    std::string strRunner = kVlRunner;
    std::string strPpd = kVlPpd50;
};

tagRUN_RESULT RunThroughPrinter(const tagRUN_PLAN& Plan);

// The folder of a run: the filter runs as another user in some tests, so
// the folder is open for reading to all.
constexpr mode_t kRunDirMode = 0755;

#endif  // VL_TESTS_RELIABILITY_RELIABILITYSUPPORT_H
