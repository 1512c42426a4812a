// pamrix-dewarp's conversion of its pictures for the encoder: the exact
// BT.601 video-range rounding of every sample, checked against the
// definition on every 8-bit colour (luma) and on every chroma block sum at
// the range's edges and a dense sample inside, and end to end: with
// libx264's lossless mode (--crf 0) the decoded frames are the I420 that the
// tool encoded, which must be the exact conversion of the pictures the same
// options write as PNG files (the library's BGRA read-back). FFmpeg's
// converter of the same pictures is within 1 of it in luma; its bicubic
// chroma filter is within 0.3 on average, up to 10 at sharp edges (tile
// borders) that it reaches across.
#include "dewarp/bgra_to_i420.h"
#include "media/png_file.h"
#include "media/video_writer.h"
#include "tool_harness.h"

#include <gtest/gtest.h>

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
// from the mean of each 2 x 2 block (r4, g4, b4: the block's sums).
uint8_t exactLuma(int64_t r, int64_t g, int64_t b) {
    return uint8_t(16 + roundedQuotient(219 * (299 * r + 587 * g + 114 * b), 1000LL * 255));
}

struct ExactChroma {
    uint8_t cb, cr;
};

ExactChroma exactChroma(int64_t r4, int64_t g4, int64_t b4) {
    return {uint8_t(128 + roundedQuotient(224 * (-299 * r4 - 587 * g4 + 886 * b4), 1772LL * 255 * 4)),
            uint8_t(128 + roundedQuotient(224 * (701 * r4 - 587 * g4 - 114 * b4), 1402LL * 255 * 4))};
}

std::vector<uint8_t> exactI420(const pamrix_media::BgraImage& image) {
    const int w = image.width, h = image.height;
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3 / 2);
    const auto px = [&](int x, int y, int c) -> int64_t {
        return image.pixels[(static_cast<size_t>(y) * w + x) * 4 + c];
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out[static_cast<size_t>(y) * w + x] = exactLuma(px(x, y, 2), px(x, y, 1), px(x, y, 0));
    uint8_t* cb = out.data() + static_cast<size_t>(w) * h;
    uint8_t* cr = cb + static_cast<size_t>(w / 2) * (h / 2);
    for (int y = 0; y < h / 2; ++y) {
        for (int x = 0; x < w / 2; ++x) {
            int64_t s[3] = {0, 0, 0}; // sums of B, G, R over the block
            for (int c = 0; c < 3; ++c)
                s[c] = px(2 * x, 2 * y, c) + px(2 * x + 1, 2 * y, c) + px(2 * x, 2 * y + 1, c) +
                       px(2 * x + 1, 2 * y + 1, c);
            const ExactChroma chroma = exactChroma(s[2], s[1], s[0]);
            cb[static_cast<size_t>(y) * (w / 2) + x] = chroma.cb;
            cr[static_cast<size_t>(y) * (w / 2) + x] = chroma.cr;
        }
    }
    return out;
}

struct Difference {
    int lumaMax = 0, chromaMax = 0;
    double chromaMean = 0.0;
};

Difference differenceOf(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t lumaBytes) {
    Difference d;
    for (size_t i = 0; i < a.size(); ++i) {
        const int diff = std::abs(int(a[i]) - int(b[i]));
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

TEST(DewarpI420, EverySampleIsTheExactRounding) {
    int lumaMismatches = 0;
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) lumaMismatches += pamrix_dewarp::lumaOf(r, g, b) != exactLuma(r, g, b);
    EXPECT_EQ(lumaMismatches, 0);
    // Chroma from block sums (0..1020 each): every pair of two components
    // with the third at the edges and the middle of its range, and noise.
    int chromaMismatches = 0;
    const auto check = [&](int r4, int g4, int b4) {
        const ExactChroma exact = exactChroma(r4, g4, b4);
        chromaMismatches += pamrix_dewarp::cbOfSums(r4, g4, b4) != exact.cb;
        chromaMismatches += pamrix_dewarp::crOfSums(r4, g4, b4) != exact.cr;
    };
    for (int u = 0; u <= 1020; ++u) {
        for (int v = 0; v <= 1020; ++v) {
            for (int w : {0, 1, 509, 510, 511, 1019, 1020}) {
                check(u, v, w);
                check(u, w, v);
                check(w, u, v);
            }
        }
    }
    uint32_t seed = 1;
    for (int i = 0; i < 1000000; ++i) {
        int c[3];
        for (int& value : c) {
            seed = seed * 1664525u + 1013904223u;
            value = int((seed >> 8) % 1021);
        }
        check(c[0], c[1], c[2]);
    }
    EXPECT_EQ(chromaMismatches, 0);
}

TEST(DewarpI420, VideoFramesAreTheConversionOfTheRenderedPictures) {
    struct Case {
        const char* name;
        std::vector<std::string> views; // with the tiling's options
        int width, height;
    };
    const Case cases[] = {
        {"one view", {"--view", "immersive,size=320x180,pan=200,tilt=-30,zoom=0.3"}, 320, 180},
        {"2 x 2 tiles",
         {"--tile", "2x2", "--tile-size", "160x90", "--view", "immersive,pan=270,tilt=-25,zoom=0.2", "--view",
          "immersive,pan=90,tilt=-40", "--view", "mercator", "--view", "270,letterbox=3060c0"},
         320,
         180},
        {"1+3 tiles",
         {"--tile", "1+3", "--tile-size", "96x54", "--view", "immersive,pan=10", "--view", "mercator", "--view",
          "immersive,pan=120,zoom=0.6", "--view", "270"},
         288,
         162},
        {"a width of 4n + 2", {"--view", "immersive,size=322x182,pan=200,tilt=-30"}, 322, 182},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> args = {recording("short.mp4"), "--frames", "5", "--crf", "0"};
        args.insert(args.end(), c.views.begin(), c.views.end());
        std::vector<std::string> png = args;
        args.insert(args.end(), {"-o", dir / "out.mkv"});
        png.insert(png.end(), {"-o", dir / "f_%d.png"});
        RunResult r = runDewarp(args);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        r = runDewarp(png);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const std::vector<pamrix_media::DecodedFrame> frames = decodeAll(dir / "out.mkv");
        ASSERT_EQ(frames.size(), 5u);
        const size_t lumaBytes = static_cast<size_t>(c.width) * c.height;
        // The GL threads take alternate frames: each frame is its own, so
        // a frame out of order would not match.
        std::vector<uint8_t> previous;
        for (int n = 0; n < 5; ++n) {
            SCOPED_TRACE("frame " + std::to_string(n));
            const pamrix_media::BgraImage picture =
                pamrix_media::readPngAsBgra(dir / ("f_" + std::to_string(n) + ".png"));
            ASSERT_EQ(picture.width, c.width);
            ASSERT_EQ(frames[n].width, c.width);
            ASSERT_EQ(frames[n].height, c.height);
            const std::vector<uint8_t> exact = exactI420(picture);
            EXPECT_FALSE(exact == previous);
            previous = exact;
            EXPECT_TRUE(frames[n].pixels == exact);
            const Difference d = differenceOf(
                pamrix_media::bgraToI420(picture.pixels.data(), c.width, c.height, c.width), exact, lumaBytes);
            EXPECT_LE(d.lumaMax, 1);
            EXPECT_LE(d.chromaMax, 12);
            EXPECT_LE(d.chromaMean, 0.3);
        }
    }
}

} // namespace
} // namespace pamrix_tool_test
