// Utilities shared by every layer of the filter: the always-on trace log,
// the code-to-message table, hex text parsing, and the BMP and raw-byte file
// helpers used for debug dumps.
#ifndef VL_UTIL_UTIL0_H
#define VL_UTIL_UTIL0_H

#include <cstdint>

#include "ResultCodes.h"
#include "VlTypes.h"

// ---------------------------------------------------------------- trace log

// Appends the printf-style text to "/tmp/Kelvy.log". Nothing is added to the
// text (no time stamp, no line feed): callers end their own lines. The file is
// opened through VlOpenPrivateFile, so a symbolic link planted at the name is
// never written through and a new file is private to its owner; it is opened,
// appended to and closed on every call, except while a CVlTraceScope lives
// (see there). Every line is flushed to the file before the call returns.
// The trace is bounded: once it holds 1 MiB, it is renamed to
// "/tmp/Kelvy.log.1" (replacing an older one of the same user; another
// user's file or a link there is left alone, and the trace starts over in
// place instead) and a new "/tmp/Kelvy.log" is started, safely with several
// filters writing at once (see VlKeepPrivateFileBounded). A text longer than
// 1023 characters is cut to 1023; when the format ends with a line feed the
// cut text ends with one too, so the next line starts on a line of its own. Failures (no /tmp, no
// permission, a link at the name) are silent.
void MYTRACE(const char* lpFormat, ...) __attribute__((format(printf, 1, 2)));

// Keeps the trace file open from the first line written while the object
// lives (a job's run) until the last such object ends, so each line costs one
// write. A line that cannot open the file opens nothing; the next line tries
// again, as without a scope. Scopes nest.
class CVlTraceScope {
public:
    CVlTraceScope();
    ~CVlTraceScope();
    CVlTraceScope(const CVlTraceScope&) = delete;
    CVlTraceScope& operator=(const CVlTraceScope&) = delete;
};

// Points the trace at lpPath instead of "/tmp/Kelvy.log" (tests use a private
// file); nullptr goes back to "/tmp/Kelvy.log". A path of more than 511
// characters does not fit the trace's path buffer: it is refused (false) and
// the trace keeps its current file. A file held open by a CVlTraceScope is
// closed; the next line opens the new one. The filter itself never calls this.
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

// ---------------------------------------------------- BMP and raw files
//
// BMP files here are uncompressed Windows bitmaps: 14-byte file header,
// 40-byte information header, a 1024-byte grey palette for 8-bit images,
// then the rows bottom row first; all fields little-endian. Every file is
// opened through VlOpenPrivateFile: a symbolic link at the path is never
// followed (the open fails) and files created here are private (0600).

// Longest path SaveToBmpFile builds: "/tmp/" and the name, 255 characters.
constexpr int BMP_SAVE_MAX_PATH = 255;

// Writes lpBmp as the BMP file "/tmp/<lpFileName>" (replacing an old one) at
// dwDpi dots per inch. A 24-bit image (bmPlanes x bmBitsPixel) is written row
// by row from the last row to the first, each bmWidthBytes as stored; any
// other depth goes out as stored, first row first, bmWidthBytes x bmHeight x
// bmPlanes bytes; an 8-bit image gets the grey palette. Returns false, and
// creates nothing, when the name is missing or makes the path longer than
// BMP_SAVE_MAX_PATH, when the bitmap has no pixels, negative sizes or sizes a
// BMP header cannot hold, or when the file cannot be created.
bool SaveToBmpFile(const char* lpFileName, const tagBITMAP* lpBmp, uint64_t dwDpi);

// Reads the 8- or 24-bit BMP file lpPath into lpBmp, rows top to bottom,
// bmWidthBytes the row size rounded up to 4 bytes, an 8-bit image mapped
// through its palette (blue byte). On success (0) bmBits is a new buffer the
// caller frees with delete[]. Failures leave lpBmp untouched and allocate
// nothing: BMP_READ_BAD_ARGUMENT, BMP_READ_OPEN_FAILED, BMP_READ_UNSUPPORTED,
// VL_NO_MEMORY, and VL_BAD_DATA for a file shorter than its
// headers, a width or height that is not positive (top-down files included)
// or pixel data reaching beyond the end of the file.
uint64_t ReadBmpFile(const char* lpPath, tagBITMAP* lpBmp);

// Reads the whole file lpPath.
//  - lplpData null: only the size is stored in *lpdwSize (when given).
//  - *lplpData null: a new buffer of the file's size is allocated, filled
//    and handed back in *lplpData (the caller frees it with delete[]); the
//    size goes to *lpdwSize when given.
//  - *lplpData set: the caller's buffer is filled. lpdwSize is then required
//    and holds the buffer's capacity on entry, the file's size on return; a
//    file larger than the buffer is refused (false, nothing read).
// Returns false when the file cannot be opened or read, or as said above.
bool ReadBinFile(const char* lpPath, uint8_t** lplpData, uint64_t* lpdwSize);

// Writes dwSize bytes of lpData as the file lpPath (path used unchanged),
// replacing an old file. Does nothing when the file cannot be created or the
// arguments are missing.
void SaveToBinFile(const char* lpPath, const uint8_t* lpData, uint64_t dwSize);

#endif  // VL_UTIL_UTIL0_H
