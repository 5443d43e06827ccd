// Child processes of a test: run one to its end with its output captured,
// or stop a server the test started, always by its process id.
#ifndef VL_TESTS_SUPPORT_VLCHILDPROCESS_H
#define VL_TESTS_SUPPORT_VLCHILDPROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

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
