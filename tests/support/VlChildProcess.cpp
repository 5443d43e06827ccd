// Starting, running and stopping child processes of a test.
#include "VlChildProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

// ChildEnvironment reads the test's environment here unless bOwnEnv leaves it out.
extern char** environ;

namespace {

using CClock = std::chrono::steady_clock;

// Descriptors from here on are free for the child's own shuffling.
constexpr int kFirstSpareFd = 64;

// The test's environment with Setup's changes, as "NAME=value" strings.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& vecChanges, bool bOwnEnv) {
    std::vector<std::string> vecEnv;
    for (char** lpp = environ; *lpp != nullptr && !bOwnEnv; ++lpp)
        vecEnv.push_back(*lpp);
    // Each change first drops every entry of its name, then adds itself if it has an '='. For
    // example, "LANG=C" replaces any LANG entry and "LANG" only removes it. Without '=', find
    // gives npos and the name is the whole string.
    for (const std::string& strChange : vecChanges) {
        const std::string strName = strChange.substr(0, strChange.find('='));
        vecEnv.erase(std::remove_if(vecEnv.begin(), vecEnv.end(),
                                    [&strName](const std::string& str) {
                                        // Matching "NAME=" rather than the bare prefix keeps the
                                        // removal of "PATH" from touching "PATHEXT=...".
                                        return str.compare(0, strName.size() + 1, strName + "=") == 0;
                                    }),
                     vecEnv.end());
        if (strChange.find('=') != std::string::npos)
            vecEnv.push_back(strChange);
    }
    return vecEnv;
}

// These point into vecStrings and end with the null entry that exec needs. They stay valid only
// while vecStrings lives unchanged.
std::vector<char*> Pointers(const std::vector<std::string>& vecStrings) {
    std::vector<char*> vec;
    for (const std::string& str : vecStrings)
        vec.push_back(const_cast<char*>(str.c_str()));
    vec.push_back(nullptr);
    return vec;
}

// In the child, between fork and exec: only calls that are safe there.
// Every wanted descriptor is first moved out of the way, then put in its
// place, so that a source that is also a target is not lost.
[[noreturn]] void BecomeChild(const tagCHILD_SETUP& Setup, pid_t nTest, const std::vector<std::pair<int, int>>& vecFds,
                              char** lpArgv, char** lpEnvp) {
    // The test may have ended before the request took hold.
    if (Setup.bEndWithTest && (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != nTest))
        _exit(1);
    // Descriptors are moved in two passes. First every source is copied to a fresh descriptor at
    // 64 or above, then each copy goes onto its target. With {{5,1},{1,5}}, a direct dup2 would
    // overwrite 1 before it was copied to 5.
    std::vector<std::pair<int, int>>::size_type i;
    int aSpare[32];
    for (i = 0; i < vecFds.size() && i < 32; ++i) {
        aSpare[i] = fcntl(vecFds[i].first, F_DUPFD, kFirstSpareFd);
        if (aSpare[i] < 0)
            _exit(126);
    }
    int nHighest = 2;
    for (i = 0; i < vecFds.size() && i < 32; ++i) {
        // dup2 clears close-on-exec on the target, so targets survive exec although the test's
        // pipes were opened O_CLOEXEC. The exit codes tell the failures apart: 126 for moving
        // descriptors, 125 for changing identity, 127 for exec.
        if (dup2(aSpare[i], vecFds[i].second) < 0)
            _exit(126);
        nHighest = std::max(nHighest, vecFds[i].second);
    }
    // Everything else above 2 goes: the test's own pipe ends must not keep
    // a stream open.
    for (int fd = 3; fd <= nHighest; ++fd) {
        // Every descriptor from 3 to the highest target that is not a target is closed. closefrom
        // clears everything above it, so the spare copies at 64 and up are closed in either range.
        bool bWanted = false;
        for (i = 0; i < vecFds.size(); ++i)
            bWanted = bWanted || vecFds[i].second == fd;
        if (!bWanted)
            close(fd);
    }
    closefrom(nHighest + 1);
    // Groups are cleared and set before setuid, because after dropping to another user the process
    // can no longer change its groups.
    if (Setup.nGid != static_cast<gid_t>(-1) && (setgroups(0, nullptr) != 0 || setgid(Setup.nGid) != 0))
        _exit(125);
    if (Setup.nUid != static_cast<uid_t>(-1) && setuid(Setup.nUid) != 0)
        _exit(125);
    // exec keeps an ignored SIGPIPE, so the default is restored and the program dies on a broken
    // pipe as it would when run normally.
    signal(SIGPIPE, SIG_DFL);
    execvpe(lpArgv[0], lpArgv, lpEnvp);
    // This reaches the child's standard error, which is already on descriptor 2.
    dprintf(2, "cannot run %s: %s\n", lpArgv[0], strerror(errno));
    _exit(127);
}

int ExitOf(int nStatus) {
    // A normal exit gives its status and a signal gives 128 plus its number. For example, SIGKILL
    // (9) gives 137.
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
}

// Starts the child with these descriptors on 0, 1, 2 and Setup's further ones.
pid_t Spawn(const tagCHILD_SETUP& Setup, int fdIn, int fdOut, int fdErr, std::string* lpError) {
    if (Setup.vecArgs.empty()) {
        *lpError = "no program to run";
        return -1;
    }
    // Everything the child needs is made before fork: tests run cases from
    // several threads at once.
    std::vector<std::pair<int, int>> vecFds = {{fdIn, 0}, {fdOut, 1}, {fdErr, 2}};
    vecFds.insert(vecFds.end(), Setup.vecFds.begin(), Setup.vecFds.end());
    // BecomeChild's spare array holds 32 entries, so larger lists are refused here, before fork.
    if (vecFds.size() > 32) {
        *lpError = "too many descriptors for the child";
        return -1;
    }
    const std::vector<std::string> vecEnv = ChildEnvironment(Setup.vecEnv, Setup.bOwnEnv);
    std::vector<char*> vecArgv = Pointers(Setup.vecArgs);
    std::vector<char*> vecEnvp = Pointers(vecEnv);
    // Text the test has buffered reaches the shared streams before anything the child writes
    // there.
    fflush(stdout);
    fflush(stderr);
    // The pid taken before fork lets the child see whether its parent has already gone.
    const pid_t nTest = getpid();
    const pid_t nPid = fork();
    if (nPid == 0)
        BecomeChild(Setup, nTest, vecFds, vecArgv.data(), vecEnvp.data());
    if (nPid < 0)
        *lpError = std::string("fork: ") + strerror(errno);
    return nPid;
}

// The descriptor for standard input as Setup says, opened here; -1 on failure.
int OpenStdin(const tagCHILD_SETUP& Setup, std::string* lpError) {
    if (Setup.fdStdin >= 0)
        return fcntl(Setup.fdStdin, F_DUPFD_CLOEXEC, 3);
    // An empty strStdin reads /dev/null, which gives end of file at once.
    const std::string strIn = Setup.strStdin.empty() ? "/dev/null" : Setup.strStdin;
    const int fd = open(strIn.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        *lpError = "cannot open " + strIn + ": " + strerror(errno);
    return fd;
}

// A background child's output file (/dev/null when none), made anew.
int OpenOutput(const std::string& strPath, std::string* lpError) {
    const std::string strOut = strPath.empty() ? "/dev/null" : strPath;
    // Mode 0600 applies only to a new file. An existing file keeps its mode and is emptied.
    const int fd = open(strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        *lpError = "cannot open " + strOut + ": " + strerror(errno);
    return fd;
}

std::string CommandLine(const std::vector<std::string>& vecArgs) {
    std::string str;
    for (const std::string& strArg : vecArgs)
        str += (str.empty() ? "" : " ") + strArg;
    return str;
}

// A wait of the test's own, not a pause of the code under test: it does not
// go to a pause recorder the test may have installed.
void WaitMs(int nMs) {
    poll(nullptr, 0, nMs);
}

// Reads the child's pipes until all of them end and the child has ended,
// sending Setup's signal on time; false when tEnd passed first. The child's
// status and resources go to *lpStatus and *lpUsage.
bool Collect(std::vector<std::pair<int, std::string*>>* lpPipes, pid_t nPid, const tagCHILD_SETUP& Setup,
             CClock::time_point tStart, CClock::time_point tEnd, int* lpStatus, rusage* lpUsage) {
    std::vector<std::pair<int, std::string*>>& vecPipes = *lpPipes;
    // A dSignalAfter of 0 or less counts as already sent, so no signal goes out. With 2.5, nSignal
    // goes on the first pass at least 2.5 s after tStart.
    bool bSignalSent = Setup.dSignalAfter <= 0;
    for (;;) {
        const CClock::time_point tNow = CClock::now();
        // The deadline is checked before any read. A false return leaves the child running and
        // unreaped for the caller.
        if (tNow >= tEnd)
            return false;
        if (!bSignalSent && std::chrono::duration<double>(tNow - tStart).count() >= Setup.dSignalAfter) {
            kill(nPid, Setup.nSignal);
            bSignalSent = true;
        }
        // The output may end before the child does: it closed its streams.
        if (vecPipes.empty()) {
            // Once every pipe has ended, the child is checked every 20 ms. A reap, or a wait error
            // other than EINTR, ends the collection.
            const pid_t nDone = wait4(nPid, lpStatus, WNOHANG, lpUsage);
            if (nDone == nPid || (nDone < 0 && errno != EINTR))
                return true;
            WaitMs(20);
            continue;
        }
        std::vector<pollfd> vecPoll;
        for (const auto& Pipe : vecPipes)
            vecPoll.push_back({Pipe.first, POLLIN, 0});
        // The 20 ms timeout keeps the deadline and signal checks running while the child is
        // silent.
        if (poll(vecPoll.data(), vecPoll.size(), 20) <= 0)
            continue;
        // Walking back to front means an erased entry never shifts one still to be visited, so
        // vecPoll[i] stays paired with vecPipes[i].
        for (size_t i = vecPoll.size(); i-- > 0;) {
            if (vecPoll[i].revents == 0)
                continue;
            char aBuf[4096];
            const ssize_t nRead = read(vecPipes[i].first, aBuf, sizeof(aBuf));
            if (nRead > 0) {
                vecPipes[i].second->append(aBuf, static_cast<size_t>(nRead));
            } else if (nRead == 0 || errno != EINTR) {
                close(vecPipes[i].first);
                vecPipes.erase(vecPipes.begin() + static_cast<long>(i));
            }
        }
    }
}

}  // namespace

pid_t VlStartChild(const tagCHILD_SETUP& Setup, std::string* lpError) {
    const int fdIn = OpenStdin(Setup, lpError);
    if (fdIn < 0)
        return -1;
    // Only strOutputFile sends 1 and 2 to that file. Only strErrorFile sends output to /dev/null
    // and errors to their file. Neither passes the test's own 1 and 2.
    const bool bOwnOutput = !Setup.strOutputFile.empty() || !Setup.strErrorFile.empty();
    const int fdOut = bOwnOutput ? OpenOutput(Setup.strOutputFile, lpError) : 1;
    const int fdErr = !bOwnOutput ? 2 : Setup.strErrorFile.empty() ? fdOut : OpenOutput(Setup.strErrorFile, lpError);
    pid_t nPid = -1;
    if (fdOut >= 0 && fdErr >= 0)
        nPid = Spawn(Setup, fdIn, fdOut, fdErr, lpError);
    // The parent's copies close once the child has them, or after a failed start. The test's own 1
    // and 2 stay open, and a shared output descriptor is closed once.
    close(fdIn);
    if (bOwnOutput) {
        for (const int fd : {fdOut, fdErr != fdOut ? fdErr : -1})
            if (fd >= 0)
                close(fd);
    }
    return nPid;
}

pid_t VlForkChild(const std::function<int()>& fnChild) {
    // Flushing before fork stops the child's own flush from repeating the parent's buffered text.
    fflush(stdout);
    fflush(stderr);
    const pid_t nPid = fork();
    if (nPid == 0) {
        const int nExit = fnChild();
        fflush(stdout);
        // _exit skips stdio flushing, so stdout is flushed by hand first. The mask keeps the
        // status in 0 to 255: -1 becomes 255 and 256 becomes 0.
        _exit(nExit & 0xFF);
    }
    return nPid;
}

tagCHILD_RUN VlRunChild(const tagCHILD_SETUP& Setup, double nTimeoutSec) {
    tagCHILD_RUN Run;
    std::string strError;
    // Unmade ends stay -1 and are skipped by the closes below.
    int aOut[2] = {-1, -1}, aErr[2] = {-1, -1}, aCapture[2] = {-1, -1};
    const int fdIn = OpenStdin(Setup, &strError);
    // A given fdStdin is closed here whether or not the child starts.
    if (Setup.fdStdin >= 0)
        close(Setup.fdStdin);
    // Every pipe is close-on-exec, so the test's ends never reach a child. The chain stops at the
    // first failure, leaving later arrays at -1.
    const bool bPipes = fdIn >= 0 && pipe2(aOut, O_CLOEXEC) == 0 && pipe2(aErr, O_CLOEXEC) == 0 &&
                        (Setup.fdCapture < 0 || pipe2(aCapture, O_CLOEXEC) == 0);
    pid_t nPid = -1;
    if (bPipes) {
        tagCHILD_SETUP Child = Setup;
        if (Setup.fdCapture >= 0)
            Child.vecFds.push_back({aCapture[1], Setup.fdCapture});
        // With bErrToOut both 1 and 2 share aOut's write end, so writes interleave in order. aErr
        // is still made and its read end ends at once.
        nPid = Spawn(Child, fdIn, aOut[1], Setup.bErrToOut ? aOut[1] : aErr[1], &strError);
    } else if (strError.empty()) {
        strError = std::string("pipe: ") + strerror(errno);
    }
    // Closing the parent's write ends lets each read end see end of stream once the child exits.
    // An end kept open here would keep Collect reading until the deadline.
    for (const int fd : {fdIn, aOut[1], aErr[1], aCapture[1]})
        if (fd >= 0)
            close(fd);
    std::string strCaptured;
    std::vector<std::pair<int, std::string*>> vecPipes;
    // Without fdCapture the capture read end is -1 and is skipped.
    for (const auto& Pipe : {std::make_pair(aOut[0], &Run.strOut), std::make_pair(aErr[0], &Run.strErr),
                             std::make_pair(aCapture[0], &strCaptured)})
        if (Pipe.first >= 0)
            vecPipes.push_back(Pipe);
    if (nPid < 0) {
        for (const auto& Pipe : vecPipes)
            close(Pipe.first);
        Run.strErr = strError;
        ADD_FAILURE() << "cannot run " << CommandLine(Setup.vecArgs) << ": " << strError;
        return Run;
    }
    const CClock::time_point tStart = CClock::now();
    // Seconds as a double become clock ticks, so 0.5 becomes 500 ms past tStart.
    const auto tLimit = std::chrono::duration_cast<CClock::duration>(std::chrono::duration<double>(nTimeoutSec));
    int nStatus = 0;
    rusage Usage;
    // Zeroed so that nMaxRssKb reads 0 when no wait4 filled Usage.
    memset(&Usage, 0, sizeof(Usage));
    Run.bTimedOut = !Collect(&vecPipes, nPid, Setup, tStart, tStart + tLimit, &nStatus, &Usage);
    // These are the pipes Collect had not yet closed.
    for (const auto& Pipe : vecPipes)
        close(Pipe.first);
    if (Run.bTimedOut) {
        // A timed-out child gets SIGKILL, and a blocking wait4, retried on EINTR, reaps it. nExit
        // then becomes 137 and nSignal 9.
        kill(nPid, SIGKILL);
        while (wait4(nPid, &nStatus, 0, &Usage) < 0 && errno == EINTR) {}
        ADD_FAILURE() << CommandLine(Setup.vecArgs) << ": still running after " << nTimeoutSec << " s, killed";
    }
    // On a timeout, dSeconds includes the kill and reap.
    Run.dSeconds = std::chrono::duration<double>(CClock::now() - tStart).count();
    Run.nMaxRssKb = Usage.ru_maxrss;
    Run.nExit = ExitOf(nStatus);
    Run.nSignal = WIFSIGNALED(nStatus) ? WTERMSIG(nStatus) : 0;
    Run.vecCaptured.assign(strCaptured.begin(), strCaptured.end());
    return Run;
}

int VlWaitChild(pid_t* lpPid, int nTimeoutMs) {
    if (*lpPid <= 0)
        return -1;
    const CClock::time_point tEnd = CClock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;) {
        int nStatus = 0;
        // The check comes before the deadline test, so a zero timeout still makes one non-blocking
        // check.
        const pid_t nDone = waitpid(*lpPid, &nStatus, WNOHANG);
        // A wait error other than EINTR, e.g. for a pid that is not a child, also clears *lpPid
        // and returns -1.
        if (nDone == *lpPid || (nDone < 0 && errno != EINTR)) {
            *lpPid = -1;
            return nDone < 0 ? -1 : ExitOf(nStatus);
        }
        if (CClock::now() >= tEnd)
            return -1;
        WaitMs(5);
    }
}

tagCOMMAND_RESULT VlRunCommand(const std::vector<std::string>& vecArgs, int nTimeoutSec) {
    tagCHILD_SETUP Setup;
    Setup.vecArgs = vecArgs;
    Setup.bErrToOut = true;
    const tagCHILD_RUN Run = VlRunChild(Setup, nTimeoutSec);
    // A child ended by a signal or the time limit reports -1. strErr is empty in a started run,
    // because standard error went to strOut, but it holds the reason when the command could not
    // start.
    tagCOMMAND_RESULT Result = {Run.nSignal == 0 && !Run.bTimedOut ? Run.nExit : -1, Run.strOut + Run.strErr};
    if (Run.bTimedOut)
        Result.strOutput += "\n[killed after " + std::to_string(nTimeoutSec) + " s]";
    return Result;
}

int VlStopChild(pid_t* lpPid) {
    if (*lpPid <= 0)
        return -1;
    const pid_t nPid = *lpPid;
    kill(nPid, SIGTERM);
    const int nExit = VlWaitChild(lpPid, 10000);
    // *lpPid was cleared, so the child ended. A status under 128 is its own exit; 143 from
    // SIGTERM, or -1 from a wait error, gives -1.
    if (*lpPid < 0)
        return nExit < 128 ? nExit : -1;
    // Still running after 10 s: SIGKILL, then a blocking waitpid reaps it.
    kill(nPid, SIGKILL);
    waitpid(nPid, nullptr, 0);
    *lpPid = -1;
    return -1;
}
