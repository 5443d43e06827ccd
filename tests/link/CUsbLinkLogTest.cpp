// The link log: opening and closing, banners, level filtering, the exact
// format of hex dumps and transfer summaries, and the safety of its fixed
// name under /tmp (no symbolic link followed, private new file).
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "CPipePeer.h"
#include "CUsbLink.h"
#include "LinkTestSupport.h"
#include "VlTestFiles.h"
#include "VlTestHex.h"

namespace {

using vltest::CFileRemover;
using vltest::LogPath;
using vltest::RunWithPeer;

const std::string kStart = "========================== Start ========================\n\n";
const std::string kEnd = "========================== End ========================\n\n";

// 0x00, 0x01, ... dwLen bytes counting up (mod 256).
std::vector<uint8_t> CountingBytes(uint64_t dwLen) {
    std::vector<uint8_t> vec(dwLen);
    for (uint64_t i = 0; i < dwLen; ++i)
        vec[i] = static_cast<uint8_t>(i);
    return vec;
}

// The dump text for counting bytes, built the plain way: "%02X " per byte,
// a line break and five spaces before every 16th byte of a piece, pieces of
// 1024 bytes each ending with a line break.
std::string ExpectedPieces(uint64_t dwLen) {
    const std::vector<uint8_t> vecBytes = CountingBytes(dwLen);
    std::string strText;
    for (uint64_t dwOffset = 0; dwOffset < dwLen; dwOffset += 1024)
        strText +=
            HexBytes(vecBytes.data() + dwOffset, std::min<uint64_t>(1024, dwLen - dwOffset), 16, "\n     ") + "\n";
    return strText;
}

class CUsbLinkLogTest : public ::testing::Test {
protected:
    CUsbLinkLogTest() : m_strName(vltest::UniqueLogName()), m_remover(LogPath(m_strName)) {}
    std::string Log() const { return ReadFileText(LogPath(m_strName)); }

    std::string m_strName;
    CFileRemover m_remover;
};

TEST_F(CUsbLinkLogTest, BannersMarkOpenAndClose) {
    {
        CUsbLink link;
        EXPECT_FALSE(link.IsLogOpen());
        link.SetLogEnable(1, m_strName.c_str(), true);
        EXPECT_TRUE(link.IsLogOpen());
        EXPECT_EQ(kStart, Log());
        // A second enable while open changes the level only.
        link.SetLogEnable(2, m_strName.c_str(), false);
        EXPECT_EQ(2u, link.GetLogLevel());
        EXPECT_EQ(kStart, Log());
    }
    EXPECT_EQ(kStart + kEnd, Log());

    // Level 0 closes without a banner; a new enable appends a new start.
    CUsbLink link;
    link.SetLogEnable(1, m_strName.c_str(), false);
    link.SetLogEnable(0, m_strName.c_str(), false);
    EXPECT_FALSE(link.IsLogOpen());
    link.LOG_STRING(0, "not written\n");
    EXPECT_EQ(kStart + kEnd + kStart, Log());
}

TEST_F(CUsbLinkLogTest, MessagesAreFilteredByLevel) {
    struct tagCASE {
        uint64_t dwLinkLevel;
        uint64_t dwMessageLevel;
        bool bWritten;
    };
    const tagCASE kCases[] = {
        {1, 2, false}, {1, 1, true}, {2, 1, true}, {2, 2, true}, {1, 0, true}, {3, 4, false},
    };
    for (const tagCASE& c : kCases) {
        SCOPED_TRACE("link " + std::to_string(c.dwLinkLevel) + ", message " + std::to_string(c.dwMessageLevel));
        unlink(LogPath(m_strName).c_str());
        CUsbLink link;
        link.SetLogEnable(c.dwLinkLevel, m_strName.c_str(), false);
        link.LOG_STRING(c.dwMessageLevel, "value = %d,\n", 42);
        const uint8_t byData[2] = {0xAB, 0x01};
        link.LOG_BUFFER(c.dwMessageLevel, byData, sizeof(byData), 3);
        EXPECT_EQ(kStart + (c.bWritten ? "value = 42,\n--> AB 01 \n\n" : ""), Log());
    }
}

TEST_F(CUsbLinkLogTest, HexDumpFormat) {
    struct tagCASE {
        const char* lpName;
        uint64_t dwLen;
        int nDirection;
        std::string strWant;
    };
    const tagCASE kCases[] = {
        {"empty, sent", 0, 1, "OUT> \n"},
        {"one byte, received", 1, 2, "IN > 00 \n"},
        {"16 bytes fill one line", 16, 1, "OUT> 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \n"},
        {"20 bytes wrap under the first value", 20, 1,
         "OUT> 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \n     10 11 12 13 \n"},
        {"plain dump ends with an empty line", 17, 0,
         "--> 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \n     10 \n\n"},
        {"1024 bytes are one piece", 1024, 2, "IN > " + ExpectedPieces(1024)},
        {"1025 bytes start on a new line, two pieces", 1025, 1, "OUT> \n" + ExpectedPieces(1025)},
        {"3000 bytes, plain", 3000, 7, "--> \n" + ExpectedPieces(3000) + "\n"},
    };
    for (const tagCASE& c : kCases) {
        SCOPED_TRACE(c.lpName);
        unlink(LogPath(m_strName).c_str());
        std::vector<uint8_t> vecData = CountingBytes(c.dwLen);
        vecData.reserve(1);  // a real buffer even for no bytes
        CUsbLink link;
        link.SetLogEnable(1, m_strName.c_str(), false);
        link.LOG_BUFFER(1, vecData.data(), vecData.size(), c.nDirection);
        link.LOG_BUFFER(1, nullptr, 5, c.nDirection);  // no data: nothing written
        EXPECT_EQ(kStart + c.strWant, Log());
    }
}

TEST_F(CUsbLinkLogTest, LongMessageIsCutTo1023Characters) {
    CUsbLink link;
    link.SetLogEnable(1, m_strName.c_str(), false);
    const std::string strLong(3000, 'x');
    link.LOG_STRING(1, "%s|", strLong.c_str());
    link.LOG_STRING(1, "next\n");
    EXPECT_EQ(kStart + std::string(1023, 'x') + "next\n", Log());
}

// What WriteData and ReadData put into the log at level 1: a dump of up to
// 256 bytes, a summary line above that, and the received bytes.
TEST_F(CUsbLinkLogTest, TransfersAreDumpedOrSummarised) {
    struct tagCASE {
        const char* lpName;
        uint64_t dwLen;
        std::string strWant;
    };
    const std::vector<uint8_t> vec256 = CountingBytes(256);
    const std::string str256 = "OUT> " + HexBytes(vec256.data(), vec256.size(), 16, "\n     ") + "\n";
    const tagCASE kCases[] = {
        {"nothing", 0, "OUT> \n"},
        {"256 bytes in 16 lines", 256, str256},
        {"257 bytes as a summary", 257, "OUT> dwDataLen = 257, dwSendRtrn = 257,\n"},
    };
    for (const tagCASE& c : kCases) {
        SCOPED_TRACE(c.lpName);
        unlink(LogPath(m_strName).c_str());
        std::vector<uint8_t> vecData = CountingBytes(c.dwLen);
        vecData.reserve(1);  // a real buffer even for no bytes
        CPipePeer peer;
        peer.Drain();
        uint8_t byRet = 0;
        RunWithPeer(peer, eBackNonBlocking, [&] {
            CUsbLink link;
            link.SetLogEnable(1, m_strName.c_str(), false);
            byRet = link.WriteData(vecData.data(), vecData.size(), nullptr);
        });
        peer.Join();
        EXPECT_EQ(USBLINK_WRITE_OK, byRet);
        EXPECT_EQ(kStart + c.strWant + kEnd, Log());
    }

    // Four of six bytes came before the printer side closed.
    unlink(LogPath(m_strName).c_str());
    CPipePeer peer;
    peer.Reply({0x01, 0x02, 0x0A, 0xFF}).CloseReply();
    uint8_t byRet = 0;
    RunWithPeer(peer, eBackNonBlocking, [&] {
        CUsbLink link;
        link.SetLogEnable(1, m_strName.c_str(), false);
        uint8_t byBuffer[6];
        byRet = link.ReadData(byBuffer, sizeof(byBuffer), nullptr);
    });
    peer.Stop();
    EXPECT_EQ(USBLINK_READ_PART, byRet);
    EXPECT_EQ(kStart + "IN > 01 02 0A FF \n" + kEnd, Log());
}

// Per-call detail at level 2, in the order the steps happen.
TEST_F(CUsbLinkLogTest, DetailLinesAtLevel2) {
    const std::vector<uint8_t> vecData = CountingBytes(20);
    CPipePeer peer;
    peer.Reply({0xA5, 0x00, 0x03}).Drain();
    uint8_t byWrite = 0, byRead = 0;
    RunWithPeer(peer, eBackNonBlocking, [&] {
        CUsbLink link;
        link.SetLogEnable(2, m_strName.c_str(), false);
        byWrite = link.WriteData(vecData.data(), vecData.size(), nullptr);
        uint8_t byBuffer[3];
        byRead = link.ReadData(byBuffer, sizeof(byBuffer), nullptr);
    });
    peer.Join();
    EXPECT_EQ(USBLINK_WRITE_OK, byWrite);
    EXPECT_EQ(USBLINK_READ_OK, byRead);
    EXPECT_EQ(kStart +
                  "CUsbLink::WriteData(), dwLen = 20,\n"
                  "[W0]: select() return = 1,\n"
                  "CUsbLink::WriteData:: fwrite(), dwWriteLen = 20, dwBytesWritten = 20,\n"
                  "OUT> 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \n     10 11 12 13 \n"
                  "CUsbLink::ReadData(), Length To Read = 3,\n"
                  "[R]:: dwBytesRead = 3, dwReadLen = 3,\n"
                  "[R]:: dwReadTotal = 3, dwSize = 3, dwBytesRead = 3,\n"
                  "IN > A5 00 03 \n" +
                  kEnd,
              Log());
}

// The log's fixed name under /tmp: a planted symbolic link is not followed,
// a new file is private, and names that would leave /tmp or overflow the
// path buffer open nothing (the link still works, logging nothing).
TEST_F(CUsbLinkLogTest, LogFileIsOpenedSafely) {
    const std::string strTarget = LogPath(m_strName + "-target");
    CFileRemover removeTarget(strTarget);
    ASSERT_EQ(0, symlink(strTarget.c_str(), LogPath(m_strName).c_str()));
    {
        CUsbLink link;
        link.SetLogEnable(1, m_strName.c_str(), false);
        EXPECT_FALSE(link.IsLogOpen());
        EXPECT_EQ(1u, link.GetLogLevel());
        link.LOG_STRING(1, "secret\n");
    }
    struct stat st;
    EXPECT_NE(0, stat(strTarget.c_str(), &st)) << "the symbolic link was followed";

    unlink(LogPath(m_strName).c_str());
    {
        CUsbLink link;
        link.SetLogEnable(1, m_strName.c_str(), false);
        EXPECT_TRUE(link.IsLogOpen());
    }
    ASSERT_EQ(0, lstat(LogPath(m_strName).c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(0600u, st.st_mode & 0777);

    const std::string strTooLong(600, 'n');
    for (const char* lpName : {"../etc/VlLinkTest", "sub/dir", strTooLong.c_str()}) {
        SCOPED_TRACE(std::string(lpName).substr(0, 20));
        CUsbLink link;
        link.SetLogEnable(1, lpName, false);
        EXPECT_FALSE(link.IsLogOpen());
    }
}

// Without a name the log is "/tmp/DravoCmd.log" (the tests that use the
// fixed name hold one lock, see tests/CMakeLists.txt).
TEST_F(CUsbLinkLogTest, DefaultNameIsDravoCmd) {
    const std::string strPath = "/tmp/DravoCmd.log";
    struct stat st;
    const bool bExisted = lstat(strPath.c_str(), &st) == 0;
    const std::string strBefore = bExisted ? ReadFileText(strPath) : "";
    for (const char* lpName : {static_cast<const char*>(nullptr), ""}) {
        CUsbLink link;
        link.SetLogEnable(1, lpName, false);
        EXPECT_TRUE(link.IsLogOpen());
        link.LOG_STRING(1, "VlLinkTest default name %d\n", static_cast<int>(getpid()));
    }
    const std::string strLine = "VlLinkTest default name " + std::to_string(getpid()) + "\n";
    const std::string strOne = kStart + strLine + kEnd;
    EXPECT_EQ(strBefore + strOne + strOne, ReadFileText(strPath));
    if (!bExisted)
        unlink(strPath.c_str());
}

}  // namespace
