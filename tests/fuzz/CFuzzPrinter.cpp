// Redirection of fd 1 and fd 3 to the virtual printer or to fixed replies.
#include "CFuzzPrinter.h"

#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "VlServePrinter.h"
#include "VpPrinter.h"

namespace {

constexpr int kPipeSize = 1 << 20;

// A descriptor at 10 or above, close-on-exec, so that it never takes fd 1
// or fd 3 themselves.
int MoveHigh(int fd) {
    if (fd < 0)
        return -1;
    const int fdHigh = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    close(fd);
    return fdHigh;
}

void CloseFd(int& fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

}  // namespace

CFuzzPrinter::CFuzzPrinter(const tagVP_OPTIONS& Options) : m_lpPrinter(new CVpPrinter(Options, "")) {
    int fdCommand[2], fdReply[2];
    if (pipe2(fdCommand, O_CLOEXEC) != 0)
        return;
    if (pipe2(fdReply, O_CLOEXEC) != 0) {
        close(fdCommand[0]);
        close(fdCommand[1]);
        return;
    }
    fcntl(fdReply[1], F_SETPIPE_SZ, kPipeSize);
    fcntl(fdReply[1], F_SETFL, fcntl(fdReply[1], F_GETFL) | O_NONBLOCK);
    // The back channel is non-blocking on the filter's side, as the spooler sets it up.
    fcntl(fdReply[0], F_SETFL, fcntl(fdReply[0], F_GETFL) | O_NONBLOCK);
    m_fdCommand = MoveHigh(fdCommand[0]);
    m_fdReply = MoveHigh(fdReply[1]);
    const int fdOut = MoveHigh(fdCommand[1]), fdBack = MoveHigh(fdReply[0]);
    Redirect(fdOut, fdBack);
    close(fdOut);
    close(fdBack);
    m_Thread = std::thread([this] { Serve(); });
}

CFuzzPrinter::CFuzzPrinter(const uint8_t* lpReplies, size_t nReplies) {
    int fdReply[2];
    if (pipe2(fdReply, O_CLOEXEC) != 0)
        return;
    fcntl(fdReply[1], F_SETPIPE_SZ, kPipeSize);
    fcntl(fdReply[1], F_SETFL, fcntl(fdReply[1], F_GETFL) | O_NONBLOCK);
    size_t nDone = 0;
    while (nDone < nReplies) {
        const ssize_t n = write(fdReply[1], lpReplies + nDone, nReplies - nDone);
        if (n <= 0)
            break;
        nDone += static_cast<size_t>(n);
    }
    close(fdReply[1]);
    const int fdBack = MoveHigh(fdReply[0]);
    const int fdNull = MoveHigh(open("/dev/null", O_WRONLY | O_CLOEXEC));
    Redirect(fdNull, fdBack);
    if (fdNull >= 0)
        close(fdNull);
    if (fdBack >= 0)
        close(fdBack);
}

CFuzzPrinter::~CFuzzPrinter() {
    Restore();
}

void CFuzzPrinter::Redirect(int fdOut, int fdBack) {
    if (fdOut < 0 || fdBack < 0)
        return;
    m_fdSaved1 = fcntl(1, F_DUPFD_CLOEXEC, 10);
    m_fdSaved3 = fcntl(3, F_DUPFD_CLOEXEC, 10);  // -1 when fd 3 was not open
    dup2(fdOut, 1);
    dup2(fdBack, 3);
    m_bActive = true;
}

void CFuzzPrinter::Restore() {
    if (m_bActive) {
        if (m_fdSaved1 >= 0)
            dup2(m_fdSaved1, 1);
        else
            close(1);
        if (m_fdSaved3 >= 0)
            dup2(m_fdSaved3, 3);
        else
            close(3);
        CloseFd(m_fdSaved1);
        CloseFd(m_fdSaved3);
        m_bActive = false;
    }
    // With fd 1 back, the command pipe has no writer left: the printer reads
    // to its end and stops.
    if (m_Thread.joinable())
        m_Thread.join();
    CloseFd(m_fdCommand);
    CloseFd(m_fdReply);
    if (m_lpPrinter) {
        std::string strError;
        m_lpPrinter->Finish(&strError);
        m_lpPrinter.reset();
    }
}

void CFuzzPrinter::Serve() {
    VlServePrinter(*m_lpPrinter, &m_fdCommand, &m_fdReply, &m_vecCommands, &m_vecReplies);
}
