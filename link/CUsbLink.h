// CUsbLink: the byte channel to the printer. Bytes go out on standard
// output (fd 1), which the spooler's device backend carries to the printer,
// in blocks of 8192 with a writability timeout per block; replies come back
// on the spooler's back channel (fd 3) with a timeout per read. Both
// timeouts are 10 seconds unless SetTimeout changes them. An optional log
// of the traffic can be kept in a file under /tmp.
#ifndef VL_LINK_CUSBLINK_H
#define VL_LINK_CUSBLINK_H

#include <cstdint>
#include <cstdio>
#include <memory>

#include <sys/types.h>

// The link's result codes, USBLINK_WRITE_OK to USBLINK_READ_PART.
#include "ResultCodes.h"

// Longest stretch a back-channel wait runs without looking at the cancel check.
constexpr uint64_t USBLINK_CANCEL_SLICE_MS = 200;

// The timeout of every block write and every back-channel read, until
// SetTimeout changes it.
constexpr uint64_t USBLINK_DEFAULT_TIMEOUT_MS = 10000;

// Outcomes of WaitForInput.
enum EUsbLinkWait {
    USBLINK_WAIT_READY,      // bytes are there, or the channel ended or failed: a read will tell
    USBLINK_WAIT_TIMEOUT,    // nothing came within the time
    USBLINK_WAIT_CANCELLED,  // the cancel check said so
};

// Log message levels.
constexpr uint64_t USBLINK_LOG_SUMMARY = 1;  // failures, transfer summaries, dumps, banners
constexpr uint64_t USBLINK_LOG_DETAIL = 2;   // per-call and per-block detail

// Direction values of LOG_BUFFER.
constexpr int USBLINK_DIR_OUT = 1;  // "OUT> ": bytes sent
constexpr int USBLINK_DIR_IN = 2;   // "IN > ": bytes received

class CUsbLink {
public:
    // Block size 8192, no block delay, log off. Opens nothing.
    CUsbLink();
    // Writes the end banner into an open link log and closes it.
    ~CUsbLink();
    CUsbLink(const CUsbLink&) = delete;
    CUsbLink& operator=(const CUsbLink&) = delete;

    // Writes dwLen bytes of lpData to fd 1 in blocks of at most 8192 bytes.
    // Before each block it waits up to the timeout for fd 1 to take bytes;
    // a block taken only in part is continued in the next pass. fd 1 is
    // non-blocking for the duration of the call (its flags are restored
    // before returning), so a reader that stops in the middle of a block
    // ends the call with 0x16 after the timeout without progress instead of
    // blocking it forever. *lpdwSent is set to 0 on entry and counts the
    // bytes written so far, so it is valid after a failure too.
    // Returns 0x10 (all written), 0x16 (no progress within the timeout), 0x17 (a write
    // failed with nothing written, e.g. EPIPE when the reader is gone, or
    // lpData is null with dwLen > 0) or 0x1A (the wait failed). After a
    // complete write of more than 1 MiB the call pauses one second.
    // lpdwSent may be null.
    uint8_t WriteData(const uint8_t* lpData, uint64_t dwLen, uint64_t* lpdwSent);

    // Reads dwSize bytes from the back channel (fd 3) into lpBuffer, in reads
    // of at most 8192 bytes, each waiting at most the timeout for data,
    // whether fd 3 is blocking or not. The read stops at the first wait that
    // times out, at end of file (the printer side closed), at an error, and
    // at once when fd 3 is not open. *lpdwReceived is the count of bytes read.
    // Returns 0x20 (all read), 0x27 (none came; also lpBuffer null with
    // dwSize > 0) or 0x28 (only a part came). lpdwReceived may be null.
    uint8_t ReadData(uint8_t* lpBuffer, uint64_t dwSize, uint64_t* lpdwReceived);

    // Reads and drops whatever arrives on the back channel until it stays
    // quiet for dwQuietMs, for at most dwLimitMs in all. Used after a reply
    // that failed its framing checks, so that its rest is not taken for the
    // next reply. Returns the number of bytes dropped.
    uint64_t DiscardInput(uint64_t dwQuietMs, uint64_t dwLimitMs);

    // Waits up to dwMs for the back channel to have bytes, looking at the
    // cancel check at least every USBLINK_CANCEL_SLICE_MS. Reads nothing.
    // A back channel that is not open, has ended or failed counts as ready,
    // so that the read that follows reports it.
    EUsbLinkWait WaitForInput(uint64_t dwMs);

    // The timeout of each block write and each read (milliseconds, at least
    // 1), USBLINK_DEFAULT_TIMEOUT_MS until set. The job shortens it for the
    // exchanges that close a printer job the printer stopped answering in.
    void SetTimeout(uint64_t dwMs) { m_dwTimeoutMs = dwMs != 0 ? dwMs : 1; }
    uint64_t GetTimeout() const { return m_dwTimeoutMs; }

    // Installs a check that tells whether the job was cancelled (null
    // removes it). A back-channel wait that starts before the cancel ends
    // within USBLINK_CANCEL_SLICE_MS of it, like a timeout; a wait that
    // starts after it (closing an open printer job) keeps its full timeout.
    // Writes are never cut: a block that is being sent is finished.
    void SetCancelCheck(bool (*lpfnCancelled)(void*), void* lpContext) {
        m_lpfnCancelled = lpfnCancelled;
        m_lpCancelContext = lpContext;
    }

    // Sets the log level; a non-zero level opens "/tmp/<lpName>.log" (or
    // "/tmp/DravoCmd.log" when lpName is null or empty) for appending if no
    // log is open yet and writes the start banner; level 0 closes the log.
    // The file is opened through VlOpenPrivateFile: a symbolic link at the
    // name is not followed and a new file is private (0600). A name that
    // holds '/' or makes the path longer than 511 characters opens nothing.
    // bFlag has no effect.
    void SetLogEnable(uint64_t dwLevel, const char* lpName, bool bFlag);

    // Writes one printf-formatted message of level dwLevel to the log when
    // the log is open and its level is at least dwLevel. A message longer
    // than 1023 characters is cut to 1023.
    void LOG_STRING(uint64_t dwLevel, const char* lpFormat, ...) __attribute__((format(printf, 3, 4)));

    // Writes a hex dump of dwLen bytes of lpData at level dwLevel: prefix
    // "OUT> " (nDirection 1), "IN > " (2) or "--> " (other), 16 values a
    // line, "%02X " each, continuation lines indented by five spaces.
    void LOG_BUFFER(uint64_t dwLevel, const uint8_t* lpData, uint64_t dwLen, int nDirection);

    // Pause in milliseconds after every block write that wrote a byte; 0 (the
    // default, kept by the filter) means none.
    void SetBlockDelay(uint64_t dwMilliSeconds) { m_dwBlockDelay = dwMilliSeconds; }
    uint64_t GetBlockSize() const { return m_dwBlockSize; }
    uint64_t GetLogLevel() const { return m_dwLogLevel; }
    bool IsLogOpen() const { return m_fpLog != nullptr; }

private:
    uint64_t m_dwBlockSize;
    uint64_t m_dwBlockDelay;
    uint8_t m_byFlag;
    uint64_t m_dwReserved;
    uint64_t m_dwLogLevel;
    std::unique_ptr<FILE, int (*)(FILE*)> m_fpLog;
    bool (*m_lpfnCancelled)(void*);
    void* m_lpCancelContext;
    uint64_t m_dwTimeoutMs;

    bool IsCancelled() const { return m_lpfnCancelled != nullptr && m_lpfnCancelled(m_lpCancelContext); }
    // One bounded back-channel read; see the source.
    ssize_t ReadBackChannelBounded(uint8_t* lpBuffer, uint64_t dwLen, bool bCuttable);
};

#endif  // VL_LINK_CUSBLINK_H
