// Fuzz harness: the job options and the PPD. The input is the option string
// up to the first line feed, then the PPD file; without a line feed the PPD
// is unset.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzEnv.h"
#include "JobSettings.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    VlFuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* lpData, size_t nSize) {
    static const std::string strPpd = VlFuzzScratchPath("job.ppd");
    VlFuzzNewInput();
    const uint8_t* lpEnd = static_cast<const uint8_t*>(memchr(lpData, '\n', nSize));
    const size_t nOptions = lpEnd != nullptr ? static_cast<size_t>(lpEnd - lpData) : nSize;
    const std::string strOptions(reinterpret_cast<const char*>(lpData), nOptions);
    if (lpEnd != nullptr) {
        if (!VlFuzzWriteFile(strPpd, lpEnd + 1, nSize - nOptions - 1))
            return 0;
        setenv("PPD", strPpd.c_str(), 1);
    } else {
        unsetenv("PPD");
    }
    tagVORLA_JOB_PROPERTY_CUPS Prop;
    memset(&Prop, 0, sizeof(Prop));
    GetUISettings(strOptions.c_str(), &Prop);
    return 0;
}
