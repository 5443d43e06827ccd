// Opening the filter's fixed-name files under /tmp (trace, link log, image
// dumps) safely: /tmp is world-writable and the files hold images of people's
// ID cards, so a symbolic link planted at the name is never followed and a
// new file is readable and writable by its owner only.
#ifndef VL_UTIL_PRIVATEFILE_H
#define VL_UTIL_PRIVATEFILE_H

#include <cstdio>

// Opens lpPath like fopen with lpMode ("r", "rb", "w", "wb", "a", "a+",
// "ab", with or without "+"), except that:
//  - a symbolic link at lpPath is refused (the call fails, errno ELOOP);
//  - a file created by the call gets mode 0600;
//  - only a regular file is opened.
// Returns the stream, owned by the caller (fclose), or nullptr on failure.
FILE* VlOpenPrivateFile(const char* lpPath, const char* lpMode);

#endif  // VL_UTIL_PRIVATEFILE_H
