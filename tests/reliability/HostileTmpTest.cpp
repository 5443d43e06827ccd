// Files another local user put under /tmp before the job: the filter, run
// as an unprivileged user (lp) as the spooler runs it, prints the card, writes
// none of them, and names them: the debug images the job asked for on one
// "WARNING:" line, the trace on one "DEBUG:" line. The test runs in a
// mount namespace of its own with a fresh /tmp, so the machine's /tmp (and
// other tests) never see the planted files. It needs root to plant files of
// another user and to become one; elsewhere it is skipped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ReliabilitySupport.h"
#include "VlChildProcess.h"
#include "VlTestFiles.h"

namespace {

// The filter's fixed names under /tmp: the trace, and the debug images of a
// one-page job (its card is named after page 1).
const char* const kFixedNames[] = {"/tmp/Kelvy.log", "/tmp/BmpOrg.bmp", "/tmp/front-1.raw", "/tmp/back-1.raw",
                                   "/tmp/output.raw"};

// How a name is planted by the other user.
enum class Plant { OpenFile, PrivateFileOfOther, Symlink, Fifo, Directory };

struct tagPLANTED {
    std::string strPath;
    Plant How;
};

struct tagFILE_LOOK {
    bool bExists = false;
    uid_t nOwner = 0;
    mode_t nMode = 0;
    std::string strContent;
    bool operator==(const tagFILE_LOOK& o) const {
        return bExists == o.bExists && nOwner == o.nOwner && nMode == o.nMode && strContent == o.strContent;
    }
};

tagFILE_LOOK Look(const std::string& strPath) {
    tagFILE_LOOK Look;
    struct stat St;
    if (lstat(strPath.c_str(), &St) != 0)
        return Look;
    Look.bExists = true;
    Look.nOwner = St.st_uid;
    Look.nMode = St.st_mode;
    if (S_ISREG(St.st_mode))
        Look.strContent = ReadFileText(strPath);
    return Look;
}

class CHostileTmpTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root: to plant files of another user and to run the filter as one";
        // getpwnam hands out one static record: each is copied at once.
        const passwd* lpUser = getpwnam("lp");
        if (lpUser == nullptr)
            lpUser = getpwnam("daemon");
        if (lpUser == nullptr)
            GTEST_SKIP() << "needs the user lp (or daemon) to run the filter as";
        m_nUid = lpUser->pw_uid;
        m_nGid = lpUser->pw_gid;
        lpUser = getpwnam("nobody");
        if (lpUser == nullptr || lpUser->pw_uid == m_nUid)
            GTEST_SKIP() << "needs the user nobody to own the planted files";
        m_nOtherUid = lpUser->pw_uid;
        m_nOtherGid = lpUser->pw_gid;
        // The programs and the PPD are copied into the new /tmp, which hides
        // the old one (the build may lie under it) and which the filter
        // user can reach.
        const std::vector<uint8_t> vecFilter = ReadFileBytes(kVlFilter), vecRunner = ReadFileBytes(kVlRunner),
                                   vecPpd = ReadFileBytes(kVlPpd50);
        ASSERT_FALSE(vecFilter.empty() || vecRunner.empty() || vecPpd.empty());
        // A /tmp of this test process alone (each test case runs in a
        // process of its own).
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777,size=256m") != 0)
            GTEST_SKIP() << "cannot give the test a private /tmp (mount namespace): " << strerror(errno);
        ASSERT_EQ(0, mkdir("/tmp/vl-programs", 0755));
        m_strFilter = WriteBytes("/tmp/vl-programs/rastertovlcard", vecFilter, 0755);
        m_strRunner = WriteBytes("/tmp/vl-programs/vlcard-vprinter", vecRunner, 0755);
        m_strPpd = WriteBytes("/tmp/vl-programs/model50.ppd", vecPpd, 0644);
        if (!CanRunAs(m_nUid, m_nGid, m_strFilter, m_strRunner))
            GTEST_SKIP() << "user " << m_nUid << " cannot run the programs copied to /tmp/vl-programs";
        m_lpDir.reset(new CScratchDir("vl-rel-", kRunDirMode));
        ASSERT_EQ(0, chown(m_lpDir->Path().c_str(), m_nUid, m_nGid));
        m_strRaster = m_lpDir->Write("job.ras", MakeRasterBytes({{638, 16}}));
    }

    static std::string WriteBytes(const std::string& strPath, const std::vector<uint8_t>& vecBytes, mode_t nMode) {
        std::ofstream Out(strPath, std::ios::binary | std::ios::trunc);
        Out.write(reinterpret_cast<const char*>(vecBytes.data()), static_cast<std::streamsize>(vecBytes.size()));
        Out.close();
        chmod(strPath.c_str(), nMode);
        return strPath;
    }

    static bool CanRunAs(uid_t nUid, gid_t nGid, const std::string& strFilter, const std::string& strRunner) {
        pid_t nPid = VlForkChild([&]() {
            const bool bOk = setgid(nGid) == 0 && setuid(nUid) == 0 && access(strFilter.c_str(), X_OK) == 0 &&
                             access(strRunner.c_str(), X_OK) == 0;
            return bOk ? 0 : 1;
        });
        const bool bOk = VlWaitChild(&nPid, 30000) == 0;
        VlStopChild(&nPid);
        return bOk;
    }

    void PlantAs(const tagPLANTED& Planted) {
        const char* lpPath = Planted.strPath.c_str();
        switch (Planted.How) {
        case Plant::OpenFile:
        case Plant::PrivateFileOfOther:
            std::ofstream(lpPath) << "another user's file\n";
            ASSERT_EQ(0, chmod(lpPath, Planted.How == Plant::OpenFile ? 0666 : 0600));
            break;
        case Plant::Symlink: ASSERT_EQ(0, symlink("/tmp/victim", lpPath)); break;
        case Plant::Fifo: ASSERT_EQ(0, mkfifo(lpPath, 0666)); break;
        case Plant::Directory: ASSERT_EQ(0, mkdir(lpPath, 0777)); break;
        }
        ASSERT_EQ(0, lchown(lpPath, m_nOtherUid, m_nOtherGid));
    }

    tagRUN_RESULT Print(const std::string& strOptions) {
        tagRUN_PLAN Plan;
        Plan.vecPrinter = {"ribbon=0x02"};
        Plan.strOptions = strOptions;
        Plan.strRaster = m_strRaster;
        Plan.strOutDir = m_lpDir->Path() + "/out";
        Plan.nUid = m_nUid;
        Plan.nGid = m_nGid;
        Plan.dHardLimit = 60;
        Plan.strFilter = m_strFilter;
        Plan.strRunner = m_strRunner;
        Plan.strPpd = m_strPpd;
        return RunThroughPrinter(Plan);
    }

    uid_t m_nUid = 0, m_nOtherUid = 0;
    gid_t m_nGid = 0, m_nOtherGid = 0;
    std::unique_ptr<CScratchDir> m_lpDir;
    std::string m_strRaster;
    std::string m_strFilter, m_strRunner, m_strPpd;  // copies inside the private /tmp
};

}  // namespace

// Every kind of planted name at every fixed name: nothing of the other user
// is written, the card is printed, one WARNING line names each debug image
// asked for and one DEBUG line the trace.
TEST_F(CHostileTmpTest, PlantedNamesAreLeftAloneAndNamedOnce) {
    std::ofstream("/tmp/victim") << "the link's target\n";
    ASSERT_EQ(0, chmod("/tmp/victim", 0666));
    const Plant kPlants[] = {Plant::OpenFile, Plant::Symlink, Plant::PrivateFileOfOther, Plant::Fifo, Plant::Directory};
    for (const Plant How : kPlants) {
        SCOPED_TRACE(static_cast<int>(How));
        std::vector<tagFILE_LOOK> vecBefore;
        for (const char* lpName : kFixedNames) {
            PlantAs({lpName, How});
            vecBefore.push_back(Look(lpName));
        }
        const tagFILE_LOOK VictimBefore = Look("/tmp/victim");

        const tagRUN_RESULT Run = Print("RibbonType=K DebugImages=1");
        EXPECT_EQ(0, Run.nExit) << Run.strStderr;
        ASSERT_TRUE(Run.jReport.is_object()) << Run.strStderr;
        EXPECT_EQ(1, Run.jReport["copies"]) << "the card is printed all the same";
        for (size_t n = 0; n < std::size(kFixedNames); ++n) {
            const tagFILE_LOOK After = Look(kFixedNames[n]);
            EXPECT_TRUE(vecBefore[n] == After)
                << kFixedNames[n] << ": owner " << vecBefore[n].nOwner << " -> " << After.nOwner << ", mode 0"
                << std::oct << vecBefore[n].nMode << " -> 0" << After.nMode << std::dec << ", content \""
                << vecBefore[n].strContent << "\" -> \"" << After.strContent << "\"";
        }
        EXPECT_TRUE(VictimBefore == Look("/tmp/victim"));

        // PAGE, then a WARNING line naming the debug images and a DEBUG line
        // naming the trace.
        const std::string strLines = Run.SpoolerLines();
        const std::string strPage = "PAGE: 1 1\n";
        ASSERT_EQ(0u, strLines.find(strPage)) << Run.strStderr;
        const std::string strRest = strLines.substr(strPage.size());
        ASSERT_EQ(2, std::count(strRest.begin(), strRest.end(), '\n')) << strRest;
        const std::string strWarning = strRest.substr(0, strRest.find('\n') + 1);
        const std::string strDebug = strRest.substr(strWarning.size());
        EXPECT_EQ(0u, strWarning.find("WARNING: Debug images (DebugImages=1) not written: ")) << strWarning;
        EXPECT_EQ(0u, strDebug.find("DEBUG: Files left unwritten")) << strDebug;
        for (size_t n = 1; n < std::size(kFixedNames); ++n) {
            EXPECT_NE(std::string::npos, strWarning.find(kFixedNames[n])) << kFixedNames[n];
        }
        EXPECT_NE(std::string::npos, strDebug.find(kFixedNames[0]));
        for (const char* lpName : kFixedNames) {
            if (Look(lpName).nMode != 0 && S_ISDIR(Look(lpName).nMode))
                rmdir(lpName);
            else
                unlink(lpName);
        }
        ASSERT_TRUE(VlRemoveTree(m_lpDir->Path() + "/out"));
    }
}

// On a clean /tmp the same user's files are made private to it, the debug
// images only on request, and nothing goes to the DEBUG line.
TEST_F(CHostileTmpTest, OwnFilesArePrivateAndDebugImagesOnlyOnRequest) {
    tagRUN_RESULT Run = Print("RibbonType=K");
    EXPECT_EQ(0, Run.nExit);
    EXPECT_EQ("PAGE: 1 1\n", Run.SpoolerLines());
    const tagFILE_LOOK Trace = Look("/tmp/Kelvy.log");
    EXPECT_TRUE(Trace.bExists);
    EXPECT_EQ(m_nUid, Trace.nOwner);
    EXPECT_EQ(0600u, Trace.nMode & 07777);
    for (size_t n = 1; n < std::size(kFixedNames); ++n) {
        EXPECT_FALSE(Look(kFixedNames[n]).bExists) << kFixedNames[n];
    }

    ASSERT_TRUE(VlRemoveTree(m_lpDir->Path() + "/out"));
    Run = Print("RibbonType=K DebugImages=1");
    EXPECT_EQ(0, Run.nExit);
    EXPECT_EQ("PAGE: 1 1\n", Run.SpoolerLines());
    for (const char* lpName : kFixedNames) {
        const tagFILE_LOOK File = Look(lpName);
        EXPECT_TRUE(File.bExists) << lpName;
        EXPECT_EQ(m_nUid, File.nOwner) << lpName;
        EXPECT_EQ(0600u, File.nMode & 07777) << lpName;
    }

    // An own debug image open to the group (as an older version left them)
    // is not written, and the job that asked for it is told why.
    ASSERT_EQ(0, chmod("/tmp/BmpOrg.bmp", 0640));
    const tagFILE_LOOK Before = Look("/tmp/BmpOrg.bmp");
    ASSERT_TRUE(VlRemoveTree(m_lpDir->Path() + "/out"));
    Run = Print("RibbonType=K DebugImages=1");
    EXPECT_EQ(0, Run.nExit);
    EXPECT_EQ("PAGE: 1 1\nWARNING: Debug images (DebugImages=1) not written: /tmp/BmpOrg.bmp (open to other users)\n",
              Run.SpoolerLines());
    EXPECT_TRUE(Before == Look("/tmp/BmpOrg.bmp"));
}
