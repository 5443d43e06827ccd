// Card pages handed straight to the printer's driver: the application's own
// document readers (pictures, PDF) lay each page out on the card themselves
// and give the driver whole card pages, so PAPPL's image scaling never
// touches them. One object per job: the job is started, pages are written
// (each copy of a page is a page of its own), and the job is ended.
#ifndef VL_APP_CARDPAGEWRITER_H
#define VL_APP_CARDPAGEWRITER_H

#include <pappl/pappl.h>

#include <cstdint>
#include <vector>

#include "PicturePlacement.h"

class CCardPageWriter {
public:
    // lpOptions are the job's print options (papplJobCreatePrintOptions),
    // kept by the caller until the writer is gone.
    CCardPageWriter(pappl_job_t* lpJob, pappl_device_t* lpDevice, pappl_pr_options_t* lpOptions);
    CCardPageWriter(const CCardPageWriter&) = delete;
    CCardPageWriter& operator=(const CCardPageWriter&) = delete;
    // Ends a job still open, as failed.
    ~CCardPageWriter();

    // The card page the pages must fill, and the job's scaling and turn.
    CPicturePlacement Placement() const;
    ePictureScaling Scaling() const;
    ePictureTurn Turn() const;

    // Starts the driver's job; false when the driver refused it.
    bool Start();
    // One page of RGB pixels of the card page's size, of which Box holds
    // the picture; false when the driver took no more (a cancel, the
    // filter's end). A picture that leaves part of the card white goes out
    // as a page of the picture's size whose header places it on the card,
    // as the spooler's image prefilter sends a fitted photo: the filter
    // then prints it exactly as on a PPD queue.
    bool WritePage(const std::vector<uint8_t>& vecRgb, const tagPICTURE_BOX& Box);
    // Ends the driver's job; the driver's verdict and bOk together.
    bool Finish(bool bOk);

private:
    // The header of a page holding only Box of the card page.
    cups_page_header2_t BoxHeader(const tagPICTURE_BOX& Box) const;

    pappl_job_t* m_lpJob;
    pappl_device_t* m_lpDevice;
    pappl_pr_options_t* m_lpOptions;
    pappl_pr_driver_data_t m_Driver;
    unsigned m_nPage = 0;
    bool m_bStarted = false;
    std::vector<uint8_t> m_vecLine;  // one grey line for a monochrome page
};

#endif  // VL_APP_CARDPAGEWRITER_H
