// PDF documents of the printer application: Ghostscript renders each page
// at the card's resolution, and every page is laid out on the card as the
// PPD queue's PDF prefilters lay it out (scaled to fit, centred, turned
// upright) before it goes to the driver as a full card page. A two-sided
// job takes the pages in pairs, front and back.
#ifndef VL_APP_PDFFILTER_H
#define VL_APP_PDFFILTER_H

#include <pappl/pappl.h>

#include <cstdint>
#include <string>

class CPdfFilter {
public:
    // Most pages of one document: a card job has one or two.
    static constexpr uint32_t kMaxPages = 50;

    // Registers the reader of application/pdf in lpSystem; strGhostscript is
    // the renderer's path.
    static void Install(pappl_system_t* lpSystem, const std::string& strGhostscript);

private:
    static bool Filter(pappl_job_t* lpJob, pappl_device_t* lpDevice, void* lpData);
};

#endif  // VL_APP_PDFFILTER_H
