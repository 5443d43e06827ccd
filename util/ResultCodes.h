// Every result code of the system under its one name. The codes share one
// space of unsigned values, 0 meaning success, and pass upward unchanged from
// the link through the protocol and the job engine to main, which prints the
// text MSG_TABLE_CARD (MsgTableCard.cpp) holds for them. They are written in
// hex, as the message table, the status reasons and the README write them.
#ifndef VL_UTIL_RESULTCODES_H
#define VL_UTIL_RESULTCODES_H

#include <cstdint>

// ------------------------------------------------------------ link

// A protocol exchange ends with the link's code of its last step, so 0x10 and
// 0x20 are also the protocol's "frame written" and "exchange complete".
constexpr uint8_t USBLINK_WRITE_OK = 0x10;         // every byte written (also when none was asked)
constexpr uint8_t USBLINK_WRITE_TIMEOUT = 0x16;    // fd 1 did not take a byte within 10 seconds
constexpr uint8_t USBLINK_WRITE_NONE = 0x17;       // a write pass wrote nothing (write error, reader gone)
constexpr uint8_t USBLINK_WRITE_WAIT_FAIL = 0x1A;  // the wait for writability failed
constexpr uint8_t USBLINK_READ_OK = 0x20;          // every asked byte read (also when none was asked)
constexpr uint8_t USBLINK_READ_NONE = 0x27;        // bytes asked, none came
constexpr uint8_t USBLINK_READ_PART = 0x28;        // some, not all, of the asked bytes came

// ------------------------------------------------------------ protocol

constexpr uint8_t DRAVO_RET_BAD_HEADER = 0x21;    // reply did not start with 0xA5
constexpr uint8_t DRAVO_RET_BAD_LENGTH = 0x22;    // reply header or payload short, or length field unusable
constexpr uint8_t DRAVO_RET_QUERY_FAILED = 0x3F;  // status or alert query failed
constexpr uint8_t DRAVO_RET_NO_LINK = 0x61;       // no link bound, or a block too large to frame

// CheckDeviceStatus: status bit 0x04 of S0 set without a decodable alert.
constexpr uint64_t DRAVO_STATUS_UNDECODED = 0x00000C2B;
// ResumeAllSuspendedJob: the printer still shows an error after pre-resume.
constexpr uint64_t DRAVO_RESUME_STILL_ERROR = 0xFFFFFFFF;

// ------------------------------------------------------------ job engine

constexpr uint64_t ONEJOB_RIBBON_MISMATCH = 0x00080203;  // "Ribbon type mismatch!"
constexpr uint64_t ONEJOB_RIBBON_OUT = 0x00080103;       // "Out of ribbon!"
constexpr uint64_t ONEJOB_NO_FLIPPER = 0x1100000D;       // "The flipper module is not attached."
// Codes of the engine without a row in MSG_TABLE_CARD: a calibration the job
// cannot print with (its text is ONEJOB_BAD_CALIBRATION_TEXT in OneJob.h),
// and a cancel, which is not an error to report.
constexpr uint64_t ONEJOB_BAD_CALIBRATION = 0x1100000F;
constexpr uint64_t ONEJOB_CANCELLED = 0x11000010;

// ------------------------------------------------------------ shared by the job and the file helpers

constexpr uint64_t VL_BAD_DATA = 0x11000002;   // "Data format error!": a page or file that does not fit its sizes
constexpr uint64_t VL_NO_MEMORY = 0x11000007;  // "Memory is not enough!!": a buffer that cannot be had

// ------------------------------------------------------------ BMP reader

constexpr uint64_t BMP_READ_BAD_ARGUMENT = 0x57;  // no path, empty path or no bitmap
constexpr uint64_t BMP_READ_OPEN_FAILED = 0x6E;   // the file cannot be opened
constexpr uint64_t BMP_READ_UNSUPPORTED = 0x32;   // not 1 plane of 8 or 24 bits

#endif  // VL_UTIL_RESULTCODES_H
