// Test helper: a fresh private folder under /tmp for the lifetime of the
// object, removed with everything in it at the end. The one scratch folder
// of the tests: with VL_KEEP_TEST_FILES set in the environment, the folder
// stays for a look after the test (its path is printed).
#ifndef VL_TESTS_SUPPORT_CSCRATCHDIR_H
#define VL_TESTS_SUPPORT_CSCRATCHDIR_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

class CScratchDir {
public:
    // Makes /tmp/<lpStem>XXXXXX with the permissions nMode (0755 when a
    // program run as another user must reach files in it, 0777 when others
    // must be able to write there). Path() is empty when that failed.
    explicit CScratchDir(const char* lpStem = "vl-test-", mode_t nMode = 0700);
    // Remove(), unless VL_KEEP_TEST_FILES is set.
    ~CScratchDir();
    CScratchDir(const CScratchDir&) = delete;
    CScratchDir& operator=(const CScratchDir&) = delete;

    const std::string& Path() const { return m_strPath; }

    // Writes a file in the folder and returns its path (empty when it could
    // not be written).
    std::string Write(const std::string& strName, const std::vector<uint8_t>& vecBytes) const;

    // Removes the folder and everything in it, without following symbolic
    // links; true when it is gone (or was never made).
    bool Remove();

private:
    std::string m_strPath;
};

// Removes strPath and everything under it, without following symbolic
// links; true when it is gone (or was never there).
bool VlRemoveTree(const std::string& strPath);

#endif  // VL_TESTS_SUPPORT_CSCRATCHDIR_H
