// The printer side of a fuzz input: fd 1 (the command stream) and fd 3 (the
// back channel) of the harness process are redirected for the lifetime of
// the object, either to the virtual card printer answering on a thread, or
// to fixed reply bytes that the input supplies.
#ifndef VL_TESTS_FUZZ_CFUZZPRINTER_H
#define VL_TESTS_FUZZ_CFUZZPRINTER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "VpOptions.h"

class CVpPrinter;

class CFuzzPrinter {
public:
    // fd 1 and fd 3 are pipes to a virtual printer set up with Options. A
    // reply that does not fit the back channel is dropped rather than
    // waited for, so a filter that stops reading cannot stall the printer.
    explicit CFuzzPrinter(const tagVP_OPTIONS& Options);
    // fd 1 goes to /dev/null; fd 3 delivers the nReplies bytes, then end
    // of file (at most the pipe's capacity, 1 MiB).
    CFuzzPrinter(const uint8_t* lpReplies, size_t nReplies);
    // Restore() and, for the virtual printer, the end of its report.
    ~CFuzzPrinter();
    CFuzzPrinter(const CFuzzPrinter&) = delete;
    CFuzzPrinter& operator=(const CFuzzPrinter&) = delete;

    // Puts fd 1 and fd 3 back and waits for the printer thread.
    void Restore();

    // What the virtual printer received and answered (after Restore()).
    const std::vector<uint8_t>& Commands() const { return m_vecCommands; }
    const std::vector<uint8_t>& Replies() const { return m_vecReplies; }

private:
    void Redirect(int fdOut, int fdBack);
    void Serve();

    int m_fdSaved1 = -1;
    int m_fdSaved3 = -1;
    int m_fdCommand = -1;  // printer's end of the command pipe
    int m_fdReply = -1;    // printer's end of the reply pipe
    bool m_bActive = false;
    std::unique_ptr<CVpPrinter> m_lpPrinter;
    std::thread m_Thread;
    std::vector<uint8_t> m_vecCommands;
    std::vector<uint8_t> m_vecReplies;
};

#endif  // VL_TESTS_FUZZ_CFUZZPRINTER_H
