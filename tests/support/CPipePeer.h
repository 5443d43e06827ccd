// Test helper: the printer's side of the command and reply pipes, played on
// a thread of its own from a script of byte-level steps. It records every
// byte it reads from the command pipe and writes the scripted reply bytes.
//
// Build the script with the step calls (they chain), then Start() it on the
// printer ends (from CFdRedirect or VlRunInChild). Steps run in order:
//
//   ReadBytes(n)  read exactly n command bytes
//   ReadBytes(n, ms) the same, but a piece that gets no new byte for ms ends
//                 the script (Error())
//   ReadFrame()   read one whole command frame, its length taken from its
//                 header: A5, 2-byte big-endian length L, then L bytes
//                 (6 + parameter bytes in all). For the data-block command
//                 0x8309 only its 11-byte header is read; the D = N - 8
//                 data bytes (N from header bytes 1, 2 and 6) come after the
//                 reply and are left pending for ReadPending().
//   ReadHeader()  read only the header of the next frame: 6 bytes (11 for
//                 0x8309) and leave the rest the header announces pending.
//                 For a command whose data follow the reply, script
//                 ReadHeader(), Reply(...), ReadPending().
//   ReadPending() read the bytes the last header announced and that have
//                 not been read yet (nothing when none are pending).
//   Reply(bytes)  write these bytes to the reply pipe.
//   Delay(ms)     wait ms before the next step (a late reply: Delay, Reply).
//   Stall(ms)     stop reading for ms (kForever: until Stop()), e.g. in the
//                 middle of a data block, then go on with the next step.
//   Drain()       keep reading and recording until the writer closes its end
//                 (EOF) or Stop() is called; a pipe holds only 64 KiB, so a
//                 writer of large blocks needs a reader.
//   Quiet(ms)     watch the command pipe for ms: bytes that come in that time
//                 (sent too early) are recorded as a unit and end the script.
//   CloseReply()  close the reply pipe: the reader of fd 3 sees end of file.
//   CloseCommand() close the command pipe: the writer of fd 1 gets EPIPE.
//
// Closing steps at the head of the script are done in Start(), so that the
// code under test meets them from its first write or read.
//
// "No reply" is simply a script that reads and does not answer. After the
// last step the peer keeps both pipes open and idle (the filter sees neither
// bytes nor end of file) until Stop() or destruction, unless EndWithDrain()
// asks for an end of the script that closes and drains (see there). A read that meets end
// of file ends the script (SawEof()); a frame that does not start with
// 0xA5, or a read or write that fails for any other reason, ends it too
// (Error()).
//
// Results are read after Join() or Stop(). The peer never calls GoogleTest
// itself: assertions belong to the test, after CFdRedirect::Restore().
#ifndef VL_TESTS_SUPPORT_CPIPEPEER_H
#define VL_TESTS_SUPPORT_CPIPEPEER_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CFdRedirect;

class CPipePeer {
public:
    // Stall(kForever) waits until Stop().
    static constexpr uint64_t kForever = UINT64_MAX;

    CPipePeer();
    // Stops the script (Stop) and closes the printer ends.
    ~CPipePeer();
    CPipePeer(const CPipePeer&) = delete;
    CPipePeer& operator=(const CPipePeer&) = delete;

    // Script steps, added before Start(); each returns *this.
    CPipePeer& ReadBytes(uint64_t dwCount, uint64_t dwWithinMilliSeconds = kForever);
    CPipePeer& ReadFrame();
    CPipePeer& ReadHeader();
    CPipePeer& ReadPending();
    CPipePeer& Reply(const std::vector<uint8_t>& vecBytes);
    CPipePeer& Delay(uint64_t dwMilliSeconds);
    CPipePeer& Stall(uint64_t dwMilliSeconds);
    CPipePeer& Drain();
    CPipePeer& CloseReply();
    CPipePeer& CloseCommand();
    CPipePeer& Quiet(uint64_t dwMilliSeconds);

    // When the script ends, by its last step or by one that failed: close
    // the reply pipe (a reader that waits for an unscripted reply sees end
    // of file at once instead of its own timeout), then record whatever else
    // comes on the command pipe as one last unit, until the writer closes
    // its end or Stop(). Returns *this.
    CPipePeer& EndWithDrain();

    // Takes ownership of the two printer ends and runs the script on its
    // thread. false if already started or a descriptor is invalid (the
    // descriptors are closed then).
    bool Start(int fdCommandRead, int fdReplyWrite);
    // Same, with the ends taken from lpRedirect.
    bool Start(CFdRedirect& redirect);

    // Waits until the script has run to its end by itself.
    void Join();
    // Interrupts a waiting step (Delay, Stall, Drain, a blocked read or
    // write), skips the steps left and waits for the thread. A Drain that is
    // stopped still collects the bytes already in the pipe.
    void Stop();

    // Every byte read from the command pipe, in order.
    std::vector<uint8_t> Received() const;
    // The bytes of each reading step (ReadBytes, ReadFrame, ReadHeader,
    // ReadPending, Drain), one entry per step that read something, in order.
    std::vector<std::vector<uint8_t>> Units() const;
    // True when every step ran to its end (no end of file, error or Stop).
    bool Completed() const;
    // True when a read met end of file on the command pipe.
    bool SawEof() const;
    // The first failure of a step, empty when none.
    std::string Error() const;

private:
    enum EStep {
        eReadBytes,
        eReadFrame,
        eReadHeader,
        eReadPending,
        eReply,
        eDelay,
        eStall,
        eDrain,
        eCloseReply,
        eCloseCommand,
        eQuiet
    };
    struct tagSTEP {
        EStep eKind;
        uint64_t dwValue;
        std::vector<uint8_t> vecBytes;
        uint64_t dwWithinMs = kForever;  // eReadBytes: time limit for each new byte
    };
    enum EIo { eIoOk, eIoEof, eIoStopped, eIoTimeout, eIoError };

    void Run();
    void RunSteps();
    bool RunStep(const tagSTEP& step);
    bool WatchQuiet(uint64_t dwMilliSeconds);
    EIo ReadExact(uint64_t dwCount, std::vector<uint8_t>& vecOut, uint64_t dwWithinMs = kForever);
    bool ReadFrameHead(bool bWholeFrame);
    bool WaitStop(uint64_t dwMilliSeconds);
    void DrainAvailable(std::vector<uint8_t>& vecOut);
    void Record(const std::vector<uint8_t>& vecUnit);
    void Fail(const std::string& strWhy);

    std::vector<tagSTEP> m_vecSteps;
    size_t m_nFirstStep;  // steps before it were done by Start()
    bool m_bEndWithDrain;
    int m_fdCommand;
    int m_fdReply;
    int m_fdWake[2];  // Stop() writes a byte to m_fdWake[1]
    std::atomic<bool> m_bStop;
    std::thread m_thread;
    uint64_t m_dwPending;  // bytes announced by the last header, not yet read

    mutable std::mutex m_mutex;  // guards the results below
    std::vector<uint8_t> m_vecReceived;
    std::vector<std::vector<uint8_t>> m_vecUnits;
    bool m_bCompleted;
    bool m_bSawEof;
    std::string m_strError;
};

#endif  // VL_TESTS_SUPPORT_CPIPEPEER_H
