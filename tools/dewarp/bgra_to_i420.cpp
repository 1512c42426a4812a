#include "dewarp/bgra_to_i420.h"

#include <cstddef>

namespace pamrix_dewarp {

namespace {

// The rounded quotients of the definitions over common denominators, every
// numerator positive and below 2^31: luma 16 + 219 S / 255000 rounded is
// (438 S + 8415000) / 510000 with S = 299 R + 587 G + 114 B; chroma
// 128 + 224 T / D rounded is (448 T + 257 D) / (2 D) with D = 1772 x 255 x 4
// and 1402 x 255 x 4 for the sums of a block.
inline int luma(int r, int g, int b) { return (438 * (299 * r + 587 * g + 114 * b) + 8415000) / 510000; }
inline int cb(int r4, int g4, int b4) { return (448 * (-299 * r4 - 587 * g4 + 886 * b4) + 464512080) / 3614880; }
inline int cr(int r4, int g4, int b4) { return (448 * (701 * r4 - 587 * g4 - 114 * b4) + 367520280) / 2860080; }

} // namespace

uint8_t lumaOf(int r, int g, int b) { return static_cast<uint8_t>(luma(r, g, b)); }
uint8_t cbOfSums(int r4, int g4, int b4) { return static_cast<uint8_t>(cb(r4, g4, b4)); }
uint8_t crOfSums(int r4, int g4, int b4) { return static_cast<uint8_t>(cr(r4, g4, b4)); }

// On x86-64 built for the wider vector units too and picked at load time:
// the divisions by constants become vector multiplications there.
#if defined(__x86_64__) && defined(__GNUC__)
#define PAMRIX_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define PAMRIX_VECTOR_CLONES
#endif

PAMRIX_VECTOR_CLONES void bgraToI420Exact(const uint8_t* bgra, int width, int height, uint8_t* y, ptrdiff_t yStride,
                                          uint8_t* cbPlane, uint8_t* crPlane, ptrdiff_t chromaStride) {
    const size_t w = static_cast<size_t>(width);
    for (int row = 0; row < height; row += 2) {
        const uint8_t* top = bgra + static_cast<size_t>(row) * w * 4;
        const uint8_t* bottom = top + w * 4;
        uint8_t* yTop = y + row * yStride;
        uint8_t* yBottom = yTop + yStride;
        for (size_t x = 0; x < w; ++x) {
            yTop[x] = static_cast<uint8_t>(luma(top[4 * x + 2], top[4 * x + 1], top[4 * x]));
            yBottom[x] = static_cast<uint8_t>(luma(bottom[4 * x + 2], bottom[4 * x + 1], bottom[4 * x]));
        }
        uint8_t* cbRow = cbPlane + (row / 2) * chromaStride;
        uint8_t* crRow = crPlane + (row / 2) * chromaStride;
        for (size_t x = 0; x < w / 2; ++x) {
            const uint8_t* a = top + 8 * x;
            const uint8_t* b = bottom + 8 * x;
            const int b4 = a[0] + a[4] + b[0] + b[4];
            const int g4 = a[1] + a[5] + b[1] + b[5];
            const int r4 = a[2] + a[6] + b[2] + b[6];
            cbRow[x] = static_cast<uint8_t>(cb(r4, g4, b4));
            crRow[x] = static_cast<uint8_t>(cr(r4, g4, b4));
        }
    }
}

} // namespace pamrix_dewarp
