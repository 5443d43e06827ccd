// A private folder under /tmp, removed with its content.
#include "CScratchDir.h"

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "VlTestFiles.h"

namespace {

int RemoveEntry(const char* lpPath, const struct stat*, int, struct FTW*) {
    return remove(lpPath);
}

}  // namespace

CScratchDir::CScratchDir(const char* lpStem, mode_t nMode) {
    std::string strTemplate = std::string("/tmp/") + lpStem + "XXXXXX";
    if (mkdtemp(&strTemplate[0]) == nullptr)
        return;
    m_strPath = strTemplate;
    if (chmod(m_strPath.c_str(), nMode) != 0)
        Remove();
}

CScratchDir::~CScratchDir() {
    Remove();
}

std::string CScratchDir::Write(const std::string& strName, const std::vector<uint8_t>& vecBytes) const {
    const std::string strPath = m_strPath + "/" + strName;
    return WriteFileBytes(strPath, vecBytes) ? strPath : "";
}

bool CScratchDir::Remove() {
    if (m_strPath.empty())
        return true;
    struct stat st;
    // Depth first, so every folder is empty when its turn comes.
    const bool bGone =
        nftw(m_strPath.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS) == 0 && lstat(m_strPath.c_str(), &st) != 0;
    if (bGone)
        m_strPath.clear();
    return bGone;
}
