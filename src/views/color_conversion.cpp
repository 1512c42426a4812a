/*
 * Derives the seven conversion coefficients from an encoding's two luma weights and its range
 * flag, or returns fixed rounded ones when no encoding was chosen.
 */
#include "views/color_conversion.h"

namespace zelvo::pamrix {

namespace {

struct LumaWeights {
    double kr, kb;
};

LumaWeights lumaWeights(YCbCrMatrix matrix) {
    switch (matrix) {
    case YCbCrMatrix::Bt601: return {0.299, 0.114};
    case YCbCrMatrix::Bt709: return {0.2126, 0.0722};
    case YCbCrMatrix::Bt2020Ncl: return {0.2627, 0.0593};
    case YCbCrMatrix::Smpte240m: return {0.212, 0.087};
    }
    // A matrix value that no case names falls back to the Bt601 weights.
    return {0.299, 0.114};
}

} // namespace

YCbCrConversion yCbCrConversion(const ColorEncoding& encoding) {
    if (!encoding.chosen) return {0.0625f, 0.5f, 1.164f, 1.596f, 0.392f, 0.813f, 2.017f};
    const LumaWeights w = lumaWeights(encoding.matrix);
    // The three weights sum to 1, and kg divides both green terms.
    const double kg = 1.0 - w.kr - w.kb;
    const double lumaScale = encoding.fullRange ? 1.0 : 255.0 / 219.0;
    const double chromaScale = encoding.fullRange ? 1.0 : 255.0 / 224.0;
    const double lumaOffset = encoding.fullRange ? 0.0 : 16.0 / 255.0;
    // The order must match the fields of YCbCrConversion. For video-range Bt601, crToR is 2 *
    // 0.701 * 255 / 224, about 1.596.
    return {
        static_cast<float>(lumaOffset),
        static_cast<float>(128.0 / 255.0),
        static_cast<float>(lumaScale),
        static_cast<float>(2.0 * (1.0 - w.kr) * chromaScale),
        static_cast<float>(2.0 * w.kb * (1.0 - w.kb) / kg * chromaScale),
        static_cast<float>(2.0 * w.kr * (1.0 - w.kr) / kg * chromaScale),
        static_cast<float>(2.0 * (1.0 - w.kb) * chromaScale),
    };
}

} // namespace zelvo::pamrix
