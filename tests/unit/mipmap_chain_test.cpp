// Mip levels built on the CPU hold what the driver's glGenerateMipmap would
// have made of the same level 0, for whole-face facets, facets that cover
// part of a face, and a change from one to the other; a render builds the
// faces and levels it samples, and one that only magnifies filters level 0
// alone with the pixels of the mipmapped filter.
#include "pamrix/pamrix.h"

#include "context/context_impl.h"
#include "context/mipmap_chain.h"
#include "support/gl_test_context.h"
#include "support/stream_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zelvo::pamrix;
using pamrix_test::ScopedContext;

std::vector<uint8_t> readLevel(GLenum face, GLint level, GLenum format, GLenum type, size_t bytes) {
    std::vector<uint8_t> texels(bytes);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glGetTexImage(face, level, format, type, texels.data());
    return texels;
}

// The largest difference between the context's levels of one plane and
// those glGenerateMipmap builds from the context's own level 0.
int largestDifferenceFromDriver(const ContextImpl& context, size_t plane) {
    const GLuint texture = context.cubeTexture(plane);
    const uint32_t side = plane == 0 ? context.textureCubeSideLength() : context.textureCubeSideLength() / 2;
    // Interleaved chroma: plane 1's cube holds Cb and Cr.
    const bool pair = plane == 1 && context.interleavedChroma();
    const size_t bpt = pair ? 2 : context.bytesPerSample();
    const GLenum format = pair ? GLenum(GL_RG) : context.sampleFormat();
    const GLint internalFormat = pair ? GLint(GL_RG8) : GLint(context.internalSampleFormat());
    GLuint reference = 0;
    glGenTextures(1, &reference);
    int largest = 0;
    for (size_t face = 0; face < 6; ++face) {
        glBindTexture(GL_TEXTURE_CUBE_MAP, texture);
        const auto base =
            readLevel(_glCubeFaceID[face], 0, format, context.sampleDataType(), size_t(side) * side * bpt);
        glBindTexture(GL_TEXTURE_CUBE_MAP, reference);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(_glCubeFaceID[face], 0, internalFormat, GLsizei(side), GLsizei(side), 0, format,
                     context.sampleDataType(), base.data());
    }
    glBindTexture(GL_TEXTURE_CUBE_MAP, reference);
    glGenerateMipmap(GL_TEXTURE_CUBE_MAP);
    for (size_t face = 0; face < 6; ++face) {
        for (uint32_t s = side / 2, level = 1; s >= 1; s /= 2, ++level) {
            const size_t bytes = size_t(s) * s * bpt;
            glBindTexture(GL_TEXTURE_CUBE_MAP, reference);
            const auto expected = readLevel(_glCubeFaceID[face], GLint(level), format, context.sampleDataType(), bytes);
            glBindTexture(GL_TEXTURE_CUBE_MAP, texture);
            const auto actual = readLevel(_glCubeFaceID[face], GLint(level), format, context.sampleDataType(), bytes);
            for (size_t i = 0; i < bytes; ++i) largest = std::max(largest, std::abs(int(actual[i]) - int(expected[i])));
        }
    }
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    glDeleteTextures(1, &reference);
    return largest;
}

struct ChainCase {
    const char* name;
    uint32_t i420;
    std::vector<const char*> layouts; // announced one after the other, a frame each
    uint64_t width, height;
    // The stream's one buffer written again, released without upload, before
    // the render: the levels then come from the texture's level 0.
    bool rewrittenBeforeRender = false;
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

// Contexts made while it lives take the renderer's paths with the changes
// given; by default they build their mip levels on the CPU.
class PathsOverride {
public:
    explicit PathsOverride(uint32_t i420, bool cpuMipmaps = true, bool levelZeroFiltering = true) {
        zelvo::pamrix::UploadPaths paths =
            zelvo::pamrix::chooseUploadPaths(reinterpret_cast<const char*>(glGetString(GL_RENDERER)), i420 == 1);
        paths.cpuMipmaps = cpuMipmaps;
        paths.levelZeroFiltering = levelZeroFiltering;
        zelvo::pamrix::testseam::setUploadPathsOverride(&paths);
    }
    ~PathsOverride() { zelvo::pamrix::testseam::setUploadPathsOverride(nullptr); }
    PathsOverride(const PathsOverride&) = delete;
    PathsOverride& operator=(const PathsOverride&) = delete;
};
using CpuMipmaps = PathsOverride;

class MipmapChainTest : public ::testing::TestWithParam<ChainCase> {
protected:
    void SetUp() override { pamrix_test::drainGlErrors(); }
};

TEST_P(MipmapChainTest, LevelsMatchTheDriversWithinFourSteps) {
    const ChainCase& c = GetParam();
    const CpuMipmaps cpu(c.i420);
    ScopedContext context(c.i420, 0);
    ContextImpl& impl = context.impl();
    int32_t stream = 0;
    ASSERT_EQ(zelvo_pamrix_gl_create_video_stream(context.id, &stream, c.layouts[0], c.width, c.height, 1),
              ZELVO_PAMRIX_SUCCESS)
        << pamrix_test::lastError(context.id);
    ASSERT_TRUE(impl.cpuMipmaps());
    int32_t view = 0;
    // A panorama samples every face, so the render builds every face's levels.
    ASSERT_EQ(zelvo_pamrix_gl_create_view_generator(context.id, 1, &view), ZELVO_PAMRIX_SUCCESS);
    std::vector<uint8_t> pixels(16 * 16 * 4);
    uint8_t salt = 0;
    for (const char* layout : c.layouts) {
        SCOPED_TRACE(layout);
        ASSERT_EQ(zelvo_pamrix_gl_update_stream_layout(stream, layout, c.width, c.height), ZELVO_PAMRIX_SUCCESS);
        auto frame = pamrix_test::patternFrame(c.width, c.height, c.i420 == 1);
        for (auto& plane : frame)
            for (auto& b : plane) b = uint8_t(b + salt);
        salt = uint8_t(salt + 77);
        pamrix_test::pushFrame(stream, frame);
        if (c.rewrittenBeforeRender) {
            for (auto& plane : frame)
                for (auto& b : plane) b = uint8_t(b * 7 + 19);
            pamrix_test::pushFrame(stream, frame, false);
        }
        // The render binds the textures and so brings the levels up to date.
        ASSERT_EQ(zelvo_pamrix_gl_render_to_buffer(view, pixels.data(), 1), ZELVO_PAMRIX_SUCCESS);
        for (size_t plane = 0; plane < impl.numPlanes(); ++plane) {
            SCOPED_TRACE(plane);
            if (plane == 2 && impl.interleavedChroma()) continue; // compared with plane 1
            EXPECT_LE(largestDifferenceFromDriver(impl, plane), 4);
        }
    }
    zelvo_pamrix_gl_delete_view_generator(view);
    zelvo_pamrix_gl_delete_video_stream(stream);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Six whole faces stacked; the same camera with each facet on the lower part
// of its face from an odd row on (the rest of the face stays black); faces
// of 70 texels, whose levels 35 -> 17 do not halve exactly; a change
// from whole faces to half faces and back; and whole faces whose frame the
// stream no longer keeps when the render samples them.
constexpr const char* kWholeFaces =
    "v1.0,6,1,0,0,1,0.16666667,0,0,1,1,2,0,0.16666667,1,0.16666667,0,0,1,1,3,0,0.33333334,1,0.16666667,0,0,1,1,"
    "4,0,0.5,1,0.16666667,0,0,1,1,5,0,0.66666669,1,0.16666667,0,0,1,1,6,0,0.83333331,1,0.16666667,0,0,1,1";
constexpr const char* kLowerParts =
    "v1.0,6,1,0,0,1,0.16666667,0,0.3,1,0.7,2,0,0.16666667,1,0.16666667,0,0.3,1,0.7,3,0,0.33333334,1,0.16666667,0,0.3,"
    "1,0.7,4,0,0.5,1,0.16666667,0,0.3,1,0.7,5,0,0.66666669,1,0.16666667,0,0.3,1,0.7,6,0,0.83333331,1,0.16666667,0,"
    "0.3,1,0.7";

// The left half of each sensor on the right half of its face: the cube keeps
// the side of kWholeFaces, so that the left halves stay from before.
constexpr const char* kRightHalves =
    "v1.0,6,1,0,0,0.5,0.16666667,0.5,0,0.5,1,2,0,0.16666667,0.5,0.16666667,0.5,0,0.5,1,3,0,0.33333334,0.5,"
    "0.16666667,0.5,0,0.5,1,4,0,0.5,0.5,0.16666667,0.5,0,0.5,1,5,0,0.66666669,0.5,0.16666667,0.5,0,0.5,1,6,0,"
    "0.83333331,0.5,0.16666667,0.5,0,0.5,1";

INSTANTIATE_TEST_SUITE_P(
    Layouts, MipmapChainTest,
    ::testing::Values(ChainCase{"I420WholeFaces", 1, {kWholeFaces}, 64, 384},
                      ChainCase{"BgraWholeFaces", 0, {kWholeFaces}, 64, 384},
                      ChainCase{"I420OddSides", 1, {kWholeFaces}, 70, 420},
                      ChainCase{"I420PartOfEachFace", 1, {kLowerParts}, 64, 269},
                      ChainCase{"BgraPartOfEachFace", 0, {kLowerParts}, 64, 269},
                      ChainCase{"I420WholeThenPart", 1, {kWholeFaces, kRightHalves, kWholeFaces}, 64, 384},
                      ChainCase{"BgraWholeThenPart", 0, {kWholeFaces, kRightHalves}, 64, 384},
                      ChainCase{"I420RewrittenBeforeRender", 1, {kWholeFaces}, 64, 384, true},
                      ChainCase{"BgraOddSidesRewrittenBeforeRender", 0, {kWholeFaces}, 70, 420, true}),
    [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

// An immersive view brings only the faces and levels it samples up to date;
// a face it does not sample keeps its levels until a render turns towards
// it, and a level it does not reach until a render zooms out far enough,
// which then shows what a context that built everything shows.
struct Pose {
    float pan, tilt, zoom = 0.0f;
};

std::vector<uint8_t> renderAt(int32_t view, Pose pose, int32_t width, int32_t height) {
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    EXPECT_EQ(zelvo_pamrix_set_zoom(view, pose.zoom), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(zelvo_pamrix_set_view_angle(view, pose.pan, pose.tilt), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(zelvo_pamrix_gl_render_to_buffer(view, pixels.data(), width), ZELVO_PAMRIX_SUCCESS);
    return pixels;
}

std::vector<uint8_t> levelOne(const ContextImpl& context, size_t face) {
    glBindTexture(GL_TEXTURE_CUBE_MAP, context.cubeTexture(0));
    const uint32_t side = context.textureCubeSideLength() / 2;
    auto texels = readLevel(_glCubeFaceID[face], 1, context.sampleFormat(), context.sampleDataType(),
                            size_t(side) * side * context.bytesPerSample());
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    return texels;
}

class SampledFacesTest : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override { pamrix_test::drainGlErrors(); }
};

TEST_P(SampledFacesTest, UnsampledFacesWaitAndThenMatchAFullBuild) {
    const uint32_t i420 = GetParam();
    constexpr int32_t kWidth = 40, kHeight = 24; // small: the faces are minified
    constexpr Pose kFront{0.0f, 0.0f}, kFrontZoomedIn{0.0f, 0.0f, 0.9f}, kBackAndUp{3.0f, 0.7f};
    constexpr size_t kBackFace = 2; // -Z, which a view towards +Z does not sample
    const auto first = pamrix_test::patternFrame(64, 384, i420 == 1);
    auto second = first;
    for (auto& plane : second)
        for (auto& b : plane) b = uint8_t(b * 3 + 41);

    const CpuMipmaps cpu(i420);
    ScopedContext lazy(i420, 0), full(i420, 0);
    int32_t lazyStream = 0, fullStream = 0, lazyView = 0, fullView = 0;
    ASSERT_EQ(zelvo_pamrix_gl_create_video_stream(lazy.id, &lazyStream, kWholeFaces, 64, 384, 1), ZELVO_PAMRIX_SUCCESS);
    ASSERT_EQ(zelvo_pamrix_gl_create_video_stream(full.id, &fullStream, kWholeFaces, 64, 384, 1), ZELVO_PAMRIX_SUCCESS);
    ASSERT_TRUE(lazy.impl().cpuMipmaps() && full.impl().cpuMipmaps());
    for (auto [context, view] : {std::pair{lazy.id, &lazyView}, std::pair{full.id, &fullView}}) {
        ASSERT_EQ(zelvo_pamrix_gl_create_view_generator(context, 0, view), ZELVO_PAMRIX_SUCCESS);
        ASSERT_EQ(zelvo_pamrix_gl_resize_view(*view, kWidth, kHeight), ZELVO_PAMRIX_SUCCESS);
    }

    // The lazy context shows the first frame towards +Z, then gets the second.
    pamrix_test::pushFrame(lazyStream, first);
    renderAt(lazyView, kFront, kWidth, kHeight);
    const auto firstBackLevel = levelOne(lazy.impl(), kBackFace);
    pamrix_test::pushFrame(lazyStream, second);
    // Zoomed in, the view magnifies: level 1 (made during the upload) is the
    // highest it needs, the smaller levels keep the first frame.
    renderAt(lazyView, kFrontZoomedIn, kWidth, kHeight);
    const uint32_t smallSide = lazy.impl().textureCubeSideLength() / 8;
    auto levelThree = [&](const ContextImpl& context) {
        glBindTexture(GL_TEXTURE_CUBE_MAP, context.cubeTexture(0));
        auto texels = readLevel(_glCubeFaceID[3], 3, context.sampleFormat(), context.sampleDataType(),
                                size_t(smallSide) * smallSide * context.bytesPerSample());
        glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
        return texels;
    };
    const auto firstFrontLevelThree = levelThree(lazy.impl());
    // The full context builds everything of the second frame (its first
    // upload, before any render, reduces every face, and its first render
    // samples every level).
    pamrix_test::pushFrame(fullStream, second);
    const auto expectedFront = renderAt(fullView, kFront, kWidth, kHeight);
    const auto secondFrontLevelOne = levelOne(full.impl(), 3);
    ASSERT_NE(levelThree(full.impl()), firstFrontLevelThree) << "the frames must differ on the front face";
    EXPECT_EQ(renderAt(lazyView, kFront, kWidth, kHeight), expectedFront);
    EXPECT_EQ(levelThree(lazy.impl()), levelThree(full.impl()));
    const auto expected = renderAt(fullView, kBackAndUp, kWidth, kHeight);
    const auto secondBackLevel = levelOne(full.impl(), kBackFace);
    ASSERT_NE(firstBackLevel, secondBackLevel) << "the frames must differ on the back face";
    EXPECT_EQ(levelOne(lazy.impl(), kBackFace), firstBackLevel) << "the back face was rebuilt without being sampled";

    // Turned towards the back, the lazy context reads level 0 back and builds
    // the back face's levels from it.
    EXPECT_EQ(renderAt(lazyView, kBackAndUp, kWidth, kHeight), expected);
    EXPECT_EQ(levelOne(lazy.impl(), kBackFace), secondBackLevel);

    // After renders that only magnified, a frame's upload makes no level 1;
    // zoomed out again, the view gets its levels from the texture.
    auto third = second;
    for (auto& plane : third)
        for (auto& b : plane) b = uint8_t(b * 5 + 3);
    pamrix_test::pushFrame(lazyStream, third);
    renderAt(lazyView, kFrontZoomedIn, kWidth, kHeight);
    pamrix_test::pushFrame(lazyStream, third);
    pamrix_test::pushFrame(fullStream, third);
    EXPECT_EQ(levelOne(lazy.impl(), 3), secondFrontLevelOne) << "a magnified view needs no level 1";
    EXPECT_EQ(renderAt(lazyView, kFront, kWidth, kHeight), renderAt(fullView, kFront, kWidth, kHeight));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    for (int32_t view : {lazyView, fullView}) zelvo_pamrix_gl_delete_view_generator(view);
    zelvo_pamrix_gl_delete_video_stream(lazyStream);
    zelvo_pamrix_gl_delete_video_stream(fullStream);
}

INSTANTIATE_TEST_SUITE_P(Formats, SampledFacesTest, ::testing::Values(1u, 0u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return std::string(info.param == 1 ? "I420" : "Bgra");
                         });

TEST(MipmapReduction, HalvingIsTheRoundedMeanOfEachBlock) {
    // 4 x 4 single-channel texels to 2 x 2, rows 5 bytes apart.
    const uint8_t src[4 * 5] = {0, 1, 2, 3, 99, 4, 5, 6, 7, 99, 255, 255, 0, 0, 99, 255, 254, 1, 0, 99};
    uint8_t dst[4] = {};
    uint32_t index[2], weight[2];
    reduceLevel(src, 4, 5, dst, 2, 1, index, weight);
    EXPECT_EQ(std::vector<uint8_t>(dst, dst + 4), (std::vector<uint8_t>{3, 5, 255, 0}));
}

TEST(MipmapReduction, TwoChannelHalvingReducesEachChannelAlone) {
    // The single-channel texels above as the first channel, their inverse as
    // the second.
    const uint8_t one[4 * 4] = {0, 1, 2, 3, 4, 5, 6, 7, 255, 255, 0, 0, 255, 254, 1, 0};
    uint8_t two[4 * 4 * 2];
    for (size_t i = 0; i < 16; ++i) two[2 * i] = one[i], two[2 * i + 1] = uint8_t(255 - one[i]);
    uint8_t dst[2 * 2 * 2] = {};
    uint32_t index[2], weight[2];
    reduceLevel(two, 4, 8, dst, 2, 2, index, weight);
    EXPECT_EQ(std::vector<uint8_t>(dst, dst + 8), (std::vector<uint8_t>{3, 253, 5, 251, 255, 0, 0, 255}));

    // Wider rows take the vector path: each channel as the single-channel
    // reduction of that channel alone.
    constexpr uint32_t side = 38;
    std::vector<uint8_t> pairs(side * side * 2), first(side * side), second(side * side);
    for (size_t i = 0; i < first.size(); ++i) {
        first[i] = uint8_t(i * 37 + (i >> 3) * 101), second[i] = uint8_t(i * 53 + 7);
        pairs[2 * i] = first[i], pairs[2 * i + 1] = second[i];
    }
    std::vector<uint8_t> pairOut(side * side / 2), firstOut(side * side / 4), secondOut(side * side / 4);
    std::vector<uint32_t> idx(side), wt(side);
    reduceLevel(pairs.data(), side, side * 2, pairOut.data(), side / 2, 2, idx.data(), wt.data());
    reduceLevel(first.data(), side, side, firstOut.data(), side / 2, 1, idx.data(), wt.data());
    reduceLevel(second.data(), side, side, secondOut.data(), side / 2, 1, idx.data(), wt.data());
    for (size_t i = 0; i < firstOut.size(); ++i) {
        ASSERT_EQ(pairOut[2 * i], firstOut[i]) << i;
        ASSERT_EQ(pairOut[2 * i + 1], secondOut[i]) << i;
    }
}

// A render in which every pixel magnifies filters level 0 alone and leaves
// the levels to a render that minifies, which builds those it samples: its
// pixels are those of a context that has built every level and always
// samples through them, whichever way the levels are built and with or
// without seamless filtering, as the view turns to a face's middle, an edge
// and a corner, zooms out and in, across frames.
struct FilterCase {
    const char* name;
    uint32_t i420;
    bool cpuMipmaps, seamless;
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class LevelZeroFilteringTest : public ::testing::TestWithParam<FilterCase> {
protected:
    void SetUp() override { pamrix_test::drainGlErrors(); }
    void TearDown() override { glDisable(GL_TEXTURE_CUBE_MAP_SEAMLESS); }
};

TEST_P(LevelZeroFilteringTest, MagnifyingRendersKeepTheMipmappedPixels) {
    const FilterCase& c = GetParam();
    struct Step {
        Pose pose;
        int32_t width, height;
        bool newFrame, magnifies;
    };
    // Faces of 64 texels: zoomed in to 0.8 and more every pixel of a 96 x 64
    // view magnifies; at zoom 0 most of them minify, and so do those of a
    // 24 x 16 view within the front face at zoom 0.6.
    const Step steps[] = {
        {{0.0f, 0.0f, 0.9f}, 96, 64, true, true},    {{0.785f, 0.1f, 0.9f}, 96, 64, false, true},
        {{0.785f, 0.6155f, 0.8f}, 96, 64, false, true}, {{0.3f, -0.2f, 0.9f}, 96, 64, true, true},
        {{0.3f, -0.2f, 0.0f}, 96, 64, false, false}, {{2.0f, 0.4f, 0.95f}, 96, 64, true, true},
        {{2.0f, 0.4f, 0.0f}, 96, 64, true, false},   {{2.0f, 0.4f, 0.9f}, 96, 64, false, true},
        {{0.0f, 0.0f, 0.9f}, 96, 64, true, true},    {{0.0f, 0.0f, 0.6f}, 24, 16, false, false},
    };
    int32_t streams[2] = {}, views[2] = {}, everyLevel = 0;
    std::vector<std::unique_ptr<ScopedContext>> contexts;
    for (bool levelZero : {false, true}) {
        const PathsOverride paths(c.i420, c.cpuMipmaps, levelZero);
        contexts.push_back(std::make_unique<ScopedContext>(c.i420, 0));
        const int32_t id = contexts.back()->id;
        ASSERT_EQ(zelvo_pamrix_gl_create_video_stream(id, &streams[levelZero], kWholeFaces, 64, 384, 1),
                  ZELVO_PAMRIX_SUCCESS);
        ASSERT_EQ(zelvo_pamrix_gl_create_view_generator(id, 0, &views[levelZero]), ZELVO_PAMRIX_SUCCESS);
    }
    // A small panorama samples every face down to the smallest level: the
    // reference's levels are all built, whatever the bound.
    ASSERT_EQ(zelvo_pamrix_gl_create_view_generator(contexts[0]->id, 1, &everyLevel), ZELVO_PAMRIX_SUCCESS);
    ASSERT_EQ(zelvo_pamrix_gl_resize_view(everyLevel, 8, 4), ZELVO_PAMRIX_SUCCESS);
    std::vector<uint8_t> small(8 * 4 * 4);
    const ContextImpl& tested = contexts[1]->impl();
    ASSERT_EQ(tested.cpuMipmaps(), c.cpuMipmaps);
    if (c.seamless) glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    auto frame = pamrix_test::patternFrame(64, 384, c.i420 == 1);
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE("step " + std::to_string(index++));
        if (step.newFrame) {
            for (auto& plane : frame)
                for (auto& b : plane) b = uint8_t(b * 5 + 29);
            for (int32_t stream : streams) pamrix_test::pushFrame(stream, frame);
        }
        for (int32_t view : views)
            ASSERT_EQ(zelvo_pamrix_gl_resize_view(view, step.width, step.height), ZELVO_PAMRIX_SUCCESS);
        ASSERT_EQ(zelvo_pamrix_gl_render_to_buffer(everyLevel, small.data(), 8), ZELVO_PAMRIX_SUCCESS);
        const auto expected = renderAt(views[0], step.pose, step.width, step.height);
        EXPECT_EQ(renderAt(views[1], step.pose, step.width, step.height), expected);
        GLint filter = 0;
        glBindTexture(GL_TEXTURE_CUBE_MAP, tested.cubeTexture(0));
        glGetTexParameteriv(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, &filter);
        glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
        EXPECT_EQ(filter, step.magnifies ? GL_LINEAR : GL_LINEAR_MIPMAP_LINEAR);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    zelvo_pamrix_gl_delete_view_generator(everyLevel);
    for (size_t i = 0; i < 2; ++i) {
        zelvo_pamrix_gl_delete_view_generator(views[i]);
        zelvo_pamrix_gl_delete_video_stream(streams[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, LevelZeroFilteringTest,
                         ::testing::Values(FilterCase{"I420CpuLevels", 1, true, false},
                                           FilterCase{"I420DriverLevels", 1, false, false},
                                           FilterCase{"BgraCpuLevels", 0, true, false},
                                           FilterCase{"BgraDriverLevels", 0, false, false},
                                           FilterCase{"I420CpuLevelsSeamless", 1, true, true},
                                           FilterCase{"I420DriverLevelsSeamless", 1, false, true}),
                         [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

} // namespace
