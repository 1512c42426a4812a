#include "media/png_file.h"

#include <png.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace pamrix_media {

namespace {

void write(const std::string& path, int width, int height, png_uint_32 format, const uint8_t* pixels, int rowBytes) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = format;
    errno = 0;
    const int ok = png_image_write_to_file(&image, path.c_str(), 0, pixels, rowBytes, nullptr);
    // A failed write of the file (a full disk) is reported by libpng as a
    // bare "Write Error"; the system's reason says more.
    const int reason = errno;
    const std::string message = image.message;
    png_image_free(&image);
    if (ok == 0)
        throw std::runtime_error("cannot write " + path + ": " + (reason != 0 ? std::strerror(reason) : message));
}

} // namespace

void writePng(const std::string& path, int width, int height, const uint8_t* rgb) {
    write(path, width, height, PNG_FORMAT_RGB, rgb, width * 3);
}

void writePngFromBgra(const std::string& path, int width, int height, const uint8_t* bgra, int rowStride) {
    // libpng drops the alpha channel itself when asked for BGR output with
    // an alpha byte after each pixel (PNG_FORMAT_BGRA stores alpha); convert
    // to keep the files small and plain RGB.
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = bgra + static_cast<size_t>(y) * static_cast<size_t>(rowStride) * 4;
        uint8_t* out = rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 3;
        for (int x = 0; x < width; ++x) {
            out[3 * x] = row[4 * x + 2];
            out[3 * x + 1] = row[4 * x + 1];
            out[3 * x + 2] = row[4 * x];
        }
    }
    writePng(path, width, height, rgb.data());
}

BgraImage readPngAsBgra(const std::string& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        const std::string message = image.message;
        png_image_free(&image);
        throw std::runtime_error("cannot read " + path + ": " + message);
    }
    image.format = PNG_FORMAT_BGRA;
    BgraImage out;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) == 0) {
        const std::string message = image.message;
        png_image_free(&image);
        throw std::runtime_error("cannot read " + path + ": " + message);
    }
    return out;
}

} // namespace pamrix_media
