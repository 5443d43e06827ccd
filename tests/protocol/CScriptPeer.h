// Test helper for the protocol tests: a byte-level printer peer on real pipes.
// While a run lasts, fd 1 is the write end of the command pipe and fd 3 the
// read end of the reply pipe, exactly as the spooler wires a filter; a peer
// thread works through a script of steps (take N bytes, check that nothing
// more comes, send bytes, close the reply channel) and records every piece of
// bytes it took. Nothing may be asserted while fd 1 is redirected, so the
// code under test runs inside Run() and the test asserts on the record after.
#ifndef VL_TESTS_PROTOCOL_CSCRIPTPEER_H
#define VL_TESTS_PROTOCOL_CSCRIPTPEER_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CScriptPeer {
public:
    // One step of the printer's script.
    struct tagSTEP {
        enum EKind { TAKE, QUIET, SEND, STALL, CLOSE_REPLY, CLOSE_COMMAND, HOLD } eKind;
        uint64_t dwCount;            // TAKE: bytes to take; QUIET, STALL: milliseconds
        std::vector<uint8_t> vecBytes;  // SEND: bytes to send
    };

    // Takes exactly dwCount bytes as one recorded piece; a piece that stays
    // short for 3 seconds ends the script.
    static tagSTEP Take(uint64_t dwCount);
    // Watches the command pipe for dwMs: anything that arrives is recorded
    // as a piece of its own and ends the script (bytes sent too early).
    static tagSTEP Quiet(uint64_t dwMs);
    static tagSTEP Send(const std::vector<uint8_t>& vecBytes);
    // Reads nothing for dwMs (a printer that stops taking bytes).
    static tagSTEP Stall(uint64_t dwMs);
    // Closes the reply channel: the next read of the filter sees its end.
    static tagSTEP CloseReply();
    // Closes the read end of the command pipe: the filter's next write fails.
    static tagSTEP CloseCommand();
    // Keeps the reply channel open without sending until the run ends (the
    // filter's read waits out its own timeout).
    static tagSTEP Hold();

    CScriptPeer() = default;
    CScriptPeer(const CScriptPeer&) = delete;
    CScriptPeer& operator=(const CScriptPeer&) = delete;

    // Wires the pipes onto fds 1 and 3, runs the script on a thread while
    // fnBody runs here, then restores fds 1 and 3 and waits for the peer.
    // After the script, the peer reads whatever else arrives until the
    // command pipe closes and records it as one last piece. With bCloseFd1 no
    // command pipe is wired: fd 1 is closed during the run. Returns false if
    // the pipes could not be set up (fnBody not run).
    bool Run(const std::vector<tagSTEP>& vecScript, const std::function<void()>& fnBody,
             bool bCloseFd1 = false);

    // Pieces taken, in order, including the trailing piece if any.
    const std::vector<std::vector<uint8_t>>& Pieces() const { return m_vecPieces; }

private:
    void PeerMain(int nCmdRead, int nRspWrite, const std::vector<tagSTEP>& vecScript);

    std::vector<std::vector<uint8_t>> m_vecPieces;
};

// ---- frames and replies built independently of the code under test

// A command frame: A5, length 3 + n, 50, code, the n parameter bytes.
std::vector<uint8_t> CmdFrame(uint16_t wCmd, const std::vector<uint8_t>& vecPara = {});
// A reply: A5, length 3 + n, three zero bytes, the n payload bytes.
std::vector<uint8_t> RspFrame(const std::vector<uint8_t>& vecPayload = {});
// Concatenation of byte vectors.
std::vector<uint8_t> Join(const std::vector<std::vector<uint8_t>>& vecParts);

// Hex dump of one piece ("A5 00 03 ..."); pieces longer than 48 bytes show
// their first 32 bytes, their length and a checksum of all bytes, so a
// mismatch anywhere still shows.
std::string HexDump(const std::vector<uint8_t>& vecBytes);
// Hex dumps of several pieces, one per line.
std::string HexDumpPieces(const std::vector<std::vector<uint8_t>>& vecPieces);

#endif  // VL_TESTS_PROTOCOL_CSCRIPTPEER_H
