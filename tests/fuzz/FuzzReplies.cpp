// Fuzz harness: the printer's replies as the protocol and the job engine read
// them. The input is what arrives on the back channel (fd 3); the commands go
// to /dev/null. Byte 0 chooses the run: bit 0 a run of every protocol query
// instead of a job, bits 1 to 3 the job's settings; the rest are the replies.
#include <cstddef>
#include <cstdint>

#include "CFuzzPrinter.h"
#include "FuzzEnv.h"
#include "FuzzJobs.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    VlFuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* lpData, size_t nSize) {
    if (nSize < 1 || nSize > 65536)
        return 0;
    VlFuzzNewInput();
    CFuzzPrinter Printer(lpData + 1, nSize - 1);
    if ((lpData[0] & 1) != 0)
        VlFuzzRunQueries();
    else
        VlFuzzRunJob((lpData[0] >> 1) & 7);
    Printer.Restore();
    return 0;
}
