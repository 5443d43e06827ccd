// The trace log: exact appended text, cutting of over-long lines, private
// files and refusal to write through a symbolic link, each with the file
// opened per line and held open by a job's CVlTraceScope.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "CScratchDir.h"
#include "Util0.h"
#include "VlChildProcess.h"
#include "VlTestFiles.h"

namespace {

// Points the trace at a file in a fresh private directory for one test and
// back at "/tmp/Kelvy.log" afterwards; the tests open their own scopes.
class CTraceScopeTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_strDir = m_Scratch.Path();
        ASSERT_FALSE(m_strDir.empty());
        m_strPath = m_strDir + "/trace.log";
        ASSERT_TRUE(VlSetTracePath(m_strPath.c_str()));
    }
    void TearDown() override { VlSetTracePath(nullptr); }

    CScratchDir m_Scratch{"vltrace"};
    std::string m_strDir;
    std::string m_strPath;
};

// The same, run once with the file opened per line and once inside a
// CVlTraceScope (parameter true), as the filter's lines are.
class CTraceTest : public CTraceScopeTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        CTraceScopeTest::SetUp();
        if (GetParam())
            m_lpScope.reset(new CVlTraceScope());
    }
    void TearDown() override {
        m_lpScope.reset();
        CTraceScopeTest::TearDown();
    }

    std::unique_ptr<CVlTraceScope> m_lpScope;
};

}  // namespace

TEST_P(CTraceTest, AppendsExactlyTheFormattedText) {
    MYTRACE("COneJob::SendOnePageData(0), m_wPageReceived = %d, nPageNum = %d,-------\n", 1, 2);
    MYTRACE("value = %s, hex = 0x%08X,\n", "abc", 0x80203u);
    EXPECT_EQ("COneJob::SendOnePageData(0), m_wPageReceived = 1, nPageNum = 2,-------\n"
              "value = abc, hex = 0x00080203,\n",
              ReadFileText(m_strPath));
}

TEST_P(CTraceTest, TextsWithoutLineFeedShareOneLine) {
    MYTRACE("first,");
    MYTRACE(" second = %d,", 7);
    MYTRACE("\n");
    EXPECT_EQ("first, second = 7,\n", ReadFileText(m_strPath));
}

TEST_P(CTraceTest, KeepsEarlierContentOfTheFile) {
    { std::ofstream(m_strPath) << "older run\n"; }
    ASSERT_EQ(0, chmod(m_strPath.c_str(), 0600));
    MYTRACE("newer run\n");
    EXPECT_EQ("older run\nnewer run\n", ReadFileText(m_strPath));
}

TEST_P(CTraceTest, LeavesAFileOpenToOthersAlone) {
    { std::ofstream(m_strPath) << "older run\n"; }
    ASSERT_EQ(0, chmod(m_strPath.c_str(), 0644));
    MYTRACE("newer run\n");
    EXPECT_EQ("older run\n", ReadFileText(m_strPath));
}

TEST_P(CTraceTest, OverlongTextIsCutToTheBuffer) {
    struct tagCASE {
        const char* lpName;
        const char* lpFormat;
        std::string strWant;
    };
    const std::string strLong(3000, 'x');
    const tagCASE kCases[] = {
        // 1023 characters survive; an ended line keeps its line feed.
        {"line", "%s\n", std::string(1022, 'x') + "\n"},
        {"no line feed", "%s", std::string(1023, 'x')},
        // Exactly 1023 characters fit whole.
        {"just fits", "%.1022s\n", std::string(1022, 'x') + "\n"},
    };
    int nCase = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.lpName);
        const std::string strPath = m_strDir + "/cut-" + std::to_string(++nCase) + ".log";
        ASSERT_TRUE(VlSetTracePath(strPath.c_str()));
        MYTRACE(c.lpFormat, strLong.c_str());
        MYTRACE("next\n");
        EXPECT_EQ(c.strWant + "next\n", ReadFileText(strPath));
    }
}

TEST_P(CTraceTest, NewFileIsPrivate) {
    mode_t oldMask = umask(0);
    MYTRACE("private\n");
    umask(oldMask);
    struct stat st;
    ASSERT_EQ(0, stat(m_strPath.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST_P(CTraceTest, NeverWritesThroughSymbolicLink) {
    const std::string strTarget = m_strDir + "/victim";
    { std::ofstream(strTarget) << "keep\n"; }
    ASSERT_EQ(0, symlink(strTarget.c_str(), m_strPath.c_str()));
    MYTRACE("must not land in the link target\n");
    EXPECT_EQ("keep\n", ReadFileText(strTarget));
}

TEST_P(CTraceTest, UnwritablePlaceIsSilent) {
    ASSERT_TRUE(VlSetTracePath((m_strDir + "/missing/dir/trace.log").c_str()));
    MYTRACE("nowhere to go\n");  // must simply return
    struct stat st;
    EXPECT_NE(0, stat((m_strDir + "/missing").c_str(), &st));
}

TEST_P(CTraceTest, OverlongPathIsRefusedAndCurrentFileKept) {
    const std::string strLongPath = "/tmp/" + std::string(507, 'p');  // 512 characters
    EXPECT_FALSE(VlSetTracePath(strLongPath.c_str()));
    MYTRACE("still here\n");
    EXPECT_EQ("still here\n", ReadFileText(m_strPath));

    // 511 characters fit; directories keep each name under the system limit.
    std::string strFits = m_strDir;
    while (strFits.size() + 1 + 100 < 511) {
        strFits += "/" + std::string(100, 'd');
        ASSERT_EQ(0, mkdir(strFits.c_str(), 0700));
    }
    strFits += "/" + std::string(511 - strFits.size() - 1, 'q');
    ASSERT_EQ(511u, strFits.size());
    EXPECT_TRUE(VlSetTracePath(strFits.c_str()));
    MYTRACE("fits\n");
    EXPECT_EQ("fits\n", ReadFileText(strFits));
}

// ---------------------------------------------------------------- the bound

namespace {

constexpr size_t kTraceLimit = size_t{1} << 20;  // the bound the trace states

// Line nLine of writer cWriter: one character, a number, padding, 100 bytes.
std::string BoundLine(char cWriter, int nLine) {
    std::string str = std::string(1, cWriter) + std::to_string(nLine) + " ";
    str.resize(99, '.');
    return str + "\n";
}

// The lines of a text, each with its line feed.
std::vector<std::string> LinesOf(const std::string& strText) {
    std::vector<std::string> vec;
    for (size_t nPos = 0; nPos < strText.size();) {
        const size_t nEnd = strText.find('\n', nPos);
        const size_t nNext = nEnd == std::string::npos ? strText.size() : nEnd + 1;
        vec.push_back(strText.substr(nPos, nNext - nPos));
        nPos = nNext;
    }
    return vec;
}

off_t FileSize(const std::string& strPath) {
    struct stat st;
    return lstat(strPath.c_str(), &st) == 0 ? st.st_size : -1;
}

}  // namespace

// Past 1 MiB the trace goes on in a new file and the older part is kept as
// "<name>.1", private like the trace; a second turn replaces that older
// part. No line is lost or split on the way.
TEST_P(CTraceTest, FullTraceIsTurnedOverAndTheOlderPartKept) {
    const std::string strOld = m_strPath + ".1";
    const int nPerFile = static_cast<int>(kTraceLimit / 100) + 1;  // lines that reach the bound
    int nLine = 0;
    for (; nLine < nPerFile + 10; ++nLine)
        MYTRACE("%s", BoundLine('a', nLine).c_str());
    EXPECT_EQ(static_cast<off_t>(nPerFile) * 100, FileSize(strOld));
    EXPECT_EQ(1000, FileSize(m_strPath));
    EXPECT_EQ(BoundLine('a', nPerFile), LinesOf(ReadFileText(m_strPath)).front());
    for (const std::string& strPath : {m_strPath, strOld}) {
        struct stat st;
        ASSERT_EQ(0, lstat(strPath.c_str(), &st)) << strPath;
        EXPECT_EQ(0600u, st.st_mode & 07777) << strPath;
    }

    for (; nLine < 2 * nPerFile + 20; ++nLine)
        MYTRACE("%s", BoundLine('a', nLine).c_str());
    const std::vector<std::string> vecOld = LinesOf(ReadFileText(strOld));
    const std::vector<std::string> vecNew = LinesOf(ReadFileText(m_strPath));
    ASSERT_EQ(static_cast<size_t>(nPerFile), vecOld.size());
    ASSERT_EQ(20u, vecNew.size());
    for (size_t n = 0; n < vecOld.size(); ++n)
        ASSERT_EQ(BoundLine('a', nPerFile + static_cast<int>(n)), vecOld[n]) << n;
    EXPECT_EQ(BoundLine('a', 2 * nPerFile), vecNew.front());
    EXPECT_EQ(BoundLine('a', 2 * nPerFile + 19), vecNew.back());
}

// An older part that is not the user's own private file (a symbolic link
// someone planted, a file open to others, another user's file) is never
// replaced or written through: the trace starts over in place instead, and
// stays bounded.
TEST_P(CTraceTest, OlderPartThatIsNotOursIsLeftAloneAndTheTraceStartsOver) {
    const std::string strOld = m_strPath + ".1";
    const std::string strVictim = m_strDir + "/victim";
    enum class Kind { Symlink, OpenToOthers, OtherUser };
    for (const Kind eKind : {Kind::Symlink, Kind::OpenToOthers, Kind::OtherUser}) {
        SCOPED_TRACE(static_cast<int>(eKind));
        if (eKind == Kind::OtherUser && geteuid() != 0)
            continue;  // only root can plant another user's file
        unlink(strOld.c_str());
        unlink(m_strPath.c_str());
        VlSetTracePath(m_strPath.c_str());
        { std::ofstream(strVictim) << "keep\n"; }
        if (eKind == Kind::Symlink) {
            ASSERT_EQ(0, symlink(strVictim.c_str(), strOld.c_str()));
        } else {
            { std::ofstream(strOld) << "keep\n"; }
            ASSERT_EQ(0, chmod(strOld.c_str(), eKind == Kind::OpenToOthers ? 0644 : 0600));
            if (eKind == Kind::OtherUser) {
                ASSERT_EQ(0, lchown(strOld.c_str(), 65534, 65534));
            }
        }
        struct stat stBefore;
        ASSERT_EQ(0, lstat(strOld.c_str(), &stBefore));
        for (int nLine = 0; nLine < static_cast<int>(kTraceLimit / 100) + 5; ++nLine)
            MYTRACE("%s", BoundLine('b', nLine).c_str());
        struct stat stAfter;
        ASSERT_EQ(0, lstat(strOld.c_str(), &stAfter));
        EXPECT_EQ(stBefore.st_ino, stAfter.st_ino);
        EXPECT_EQ(stBefore.st_mode, stAfter.st_mode);
        EXPECT_EQ(stBefore.st_uid, stAfter.st_uid);
        EXPECT_EQ("keep\n", ReadFileText(strVictim));
        if (eKind != Kind::Symlink) {
            EXPECT_EQ("keep\n", ReadFileText(strOld));
        }
        EXPECT_EQ(400, FileSize(m_strPath));
        EXPECT_EQ(BoundLine('b', static_cast<int>(kTraceLimit / 100) + 1), LinesOf(ReadFileText(m_strPath)).front());
    }
}

INSTANTIATE_TEST_SUITE_P(PerLineAndHeld, CTraceTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Held" : "PerLine"; });

// Inside a scope the file opened by the first line takes every later line,
// even once it has been renamed; after the scope the name is opened again.
TEST_F(CTraceScopeTest, HoldsTheFileOpenedByTheFirstLine) {
    const std::string strMoved = m_strDir + "/moved.log";
    {
        const CVlTraceScope Scope;
        MYTRACE("first\n");
        ASSERT_EQ(0, std::rename(m_strPath.c_str(), strMoved.c_str()));
        MYTRACE("second\n");
        {
            const CVlTraceScope Inner;  // scopes nest: the file stays open
        }
        MYTRACE("third\n");
    }
    MYTRACE("after\n");
    EXPECT_EQ("first\nsecond\nthird\n", ReadFileText(strMoved));
    EXPECT_EQ("after\n", ReadFileText(m_strPath));
}

// A line that cannot open the file holds nothing: once the planted link is
// gone, the next line of the same scope creates the file, privately.
TEST_F(CTraceScopeTest, RefusedOpenIsTriedAgainOnTheNextLine) {
    const std::string strTarget = m_strDir + "/victim";
    { std::ofstream(strTarget) << "keep\n"; }
    ASSERT_EQ(0, symlink(strTarget.c_str(), m_strPath.c_str()));
    const CVlTraceScope Scope;
    MYTRACE("refused\n");
    ASSERT_EQ(0, unlink(m_strPath.c_str()));
    MYTRACE("written\n");
    EXPECT_EQ("keep\n", ReadFileText(strTarget));
    EXPECT_EQ("written\n", ReadFileText(m_strPath));
    struct stat st;
    ASSERT_EQ(0, stat(m_strPath.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
}

// Pointing the trace elsewhere inside a scope closes the held file.
TEST_F(CTraceScopeTest, NewPathInsideTheScopeTakesTheNextLines) {
    const std::string strOther = m_strDir + "/other.log";
    const CVlTraceScope Scope;
    MYTRACE("one\n");
    ASSERT_TRUE(VlSetTracePath(strOther.c_str()));
    MYTRACE("two\n");
    EXPECT_EQ("one\n", ReadFileText(m_strPath));
    EXPECT_EQ("two\n", ReadFileText(strOther));
}

// The default file is shared by every process of every test run, so the line
// is found by a marker unique to this process.
TEST(MYTRACETest, DefaultFileIsTmpKelvyLog) {
    VlSetTracePath(nullptr);
    const std::string strMarker = "MYTRACETest marker pid = " + std::to_string(getpid()) + ",";
    MYTRACE("%s value = %d,\n", strMarker.c_str(), 12345);
    const std::string strLog = ReadFileText("/tmp/Kelvy.log");
    EXPECT_NE(std::string::npos, strLog.find(strMarker + " value = 12345,\n")) << "marker line missing";
}

// Two filters write at once, one holding the file for its job, one opening it
// per line, while the trace passes its bound: the older part and the new
// trace hold every line of both, whole, each writer's in its own order.
TEST_F(CTraceScopeTest, TwoWritersAtOnceLoseNoLineWhileTheTraceTurns) {
    const std::string strOld = m_strPath + ".1";
    {
        std::ofstream Prefill(m_strPath);
        Prefill << std::string(kTraceLimit - 20000, '\n');
    }
    ASSERT_EQ(0, chmod(m_strPath.c_str(), 0600));
    constexpr int kLines = 2000;  // 200 KB a writer
    std::vector<pid_t> vecPids;
    for (const char cWriter : {'h', 'p'}) {
        const pid_t nPid = VlForkChild([cWriter]() {
            std::unique_ptr<CVlTraceScope> lpScope(cWriter == 'h' ? new CVlTraceScope() : nullptr);
            for (int nLine = 0; nLine < kLines; ++nLine)
                MYTRACE("%s", BoundLine(cWriter, nLine).c_str());
            return 0;
        });
        ASSERT_GT(nPid, 0);
        vecPids.push_back(nPid);
    }
    for (pid_t nPid : vecPids) {
        const int nExit = VlWaitChild(&nPid, 120000);
        EXPECT_LT(nPid, 0) << "a writer still runs after two minutes";
        VlStopChild(&nPid);
        EXPECT_EQ(0, nExit);
    }
    const std::string strOldText = ReadFileText(strOld);
    EXPECT_GE(strOldText.size(), kTraceLimit);
    EXPECT_LT(FileSize(m_strPath), static_cast<off_t>(kTraceLimit));
    int nNext[2] = {0, 0};
    for (const std::string& strLine : LinesOf(strOldText + ReadFileText(m_strPath))) {
        if (strLine == "\n")
            continue;  // the prefill
        const int nWriter = strLine[0] == 'h' ? 0 : 1;
        ASSERT_EQ(BoundLine(strLine[0], nNext[nWriter]), strLine);
        ++nNext[nWriter];
    }
    EXPECT_EQ(kLines, nNext[0]);
    EXPECT_EQ(kLines, nNext[1]);
}
