// The colour encoding of a context: the two exports (defaults, round trips,
// refused values that change nothing, BGRA contexts) and the pixels of every
// view kind against the double-precision reference of
// support/ycbcr_reference.h, for a table of YCbCr samples under each matrix
// and range, laid flat on every facet, through each way a context stores its
// cube (cube maps with planar or interleaved chroma, face textures).
#include "pamrix/pamrix.h"

#include "context/cube_store.h"
#include "platform/gl.h"
#include "support/api_fixtures.h"
#include "support/coded_frame.h"
#include "support/gl_test_context.h"
#include "support/stream_fixture.h"
#include "support/ycbcr_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace pamrix_test;

uint32_t matrixOf(int32_t context, bool* fullRange = nullptr) {
    uint32_t matrix = 99;
    bool full = true;
    EXPECT_EQ(zelvo_pamrix_get_color_encoding(context, &matrix, &full), ZELVO_PAMRIX_SUCCESS);
    if (fullRange != nullptr) *fullRange = full;
    return matrix;
}

TEST(ColorEncodingTest, SetValuesReadBackAndRefusedOnesChangeNothing) {
    drainGlErrors();
    ScopedContext context(1);
    bool full = true;
    EXPECT_EQ(matrixOf(context.id, &full), ZELVO_PAMRIX_COLOR_MATRIX_BT601);
    EXPECT_FALSE(full);

    struct Case {
        uint32_t matrix;
        bool fullRange;
        zelvo_pamrix_result result;
    };
    const Case cases[] = {
        {ZELVO_PAMRIX_COLOR_MATRIX_BT709, true, ZELVO_PAMRIX_SUCCESS},
        {4, false, ZELVO_PAMRIX_INVALID_ARGUMENT},
        {ZELVO_PAMRIX_COLOR_MATRIX_BT2020, false, ZELVO_PAMRIX_SUCCESS},
        {UINT32_MAX, true, ZELVO_PAMRIX_INVALID_ARGUMENT},
        {ZELVO_PAMRIX_COLOR_MATRIX_SMPTE240M, true, ZELVO_PAMRIX_SUCCESS},
        {ZELVO_PAMRIX_COLOR_MATRIX_BT601, false, ZELVO_PAMRIX_SUCCESS},
    };
    uint32_t matrix = ZELVO_PAMRIX_COLOR_MATRIX_BT601;
    bool fullRange = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.matrix) + (c.fullRange ? " full" : " video"));
        ASSERT_EQ(zelvo_pamrix_set_color_encoding(context.id, c.matrix, c.fullRange), c.result);
        if (c.result == ZELVO_PAMRIX_SUCCESS) {
            matrix = c.matrix;
            fullRange = c.fullRange;
        } else {
            EXPECT_NE(lastError(context.id).find("matrix must be one of"), std::string::npos);
        }
        EXPECT_EQ(matrixOf(context.id, &full), matrix);
        EXPECT_EQ(full, fullRange);
    }

    uint32_t untouched = 77;
    bool flag = true;
    EXPECT_EQ(zelvo_pamrix_get_color_encoding(context.id, nullptr, &flag), ZELVO_PAMRIX_INVALID_ARGUMENT);
    EXPECT_NE(lastError(context.id).find("pMatrix"), std::string::npos);
    EXPECT_EQ(zelvo_pamrix_get_color_encoding(context.id, &untouched, nullptr), ZELVO_PAMRIX_INVALID_ARGUMENT);
    EXPECT_NE(lastError(context.id).find("pFullRange"), std::string::npos);
    EXPECT_EQ(untouched, 77u);
    EXPECT_TRUE(flag);

    const int32_t unknown = context.id + 1000;
    EXPECT_EQ(zelvo_pamrix_set_color_encoding(unknown, 0, false), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    EXPECT_EQ(zelvo_pamrix_get_color_encoding(unknown, &untouched, &flag), ZELVO_PAMRIX_UNKNOWN_HANDLE);
}

// A BGRA context takes the encoding and draws exactly as without it.
TEST(ColorEncodingTest, BgraContextsIgnoreTheEncoding) {
    drainGlErrors();
    ScopedContext context(0);
    const CodedCube cube = makeCodedCube(32);
    const int32_t stream = showCodedCube(context.id, cube);
    ASSERT_NE(stream, 0);
    {
        ApiView view(context.id, kMercator, 64, 32);
        const std::vector<uint8_t> before = renderView(view.id, 64, 32);
        ASSERT_EQ(zelvo_pamrix_set_color_encoding(context.id, ZELVO_PAMRIX_COLOR_MATRIX_BT709, true),
                  ZELVO_PAMRIX_SUCCESS);
        EXPECT_EQ(matrixOf(context.id), ZELVO_PAMRIX_COLOR_MATRIX_BT709);
        EXPECT_EQ(renderView(view.id, 64, 32), before);
    }
    zelvo_pamrix_gl_delete_video_stream(stream);
}

constexpr int kSide = 64, kWidth = 48, kHeight = 24;

// The ways a context stores its I420 cube, each forced on this machine.
struct PathCase {
    const char* name;
    zelvo::pamrix::UploadPaths paths;
};
const PathCase kPaths[] = {
    {"PlanarCubeMaps", {false, false, false}},
    {"InterleavedChromaCubeMaps", {false, false, true}},
    {"FaceTextures", {true, false, false}},
};

// One picture of each view kind, and which of its pixels show the camera's
// picture: those that differ between two flat frames of very different
// colours (the others are letterbox bands and the fixed black regions).
// Checked are the picture pixels that show a flat frame as a flat colour:
// all of them through cube maps; through face textures, whose filtering
// mixes a face's luma and chroma rows next to its seams, those away from the
// seams.
struct ViewUnderTest {
    uint32_t type;
    const char* name;
    std::vector<bool> picture, checked;
    std::vector<uint8_t> background;
};

class ColorPixelTest : public ::testing::TestWithParam<size_t> {};

TEST_P(ColorPixelTest, EveryPicturePixelOfEveryViewKindIsTheReference) {
    drainGlErrors();
    const PathCase& path = kPaths[GetParam()];
    const bool faceTextures = path.paths.faceTextures;
    zelvo::pamrix::testseam::setUploadPathsOverride(&path.paths);
    ScopedContext context(1);
    zelvo::pamrix::testseam::setUploadPathsOverride(nullptr);
    const CodedCube cube = makeCodedCube(kSide);
    ApiStream stream(context.id, cube.layout.c_str(), cube.width, cube.height);
    ASSERT_EQ(context.impl().useCubeMaps(), !faceTextures);

    std::vector<ViewUnderTest> views = {{kImmersive, "immersive", {}, {}, {}},
                                        {kMercator, "mercator", {}, {}, {}},
                                        {kOptimized270, "optimized 270", {}, {}, {}}};
    std::vector<std::unique_ptr<ApiView>> handles;
    const uint8_t light[3] = {220, 100, 90}, dark[3] = {30, 200, 160};
    for (ViewUnderTest& v : views) handles.push_back(std::make_unique<ApiView>(context.id, v.type, kWidth, kHeight));
    pushUniformFrame(stream.id, true, cube.width, cube.height, light);
    for (size_t i = 0; i < views.size(); ++i) views[i].background = renderView(handles[i]->id, kWidth, kHeight);
    pushUniformFrame(stream.id, true, cube.width, cube.height, dark);
    for (size_t i = 0; i < views.size(); ++i) {
        const std::vector<uint8_t> other = renderView(handles[i]->id, kWidth, kHeight);
        size_t shown = 0;
        for (size_t p = 0; p < other.size(); p += 4) {
            const bool differs = other[p] != views[i].background[p] || other[p + 1] != views[i].background[p + 1] ||
                                 other[p + 2] != views[i].background[p + 2];
            views[i].picture.push_back(differs);
            shown += differs ? 1 : 0;
        }
        // The sphere fills the immersive view and fits the 2:1 Mercator view
        // exactly; the 270 panorama shows it in well over a third of its area.
        const size_t all = size_t(kWidth) * kHeight;
        if (views[i].type != kOptimized270) {
            EXPECT_EQ(shown, all) << views[i].name;
        }
        EXPECT_GT(shown, all / 3) << views[i].name;
    }

    // A probe of different planes whose colour clamps in no channel finds the
    // pixels that mix them.
    const uint8_t probe[3] = {100, 110, 170};
    pushUniformFrame(stream.id, true, cube.width, cube.height, probe);
    for (size_t i = 0; i < views.size(); ++i) {
        const std::vector<uint8_t> image = renderView(handles[i]->id, kWidth, kHeight);
        std::map<uint32_t, size_t> colours;
        auto colourAt = [&](size_t p) {
            return uint32_t(image[p]) | uint32_t(image[p + 1]) << 8 | uint32_t(image[p + 2]) << 16;
        };
        for (size_t p = 0; p < image.size(); p += 4)
            if (views[i].picture[p / 4]) ++colours[colourAt(p)];
        uint32_t flat = 0;
        size_t most = 0;
        for (const auto& [colour, count] : colours)
            if (count > most) flat = colour, most = count;
        size_t picture = 0;
        for (size_t p = 0; p < image.size(); p += 4) {
            views[i].checked.push_back(views[i].picture[p / 4] && colourAt(p) == flat);
            picture += views[i].picture[p / 4] ? 1 : 0;
        }
        if (faceTextures) {
            EXPECT_GT(most, picture * 3 / 4) << views[i].name;
        } else {
            EXPECT_EQ(most, picture) << views[i].name;
        }
    }

    // Each sample is uploaded once and rendered under every encoding: the
    // encoding applies from the next render, without a new frame.
    for (bool fullRange : {false, true}) {
        for (const ColorMatrixCase& tableMatrix : colorMatrices()) {
            for (const ColorCase& sample : colorTable(tableMatrix, fullRange)) {
                const uint8_t values[3] = {sample.sample.y, sample.sample.cb, sample.sample.cr};
                pushUniformFrame(stream.id, true, cube.width, cube.height, values);
                for (const ColorMatrixCase& matrix : colorMatrices()) {
                    ASSERT_EQ(zelvo_pamrix_set_color_encoding(context.id, matrix.matrix, fullRange),
                              ZELVO_PAMRIX_SUCCESS);
                    const Rgb expected = referenceRgb(sample.sample, matrix, fullRange);
                    for (size_t i = 0; i < views.size(); ++i) {
                        SCOPED_TRACE(std::string(views[i].name) + ", " + tableMatrix.name + " " + sample.name + " (" +
                                     std::to_string(sample.sample.y) + ", " + std::to_string(sample.sample.cb) + ", " +
                                     std::to_string(sample.sample.cr) + ") as " + matrix.name +
                                     (fullRange ? " full range" : " video range"));
                        const std::vector<uint8_t> image = renderView(handles[i]->id, kWidth, kHeight);
                        int worst = 0, wrongOutside = 0;
                        double worstError = 0;
                        for (size_t p = 0; p < image.size(); p += 4) {
                            if (!views[i].picture[p / 4]) {
                                for (int c = 0; c < 4; ++c)
                                    wrongOutside += image[p + c] != views[i].background[p + c] ? 1 : 0;
                                continue;
                            }
                            if (!views[i].checked[p / 4]) continue;
                            const double want[3] = {expected.b * 255, expected.g * 255, expected.r * 255};
                            for (int c = 0; c < 3; ++c) {
                                const double error = std::fabs(image[p + c] - want[c]);
                                if (error > worstError) worstError = error;
                            }
                            worst = std::max(worst, 255 - int(image[p + 3]));
                        }
                        EXPECT_LE(worstError, 1.0);
                        EXPECT_EQ(worst, 0) << "alpha below 255";
                        EXPECT_EQ(wrongOutside, 0);
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, ColorPixelTest, ::testing::Range(size_t(0), std::size(kPaths)),
                         [](const ::testing::TestParamInfo<size_t>& info) { return kPaths[info.param].name; });

} // namespace
