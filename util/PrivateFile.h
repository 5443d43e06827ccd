// Opening the filter's fixed-name files under /tmp (trace, link log, image
// dumps) safely: /tmp is world-writable and the files hold images of people's
// ID cards, so a symbolic link planted at the name is never followed, a new
// file is readable and writable by its owner only, and a file that someone
// else put at the name first is left alone.
#ifndef VL_UTIL_PRIVATEFILE_H
#define VL_UTIL_PRIVATEFILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Opens lpPath like fopen with lpMode ("r", "rb", "w", "wb", "a", "a+",
// "ab", with or without "+"), except that:
//  - a symbolic link at lpPath is refused (the call fails, errno ELOOP);
//  - a file created by the call gets mode 0600;
//  - only a regular file is opened.
// A mode that writes ("w", "a" or "+") uses an existing file only when the
// opened descriptor (fstat, never the name) shows a regular file owned by
// the effective user, with no group or other permission bits and a single
// link; any other file is refused with errno EPERM and left as it was:
// nothing is written to it and "w" does not truncate it (the file is cut
// only once it has passed these checks). Such a refusal, and every other
// failure to open a file for writing, is noted for VlTakeUnwrittenFiles.
// Returns the stream, owned by the caller (fclose), or nullptr on failure.
FILE* VlOpenPrivateFile(const char* lpPath, const char* lpMode);

// Keeps a file opened by VlOpenPrivateFile at lpPath for appending (lpFile)
// below about dwLimit bytes, before a line is appended to it. Once the file
// has reached dwLimit bytes it is renamed to lpPath + ".1", replacing an
// older such file, and the call returns true: the caller closes lpFile and
// opens lpPath anew. True too when another writer has already done so, or
// when lpFile was removed from its name: the name holds the file to write to.
// False when lpFile may take the line. Safe in a world-writable /tmp and
// with several writers of the same user at once:
//  - the rename happens only while the file at lpPath (lstat, never
//    followed) is lpFile itself, under an exclusive lock on lpFile, so a file
//    is renamed once and never one that someone else put at the name;
//  - an existing lpPath + ".1" is replaced only when it is a regular file of
//    the effective user with no group or other bits and a single link; any
//    other (a symbolic link, another user's file) is left alone, noted for
//    VlTakeUnwrittenFiles, and lpFile is cut to 0 instead, so it stays
//    bounded;
//  - a writer still appending to the renamed file moves to the new one on
//    its next line, so no line is lost while the older part is kept.
// The file may pass dwLimit by the lines written while another writer holds
// the lock.
bool VlKeepPrivateFileBounded(const char* lpPath, FILE* lpFile, uint64_t dwLimit);

// The files that VlOpenPrivateFile could not open for writing since the
// last call, each path once, as one line of text without a line feed:
// "/tmp/Kelvy.log (owned by another user), /tmp/BmpOrg.bmp (Permission
// denied)". At most VL_UNWRITTEN_LISTED paths are named; further ones are
// counted as "and N more". The text is cut to fit nSize bytes (lpText may be
// null to count only). Returns the number of distinct paths and forgets them.
// Thread-safe. With lpfnSelect, only the paths for which it returns true are
// taken; the others stay for a later call. The filter's main reports the
// debug images a job asked for on a "WARNING:" line and the rest once per job
// on a "DEBUG:" line; util itself never writes to standard error.
size_t VlTakeUnwrittenFiles(char* lpText, size_t nSize, bool (*lpfnSelect)(const char* lpPath) = nullptr);

// Paths named in the text of VlTakeUnwrittenFiles; further ones are counted.
constexpr size_t VL_UNWRITTEN_LISTED = 8;

#endif  // VL_UTIL_PRIVATEFILE_H
