// Test helper: points the trace log at a new private file for its lifetime,
// so a test can read exactly the lines it caused while other test processes
// keep appending to the shared log.
#ifndef VL_TESTS_SUPPORT_CPRIVATETRACE_H
#define VL_TESTS_SUPPORT_CPRIVATETRACE_H

#include <string>

class CPrivateTrace {
public:
    // Creates an empty file under /tmp and sends MYTRACE there.
    CPrivateTrace();
    // Restores the default trace file and removes the private one.
    ~CPrivateTrace();
    CPrivateTrace(const CPrivateTrace&) = delete;
    CPrivateTrace& operator=(const CPrivateTrace&) = delete;

    // True when the private file exists and the trace points at it.
    bool IsActive() const { return m_bActive; }
    const std::string& Path() const { return m_strPath; }
    // Everything traced since construction.
    std::string Text() const;

private:
    std::string m_strPath;
    bool m_bActive;
};

#endif  // VL_TESTS_SUPPORT_CPRIVATETRACE_H
