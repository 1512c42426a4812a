// How a context's I420 samples encode colour: the YCbCr matrix and the
// range of the 8-bit values.
#pragma once

#include <cstdint>

namespace zelvo::pamrix {

// The matrices, numbered as the public header's ZELVO_PAMRIX_COLOR_MATRIX_...
enum class YCbCrMatrix : uint32_t {
    Bt601 = 0,
    Bt709 = 1,
    Bt2020Ncl = 2,
    Smpte240m = 3,
};
constexpr uint32_t kYCbCrMatrixCount = 4;

struct ColorEncoding {
    YCbCrMatrix matrix = YCbCrMatrix::Bt601;
    // Full range (Y and Cb, Cr over 0 to 255) or video range (Y 16 to 235,
    // Cb and Cr 16 to 240).
    bool fullRange = false;
    // Whether the encoding was set. A context that was never set converts
    // BT.601 video range with the library's own rounded coefficients.
    bool chosen = false;
};

} // namespace zelvo::pamrix
