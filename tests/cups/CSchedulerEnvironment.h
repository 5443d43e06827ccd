// The one private scheduler of a test program: started before the first
// test (as root only: cupsd runs only root-owned filters), stopped by its
// process id when the program ends, whatever the results. A test program
// includes this header once and registers it with
// testing::AddGlobalTestEnvironment(new CSchedulerEnvironment).
#ifndef VL_TESTS_CUPS_CSCHEDULERENVIRONMENT_H
#define VL_TESTS_CUPS_CSCHEDULERENVIRONMENT_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "CPrivateScheduler.h"

class CSchedulerEnvironment : public testing::Environment {
public:
    void SetUp() override {
        if (getuid() != 0)
            return;
        // The test command installs these; a bare run installs them itself.
        if (access("/usr/sbin/cupsd", X_OK) != 0 || access(VL_CUPS_SERVERBIN "/filter/gstoraster", X_OK) != 0 ||
            access(VL_CUPS_SERVERBIN "/filter/imagetoraster", X_OK) != 0)
            VlRunCommand({"bash", VL_SOURCE_DIR "/scripts/install-deps.sh"}, 600);
        ms_lpScheduler = new CPrivateScheduler();
        if (!ms_lpScheduler->Start(VL_BUILD_DIR, &ms_strStartError)) {
            delete ms_lpScheduler;
            ms_lpScheduler = nullptr;
        }
    }
    void TearDown() override {
        delete ms_lpScheduler;  // stops cupsd by its pid and removes its folder
        ms_lpScheduler = nullptr;
        if (getuid() == 0)
            VlReturnFilterFilesToRoot();
    }
    // The running scheduler, or null (not root, or it did not start:
    // StartError says why).
    static CPrivateScheduler* Get() { return ms_lpScheduler; }
    static const std::string& StartError() { return ms_strStartError; }

private:
    static inline CPrivateScheduler* ms_lpScheduler = nullptr;
    static inline std::string ms_strStartError;
};

// The first line of a test that needs the scheduler: skipped when not root,
// failed when the scheduler did not start.
#define VL_NEED_SCHEDULER()                                                                                            \
    do {                                                                                                               \
        if (getuid() != 0)                                                                                             \
            GTEST_SKIP() << "cupsd runs only root-owned filters; run as root (CI does)";                               \
        ASSERT_NE(nullptr, CSchedulerEnvironment::Get()) << CSchedulerEnvironment::StartError();                       \
    } while (0)

#endif  // VL_TESTS_CUPS_CSCHEDULERENVIRONMENT_H
