// fopen with O_NOFOLLOW and owner-only permissions for new files.
#include "PrivateFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FILE* VlOpenPrivateFile(const char* lpPath, const char* lpMode) {
    if (lpPath == nullptr || lpMode == nullptr || lpPath[0] == '\0') {
        errno = EINVAL;
        return nullptr;
    }
    const bool bPlus = std::strchr(lpMode, '+') != nullptr;
    int nFlags = O_NOFOLLOW | O_CLOEXEC;
    switch (lpMode[0]) {
    case 'r':
        nFlags |= bPlus ? O_RDWR : O_RDONLY;
        break;
    case 'w':
        nFlags |= (bPlus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
        break;
    case 'a':
        nFlags |= (bPlus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        break;
    default:
        errno = EINVAL;
        return nullptr;
    }

    // O_TRUNC must not hit a file that turns out not to be regular (a FIFO
    // or device planted at the name), so check the type on the descriptor
    // before anything is written; a FIFO would block open, hence O_NONBLOCK.
    int nFd = open(lpPath, nFlags | O_NONBLOCK, 0600);
    if (nFd < 0) return nullptr;
    struct stat st;
    if (fstat(nFd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(nFd);
        errno = EINVAL;
        return nullptr;
    }
    int nFl = fcntl(nFd, F_GETFL);
    if (nFl >= 0) fcntl(nFd, F_SETFL, nFl & ~O_NONBLOCK);

    FILE* lpFile = fdopen(nFd, lpMode);
    if (lpFile == nullptr) {
        int nErr = errno;
        close(nFd);
        errno = nErr;
    }
    return lpFile;
}
