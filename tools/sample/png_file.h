// PNG output through libpng.
#pragma once

#include <cstdint>
#include <string>

namespace pamrix_sample {

// Writes 8-bit RGB pixels (top row first, rows of width * 3 bytes) as a PNG
// file; throws std::runtime_error with libpng's message on failure.
void writePng(const std::string& path, int width, int height, const uint8_t* rgb);

} // namespace pamrix_sample
