/*
 * Computes expected colours for conversion tests in double precision, in both directions between
 * YCbCr samples and RGB. A matrix case supplies Kr and Kb, from which Kg follows as the rest to 1.
 * The colour table uses the encoder to make its samples, and a test then decodes them with
 * referenceRgb.
 */
#include "support/ycbcr_reference.h"

#include <algorithm>
#include <cmath>

namespace pamrix_test {

const std::vector<ColorMatrixCase>& colorMatrices() {
    static const std::vector<ColorMatrixCase> matrices = {
        {0, "BT.601", 0.299, 0.114},
        {1, "BT.709", 0.2126, 0.0722},
        {2, "BT.2020", 0.2627, 0.0593},
        {3, "SMPTE 240M", 0.212, 0.087},
    };
    return matrices;
}

Rgb referenceRgb(const YCbCr& s, const ColorMatrixCase& m, bool fullRange) {
    // Video range white, Y 235 with Cb and Cr 128, gives y = 219 / 219 = 1 and no chroma, so all
    // three channels come out as 1.
    const double y = fullRange ? s.y / 255.0 : (s.y - 16.0) / 219.0;
    const double cb = fullRange ? (s.cb - 128.0) / 255.0 : (s.cb - 128.0) / 224.0;
    const double cr = fullRange ? (s.cr - 128.0) / 255.0 : (s.cr - 128.0) / 224.0;
    const double kg = 1.0 - m.kr - m.kb;
    const double r = y + 2.0 * (1.0 - m.kr) * cr;
    const double b = y + 2.0 * (1.0 - m.kb) * cb;
    // Green is solved from the luma equation and needs red and blue before they are clamped.
    const double g = (y - m.kr * r - m.kb * b) / kg;
    auto unit = [](double v) { return std::clamp(v, 0.0, 1.0); };
    return {unit(r), unit(g), unit(b)};
}

YCbCr encodeRgb(const Rgb& c, const ColorMatrixCase& m, bool fullRange) {
    const double kg = 1.0 - m.kr - m.kb;
    const double y = m.kr * c.r + kg * c.g + m.kb * c.b;
    const double cb = (c.b - y) / (2.0 * (1.0 - m.kb));
    const double cr = (c.r - y) / (2.0 * (1.0 - m.kr));
    // Full range pure red has cr = 0.5, so 128 + 127.5 = 255.5 rounds to 256 and must be clamped
    // to 255.
    auto byte = [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
    if (fullRange) return {byte(255.0 * y), byte(128.0 + 255.0 * cb), byte(128.0 + 255.0 * cr)};
    return {byte(16.0 + 219.0 * y), byte(128.0 + 224.0 * cb), byte(128.0 + 224.0 * cr)};
}

std::vector<ColorCase> colorTable(const ColorMatrixCase& m, bool fullRange) {
    const uint8_t black = fullRange ? 0 : 16, white = fullRange ? 255 : 235;
    std::vector<ColorCase> table = {
        {"black", {black, 128, 128}},
        {"grey", {128, 128, 128}},
        {"white", {white, 128, 128}},
    };
    const struct {
        const char* name;
        Rgb rgb;
    } colours[] = {
        {"red", {1, 0, 0}},
        {"green", {0, 1, 0}},
        {"blue", {0, 0, 1}},
        {"yellow", {1, 1, 0}},
        {"cyan", {0, 1, 1}},
        {"magenta", {1, 0, 1}},
        {"brick", {200 / 255.0, 60 / 255.0, 40 / 255.0}},
    };
    // Samples depend on the matrix: in video range, red has Y 81 with BT.601 but 63 with BT.709.
    for (const auto& c : colours) table.push_back({c.name, encodeRgb(c.rgb, m, fullRange)});
    // Below black and above white in every channel, and chroma at its
    // extremes: the channels leave [0, 1] and clamp.
    table.push_back({"zeros", {0, 0, 0}});
    table.push_back({"all 255", {255, 255, 255}});
    // In full range BT.601 this gives blue about 1.38 and red about -0.20, which clamp to 1 and 0.
    table.push_back({"Cb 255, Cr 0", {128, 255, 0}});
    table.push_back({"Cb 0, Cr 255", {128, 0, 255}});
    return table;
}

} // namespace pamrix_test
