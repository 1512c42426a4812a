/*
 * Writes an RGB pixel buffer to a PNG file through libpng's simplified API and turns a failed
 * write into an exception.
 */
#include "sample/png_file.h"

#include <png.h>

#include <cstring>
#include <stdexcept>

namespace pamrix_sample {

void writePng(const std::string& path, int width, int height, const uint8_t* rgb) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    const int ok = png_image_write_to_file(&image, path.c_str(), 0, rgb, width * 3, nullptr);
    // Copied out first, so the throw below does not depend on the image after png_image_free.
    const std::string message = image.message;
    png_image_free(&image);
    if (ok == 0) throw std::runtime_error("cannot write " + path + ": " + message);
}

} // namespace pamrix_sample
