// fopen with O_NOFOLLOW, owner-only permissions for new files and an
// ownership check of existing files on the opened descriptor.
#include "PrivateFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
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

size_t VlTakeUnwrittenFiles(char* lpText, size_t nSize) {
    std::vector<tagUNWRITTEN> vecTaken;
    {
        std::lock_guard<std::mutex> lock(g_mtxUnwritten);
        vecTaken.swap(g_vecUnwritten);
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
