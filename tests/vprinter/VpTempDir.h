// Test helper: a fixture that gives each test a fresh folder under /tmp and
// removes it afterwards.
#ifndef VL_TESTS_VPRINTER_VPTEMPDIR_H
#define VL_TESTS_VPRINTER_VPTEMPDIR_H

#include <gtest/gtest.h>

#include <string>

#include "CScratchDir.h"

class CVpTempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_strDir = m_Scratch.Path();
        ASSERT_FALSE(m_strDir.empty());
    }
    void TearDown() override { EXPECT_TRUE(m_Scratch.Remove()) << "cannot remove " << m_strDir; }

    CScratchDir m_Scratch{"vp-test-"};
    std::string m_strDir;
};

#endif  // VL_TESTS_VPRINTER_VPTEMPDIR_H
