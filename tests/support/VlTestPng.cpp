// PNG reading through libpng's simplified API.
#include "VlTestPng.h"

#include <png.h>

#include <cstring>

bool VlReadPngRgb(const std::string& strPath, uint32_t* lpWidth, uint32_t* lpHeight, std::vector<uint8_t>* lpRgb) {
    png_image Image;
    memset(&Image, 0, sizeof(Image));
    Image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&Image, strPath.c_str()))
        return false;
    // Set after begin_read so finish_read converts any colour type to RGB. Width and height are
    // stored before finish_read, so they are set even when it fails.
    Image.format = PNG_FORMAT_RGB;
    *lpWidth = Image.width;
    *lpHeight = Image.height;
    lpRgb->resize(PNG_IMAGE_SIZE(Image));
    return png_image_finish_read(&Image, nullptr, lpRgb->data(), 0, nullptr) != 0;
}
