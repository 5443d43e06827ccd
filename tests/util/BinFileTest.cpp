// Whole-file byte reads and writes: size queries, new and caller buffers,
// replacement, private files and links that are never followed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "CScratchDir.h"
#include "Util0.h"
#include "VlTestFiles.h"

namespace {

class CBinFileTest : public ::testing::Test {
protected:
    // Fills the 3000 bytes with i * 31 + 5 modulo 256, so nearby offsets hold different bytes and
    // a shifted or truncated copy fails the comparison. An empty scratch path stops the test
    // before any file is touched.
    void SetUp() override {
        m_strDir = m_Scratch.Path();
        ASSERT_FALSE(m_strDir.empty());
        m_strPath = m_strDir + "/data.raw";
        for (size_t i = 0; i < m_vecData.size(); ++i)
            m_vecData[i] = static_cast<uint8_t>(i * 31 + 5);
    }
    CScratchDir m_Scratch{"vlbin"};
    std::string m_strDir;
    std::string m_strPath;
    std::vector<uint8_t> m_vecData = std::vector<uint8_t>(3000);
};

}  // namespace

TEST_F(CBinFileTest, SavesPrivateFileAndReplacesOldOne) {
    // An old file of the same user, private to it, is replaced.
    WriteFileBytes(m_strPath, std::vector<uint8_t>(5000, 0xAB));
    ASSERT_EQ(0, chmod(m_strPath.c_str(), 0600));
    SaveToBinFile(m_strPath.c_str(), m_vecData.data(), m_vecData.size());
    EXPECT_EQ(m_vecData, ReadFileBytes(m_strPath));

    const std::string strNew = m_strDir + "/new.raw";
    // With umask 0, the 0600 mode checked below comes from SaveToBinFile itself.
    mode_t oldMask = umask(0);
    SaveToBinFile(strNew.c_str(), m_vecData.data(), 10);
    umask(oldMask);
    EXPECT_EQ(std::vector<uint8_t>(m_vecData.begin(), m_vecData.begin() + 10), ReadFileBytes(strNew));
    struct stat st;
    ASSERT_EQ(0, stat(strNew.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST_F(CBinFileTest, SaveLeavesAFileOpenToOthersAsItWas) {
    WriteFileBytes(m_strPath, std::vector<uint8_t>(5000, 0xAB));
    ASSERT_EQ(0, chmod(m_strPath.c_str(), 0644));
    SaveToBinFile(m_strPath.c_str(), m_vecData.data(), m_vecData.size());
    // All 5000 old bytes are still there: a file that others can read is not replaced.
    EXPECT_EQ(std::vector<uint8_t>(5000, 0xAB), ReadFileBytes(m_strPath));
}

TEST_F(CBinFileTest, SaveNeverWritesThroughLink) {
    const std::string strTarget = m_strDir + "/victim";
    WriteFileBytes(strTarget, {'k', 'e', 'e', 'p'});
    ASSERT_EQ(0, symlink(strTarget.c_str(), m_strPath.c_str()));
    SaveToBinFile(m_strPath.c_str(), m_vecData.data(), m_vecData.size());
    // The link's target still holds its four bytes, so the save did not follow the link.
    EXPECT_EQ("keep", ReadFileText(strTarget));
}

TEST_F(CBinFileTest, SaveWithNothingUsableDoesNothing) {
    SaveToBinFile((m_strDir + "/missing/x.raw").c_str(), m_vecData.data(), m_vecData.size());
    SaveToBinFile(nullptr, m_vecData.data(), m_vecData.size());
    SaveToBinFile(m_strPath.c_str(), nullptr, 10);
    struct stat st;
    // lstat and not stat, so a dangling link or any other entry at the path would count as
    // created.
    EXPECT_NE(0, lstat(m_strPath.c_str(), &st));
    EXPECT_NE(0, lstat((m_strDir + "/missing").c_str(), &st));
    // Null data is accepted only with a count of zero, and then it makes an empty file.
    SaveToBinFile(m_strPath.c_str(), nullptr, 0);  // an empty file
    EXPECT_EQ(0u, ReadFileBytes(m_strPath).size());
    EXPECT_EQ(0, lstat(m_strPath.c_str(), &st));
}

TEST_F(CBinFileTest, SizeQueryReadsNothing) {
    WriteFileBytes(m_strPath, m_vecData);
    // Preset to a value other than the size, so an unchanged dwSize fails.
    uint64_t dwSize = 7;
    EXPECT_TRUE(ReadBinFile(m_strPath.c_str(), nullptr, &dwSize));
    EXPECT_EQ(3000u, dwSize);
    EXPECT_TRUE(ReadBinFile(m_strPath.c_str(), nullptr, nullptr));
}

TEST_F(CBinFileTest, AllocatesAndHandsOverTheWholeFile) {
    struct tagCASE {
        const char* lpName;
        size_t dwSize;
    };
    const tagCASE kCases[] = {{"some bytes", 3000}, {"one byte", 1}, {"empty file", 0}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.lpName);
        const std::vector<uint8_t> vecWant(m_vecData.begin(), m_vecData.begin() + c.dwSize);
        WriteFileBytes(m_strPath, vecWant);
        uint8_t* lpData = nullptr;
        // Preset so that a size left unwritten shows. Even the empty file must hand back a
        // non-null buffer, which the test frees with delete[].
        uint64_t dwSize = 12345;
        ASSERT_TRUE(ReadBinFile(m_strPath.c_str(), &lpData, &dwSize));
        std::unique_ptr<uint8_t[]> lpOwned(lpData);
        ASSERT_NE(nullptr, lpData);
        EXPECT_EQ(c.dwSize, dwSize);
        EXPECT_EQ(vecWant, std::vector<uint8_t>(lpData, lpData + c.dwSize));
    }
}

TEST_F(CBinFileTest, FillsCallerBufferWithinItsCapacity) {
    WriteFileBytes(m_strPath, std::vector<uint8_t>(m_vecData.begin(), m_vecData.begin() + 100));
    struct tagCASE {
        const char* lpName;
        uint64_t dwCapacity;
        bool bPassSize;
        bool bWant;
    };
    const tagCASE kCases[] = {
        {"room to spare", 150, true, true},
        {"exact room", 100, true, true},
        {"one byte short", 99, true, false},
        {"no capacity given", 0, false, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.lpName);
        // 0xEE marks every byte the read must not touch: the bytes past the file's 100 on success,
        // and the whole buffer on failure.
        std::vector<uint8_t> vecBuffer(200, 0xEE);
        uint8_t* lpData = vecBuffer.data();
        uint64_t dwSize = c.dwCapacity;
        // A non-null *lpData means a caller buffer whose capacity is in *dwSize. Without a size
        // there is no capacity, and the read fails.
        EXPECT_EQ(c.bWant, ReadBinFile(m_strPath.c_str(), &lpData, c.bPassSize ? &dwSize : nullptr));
        EXPECT_EQ(vecBuffer.data(), lpData) << "the caller's buffer stays the caller's";
        const size_t dwFilled = c.bWant ? 100 : 0;
        if (c.bWant) {
            EXPECT_EQ(100u, dwSize);
        }
        EXPECT_EQ(std::vector<uint8_t>(m_vecData.begin(), m_vecData.begin() + dwFilled),
                  std::vector<uint8_t>(vecBuffer.begin(), vecBuffer.begin() + dwFilled));
        for (size_t i = dwFilled; i < vecBuffer.size(); ++i)
            ASSERT_EQ(0xEE, vecBuffer[i]) << "byte " << i;
    }
}

TEST_F(CBinFileTest, ReadFailsWhenFileCannotBeOpened) {
    const std::string strLink = m_strDir + "/link";
    WriteFileBytes(m_strPath, m_vecData);
    ASSERT_EQ(0, symlink(m_strPath.c_str(), strLink.c_str()));
    // A missing file, a directory and a link to a readable file: each fails and leaves lpData and
    // dwSize as they were.
    const std::string kPaths[] = {m_strDir + "/none.raw", m_strDir, strLink};
    for (const auto& strPath : kPaths) {
        SCOPED_TRACE(strPath);
        uint8_t* lpData = nullptr;
        uint64_t dwSize = 42;
        EXPECT_FALSE(ReadBinFile(strPath.c_str(), &lpData, &dwSize));
        EXPECT_EQ(nullptr, lpData);
        EXPECT_EQ(42u, dwSize);
    }
    EXPECT_FALSE(ReadBinFile(nullptr, nullptr, nullptr));
}
