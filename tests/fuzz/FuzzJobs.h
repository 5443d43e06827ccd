// The printer conversations of the replies harness, shared with the seed
// maker, which records the replies the virtual printer gives to them.
#ifndef VL_TESTS_FUZZ_FUZZJOBS_H
#define VL_TESTS_FUZZ_FUZZJOBS_H

// Job settings to choose from.
constexpr int VL_FUZZ_JOBS = 8;

// Runs a job of up to three small pages with settings nJob through
// COneJob; the printer is whatever fd 1 and fd 3 lead to.
void VlFuzzRunJob(int nJob);

// The ribbon code (virtual printer option) that job nJob accepts.
const char* VlFuzzJobRibbonCode(int nJob);

// Asks every status, alert, calibration, ribbon, identity and job query
// once through a CDravoCmd of its own.
void VlFuzzRunQueries();

#endif  // VL_TESTS_FUZZ_FUZZJOBS_H
