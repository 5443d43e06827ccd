// Fixture shared by the protocol tests: a CDravoCmd bound to a real CUsbLink,
// the scripted pipe peer on fds 1 and 3, a pause recorder, and a private
// trace file. Nothing may be asserted while fd 1 is redirected, so the code
// under test runs inside Run() and the test asserts on the record after.
#ifndef VL_TESTS_PROTOCOL_DRAVOCMDFIXTURE_H
#define VL_TESTS_PROTOCOL_DRAVOCMDFIXTURE_H

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CFdRedirect.h"
#include "CPauseRecorder.h"
#include "CPipePeer.h"
#include "CPrivateTrace.h"
#include "CUsbLink.h"
#include "DravoCmd.h"
#include "Util0.h"
#include "VlTestFiles.h"
#include "VlTestFrames.h"
#include "VlTestHex.h"

typedef std::vector<uint8_t> VecBytes;

// One step of the printer's script, put on the run's CPipePeer.
typedef std::function<void(CPipePeer&)> PeerStep;
typedef std::vector<PeerStep> VecScript;

namespace Peer {

// A piece the filter stops sending for this long ends the script.
constexpr uint64_t kTakeWithinMs = 3000;

// Takes exactly dwCount bytes as one recorded piece.
inline PeerStep Take(uint64_t dwCount) {
    return [dwCount](CPipePeer& peer) { peer.ReadBytes(dwCount, kTakeWithinMs); };
}
// Watches the command pipe for dwMs: anything that arrives is recorded as a
// piece of its own and ends the script (bytes sent too early).
inline PeerStep Quiet(uint64_t dwMs) {
    return [dwMs](CPipePeer& peer) { peer.Quiet(dwMs); };
}
inline PeerStep Send(const VecBytes& vecBytes) {
    return [vecBytes](CPipePeer& peer) { peer.Reply(vecBytes); };
}
// Waits dwMs before the next step (a reply that comes late).
inline PeerStep Delay(uint64_t dwMs) {
    return [dwMs](CPipePeer& peer) { peer.Delay(dwMs); };
}
// Reads nothing for dwMs (a printer that stops taking bytes).
inline PeerStep Stall(uint64_t dwMs) {
    return [dwMs](CPipePeer& peer) { peer.Stall(dwMs); };
}
// Closes the reply channel: the next read of the filter sees its end.
inline PeerStep CloseReply() {
    return [](CPipePeer& peer) { peer.CloseReply(); };
}
// Closes the read end of the command pipe: the filter's next write fails.
inline PeerStep CloseCommand() {
    return [](CPipePeer& peer) { peer.CloseCommand(); };
}

}  // namespace Peer

// Under the spooler fd 3 is always the back channel. A test process may
// start without it, and then the first file it opens (a link log) would take
// fd 3 and be replaced by the reply pipe; so fd 3 is held from the start.
inline bool ReserveFd3() {
    if (fcntl(3, F_GETFD) != -1)
        return true;
    const int nNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nNull < 0)
        return false;
    if (nNull != 3) {
        dup2(nNull, 3);
        close(nNull);
    }
    return true;
}
inline const bool g_bFd3Reserved = ReserveFd3();

class CDravoCmdTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_Trace.IsActive());
        m_Cmd.SetUsbLink(&m_Link);
    }

    // Wires the pipes onto fds 1 and 3, runs the script on the peer's thread
    // while fnBody runs here, then restores fds 1 and 3 and waits for the
    // peer. When the script ends the reply channel closes (a read for an
    // unscripted reply fails at once) and whatever else the filter sends is
    // one last piece. With bCloseFd1, fd 1 is closed during the run.
    void Run(const VecScript& vecScript, const std::function<void()>& fnBody, bool bCloseFd1 = false) {
        ASSERT_TRUE(g_bFd3Reserved);
        m_lpPeer.reset(new CPipePeer());
        for (const PeerStep& step : vecScript)
            step(*m_lpPeer);
        m_lpPeer->EndWithDrain();
        CFdRedirect redirect(eBackBlocking);
        ASSERT_TRUE(redirect.IsActive());
        const bool bStarted = m_lpPeer->Start(redirect);
        if (bStarted) {
            if (bCloseFd1)
                close(STDOUT_FILENO);
            fnBody();
        }
        redirect.Restore();
        m_lpPeer->Join();
        ASSERT_TRUE(bStarted) << "the peer did not start";
    }

    // The pieces the peer took in the last run, in order.
    std::vector<VecBytes> Units() const { return m_lpPeer ? m_lpPeer->Units() : std::vector<VecBytes>(); }

    // The payload the protocol object hands out now; bHave tells whether
    // GetRspData gave a pointer.
    VecBytes Payload(bool* lpbHave = nullptr) const {
        const uint8_t* lpData = nullptr;
        uint64_t dwLen = 99;
        m_Cmd.GetRspData(&lpData, &dwLen);
        if (lpbHave)
            *lpbHave = lpData != nullptr;
        if (!lpData) {
            EXPECT_EQ(0u, dwLen) << "null payload with a length";
            return {};
        }
        return VecBytes(lpData, lpData + dwLen);
    }

    // Runs fnBody with the link log open at dwLevel in a private file and
    // returns what the log holds afterwards.
    std::string WithLinkLog(uint64_t dwLevel, const std::function<void()>& fnBody) {
        const std::string strName = "vl-protocol-linklog-" + std::to_string(getpid());
        const std::string strPath = "/tmp/" + strName + ".log";
        remove(strPath.c_str());
        m_Cmd.SetLogEnable(dwLevel, strName.c_str(), false);
        fnBody();
        m_Cmd.SetLogEnable(0, nullptr, false);
        const std::string strLog = ReadFileText(strPath);
        remove(strPath.c_str());
        return strLog;
    }

    std::string Pieces() const { return HexDumpPieces(Units()); }
    std::string Trace() const { return m_Trace.Text(); }

    CPauseRecorder m_Pauses;
    CUsbLink m_Link;
    CDravoCmd m_Cmd;
    std::unique_ptr<CPipePeer> m_lpPeer;
    CPrivateTrace m_Trace;
};

// The peer takes one frame and answers it.
inline VecScript Answer(const VecBytes& vecFrame, const VecBytes& vecReply) {
    return {Peer::Take(vecFrame.size()), Peer::Send(vecReply)};
}

// The peer answers with a reply carrying vecPayload.
inline VecScript Reply(const VecBytes& vecPayload) {
    return {Peer::Send(RspFrame(vecPayload))};
}

// The status query, EQS_STATUS.
const VecBytes kStatusFrame = {0xA5, 0x00, 0x03, 0x50, 0x04, 0x00};

// Steps of several scripts one after another.
inline VecScript Then(std::vector<VecScript> vecParts) {
    VecScript vec;
    for (const auto& part : vecParts)
        vec.insert(vec.end(), part.begin(), part.end());
    return vec;
}

// Bytes 0, 1, 2, ... scrambled so that shifted or repeated data show.
inline VecBytes Pattern(uint64_t dwLen, uint8_t bySeed = 0) {
    VecBytes vec(dwLen);
    for (uint64_t dw = 0; dw < dwLen; ++dw)
        vec[dw] = static_cast<uint8_t>(dw * 7 + bySeed + (dw >> 8));
    return vec;
}

#endif  // VL_TESTS_PROTOCOL_DRAVOCMDFIXTURE_H
