// Fuzz harness: the BMP reader, and the writer on what it read. The input is
// the file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <unistd.h>

#include "FuzzEnv.h"
#include "Util0.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    VlFuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* lpData, size_t nSize) {
    static const std::string strIn = VlFuzzScratchPath("in.bmp");
    // SaveToBmpFile places its name under /tmp.
    static const std::string strOut = VlFuzzScratchPath("out.bmp");
    static const std::string strOutName = strOut.substr(strlen("/tmp/"));
    VlFuzzNewInput();
    if (!VlFuzzWriteFile(strIn, lpData, nSize))
        return 0;
    tagBITMAP Bmp = {};
    if (ReadBmpFile(strIn.c_str(), &Bmp) == 0) {
        std::unique_ptr<uint8_t[]> lpOwned(Bmp.bmBits);
        SaveToBmpFile(strOutName.c_str(), &Bmp, 300);
        tagBITMAP Again = {};
        if (ReadBmpFile(strOut.c_str(), &Again) == 0)
            delete[] Again.bmBits;
    }
    uint64_t dwSize = 0;
    uint8_t* lpBytes = nullptr;
    if (ReadBinFile(strIn.c_str(), &lpBytes, &dwSize))
        delete[] lpBytes;
    return 0;
}
