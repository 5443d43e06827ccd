// The job settings: filling tagVORLA_JOB_PROPERTY_CUPS from the job's option
// string and the model number of the printer's PPD (environment PPD).
#ifndef VL_FILTER_JOBSETTINGS_H
#define VL_FILTER_JOBSETTINGS_H

#include <cups/cups.h>
#include <cups/ppd.h>

#include "JobProperty.h"

// Fills the zero-filled record lpProp from the option string lpOptions (the
// filter's option argument) and the PPD named by the environment variable
// PPD, tracing every value. Returns false when the option string yields no
// options (or an argument is missing); true otherwise. When PPD is unset or
// its file cannot be opened, the job carries on as for a model without the
// model-specific options (model number 0), the trace says so and byPpdState
// records it (VL_PPD_UNSET or VL_PPD_UNREADABLE) for main's WARNING line.
// byDebugImages is 1 when the option DebugImages is a non-zero number.
bool GetUISettings(const char* lpOptions, tagVORLA_JOB_PROPERTY_CUPS* lpProp);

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
