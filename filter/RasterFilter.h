// The raster filter's run, shared by rastertovlcard and the command filter:
// a CUPS raster stream printed as one card job, with the spooler's status
// lines on standard error.
#ifndef VL_FILTER_RASTERFILTER_H
#define VL_FILTER_RASTERFILTER_H

#include <csignal>
#include <cstdint>

// Set once SIGTERM (the spooler's cancel) came, after VlPrepareFilterProcess.
extern volatile sig_atomic_t g_bCancelled;

// Makes the process a filter: SIGPIPE ignored, SIGTERM sets g_bCancelled,
// standard streams unbuffered. Call once, first thing in main.
void VlPrepareFilterProcess();

// The text of a job result into lpMsg (256 bytes): the engine's own codes
// without a row in the message table, else the table's row.
void VlJobErrorText(uint64_t dwRet, char* lpMsg);

// Runs the job of `filter job user title copies options [filename]` (argc 6
// or 7, checked by the caller). The raster comes from fdInput when it is not
// negative (the run closes it), else from argv[6] or standard input.
// Returns the exit status: 0, or 1 after an ERROR: line.
int VlRunRasterFilter(int argc, char* argv[], int fdInput);

#endif  // VL_FILTER_RASTERFILTER_H
