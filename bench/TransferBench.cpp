// What moving one card's panel data into a pipe costs the writer, apart from
// everything the filter computes: the nine panel blocks of a two-sided YMCKO
// card (9 x 672 x 1011 bytes) written in pieces of the link's block size
// (8192 bytes, one write each, as the link writes them) or of 64 KiB for
// comparison, into a pipe whose other end a reader thread drains as a
// backend would. One iteration is one card; the time is the writing thread's
// processor time (system time included), so it is the floor under the
// filter's per-card and per-copy costs that no image work can lower.
//
// Arguments: the writer's piece, the pipe's size (0: as it comes, 64 KiB),
// the reader's piece and the reader's pause after each piece in
// microseconds. A backend reads 8192 bytes at a time and passes them to a
// printer that takes them more slowly than the filter writes them (270 us
// a piece is 30 MB/s). With that slow reader the writer, as the filter
// does, sends the card's panels one block at a time and waits for the
// reader to take each block before the next (the printer answers the next
// block's header only after it took the block before). In a pipe of
// 64 KiB the writer then waits and wakes once per piece; a pipe of 1 MiB
// takes a whole panel block at once, with fewer task switches but, on the
// machine measured, more processor time (each block lands in pages the
// writer has not touched for a while), which is why the filter leaves its
// pipe as it comes. The counter `switches` is the writer's voluntary task
// switches per card (with the slow reader including its 1 ms checks for
// the block to be taken).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t kPanelBytes = 672 * 1011;
constexpr size_t kCardBytes = 9 * kPanelBytes;

double ThreadSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Writes every byte, one write of at most dwPiece bytes at a time.
bool WriteAll(int fd, const uint8_t* lpData, size_t dwLen, size_t dwPiece) {
    while (dwLen > 0) {
        const ssize_t n = write(fd, lpData, dwLen < dwPiece ? dwLen : dwPiece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        lpData += n;
        dwLen -= static_cast<size_t>(n);
    }
    return true;
}

long VoluntarySwitches() {
    rusage usage;
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

void BM_PipeCard(benchmark::State& state) {
    const size_t dwPiece = static_cast<size_t>(state.range(0));
    const int nPipeBytes = static_cast<int>(state.range(1));
    const size_t dwReaderPiece = static_cast<size_t>(state.range(2));
    const useconds_t nReaderPauseUs = static_cast<useconds_t>(state.range(3));
    int fds[2];
    if (pipe(fds) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    if (nPipeBytes != 0 && fcntl(fds[1], F_SETPIPE_SZ, nPipeBytes) != nPipeBytes) {
        state.SkipWithError("the pipe cannot have that size here");
        close(fds[0]);
        close(fds[1]);
        return;
    }
    // The card's planes: distinct memory for every panel, as the planes are.
    std::vector<uint8_t> vecCard(kCardBytes);
    for (size_t i = 0; i < vecCard.size(); ++i)
        vecCard[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
    std::atomic<uint64_t> dwTaken{0};
    std::thread Reader([fd = fds[0], dwReaderPiece, nReaderPauseUs, &dwTaken]() {
        std::vector<uint8_t> vecBuf(dwReaderPiece);
        ssize_t n;
        while ((n = read(fd, vecBuf.data(), vecBuf.size())) > 0) {
            dwTaken += static_cast<uint64_t>(n);
            if (nReaderPauseUs != 0)
                usleep(nReaderPauseUs);
        }
    });
    uint64_t dwGiven = 0;
    bool bOk = true;
    long nSwitches = 0;
    for (auto _ : state) {
        const double dStart = ThreadSeconds();
        const long nStart = VoluntarySwitches();
        if (nReaderPauseUs == 0) {
            bOk = WriteAll(fds[1], vecCard.data(), vecCard.size(), dwPiece) && bOk;
        } else {
            for (size_t dwAt = 0; dwAt < kCardBytes; dwAt += kPanelBytes) {
                bOk = WriteAll(fds[1], vecCard.data() + dwAt, kPanelBytes, dwPiece) && bOk;
                dwGiven += kPanelBytes;
                while (bOk && dwTaken.load() < dwGiven)
                    usleep(1000);
            }
        }
        nSwitches += VoluntarySwitches() - nStart;
        state.SetIterationTime(ThreadSeconds() - dStart);
    }
    close(fds[1]);
    Reader.join();
    close(fds[0]);
    if (!bOk)
        state.SkipWithError("a write failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kCardBytes));
    state.counters["switches"] = benchmark::Counter(static_cast<double>(nSwitches), benchmark::Counter::kAvgIterations);
    state.SetLabel(std::string(dwPiece == 8192 ? "the link's blocks" : "larger pieces") +
                   (nPipeBytes == 0 ? ", 64 KiB pipe" : ", 1 MiB pipe") +
                   (dwReaderPiece == 8192 ? ", reader 8 KiB" : ", reader 64 KiB") +
                   (nReaderPauseUs != 0 ? " at 30 MB/s" : ""));
}
BENCHMARK(BM_PipeCard)
    ->Args({8192, 0, 65536, 0})
    ->Args({65536, 0, 65536, 0})
    ->Args({8192, 0, 8192, 0})
    ->Args({8192, 1048576, 8192, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// A card takes the slow reader about 0.2 s: a fixed number of cards.
BENCHMARK(BM_PipeCard)
    ->Args({8192, 0, 8192, 270})
    ->Args({8192, 1048576, 8192, 270})
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
