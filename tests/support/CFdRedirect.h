// Test helpers that wire the filter's two printer descriptors to pipes:
// fd 1 (the command stream to the printer) and fd 3 (the back channel the
// printer answers on). CFdRedirect does it inside the test process;
// VlRunInChild does it for code run in a forked child.
//
// Typical in-process use (see CPipePeer.h for the printer side):
//
//   CPipePeer peer;
//   peer.ReadFrame().Reply({0xA5, 0x00, 0x03, 0x50, 0x00, 0x00});
//   CFdRedirect redirect;                  // fd 1 and fd 3 are pipes now
//   peer.Start(redirect);                  // the peer owns the printer ends
//   ... run the code under test, remember its results ...
//   redirect.Restore();                    // fd 1 and fd 3 as they were
//   peer.Join();                           // or peer.Stop()
//   EXPECT_...                             // assert only after Restore()
//
// While fd 1 is redirected, anything GoogleTest prints (a failed EXPECT
// prints at once) lands in the command pipe, so assert after Restore().
#ifndef VL_TESTS_SUPPORT_CFDREDIRECT_H
#define VL_TESTS_SUPPORT_CFDREDIRECT_H

#include <cstdint>
#include <functional>

class CPipePeer;

// How fd 3, the back channel, looks to the code under test.
enum EVL_BACK_CHANNEL {
    eBackNonBlocking,  // a pipe with O_NONBLOCK, as the spooler sets it up
    eBackBlocking,     // a blocking pipe
    eBackNone          // fd 3 is not open at all
};

// Puts a pipe on fd 1 and (unless eBackNone) a pipe on fd 3 for its
// lifetime, saving the original descriptors with dup and putting them back
// with dup2 in Restore() or the destructor. stdout is flushed on both
// changes. SIGPIPE is ignored from construction on, so a write to a pipe
// whose reader is gone fails with EPIPE instead of killing the test.
class CFdRedirect {
public:
    explicit CFdRedirect(EVL_BACK_CHANNEL eBack = eBackNonBlocking);
    ~CFdRedirect();
    CFdRedirect(const CFdRedirect&) = delete;
    CFdRedirect& operator=(const CFdRedirect&) = delete;

    // True when the pipes are in place (construction worked and Restore()
    // has not been called yet).
    bool IsActive() const { return m_bActive; }

    // Puts the original fd 1 and fd 3 back (fd 3 is closed again if it was
    // not open before). Closing the redirected fd 1 gives the peer EOF on
    // the command pipe. Safe to call more than once.
    void Restore();

    // The printer's ends, handed over to the caller (who must close them):
    // the read end of the command pipe (bytes written to fd 1) and the write
    // end of the reply pipe (bytes read from fd 3). -1 once taken or when
    // construction failed. With eBackNone the reply pipe has no reader.
    int TakeCommandReadFd();
    int TakeReplyWriteFd();

private:
    bool m_bActive;
    int m_fdSaved1;
    int m_fdSaved3;  // -1 when fd 3 was not open before
    int m_fdCommandRead;
    int m_fdReplyWrite;
};

// Outcome of VlRunInChild.
struct tagVL_CHILD_RESULT {
    int nExitCode;         // exit status; 128 + signal number when killed by a signal; -1 if fork failed
    bool bTimedOut;        // the child outlived dwTimeoutMs and was killed
    uint64_t dwElapsedMs;  // time from fork to the child's end
};

// Runs fnChild in a forked child whose fd 1 and fd 3 are pipes to lpPeer
// (fd 3 set up as eBack says), and returns the child's exit code, which is
// fnChild's return value modulo 256. The child ends with _exit right after
// fnChild, so no GoogleTest code runs in it; fnChild must not assert.
// The peer is started on the printer ends after the fork and stopped
// (CPipePeer::Stop) once the child has ended. A child still running after
// dwTimeoutMs is killed (SIGKILL) and bTimedOut is set: a hang becomes a
// test failure instead of a stuck test. lpPeer may be null: the printer
// ends are then closed at once.
tagVL_CHILD_RESULT VlRunInChild(const std::function<int()>& fnChild, CPipePeer* lpPeer, EVL_BACK_CHANNEL eBack,
                                uint64_t dwTimeoutMs);

#endif  // VL_TESTS_SUPPORT_CFDREDIRECT_H
