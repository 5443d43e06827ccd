// A stand-in filter for the runner and backend tests. It replays a recorded
// exchange: for each step it writes the step's bytes to standard output and
// then reads the announced number of reply bytes from file descriptor 3.
//
//   vp_scripted_filter SCRIPT REPLIES_OUT EXIT_CODE
//
// SCRIPT holds the steps as: 4-byte big-endian length, the bytes, 4-byte
// big-endian reply length. Every reply byte read goes to REPLIES_OUT. It
// prints "PAGE: 1 1" to standard error first and exits with EXIT_CODE, or
// with 7 when a reply does not come within 5 seconds, 8 when a write fails,
// 9 when the back channel ends early.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

bool ReadBe32(FILE* lpFile, uint32_t* lpValue) {
    uint8_t aby[4];
    if (fread(aby, 1, 4, lpFile) != 4)
        return false;
    *lpValue = static_cast<uint32_t>(aby[0]) << 24 | static_cast<uint32_t>(aby[1]) << 16 |
               static_cast<uint32_t>(aby[2]) << 8 | aby[3];
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    signal(SIGPIPE, SIG_IGN);
    fprintf(stderr, "PAGE: 1 1\n");
    FILE* lpScript = fopen(argv[1], "rb");
    FILE* lpReplies = fopen(argv[2], "wb");
    if (!lpScript || !lpReplies)
        return 2;
    uint32_t dwSend = 0;
    int nResult = atoi(argv[3]);
    while (nResult == atoi(argv[3]) && ReadBe32(lpScript, &dwSend)) {
        std::vector<uint8_t> vecSend(dwSend);
        uint32_t dwReply = 0;
        if (fread(vecSend.data(), 1, dwSend, lpScript) != dwSend || !ReadBe32(lpScript, &dwReply))
            return 2;
        for (size_t nDone = 0; nDone < vecSend.size();) {
            const ssize_t n = write(1, vecSend.data() + nDone, vecSend.size() - nDone);
            if (n <= 0) {
                nResult = 8;
                break;
            }
            nDone += static_cast<size_t>(n);
        }
        for (uint32_t dwGot = 0; nResult == atoi(argv[3]) && dwGot < dwReply;) {
            struct pollfd Poll = {3, POLLIN, 0};
            if (poll(&Poll, 1, 5000) <= 0) {
                nResult = 7;
                break;
            }
            uint8_t aby[256];
            const ssize_t n = read(3, aby, dwReply - dwGot < sizeof(aby) ? dwReply - dwGot : sizeof(aby));
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0) {
                nResult = 9;
                break;
            }
            fwrite(aby, 1, static_cast<size_t>(n), lpReplies);
            dwGot += static_cast<uint32_t>(n);
        }
    }
    fclose(lpScript);
    fclose(lpReplies);
    return nResult;
}
