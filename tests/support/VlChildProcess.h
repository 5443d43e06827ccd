// Child processes of a test, started one way: a program with its arguments,
// changes to the environment, its standard streams and further descriptors,
// run to its end with its output captured and a time limit, or started in
// the background and stopped later, always by its process id.
#ifndef VL_TESTS_SUPPORT_VLCHILDPROCESS_H
#define VL_TESTS_SUPPORT_VLCHILDPROCESS_H

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// How a child is started.
struct tagCHILD_SETUP {
    // vecArgs[0] is the program: a path, or a name looked up in PATH.
    std::vector<std::string> vecArgs;
    // "NAME=value" set, "NAME" removed; the rest of the test's environment
    // is inherited, unless bOwnEnv says the child gets vecEnv alone.
    std::vector<std::string> vecEnv;
    bool bOwnEnv = false;
    // Standard input: the descriptor fdStdin when it is not -1, else the
    // file strStdin, else /dev/null.
    int fdStdin = -1;
    std::string strStdin;
    // Standard output and error of a background child (VlStartChild): into
    // these files (made anew), standard error into the output's file when
    // only that is given; the test's own when neither is. VlRunChild
    // captures them instead.
    std::string strOutputFile;
    std::string strErrorFile;
    // Further descriptors: the test's first is the child's second (e.g.
    // {fdPipe, 3} puts a pipe on the child's fd 3; {fdPipe, 1} replaces
    // standard output). Every other descriptor above 2 is closed in the
    // child.
    std::vector<std::pair<int, int>> vecFds;
    // The child's fd that VlRunChild captures besides standard output and
    // error (-1: none), e.g. 3 for the filter's back channel.
    int fdCapture = -1;
    // VlRunChild: standard error into the same capture as standard output
    // (strOut), in the order written.
    bool bErrToOut = false;
    // Run as this user and group (-1: the test's own).
    uid_t nUid = static_cast<uid_t>(-1);
    gid_t nGid = static_cast<gid_t>(-1);
    // The kernel sends SIGTERM to the child when the test process ends.
    bool bEndWithTest = false;
    // VlRunChild sends nSignal once, dSignalAfter seconds after the start
    // (0: never), as the spooler does when a job is cancelled.
    double dSignalAfter = 0;
    int nSignal = 15;
};

// How a child that ran to its end (VlRunChild) ended.
struct tagCHILD_RUN {
    int nExit = -1;                    // exit status, 128 + signal; -1 when it could not start
    int nSignal = 0;                   // the signal that ended it, 0 when it exited
    bool bTimedOut = false;            // still running at the time limit: killed
    std::string strOut;                // standard output
    std::string strErr;                // standard error
    std::vector<uint8_t> vecCaptured;  // what it wrote to fdCapture
    double dSeconds = 0;               // from the start to its end
    long nMaxRssKb = 0;                // its peak resident memory and that of its children
};

// Starts the child; its pid, or -1 with the reason in *lpError. The test
// owns it (VlStopChild or VlWaitChild ends it) and keeps its own fdStdin.
pid_t VlStartChild(const tagCHILD_SETUP& Setup, std::string* lpError);

// Runs fnChild in a forked copy of the test that ends with _exit(fnChild())
// (0 to 255): for code that must run in a process of its own, e.g. as
// another user or beside a second copy. fnChild must not assert; no
// GoogleTest code runs in the child. Its pid, or -1 when fork failed; the
// test ends it with VlWaitChild or VlStopChild.
pid_t VlForkChild(const std::function<int()>& fnChild);

// Runs the child to its end, its output captured. A child still running
// after nTimeoutSec seconds is killed (SIGKILL, by its pid); the current
// test then fails with the command and the limit, and bTimedOut is set.
// A given fdStdin is closed in the test once the child has it.
tagCHILD_RUN VlRunChild(const tagCHILD_SETUP& Setup, double nTimeoutSec);

// Waits up to nTimeoutMs for the child to end; its exit status (128 +
// signal), or -1 when it is still running. *lpPid becomes -1 once it ended.
int VlWaitChild(pid_t* lpPid, int nTimeoutMs);

// What a command printed (standard output and error together) and its exit
// status; -1 when it could not run, was killed or did not finish in time.
struct tagCOMMAND_RESULT {
    int nExit;
    std::string strOutput;
};

// Runs vecArgs (no shell; vecArgs[0] looked up in PATH) with standard input
// from /dev/null and its output captured. A command that has not finished
// after nTimeoutSec seconds is killed by its process id.
tagCOMMAND_RESULT VlRunCommand(const std::vector<std::string>& vecArgs, int nTimeoutSec = 60);

// SIGTERM to *lpPid, SIGKILL after 10 seconds; sets *lpPid to -1. Returns
// the exit status, or -1 when it had to be killed or was not running.
int VlStopChild(pid_t* lpPid);

#endif  // VL_TESTS_SUPPORT_VLCHILDPROCESS_H
