// A private folder under /tmp, removed with its content.
#include "CScratchDir.h"

#include <errno.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "VlTestFiles.h"

namespace {

// This is the nftw callback: remove deletes files and empty folders, and a non-zero result stops
// the walk.
int RemoveEntry(const char* lpPath, const struct stat*, int, struct FTW*) {
    return remove(lpPath);
}

}  // namespace

CScratchDir::CScratchDir(const char* lpStem, mode_t nMode) {
    std::string strTemplate = std::string("/tmp/") + lpStem + "XXXXXX";
    // mkdtemp rewrites the template in place and creates the folder with mode 0700.
    if (mkdtemp(&strTemplate[0]) == nullptr)
        return;
    m_strPath = strTemplate;
    // chmod sets nMode exactly, whatever the umask. On failure the folder goes and Path() is
    // empty.
    if (chmod(m_strPath.c_str(), nMode) != 0)
        Remove();
}

CScratchDir::~CScratchDir() {
    // A kept folder is left as it is, with its path printed.
    if (!m_strPath.empty() && getenv("VL_KEEP_TEST_FILES") != nullptr) {
        fprintf(stderr, "kept %s\n", m_strPath.c_str());
        return;
    }
    Remove();
}

std::string CScratchDir::Write(const std::string& strName, const std::vector<uint8_t>& vecBytes) const {
    const std::string strPath = m_strPath + "/" + strName;
    return WriteFileBytes(strPath, vecBytes) ? strPath : "";
}

// The path is cleared only once the tree is gone, so a failed Remove can be retried and the
// destructor tries again.
bool CScratchDir::Remove() {
    if (m_strPath.empty())
        return true;
    const bool bGone = VlRemoveTree(m_strPath);
    if (bGone)
        m_strPath.clear();
    return bGone;
}

bool VlRemoveTree(const std::string& strPath) {
    struct stat st;
    // A missing path counts as removed only for ENOENT. Other lstat errors return false.
    if (lstat(strPath.c_str(), &st) != 0)
        return errno == ENOENT;
    // Depth first, so every folder is empty when its turn comes.
    return nftw(strPath.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS) == 0 && lstat(strPath.c_str(), &st) != 0;
}
