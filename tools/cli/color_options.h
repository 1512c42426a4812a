// --color-matrix and --color-range of pamrix-dewarp and pamrix-viewer: the
// YCbCr encoding a context converts the frames with, from the stream's own
// signalling (auto) or fixed on the command line. A stream that signals
// nothing is BT.601 video range.
#pragma once

#include "media/video_reader.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pamrix_cli {

struct ColorOptions {
    std::optional<uint32_t> matrix; // ZELVO_PAMRIX_COLOR_MATRIX_...; none: auto
    std::optional<bool> fullRange;  // none: auto
};

// Parses the value of --color-matrix (auto, bt601, bt709, bt2020,
// smpte240m) or --color-range (auto, limited, full) into options; false for
// another value.
bool parseColorMatrix(const std::string& value, ColorOptions& options);
bool parseColorRange(const std::string& value, ColorOptions& options);

// An encoding; the default is BT.601 limited range, which a context that was
// never set converts with (the library's own coefficients).
struct ColorEncoding {
    uint32_t matrix = 0;
    bool fullRange = false;
    bool operator==(const ColorEncoding& other) const { return matrix == other.matrix && fullRange == other.fullRange; }
};

// The options where they are fixed, else what the frame signals, else
// BT.601 video range.
ColorEncoding resolveColorEncoding(const ColorOptions& options, const pamrix_media::ColorSignal& signal);

// "BT.709 limited range", "BT.601 full range", ...
std::string colorEncodingName(const ColorEncoding& encoding);

} // namespace pamrix_cli
