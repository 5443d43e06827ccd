// Fixture shared by the protocol tests: a CDravoCmd bound to a real CUsbLink,
// the scripted peer on fds 1 and 3, a pause recorder, and a private trace file.
#ifndef VL_TESTS_PROTOCOL_DRAVOCMDFIXTURE_H
#define VL_TESTS_PROTOCOL_DRAVOCMDFIXTURE_H

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "CPauseRecorder.h"
#include "CPrivateTrace.h"
#include "CScriptPeer.h"
#include "CUsbLink.h"
#include "DravoCmd.h"
#include "Util0.h"
#include "VlTestFiles.h"

typedef std::vector<uint8_t> VecBytes;
typedef std::vector<CScriptPeer::tagSTEP> VecScript;

class CDravoCmdTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Trace.IsActive());
        m_Cmd.SetUsbLink(&m_Link);
    }

    // Runs fnBody against the peer's script; fails the test if the pipes
    // could not be set up.
    void Run(const VecScript& vecScript, const std::function<void()>& fnBody, bool bCloseFd1 = false)
    {
        ASSERT_TRUE(m_Peer.Run(vecScript, fnBody, bCloseFd1));
    }

    // The payload the protocol object hands out now; bHave tells whether
    // GetRspData gave a pointer.
    VecBytes Payload(bool* lpbHave = nullptr) const
    {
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
    std::string WithLinkLog(uint64_t dwLevel, const std::function<void()>& fnBody)
    {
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

    std::string Pieces() const { return HexDumpPieces(m_Peer.Pieces()); }
    std::string Trace() const { return m_Trace.Text(); }

    CPauseRecorder m_Pauses;
    CUsbLink m_Link;
    CDravoCmd m_Cmd;
    CScriptPeer m_Peer;
    CPrivateTrace m_Trace;
};

// The peer takes one frame and answers it.
inline VecScript Answer(const VecBytes& vecFrame, const VecBytes& vecReply)
{
    return {CScriptPeer::Take(vecFrame.size()), CScriptPeer::Send(vecReply)};
}

// The peer answers with a reply carrying vecPayload.
inline VecScript Reply(const VecBytes& vecPayload)
{
    return {CScriptPeer::Send(RspFrame(vecPayload))};
}

// The status query, EQS_STATUS.
const VecBytes kStatusFrame = {0xA5, 0x00, 0x03, 0x50, 0x04, 0x00};

// Steps of several scripts one after another.
inline VecScript Then(std::vector<VecScript> vecParts)
{
    VecScript vec;
    for (const auto& part : vecParts)
        vec.insert(vec.end(), part.begin(), part.end());
    return vec;
}

// Bytes 0, 1, 2, ... scrambled so that shifted or repeated data show.
inline VecBytes Pattern(uint64_t dwLen, uint8_t bySeed = 0)
{
    VecBytes vec(dwLen);
    for (uint64_t dw = 0; dw < dwLen; ++dw)
        vec[dw] = static_cast<uint8_t>(dw * 7 + bySeed + (dw >> 8));
    return vec;
}

#endif  // VL_TESTS_PROTOCOL_DRAVOCMDFIXTURE_H
