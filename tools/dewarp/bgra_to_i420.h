// The conversion of a video output's pictures for the encoder: BGRA as the
// library reads it back, to I420 in BT.601 video range (the encoding the
// output is tagged with), every sample exactly rounded (half up) from the
// rational definitions with Kr = 0.299 and Kb = 0.114:
//   Y  = 16 + 219 (299 R + 587 G + 114 B) / (1000 x 255)
//   Cb = 128 + 224 (-299 R - 587 G + 886 B) / (1772 x 255)
//   Cr = 128 + 224 (701 R - 587 G - 114 B) / (1402 x 255)
// each chroma sample from the mean R'G'B' of its 2 x 2 pixels (centred
// siting). Integer arithmetic only, so the compiler's vector code gives the
// same samples as the definition.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pamrix_dewarp {

// width and height even; bgra tightly packed rows, top row first; the
// planes' rows (width, width / 2 and width / 2 bytes) yStride and
// chromaStride bytes apart, e.g. the encoder's own frame.
void bgraToI420Exact(const uint8_t* bgra, int width, int height, uint8_t* y, ptrdiff_t yStride, uint8_t* cb,
                     uint8_t* cr, ptrdiff_t chromaStride);

// One luma sample of 8-bit R'G'B', and one chroma pair of a 2 x 2 block
// from the sums of its four pixels' components, as bgraToI420Exact()
// computes them.
uint8_t lumaOf(int r, int g, int b);
uint8_t cbOfSums(int r4, int g4, int b4);
uint8_t crOfSums(int r4, int g4, int b4);

} // namespace pamrix_dewarp
