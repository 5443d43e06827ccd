// The printer models the driver has a PPD for: one row per model with its
// name, the IEEE 1284 model its printers report, the PPD's file name and
// the model number the filter reads. The PPD source is generated from these
// rows (ppd/gen); the printer application reads the compiled PPDs.
#ifndef VL_FILTER_PPDMODELS_H
#define VL_FILTER_PPDMODELS_H

#include <cstddef>
#include <string>

// The maker as the PPDs and the printers' IEEE 1284 ids name it.
extern const char kPpdMaker[];

struct tagPPD_MODEL {
    const char* lpModelName;    // "VL-Card C10": the PPD's model and nick name
    const char* lpDeviceModel;  // the MDL of the printer's IEEE 1284 id
    const char* lpPcFileName;   // the compiled PPD's file name
    int nModelNumber;           // gates the options of JOBOPT_TRIM_MODELS
};

// Every model, in the order of the PPD source; PpdModelCount() rows.
extern const tagPPD_MODEL kPpdModels[];
size_t PpdModelCount();

// The model's IEEE 1284 device id: "MFG:VL;MDL:Card C10;CLS:PRINTER;".
std::string PpdDeviceIdOf(const tagPPD_MODEL& Model);

#endif  // VL_FILTER_PPDMODELS_H
