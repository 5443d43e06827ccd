// Test helper: a fixture that gives each test a fresh folder under /tmp and
// removes it afterwards.
#ifndef VL_TESTS_VPRINTER_VPTEMPDIR_H
#define VL_TESTS_VPRINTER_VPTEMPDIR_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

class CVpTempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        char szDir[] = "/tmp/vp-test-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(szDir));
        m_strDir = szDir;
    }
    void TearDown() override {
        if (!m_strDir.empty() && system(("rm -rf '" + m_strDir + "'").c_str()) != 0)
            ADD_FAILURE() << "cannot remove " << m_strDir;
    }
    std::string m_strDir;
};

#endif  // VL_TESTS_VPRINTER_VPTEMPDIR_H
