// rastertovlcard: the CUPS filter of the ID-card printer. Reads the job's
// CUPS raster pages (24-bit RGB, one page per card side), hands them to the
// card job engine, which prints them through standard output and the back
// channel, and reports progress and the first failure to the spooler.
#include <cstdio>

#include "RasterFilter.h"

int main(int argc, char* argv[]) {
    if (argc < 6 || argc > 7) {
        fprintf(stderr, "Usage: %s job user title copies options [filename]\n",
                argc > 0 && argv[0] != nullptr ? argv[0] : "rastertovlcard");
        return 1;
    }
    VlPrepareFilterProcess();
    return VlRunRasterFilter(argc, argv, -1);
}
