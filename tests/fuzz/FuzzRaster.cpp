// Fuzz harness: the raster input through the filter's own entry and page
// loop, against the virtual printer answering well. Byte 0 chooses the
// job's options; the rest is the raster stream, handed to the filter on
// standard input. The filter's entry is built into this program under the
// name VlFilterMain.
#include <cstddef>
#include <cstdint>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "CFuzzPrinter.h"
#include "FuzzEnv.h"

int VlFilterMain(int argc, char* argv[]);

namespace {

// Ribbons the virtual printer accepts for each job, and the job's options.
struct tagRASTER_JOB {
    const char* lpRibbon;
    const char* lpOptions;
};

const tagRASTER_JOB kJobs[8] = {
    {"0x01", "RibbonType=YMCKO PrintKFront=1"},
    {"0x01", "RibbonType=YMCKO PrintBackSide=1 PrintKBack=1 Rotate180Back=1 CardType=4"},
    {"0x02", "RibbonType=K PrintYMCFront=0 PrintKFront=3"},
    {"0x07", "RibbonType=KO PrintYMCFront=0 PrintKFront=2 PrintBackSide=1 PrintYMCBack=0"},
    {"0x0B", "RibbonType=HALF_YMCKO Brightness=30 Contrast=-20 Saturation=50"},
    {"0x01", "RibbonType=YMCKO PrintFrontSide=0 PrintBackSide=1 Gamma=180 Sharpness=100"},
    {"0x01", "RibbonType=YMCKO PrintFrontSide=0"},
    {"0x21", "RibbonType=YMCKO Red=40 Green=-40 Blue=100 Sharpness=0"},
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    VlFuzzInit();
    unsetenv("PPD");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* lpData, size_t nSize) {
    static const std::string strRaster = VlFuzzScratchPath("job.ras");
    if (nSize < 1)
        return 0;
    VlFuzzNewInput();
    const tagRASTER_JOB& Job = kJobs[lpData[0] & 7];
    if (!VlFuzzWriteFile(strRaster, lpData + 1, nSize - 1))
        return 0;

    const int fdIn = open(strRaster.c_str(), O_RDONLY | O_CLOEXEC);
    if (fdIn < 0)
        return 0;
    const int fdSaved0 = fcntl(0, F_DUPFD_CLOEXEC, 10);
    dup2(fdIn, 0);
    close(fdIn);

    tagVP_OPTIONS Options;
    std::string strError;
    VpParseOption("ribbon", Job.lpRibbon, &Options, &strError);
    std::string strArgs[6] = {"rastertovlcard", "1", "fuzz", "raster", "1", Job.lpOptions};
    char* lpArgv[7] = {&strArgs[0][0], &strArgs[1][0], &strArgs[2][0], &strArgs[3][0],
                       &strArgs[4][0], &strArgs[5][0], nullptr};
    {
        CFuzzPrinter Printer(Options);
        VlFuzzQuietStderr(true);
        VlFilterMain(6, lpArgv);
        VlFuzzQuietStderr(false);
        Printer.Restore();
    }
    if (fdSaved0 >= 0) {
        dup2(fdSaved0, 0);
        close(fdSaved0);
    }
    return 0;
}
