// The YCbCr reference of the colour tests (tests/support/ycbcr_reference.h)
// against libswscale's conversion of the same samples: every sample of the
// table of each matrix and range, as a flat 2 x 2 block of one I420 frame,
// converted to RGB24 by sws_scale with the matrix and range set through
// sws_setColorspaceDetails. One sample is left out in video range: Y 255,
// Cb 255 drives blue far beyond white, and libswscale's fixed-point sum
// wraps there (to 0) instead of clamping.
#include "support/ycbcr_reference.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace pamrix_test;

int swsColorspace(uint32_t matrix) {
    switch (matrix) {
    case 1: return SWS_CS_ITU709;
    case 2: return SWS_CS_BT2020;
    case 3: return SWS_CS_SMPTE240M;
    default: return SWS_CS_ITU601;
    }
}

TEST(ColorReferenceTest, AgreesWithLibswscale) {
    for (bool fullRange : {false, true}) {
        for (const ColorMatrixCase& matrix : colorMatrices()) {
            std::vector<ColorCase> table;
            for (const ColorMatrixCase& source : colorMatrices())
                for (const ColorCase& c : colorTable(source, fullRange))
                    if (fullRange || c.name != "all 255") table.push_back(c);
            const int width = int(table.size()) * 2, height = 2;
            std::vector<uint8_t> y(size_t(width) * height), cb(table.size()), cr(table.size());
            for (size_t i = 0; i < table.size(); ++i) {
                for (int r = 0; r < 2; ++r)
                    for (int c = 0; c < 2; ++c) y[size_t(r) * width + 2 * i + c] = table[i].sample.y;
                cb[i] = table[i].sample.cb;
                cr[i] = table[i].sample.cr;
            }
            SwsContext* sws =
                sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_RGB24,
                               SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
            ASSERT_NE(sws, nullptr);
            ASSERT_GE(sws_setColorspaceDetails(sws, sws_getCoefficients(swsColorspace(matrix.matrix)),
                                               fullRange ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16,
                                               1 << 16),
                      0);
            std::vector<uint8_t> rgb(size_t(width) * height * 3);
            const uint8_t* planes[3] = {y.data(), cb.data(), cr.data()};
            const int strides[3] = {width, width / 2, width / 2};
            uint8_t* out[1] = {rgb.data()};
            const int outStride[1] = {width * 3};
            EXPECT_EQ(sws_scale(sws, planes, strides, 0, height, out, outStride), height);
            sws_freeContext(sws);
            for (size_t i = 0; i < table.size(); ++i) {
                SCOPED_TRACE(std::string(matrix.name) + (fullRange ? " full " : " video ") + table[i].name);
                const Rgb want = referenceRgb(table[i].sample, matrix, fullRange);
                for (int r = 0; r < 2; ++r)
                    for (int c = 0; c < 2; ++c) {
                        const uint8_t* p = &rgb[(size_t(r) * width + 2 * i + c) * 3];
                        EXPECT_LE(std::fabs(p[0] - want.r * 255), 1.0);
                        EXPECT_LE(std::fabs(p[1] - want.g * 255), 1.0);
                        EXPECT_LE(std::fabs(p[2] - want.b * 255), 1.0);
                    }
            }
        }
    }
}

} // namespace
