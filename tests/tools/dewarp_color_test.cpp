// pamrix-dewarp's colours end to end: recordings made by the sample maker
// tagged BT.709 video range and BT.601 full range (yuvj420p), dewarped with
// the encoding the stream signals (auto). The reference is FFmpeg's own
// conversion of the input frame (ffmpeg -pix_fmt rgb24, which honours the
// tags), shown by the library in the same view from a BGRA context. Where
// that picture is flat, the tool's picture has its colour within the
// encoder's tolerance; with a wrong override it does not.
#include "cli/color_options.h"
#include "common/headless_gl.h"
#include "media/png_file.h"
#include "media/video_reader.h"
#include "pamrix/pamrix.h"
#include "tool_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace pamrix_tool_test {
namespace {

constexpr int kWidth = 432, kHeight = 1340, kViewWidth = 320, kViewHeight = 160;

void check(zelvo_pamrix_result result, const char* call) {
    if (result != ZELVO_PAMRIX_SUCCESS)
        throw std::runtime_error(std::string(call) + " failed: " + std::to_string(result));
}

// The BGRA mosaic in a Mercator view of the library, as pamrix-dewarp
// shows the recording's frame in --view mercator,size=320x160.
std::vector<uint8_t> mercatorOf(const std::string& layout, const std::vector<uint8_t>& bgra) {
    static pamrix_common::HeadlessGl gl;
    gl.makeCurrent();
    int32_t context = 0, stream = 0, view = 0;
    check(zelvo_pamrix_gl_create_context(&context, ZELVO_PAMRIX_STREAM_MIPMAPPED, ZELVO_PAMRIX_FORMAT_BGRA),
          "zelvo_pamrix_gl_create_context");
    std::vector<uint8_t> picture(size_t(kViewWidth) * kViewHeight * 4);
    check(zelvo_pamrix_gl_create_video_stream(context, &stream, layout.c_str(), kWidth, kHeight, 1),
          "zelvo_pamrix_gl_create_video_stream");
    void* planes[3] = {nullptr, nullptr, nullptr};
    check(zelvo_pamrix_gl_get_frame_buffer(stream, &planes[0], &planes[1], &planes[2]),
          "zelvo_pamrix_gl_get_frame_buffer");
    std::copy(bgra.begin(), bgra.end(), static_cast<uint8_t*>(planes[0]));
    check(zelvo_pamrix_gl_release_frame_buffer(stream, planes[0], true), "zelvo_pamrix_gl_release_frame_buffer");
    check(zelvo_pamrix_gl_create_view_generator(context, ZELVO_PAMRIX_VIEW_MERCATOR, &view),
          "zelvo_pamrix_gl_create_view_generator");
    check(zelvo_pamrix_gl_resize_view(view, kViewWidth, kViewHeight), "zelvo_pamrix_gl_resize_view");
    check(zelvo_pamrix_set_letterboxing_color(view, 0, 0, 0), "zelvo_pamrix_set_letterboxing_color");
    check(zelvo_pamrix_gl_render_to_buffer(view, picture.data(), kViewWidth), "zelvo_pamrix_gl_render_to_buffer");
    zelvo_pamrix_gl_delete_context(context);
    return picture;
}

// FFmpeg's conversion of the recording's first frame, as BGRA.
std::vector<uint8_t> ffmpegBgra(const std::string& recordingPath, const TempDir& dir) {
    const std::string raw = dir / "frame.rgb";
    const RunResult r = runProgram("/usr/bin/ffmpeg", {"-v", "error", "-y", "-i", recordingPath, "-frames:v", "1", "-f",
                                                       "rawvideo", "-pix_fmt", "rgb24", raw});
    if (r.exitCode != 0) throw std::runtime_error("ffmpeg failed: " + r.output);
    std::ifstream in(raw, std::ios::binary);
    const std::vector<uint8_t> rgb((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (rgb.size() != size_t(kWidth) * kHeight * 3)
        throw std::runtime_error("ffmpeg wrote " + std::to_string(rgb.size()) + " bytes");
    std::vector<uint8_t> bgra(size_t(kWidth) * kHeight * 4, 255);
    for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i) {
        bgra[4 * i] = rgb[3 * i + 2];
        bgra[4 * i + 1] = rgb[3 * i + 1];
        bgra[4 * i + 2] = rgb[3 * i];
    }
    return bgra;
}

struct Patch {
    int x, y;
    double mean[3];
};

// 7 x 7 windows of the reference picture, every 4 pixels, whose channels
// vary by at most 2 levels: there the views' filtering cannot tell the
// frames apart, only their colours.
std::vector<Patch> flatPatches(const std::vector<uint8_t>& picture) {
    std::vector<Patch> patches;
    for (int y = 3; y < kViewHeight - 3; y += 4)
        for (int x = 3; x < kViewWidth - 3; x += 4) {
            Patch p{x, y, {0, 0, 0}};
            bool flat = true;
            for (int c = 0; c < 3 && flat; ++c) {
                int lo = 255, hi = 0;
                for (int dy = -3; dy <= 3; ++dy)
                    for (int dx = -3; dx <= 3; ++dx) {
                        const int v = picture[(size_t(y + dy) * kViewWidth + size_t(x + dx)) * 4 + size_t(c)];
                        lo = std::min(lo, v);
                        hi = std::max(hi, v);
                        p.mean[c] += v / 49.0;
                    }
                flat = hi - lo <= 2 && hi > 8; // the black letterbox bands are no patch
            }
            if (flat) patches.push_back(p);
        }
    return patches;
}

// The largest difference of a channel's mean over the patches.
double largestDifference(const std::vector<Patch>& patches, const std::vector<uint8_t>& picture) {
    double largest = 0;
    for (const Patch& p : patches)
        for (int c = 0; c < 3; ++c) {
            double mean = 0;
            for (int dy = -3; dy <= 3; ++dy)
                for (int dx = -3; dx <= 3; ++dx)
                    mean += picture[(size_t(p.y + dy) * kViewWidth + size_t(p.x + dx)) * 4 + size_t(c)] / 49.0;
            largest = std::max(largest, std::fabs(mean - p.mean[c]));
        }
    return largest;
}

// What each combination of signal and options converts with.
TEST(ColorOptions, OptionsOverrideTheSignalAndNothingSignalledIsBt601Limited) {
    using pamrix_media::SignalledMatrix;
    using pamrix_media::SignalledRange;
    struct Case {
        const char* matrixOption;
        const char* rangeOption;
        pamrix_media::ColorSignal signal;
        const char* used;
    };
    const Case cases[] = {
        {"auto", "auto", {}, "BT.601 limited range"},
        {"auto", "auto", {SignalledMatrix::Bt709, SignalledRange::Unspecified}, "BT.709 limited range"},
        {"auto", "auto", {SignalledMatrix::Unspecified, SignalledRange::Full}, "BT.601 full range"},
        {"auto", "auto", {SignalledMatrix::Bt2020, SignalledRange::Full}, "BT.2020 full range"},
        {"auto", "auto", {SignalledMatrix::Smpte240m, SignalledRange::Limited}, "SMPTE 240M limited range"},
        {"bt601", "auto", {SignalledMatrix::Bt709, SignalledRange::Full}, "BT.601 full range"},
        {"auto", "limited", {SignalledMatrix::Bt709, SignalledRange::Full}, "BT.709 limited range"},
        {"smpte240m", "full", {}, "SMPTE 240M full range"},
    };
    for (const Case& c : cases) {
        pamrix_cli::ColorOptions options;
        ASSERT_TRUE(pamrix_cli::parseColorMatrix(c.matrixOption, options));
        ASSERT_TRUE(pamrix_cli::parseColorRange(c.rangeOption, options));
        EXPECT_EQ(pamrix_cli::colorEncodingName(pamrix_cli::resolveColorEncoding(options, c.signal)), c.used)
            << c.matrixOption << " " << c.rangeOption;
    }
    pamrix_cli::ColorOptions options;
    EXPECT_FALSE(pamrix_cli::parseColorMatrix("BT709", options));
    EXPECT_FALSE(pamrix_cli::parseColorRange("pc", options));
}

TEST(DewarpColor, AutoConvertsAsFfmpegAndAWrongOverrideVisiblyDoesNot) {
    struct Case {
        const char* name;
        const char* color;
        const char* encoding; // as the summary names it
        std::vector<std::string> wrong;
    };
    const Case cases[] = {
        {"BT.709 limited", "bt709", "BT.709 limited range", {"--color-matrix", "bt601"}},
        {"BT.601 full (yuvj420p)", "full", "BT.601 full range", {"--color-range", "limited"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string sample = dir / "sample.mp4";
        const RunResult made =
            runProgram(PAMRIX_MAKE_SAMPLE, {"--quiet", "--seconds", "0.2", "--fps", "5", "--size", "432x1340",
                                            "--samples", "1", "--color", c.color, sample});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        const std::string view = "mercator,size=" + std::to_string(kViewWidth) + "x" + std::to_string(kViewHeight);
        const RunResult automatic = runDewarp({sample, "--view", view, "--frames", "1", "-o", dir / "auto_%d.png"});
        ASSERT_EQ(automatic.exitCode, 0) << automatic.output;
        EXPECT_NE(automatic.output.find(std::string("colours ") + c.encoding), std::string::npos) << automatic.output;
        std::vector<std::string> wrongArgs = {sample, "--view", view, "--frames", "1", "-o", dir / "wrong_%d.png"};
        wrongArgs.insert(wrongArgs.end(), c.wrong.begin(), c.wrong.end());
        const RunResult wrong = runDewarp(wrongArgs);
        ASSERT_EQ(wrong.exitCode, 0) << wrong.output;

        const std::string layout = pamrix_media::VideoReader(sample).info().layoutTag;
        const std::vector<uint8_t> reference = mercatorOf(layout, ffmpegBgra(sample, dir));
        const std::vector<Patch> patches = flatPatches(reference);
        ASSERT_GE(patches.size(), 20u);
        const double right = largestDifference(patches, pamrix_media::readPngAsBgra(dir / "auto_0.png").pixels);
        const double off = largestDifference(patches, pamrix_media::readPngAsBgra(dir / "wrong_0.png").pixels);
        std::printf("%s: %zu flat patches; auto within %.2f levels of ffmpeg, %s %s off by up to %.1f\n", c.name,
                    patches.size(), right, c.wrong[0].c_str(), c.wrong[1].c_str(), off);
        // FFmpeg's own conversion rounds through fixed point: up to 3 levels.
        EXPECT_LE(right, 3.0);
        EXPECT_GT(off, right + 3.0);
    }
}

} // namespace
} // namespace pamrix_tool_test
