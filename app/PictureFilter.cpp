// The PNG and JPEG readers of the printer application.
#include "PictureFilter.h"

#include "CardPageWriter.h"

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Pictures without a resolution of their own print at the card's.
constexpr int kDefaultPpi = 300;

// Reads four bytes most significant first, as PNG stores its sizes: 00 00 03 F4 gives 1012.
uint32_t BigEndian32(const unsigned char* lp) {
    return uint32_t(lp[0]) << 24 | uint32_t(lp[1]) << 16 | uint32_t(lp[2]) << 8 | lp[3];
}

// A FILE* closed on every path.
typedef std::unique_ptr<FILE, int (*)(FILE*)> VlFilePtr;

// Logs the message at error level and makes it the job's message.
void Refuse(pappl_job_t* lpJob, const std::string& strMessage) {
    papplLogJob(lpJob, PAPPL_LOGLEVEL_ERROR, "%s", strMessage.c_str());
    papplJobSetMessage(lpJob, "%s", strMessage.c_str());
}

// The size the header of the job's document declares, checked against the
// limit.
bool CheckHeader(pappl_job_t* lpJob, bool bPng, FILE* lpFile, tagPICTURE_SIZE* lpSize) {
    // A JPEG's frame header may follow large metadata segments.
    std::vector<unsigned char> vecHead(bPng ? 33 : 1024 * 1024);
    // A file shorter than the buffer reads fewer bytes; both header readers check against nRead,
    // not against the buffer's size.
    const size_t nRead = fread(vecHead.data(), 1, vecHead.size(), lpFile);
    std::string strError;
    // The 33 PNG bytes hold the 8-byte signature and the whole IHDR chunk (length, type, 13 data
    // bytes, CRC), more than the 24 bytes ReadPngSize needs.
    const bool bOk = bPng ? CPictureFilter::ReadPngSize(vecHead.data(), nRead, lpSize, &strError)
                          : CPictureFilter::ReadJpegSize(vecHead.data(), nRead, lpSize, &strError);
    // The declared size is checked against kMaxSide only once the header has parsed.
    if (bOk)
        strError = CPictureFilter::SizeError(*lpSize);
    if (!strError.empty()) {
        Refuse(lpJob, strError);
        return false;
    }
    papplLogJob(lpJob, PAPPL_LOGLEVEL_DEBUG, "The picture is %u x %u pixels.", lpSize->nWidth, lpSize->nHeight);
    // The decoders then read the file again from its first byte.
    rewind(lpFile);
    return true;
}

// Prints decoded RGB pixels: laid out on the card by the application (turned,
// fitted or filled, centred), each copy a card page of its own.
bool PrintPixels(pappl_job_t* lpJob, pappl_device_t* lpDevice, const std::vector<unsigned char>& vecPixels,
                 const tagPICTURE_SIZE& Size, int nPpi) {
    pappl_pr_options_t* lpOptions = papplJobCreatePrintOptions(lpJob, 1, true);
    if (!lpOptions)
        return false;
    bool bOk = false;
    {
        CCardPageWriter Writer(lpJob, lpDevice, lpOptions);
        tagRGB_PICTURE Picture;
        Picture.lpRgb = vecPixels.data();
        Picture.nWidth = Size.nWidth;
        Picture.nHeight = Size.nHeight;
        // A picture with no resolution of its own counts as 300 ppi, which Place uses only when
        // the scaling is neither fit nor fill.
        Picture.nPpi = static_cast<uint32_t>(nPpi > 0 ? nPpi : kDefaultPpi);
        std::vector<uint8_t> vecPage;
        tagPICTURE_BOX Box;
        // The picture is placed once and the same page is written for every copy; Start runs only
        // after a successful placement.
        bOk = Writer.Placement().Place(Picture, Writer.Scaling(), Writer.Turn(), &vecPage, &Box) && Writer.Start();
        const int nCopies = lpOptions->copies > 0 ? lpOptions->copies : 1;
        // One impression per copy.
        papplJobSetImpressions(lpJob, nCopies);
        for (int i = 0; bOk && i < nCopies; ++i)
            bOk = Writer.WritePage(vecPage, Box);
        // Finish runs after a failure too, told whether every copy was written.
        bOk = Writer.Finish(bOk);
    }
    papplJobDeletePrintOptions(lpOptions);
    return bOk;
}

// libpng's errors end the decoding through a jump back with the message.
struct tagPNG_ERROR {
    jmp_buf Jump;
    char szMessage[200];
};

// libpng needs its error function not to return, so this copies the message, cut to 199
// characters, and jumps back to DecodePng's setjmp.
void PngError(png_structp lpPng, png_const_charp lpMessage) {
    auto* lpError = static_cast<tagPNG_ERROR*>(png_get_error_ptr(lpPng));
    snprintf(lpError->szMessage, sizeof(lpError->szMessage), "%s", lpMessage);
    longjmp(lpError->Jump, 1);
}

// Warnings are dropped and decoding goes on.
void PngWarning(png_structp, png_const_charp) {}

// libjpeg's errors, likewise.
struct tagJPEG_ERROR {
    // Manager is the first member, so the err pointer libjpeg hands back, set to &Manager in
    // DecodeJpeg, is also the whole struct's address that JpegError casts back.
    jpeg_error_mgr Manager;
    jmp_buf Jump;
    char szMessage[JMSG_LENGTH_MAX];
};

void JpegError(j_common_ptr lpInfo) {
    auto* lpError = reinterpret_cast<tagJPEG_ERROR*>(lpInfo->err);
    lpInfo->err->format_message(lpInfo, lpError->szMessage);
    longjmp(lpError->Jump, 1);
}

// Drops libjpeg's trace and warning messages.
void JpegQuiet(j_common_ptr, int) {}

// Ends the decoding as libjpeg's own errors do.
[[noreturn]] void JpegStop(tagJPEG_ERROR* lpError, const char* lpMessage) {
    snprintf(lpError->szMessage, sizeof(lpError->szMessage), "%s", lpMessage);
    longjmp(lpError->Jump, 1);
}

// The rows of a PNG whose size has been checked, as RGB on white; false with
// a message when the data is damaged or the job is cancelled. Kept free of
// objects with destructors: libpng jumps out of it.
bool DecodePng(pappl_job_t* lpJob, FILE* lpFile, std::vector<unsigned char>* lpPixels, tagPICTURE_SIZE* lpSize,
               int* lpPpi, tagPNG_ERROR* lpError) {
    // lpError becomes the read struct's error pointer, which PngError reaches through
    // png_get_error_ptr.
    png_structp lpPng = png_create_read_struct(PNG_LIBPNG_VER_STRING, lpError, PngError, PngWarning);
    png_infop lpInfo = lpPng ? png_create_info_struct(lpPng) : nullptr;
    if (!lpInfo) {
        png_destroy_read_struct(&lpPng, nullptr, nullptr);
        snprintf(lpError->szMessage, sizeof(lpError->szMessage), "out of memory");
        return false;
    }
    // Every png_error, libpng's or this function's own, lands here: the structs are freed, and the
    // message is already in lpError.
    if (setjmp(lpError->Jump)) {
        png_destroy_read_struct(&lpPng, &lpInfo, nullptr);
        return false;
    }
    // libpng itself refuses larger sides when it reads IHDR, a second bound beside the header
    // check.
    png_set_user_limits(lpPng, CPictureFilter::kMaxSide, CPictureFilter::kMaxSide);
    png_init_io(lpPng, lpFile);
    png_read_info(lpPng, lpInfo);
    lpSize->nWidth = png_get_image_width(lpPng, lpInfo);
    lpSize->nHeight = png_get_image_height(lpPng, lpInfo);
    *lpPpi = static_cast<int>(png_get_x_pixels_per_inch(lpPng, lpInfo));
    // Together these make 8-bit RGB of every colour type: palettes and low-bit grey expanded,
    // 16-bit samples cut to 8, grey copied into three channels, and alpha composited on white.
    png_set_expand(lpPng);
    png_set_strip_16(lpPng);
    png_set_gray_to_rgb(lpPng);
    // The fields are index, red, green, blue and grey, so the background is white for colour and
    // grey pictures alike.
    png_color_16 White = {0, 255, 255, 255, 255};
    png_set_background(lpPng, &White, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
    // Adam7 pictures give 7 passes, each reading every row into the same buffer and adding that
    // pass's pixels; other pictures give 1.
    const int nPasses = png_set_interlace_handling(lpPng);
    png_read_update_info(lpPng, lpInfo);
    // This guarantees that png_read_row writes exactly nRow bytes, inside a buffer sized from the
    // checked width.
    const size_t nRow = size_t(lpSize->nWidth) * 3u;
    if (png_get_rowbytes(lpPng, lpInfo) != nRow)
        png_error(lpPng, "unexpected row size");
    lpPixels->assign(static_cast<size_t>(CPictureFilter::RgbBytes(*lpSize)), 255);
    for (int nPass = 0; nPass < nPasses; ++nPass)
        for (uint32_t y = 0; y < lpSize->nHeight; ++y) {
            // Cancels are checked every 64 rows (0, 64, 128 ...) of every pass; "canceled" leaves
            // through the setjmp, and FilterPng then sets no message.
            if ((y & 63u) == 0 && papplJobIsCanceled(lpJob))
                png_error(lpPng, "canceled");
            png_read_row(lpPng, lpPixels->data() + nRow * y, nullptr);
        }
    png_read_end(lpPng, nullptr);
    png_destroy_read_struct(&lpPng, &lpInfo, nullptr);
    return true;
}

// The rows of a JPEG whose size has been checked, as RGB.
// lpCmyk holds a CMYK row; it is the caller's, as libjpeg jumps out of here.
bool DecodeJpeg(pappl_job_t* lpJob, FILE* lpFile, std::vector<unsigned char>* lpPixels,
                std::vector<unsigned char>* lpCmyk, tagPICTURE_SIZE* lpSize, int* lpPpi, tagJPEG_ERROR* lpError) {
    jpeg_decompress_struct Info;
    Info.err = jpeg_std_error(&lpError->Manager);
    lpError->Manager.error_exit = JpegError;
    lpError->Manager.emit_message = JpegQuiet;
    // Errors from libjpeg and from JpegStop land here and free the decompressor.
    if (setjmp(lpError->Jump)) {
        jpeg_destroy_decompress(&Info);
        return false;
    }
    jpeg_create_decompress(&Info);
    jpeg_stdio_src(&Info, lpFile);
    jpeg_read_header(&Info, TRUE);
    // CMYK and YCCK JPEGs are decoded as CMYK and converted below; libjpeg converts every other
    // colour space to RGB.
    const bool bCmyk = Info.jpeg_color_space == JCS_CMYK || Info.jpeg_color_space == JCS_YCCK;
    Info.out_color_space = bCmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&Info);
    lpSize->nWidth = Info.output_width;
    lpSize->nHeight = Info.output_height;
    *lpPpi = Info.density_unit == 1 ? Info.X_density : Info.density_unit == 2 ? Info.X_density * 254 / 100 : 0;
    // The decoded size is checked again, as the header scan read only the first frame header in
    // the first megabyte, and the buffer below is sized from this one.
    if (!CPictureFilter::SizeError(*lpSize).empty())
        JpegStop(lpError, "the frame is larger than its header said");
    lpPixels->assign(static_cast<size_t>(CPictureFilter::RgbBytes(*lpSize)), 255);
    // One CMYK row of 4 bytes a pixel; empty for RGB pictures.
    lpCmyk->assign(bCmyk ? size_t(Info.output_width) * 4u : 0u, 0);
    while (Info.output_scanline < Info.output_height) {
        if ((Info.output_scanline & 63u) == 0 && papplJobIsCanceled(lpJob))
            JpegStop(lpError, "canceled");
        unsigned char* lpRow = lpPixels->data() + size_t(Info.output_scanline) * Info.output_width * 3u;
        // RGB rows are decoded straight into their place in the picture; CMYK rows go to the
        // scratch row and are converted into that place.
        JSAMPROW apRow[1] = {bCmyk ? lpCmyk->data() : lpRow};
        jpeg_read_scanlines(&Info, apRow, 1);
        // CMYK JPEGs store inverted ink (Adobe's way): each colour is its
        // channel times black.
        for (size_t x = 0; bCmyk && x < Info.output_width; ++x)
            for (size_t c = 0; c < 3; ++c)
                lpRow[x * 3 + c] = static_cast<unsigned char>((*lpCmyk)[x * 4 + c] * (*lpCmyk)[x * 4 + 3] / 255);
    }
    jpeg_finish_decompress(&Info);
    jpeg_destroy_decompress(&Info);
    return true;
}

}  // namespace

const char* const CPictureFilter::kPictureType = "application/vnd.vlcard-picture";

void CPictureFilter::Install(pappl_system_t* lpSystem) {
    // PAPPL's own limits match kMaxSide: 8192 x 8192 x 3 = 201,326,592 bytes.
    papplSystemSetMaxImageSize(lpSystem, static_cast<size_t>(RgbBytes({kMaxSide, kMaxSide})),
                               static_cast<int>(kMaxSide), static_cast<int>(kMaxSide));
    // PNG, JPEG and the application's own type all go to the same filter, which tells PNG from
    // JPEG by the file's bytes, so no data pointer is needed.
    for (const char* lpType : {"image/png", "image/jpeg", kPictureType})
        papplSystemAddMIMEFilter(lpSystem, lpType, kPictureType, Filter, nullptr);
}

bool CPictureFilter::Filter(pappl_job_t* lpJob, pappl_device_t* lpDevice, void*) {
    const char* lpName = papplJobGetFilename(lpJob);
    // VlFilePtr closes the file on every return; with no file name it stays null.
    VlFilePtr File(lpName ? fopen(lpName, "rb") : nullptr, fclose);
    unsigned char abyMagic[2] = {0, 0};
    if (!File || fread(abyMagic, 1, 2, File.get()) != 2) {
        Refuse(lpJob, "The document is empty or cannot be read.");
        return false;
    }
    rewind(File.get());
    // The format comes from the first two bytes, not from the job's declared type: 0x89 'P' starts
    // a PNG signature, and FF D8 a JPEG's start-of-image marker.
    if (abyMagic[0] == 0x89 && abyMagic[1] == 'P')
        return FilterPng(lpJob, lpDevice, File.get());
    if (abyMagic[0] == 0xFF && abyMagic[1] == 0xD8)
        return FilterJpeg(lpJob, lpDevice, File.get());
    Refuse(lpJob, "The document is neither a PNG nor a JPEG picture; raster documents are sent as image/pwg-raster or "
                  "image/urf.");
    return false;
}

bool CPictureFilter::ReadPngSize(const unsigned char* lpData, size_t nBytes, tagPICTURE_SIZE* lpSize,
                                 std::string* lpError) {
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The signature, then the IHDR chunk: length 13, type, width, height.
    if (nBytes < 24 || memcmp(lpData, kSignature, 8) != 0 || memcmp(lpData + 12, "IHDR", 4) != 0) {
        *lpError = "The document is not a PNG picture.";
        return false;
    }
    lpSize->nWidth = BigEndian32(lpData + 16);
    lpSize->nHeight = BigEndian32(lpData + 20);
    if (lpSize->nWidth == 0 || lpSize->nHeight == 0) {
        *lpError = "The PNG picture has no pixels.";
        return false;
    }
    return true;
}

bool CPictureFilter::ReadJpegSize(const unsigned char* lpData, size_t nBytes, tagPICTURE_SIZE* lpSize,
                                  std::string* lpError) {
    if (nBytes < 4 || lpData[0] != 0xFF || lpData[1] != 0xD8) {
        *lpError = "The document is not a JPEG picture.";
        return false;
    }
    // Segments up to the first frame header (SOF0..SOF15 but DHT, JPG, DAC).
    size_t nPos = 2;
    // Each segment needs its marker and its two length bytes within the data.
    while (nPos + 4 <= nBytes) {
        if (lpData[nPos] != 0xFF) {
            *lpError = "The JPEG picture is damaged.";
            return false;
        }
        const unsigned char byMarker = lpData[nPos + 1];
        // Any number of FF fill bytes may come before a marker.
        if (byMarker == 0xFF) {
            ++nPos;  // fill byte
            continue;
        }
        // The length counts its own two bytes but not the marker: an APP0 at 2 with length 16 puts
        // the next marker at 2 + 2 + 16 = 20.
        const size_t nLength = size_t(lpData[nPos + 2]) << 8 | lpData[nPos + 3];
        // C4, C8 and CC lie in the frame range but are not frame headers.
        const bool bFrame =
            byMarker >= 0xC0 && byMarker <= 0xCF && byMarker != 0xC4 && byMarker != 0xC8 && byMarker != 0xCC;
        if (bFrame) {
            // Marker, length, precision, height and width take 9 bytes; a frame header cut short,
            // or too short by its length, ends the scan as having no frame header.
            if (nPos + 9 > nBytes || nLength < 7)
                break;
            // A frame header stores the height before the width.
            lpSize->nHeight = uint32_t(lpData[nPos + 5]) << 8 | lpData[nPos + 6];
            lpSize->nWidth = uint32_t(lpData[nPos + 7]) << 8 | lpData[nPos + 8];
            if (lpSize->nWidth == 0 || lpSize->nHeight == 0) {
                *lpError = "The JPEG picture has no pixels.";
                return false;
            }
            return true;
        }
        // A start of scan or end of image before any frame, or a length below 2, means no frame
        // header follows.
        if (nLength < 2 || byMarker == 0xD9 || byMarker == 0xDA)
            break;
        nPos += 2 + nLength;
    }
    *lpError = "The JPEG picture has no frame header.";
    return false;
}

std::string CPictureFilter::SizeError(const tagPICTURE_SIZE& Size) {
    // Each side is checked alone: 9000 x 100 is refused, while 8192 x 8192 passes.
    if (Size.nWidth <= kMaxSide && Size.nHeight <= kMaxSide)
        return "";
    return "The picture is " + std::to_string(Size.nWidth) + " x " + std::to_string(Size.nHeight) +
           " pixels; at most " + std::to_string(kMaxSide) + " x " + std::to_string(kMaxSide) + " are printed.";
}

bool CPictureFilter::FilterPng(pappl_job_t* lpJob, pappl_device_t* lpDevice, FILE* lpFile) {
    tagPICTURE_SIZE Size;
    if (!CheckHeader(lpJob, true, lpFile, &Size))
        return false;
    std::vector<unsigned char> vecPixels;
    // Zeroed, so the message is empty if no error ever fills it.
    tagPNG_ERROR Error = {};
    int nPpi = 0;
    if (!DecodePng(lpJob, lpFile, &vecPixels, &Size, &nPpi, &Error)) {
        // A cancel also ends decoding with false, but then no damage message is set.
        if (!papplJobIsCanceled(lpJob))
            Refuse(lpJob, std::string("The PNG picture is damaged: ") + Error.szMessage + ".");
        return false;
    }
    return PrintPixels(lpJob, lpDevice, vecPixels, Size, nPpi);
}

bool CPictureFilter::FilterJpeg(pappl_job_t* lpJob, pappl_device_t* lpDevice, FILE* lpFile) {
    tagPICTURE_SIZE Size;
    if (!CheckHeader(lpJob, false, lpFile, &Size))
        return false;
    // The CMYK row lives here rather than in DecodeJpeg, because a longjmp out of DecodeJpeg would
    // skip the destructors of its locals.
    std::vector<unsigned char> vecPixels, vecCmyk;
    tagJPEG_ERROR Error = {};
    int nPpi = 0;
    if (!DecodeJpeg(lpJob, lpFile, &vecPixels, &vecCmyk, &Size, &nPpi, &Error)) {
        if (!papplJobIsCanceled(lpJob))
            Refuse(lpJob, std::string("The JPEG picture is damaged: ") + Error.szMessage + ".");
        return false;
    }
    return PrintPixels(lpJob, lpDevice, vecPixels, Size, nPpi);
}
