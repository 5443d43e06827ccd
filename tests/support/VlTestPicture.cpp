// PNG reading for the tests (see VlTestPicture.h).
#include "VlTestPicture.h"

#include <png.h>

#include <cstring>

bool ReadPng(const std::string& strPath, tagPICTURE* lpPicture) {
    png_image Image;
    memset(&Image, 0, sizeof(Image));
    Image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&Image, strPath.c_str()))
        return false;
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
