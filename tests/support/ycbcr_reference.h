// An independent reference of the YCbCr to RGB conversion of 8-bit samples,
// in double precision from the standards' definitions: Y = Kr R + Kg G + Kb B,
// Cb = (B - Y) / (2 (1 - Kb)), Cr = (R - Y) / (2 (1 - Kr)); video range puts
// Y on 16..235 and Cb, Cr on 16..240 about 128, full range Y on 0..255 and
// Cb, Cr about 128 in steps of 1/255.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pamrix_test {

struct YCbCr {
    uint8_t y, cb, cr;
};

// Gamma-encoded R'G'B' in [0, 1].
struct Rgb {
    double r, g, b;
};

struct ColorMatrixCase {
    uint32_t matrix; // ZELVO_PAMRIX_COLOR_MATRIX_...
    const char* name;
    double kr, kb;
};

// The four matrices with their Kr and Kb.
const std::vector<ColorMatrixCase>& colorMatrices();

// The RGB that (y, cb, cr) encodes, each channel clamped to [0, 1].
Rgb referenceRgb(const YCbCr& sample, const ColorMatrixCase& matrix, bool fullRange);

// The 8-bit sample of an RGB colour (components in [0, 1]), rounded and
// clamped to 0..255.
YCbCr encodeRgb(const Rgb& rgb, const ColorMatrixCase& matrix, bool fullRange);

struct ColorCase {
    std::string name;
    YCbCr sample;
};

// Greys (black, mid grey, white of the range), the primaries and secondaries
// of the matrix, and samples beyond the range whose channels must clamp.
std::vector<ColorCase> colorTable(const ColorMatrixCase& matrix, bool fullRange);

} // namespace pamrix_test
