// Fuzz harness: the virtual printer's frame parser and state machine. Byte 0
// chooses the printer's options (faults, busy, alerts, flipper) and how the
// stream is cut into the pieces it is fed in; the rest is the command stream.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzEnv.h"
#include "VpOptions.h"
#include "VpPrinter.h"

namespace {

const char* const kOptionSets[8][3] = {
    {nullptr, nullptr, nullptr},      {"busy", "2", nullptr},       {"alert", "0x00080103", nullptr},
    {"garbage", "0x0400@2", nullptr}, {"short", "0x8309", nullptr}, {"close", "0x8200", nullptr},
    {"noreply", "0x0500", nullptr},   {"flipper", "0", nullptr},
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    VlFuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* lpData, size_t nSize) {
    if (nSize < 1)
        return 0;
    VlFuzzNewInput();
    const uint8_t bySelect = lpData[0];
    tagVP_OPTIONS Options;
    std::string strError;
    const auto& Set = kOptionSets[bySelect & 7];
    if (Set[0] != nullptr)
        VpParseOption(Set[0], Set[1], &Options, &strError);
    if ((bySelect & 0x08) != 0)
        VpParseOption("suspended", "7", &Options, &strError);
    if ((bySelect & 0x10) != 0)
        VpParseOption("count", "1", &Options, &strError);

    CVpPrinter Printer(Options, "");
    // Pieces of 1 to 8 bytes, or all at once.
    const size_t nPiece = (bySelect & 0x80) != 0 ? nSize : static_cast<size_t>(((bySelect >> 5) & 3) * 2 + 1);
    for (size_t nPos = 1; nPos < nSize && !Printer.IsClosed(); nPos += nPiece) {
        const size_t nLen = nSize - nPos < nPiece ? nSize - nPos : nPiece;
        Printer.Feed(lpData + nPos, nLen);
        const std::vector<uint8_t> vecReply = Printer.TakeReplies();
        (void)vecReply;
    }
    Printer.Finish(&strError);
    return 0;
}
