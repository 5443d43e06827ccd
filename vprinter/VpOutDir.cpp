// A job folder created and filled without following links.
#include "VpOutDir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

CVpOutDir::CVpOutDir(const std::string& strPath) : m_strPath(strPath) {
    // "out/" and "out" are the same folder.
    while (m_strPath.size() > 1 && m_strPath.back() == '/')
        m_strPath.pop_back();
}

CVpOutDir::~CVpOutDir() {
    if (m_fdDir >= 0)
        close(m_fdDir);
}

bool CVpOutDir::Open(std::string* lpError) {
    if (m_fdDir >= 0)
        return true;
    if (m_strPath.empty()) {
        *lpError = "no output folder";
        return false;
    }
    const size_t nSlash = m_strPath.rfind('/');
    const std::string strParent = nSlash == std::string::npos ? "." : (nSlash == 0 ? "/" : m_strPath.substr(0, nSlash));
    std::string strName = nSlash == std::string::npos ? m_strPath : m_strPath.substr(nSlash + 1);
    if (strName.empty())
        strName = ".";
    // The parent is the folder the user or administrator named: it is taken
    // as it is. Only the job's own name is guarded.
    const int fdParent = open(strParent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdParent < 0) {
        *lpError = "cannot open " + strParent + ": " + strerror(errno);
        return false;
    }
    const bool bCreated = mkdirat(fdParent, strName.c_str(), 0755) == 0;
    const int nMkdirError = errno;
    if (!bCreated && nMkdirError != EEXIST) {
        *lpError = "cannot create " + m_strPath + ": " + strerror(nMkdirError);
        close(fdParent);
        return false;
    }
    const int fdDir = openat(fdParent, strName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int nOpenError = errno;
    close(fdParent);
    if (fdDir < 0) {
        *lpError = m_strPath + (nOpenError == ELOOP || nOpenError == ENOTDIR
                                    ? " exists and is not a folder (a link or a file); it is not used"
                                    : std::string(" cannot be opened: ") + strerror(nOpenError));
        return false;
    }
    struct stat St;
    if (!bCreated && (fstat(fdDir, &St) != 0 || St.st_uid != geteuid() || (St.st_mode & S_IWOTH) != 0)) {
        // A folder someone else made, or may write to, could hold files of
        // theirs that the job would then fill.
        *lpError = m_strPath + " exists and belongs to another user or is writable by others; it is not used";
        close(fdDir);
        return false;
    }
    m_fdDir = fdDir;
    return true;
}

FILE* CVpOutDir::CreateFile(const std::string& strName, std::string* lpError) {
    if (!Open(lpError))
        return nullptr;
    const std::string strPath = m_strPath + "/" + strName;
    const int fd = openat(m_fdDir, strName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        *lpError = "cannot write " + strPath + ": " + strerror(errno);
        return nullptr;
    }
    FILE* lpFile = fdopen(fd, "w");
    if (!lpFile) {
        *lpError = "cannot write " + strPath + ": " + strerror(errno);
        close(fd);
    }
    return lpFile;
}
