// vlcard-vprinter: runs a filter command line against the virtual card
// printer. The command's standard output feeds the printer and its file
// descriptor 3 carries the printer's replies back, as under the spooler.
//
//   vlcard-vprinter [--name=value ...] --out DIR -- <command> [args...]
//
// The command's standard error passes through; the exit status is the
// command's (128 + signal number when it was killed). A SIGTERM to the
// runner is passed on to the command, as the spooler cancels a job.
//
//   vlcard-vprinter [--name=value ...] --listen [HOST:]PORT [--idle-timeout S] --out DIR
//
// listens on a TCP port instead, as a network card printer does: one
// connection per job, served one at a time, replies on the same connection,
// reports in DIR/job-<n>/. HOST is 127.0.0.1 unless given. A connection
// that sends nothing for S seconds (30 by default) is dropped. It prints
// "listening on HOST:PORT" (the port the system chose for port 0) on
// standard output and runs until SIGTERM or SIGINT.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "VpListener.h"
#include "VpOptions.h"
#include "VpPrinter.h"
#include "VpSession.h"

namespace {

// How long a listening printer waits for a silent connection.
constexpr unsigned kDefaultIdleSeconds = 30;

// Set by SIGTERM and SIGINT in listening mode.
volatile sig_atomic_t g_bStop = 0;

void OnStop(int) {
    g_bStop = 1;
}

void Usage() {
    fprintf(stderr,
            "usage: vlcard-vprinter [--name=value ...] --out DIR -- <filter command line>\n"
            "       vlcard-vprinter [--name=value ...] --listen [HOST:]PORT [--idle-timeout=S] --out DIR\n"
            "listening: HOST is 127.0.0.1 (this machine only) unless given; 0.0.0.0 takes jobs from\n"
            "  every host that reaches this one. Jobs are served one at a time; a connection that\n"
            "  sends nothing for S seconds (default %u, 1 to 86400) is dropped.\n"
            "options (the same names as in the backend's device URI vlcard:/DIR?name=value&...):\n%s",
            kDefaultIdleSeconds, VpOptionHelp());
}

// Starts the command with stdout on lpCmd's write end and fd 3 on lpReply's
// read end. Returns the child's pid or -1.
pid_t StartChild(char** lpArgv, const int* lpCmd, const int* lpReply) {
    const pid_t nPid = fork();
    if (nPid != 0)
        return nPid;
    // The pipe ends were opened close-on-exec; dup2 gives the copies without it.
    if (dup2(lpCmd[1], 1) < 0 || dup2(lpReply[0], 3) < 0)
        _exit(127);
    signal(SIGPIPE, SIG_DFL);
    execvp(lpArgv[0], lpArgv);
    fprintf(stderr, "vlcard-vprinter: cannot run %s: %s\n", lpArgv[0], strerror(errno));
    _exit(127);
}

// The command run, for the SIGTERM handler.
volatile pid_t g_nChild = 0;

// A SIGTERM to the runner is passed on to the command, as the spooler
// cancels a job by sending SIGTERM to its filter; the printer keeps serving
// the stream until the command has ended.
void ForwardSigTerm(int) {
    if (g_nChild > 0)
        kill(g_nChild, SIGTERM);
}

// Listening mode: serves jobs on a TCP port until stopped.
int Listen(const tagVP_OPTIONS& Options, const std::string& strAddress, uint64_t dwIdleSeconds,
           const std::string& strOutDir) {
    CVpListener Listener(Options, strOutDir, dwIdleSeconds * 1000);
    std::string strError;
    if (!Listener.Open(strAddress, &strError)) {
        fprintf(stderr, "vlcard-vprinter: %s\n", strError.c_str());
        return 2;
    }
    const std::string& strHost = Listener.Host();
    if (strHost.compare(0, 4, "127.") != 0)
        fprintf(stderr, "vlcard-vprinter: listening on %s: hosts that reach this machine can send jobs\n",
                strHost.c_str());
    // No SA_RESTART: a blocked read returns EINTR and the loops see the flag.
    struct sigaction Action;
    memset(&Action, 0, sizeof(Action));
    Action.sa_handler = OnStop;
    sigemptyset(&Action.sa_mask);
    sigaction(SIGTERM, &Action, nullptr);
    sigaction(SIGINT, &Action, nullptr);
    printf("listening on %s:%u\n", strHost.c_str(), Listener.Port());
    fflush(stdout);
    const int nServe = Listener.Serve(&g_bStop, 0);
    if (nServe != 0) {
        fprintf(stderr, "vlcard-vprinter: accepting a connection failed: %s\n", strerror(nServe));
        return 1;
    }
    return 0;
}

// Runs the command (a filter, typically) with the printer on its standard
// output and back channel, and returns its exit status (128 + signal when
// it was killed, 2 when it could not be run).
int RunCommand(const tagVP_OPTIONS& Options, const std::string& strOutDir, char** lpCommand) {
    int anCmd[2], anReply[2];
    if (pipe2(anCmd, O_CLOEXEC) != 0 || pipe2(anReply, O_CLOEXEC) != 0) {
        perror("vlcard-vprinter: pipe");
        return 2;
    }
    // The spooler's back channel is non-blocking for the filter; so is this one.
    fcntl(anReply[0], F_SETFL, fcntl(anReply[0], F_GETFL) | O_NONBLOCK);
    fcntl(anReply[1], F_SETFL, fcntl(anReply[1], F_GETFL) | O_NONBLOCK);

    fflush(stdout);
    const pid_t nPid = StartChild(lpCommand, anCmd, anReply);
    if (nPid < 0) {
        perror("vlcard-vprinter: fork");
        return 2;
    }
    close(anCmd[1]);
    close(anReply[0]);
    g_nChild = nPid;
    struct sigaction Action;
    memset(&Action, 0, sizeof(Action));
    Action.sa_handler = ForwardSigTerm;
    sigemptyset(&Action.sa_mask);
    Action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &Action, nullptr);

    CVpPrinter Printer(Options, strOutDir);
    const int nReplyFd = anReply[1];
    const int nServe = VpServe(
        &Printer, anCmd[0],
        [nReplyFd](const uint8_t* lpData, size_t nLen) { return VpWriteAll(nReplyFd, lpData, nLen, 10000); },
        Options.dwSlowMs);
    // Closing both ends tells the filter the printer has gone (close fault) or
    // simply releases the pipes after the end of the stream.
    close(anCmd[0]);
    close(anReply[1]);
    if (nServe != 0)
        fprintf(stderr, "vlcard-vprinter: reading the command stream failed: %s\n", strerror(nServe));

    int nStatus = 0;
    while (waitpid(nPid, &nStatus, 0) < 0) {
        if (errno != EINTR) {
            perror("vlcard-vprinter: waitpid");
            return 2;
        }
    }
    std::string strError;
    if (!Printer.Finish(&strError))
        fprintf(stderr, "vlcard-vprinter: %s\n", strError.c_str());
    if (WIFEXITED(nStatus))
        return WEXITSTATUS(nStatus);
    if (WIFSIGNALED(nStatus))
        return 128 + WTERMSIG(nStatus);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    tagVP_OPTIONS Options;
    std::string strOutDir, strListen, strIdle;
    int nCommand = -1;
    for (int i = 1; i < argc; ++i) {
        std::string strArg = argv[i];
        if (strArg == "--") {
            nCommand = i + 1;
            break;
        }
        if (strArg == "--help" || strArg == "-h") {
            Usage();
            return 0;
        }
        if (strArg.compare(0, 2, "--") != 0) {
            fprintf(stderr, "vlcard-vprinter: unexpected argument \"%s\"\n", argv[i]);
            Usage();
            return 2;
        }
        std::string strName = strArg.substr(2), strValue;
        const size_t nEq = strName.find('=');
        if (nEq != std::string::npos) {
            strValue = strName.substr(nEq + 1);
            strName = strName.substr(0, nEq);
        } else if (i + 1 < argc) {
            strValue = argv[++i];
        } else {
            fprintf(stderr, "vlcard-vprinter: option --%s needs a value\n", strName.c_str());
            return 2;
        }
        std::string strError;
        if (strName == "out")
            strOutDir = strValue;
        else if (strName == "listen")
            strListen = strValue;
        else if (strName == "idle-timeout")
            strIdle = strValue;
        else if (!VpParseOption(strName, strValue, &Options, &strError)) {
            fprintf(stderr, "vlcard-vprinter: %s\n", strError.c_str());
            return 2;
        }
    }
    // Exactly one of a command line and a listening address.
    const bool bCommand = nCommand >= 0 && nCommand < argc;
    if (strOutDir.empty() || bCommand == !strListen.empty() || (nCommand >= 0 && !bCommand)) {
        Usage();
        return 2;
    }
    uint64_t dwIdleSeconds = kDefaultIdleSeconds;
    if (!strIdle.empty()) {
        char* lpEnd = nullptr;
        const unsigned long nIdle = strtoul(strIdle.c_str(), &lpEnd, 10);
        if (strListen.empty() || *lpEnd != '\0' || strIdle[0] < '0' || strIdle[0] > '9' || nIdle < 1 || nIdle > 86400) {
            fprintf(stderr, "vlcard-vprinter: --idle-timeout takes 1 to 86400 seconds, with --listen\n");
            return 2;
        }
        dwIdleSeconds = nIdle;
    }
    std::string strError;
    if (!VpMakeFolder(strOutDir, &strError)) {
        fprintf(stderr, "vlcard-vprinter: %s\n", strError.c_str());
        return 2;
    }
    // A filter or client that goes away must not take the printer with it.
    signal(SIGPIPE, SIG_IGN);
    if (!strListen.empty())
        return Listen(Options, strListen, dwIdleSeconds, strOutDir);

    return RunCommand(Options, strOutDir, argv + nCommand);
}
