// The raster filter's work after its arguments are checked, in the stages of
// a CUPS raster filter: Setup (the job's settings and the raster stream),
// then per page StartPage (its header and buffer), ReadPageLines (its lines)
// and EndPage (the page to the card job engine, which prints a card once its
// pages came), and Shutdown (the job's end, the ribbon's level and the wait
// until the spooler has read the status lines). Shared by rastertovlcard and
// by the command filter, which prints its test card through it.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <cups/raster.h>

#include "CStatusReporter.h"
#include "CardGeometry.h"
#include "JobSettings.h"
#include "OneJob.h"
#include "PageFit.h"
#include "PagePlacement.h"
#include "Pause.h"
#include "PrivateFile.h"
#include "RasterFilter.h"
#include "Util0.h"

// Set by SIGTERM, the spooler's cancel. The handler only sets it; the page
// loop and the job engine look at it between steps.
volatile sig_atomic_t g_bCancelled = 0;

namespace {

void OnSigTerm(int) {
    g_bCancelled = 1;
}

// How long the filter waits at its end for the spooler to read its status
// lines: the spooler handles a filter's exit on its own, and an ERROR line
// read after the exit reaches the printer's message but not the job's.
constexpr uint64_t kStatusReadLimitMs = 5000;

// The largest page taken, far beyond any card side and far below memory
// trouble. A CR-80 side is 638 x 1011 pixels (1.9 MB) at 300 dpi and
// 2551 x 4043 (31 MB) at 1200 dpi; an A4 page at 600 dpi is 104 MB. The page
// buffer holds at most kMaxPageBytes; the job engine needs about 9 KB per
// line of the first page for a two-sided card (working image, mask and
// planes at head width), so kMaxPageLines (the long edge of A4 at 1200 dpi
// fits) keeps it near 150 MB. A job of pages at both bounds peaks near 410 MB.
constexpr uint64_t kMaxPageBytes = 256ULL << 20;  // 256 MiB
constexpr uint32_t kMaxPageLines = 16384;

// Checks a page header before anything is read or sent for the page. Returns
// false with the reason in lpMsg (nMsgSize bytes) when the job engine could
// not process the page safely.
bool CheckPageHeader(const cups_page_header2_t& Header, int nPage, char* lpMsg, size_t nMsgSize) {
    const uint64_t dwPageBytes = static_cast<uint64_t>(Header.cupsBytesPerLine) * Header.cupsHeight;
    if (Header.cupsBitsPerPixel != 24) {
        snprintf(lpMsg, nMsgSize, "Page %d has %u bits per pixel; only 24-bit RGB pages can be printed.", nPage,
                 Header.cupsBitsPerPixel);
    } else if (Header.cupsWidth == 0 || Header.cupsHeight == 0) {
        snprintf(lpMsg, nMsgSize, "Page %d is empty (%u x %u pixels).", nPage, Header.cupsWidth, Header.cupsHeight);
    } else if (static_cast<uint64_t>(Header.cupsBytesPerLine) < 3ULL * Header.cupsWidth) {
        snprintf(lpMsg, nMsgSize, "Page %d has %u bytes per line, too few for %u pixels of 3 bytes.", nPage,
                 Header.cupsBytesPerLine, Header.cupsWidth);
    } else if (dwPageBytes > kMaxPageBytes || Header.cupsHeight > kMaxPageLines) {
        snprintf(lpMsg, nMsgSize,
                 "Page %d is too large: %u x %u pixels, %" PRIu64 " bytes; at most %u lines and %" PRIu64
                 " MiB are printed.",
                 nPage, Header.cupsWidth, Header.cupsHeight, dwPageBytes, kMaxPageLines, kMaxPageBytes >> 20);
    } else {
        return true;
    }
    return false;
}

// The raster input as libcups reads it. cupsRasterReadHeader2 fails alike at
// the end of the data and on a page header it refuses, and leaves no error
// text; what this reader saw during the failed call tells the two apart.
struct tagRASTER_INPUT {
    int fd;
    uint64_t dwBytes;  // bytes handed to libcups since the last ClearRasterInput
    bool bEnd;         // read() found the end of the data
    bool bFailed;      // read() failed
    int nErrno;        // errno of the failed read()
};

ssize_t ReadRasterInput(void* lpCtx, unsigned char* lpBuffer, size_t nBytes) {
    tagRASTER_INPUT* lpInput = static_cast<tagRASTER_INPUT*>(lpCtx);
    // Interrupted reads are repeated, and an input left non-blocking is
    // waited on until it has data (libcups's own descriptor reader retries
    // such reads too).
    ssize_t nRead;
    while ((nRead = read(lpInput->fd, lpBuffer, nBytes)) < 0) {
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && !g_bCancelled) {
            // The cancel's signal ends the poll; the flag is looked at
            // again before the next one.
            struct pollfd Poll = {lpInput->fd, POLLIN, 0};
            (void)poll(&Poll, 1, -1);
        } else if (errno != EINTR || g_bCancelled) {
            // A cancel ends a read that waits for more data.
            break;
        }
    }
    if (nRead > 0)
        lpInput->dwBytes += static_cast<uint64_t>(nRead);
    else if (nRead == 0)
        lpInput->bEnd = true;
    else {
        lpInput->bFailed = true;
        lpInput->nErrno = errno;
    }
    return nRead;
}

void ClearRasterInput(tagRASTER_INPUT* lpInput) {
    lpInput->dwBytes = 0;
    lpInput->bEnd = false;
    lpInput->bFailed = false;
    lpInput->nErrno = 0;
}

// After a failed header read: the job ended cleanly only when the data ran
// out right at the start of the header. Bytes of a header that came, a read
// error, or a refused header taken from what libcups had already buffered
// (no read at all) mean damaged data.
bool IsCleanRasterEnd(const tagRASTER_INPUT& Input) {
    return Input.bEnd && !Input.bFailed && Input.dwBytes == 0;
}

// Reads the pixels of a page of nLines lines of nBytesPerLine bytes into
// lpPage, a line at a time, so that a page cut short tells how much of it
// came: returns the bytes of the whole lines read (a line libcups could not
// complete counts for nothing). Stops at a cancel.
uint64_t ReadPagePixels(cups_raster_t* lpRaster, uint8_t* lpPage, unsigned nBytesPerLine, unsigned nLines) {
    uint64_t dwRead = 0;
    for (unsigned nLine = 0; nLine < nLines && !g_bCancelled; ++nLine) {
        if (cupsRasterReadPixels(lpRaster, lpPage + dwRead, nBytesPerLine) != nBytesPerLine)
            break;
        dwRead += nBytesPerLine;
    }
    return dwRead;
}

// Says why the raster stream could not be opened: libcups leaves errno as
// it happens to be, so the reader's own record tells.
void ReportRasterOpenFailure(const tagRASTER_INPUT& Input) {
    if (Input.bFailed)
        fprintf(stderr, "ERROR: Unable to read the raster data: %s\n", strerror(Input.nErrno));
    else if (Input.dwBytes == 0)
        fputs("ERROR: The job has no raster data (its input is empty).\n", stderr);
    else
        fputs("ERROR: The job's data is not a CUPS raster stream.\n", stderr);
}

// The job's debug images (BmpOrg.bmp, front-N.raw, back-N.raw, output.raw).
bool IsDebugImage(const char* lpPath) {
    const size_t nLen = strlen(lpPath);
    return nLen > 4 && (strcmp(lpPath + nLen - 4, ".bmp") == 0 || strcmp(lpPath + nLen - 4, ".raw") == 0);
}

// Files the run could not write under /tmp (the trace, debug images) are
// named once per job, before the filter waits for the spooler to read its
// last lines, or when main returns earlier. Debug images the job asked for
// (bDebugImages) are named on a WARNING line, with the reason; the rest,
// which nobody asked for, on a DEBUG line. The trace lines written after the
// report refuse the same trace file again: they are not named twice.
struct tagUNWRITTEN_FILES_REPORT {
    bool bDebugImages = false;
    bool bReported = false;
    void Report() {
        if (bReported)
            return;
        bReported = true;
        char szList[1024];
        if (bDebugImages && VlTakeUnwrittenFiles(szList, sizeof(szList), IsDebugImage) > 0)
            fprintf(stderr, "WARNING: Debug images (DebugImages=1) not written: %s\n", szList);
        if (VlTakeUnwrittenFiles(szList, sizeof(szList)) > 0)
            fprintf(stderr, "DEBUG: Files left unwritten (not private to this user, or not writable): %s\n", szList);
    }
    ~tagUNWRITTEN_FILES_REPORT() { Report(); }
};

// A job without its printer's PPD runs as model 0: a model-50 printer then
// loses its card thickness and trims. The spooler shows the reason.
void WarnAboutPpd(uint8_t byPpdState) {
    const char* lpPpd = getenv("PPD");
    if (byPpdState == VL_PPD_UNSET)
        fputs("WARNING: No PPD file is set; the job is printed without the printer model's card thickness and "
              "density settings.\n",
              stderr);
    else if (byPpdState == VL_PPD_UNREADABLE)
        fprintf(stderr,
                "WARNING: The PPD file %s cannot be read; the job is printed without the printer model's card "
                "thickness and density settings.\n",
                lpPpd != nullptr ? lpPpd : "");
}

// One run of the filter, from its setup to its shutdown.
struct tagFILTER_RUN {
    tagVORLA_JOB_PROPERTY_CUPS JobProp{};
    int fd = 0;  // the raster input; 0 (standard input) is not closed
    tagRASTER_INPUT Input = {0, 0, false, false, 0};
    cups_raster_t* lpRaster = nullptr;
    std::unique_ptr<COneJob> cpJob;
    cups_page_header2_t Header{};
    // The page buffer and its bitmap, kept from page to page while the
    // geometry stays.
    tagBITMAP Page{};
    std::unique_ptr<uint8_t[]> lpRasterPage;
    uint64_t dwRasterPage = 0;
    int nPage = 0;
};

// An ERROR line with the text of a job result; returns the result.
uint64_t ReportJobError(uint64_t dwRet) {
    char szMsg[256];
    memset(szMsg, 0, sizeof(szMsg));
    VlJobErrorText(dwRet, szMsg);
    fprintf(stderr, "ERROR: %s\n", szMsg);
    return dwRet;
}

// Opens the raster stream: fdInput when it is not negative, else argv[6] or
// standard input. Returns false with the exit status in *lpnExit when the
// run ends here.
bool OpenRaster(int argc, char* argv[], int fdInput, tagFILTER_RUN* lpRun, int* lpnExit) {
    lpRun->fd = fdInput >= 0 ? fdInput : 0;
    if (fdInput < 0 && argc == 7) {
        lpRun->fd = open(argv[6], O_RDONLY);
        if (lpRun->fd < 0) {
            perror("ERROR: Unable to open raster file - ");
            VlPause(1000);
            *lpnExit = 1;
            return false;
        }
    }

    lpRun->Input = {lpRun->fd, 0, false, false, 0};
    lpRun->lpRaster = cupsRasterOpenIO(ReadRasterInput, &lpRun->Input, CUPS_RASTER_READ);
    MYTRACE("after cupsRasterOpen(), fd = %d, ras = 0x%x,\n", lpRun->fd,
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(lpRun->lpRaster)));
    if (lpRun->lpRaster == nullptr) {
        // A cancel while the filter waits for its data is no failure.
        if (!g_bCancelled)
            ReportRasterOpenFailure(lpRun->Input);
        if (lpRun->fd != 0)
            close(lpRun->fd);
        *lpnExit = g_bCancelled ? 0 : 1;
        return false;
    }
    return true;
}

// Setup: the job's settings, then the raster stream. Returns false with the
// exit status in *lpnExit when the run ends here.
bool Setup(int argc, char* argv[], int fdInput, tagFILTER_RUN* lpRun, tagUNWRITTEN_FILES_REPORT* lpUnwritten,
           int* lpnExit) {
    // A given input is this run's to close, also when it ends before reading.
    struct tagINPUT_GUARD {
        int fd;
        ~tagINPUT_GUARD() {
            if (fd >= 0)
                close(fd);
        }
    } InputGuard{fdInput};
    const bool bRet = GetUISettings(argv[5], &lpRun->JobProp, &g_bCancelled);
    MYTRACE("After GetUISettings(), bRet = %d,\n", bRet ? 1 : 0);
    // A cancel while the settings are read ends the job before anything
    // was sent: no failure.
    *lpnExit = 0;
    if (g_bCancelled)
        return false;
    if (!bRet) {
        fputs("ERROR: The job's options cannot be read.\n", stderr);
        *lpnExit = 1;
        return false;
    }
    WarnAboutPpd(lpRun->JobProp.byPpdState);
    lpUnwritten->bDebugImages = lpRun->JobProp.byDebugImages != 0;
    InputGuard.fd = -1;  // the stream's now, closed at the shutdown
    return OpenRaster(argc, argv, fdInput, lpRun, lpnExit);
}

// Keeps the page buffer while the geometry stays (a page that differs only
// in width keeps the buffer and its bitmap), else makes a new one. The
// buffer is not cleared: a page is used only when the read filled every
// byte of it. False when memory runs out.
bool PreparePageBuffer(tagFILTER_RUN* lpRun) {
    const cups_page_header2_t& Header = lpRun->Header;
    tagBITMAP& Page = lpRun->Page;
    if (lpRun->lpRasterPage && (Page.bmHeight != static_cast<int64_t>(Header.cupsHeight) ||
                                Page.bmWidthBytes != static_cast<int64_t>(Header.cupsBytesPerLine) ||
                                Page.bmBitsPixel != Header.cupsBitsPerPixel)) {
        lpRun->lpRasterPage.reset();
    }
    lpRun->dwRasterPage = static_cast<uint64_t>(Header.cupsBytesPerLine) * Header.cupsHeight;
    if (lpRun->lpRasterPage)
        return true;
    lpRun->lpRasterPage.reset(new (std::nothrow) uint8_t[lpRun->dwRasterPage]);
    if (!lpRun->lpRasterPage)
        return false;
    Page.bmType = 0x5250;
    Page.bmWidth = Header.cupsWidth;
    Page.bmHeight = Header.cupsHeight;
    Page.bmWidthBytes = Header.cupsBytesPerLine;
    Page.bmPlanes = 1;
    Page.bmBitsPixel = static_cast<uint16_t>(Header.cupsBitsPerPixel);
    Page.bmBits = lpRun->lpRasterPage.get();
    return true;
}

// StartPage: the next page's header, checked, and a buffer for its pixels.
// Returns 0 with *lpbPage set when a page follows, 0 without it at the clean
// end of the data, else the job's result.
uint64_t StartPage(tagFILTER_RUN* lpRun, bool* lpbPage) {
    *lpbPage = false;
    if (g_bCancelled)
        return ONEJOB_CANCELLED;
    cups_page_header2_t& Header = lpRun->Header;
    ClearRasterInput(&lpRun->Input);
    if (!cupsRasterReadHeader2(lpRun->lpRaster, &Header)) {
        if (g_bCancelled)
            return ONEJOB_CANCELLED;
        if (IsCleanRasterEnd(lpRun->Input))
            return 0;
        MYTRACE("after cupsRasterReadHeader2(), damaged raster after page %d, dwBytes = %d, bEnd = %d, "
                "bFailed = %d,\n",
                lpRun->nPage, static_cast<int>(lpRun->Input.dwBytes), lpRun->Input.bEnd ? 1 : 0,
                lpRun->Input.bFailed ? 1 : 0);
        fprintf(stderr, "ERROR: The raster data is damaged after page %d.\n", lpRun->nPage);
        return VL_BAD_DATA;
    }
    const int nPage = ++lpRun->nPage;
    // No copies is read as one copy, as the spooler's own filters do.
    if (Header.NumCopies == 0)
        Header.NumCopies = 1;
    MYTRACE("after cupsRasterReadHeader2(), page = %d, cupsWidth = %d, cupsHeight = %d, cupsBitsPerPixel = %d, "
            "NumCopies = %d,\n",
            nPage, Header.cupsWidth, Header.cupsHeight, Header.cupsBitsPerPixel, Header.NumCopies);

    char szMsg[256];
    if (!CheckPageHeader(Header, nPage, szMsg, sizeof(szMsg))) {
        fprintf(stderr, "ERROR: %s\n", szMsg);
        return VL_BAD_DATA;
    }
    if (!PreparePageBuffer(lpRun))
        return ReportJobError(VL_NO_MEMORY);
    *lpbPage = true;
    return 0;
}

// The page's lines into the page buffer. A page's "PAGE:" line comes from
// the job engine once a copy of its card was printed
// (CStatusReporter::OnCardPrinted), not here.
uint64_t ReadPageLines(tagFILTER_RUN* lpRun) {
    const cups_page_header2_t& Header = lpRun->Header;
    const uint64_t dwRead =
        ReadPagePixels(lpRun->lpRaster, lpRun->lpRasterPage.get(), Header.cupsBytesPerLine, Header.cupsHeight);
    MYTRACE("after cupsRasterReadPixels(), dwRasterPage = %d, dwRead = %d, lpRasterPage = %p,\n",
            static_cast<int>(lpRun->dwRasterPage), static_cast<int>(dwRead),
            static_cast<void*>(lpRun->lpRasterPage.get()));
    if (g_bCancelled)
        return ONEJOB_CANCELLED;
    // A page cut short would print its missing rows at full density: it is
    // not sent, and the cards completed before it stand.
    if (dwRead != lpRun->dwRasterPage) {
        fprintf(stderr, "ERROR: The raster data is damaged: page %d ends after %" PRIu64 " of %" PRIu64 " bytes.\n",
                lpRun->nPage, dwRead, lpRun->dwRasterPage);
        return VL_BAD_DATA;
    }
    return 0;
}

// EndPage: the page placed or fitted on the card and handed to the job
// engine, which prints the card once its last page came.
uint64_t EndPage(tagFILTER_RUN* lpRun, CStatusReporter* lpStatus) {
    const cups_page_header2_t& Header = lpRun->Header;
    const int nPage = lpRun->nPage;
    // A page smaller than the card (a photo the prefilter fitted) goes where
    // its header puts it on the card.
    tagPAGE_PLACEMENT Placement;
    bool bPlaced = GetPagePlacement(Header, &Placement);
    // A page larger than the card is fitted onto it, never cropped.
    std::unique_ptr<uint8_t[]> lpFitted;
    tagBITMAP FitPage;
    const bool bFit = VlPageExceedsCard(lpRun->Page.bmWidth, lpRun->Page.bmHeight);
    if (bFit) {
        if (!VlFitPageToCard(lpRun->Page, &lpFitted, &FitPage, &Placement))
            return ReportJobError(VL_NO_MEMORY);
        bPlaced = true;
        fprintf(stderr, "INFO: Page %d is %u x %u pixels, larger than the card (%u x %u); it is scaled down to fit.\n",
                nPage, Header.cupsWidth, Header.cupsHeight, kCardGeometry.dwPageWidth, kCardGeometry.dwPageHeight);
    }
    if (bPlaced)
        MYTRACE("page %d placed on a card of %d x %d at %d, %d,\n", nPage, static_cast<int>(Placement.nCardWidth),
                static_cast<int>(Placement.nCardHeight), static_cast<int>(Placement.nLeft),
                static_cast<int>(Placement.nTop));

    const uint64_t dwRet =
        lpRun->cpJob->SendOnePageData(&lpRun->JobProp, bFit ? &FitPage : &lpRun->Page,
                                      static_cast<int>(Header.NumCopies), nPage, bPlaced ? &Placement : nullptr);
    MYTRACE("after SendOnePageData(), dwRet = %d,\n", static_cast<int>(dwRet));
    if (g_bCancelled)
        return ONEJOB_CANCELLED;
    if (dwRet != 0) {
        lpStatus->OnJobEnd(dwRet);
        ReportJobError(dwRet);
    }
    return dwRet;
}

// The page loop: every page of the stream until its end, a failure or a
// cancel. Returns the job's result so far.
uint64_t PrintPages(tagFILTER_RUN* lpRun, CStatusReporter* lpStatus) {
    for (;;) {
        bool bPage = false;
        uint64_t dwRet = StartPage(lpRun, &bPage);
        if (dwRet == 0 && bPage)
            dwRet = ReadPageLines(lpRun);
        if (dwRet == 0 && bPage)
            dwRet = EndPage(lpRun, lpStatus);
        if (dwRet != 0 || !bPage)
            return dwRet;
    }
}

// Shutdown: the job's end (a card whose back page never came is printed
// with its front only), the ribbon's level, the streams closed, and the wait
// until the spooler has read the status lines. Returns the exit status.
int Shutdown(tagFILTER_RUN* lpRun, CStatusReporter* lpStatus, uint64_t dwRet, tagUNWRITTEN_FILES_REPORT* lpUnwritten) {
    if (dwRet == 0) {
        dwRet = lpRun->cpJob->EndJob();
        MYTRACE("after EndJob(), dwRet = %d,\n", static_cast<int>(dwRet));
        if (g_bCancelled) {
            dwRet = ONEJOB_CANCELLED;
        } else {
            lpStatus->OnJobEnd(dwRet);
            if (dwRet != 0)
                ReportJobError(dwRet);
        }
    }
    // The level the spooler keeps is the printer's count after the job, also
    // when the job failed after cards that used the ribbon (asked only when
    // a card was begun, and not after a cancel or a printer that fell silent).
    lpRun->cpJob->ReportRemainingPrints(dwRet);
    // A cancel is no failure: the printer's job was closed and nothing is
    // reported.
    if (dwRet == ONEJOB_CANCELLED) {
        MYTRACE("main(), job cancelled,\n");
        dwRet = 0;
    }

    cupsRasterClose(lpRun->lpRaster);
    MYTRACE("after CUPSRASTERCLOSE(),\n");
    if (lpRun->lpRasterPage) {
        lpRun->lpRasterPage.reset();
        MYTRACE("after delete [] lpRasterPage,\n");
    }
    lpRun->cpJob.reset();
    MYTRACE("after delete cpJob,\n");
    if (lpRun->fd != 0) {
        close(lpRun->fd);
        MYTRACE("after close(fd),\n");
    }
    lpUnwritten->Report();
    // The spooler must have read the last status line, the ERROR line in
    // particular, before it sees the filter end.
    const bool bRead = lpStatus->WaitUntilRead(kStatusReadLimitMs);
    MYTRACE("main(), status lines read = %d,\n", bRead ? 1 : 0);
    MYTRACE("End main(), dwRet = %d,\n------------------------\n", static_cast<int>(dwRet));
    return dwRet != 0 ? 1 : 0;
}

}  // namespace

void VlJobErrorText(uint64_t dwRet, char* lpMsg) {
    if (dwRet == ONEJOB_BAD_CALIBRATION)
        strcpy(lpMsg, ONEJOB_BAD_CALIBRATION_TEXT);
    else if (dwRet == ONEJOB_RIBBON_TOO_LOW)
        strcpy(lpMsg, ONEJOB_RIBBON_TOO_LOW_TEXT);
    else
        GetErrorString(dwRet, lpMsg);
}

void VlPrepareFilterProcess() {
    // A backend that goes away must show up as a failed write, reported as a
    // job error, not as a silent kill of the filter.
    signal(SIGPIPE, SIG_IGN);

    // A cancel lets the job close the printer's job before the filter ends.
    struct sigaction Action;
    memset(&Action, 0, sizeof(Action));
    Action.sa_handler = OnSigTerm;
    sigemptyset(&Action.sa_mask);
    sigaction(SIGTERM, &Action, nullptr);

    // Spooler lines and printer bytes leave in exactly the order written.
    setbuf(stdout, nullptr);
    setbuf(stderr, nullptr);
    setbuf(stdin, nullptr);
}

int VlRunRasterFilter(int argc, char* argv[], int fdInput) {
    tagUNWRITTEN_FILES_REPORT UnwrittenFiles;
    // The trace file is opened once for the job, not once per line.
    const CVlTraceScope TraceScope;
    tagFILTER_RUN Run;
    int nExit = 0;
    if (!Setup(argc, argv, fdInput, &Run, &UnwrittenFiles, &nExit))
        return nExit;

    Run.cpJob.reset(new COneJob());
    CStatusReporter Status(stderr, &g_bCancelled, getenv("PRINTER_STATE_REASONS"), getenv("PPD"));
    Run.cpJob->SetEvents(&Status);
    const uint64_t dwRet = PrintPages(&Run, &Status);
    return Shutdown(&Run, &Status, dwRet, &UnwrittenFiles);
}
