// The folder one virtual printer job writes its report and pictures into.
// It is created inside its parent folder and opened without following a
// link, and every file in it is opened relative to it, also without
// following a link: a name planted by another user in a shared output
// folder (a "job-7" symbolic link, or a folder of theirs) cannot redirect
// the job's files.
#ifndef VL_VPRINTER_VPOUTDIR_H
#define VL_VPRINTER_VPOUTDIR_H

#include <cstdio>
#include <string>

class CVpOutDir {
public:
    // strPath: the job folder; empty means no output at all. Nothing is
    // created before Open.
    explicit CVpOutDir(const std::string& strPath);
    ~CVpOutDir();
    CVpOutDir(const CVpOutDir&) = delete;
    CVpOutDir& operator=(const CVpOutDir&) = delete;

    bool IsSet() const { return !m_strPath.empty(); }
    bool IsOpen() const { return m_fdDir >= 0; }
    const std::string& Path() const { return m_strPath; }

    // Creates the folder (mode 0755 less the umask) when its name is free,
    // and opens it. A name that is taken must be a real folder, owned by
    // this user, that others cannot write to; a link or anything else is
    // refused. The parent folder must exist. True at once when already open;
    // false with a message.
    bool Open(std::string* lpError);

    // Creates or truncates strName (a plain name) in the folder for writing,
    // opening the folder first when needed. Null with a message.
    FILE* CreateFile(const std::string& strName, std::string* lpError);

private:
    std::string m_strPath;
    int m_fdDir = -1;
};

#endif  // VL_VPRINTER_VPOUTDIR_H
