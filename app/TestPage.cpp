// The test card behind the printer page's "Print Test Page" button.
#include "TestPage.h"

#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "CardPageWriter.h"
#include "CardPrinter.h"
#include "PictureFilter.h"
#include "TestCard.h"

#ifndef VL_DRIVER_VERSION
// The driver version each test card is stamped with when the build defines none.
#define VL_DRIVER_VERSION "unknown"
#endif

namespace {

// Puts the same reason in the job's log and in the job's state message; each caller returns false
// right after it.
void Refuse(pappl_job_t* lpJob, const std::string& strMessage) {
    papplLogJob(lpJob, PAPPL_LOGLEVEL_ERROR, "%s", strMessage.c_str());
    papplJobSetMessage(lpJob, "%s", strMessage.c_str());
}

// A file descriptor closed on every path.
struct tagFD {
    // A negative value means there is nothing to close. Copying is deleted so that two objects
    // never close the same descriptor.
    int fd;
    explicit tagFD(int n) : fd(n) {}
    ~tagFD() {
        if (fd >= 0)
            close(fd);
    }
    tagFD(const tagFD&) = delete;
    tagFD& operator=(const tagFD&) = delete;
};

// The test card's job options as the job's vendor options, under the IPP
// names of the model's options (those the model has).
void AddTestCardOptions(const CCardModel& Model, pappl_pr_options_t* lpOptions) {
    // The card's option string is parsed into name and value pairs, and each pair is matched
    // against the model's options by keyword. Calibration options are skipped, and a keyword the
    // model lacks is dropped. Matches go into the job under the model's IPP name.
    cups_option_t* lpCardOptions = nullptr;
    const int nCardOptions = cupsParseOptions(CTestCard::kJobOptions, 0, &lpCardOptions);
    for (int i = 0; i < nCardOptions; ++i)
        for (const tagCARD_OPTION& Option : Model.Options())
            if (!Option.bCalibration && Option.strKeyword == lpCardOptions[i].name)
                lpOptions->num_vendor = cupsAddOption(Option.strIppName.c_str(), lpCardOptions[i].value,
                                                      lpOptions->num_vendor, &lpOptions->vendor);
    // cupsAddOption copies the names and values, so the parsed array can be freed here.
    cupsFreeOptions(nCardOptions, lpCardOptions);
}

}  // namespace

const char* const CTestPage::kType = "application/vnd.vlcard-test-card";
const char CTestPage::kMagic[] = "VLCARD-TEST-CARD 1\n";
const char* const CTestPage::kFilePrefix = "vlcard-test-card-";

// TypeOf recognises a test card by its first bytes, and Filter is registered as the route from
// kType to the picture filter's type.
void CTestPage::Install(pappl_system_t* lpSystem) {
    papplSystemSetMIMECallback(lpSystem, TypeOf, nullptr);
    papplSystemAddMIMEFilter(lpSystem, kType, CPictureFilter::kPictureType, Filter, nullptr);
}

const char* CTestPage::TypeOf(const unsigned char* lpHeader, size_t nBytes, void*) {
    // The terminating NUL is left out, so only the text of the line is written and compared. A
    // header shorter than that never matches.
    const size_t nMagic = sizeof(kMagic) - 1;
    return nBytes >= nMagic && memcmp(lpHeader, kMagic, nMagic) == 0 ? kType : nullptr;
}

bool CTestPage::WriteFile(int fd, const std::string& strModel) {
    // The card carries the model's name, the driver version and the time of the press. Success
    // needs the whole magic line in one write and then the whole raster.
    const CTestCard Card({strModel, VL_DRIVER_VERSION, CTestCard::Now()});
    const size_t nMagic = sizeof(kMagic) - 1;
    return write(fd, kMagic, nMagic) == static_cast<ssize_t>(nMagic) && Card.WriteRaster(fd, CUPS_RASTER_WRITE);
}

bool CTestPage::ReadFile(int fd, std::vector<std::vector<uint8_t>>* lpPages, std::string* lpError) {
    const size_t nMagic = sizeof(kMagic) - 1;
    char achMagic[sizeof(kMagic)];
    // A short read or different bytes refuses the file before any raster is parsed. The raster
    // reader then continues on the same descriptor, just past the line.
    if (read(fd, achMagic, nMagic) != static_cast<ssize_t>(nMagic) || memcmp(achMagic, kMagic, nMagic) != 0) {
        *lpError = "The document is not a test card.";
        return false;
    }
    cups_raster_t* lpRaster = cupsRasterOpen(fd, CUPS_RASTER_READ);
    if (lpRaster == nullptr) {
        *lpError = "The test card cannot be read.";
        return false;
    }
    // Exactly the pages the test card makes: a front and a back of the
    // card's size in 24-bit RGB.
    lpPages->clear();
    cups_page_header2_t Header;
    bool bOk = true;
    while (bOk && cupsRasterReadHeader2(lpRaster, &Header)) {
        // A third header is refused, as is any page of another geometry. Bytes per line must equal
        // width times 3, so the page is exactly the buffer below.
        if (lpPages->size() == 2 || Header.cupsWidth != CTestCard::kWidth || Header.cupsHeight != CTestCard::kHeight ||
            Header.cupsBitsPerPixel != 24 || Header.cupsBitsPerColor != 8 ||
            Header.cupsBytesPerLine != CTestCard::kWidth * 3u || Header.cupsColorOrder != CUPS_ORDER_CHUNKED) {
            *lpError = "The test card's pages are not those of a test card.";
            bOk = false;
            break;
        }
        std::vector<uint8_t> vecPage(size_t(CTestCard::kWidth) * CTestCard::kHeight * 3u);
        // cupsRasterReadPixels returns the bytes it read; fewer than a whole page means the stream
        // ended early.
        if (cupsRasterReadPixels(lpRaster, vecPage.data(), static_cast<unsigned>(vecPage.size())) != vecPage.size()) {
            *lpError = "The test card is cut short.";
            bOk = false;
            break;
        }
        lpPages->push_back(std::move(vecPage));
    }
    cupsRasterClose(lpRaster);
    // With no earlier error, a file holding only a front, or no pages at all, still fails here.
    if (bOk && lpPages->size() != 2) {
        *lpError = "The test card has no front and back.";
        bOk = false;
    }
    return bOk;
}

bool CTestPage::IsTestCardPath(const std::string& strPath, const std::string& strSpoolDir) {
    // Example with the spool "/s": "/s/vlcard-test-card-ab12" passes. "/s/vlcard-test-card-"
    // fails, having nothing after the prefix. "/s/vlcard-test-card-x/y" fails because of the
    // further slash.
    const std::string strPrefix = strSpoolDir + "/" + kFilePrefix;
    return !strSpoolDir.empty() && strPath.size() > strPrefix.size() &&
           strPath.compare(0, strPrefix.size(), strPrefix) == 0 &&
           strPath.find('/', strPrefix.size()) == std::string::npos;
}

const char* CTestPage::Callback(pappl_printer_t* lpPrinter, char* lpBuffer, size_t nBufSize) {
    CCardPrinter* lpCard = CCardPrinter::Of(lpPrinter);
    if (lpCard == nullptr || lpCard->Paths().strSpoolDir.empty())
        return nullptr;
    // A file of its own for every press: a test card still waiting to print
    // is never overwritten. PAPPL removes it with the job.
    const std::string strTemplate = lpCard->Paths().strSpoolDir + "/" + kFilePrefix + "XXXXXX";
    // The copy takes the template's size plus its NUL, so a template exactly the buffer's size is
    // refused too.
    if (strTemplate.size() >= nBufSize)
        return nullptr;
    memcpy(lpBuffer, strTemplate.c_str(), strTemplate.size() + 1);
    // mkostemp fills in the X's inside lpBuffer itself, so lpBuffer holds the real name that is
    // returned. O_CLOEXEC keeps the descriptor out of the filter's child processes.
    const int fd = mkostemp(lpBuffer, O_CLOEXEC);
    if (fd < 0) {
        papplLogPrinter(lpPrinter, PAPPL_LOGLEVEL_ERROR, "The test card cannot be written to %s: %s",
                        strTemplate.c_str(), strerror(errno));
        return nullptr;
    }
    const bool bWritten = WriteFile(fd, lpCard->Model().NickName());
    // close is checked as well as the writes. On failure the partial file is removed, so no
    // half-written card stays in the spool.
    if (close(fd) != 0 || !bWritten) {
        papplLogPrinter(lpPrinter, PAPPL_LOGLEVEL_ERROR, "The test card cannot be written to %s.", lpBuffer);
        unlink(lpBuffer);
        return nullptr;
    }
    return lpBuffer;
}

bool CTestPage::Filter(pappl_job_t* lpJob, pappl_device_t* lpDevice, void*) {
    CCardPrinter* lpCard = CCardPrinter::Of(papplJobGetPrinter(lpJob));
    const char* lpPath = papplJobGetFilename(lpJob);
    // Only the button's own file: this type is not a document format for
    // clients.
    if (lpCard == nullptr || lpPath == nullptr || !IsTestCardPath(lpPath, lpCard->Paths().strSpoolDir)) {
        Refuse(lpJob, "This document format is only for the printer's own test card.");
        return false;
    }
    std::vector<std::vector<uint8_t>> vecPages;
    std::string strError;
    {
        // tagFD closes the file at the end of this block, before printing begins.
        const tagFD File(open(lpPath, O_RDONLY | O_CLOEXEC));
        if (File.fd < 0 || !ReadFile(File.fd, &vecPages, &strError)) {
            // When open fails strError is still empty, hence the general message.
            Refuse(lpJob, strError.empty() ? "The test card cannot be read." : strError);
            return false;
        }
    }
    // Print options for two pages in colour.
    pappl_pr_options_t* lpOptions = papplJobCreatePrintOptions(lpJob, 2, true);
    if (lpOptions == nullptr)
        return false;
    // One card, the back turned over its long edge as the PPD queue's
    // two-sided card.
    lpOptions->sides = PAPPL_SIDES_TWO_SIDED_LONG_EDGE;
    lpOptions->copies = 1;
    AddTestCardOptions(lpCard->Model(), lpOptions);
    bool bOk = false;
    {
        // The writer lives in its own block, so it is gone before the options are deleted. Once
        // bOk is false, the short-circuit skips Place and WritePage for the remaining side.
        CCardPageWriter Writer(lpJob, lpDevice, lpOptions);
        papplJobSetImpressions(lpJob, 2);
        bOk = Writer.Start();
        for (const std::vector<uint8_t>& vecSide : vecPages) {
            tagRGB_PICTURE Picture;
            Picture.lpRgb = vecSide.data();
            Picture.nWidth = CTestCard::kWidth;
            Picture.nHeight = CTestCard::kHeight;
            // The card's pixels are given at 300 ppi and fitted to the page without turning.
            Picture.nPpi = 300;
            std::vector<uint8_t> vecPage;
            tagPICTURE_BOX Box;
            bOk = bOk && Writer.Placement().Place(Picture, ePictureScaling::Fit, ePictureTurn::None, &vecPage, &Box) &&
                  Writer.WritePage(vecPage, Box);
        }
        // Finish learns whether every page went out, and its result becomes the job's result.
        bOk = Writer.Finish(bOk);
    }
    papplJobDeletePrintOptions(lpOptions);
    return bOk;
}
