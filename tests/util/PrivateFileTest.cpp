// Fixed-name files under /tmp: no symbolic link followed, new files 0600,
// fopen's modes otherwise unchanged.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "PrivateFile.h"
#include "VlTestFiles.h"

TEST(VlOpenPrivateFileTest, NewFilesAreOwnerOnly) {
    const std::string strDir = MakeScratchDir("vlpriv");
    const char* kModes[] = {"wb", "a+", "w", "ab"};
    for (const char* lpMode : kModes) {
        SCOPED_TRACE(lpMode);
        const std::string strPath = strDir + "/f";
        unlink(strPath.c_str());
        mode_t oldMask = umask(0);  // even a permissive umask gives 0600
        FILE* lpFile = VlOpenPrivateFile(strPath.c_str(), lpMode);
        umask(oldMask);
        ASSERT_NE(nullptr, lpFile);
        fclose(lpFile);
        struct stat st;
        ASSERT_EQ(0, stat(strPath.c_str(), &st));
        EXPECT_EQ(0600u, st.st_mode & 0777);
    }
}

TEST(VlOpenPrivateFileTest, SymbolicLinkIsNotFollowed) {
    const std::string strDir = MakeScratchDir("vlpriv");
    const std::string strTarget = strDir + "/target";
    const std::string strLink = strDir + "/link";
    { std::ofstream(strTarget) << "keep"; }
    ASSERT_EQ(0, symlink(strTarget.c_str(), strLink.c_str()));
    for (const char* lpMode : {"wb", "a+", "rb"}) {
        SCOPED_TRACE(lpMode);
        errno = 0;
        EXPECT_EQ(nullptr, VlOpenPrivateFile(strLink.c_str(), lpMode));
        EXPECT_EQ(ELOOP, errno);
    }
    EXPECT_EQ("keep", ReadFileText(strTarget));
}

TEST(VlOpenPrivateFileTest, ReplaceAppendAndReadKeepFopenMeaning) {
    const std::string strPath = MakeScratchDir("vlpriv") + "/f";
    FILE* lpFile = VlOpenPrivateFile(strPath.c_str(), "wb");
    ASSERT_NE(nullptr, lpFile);
    fputs("first", lpFile);
    fclose(lpFile);

    lpFile = VlOpenPrivateFile(strPath.c_str(), "a+");
    ASSERT_NE(nullptr, lpFile);
    fputs("+more", lpFile);
    fclose(lpFile);
    EXPECT_EQ("first+more", ReadFileText(strPath));

    lpFile = VlOpenPrivateFile(strPath.c_str(), "wb");
    ASSERT_NE(nullptr, lpFile);
    fputs("new", lpFile);
    fclose(lpFile);
    EXPECT_EQ("new", ReadFileText(strPath));

    lpFile = VlOpenPrivateFile(strPath.c_str(), "rb");
    ASSERT_NE(nullptr, lpFile);
    char szBuf[8] = {};
    EXPECT_EQ(3u, fread(szBuf, 1, sizeof szBuf, lpFile));
    fclose(lpFile);
    EXPECT_STREQ("new", szBuf);
}

TEST(VlOpenPrivateFileTest, RefusesBadArgumentsAndNonRegularFiles) {
    EXPECT_EQ(nullptr, VlOpenPrivateFile(nullptr, "wb"));
    EXPECT_EQ(nullptr, VlOpenPrivateFile("", "wb"));
    EXPECT_EQ(nullptr, VlOpenPrivateFile("/tmp/x", "q"));
    const std::string strFifo = MakeScratchDir("vlpriv") + "/fifo";
    ASSERT_EQ(0, mkfifo(strFifo.c_str(), 0600));
    EXPECT_EQ(nullptr, VlOpenPrivateFile(strFifo.c_str(), "wb"));
    EXPECT_EQ(nullptr, VlOpenPrivateFile("/tmp", "rb"));  // a folder
}
