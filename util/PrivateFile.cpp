// fopen with O_NOFOLLOW, owner-only permissions for new files and an
// ownership check of existing files on the opened descriptor.
#include "PrivateFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Files not written since the last VlTakeUnwrittenFiles, each path once.
struct tagUNWRITTEN {
    std::string strPath;
    std::string strWhy;
};
std::mutex g_mtxUnwritten;
std::vector<tagUNWRITTEN> g_vecUnwritten;

// The trace is opened on every line, so the same refusal comes again and
// again: only new paths are added, and the list stays small.
constexpr size_t kUnwrittenKept = 64;

void NoteUnwritten(const char* lpPath, const char* lpWhy) {
    std::lock_guard<std::mutex> lock(g_mtxUnwritten);
    for (const tagUNWRITTEN& Entry : g_vecUnwritten) {
        if (Entry.strPath == lpPath)
            return;
    }
    if (g_vecUnwritten.size() >= kUnwrittenKept)
        return;
    g_vecUnwritten.push_back({lpPath, lpWhy});
}

// Why an opened existing file may not be written, or nullptr when it may.
const char* RefusalOf(const struct stat& st) {
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    if (st.st_uid != geteuid())
        return "owned by another user";
    if ((st.st_mode & 077) != 0)
        return "open to other users";
    if (st.st_nlink != 1)
        return "has other hard links";
    return nullptr;
}

}  // namespace

FILE* VlOpenPrivateFile(const char* lpPath, const char* lpMode) {
    if (lpPath == nullptr || lpMode == nullptr || lpPath[0] == '\0') {
        errno = EINVAL;
        return nullptr;
    }
    const bool bPlus = std::strchr(lpMode, '+') != nullptr;
    const bool bWrite = bPlus || lpMode[0] == 'w' || lpMode[0] == 'a';
    bool bTruncate = false;
    int nFlags = O_NOFOLLOW | O_CLOEXEC;
    switch (lpMode[0]) {
    case 'r': nFlags |= bPlus ? O_RDWR : O_RDONLY; break;
    case 'w':
        // No O_TRUNC: a file that fails the checks below must keep its bytes.
        nFlags |= (bPlus ? O_RDWR : O_WRONLY) | O_CREAT;
        bTruncate = true;
        break;
    case 'a': nFlags |= (bPlus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    default: errno = EINVAL; return nullptr;
    }

    // A FIFO planted at the name would block open, hence O_NONBLOCK; the
    // type and owner are checked on the descriptor before anything is
    // written, so nothing can be swapped in between check and use.
    int nFd = open(lpPath, nFlags | O_NONBLOCK, 0600);
    if (nFd < 0) {
        const int nErr = errno;
        if (bWrite)
            NoteUnwritten(lpPath, nErr == ELOOP ? "a symbolic link" : std::strerror(nErr));
        errno = nErr;
        return nullptr;
    }
    struct stat st;
    const char* lpWhy = nullptr;
    int nRefusal = EPERM;
    if (fstat(nFd, &st) != 0) {
        lpWhy = "cannot be examined";
        nRefusal = errno;
    } else if (!S_ISREG(st.st_mode)) {
        lpWhy = "not a regular file";
        nRefusal = EINVAL;
    } else if (bWrite) {
        lpWhy = RefusalOf(st);
    }
    if (lpWhy == nullptr && bTruncate && ftruncate(nFd, 0) != 0) {
        nRefusal = errno;
        lpWhy = std::strerror(nRefusal);
    }
    if (lpWhy != nullptr) {
        close(nFd);
        if (bWrite)
            NoteUnwritten(lpPath, lpWhy);
        errno = nRefusal;
        return nullptr;
    }
    int nFl = fcntl(nFd, F_GETFL);
    if (nFl >= 0)
        fcntl(nFd, F_SETFL, nFl & ~O_NONBLOCK);

    FILE* lpFile = fdopen(nFd, lpMode);
    if (lpFile == nullptr) {
        int nErr = errno;
        close(nFd);
        errno = nErr;
    }
    return lpFile;
}

bool VlKeepPrivateFileBounded(const char* lpPath, FILE* lpFile, uint64_t dwLimit) {
    if (lpPath == nullptr || lpFile == nullptr)
        return false;
    const int nFd = fileno(lpFile);
    struct stat stFile;
    if (nFd < 0 || fstat(nFd, &stFile) != 0)
        return false;
    // Removed from under the name (a later turn replaced the older part it
    // had become): the name holds the file lines go to now.
    if (stFile.st_nlink == 0)
        return true;
    if (static_cast<uint64_t>(stFile.st_size) < dwLimit)
        return false;
    // Writers of the same user turn the file under its own lock, so a file is
    // turned once, by one of them. A writer that finds it locked writes its
    // line where it is, and looks again on the next one.
    if (flock(nFd, LOCK_EX | LOCK_NB) != 0)
        return false;
    bool bReopen = false;
    struct stat stName;
    if (fstat(nFd, &stFile) != 0 || static_cast<uint64_t>(stFile.st_size) < dwLimit) {
        // Started over by another writer meanwhile.
    } else if (lstat(lpPath, &stName) != 0 || stName.st_dev != stFile.st_dev || stName.st_ino != stFile.st_ino) {
        // Already turned by another writer (or the name is gone): the file at
        // the name is the one to write to.
        bReopen = true;
    } else {
        // This file, which VlOpenPrivateFile found to be the user's own, is
        // still at the name: only the user (or root) can rename it in a
        // sticky /tmp. The older part it replaces must be the user's own
        // too; someone else's file is never replaced.
        const std::string strOld = std::string(lpPath) + ".1";
        struct stat stOld;
        const char* lpWhy = nullptr;
        if (lstat(strOld.c_str(), &stOld) == 0)
            lpWhy = S_ISLNK(stOld.st_mode) ? "a symbolic link" : RefusalOf(stOld);
        else if (errno != ENOENT)
            lpWhy = std::strerror(errno);
        if (lpWhy == nullptr && rename(lpPath, strOld.c_str()) != 0)
            lpWhy = std::strerror(errno);
        if (lpWhy == nullptr) {
            bReopen = true;
        } else {
            // The older part cannot be kept: the file starts over in place,
            // so that it stays bounded all the same.
            NoteUnwritten(strOld.c_str(), lpWhy);
            if (ftruncate(nFd, 0) != 0)
                NoteUnwritten(lpPath, std::strerror(errno));
        }
    }
    flock(nFd, LOCK_UN);
    return bReopen;
}

size_t VlTakeUnwrittenFiles(char* lpText, size_t nSize, bool (*lpfnSelect)(const char* lpPath)) {
    std::vector<tagUNWRITTEN> vecTaken;
    {
        std::lock_guard<std::mutex> lock(g_mtxUnwritten);
        std::vector<tagUNWRITTEN> vecLeft;
        for (tagUNWRITTEN& Entry : g_vecUnwritten)
            (lpfnSelect == nullptr || lpfnSelect(Entry.strPath.c_str()) ? vecTaken : vecLeft)
                .push_back(std::move(Entry));
        g_vecUnwritten.swap(vecLeft);
    }
    std::string strText;
    for (size_t n = 0; n < vecTaken.size() && n < VL_UNWRITTEN_LISTED; ++n) {
        if (n > 0)
            strText += ", ";
        strText += vecTaken[n].strPath + " (" + vecTaken[n].strWhy + ")";
    }
    if (vecTaken.size() > VL_UNWRITTEN_LISTED)
        strText += " and " + std::to_string(vecTaken.size() - VL_UNWRITTEN_LISTED) + " more";
    if (lpText != nullptr && nSize > 0) {
        const size_t nCopy = strText.size() < nSize - 1 ? strText.size() : nSize - 1;
        std::memcpy(lpText, strText.data(), nCopy);
        lpText[nCopy] = '\0';
    }
    return vecTaken.size();
}
