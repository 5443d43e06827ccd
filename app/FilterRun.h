// One run of the card filter for one job of the printer application, as the
// spooler runs it: a CUPS raster stream on its standard input, the job's
// options in its argument list, the model's PPD in $PPD, its standard output
// carried to the printer and the printer's replies to its file descriptor 3,
// and its standard error read line by line for the job's state. A cancel
// of the job reaches the filter as the spooler's SIGTERM, timed so that the
// card the printer is making is finished and no other card is begun.
#ifndef VL_APP_FILTERRUN_H
#define VL_APP_FILTERRUN_H

#include <cups/raster.h>
#include <pappl/pappl.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Called on the standard error thread for every line the filter writes.
typedef std::function<void(const std::string& strLine)> VlStatusLineFn;
// True once the job has been cancelled; called from any thread.
typedef std::function<bool()> VlCancelledFn;

class CFilterRun {
public:
    // lpDevice: the open printer device; both stay owned by PAPPL and must
    // outlive Finish. fnCancelled is watched from Start to the filter's end.
    CFilterRun(pappl_device_t* lpDevice, VlStatusLineFn fnStatus, VlCancelledFn fnCancelled);
    ~CFilterRun();
    CFilterRun(const CFilterRun&) = delete;
    CFilterRun& operator=(const CFilterRun&) = delete;

    // Starts `strFilter job user title 1 options` with the environment of
    // the application, vecEnv ("NAME=value", each replacing the inherited
    // variable of that name) on top, and the carriers of its standard
    // output, back channel and standard error. False with a message when it
    // cannot be started.
    bool Start(const std::string& strFilter, const std::vector<std::string>& vecEnv, int nJobId,
               const std::string& strUser, const std::string& strTitle, const std::string& strOptions,
               std::string* lpError);

    // Starts the filter as Start does, with strDocument as its whole
    // standard input instead of a raster stream (a command file for the
    // command filter). False with a message when it cannot be started or
    // does not take the document.
    bool StartWithDocument(const std::string& strFilter, const std::vector<std::string>& vecEnv, int nJobId,
                           const std::string& strUser, const std::string& strTitle, const std::string& strOptions,
                           const std::string& strDocument, std::string* lpError);

    // Writes a page header and its lines. A filter that has stopped reading
    // (it ended the job early) makes them return false; the rest of the
    // raster is then dropped, which is not an error of its own.
    bool WritePageHeader(const cups_page_header2_t& Header);
    bool WriteLine(const unsigned char* lpLine, size_t nBytes);

    // True once the job is cancelled: no more pages or lines are to be
    // written. The filter gets SIGTERM at once when it is not making a
    // card, else as soon as it has finished that card and reads the next
    // page (the filter itself would end the card it is making without its
    // remaining panels).
    bool Cancelling();

    // Ends the raster stream, waits for the filter, then stops the carriers.
    // After a cancel within a page, the stream stays open until the filter
    // has had its SIGTERM, so it never takes the page cut short for a
    // damaged one. Returns the filter's exit status, 128 + signal when it
    // was killed, or -1 when it was never started.
    int Finish();

    // The signal that ended the filter, 0 when it exited by itself.
    int TermSignal() const { return m_nTermSignal; }

    // How a filter ended, for the job's log and message: "exit status 3",
    // "killed by signal 9 (Killed)".
    static std::string EndText(int nExit, int nTermSignal);

private:
    // Start without its input: the process and the carriers.
    bool Launch(const std::string& strFilter, const std::vector<std::string>& vecEnv, int nJobId,
                const std::string& strUser, const std::string& strTitle, const std::string& strOptions,
                std::string* lpError);
    void CarryOutput();   // filter stdout -> device
    void CarryReplies();  // device -> filter fd 3
    void ReadStatus();    // filter stderr -> fnStatus
    void WatchCancel();   // fnCancelled -> RequestCancel
    void RequestCancel();
    void NoteCardLine(const std::string& strLine);
    void SignalCancel();  // SIGTERM once; m_CancelMutex held
    bool RasterMayEnd();
    void CloseRaster();

    pappl_device_t* m_lpDevice;
    VlStatusLineFn m_fnStatus;
    VlCancelledFn m_fnCancelled;
    pid_t m_nPid = -1;
    int m_nTermSignal = 0;
    int m_fdRaster = -1;   // the filter's standard input
    int m_fdOutput = -1;   // its standard output
    int m_fdReplies = -1;  // its fd 3
    int m_fdStatus = -1;   // its standard error
    cups_raster_t* m_lpRaster = nullptr;
    bool m_bRasterBroken = false;
    uint32_t m_nLinesLeft = 0;  // lines of the page being written still to come
    // The cancel: requested by the job, sent to the filter once no card is
    // being made.
    // m_CancelMutex guards the kill and the flags below; m_bCancelRequested
    // is set under it and read without it (Cancelling, once per line).
    std::mutex m_CancelMutex;
    std::atomic<bool> m_bCancelRequested{false};
    bool m_bCancelSent = false;
    bool m_bCardInProgress = false;  // "Printing card" came, the next PAGE: not yet
    std::atomic<bool> m_bStopWatch{false};
    std::thread m_Watch;
    // PAPPL's device is not safe for two threads at once: its read first
    // flushes the write buffer, so a read that starts while the output
    // carrier is between its buffered write and its flush sends those bytes
    // twice (or loses them). The carriers take turns: the reply carrier
    // starts a read only while no output is being carried, and output waits
    // a moment after a read has started, until the read is past that flush.
    std::mutex m_Mutex;                                  // guards the fields below
    std::condition_variable m_Wake;                      // a burst of output went out, or stop
    uint64_t m_dwUnanswered = 0;                         // bursts of output since the last reply
    bool m_bOutputBusy = false;                          // the output carrier holds bytes to carry
    std::chrono::steady_clock::time_point m_tReadStart;  // last start of a device read
    bool m_bStopReplies = false;
    std::thread m_Output, m_Replies, m_Status;
};

#endif  // VL_APP_FILTERRUN_H
