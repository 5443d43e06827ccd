// PNG and JPEG documents of the printer application, read by the
// application rather than by PAPPL's own readers: the picture's size is
// checked in its header before anything is decoded, the decoder stops on
// damaged data with a message, and a cancel stops the decoding. The pixels
// are then laid out on the card by the application (CPicturePlacement) and
// go to the driver as card pages (CCardPageWriter).
// This reader is registered for image/png and image/jpeg before PAPPL adds
// its own readers, so PAPPL hands such documents (and untyped ones it
// recognises as either) to it; kPictureType, the driver's own document
// format, is read only by this filter.
#ifndef VL_APP_PICTUREFILTER_H
#define VL_APP_PICTUREFILTER_H

#include <pappl/pappl.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// The width and height a picture's header declares.
struct tagPICTURE_SIZE {
    uint32_t nWidth = 0;
    uint32_t nHeight = 0;
};

class CPictureFilter {
public:
    // The largest picture printed, in pixels on each side: twice the long
    // side of a card at 1200 dpi (4044 pixels), so any picture made for a
    // card fits, while its decoded RGB pixels stay under 200 MB.
    static constexpr uint32_t kMaxSide = 8192;

    // The document type the application gives PNG, JPEG and untyped
    // documents.
    static const char* const kPictureType;

    // Registers the reader of kPictureType in lpSystem, and PAPPL's own
    // image limits.
    static void Install(pappl_system_t* lpSystem);

    // The size a PNG or JPEG header declares, from the first nBytes bytes of
    // the file. False with a message when the header is not one or is cut
    // short.
    static bool ReadPngSize(const unsigned char* lpData, size_t nBytes, tagPICTURE_SIZE* lpSize, std::string* lpError);
    static bool ReadJpegSize(const unsigned char* lpData, size_t nBytes, tagPICTURE_SIZE* lpSize, std::string* lpError);

    // The job's message for a picture above kMaxSide, or empty when it fits.
    static std::string SizeError(const tagPICTURE_SIZE& Size);

    // RGB bytes of a picture of that size, in 64 bits.
    static uint64_t RgbBytes(const tagPICTURE_SIZE& Size) { return uint64_t(Size.nWidth) * Size.nHeight * 3u; }

private:
    static bool Filter(pappl_job_t* lpJob, pappl_device_t* lpDevice, void* lpData);
    static bool FilterPng(pappl_job_t* lpJob, pappl_device_t* lpDevice, FILE* lpFile);
    static bool FilterJpeg(pappl_job_t* lpJob, pappl_device_t* lpDevice, FILE* lpFile);
};

#endif  // VL_APP_PICTUREFILTER_H
