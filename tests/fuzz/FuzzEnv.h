// What every fuzz harness sets up once: no real pauses (the pause hook does
// nothing) and the trace in a private file that starts empty for every
// input; and the silencing of the filter's spooler lines.
#ifndef VL_TESTS_FUZZ_FUZZENV_H
#define VL_TESTS_FUZZ_FUZZENV_H

#include <string>

// Once per process (from LLVMFuzzerInitialize).
void VlFuzzInit();

// Before every input: the private trace is emptied, so it never grows.
void VlFuzzNewInput();

// Points the C stream stderr at /dev/null (true) or back (false). fd 2 is
// left alone, so libFuzzer's and the sanitizers' reports always show.
void VlFuzzQuietStderr(bool bQuiet);

// A private scratch file of this process: lpStem in the process's own
// folder under /tmp, removed at exit.
std::string VlFuzzScratchPath(const char* lpStem);

// Writes nSize bytes to strPath (mode 0600, replacing the old file); false
// when the file cannot be written.
bool VlFuzzWriteFile(const std::string& strPath, const uint8_t* lpData, size_t nSize);

#endif  // VL_TESTS_FUZZ_FUZZENV_H
