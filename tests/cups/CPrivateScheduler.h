// A CUPS scheduler of the test's own: cupsd in the foreground as a child, with
// its configuration, spool, logs, cache, state and server binaries in one
// temporary folder, reached through a socket in that folder. It never touches
// the system's CUPS. Server binaries and data are copies of the system's with
// the project's install rules applied on top, so the scheduler finds the
// filter, backend and PPDs exactly where an installation puts them.
#ifndef VL_TESTS_CUPS_CPRIVATESCHEDULER_H
#define VL_TESTS_CUPS_CPRIVATESCHEDULER_H

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "CScratchDir.h"
#include "VlChildProcess.h"

// Gives the filter's fixed /tmp trace and dump files that the user lp
// created back to root, so that tests run as root can still open them where
// the kernel protects files in sticky folders (fs.protected_regular).
void VlReturnFilterFilesToRoot();

// The job's state as the scheduler reports it.
struct tagJOB_STATE {
    int nState;              // IPP job-state, 0 when the query failed
    std::string strMessage;  // job-printer-state-message
};

class CPrivateScheduler {
public:
    CPrivateScheduler() = default;
    ~CPrivateScheduler();
    CPrivateScheduler(const CPrivateScheduler&) = delete;
    CPrivateScheduler& operator=(const CPrivateScheduler&) = delete;

    // Builds the private folder, installs the build tree into its stage with
    // `cmake --install` (DESTDIR), lays out server binaries and data as copies
    // of the system's with the staged filter, backend and PPDs added, starts
    // cupsd and waits until it answers. Points this process's libcups and the
    // commands it starts at the scheduler. Must run as root: cupsd runs only
    // root-owned filters. false with a message in *lpError on any failure.
    bool Start(const std::string& strBuildDir, std::string* lpError);

    // Stops cupsd by its process id (SIGTERM, then SIGKILL after 10 seconds)
    // and removes the folder. Safe to call more than once.
    void Stop();

    // Adds an enabled queue on the virtual printer with the PPD that
    // `lpinfo -m` lists as strModel (e.g. "vlcard/vlc50.ppd"):
    // strDeviceOptions are the backend's URI options (e.g. "ribbon=0x07");
    // each queue prints into its own folder, returned in *lpOutDir.
    bool AddQueue(const std::string& strQueue, const std::string& strModel, const std::string& strDeviceOptions,
                  std::string* lpOutDir, std::string* lpError);

    // Submits a file with lp; returns the job id, or 0 with the output of lp.
    int Print(const std::string& strQueue, const std::string& strFile, int nCopies,
              const std::vector<std::string>& vecOptions, std::string* lpError) const;

    // Polls the job until it is stopped, canceled, aborted or completed, its
    // message holds lpMessage (when given), or nTimeoutSec seconds have
    // passed; returns the last state seen.
    tagJOB_STATE WaitForJob(int nJobId, int nTimeoutSec, const char* lpMessage = nullptr) const;

    // The job's state now.
    tagJOB_STATE QueryJob(int nJobId) const;

    // The scheduler's log lines about one job, for failure messages.
    std::string JobLog(int nJobId) const;

    const std::string& Root() const { return m_strRoot; }
    // Where `cmake --install` put the project's files (its DESTDIR).
    std::string Stage() const { return m_strRoot + "/stage"; }
    const std::string& Socket() const { return m_strSocket; }

private:
    bool WriteConfiguration(std::string* lpError) const;
    bool LayOutFiles(const std::string& strBuildDir, std::string* lpError) const;

    std::unique_ptr<CScratchDir> m_lpRoot;  // the private folder
    std::string m_strRoot;                  // its path
    std::string m_strSocket;                // the scheduler's listening socket
    pid_t m_nPid = -1;                      // cupsd
};

#endif  // VL_TESTS_CUPS_CPRIVATESCHEDULER_H
