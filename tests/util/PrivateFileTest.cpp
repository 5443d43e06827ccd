// Fixed-name files under /tmp: no symbolic link followed, new files 0600,
// an existing file written only when it is private to the effective user,
// refusals listed for the DEBUG line, fopen's modes otherwise unchanged.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CScratchDir.h"
#include "PrivateFile.h"
#include "VlChildProcess.h"
#include "VlTestFiles.h"

TEST(VlOpenPrivateFileTest, NewFilesAreOwnerOnly) {
    const CScratchDir Scratch("vlpriv");
    const std::string& strDir = Scratch.Path();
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
    const CScratchDir Scratch("vlpriv");
    const std::string& strDir = Scratch.Path();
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

namespace {

const char* const kWriteModes[] = {"w", "wb", "w+", "a", "ab", "a+", "r+"};

// A private scratch folder that anyone may write to, without the sticky bit,
// so that the kernel's fs.protected_regular does not step in before the
// check under test.
constexpr mode_t kOpenToAll = 0777;

}  // namespace

TEST(VlOpenPrivateFileTest, FileOpenToOthersIsNeitherWrittenNorCut) {
    const CScratchDir Scratch("vlpriv");
    const std::string strPath = Scratch.Path() + "/f";
    for (mode_t nMode : {0644, 0640, 0604, 0666, 0620, 0602}) {
        for (const char* lpMode : kWriteModes) {
            SCOPED_TRACE(std::string(lpMode) + " on mode " + std::to_string(nMode));
            { std::ofstream(strPath) << "theirs"; }
            ASSERT_EQ(0, chmod(strPath.c_str(), nMode));
            errno = 0;
            EXPECT_EQ(nullptr, VlOpenPrivateFile(strPath.c_str(), lpMode));
            EXPECT_EQ(EPERM, errno);
            EXPECT_EQ("theirs", ReadFileText(strPath));
        }
    }
    // Reading is not writing: a readable file of any mode can be read.
    FILE* lpFile = VlOpenPrivateFile(strPath.c_str(), "rb");
    ASSERT_NE(nullptr, lpFile);
    fclose(lpFile);
    VlTakeUnwrittenFiles(nullptr, 0);
}

TEST(VlOpenPrivateFileTest, FileWithASecondHardLinkIsNotWritten) {
    const CScratchDir Scratch("vlpriv");
    const std::string& strDir = Scratch.Path();
    const std::string strPath = strDir + "/f", strTwin = strDir + "/twin";
    { std::ofstream(strPath) << "keep"; }
    ASSERT_EQ(0, chmod(strPath.c_str(), 0600));
    ASSERT_EQ(0, link(strPath.c_str(), strTwin.c_str()));
    for (const char* lpMode : kWriteModes) {
        SCOPED_TRACE(lpMode);
        EXPECT_EQ(nullptr, VlOpenPrivateFile(strPath.c_str(), lpMode));
        EXPECT_EQ("keep", ReadFileText(strTwin));
    }
    VlTakeUnwrittenFiles(nullptr, 0);
}

// A file another user put at the name first, open to everybody (0666): root
// refuses it on the owner check; an unprivileged user, who could write it
// under the file's own permissions, refuses it too. Needs root to make a file
// of another user and to become one.
TEST(VlOpenPrivateFileTest, FileOfAnotherUserIsNotWritten) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to plant a file of another user";
    const CScratchDir Scratch("vlpriv", kOpenToAll);
    const std::string& strDir = Scratch.Path();
    ASSERT_FALSE(strDir.empty());
    const std::string strPath = strDir + "/Kelvy.log";
    { std::ofstream(strPath) << "theirs"; }
    ASSERT_EQ(0, chown(strPath.c_str(), 65534, 65534));  // nobody
    ASSERT_EQ(0, chmod(strPath.c_str(), 0666));

    for (const char* lpMode : kWriteModes) {
        SCOPED_TRACE(lpMode);
        EXPECT_EQ(nullptr, VlOpenPrivateFile(strPath.c_str(), lpMode));
    }
    // As user 1 (daemon): the file's mode lets it write, the check does not.
    pid_t nPid = VlForkChild([&strPath, &strDir]() {
        if (setgid(1) != 0 || setuid(1) != 0)
            return 2;
        int nOpened = 0;
        for (const char* lpMode : kWriteModes) {
            FILE* lpFile = VlOpenPrivateFile(strPath.c_str(), lpMode);
            if (lpFile != nullptr) {
                fputs("mine", lpFile);
                fclose(lpFile);
                ++nOpened;
            }
        }
        // A new file in the same folder is still made, private to user 1.
        FILE* lpNew = VlOpenPrivateFile((strDir + "/new").c_str(), "wb");
        if (lpNew == nullptr)
            return 3;
        fclose(lpNew);
        return nOpened == 0 ? 0 : 1;
    });
    ASSERT_LE(0, nPid);
    const int nExit = VlWaitChild(&nPid, 60000);
    const bool bEnded = nPid < 0;
    VlStopChild(&nPid);
    ASSERT_TRUE(bEnded) << "the child still runs after a minute";
    EXPECT_EQ(0, nExit);
    EXPECT_EQ("theirs", ReadFileText(strPath));
    struct stat st;
    ASSERT_EQ(0, stat((strDir + "/new").c_str(), &st));
    EXPECT_EQ(1u, st.st_uid);
    EXPECT_EQ(0600u, st.st_mode & 0777);

    char szList[512];
    EXPECT_EQ(1u, VlTakeUnwrittenFiles(szList, sizeof(szList)));
    EXPECT_EQ(strPath + " (owned by another user)", szList);
}

TEST(VlOpenPrivateFileTest, UnwrittenFilesAreListedOnceEachAndThenForgotten) {
    VlTakeUnwrittenFiles(nullptr, 0);
    const CScratchDir Scratch("vlpriv");
    const std::string& strDir = Scratch.Path();
    const std::string strOpen = strDir + "/open", strLink = strDir + "/link";
    { std::ofstream(strOpen) << "x"; }
    ASSERT_EQ(0, chmod(strOpen.c_str(), 0644));
    ASSERT_EQ(0, symlink(strOpen.c_str(), strLink.c_str()));
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(nullptr, VlOpenPrivateFile(strOpen.c_str(), "a+"));
        EXPECT_EQ(nullptr, VlOpenPrivateFile(strLink.c_str(), "wb"));
        EXPECT_EQ(nullptr, VlOpenPrivateFile((strDir + "/missing/f").c_str(), "wb"));
        EXPECT_EQ(nullptr, VlOpenPrivateFile((strDir + "/missing/g").c_str(), "rb"));  // reading: not listed
    }
    char szList[512];
    EXPECT_EQ(3u, VlTakeUnwrittenFiles(szList, sizeof(szList)));
    EXPECT_EQ(strOpen + " (open to other users), " + strLink + " (a symbolic link), " + strDir +
                  "/missing/f (No such file or directory)",
              szList);
    EXPECT_EQ(0u, VlTakeUnwrittenFiles(szList, sizeof(szList)));
    EXPECT_STREQ("", szList);

    // A selection takes only the paths it picks and leaves the others.
    EXPECT_EQ(nullptr, VlOpenPrivateFile(strOpen.c_str(), "wb"));
    EXPECT_EQ(nullptr, VlOpenPrivateFile(strLink.c_str(), "wb"));
    auto IsLink = [](const char* lpPath) { return std::strstr(lpPath, "/link") != nullptr; };
    EXPECT_EQ(1u, VlTakeUnwrittenFiles(szList, sizeof(szList), IsLink));
    EXPECT_EQ(strLink + " (a symbolic link)", szList);
    EXPECT_EQ(0u, VlTakeUnwrittenFiles(szList, sizeof(szList), IsLink));
    EXPECT_EQ(1u, VlTakeUnwrittenFiles(szList, sizeof(szList)));
    EXPECT_EQ(strOpen + " (open to other users)", szList);

    // Past VL_UNWRITTEN_LISTED the rest is counted; a small buffer cuts the text.
    for (size_t n = 0; n < VL_UNWRITTEN_LISTED + 3; ++n)
        VlOpenPrivateFile((strDir + "/missing/" + std::to_string(n)).c_str(), "wb");
    EXPECT_EQ(VL_UNWRITTEN_LISTED + 3, VlTakeUnwrittenFiles(szList, sizeof(szList)));
    EXPECT_NE(std::string::npos, std::string(szList).find(" and 3 more")) << szList;
    VlOpenPrivateFile((strDir + "/missing/x").c_str(), "wb");
    char szSmall[8];
    EXPECT_EQ(1u, VlTakeUnwrittenFiles(szSmall, sizeof(szSmall)));
    EXPECT_EQ(7u, std::string(szSmall).size());
}

TEST(VlOpenPrivateFileTest, ReplaceAppendAndReadKeepFopenMeaning) {
    const CScratchDir Scratch("vlpriv");
    const std::string strPath = Scratch.Path() + "/f";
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
    const CScratchDir Scratch("vlpriv");
    const std::string strFifo = Scratch.Path() + "/fifo";
    ASSERT_EQ(0, mkfifo(strFifo.c_str(), 0600));
    EXPECT_EQ(nullptr, VlOpenPrivateFile(strFifo.c_str(), "wb"));
    EXPECT_EQ(nullptr, VlOpenPrivateFile("/tmp", "rb"));  // a folder
}
