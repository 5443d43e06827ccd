// The PDF reader of the printer application (see PdfFilter.h).
#include "PdfFilter.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "CardPageWriter.h"
#include "PictureFilter.h"

namespace {

// Writes the message both to the job's log at error level and as the job's message, so the same
// text reaches the log and the job's state.
void Refuse(pappl_job_t* lpJob, const std::string& strMessage) {
    papplLogJob(lpJob, PAPPL_LOGLEVEL_ERROR, "%s", strMessage.c_str());
    papplJobSetMessage(lpJob, "%s", strMessage.c_str());
}

// Ghostscript writing raw PPM pages of the document to a pipe; ended by its
// pid when the reading stops early.
class CRenderer {
public:
    // Starts Ghostscript with its standard output on a pipe; when pipe or fork fails, Out() stays
    // null and Finish returns false, so the caller reads no pages.
    CRenderer(const std::string& strGhostscript, const std::string& strFile, unsigned nDpi) {
        int aPipe[2];
        if (pipe(aPipe) != 0)
            return;
        const std::string strResolution = "-r" + std::to_string(nDpi);
        const std::string strInput = "-f" + strFile;
        // The arguments are built before the fork, so the child only calls dup2, close, execv and
        // _exit; -sOutputFile=- makes Ghostscript write its pages to standard output as raw PPMs,
        // one after another.
        std::vector<const char*> vecArgs = {strGhostscript.c_str(),
                                            "-q",
                                            "-dSAFER",
                                            "-dBATCH",
                                            "-dNOPAUSE",
                                            "-sDEVICE=ppmraw",
                                            strResolution.c_str(),
                                            "-sOutputFile=-",
                                            strInput.c_str(),
                                            nullptr};
        m_nPid = fork();
        if (m_nPid == 0) {
            // In the child, the pipe's write end becomes standard output and both original ends
            // are closed; the exit status 127 after a failed execv makes Finish return false.
            dup2(aPipe[1], 1);
            close(aPipe[0]);
            close(aPipe[1]);
            execv(vecArgs[0], const_cast<char* const*>(vecArgs.data()));
            _exit(127);
        }
        // The parent closes its write end, or the read end would never reach end of file after
        // Ghostscript exits.
        close(aPipe[1]);
        if (m_nPid < 0) {
            close(aPipe[0]);
            return;
        }
        m_lpOut = fdopen(aPipe[0], "rb");
    }
    // Stops and reaps a renderer that is still running; after an explicit Finish the pid is -1, so
    // the destructor neither signals nor waits again.
    ~CRenderer() { Finish(true); }
    CRenderer(const CRenderer&) = delete;
    CRenderer& operator=(const CRenderer&) = delete;

    FILE* Out() const { return m_lpOut; }

    // Waits for the renderer (ended first when bStop); true when it ended
    // well.
    bool Finish(bool bStop) {
        // The read end is closed before waiting, so a renderer that is still writing meets a pipe
        // with no reader instead of blocking on a full one.
        if (m_lpOut)
            fclose(m_lpOut);
        m_lpOut = nullptr;
        if (m_nPid <= 0)
            return false;
        if (bStop)
            kill(m_nPid, SIGTERM);
        int nStatus = 0;
        // Only a normal exit with status 0 counts; a renderer ended by SIGTERM, or one whose exec
        // failed with 127, gives false.
        const bool bOk = waitpid(m_nPid, &nStatus, 0) == m_nPid && WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
        m_nPid = -1;
        return bOk;
    }

private:
    pid_t m_nPid = -1;
    FILE* m_lpOut = nullptr;
};

// The next number of a PPM header, past white space and comments.
bool ReadNumber(FILE* lpIn, uint32_t* lpValue) {
    // Skips blanks, and # comments up to the end of their line, before the digits.
    int c = fgetc(lpIn);
    while (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '#') {
        if (c == '#')
            while (c != '\n' && c != EOF)
                c = fgetc(lpIn);
        c = fgetc(lpIn);
    }
    uint64_t qwValue = 0;
    int nDigits = 0;
    // A number of nine or more digits is refused: the loop stops at nine, and the return needs
    // fewer. The character that ended the digits has already been read, which consumes the single
    // separator.
    for (; c >= '0' && c <= '9' && nDigits < 9; c = fgetc(lpIn), ++nDigits)
        qwValue = qwValue * 10 + uint64_t(c - '0');
    *lpValue = static_cast<uint32_t>(qwValue);
    return nDigits > 0 && nDigits < 9;  // the single byte after it is the separator
}

// The next page of the renderer: false at the end of the document, with
// *lpError set when the page is damaged or too large.
bool ReadPage(FILE* lpIn, std::vector<uint8_t>* lpRgb, tagPICTURE_SIZE* lpSize, std::string* lpError) {
    const int c0 = fgetc(lpIn);
    if (c0 == EOF)
        return false;
    uint32_t nMax = 0;
    // Only binary P6 with a maximum of 255 is accepted, so every sample is one byte; any other
    // header, or a zero side, counts as a failed rendering.
    if (c0 != 'P' || fgetc(lpIn) != '6' || !ReadNumber(lpIn, &lpSize->nWidth) || !ReadNumber(lpIn, &lpSize->nHeight) ||
        !ReadNumber(lpIn, &nMax) || nMax != 255 || lpSize->nWidth == 0 || lpSize->nHeight == 0) {
        *lpError = "The PDF document could not be rendered.";
        return false;
    }
    *lpError = CPictureFilter::SizeError(*lpSize);
    if (!lpError->empty()) {
        *lpError = "A page of the PDF document is too large at the card's resolution. " + *lpError;
        return false;
    }
    // A page of 1012 x 638 pixels reads 1012 x 638 x 3 = 1,937,016 bytes; a short read means the
    // renderer stopped mid-page.
    lpRgb->resize(static_cast<size_t>(CPictureFilter::RgbBytes(*lpSize)));
    if (fread(lpRgb->data(), 1, lpRgb->size(), lpIn) != lpRgb->size()) {
        *lpError = "The PDF document could not be rendered.";
        return false;
    }
    return true;
}

struct tagPLACED_PAGE {
    std::vector<uint8_t> vecRgb;
    tagPICTURE_BOX Box;
};

}  // namespace

void CPdfFilter::Install(pappl_system_t* lpSystem, const std::string& strGhostscript) {
    // Static, so the pointer handed to PAPPL stays valid after Install returns; a second Install
    // overwrites the same string the filter reads.
    static std::string s_strGhostscript;
    s_strGhostscript = strGhostscript;
    papplSystemAddMIMEFilter(lpSystem, "application/pdf", CPictureFilter::kPictureType, Filter, &s_strGhostscript);
}

bool CPdfFilter::Filter(pappl_job_t* lpJob, pappl_device_t* lpDevice, void* lpData) {
    const auto* lpGhostscript = static_cast<const std::string*>(lpData);
    const char* lpName = papplJobGetFilename(lpJob);
    pappl_pr_options_t* lpOptions = papplJobCreatePrintOptions(lpJob, 1, true);
    if (!lpName || !lpOptions) {
        papplJobDeletePrintOptions(lpOptions);
        return false;
    }
    bool bOk = true;
    {
        CCardPageWriter Writer(lpJob, lpDevice, lpOptions);
        const CPicturePlacement Placement = Writer.Placement();
        // Ghostscript renders at the raster's vertical resolution, one value for both axes.
        CRenderer Renderer(*lpGhostscript, lpName, lpOptions->header.HWResolution[1]);
        std::vector<tagPLACED_PAGE> vecPages;
        std::vector<uint8_t> vecRgb;
        tagPICTURE_SIZE Size;
        std::string strError;
        // Every page fitted onto the card, as a full card page: the PDF
        // prefilters make full pages too, white where the page leaves room.
        while (bOk && Renderer.Out() && !papplJobIsCanceled(lpJob) &&
               ReadPage(Renderer.Out(), &vecRgb, &Size, &strError)) {
            // With 50 pages already kept, reading a 51st sets the error, and the renderer is then
            // stopped rather than drained.
            if (vecPages.size() >= kMaxPages) {
                strError = "The PDF document has more than " + std::to_string(kMaxPages) + " pages.";
                break;
            }
            tagPLACED_PAGE Page;
            tagRGB_PICTURE Picture;
            Picture.lpRgb = vecRgb.data();
            Picture.nWidth = Size.nWidth;
            Picture.nHeight = Size.nHeight;
            bOk = Placement.Place(Picture, Writer.Scaling(), Writer.Turn(), &Page.vecRgb, &Page.Box);
            // Place's box is replaced by the whole card, so each page goes out as a full card,
            // including the white around the picture.
            Page.Box = {0, 0, lpOptions->header.cupsWidth, lpOptions->header.cupsHeight};
            vecPages.push_back(std::move(Page));
        }
        // The renderer is stopped only on an error or a cancel; otherwise it has reached the end
        // of its output and is only waited for.
        const bool bRendered = Renderer.Finish(!strError.empty() || papplJobIsCanceled(lpJob));
        // A failed renderer, or a document that gave no page, is reported unless the job was
        // cancelled.
        if (strError.empty() && (!bRendered || vecPages.empty()) && !papplJobIsCanceled(lpJob))
            strError = "The PDF document could not be rendered.";
        if (!strError.empty()) {
            Refuse(lpJob, strError);
            bOk = false;
        }
        // Two-sided copies keep front and back together: an odd page count
        // gets a white back.
        const bool bTwoSided = lpOptions->sides != PAPPL_SIDES_ONE_SIDED;
        const int nCopies = lpOptions->copies > 0 ? lpOptions->copies : 1;
        // With three pages, two copies and two sides, a white fourth page makes each copy four
        // sides, so copy two starts on a new card's front; a single copy gets nothing added.
        if (bOk && bTwoSided && nCopies > 1 && vecPages.size() % 2 == 1) {
            tagPLACED_PAGE White = {std::vector<uint8_t>(vecPages.back().vecRgb.size(), 255), vecPages.back().Box};
            vecPages.push_back(std::move(White));
        }
        // Nothing is started on the device until every page is rendered and placed, so a bad page
        // refuses the job before any card is printed.
        bOk = bOk && Writer.Start();
        // Impressions count every side of every copy: 4 pages x 2 copies = 8.
        papplJobSetImpressions(lpJob, static_cast<int>(vecPages.size()) * nCopies);
        for (int i = 0; bOk && i < nCopies; ++i)
            for (size_t n = 0; bOk && n < vecPages.size(); ++n)
                bOk = Writer.WritePage(vecPages[n].vecRgb, vecPages[n].Box);
        // Finish is called after a failure too, with bOk telling it whether all pages were
        // written.
        bOk = Writer.Finish(bOk);
    }
    papplJobDeletePrintOptions(lpOptions);
    return bOk;
}
