// The job settings: filling tagVORLA_JOB_PROPERTY_CUPS from the job's option
// string and the model number of the printer's PPD (environment PPD).
#ifndef VL_FILTER_JOBSETTINGS_H
#define VL_FILTER_JOBSETTINGS_H

#include <csignal>

#include <cups/cups.h>
#include <cups/ppd.h>

#include "JobProperty.h"

// Fills the zero-filled record lpProp from the option string lpOptions (the
// filter's option argument) and the PPD named by the environment variable
// PPD, tracing every value. An empty or blank option string is a job without
// options: the PPD's defaults and the built-in ones apply. Returns false when
// an argument is null, or when *lpCancel (may be null) is set while the PPD's
// options are read: every loop over the options stops at a cancel. True
// otherwise. When PPD is unset or empty, or its file cannot be opened, the
// job carries on as for a model without the model-specific options (model
// number 0), the trace says so and byPpdState records it (VL_PPD_UNSET or
// VL_PPD_UNREADABLE) for main's WARNING line.
// byDebugImages is 1 when the option DebugImages is a non-zero number.
bool GetUISettings(const char* lpOptions, tagVORLA_JOB_PROPERTY_CUPS* lpProp,
                   const volatile sig_atomic_t* lpCancel = nullptr);

// Fills the ribbon, card, side, rotation, panel and (for PPD model numbers
// 50, 66 and 80) card thickness and density and sensitivity fields of lpProp
// from the parsed options. lpPpd may be null: no model-specific options then.
// Always true.
bool GetUISettings_Card(ppd_file_t* lpPpd, int nOptions, cups_option_t* pCupsOptions,
                        tagVORLA_JOB_PROPERTY_CUPS* lpProp);

// The option lpKey as an integer (atoi: leading blanks skipped, digits up to
// the first other character, 0 without a leading number), or nDefault when the
// option is absent.
int myGetOptionValueInt(const char* lpKey, int nDefault, int nOptions, cups_option_t* pCupsOptions);

#endif  // VL_FILTER_JOBSETTINGS_H
