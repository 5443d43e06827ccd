// The virtual card printer serving the pipes of a CFdRedirect.
#include "CVpPeer.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "CFdRedirect.h"

tagVP_OPTIONS VpOptions(const std::vector<std::string>& vecItems)
{
    tagVP_OPTIONS Options;
    for (const std::string& strItem : vecItems) {
        const size_t nEq = strItem.find('=');
        std::string strError;
        const bool bOk = nEq != std::string::npos &&
                         VpParseOption(strItem.substr(0, nEq), strItem.substr(nEq + 1), &Options, &strError);
        EXPECT_TRUE(bOk) << strItem << ": " << strError;
    }
    return Options;
}

std::vector<tagSENT_FRAME> SplitFrames(const std::vector<uint8_t>& vecStream)
{
    std::vector<tagSENT_FRAME> vecFrames;
    size_t nPos = 0;
    const size_t nSize = vecStream.size();
    while (nPos + 6 <= nSize) {
        const uint8_t* lp = vecStream.data() + nPos;
        tagSENT_FRAME Frame;
        Frame.wCode = static_cast<uint16_t>(lp[4] << 8 | lp[5]);
        if (lp[0] == 0xA5 && Frame.wCode == 0x8309) {
            // Data block: N (24 bits over bytes 1, 2 and 6) counts header bytes 3..10 and the data.
            if (nPos + 11 > nSize)
                break;
            const size_t nData = (static_cast<size_t>(lp[1]) << 16 | static_cast<size_t>(lp[2]) << 8 | lp[6]) - 8;
            Frame.wStartLine = static_cast<uint16_t>(lp[7] << 8 | lp[8]);
            Frame.wTotalLines = static_cast<uint16_t>(lp[9] << 8 | lp[10]);
            Frame.vecBytes.assign(lp, lp + 11);
            if (nPos + 11 + nData > nSize)
                break;
            Frame.vecData.assign(lp + 11, lp + 11 + nData);
            nPos += 11 + nData;
        } else {
            const size_t nLen = static_cast<size_t>(lp[1]) << 8 | lp[2];
            if (lp[0] != 0xA5 || nLen < 3 || nPos + 3 + nLen > nSize)
                break;
            Frame.vecBytes.assign(lp, lp + 3 + nLen);
            Frame.vecParams.assign(lp + 6, lp + 3 + nLen);
            nPos += 3 + nLen;
        }
        vecFrames.push_back(std::move(Frame));
    }
    return vecFrames;
}

std::vector<uint16_t> CodesOf(const std::vector<tagSENT_FRAME>& vecFrames)
{
    std::vector<uint16_t> vecCodes;
    for (const tagSENT_FRAME& Frame : vecFrames)
        vecCodes.push_back(Frame.wCode);
    return vecCodes;
}

CVpPeer::CVpPeer(const tagVP_OPTIONS& Options) : m_Printer(Options, ""), m_fdCommand(-1), m_fdReply(-1) {}

CVpPeer::~CVpPeer()
{
    if (m_Thread.joinable())
        m_Thread.join();
    if (m_fdCommand >= 0)
        close(m_fdCommand);
    if (m_fdReply >= 0)
        close(m_fdReply);
}

void CVpPeer::Start(CFdRedirect* lpRedirect)
{
    m_fdCommand = lpRedirect->TakeCommandReadFd();
    m_fdReply = lpRedirect->TakeReplyWriteFd();
    m_Thread = std::thread([this] { Serve(); });
}

void CVpPeer::Serve()
{
    std::vector<uint8_t> vecBuf(65536);
    for (;;) {
        const ssize_t nRead = read(m_fdCommand, vecBuf.data(), vecBuf.size());
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead <= 0)
            break;
        m_vecBytes.insert(m_vecBytes.end(), vecBuf.data(), vecBuf.data() + nRead);
        m_Printer.Feed(vecBuf.data(), static_cast<size_t>(nRead));
        const std::vector<uint8_t> vecReply = m_Printer.TakeReplies();
        size_t nDone = 0;
        while (nDone < vecReply.size() && m_fdReply >= 0) {
            const ssize_t nWritten = write(m_fdReply, vecReply.data() + nDone, vecReply.size() - nDone);
            if (nWritten < 0 && errno == EINTR)
                continue;
            if (nWritten <= 0)
                break;
            nDone += static_cast<size_t>(nWritten);
        }
        if (m_Printer.IsClosed()) {
            // The printer went away: both directions close.
            close(m_fdReply);
            m_fdReply = -1;
            close(m_fdCommand);
            m_fdCommand = -1;
            break;
        }
    }
}

void CVpPeer::Join()
{
    if (m_Thread.joinable())
        m_Thread.join();
    std::string strError;
    m_Printer.Finish(&strError);
}
