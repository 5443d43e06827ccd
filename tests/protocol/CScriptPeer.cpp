// The scripted printer peer of the protocol tests and its frame helpers.
#include "CScriptPeer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// A peer that closes early must surface as EPIPE in the filter, not kill the
// test binary.
const bool g_bSigPipeIgnored = (signal(SIGPIPE, SIG_IGN), true);

// Under the spooler fd 3 is always the back channel. A test process may
// start without it, and then the first file it opens (a link log) would
// take fd 3 and be replaced by the reply pipe; so fd 3 is held from the
// start.
bool ReserveFd3()
{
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
const bool g_bFd3Reserved = ReserveFd3();

constexpr int kTakeTimeoutMs = 3000;
constexpr int kDrainTimeoutMs = 15000;

// Reads up to dwMax bytes that arrive within nTimeoutMs; 0 on end or timeout.
ssize_t ReadSome(int nFd, uint8_t* lpBuf, uint64_t dwMax, int nTimeoutMs)
{
    if (nFd < 0)
        return 0;
    pollfd pfd = {nFd, POLLIN, 0};
    int nReady;
    do {
        nReady = poll(&pfd, 1, nTimeoutMs);
    } while (nReady < 0 && errno == EINTR);
    if (nReady <= 0)
        return 0;
    ssize_t nGot;
    do {
        nGot = read(nFd, lpBuf, dwMax);
    } while (nGot < 0 && errno == EINTR);
    return nGot < 0 ? 0 : nGot;
}

void CloseFd(int* lpnFd)
{
    if (*lpnFd >= 0) {
        close(*lpnFd);
        *lpnFd = -1;
    }
}

}  // namespace

CScriptPeer::tagSTEP CScriptPeer::Take(uint64_t dwCount) { return {tagSTEP::TAKE, dwCount, {}}; }
CScriptPeer::tagSTEP CScriptPeer::Quiet(uint64_t dwMs) { return {tagSTEP::QUIET, dwMs, {}}; }
CScriptPeer::tagSTEP CScriptPeer::Send(const std::vector<uint8_t>& vecBytes) { return {tagSTEP::SEND, 0, vecBytes}; }
CScriptPeer::tagSTEP CScriptPeer::Stall(uint64_t dwMs) { return {tagSTEP::STALL, dwMs, {}}; }
CScriptPeer::tagSTEP CScriptPeer::CloseReply() { return {tagSTEP::CLOSE_REPLY, 0, {}}; }
CScriptPeer::tagSTEP CScriptPeer::CloseCommand() { return {tagSTEP::CLOSE_COMMAND, 0, {}}; }
CScriptPeer::tagSTEP CScriptPeer::Hold() { return {tagSTEP::HOLD, 0, {}}; }

void CScriptPeer::PeerMain(int nCmdRead, int nRspWrite, const std::vector<tagSTEP>& vecScript)
{
    std::vector<uint8_t> vecBuf(1 << 16);
    bool bHold = false;
    for (const tagSTEP& step : vecScript) {
        bool bAbort = false;
        switch (step.eKind) {
        case tagSTEP::TAKE: {
            std::vector<uint8_t> vecPiece;
            while (vecPiece.size() < step.dwCount) {
                const uint64_t dwWant = step.dwCount - vecPiece.size();
                const ssize_t nGot = ReadSome(nCmdRead, vecBuf.data(),
                                              dwWant < vecBuf.size() ? dwWant : vecBuf.size(), kTakeTimeoutMs);
                if (nGot <= 0)
                    break;
                vecPiece.insert(vecPiece.end(), vecBuf.begin(), vecBuf.begin() + nGot);
            }
            bAbort = vecPiece.size() != step.dwCount;
            m_vecPieces.push_back(vecPiece);
            break;
        }
        case tagSTEP::QUIET: {
            const ssize_t nGot = ReadSome(nCmdRead, vecBuf.data(), vecBuf.size(), static_cast<int>(step.dwCount));
            if (nGot > 0) {
                m_vecPieces.emplace_back(vecBuf.begin(), vecBuf.begin() + nGot);
                bAbort = true;
            }
            break;
        }
        case tagSTEP::SEND: {
            uint64_t dwDone = 0;
            while (dwDone < step.vecBytes.size()) {
                const ssize_t nPut = write(nRspWrite, step.vecBytes.data() + dwDone, step.vecBytes.size() - dwDone);
                if (nPut < 0 && errno == EINTR)
                    continue;
                if (nPut <= 0)
                    break;
                dwDone += static_cast<uint64_t>(nPut);
            }
            break;
        }
        case tagSTEP::STALL:
            std::this_thread::sleep_for(std::chrono::milliseconds(step.dwCount));
            break;
        case tagSTEP::CLOSE_REPLY:
            CloseFd(&nRspWrite);
            break;
        case tagSTEP::CLOSE_COMMAND:
            CloseFd(&nCmdRead);
            break;
        case tagSTEP::HOLD:
            bHold = true;
            break;
        }
        if (bAbort)
            break;
    }

    // Without HOLD the reply channel ends with the script, so a filter that
    // waits for an unscripted reply fails at once instead of timing out.
    if (!bHold)
        CloseFd(&nRspWrite);

    // Whatever else the filter sends is one last piece; the command pipe
    // ends when Run restores fd 1.
    if (nCmdRead >= 0) {
        std::vector<uint8_t> vecRest;
        for (;;) {
            const ssize_t nGot = ReadSome(nCmdRead, vecBuf.data(), vecBuf.size(), kDrainTimeoutMs);
            if (nGot <= 0)
                break;
            vecRest.insert(vecRest.end(), vecBuf.begin(), vecBuf.begin() + nGot);
        }
        if (!vecRest.empty())
            m_vecPieces.push_back(vecRest);
    }
    CloseFd(&nCmdRead);
    CloseFd(&nRspWrite);
}

bool CScriptPeer::Run(const std::vector<tagSTEP>& vecScript, const std::function<void()>& fnBody, bool bCloseFd1)
{
    (void)g_bSigPipeIgnored;
    (void)g_bFd3Reserved;
    m_vecPieces.clear();

    int nCmd[2] = {-1, -1};
    int nRsp[2] = {-1, -1};
    if (pipe2(nCmd, O_CLOEXEC) != 0)
        return false;
    if (pipe2(nRsp, O_CLOEXEC) != 0) {
        close(nCmd[0]);
        close(nCmd[1]);
        return false;
    }

    // Keep the pipe ends clear of fds 1 and 3, which may be free now.
    for (int* lpnFd : {&nCmd[0], &nCmd[1], &nRsp[0], &nRsp[1]}) {
        const int nHigh = fcntl(*lpnFd, F_DUPFD_CLOEXEC, 10);
        close(*lpnFd);
        *lpnFd = nHigh;
    }

    // Save fds 1 and 3 (fd 3 may be closed) and wire the pipes onto them.
    fflush(stdout);
    const int nSaved1 = fcntl(1, F_DUPFD_CLOEXEC, 10);
    const int nSaved3 = fcntl(3, F_DUPFD_CLOEXEC, 10);
    if (bCloseFd1)
        close(1);
    else
        dup2(nCmd[1], 1);
    dup2(nRsp[0], 3);
    close(nCmd[1]);
    close(nRsp[0]);

    // Closing steps at the head of the script happen before the body runs,
    // so that the body's first write or read already meets them.
    int nCmdRead = nCmd[0];
    int nRspWrite = nRsp[1];
    size_t nFirst = 0;
    for (; nFirst < vecScript.size(); ++nFirst) {
        if (vecScript[nFirst].eKind == tagSTEP::CLOSE_COMMAND)
            CloseFd(&nCmdRead);
        else if (vecScript[nFirst].eKind == tagSTEP::CLOSE_REPLY)
            CloseFd(&nRspWrite);
        else
            break;
    }
    const std::vector<tagSTEP> vecRest(vecScript.begin() + nFirst, vecScript.end());

    std::thread peer(&CScriptPeer::PeerMain, this, nCmdRead, nRspWrite, std::cref(vecRest));
    fnBody();

    // Restore fds 1 and 3: the command pipe's last write end closes, which
    // ends the peer's final read.
    fflush(stdout);
    clearerr(stdout);
    if (nSaved1 >= 0) {
        dup2(nSaved1, 1);
        close(nSaved1);
    } else {
        close(1);
    }
    if (nSaved3 >= 0) {
        dup2(nSaved3, 3);
        close(nSaved3);
    } else {
        close(3);
    }
    peer.join();
    return true;
}

std::vector<uint8_t> CmdFrame(uint16_t wCmd, const std::vector<uint8_t>& vecPara)
{
    const uint64_t dwLen = 3 + vecPara.size();
    std::vector<uint8_t> vec = {0xA5, static_cast<uint8_t>(dwLen >> 8), static_cast<uint8_t>(dwLen & 0xFF), 0x50,
                                static_cast<uint8_t>(wCmd >> 8), static_cast<uint8_t>(wCmd & 0xFF)};
    vec.insert(vec.end(), vecPara.begin(), vecPara.end());
    return vec;
}

std::vector<uint8_t> RspFrame(const std::vector<uint8_t>& vecPayload)
{
    const uint64_t dwLen = 3 + vecPayload.size();
    std::vector<uint8_t> vec = {0xA5, static_cast<uint8_t>(dwLen >> 8), static_cast<uint8_t>(dwLen & 0xFF), 0, 0, 0};
    vec.insert(vec.end(), vecPayload.begin(), vecPayload.end());
    return vec;
}

std::vector<uint8_t> Join(const std::vector<std::vector<uint8_t>>& vecParts)
{
    std::vector<uint8_t> vec;
    for (const auto& part : vecParts)
        vec.insert(vec.end(), part.begin(), part.end());
    return vec;
}

std::string HexDump(const std::vector<uint8_t>& vecBytes)
{
    const bool bLong = vecBytes.size() > 48;
    const uint64_t dwShow = bLong ? 32 : vecBytes.size();
    std::string str;
    char szHex[4];
    for (uint64_t dw = 0; dw < dwShow; ++dw) {
        snprintf(szHex, sizeof(szHex), "%02X ", vecBytes[dw]);
        str += szHex;
    }
    if (bLong) {
        // FNV-1a over all bytes, so a difference past the shown bytes shows.
        uint32_t dwHash = 2166136261u;
        for (uint8_t by : vecBytes)
            dwHash = (dwHash ^ by) * 16777619u;
        char szTail[64];
        snprintf(szTail, sizeof(szTail), "... (%zu bytes, fnv %08X)", vecBytes.size(), dwHash);
        str += szTail;
    }
    return str;
}

std::string HexDumpPieces(const std::vector<std::vector<uint8_t>>& vecPieces)
{
    std::string str;
    for (const auto& piece : vecPieces)
        str += "[" + HexDump(piece) + "]\n";
    return str;
}
