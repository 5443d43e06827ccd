// Child processes of a test: run one to its end with its output captured,
// or stop a server the test started, always by its process id.
#ifndef VL_TESTS_SUPPORT_VLCHILDPROCESS_H
#define VL_TESTS_SUPPORT_VLCHILDPROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

// Runs vecArgs (vecArgs[0] looked up in PATH) with standard output and error
// captured together. Returns the exit status, -1 when it could not run or
// was killed.
int VlRunCaptured(const std::vector<std::string>& vecArgs, std::string* lpOutput);

// SIGTERM to *lpPid, SIGKILL after 10 seconds; sets *lpPid to -1. Returns
// the exit status, or -1 when it had to be killed or was not running.
int VlStopChild(pid_t* lpPid);

#endif  // VL_TESTS_SUPPORT_VLCHILDPROCESS_H
