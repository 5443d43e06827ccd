// The test support itself. The scripted printer peer: how it cuts the
// command stream into frames (ordinary frames, 0x8309 data-block headers,
// header-only reads), how it answers, and how it ends (end of file, Stop
// during a stall). The descriptor redirection and the forked-child runner.
#include <chrono>
#include <cstdint>
#include <vector>

#include <csignal>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "CFdRedirect.h"
#include "CPipePeer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Two plain pipes: the test writes commands and reads replies directly.
class CPipePeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, pipe2(m_fdCommand, O_CLOEXEC));
        ASSERT_EQ(0, pipe2(m_fdReply, O_CLOEXEC));
    }
    void TearDown() override {
        for (int fd : {m_fdCommand[1], m_fdReply[0]})
            if (fd >= 0)
                close(fd);
    }
    bool Start(CPipePeer& peer) { return peer.Start(m_fdCommand[0], m_fdReply[1]); }
    void Send(const Bytes& vec) {
        ASSERT_EQ(static_cast<ssize_t>(vec.size()), write(m_fdCommand[1], vec.data(), vec.size()));
    }
    void CloseCommandWriter() {
        close(m_fdCommand[1]);
        m_fdCommand[1] = -1;
    }
    // Reads what the peer answered within dwMs.
    Bytes Answer(size_t nCount, int nMs = 2000) {
        Bytes vec;
        uint8_t byBuffer[256];
        while (vec.size() < nCount) {
            pollfd fd = {m_fdReply[0], POLLIN, 0};
            if (poll(&fd, 1, nMs) <= 0)
                break;
            ssize_t n = read(m_fdReply[0], byBuffer, std::min(sizeof(byBuffer), nCount - vec.size()));
            if (n <= 0)
                break;
            vec.insert(vec.end(), byBuffer, byBuffer + n);
        }
        return vec;
    }

    int m_fdCommand[2] = {-1, -1};
    int m_fdReply[2] = {-1, -1};
};

TEST_F(CPipePeerTest, CutsTheStreamIntoFramesAndAnswersEach) {
    const Bytes kStatus = {0xA5, 0x00, 0x03, 0x50, 0x04, 0x00};
    const Bytes kThreeParams = {0xA5, 0x00, 0x06, 0x50, 0x05, 0x10, 0x00, 0x12, 0x34};
    // 0x8309 header for 3 data bytes: N = 11 = 0x00000B, low byte at offset 6.
    const Bytes kBlockHeader = {0xA5, 0x00, 0x00, 0x50, 0x83, 0x09, 0x0B, 0x00, 0x01, 0x00, 0x3C};
    const Bytes kBlockData = {0x11, 0x22, 0x33};
    // A frame whose data come after the reply: header announces 4 data bytes.
    const Bytes kDataHeader = {0xA5, 0x00, 0x07, 0x50, 0x81, 0x01};
    const Bytes kData = {0xD1, 0xD2, 0xD3, 0xD4};
    const Bytes kReply1 = {0xA5, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x02};
    const Bytes kReply2 = {0xA5, 0x00, 0x03, 0x00, 0x00, 0x01};

    CPipePeer peer;
    peer.ReadFrame()
        .Reply(kReply1)
        .ReadFrame()
        .Reply(kReply2)
        .ReadFrame()
        .Reply(kReply2)
        .ReadPending()
        .ReadHeader()
        .Reply(kReply1)
        .ReadPending()
        .ReadBytes(2);
    ASSERT_TRUE(Start(peer));

    // Each reply only comes after its whole frame: send in two parts.
    Send(Bytes(kStatus.begin(), kStatus.begin() + 4));
    EXPECT_TRUE(Answer(1, 200).empty());
    Send(Bytes(kStatus.begin() + 4, kStatus.end()));
    EXPECT_EQ(kReply1, Answer(kReply1.size()));
    Send(kThreeParams);
    EXPECT_EQ(kReply2, Answer(kReply2.size()));
    Send(kBlockHeader);
    EXPECT_EQ(kReply2, Answer(kReply2.size()));
    Send(kBlockData);
    Send(kDataHeader);
    EXPECT_EQ(kReply1, Answer(kReply1.size()));
    Send(kData);
    Send({0xEE, 0xFF});
    peer.Join();

    EXPECT_TRUE(peer.Completed());
    EXPECT_EQ("", peer.Error());
    const std::vector<Bytes> vecWant = {kStatus,     kThreeParams, kBlockHeader, kBlockData,
                                        kDataHeader, kData,        {0xEE, 0xFF}};
    EXPECT_EQ(vecWant, peer.Units());
}

// A large 0x8309 block: N spread over bytes 1, 2 and 6.
TEST_F(CPipePeerTest, DataBlockLengthUsesAllThreeBytes) {
    // 65,536 data bytes: N = 65,544 = 0x010008.
    const Bytes kHeader = {0xA5, 0x01, 0x00, 0x50, 0x83, 0x09, 0x08, 0x00, 0x00, 0x00, 0x60};
    Bytes vecData(65536);
    for (size_t i = 0; i < vecData.size(); ++i)
        vecData[i] = static_cast<uint8_t>(i * 7);
    CPipePeer peer;
    peer.ReadFrame().Reply({0xA5, 0x00, 0x03, 0, 0, 0}).ReadPending();
    ASSERT_TRUE(Start(peer));
    Send(kHeader);
    EXPECT_EQ(6u, Answer(6).size());
    Send(vecData);
    CloseCommandWriter();
    peer.Join();
    EXPECT_TRUE(peer.Completed());
    ASSERT_EQ(2u, peer.Units().size());
    EXPECT_EQ(vecData, peer.Units()[1]);
}

TEST_F(CPipePeerTest, EndOfFileAndBadStartEndTheScript) {
    {
        SCOPED_TRACE("writer closes in the middle of a frame");
        CPipePeer peer;
        peer.ReadFrame().Reply({1});
        ASSERT_TRUE(Start(peer));
        Send({0xA5, 0x00, 0x05, 0x50});
        CloseCommandWriter();
        peer.Join();
        EXPECT_TRUE(peer.SawEof());
        EXPECT_FALSE(peer.Completed());
        EXPECT_EQ((Bytes{0xA5, 0x00, 0x05, 0x50}), peer.Received());
        EXPECT_TRUE(Answer(1, 100).empty());
    }
    TearDown();
    SetUp();
    {
        SCOPED_TRACE("frame without start byte");
        CPipePeer peer;
        peer.ReadFrame().Reply({1});
        ASSERT_TRUE(Start(peer));
        Send({0x5A, 0x00, 0x03, 0x50, 0x00, 0x00});
        peer.Join();
        EXPECT_FALSE(peer.Completed());
        EXPECT_NE("", peer.Error());
    }
}

// Drain ends at end of file and is not reported as a failure; Stop cuts a
// stall short and a stopped drain keeps what was in the pipe.
TEST_F(CPipePeerTest, DrainStallAndStop) {
    {
        SCOPED_TRACE("drain to end of file");
        CPipePeer peer;
        peer.Drain();
        ASSERT_TRUE(Start(peer));
        Send(Bytes(100000 / 2, 0x42));
        Send(Bytes(100000 / 2, 0x43));
        CloseCommandWriter();
        peer.Join();
        EXPECT_TRUE(peer.Completed());
        EXPECT_FALSE(peer.SawEof());
        EXPECT_EQ(100000u, peer.Received().size());
    }
    TearDown();
    SetUp();
    {
        SCOPED_TRACE("stop during a long stall");
        CPipePeer peer;
        peer.Stall(CPipePeer::kForever).Reply({1});
        ASSERT_TRUE(Start(peer));
        Send({1, 2, 3});
        const auto tStart = std::chrono::steady_clock::now();
        peer.Stop();
        EXPECT_LT(std::chrono::steady_clock::now() - tStart, std::chrono::seconds(2));
        EXPECT_FALSE(peer.Completed());
        EXPECT_TRUE(peer.Received().empty());
        EXPECT_TRUE(Answer(1, 100).empty());
    }
    TearDown();
    SetUp();
    {
        SCOPED_TRACE("stop ends a drain whose writer stays open, keeping every byte sent");
        CPipePeer peer;
        peer.Drain();
        ASSERT_TRUE(Start(peer));
        Send({7, 8, 9});
        peer.Stop();
        EXPECT_EQ((Bytes{7, 8, 9}), peer.Received());
    }
}

}  // namespace

namespace {

struct tagFD_STATE {
    bool bOpen = false;
    dev_t dev = 0;
    ino_t ino = 0;
    int nFlags = -1;
};

tagFD_STATE StateOf(int fd) {
    tagFD_STATE state;
    struct stat st;
    if (fstat(fd, &st) == 0) {
        state.bOpen = true;
        state.dev = st.st_dev;
        state.ino = st.st_ino;
        state.nFlags = fcntl(fd, F_GETFL);
    }
    return state;
}

bool IsFifo(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

// fd 1 and fd 3 become pipes to the printer ends for the redirection's
// life, fd 3 in the asked mode or closed, and are the same files as before
// afterwards, whether fd 3 was open before or not.
TEST(CFdRedirectTest, WiresAndRestoresFd1AndFd3) {
    for (bool bFd3OpenBefore : {true, false}) {
        for (EVL_BACK_CHANNEL eBack : {eBackNonBlocking, eBackBlocking, eBackNone}) {
            SCOPED_TRACE(std::string(bFd3OpenBefore ? "fd 3 open before, " : "fd 3 closed before, ") +
                         (eBack == eBackNonBlocking ? "non-blocking"
                          : eBack == eBackBlocking  ? "blocking"
                                                    : "none"));
            const int fdKeep3 = fcntl(3, F_DUPFD_CLOEXEC, 20);  // the test process's own fd 3, if any
            if (bFd3OpenBefore) {
                int fdNull = open("/dev/null", O_RDONLY);
                ASSERT_GE(fdNull, 0);
                if (fdNull != 3) {
                    dup2(fdNull, 3);
                    close(fdNull);
                }
            } else {
                close(3);
            }
            const tagFD_STATE before1 = StateOf(1);
            const tagFD_STATE before3 = StateOf(3);

            bool bFifo1 = false, bFifo3 = false, bOpen3 = false;
            int nFlags3 = -1;
            bool bActive = false;
            Bytes vecAtPrinter(3), vecFromPrinter;
            {
                CFdRedirect redirect(eBack);
                bActive = redirect.IsActive();
                const int fdCommand = redirect.TakeCommandReadFd();
                const int fdReply = redirect.TakeReplyWriteFd();
                bFifo1 = IsFifo(1);
                bOpen3 = fcntl(3, F_GETFD) != -1;
                bFifo3 = IsFifo(3);
                nFlags3 = fcntl(3, F_GETFL);
                const bool bWrote = write(1, "abc", 3) == 3;
                const bool bRead = bWrote && read(fdCommand, vecAtPrinter.data(), 3) == 3;
                if (bOpen3 && write(fdReply, "z", 1) == 1) {
                    uint8_t by = 0;
                    if (read(3, &by, 1) == 1)
                        vecFromPrinter.push_back(by);
                }
                redirect.Restore();
                close(fdCommand);
                close(fdReply);
                EXPECT_TRUE(bRead);
                EXPECT_GE(fdCommand, 10);
                EXPECT_GE(fdReply, 10);
            }
            EXPECT_TRUE(bActive);
            EXPECT_TRUE(bFifo1);
            EXPECT_EQ((Bytes{'a', 'b', 'c'}), vecAtPrinter);
            EXPECT_EQ(eBack != eBackNone, bOpen3);
            if (eBack != eBackNone) {
                EXPECT_TRUE(bFifo3);
                EXPECT_EQ(eBack == eBackNonBlocking, (nFlags3 & O_NONBLOCK) != 0);
                EXPECT_EQ(Bytes{'z'}, vecFromPrinter);
            }
            const tagFD_STATE after1 = StateOf(1);
            const tagFD_STATE after3 = StateOf(3);
            EXPECT_TRUE(after1.bOpen && after1.dev == before1.dev && after1.ino == before1.ino);
            EXPECT_EQ(before3.bOpen, after3.bOpen);
            if (before3.bOpen) {
                EXPECT_TRUE(after3.dev == before3.dev && after3.ino == before3.ino);
            }

            if (fdKeep3 >= 0) {
                dup2(fdKeep3, 3);
                close(fdKeep3);
            } else {
                close(3);
            }
        }
    }
}

TEST(VlRunInChildTest, ReturnsTheExitCodeAndKillsAHangingChild) {
    tagVL_CHILD_RESULT result = VlRunInChild([] { return 42; }, nullptr, eBackNonBlocking, 10000);
    EXPECT_FALSE(result.bTimedOut);
    EXPECT_EQ(42, result.nExitCode);

    // The child's fd 1 reaches the peer. The peer is stopped as soon as the
    // child has ended, maybe before its thread got to the bytes: a Drain
    // still collects what is in the pipe when stopped, a ReadBytes would not.
    CPipePeer peer;
    peer.Drain();
    result = VlRunInChild([] { return write(1, "hello", 5) == 5 ? 0 : 1; }, &peer, eBackBlocking, 10000);
    EXPECT_EQ(0, result.nExitCode);
    EXPECT_EQ((Bytes{'h', 'e', 'l', 'l', 'o'}), peer.Received());

    result = VlRunInChild(
        [] {
            for (;;)
                pause();
            return 0;
        },
        nullptr, eBackNone, 300);
    EXPECT_TRUE(result.bTimedOut);
    EXPECT_EQ(128 + SIGKILL, result.nExitCode);
    EXPECT_LT(result.dwElapsedMs, 5000u);
}

}  // namespace
