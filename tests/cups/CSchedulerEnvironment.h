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
        ms_lpScheduler = new CPrivateScheduler();
        if (!ms_lpScheduler->Start(VL_BUILD_DIR, &ms_strStartError)) {
            delete ms_lpScheduler;
            ms_lpScheduler = nullptr;
        }
    }
    void TearDown() override {
        delete ms_lpScheduler;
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

#endif  // VL_TESTS_CUPS_CSCHEDULERENVIRONMENT_H
