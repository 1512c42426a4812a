// pamrix-dewarp's conversion of its pictures for the encoder. The GL pass
// (YuvPass) gives the exact BT.601 video-range conversion of any picture in
// its framebuffer. End to end, with libx264's lossless mode (--crf 0) the
// decoded frames are the I420 that the tool encoded, against the exact
// conversion of the pictures the same options write as PNG files (the
// library's BGRA read-back). Sizes that the GL pass does not take go through
// FFmpeg's converter, within its rounding and chroma filter of the exact one.
#include "common/headless_gl.h"
#include "dewarp/yuv_pass.h"
#include "media/png_file.h"
#include "media/video_writer.h"
#include "tool_harness.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace pamrix_tool_test {
namespace {

// num / den rounded half up, for den > 0.
int64_t roundedQuotient(int64_t num, int64_t den) {
    const int64_t twice = 2 * num + den;
    return twice >= 0 ? twice / (2 * den) : -((-twice + 2 * den - 1) / (2 * den));
}

// The exact conversion from the definitions: Kr = 0.299, Kb = 0.114, luma
// 16 + 219 Y', chroma 128 + 224 (B' - Y') / 1.772 and 128 + 224 (R' - Y') / 1.402
// from the mean of each 2 x 2 block.
std::vector<uint8_t> exactI420(const pamrix_media::BgraImage& image) {
    const int w = image.width, h = image.height;
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3 / 2);
    const auto px = [&](int x, int y, int c) -> int64_t {
        return image.pixels[(static_cast<size_t>(y) * w + x) * 4 + c];
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int64_t luma = 299 * px(x, y, 2) + 587 * px(x, y, 1) + 114 * px(x, y, 0); // x 1000 x 255
            out[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(16 + roundedQuotient(219 * luma, 255000));
        }
    }
    uint8_t* cb = out.data() + static_cast<size_t>(w) * h;
    uint8_t* cr = cb + static_cast<size_t>(w / 2) * (h / 2);
    for (int y = 0; y < h / 2; ++y) {
        for (int x = 0; x < w / 2; ++x) {
            int64_t s[3] = {0, 0, 0}; // sums of B, G, R over the block
            for (int c = 0; c < 3; ++c)
                s[c] = px(2 * x, 2 * y, c) + px(2 * x + 1, 2 * y, c) + px(2 * x, 2 * y + 1, c) +
                       px(2 * x + 1, 2 * y + 1, c);
            const size_t at = static_cast<size_t>(y) * (w / 2) + x;
            cb[at] = static_cast<uint8_t>(
                128 + roundedQuotient(224 * (-299 * s[2] - 587 * s[1] + 886 * s[0]), 1772LL * 255 * 4));
            cr[at] = static_cast<uint8_t>(
                128 + roundedQuotient(224 * (701 * s[2] - 587 * s[1] - 114 * s[0]), 1402LL * 255 * 4));
        }
    }
    return out;
}

struct Difference {
    int lumaMax = 0, chromaMax = 0;
    double chromaMean = 0.0;
    size_t differing = 0;
};

Difference differenceOf(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t lumaBytes) {
    Difference d;
    for (size_t i = 0; i < a.size(); ++i) {
        const int diff = std::abs(int(a[i]) - int(b[i]));
        d.differing += diff != 0;
        if (i < lumaBytes) {
            d.lumaMax = std::max(d.lumaMax, diff);
        } else {
            d.chromaMax = std::max(d.chromaMax, diff);
            d.chromaMean += diff;
        }
    }
    d.chromaMean /= double(a.size() - lumaBytes);
    return d;
}

TEST(DewarpI420, GlPassIsTheExactConversion) {
    static pamrix_common::HeadlessGl gl;
    gl.makeCurrent();
    uint32_t seed = 12345;
    for (const auto& [w, h] : {std::pair{4, 2}, std::pair{320, 180}, std::pair{1924, 1082}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        // Noise, so that every rounding and every block's four pixels differ;
        // the texture's rows are bottom-up, the picture's top-down.
        pamrix_media::BgraImage picture;
        picture.width = w;
        picture.height = h;
        picture.pixels.resize(size_t(w) * h * 4);
        for (uint8_t& byte : picture.pixels) {
            seed = seed * 1664525u + 1013904223u;
            byte = uint8_t(seed >> 24);
        }
        std::vector<uint8_t> rgba(picture.pixels.size());
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = &picture.pixels[(size_t(y) * w + x) * 4];
                uint8_t* q = &rgba[(size_t(h - 1 - y) * w + x) * 4];
                q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = 255;
            }
        }
        pamrix_dewarp::YuvPass pass(w, h);
        glBindTexture(GL_TEXTURE_2D, pass.pictureTexture());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        std::vector<uint8_t> i420(size_t(w) * h * 3 / 2, 7);
        pass.endDrawing(i420.data());
        EXPECT_TRUE(i420 == exactI420(picture));
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

TEST(DewarpI420, VideoFramesAreTheConversionOfTheRenderedPictures) {
    struct Case {
        const char* name;
        std::vector<std::string> views; // with the tiling's options
        int width, height;
        bool exact; // converted on the GL side
    };
    const Case cases[] = {
        {"one view", {"--view", "immersive,size=320x180,pan=200,tilt=-30,zoom=0.3"}, 320, 180, true},
        {"2 x 2 tiles",
         {"--tile", "2x2", "--tile-size", "160x90", "--view", "immersive,pan=270,tilt=-25,zoom=0.2", "--view",
          "immersive,pan=90,tilt=-40", "--view", "mercator", "--view", "270,letterbox=3060c0"},
         320,
         180,
         true},
        {"1+3 tiles",
         {"--tile", "1+3", "--tile-size", "96x54", "--view", "immersive,pan=10", "--view", "mercator", "--view",
          "immersive,pan=120,zoom=0.6", "--view", "270"},
         288,
         162,
         true},
        {"a width of 4n + 2", {"--view", "immersive,size=322x180,pan=200,tilt=-30"}, 322, 180, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> args = {recording("short.mp4"), "--frames", "3", "--crf", "0"};
        args.insert(args.end(), c.views.begin(), c.views.end());
        std::vector<std::string> png = args;
        args.insert(args.end(), {"-o", dir / "out.mkv"});
        png.insert(png.end(), {"-o", dir / "f_%d.png"});
        RunResult r = runDewarp(args);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        r = runDewarp(png);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const std::vector<pamrix_media::DecodedFrame> frames = decodeAll(dir / "out.mkv");
        ASSERT_EQ(frames.size(), 3u);
        const size_t lumaBytes = static_cast<size_t>(c.width) * c.height;
        for (int n = 0; n < 3; ++n) {
            SCOPED_TRACE("frame " + std::to_string(n));
            const pamrix_media::BgraImage picture =
                pamrix_media::readPngAsBgra(dir / ("f_" + std::to_string(n) + ".png"));
            ASSERT_EQ(picture.width, c.width);
            ASSERT_EQ(frames[n].width, c.width);
            ASSERT_EQ(frames[n].height, c.height);
            const std::vector<uint8_t> exact = exactI420(picture);
            if (c.exact) {
                // The views drawn into the tool's framebuffer and the
                // library's read-back (rendered upside down, so that it reads
                // top row first) differ by a level at a few pixels, where the
                // rasteriser's rounding falls the other way.
                const Difference d = differenceOf(frames[n].pixels, exact, lumaBytes);
                EXPECT_LE(d.lumaMax, 1);
                EXPECT_LE(d.chromaMax, 1);
                EXPECT_LT(d.differing, frames[n].pixels.size() / 1000);
            } else {
                // FFmpeg's converter of the same picture (what the encoder
                // thread applies) against the exact conversion: luma within
                // its rounding, chroma within its filter's reach at edges.
                EXPECT_TRUE(frames[n].pixels ==
                            pamrix_media::bgraToI420(picture.pixels.data(), c.width, c.height, c.width));
                const Difference d = differenceOf(frames[n].pixels, exact, lumaBytes);
                EXPECT_LE(d.lumaMax, 1);
                EXPECT_LE(d.chromaMax, 3);
                EXPECT_LE(d.chromaMean, 0.25);
            }
        }
    }
}

} // namespace
} // namespace pamrix_tool_test
