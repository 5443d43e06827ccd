// A stand-in card filter for the application's tests: it reports the file
// descriptors it was started with as an INFO line (which becomes the job's
// message), then reads its raster to the end.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

int main() {
    std::set<int> setFds;
    DIR* lpDir = opendir("/proc/self/fd");
    if (lpDir == nullptr)
        return 1;
    while (const dirent* lpEntry = readdir(lpDir))
        if (lpEntry->d_name[0] != '.' && atoi(lpEntry->d_name) != dirfd(lpDir))
            setFds.insert(atoi(lpEntry->d_name));
    closedir(lpDir);
    std::string strLine = "INFO: descriptors";
    for (int fd : setFds)
        strLine += " " + std::to_string(fd);
    fprintf(stderr, "%s\n", strLine.c_str());
    char ach[65536];
    while (read(0, ach, sizeof(ach)) > 0) {}
    return 0;
}
