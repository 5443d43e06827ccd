// A private trace file per test object.
#include "CPrivateTrace.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "Util0.h"
#include "VlTestFiles.h"

// mkstemp fills in the XXXXXX and creates the file; only the name is kept, so the descriptor is
// closed. If it fails, the path stays empty and IsActive stays false.
CPrivateTrace::CPrivateTrace() : m_bActive(false) {
    char szPath[] = "/tmp/vl-test-trace-XXXXXX";
    const int fd = mkstemp(szPath);
    if (fd < 0)
        return;
    close(fd);
    m_strPath = szPath;
    m_bActive = VlSetTracePath(m_strPath.c_str());
}

CPrivateTrace::~CPrivateTrace() {
    // The trace is pointed away from the file before the file is deleted.
    VlSetTracePath(nullptr);
    if (!m_strPath.empty())
        std::remove(m_strPath.c_str());
}

std::string CPrivateTrace::Text() const {
    // This is empty when no file was made.
    return ReadFileText(m_strPath);
}
