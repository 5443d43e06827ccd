// State and faults of the virtual card printer, as set on the runner's
// command line (--name=value) and in the backend's device URI (?name=value&...).
// Both spellings go through VpParseOption, so the names are the same.
#ifndef VL_VPRINTER_VPOPTIONS_H
#define VL_VPRINTER_VPOPTIONS_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One block of the printer's calibration record for one input id.
struct tagVP_CALIBRATION_BLOCK {
    int8_t chH;          // horizontal offset
    int8_t chV;          // vertical offset
    uint16_t wPrintLen;  // print length in lines
    uint8_t bySensorStep;
};

// Both blocks of the calibration record of one input id.
struct tagVP_CALIBRATION {
    tagVP_CALIBRATION_BLOCK First;
    tagVP_CALIBRATION_BLOCK Second;
};

// A printer alert. In the 24-bit form the alert reply carries dwCode; in the
// four-digit form it also carries szDigits ("0301"), which the filter prefers.
struct tagVP_ALERT {
    bool bSet;
    uint32_t dwCode;   // 24-bit alert code
    bool bDigits;      // four-digit form
    char szDigits[5];  // four hexadecimal digits and a zero
};

// Fault kinds tied to one occurrence of one command code.
enum : uint8_t {
    VP_FAULT_NOREPLY = 1,  // the command gets no reply at all
    VP_FAULT_GARBAGE = 2,  // the reply starts with 0x5A instead of 0xA5
    VP_FAULT_SHORT = 3,    // the reply stops halfway
    VP_FAULT_CLOSE = 4,    // the printer closes the channel instead of answering
};

struct tagVP_FAULT {
    uint8_t byKind;  // VP_FAULT_*
    uint16_t wCode;  // command code it applies to
    uint32_t dwNth;  // 1 = the first frame with that code
};

// Everything the printer's state and faults can be set to.
struct tagVP_OPTIONS {
    uint8_t byRibbonCode = 0x01;                          // ribbon=  (0x01 is a YMCKO ribbon)
    uint32_t dwRibbonCount = 100;                         // count=   prints left on the ribbon
    uint32_t dwRibbonCapacity = 0;                        // prints of a full ribbon; 0: the count above
    std::map<uint8_t, tagVP_CALIBRATION> mapCalibration;  // cal=, cal2=
    bool bFlipper = true;                                 // flipper=0|1
    uint32_t dwBusyPolls = 0;                             // busy=    status queries answered busy
    tagVP_ALERT AlertBefore = {};                         // alert=   raised before the job
    tagVP_ALERT AlertAfter = {};                          // alert-after-card=CODE@N
    uint32_t dwAlertAfterCards = 0;
    uint32_t dwCardsBefore = 0;              // cards a listening printer made in its earlier jobs
    std::vector<tagVP_FAULT> vecFaults;      // noreply=, garbage=, short=, close=
    uint64_t dwSlowMs = 0;                   // slow=    pause after each read
    uint16_t wFirstJobId = 1;                // job-id=
    std::string strSerial = "VL0000000001";  // serial=
    std::string strFirmware = "1.00.07";     // firmware=
    uint8_t byRegion = 0x15;                 // region=
    std::vector<uint16_t> vecSuspended;      // suspended= job ids waiting to be resumed
};

// Calibration the printer reports for an input id nobody configured:
// no offsets and a print length of 1016 lines (86 mm at 300 dpi).
tagVP_CALIBRATION VpDefaultCalibration();

// Applies one option. lpName without leading dashes. Returns true, or false
// with a message in *lpError for an unknown name or a value out of range.
bool VpParseOption(const std::string& strName, const std::string& strValue, tagVP_OPTIONS* lpOptions,
                   std::string* lpError);

// Parses a "vlcard:/out/dir?name=value&name=value" device URI (also
// "vlcard:///out/dir?..."); %XX escapes are decoded. Fills the output folder
// and the options; false with a message for a malformed URI or option.
bool VpParseDeviceUri(const std::string& strUri, std::string* lpOutDir, tagVP_OPTIONS* lpOptions, std::string* lpError);

// The option list for --help and the backend's documentation.
const char* VpOptionHelp();

#endif  // VL_VPRINTER_VPOPTIONS_H
