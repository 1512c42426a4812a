// The conversion of 8-bit YCbCr samples to RGB that the view programs apply:
// with t the sampled value (byte / 255) of each plane,
//   Y = tY - lumaOffset, Cb = tCb - chromaOffset, Cr = tCr - chromaOffset,
//   R = lumaScale Y + crToR Cr,
//   G = lumaScale Y - cbToG Cb - crToG Cr,
//   B = lumaScale Y + cbToB Cb,
// each clamped to [0, 1].
#pragma once

#include "context/color_encoding.h"

namespace zelvo::pamrix {

struct YCbCrConversion {
    float lumaOffset, chromaOffset;
    float lumaScale;
    float crToR, cbToG, crToG, cbToB;
};

// For a chosen encoding, the coefficients follow from the matrix's Kr and Kb
// in double precision; the video range maps Y 16..235 and Cb, Cr 16..240
// (centre 128) onto 0..1 and -0.5..0.5, the full range Y 0..255 onto 0..1
// and Cb, Cr about 128 in steps of 1/255. An encoding never chosen gives the
// library's BT.601 video-range conversion: offsets 0.0625 and 0.5,
// coefficients 1.164, 1.596, 0.392, 0.813 and 2.017 (within a level of the
// exact conversion).
YCbCrConversion yCbCrConversion(const ColorEncoding& encoding);

} // namespace zelvo::pamrix
