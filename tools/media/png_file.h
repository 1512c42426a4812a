// PNG files through libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pamrix_media {

// Writes 8-bit RGB pixels (top row first, rows of width * 3 bytes) as a PNG
// file; throws std::runtime_error with libpng's message on failure.
void writePng(const std::string& path, int width, int height, const uint8_t* rgb);

// Writes BGRA pixels (rows of rowStride pixels, 4 bytes each, top row first)
// as an RGB PNG file, dropping alpha; throws std::runtime_error on failure.
void writePngFromBgra(const std::string& path, int width, int height, const uint8_t* bgra, int rowStride);

// Reads a PNG file as 8-bit BGRA (rows of width pixels); throws
// std::runtime_error on failure.
struct BgraImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};
BgraImage readPngAsBgra(const std::string& path);

} // namespace pamrix_media
