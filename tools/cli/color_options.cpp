/*
 * Decides which YCbCr matrix and range frames are converted with. Command line values are parsed
 * into optional fields, where an empty one means auto; resolving merges these with what a frame
 * signals, and the result can be turned into a display name. One table links option spelling,
 * display name, library constant and signalled value for all of these steps.
 */
#include "cli/color_options.h"

#include "pamrix/pamrix.h"

namespace pamrix_cli {

namespace {

struct MatrixName {
    const char* option;
    const char* name;
    uint32_t matrix;
    pamrix_media::SignalledMatrix signal;
};

const MatrixName kMatrices[] = {
    {"bt601", "BT.601", ZELVO_PAMRIX_COLOR_MATRIX_BT601, pamrix_media::SignalledMatrix::Bt601},
    {"bt709", "BT.709", ZELVO_PAMRIX_COLOR_MATRIX_BT709, pamrix_media::SignalledMatrix::Bt709},
    {"bt2020", "BT.2020", ZELVO_PAMRIX_COLOR_MATRIX_BT2020, pamrix_media::SignalledMatrix::Bt2020},
    {"smpte240m", "SMPTE 240M", ZELVO_PAMRIX_COLOR_MATRIX_SMPTE240M, pamrix_media::SignalledMatrix::Smpte240m},
};

} // namespace

bool parseColorMatrix(const std::string& value, ColorOptions& options) {
    if (value == "auto") {
        // Clearing the field lets a later auto undo a matrix fixed earlier.
        options.matrix.reset();
        return true;
    }
    for (const MatrixName& m : kMatrices) {
        if (value == m.option) {
            options.matrix = m.matrix;
            return true;
        }
    }
    return false;
}

bool parseColorRange(const std::string& value, ColorOptions& options) {
    if (value == "auto") {
        options.fullRange.reset();
    } else if (value == "limited" || value == "full") {
        // Limited is stored as false, which differs from the empty field that stands for auto.
        options.fullRange = value == "full";
    } else {
        return false;
    }
    return true;
}

ColorEncoding resolveColorEncoding(const ColorOptions& options, const pamrix_media::ColorSignal& signal) {
    ColorEncoding encoding;
    // A signal that matches no row leaves the default matrix in place.
    for (const MatrixName& m : kMatrices)
        if (m.signal == signal.matrix) encoding.matrix = m.matrix;
    encoding.fullRange = signal.range == pamrix_media::SignalledRange::Full;
    // Fixed options come last so that they win, each on its own: bt709 on a stream signalling full
    // range gives BT.709 full range.
    if (options.matrix) encoding.matrix = *options.matrix;
    if (options.fullRange) encoding.fullRange = *options.fullRange;
    return encoding;
}

std::string colorEncodingName(const ColorEncoding& encoding) {
    std::string name = "?";
    for (const MatrixName& m : kMatrices)
        if (m.matrix == encoding.matrix) name = m.name;
    return name + (encoding.fullRange ? " full range" : " limited range");
}

} // namespace pamrix_cli
