// PNG reading, PNG and JPEG writing for the tests (see VlTestPicture.h).
#include "VlTestPicture.h"

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

using CFilePtr = std::unique_ptr<FILE, int (*)(FILE*)>;

// 300 dpi in PNG's pixels per metre.
constexpr png_uint_32 kPngPixelsPerMetre = 11811;

// The file the picture is written to; null when the picture's size does not
// match its pixels or the file cannot be made.
CFilePtr CreateFor(const std::string& strPath, const tagPICTURE& Picture) {
    // The size matches only when vecRgb holds exactly 3 bytes per pixel: a 4 x 2 picture needs 24
    // bytes. A zero or negative side fails first, so the casts to size_t never see a negative
    // value.
    const bool bSizeMatches =
        Picture.nWidth > 0 && Picture.nHeight > 0 &&
        Picture.vecRgb.size() == 3 * static_cast<size_t>(Picture.nWidth) * static_cast<size_t>(Picture.nHeight);
    // A mismatch skips fopen, so no file is made. unique_ptr never calls its deleter on a null
    // pointer, so passing fclose is harmless then.
    return CFilePtr(bSizeMatches ? fopen(strPath.c_str(), "wb") : nullptr, fclose);
}

// libjpeg's errors end the write through a jump instead of exit().
struct tagJPEG_ERRORS {
    // Manager is the first member, so the address libjpeg keeps in err is also the address of the
    // whole struct, which JpegErrorExit relies on.
    jpeg_error_mgr Manager;
    jmp_buf Jump;
};

void JpegErrorExit(j_common_ptr lpInfo) {
    // Returns to the setjmp in WriteJpeg with 1, so setjmp yields nonzero there and the failure
    // path runs.
    longjmp(reinterpret_cast<tagJPEG_ERRORS*>(lpInfo->err)->Jump, 1);
}

// Closes the file and reports whether everything reached it.
bool CloseFile(CFilePtr* lpFile) {
    // release() hands the FILE over so the unique_ptr does not close it a second time; fclose also
    // flushes buffered data, so a failed last write shows here.
    return fclose(lpFile->release()) == 0;
}

}  // namespace

bool ReadPng(const std::string& strPath, tagPICTURE* lpPicture) {
    png_image Image;
    memset(&Image, 0, sizeof(Image));
    Image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&Image, strPath.c_str()))
        return false;
    // Set after begin_read, which fills format from the file. PNG_IMAGE_SIZE then counts 3 bytes
    // per pixel, so 10 x 4 gives 120 bytes.
    Image.format = PNG_FORMAT_RGB;
    lpPicture->vecRgb.resize(PNG_IMAGE_SIZE(Image));
    if (!png_image_finish_read(&Image, nullptr, lpPicture->vecRgb.data(), 0, nullptr)) {
        png_image_free(&Image);
        return false;
    }
    lpPicture->nWidth = static_cast<int>(Image.width);
    lpPicture->nHeight = static_cast<int>(Image.height);
    return true;
}

bool WritePng(const std::string& strPath, const tagPICTURE& Picture) {
    CFilePtr lpFile = CreateFor(strPath, Picture);
    if (!lpFile)
        return false;
    png_structp lpPng = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop lpInfo = lpPng ? png_create_info_struct(lpPng) : nullptr;
    // libpng reports errors by jumping back here. png_destroy_write_struct frees what was made,
    // and the unique_ptr closes the file on return.
    if (!lpInfo || setjmp(png_jmpbuf(lpPng))) {
        png_destroy_write_struct(&lpPng, lpInfo ? &lpInfo : nullptr);
        return false;
    }
    png_init_io(lpPng, lpFile.get());
    png_set_IHDR(lpPng, lpInfo, static_cast<png_uint_32>(Picture.nWidth), static_cast<png_uint_32>(Picture.nHeight), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(lpPng, lpInfo, kPngPixelsPerMetre, kPngPixelsPerMetre, PNG_RESOLUTION_METER);
    png_write_info(lpPng, lpInfo);
    for (int y = 0; y < Picture.nHeight; ++y)
        png_write_row(lpPng, Picture.vecRgb.data() + 3 * static_cast<size_t>(y) * Picture.nWidth);
    png_write_end(lpPng, nullptr);
    png_destroy_write_struct(&lpPng, &lpInfo);
    return CloseFile(&lpFile);
}

bool WriteJpeg(const std::string& strPath, const tagPICTURE& Picture) {
    CFilePtr lpFile = CreateFor(strPath, Picture);
    if (!lpFile)
        return false;
    jpeg_compress_struct Info;
    tagJPEG_ERRORS Errors;
    Info.err = jpeg_std_error(&Errors.Manager);
    Errors.Manager.error_exit = JpegErrorExit;
    // A libjpeg error lands here through JpegErrorExit; the compressor is destroyed and the
    // unique_ptr closes the file.
    if (setjmp(Errors.Jump)) {
        jpeg_destroy_compress(&Info);
        return false;
    }
    jpeg_create_compress(&Info);
    jpeg_stdio_dest(&Info, lpFile.get());
    Info.image_width = static_cast<JDIMENSION>(Picture.nWidth);
    Info.image_height = static_cast<JDIMENSION>(Picture.nHeight);
    Info.input_components = 3;
    Info.in_color_space = JCS_RGB;
    // Colour space and components come first because jpeg_set_defaults picks its defaults from
    // in_color_space; density is set after, so the defaults do not replace it.
    jpeg_set_defaults(&Info);
    jpeg_set_quality(&Info, 95, TRUE);
    Info.density_unit = 1;  // dots per inch
    Info.X_density = 300;
    Info.Y_density = 300;
    jpeg_start_compress(&Info, TRUE);
    while (Info.next_scanline < Info.image_height) {
        // jpeg_write_scanlines takes non-const rows, and each call moves next_scanline on by one,
        // which ends the loop after the last row.
        JSAMPROW lpRow =
            const_cast<JSAMPROW>(Picture.vecRgb.data() + 3 * static_cast<size_t>(Info.next_scanline) * Picture.nWidth);
        jpeg_write_scanlines(&Info, &lpRow, 1);
    }
    jpeg_finish_compress(&Info);
    jpeg_destroy_compress(&Info);
    return CloseFile(&lpFile);
}
