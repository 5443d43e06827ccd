// The virtual printer serving a pair of pipes.
#include "VlServePrinter.h"

#include <unistd.h>

#include <cerrno>

#include "VpPrinter.h"

namespace {

void CloseFd(int* lpfd) {
    if (*lpfd >= 0)
        close(*lpfd);
    *lpfd = -1;
}

}  // namespace

void VlServePrinter(CVpPrinter& Printer, int* lpfdCommand, int* lpfdReply, std::vector<uint8_t>* lpCommands,
                    std::vector<uint8_t>* lpReplies) {
    std::vector<uint8_t> vecBuf(65536);
    for (;;) {
        // Reads block until commands arrive and are retried on EINTR. End of stream or an error
        // ends the loop and leaves both descriptors open.
        const ssize_t nRead = read(*lpfdCommand, vecBuf.data(), vecBuf.size());
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead <= 0)
            break;
        // Commands are recorded before the printer sees them.
        if (lpCommands)
            lpCommands->insert(lpCommands->end(), vecBuf.data(), vecBuf.data() + nRead);
        Printer.Feed(vecBuf.data(), static_cast<size_t>(nRead));
        const std::vector<uint8_t> vecReply = Printer.TakeReplies();
        // Replies are recorded even when the write below fails or the reply descriptor is already
        // closed.
        if (lpReplies)
            lpReplies->insert(lpReplies->end(), vecReply.begin(), vecReply.end());
        size_t nDone = 0;
        // Partial writes continue from nDone. A descriptor of -1 skips writing.
        while (nDone < vecReply.size() && *lpfdReply >= 0) {
            const ssize_t nWritten = write(*lpfdReply, vecReply.data() + nDone, vecReply.size() - nDone);
            if (nWritten < 0 && errno == EINTR)
                continue;
            if (nWritten <= 0)
                break;
            nDone += static_cast<size_t>(nWritten);
        }
        // This is checked after each batch, so replies made before closing are still sent.
        if (Printer.IsClosed()) {
            // The printer went away: both directions close.
            CloseFd(lpfdReply);
            CloseFd(lpfdCommand);
            break;
        }
    }
}
