// Test helper: the virtual card printer as the peer of code that talks to
// fd 1 and fd 3 in the test process. It records every byte the printer
// receives and splits the stream into frames on its own (independently of
// the protocol code under test).
#ifndef VL_TESTS_JOB_CVPPEER_H
#define VL_TESTS_JOB_CVPPEER_H

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "VlTestFrames.h"
#include "VpOptions.h"
#include "VpPrinter.h"

class CFdRedirect;

// Builds printer options from "name=value" items (the runner's option
// names); a bad item fails the current test.
tagVP_OPTIONS VpOptions(const std::vector<std::string>& vecItems);

class CVpPeer {
public:
    explicit CVpPeer(const tagVP_OPTIONS& Options);
    ~CVpPeer();
    CVpPeer(const CVpPeer&) = delete;
    CVpPeer& operator=(const CVpPeer&) = delete;

    // Takes the printer ends of the redirection and serves them on a thread.
    void Start(CFdRedirect* lpRedirect);
    // Waits for the end of the command stream (after Restore()) and ends
    // the printer's report.
    void Join();

    const std::vector<uint8_t>& Bytes() const { return m_vecBytes; }
    std::vector<tagSENT_FRAME> Frames() const { return SplitFrames(m_vecBytes); }
    const nlohmann::ordered_json& Report() const { return m_Printer.Report(); }
    CVpPrinter& Printer() { return m_Printer; }

private:
    void Serve();

    CVpPrinter m_Printer;
    int m_fdCommand;
    int m_fdReply;
    std::thread m_Thread;
    std::vector<uint8_t> m_vecBytes;
};

#endif  // VL_TESTS_JOB_CVPPEER_H
