// Utilities shared by every layer of the filter: the always-on trace log,
// the code-to-message table, hex text parsing, and the BMP and raw-byte file
// helpers used for debug dumps.
#ifndef VL_UTIL_UTIL0_H
#define VL_UTIL_UTIL0_H

#include <cstdint>

#include "VlTypes.h"

// ---------------------------------------------------------------- trace log

// Appends the printf-style text to "/tmp/Kelvy.log". Nothing is added to the
// text (no time stamp, no line feed): callers end their own lines. The file is
// opened, appended to and closed on every call, through VlOpenPrivateFile, so
// a symbolic link planted at the name is never written through and a new
// file is private to its owner. A text longer than 1023 characters is cut to
// 1023; when the full text ended with a line feed the cut text ends with one
// too, so the next line starts on a line of its own. Failures (no /tmp, no
// permission, a link at the name) are silent.
void MYTRACE(const char* lpFormat, ...) __attribute__((format(printf, 1, 2)));

// Points the trace at lpPath instead of "/tmp/Kelvy.log" (tests use a private
// file); nullptr goes back to "/tmp/Kelvy.log". A path of more than 511
// characters does not fit the trace's path buffer: it is refused (false) and
// the trace keeps its current file. The filter itself never calls this.
bool VlSetTracePath(const char* lpPath);

// ------------------------------------------------------------ message table

// One row of MSG_TABLE_CARD: a result code and its one-line message.
struct tagMSG_TABLE_CARD_ROW {
    uint64_t dwCode;
    const char* lpMsg;
};

// Code of the sentinel row that ends MSG_TABLE_CARD.
constexpr uint64_t MSG_TABLE_CARD_END = 0xFFFFFFFF;

// Rows in MSG_TABLE_CARD: 168 messages (row 0 is code 0, the empty text also
// given for unknown codes) followed by the sentinel row.
constexpr int MSG_TABLE_CARD_ROWS = 169;

// Longest message in MSG_TABLE_CARD, without its terminating zero.
constexpr int MSG_TABLE_CARD_MAX_MSG = 64;

// The text of every result code of the system: link, protocol, printer alerts
// and status, job codes, progress texts.
extern const tagMSG_TABLE_CARD_ROW MSG_TABLE_CARD[MSG_TABLE_CARD_ROWS];

// Copies the message of dwCode, terminating zero included, into lpBuffer,
// which must hold at least MSG_TABLE_CARD_MAX_MSG + 1 (65) characters. An
// unknown code gives the empty text. A null lpBuffer is ignored.
void GetErrorString(uint64_t dwCode, char* lpBuffer);

// ------------------------------------------------------------ hex text

// Turns a text of hexadecimal digit pairs ("0201", "1 2 3", "a") into bytes
// in lpOut and returns how many were written. Blanks between pairs are
// skipped; a digit followed by a blank or the end of the text is a byte on
// its own. Lower-case a-f in lpText are changed to upper case in place. The
// parse stops at the first pair that is not hex. lpOut must hold one byte per
// two characters of lpText, rounded up. Null arguments give 0.
long HexToValue(char* lpText, uint8_t* lpOut);

#endif  // VL_UTIL_UTIL0_H
