// The tests' one way to run a program: its arguments, environment, input,
// captured streams and status, the descriptors it gets, and the time limit
// that kills a hang and fails the test.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "CScratchDir.h"
#include "VlChildProcess.h"

namespace {

TEST(VlRunChildTest, StreamsEnvironmentAndStatusComeBackAsTheProgramMadeThem) {
    const CScratchDir Dir("vl-child-");
    const std::string strInput = Dir.Write("in.txt", {'c', 'a', 'r', 'd', '\n'});
    ASSERT_FALSE(strInput.empty());
    ASSERT_EQ(0, setenv("VL_CHILD_GONE", "inherited", 1));
    ASSERT_EQ(0, setenv("VL_CHILD_KEPT", "inherited", 1));
    struct {
        const char* lpName;
        std::vector<std::string> vecArgs;
        std::vector<std::string> vecEnv;
        std::string strStdin;
        int fdCapture;
        int nExit;
        std::string strOut, strErr, strCaptured;
    } kCases[] = {
        {"both streams apart, exit status",
         {"sh", "-c", "echo out; echo err >&2; exit 3"},
         {},
         "",
         -1,
         3,
         "out\n",
         "err\n",
         ""},
        {"a variable set, one removed, the rest inherited",
         {"sh", "-c", "echo \"$VL_CHILD_SET/${VL_CHILD_GONE-none}/$VL_CHILD_KEPT\""},
         {"VL_CHILD_SET=given", "VL_CHILD_GONE"},
         "",
         -1,
         0,
         "given/none/inherited\n",
         "",
         ""},
        {"standard input from a file", {"cat"}, {}, strInput, -1, 0, "card\n", "", ""},
        {"standard input empty by default", {"cat"}, {}, "", -1, 0, "", "", ""},
        {"fd 3 captured", {"sh", "-c", "echo back >&3; echo front"}, {}, "", 3, 0, "front\n", "", "back\n"},
        {"ended by a signal", {"sh", "-c", "kill -9 $$"}, {}, "", -1, 128 + SIGKILL, "", "", ""},
    };
    for (const auto& Case : kCases) {
        SCOPED_TRACE(Case.lpName);
        tagCHILD_SETUP Setup;
        Setup.vecArgs = Case.vecArgs;
        Setup.vecEnv = Case.vecEnv;
        Setup.strStdin = Case.strStdin;
        Setup.fdCapture = Case.fdCapture;
        const tagCHILD_RUN Run = VlRunChild(Setup, 30);
        EXPECT_EQ(Case.nExit, Run.nExit);
        EXPECT_EQ(Case.strOut, Run.strOut);
        EXPECT_EQ(Case.strErr, Run.strErr);
        EXPECT_EQ(Case.strCaptured, std::string(Run.vecCaptured.begin(), Run.vecCaptured.end()));
        EXPECT_FALSE(Run.bTimedOut);
    }
    unsetenv("VL_CHILD_GONE");
    unsetenv("VL_CHILD_KEPT");
}

// A descriptor the test holds open without close-on-exec does not reach the
// child: a pipe end held there would keep the child's reader waiting.
TEST(VlRunChildTest, ChildGetsOnlyItsOwnDescriptors) {
    int aPipe[2];
    ASSERT_EQ(0, pipe(aPipe));
    tagCHILD_SETUP Setup;
    // ls opens the folder as fd 3 to list it.
    Setup.vecArgs = {"ls", "/proc/self/fd"};
    const tagCHILD_RUN Run = VlRunChild(Setup, 30);
    close(aPipe[0]);
    close(aPipe[1]);
    EXPECT_EQ(0, Run.nExit) << Run.strErr;
    EXPECT_EQ("0\n1\n2\n3\n", Run.strOut);
}

TEST(VlRunChildTest, HangIsKilledAtTheLimitAndFailsTheTest) {
    tagCHILD_SETUP Setup;
    Setup.vecArgs = {"sleep", "60"};
    tagCHILD_RUN Run;
    EXPECT_NONFATAL_FAILURE(Run = VlRunChild(Setup, 0.5), "sleep 60: still running after 0.5 s, killed");
    EXPECT_TRUE(Run.bTimedOut);
    EXPECT_EQ(SIGKILL, Run.nSignal);
    EXPECT_LT(Run.dSeconds, 30.0);
}

TEST(VlRunChildTest, ProgramThatCannotRunSaysSo) {
    tagCHILD_SETUP Setup;
    Setup.vecArgs = {"/nonexistent/vl-program"};
    const tagCHILD_RUN Run = VlRunChild(Setup, 30);
    EXPECT_EQ(127, Run.nExit);
    EXPECT_NE(std::string::npos, Run.strErr.find("cannot run /nonexistent/vl-program")) << Run.strErr;
}

// A signal on a timer, as the spooler cancels a job: the child gets it once,
// after the delay.
TEST(VlRunChildTest, SignalComesAfterItsDelay) {
    tagCHILD_SETUP Setup;
    Setup.vecArgs = {"sh", "-c", "trap 'kill $!; echo term; exit 5' TERM; sleep 20 >/dev/null & wait"};
    Setup.dSignalAfter = 0.3;
    Setup.nSignal = SIGTERM;
    const tagCHILD_RUN Run = VlRunChild(Setup, 30);
    EXPECT_EQ(5, Run.nExit);
    EXPECT_EQ("term\n", Run.strOut);
    EXPECT_GE(Run.dSeconds, 0.3);
    EXPECT_LT(Run.dSeconds, 15.0);
}

TEST(VlForkChildTest, WaitGivesTheStatusOrLeavesARunningChildToStop) {
    pid_t nPid = VlForkChild([]() { return 42; });
    ASSERT_GT(nPid, 0);
    EXPECT_EQ(42, VlWaitChild(&nPid, 30000));
    EXPECT_EQ(-1, nPid);

    nPid = VlForkChild([]() {
        pause();
        return 0;
    });
    ASSERT_GT(nPid, 0);
    EXPECT_EQ(-1, VlWaitChild(&nPid, 100));
    EXPECT_GT(nPid, 0) << "still running: the test keeps its pid";
    VlStopChild(&nPid);
    EXPECT_EQ(-1, nPid);
}

}  // namespace
