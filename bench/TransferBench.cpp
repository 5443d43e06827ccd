// What moving one card's panel data into a pipe costs the writer, apart from
// everything the filter computes: the nine panel blocks of a two-sided YMCKO
// card (9 x 672 x 1011 bytes) written in pieces of the link's block size
// (8192 bytes, one write each, as the link writes them) or of 64 KiB for
// comparison, into a pipe whose other end a reader thread drains as a
// backend would. One iteration is one card; the time is the writing thread's
// processor time (system time included), so it is the floor under the
// filter's per-card and per-copy costs that no image work can lower.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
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

void BM_PipeCard(benchmark::State& state) {
    const size_t dwPiece = static_cast<size_t>(state.range(0));
    int fds[2];
    if (pipe(fds) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    // The card's planes: distinct memory for every panel, as the planes are.
    std::vector<uint8_t> vecCard(kCardBytes);
    for (size_t i = 0; i < vecCard.size(); ++i)
        vecCard[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
    std::thread Reader([fd = fds[0]]() {
        std::vector<uint8_t> vecBuf(65536);
        while (read(fd, vecBuf.data(), vecBuf.size()) > 0) {}
    });
    bool bOk = true;
    for (auto _ : state) {
        const double dStart = ThreadSeconds();
        bOk = WriteAll(fds[1], vecCard.data(), vecCard.size(), dwPiece) && bOk;
        state.SetIterationTime(ThreadSeconds() - dStart);
    }
    close(fds[1]);
    Reader.join();
    close(fds[0]);
    if (!bOk)
        state.SkipWithError("a write failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kCardBytes));
    state.SetLabel(dwPiece == 8192 ? "the link's blocks" : "larger pieces");
}
BENCHMARK(BM_PipeCard)->Arg(8192)->Arg(65536)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
