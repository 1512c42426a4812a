// An upload copies the faces that the renders since the previous upload
// sampled (without mip levels the regions of them they reached); the rest
// of the frame waits in its frame buffer and arrives when a render samples
// it, when the buffer is lent out again, when the layout changes, when the
// stream goes, or before another stream's upload.
#include "pamrix/pamrix.h"

#include "api/registry.h"
#include "context/context_impl.h"
#include "stream/video_stream.h"
#include "support/gl_test_context.h"
#include "support/stream_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace zelvo::pamrix;
using pamrix_test::ScopedContext;

// Six whole 64 x 64 faces stacked (64 x 384).
constexpr const char* kWholeFaces =
    "v1.0,6,1,0,0,1,0.16666667,0,0,1,1,2,0,0.16666667,1,0.16666667,0,0,1,1,3,0,0.33333334,1,0.16666667,0,0,1,1,"
    "4,0,0.5,1,0.16666667,0,0,1,1,5,0,0.66666669,1,0.16666667,0,0,1,1,6,0,0.83333331,1,0.16666667,0,0,1,1";
// One whole 64 x 64 facet on the face a view towards +Z does not sample.
constexpr const char* kBackOnly = "v1.0,1,3,0,0,1,1,0,0,1,1";
constexpr size_t kBackFace = 2;  // -Z
constexpr size_t kFrontFace = 3; // +Z
constexpr int32_t kWidth = 40, kHeight = 24;

struct Pose {
    float pan, tilt;
};
constexpr Pose kFront{0.0f, 0.0f}, kBackAndUp{3.0f, 0.7f};

using Frame = std::vector<std::vector<uint8_t>>;

Frame changed(Frame frame, int salt) {
    for (auto& plane : frame)
        for (auto& b : plane) b = uint8_t(b * 3 + salt);
    return frame;
}

std::vector<uint8_t> renderAt(int32_t view, Pose pose) {
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    EXPECT_EQ(zelvo_pamrix_set_view_angle(view, pose.pan, pose.tilt), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(zelvo_pamrix_gl_render_to_buffer(view, pixels.data(), kWidth), ZELVO_PAMRIX_SUCCESS);
    return pixels;
}

// Level 0 of one face of plane 0 (luma, or the BGRA picture).
std::vector<uint8_t> face(const ContextImpl& context, size_t index) {
    return pamrix_test::readCubeFace(context.cubeTexture(0), _glCubeFaceID[index], context.sampleFormat(),
                                     context.sampleDataType(), int(context.textureCubeSideLength()),
                                     context.bytesPerSample());
}

// A context without mipmaps, a stream of the six faces and an immersive view.
struct Scene {
    explicit Scene(uint32_t i420, uint64_t frameBuffers = 2) : context(i420, 1) {
        EXPECT_EQ(zelvo_pamrix_gl_create_video_stream(context.id, &stream, kWholeFaces, 64, 384, frameBuffers),
                  ZELVO_PAMRIX_SUCCESS);
        EXPECT_EQ(zelvo_pamrix_gl_create_view_generator(context.id, 0, &view), ZELVO_PAMRIX_SUCCESS);
        EXPECT_EQ(zelvo_pamrix_gl_resize_view(view, kWidth, kHeight), ZELVO_PAMRIX_SUCCESS);
    }
    ~Scene() {
        zelvo_pamrix_gl_delete_view_generator(view);
        if (stream != 0) zelvo_pamrix_gl_delete_video_stream(stream);
    }
    ScopedContext context;
    int32_t stream = 0, view = 0;
};

class DeferredUploadTest : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override {
        pamrix_test::drainGlErrors();
        first = pamrix_test::patternFrame(64, 384, GetParam() == 1);
        second = changed(first, 41);
    }
    // What a render towards the back shows of the second frame, and the back
    // face, in a context that received every face of it.
    void expectSecondFrameBehind(Scene& s) {
        Scene full(GetParam());
        pamrix_test::pushFrame(full.stream, second);
        EXPECT_EQ(face(s.context.impl(), kBackFace), face(full.context.impl(), kBackFace));
        EXPECT_EQ(renderAt(s.view, kBackAndUp), renderAt(full.view, kBackAndUp));
    }
    // The first frame shown towards the front, then the second handed over:
    // its back face waits in the frame buffer.
    void showFirstThenHandOverSecond(Scene& s) {
        pamrix_test::pushFrame(s.stream, first);
        renderAt(s.view, kFront);
        backOfFirst = face(s.context.impl(), kBackFace);
        pamrix_test::pushFrame(s.stream, second);
        ASSERT_EQ(face(s.context.impl(), kBackFace), backOfFirst) << "the back face was copied without a render";
    }
    Frame first, second;
    std::vector<uint8_t> backOfFirst;
};

TEST_P(DeferredUploadTest, UnsampledFacesArriveWhenARenderTurnsToThem) {
    Scene s(GetParam());
    showFirstThenHandOverSecond(s);
    Scene full(GetParam());
    pamrix_test::pushFrame(full.stream, second);
    EXPECT_EQ(face(s.context.impl(), kFrontFace), face(full.context.impl(), kFrontFace));
    ASSERT_NE(backOfFirst, face(full.context.impl(), kBackFace)) << "the frames must differ on the back face";

    // The render that turns to the back copies it, inside the caller's
    // unpack state, which it leaves as it was.
    GLuint callerBuffer = 0;
    glGenBuffers(1, &callerBuffer);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, callerBuffer);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 7);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    const auto turned = renderAt(s.view, kBackAndUp);
    GLint buffer = 0, rowLength = 0, alignment = 0;
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &buffer);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(buffer, GLint(callerBuffer));
    EXPECT_EQ(rowLength, 7);
    EXPECT_EQ(alignment, 2);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glDeleteBuffers(1, &callerBuffer);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    EXPECT_EQ(turned, renderAt(full.view, kBackAndUp));
    EXPECT_NE(face(s.context.impl(), kBackFace), backOfFirst);
}

TEST_P(DeferredUploadTest, EverythingArrivesWhenNothingRenderedSinceTheLastUpload) {
    Scene s(GetParam());
    pamrix_test::pushFrame(s.stream, first);
    pamrix_test::pushFrame(s.stream, second);
    Scene full(GetParam());
    pamrix_test::pushFrame(full.stream, second);
    EXPECT_EQ(face(s.context.impl(), kBackFace), face(full.context.impl(), kBackFace));
}

TEST_P(DeferredUploadTest, FilteringAcrossFaceEdgesCountsEveryFace) {
    // Seamless filtering reads neighbouring faces near every edge: with it
    // on in the caller's context, an upload copies every face.
    Scene s(GetParam());
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    pamrix_test::pushFrame(s.stream, first);
    renderAt(s.view, kFront);
    pamrix_test::pushFrame(s.stream, second);
    glDisable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    Scene full(GetParam());
    pamrix_test::pushFrame(full.stream, second);
    EXPECT_EQ(face(s.context.impl(), kBackFace), face(full.context.impl(), kBackFace));
}

TEST_P(DeferredUploadTest, AFailedCopyFailsTheRenderAndTheNextRenderCopiesAgain) {
    Scene s(GetParam());
    showFirstThenHandOverSecond(s); // the second frame is in frame buffer 1
    // GL copies nothing from a mapped buffer: the render that turns to the
    // back reports the failure and keeps the back face waiting.
    const GLuint latest = streamRegistry().find(s.stream)->bufferName(0, 1);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, latest);
    ASSERT_NE(glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_READ_ONLY), nullptr);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    ASSERT_EQ(zelvo_pamrix_set_view_angle(s.view, kBackAndUp.pan, kBackAndUp.tilt), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(zelvo_pamrix_gl_render_to_buffer(s.view, pixels.data(), kWidth), ZELVO_PAMRIX_FAILURE);
    EXPECT_NE(pamrix_test::lastError(s.context.id).find("Failed call: "), std::string::npos);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, latest);
    glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    EXPECT_EQ(face(s.context.impl(), kBackFace), backOfFirst);
    Scene full(GetParam());
    pamrix_test::pushFrame(full.stream, second);
    EXPECT_EQ(renderAt(s.view, kBackAndUp), renderAt(full.view, kBackAndUp));
    EXPECT_NE(face(s.context.impl(), kBackFace), backOfFirst);
}

// Zoomed in, a view reaches part of the front face: a hand-over copies that
// region (and the filter's margin); a render reaching beyond it copies what
// it reaches, and the rest arrives before the buffer is lent out again.
TEST_P(DeferredUploadTest, ARegionOfASampledFaceArrivesAndTheRestWhenARenderReachesIt) {
    constexpr float kZoom = 0.8f;
    constexpr Pose kNearTheEdge{0.5f, -0.45f};
    Scene s(GetParam(), 1), full(GetParam());
    for (int32_t view : {s.view, full.view}) ASSERT_EQ(zelvo_pamrix_set_zoom(view, kZoom), ZELVO_PAMRIX_SUCCESS);
    pamrix_test::pushFrame(s.stream, first);
    renderAt(s.view, kFront);
    const auto frontOfFirst = face(s.context.impl(), kFrontFace);
    pamrix_test::pushFrame(s.stream, second);
    pamrix_test::pushFrame(full.stream, second);
    const auto frontOfSecond = face(full.context.impl(), kFrontFace);
    const auto copied = face(s.context.impl(), kFrontFace);
    ASSERT_NE(copied, frontOfFirst) << "nothing of the front face was copied";
    ASSERT_NE(copied, frontOfSecond) << "the whole front face was copied";
    EXPECT_EQ(renderAt(s.view, kFront), renderAt(full.view, kFront));
    EXPECT_EQ(renderAt(s.view, kNearTheEdge), renderAt(full.view, kNearTheEdge));
    EXPECT_NE(face(s.context.impl(), kFrontFace), copied) << "the render beyond the region copied nothing";
    // Overwritten and dropped: the textures keep the second frame.
    pamrix_test::pushFrame(s.stream, changed(first, 97), false);
    EXPECT_EQ(face(s.context.impl(), kFrontFace), frontOfSecond);
}

// The renders at poses round the cube and zooms, each first turned to
// with the previous frame's regions copied and again after a hand-over,
// show what a context that received every face of the frame shows.
TEST_P(DeferredUploadTest, RendersAfterRegionCopiesShowTheWholeFrame) {
    // Narrow views off the middle of each face (a region on one side of
    // it), and wider ones across edges.
    const struct {
        Pose pose;
        float zoom;
    } cases[] = {{{0.3f, 0.45f}, 0.85f},  {{1.9f, -0.4f}, 0.85f}, {{3.4f, 0.5f}, 0.85f},
                 {{-1.2f, -0.5f}, 0.85f}, {{0.4f, 1.2f}, 0.85f},  {{-2.0f, -1.2f}, 0.85f},
                 {{0.78f, 0.1f}, 0.6f},   {{2.2f, -0.6f}, 0.3f},  {{-1.4f, 1.2f}, 0.7f}};
    Scene s(GetParam());
    Frame frame = first;
    pamrix_test::pushFrame(s.stream, frame);
    auto expectWholeFrame = [&](const Pose& pose, float zoom) {
        Scene full(GetParam());
        pamrix_test::pushFrame(full.stream, frame);
        ASSERT_EQ(zelvo_pamrix_set_zoom(full.view, zoom), ZELVO_PAMRIX_SUCCESS);
        EXPECT_EQ(renderAt(s.view, pose), renderAt(full.view, pose));
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(zelvo_pamrix_set_zoom(s.view, cases[i].zoom), ZELVO_PAMRIX_SUCCESS);
        expectWholeFrame(cases[i].pose, cases[i].zoom);
        frame = changed(frame, int(i) + 5);
        pamrix_test::pushFrame(s.stream, frame);
        expectWholeFrame(cases[i].pose, cases[i].zoom);
    }
    // A pan and tilt in small steps after one hand-over: each render copies
    // the strips it reaches beyond what arrived, on every side in turn.
    ASSERT_EQ(zelvo_pamrix_set_zoom(s.view, 0.85f), ZELVO_PAMRIX_SUCCESS);
    renderAt(s.view, {0.30f, 0.45f});
    frame = changed(frame, 3);
    pamrix_test::pushFrame(s.stream, frame);
    const Pose steps[] = {{0.30f, 0.45f}, {0.38f, 0.45f}, {0.38f, 0.53f},
                          {0.24f, 0.53f}, {0.24f, 0.36f}, {0.40f, 0.30f}};
    for (const Pose& pose : steps) {
        SCOPED_TRACE(pose.pan);
        expectWholeFrame(pose, 0.85f);
    }
}

// What ends the wait for the deferred faces before any render samples them.
enum class Event { LendTheBufferAgain, UpdateTheLayout, DeleteTheStream };

TEST_P(DeferredUploadTest, FacesArriveBeforeTheirFrameBufferOrLayoutOrStreamGoes) {
    for (Event event : {Event::LendTheBufferAgain, Event::UpdateTheLayout, Event::DeleteTheStream}) {
        SCOPED_TRACE(int(event));
        // One frame buffer: the next borrow overwrites the deferred frame.
        Scene s(GetParam(), 1);
        showFirstThenHandOverSecond(s);
        if (event == Event::LendTheBufferAgain) {
            // Overwritten and dropped: the textures keep the second frame.
            pamrix_test::pushFrame(s.stream, changed(first, 97), false);
        } else if (event == Event::UpdateTheLayout) {
            ASSERT_EQ(zelvo_pamrix_gl_update_stream_layout(s.stream, kWholeFaces, 64, 384), ZELVO_PAMRIX_SUCCESS);
        } else {
            ASSERT_EQ(zelvo_pamrix_gl_delete_video_stream(s.stream), ZELVO_PAMRIX_SUCCESS);
            s.stream = 0;
        }
        expectSecondFrameBehind(s);
    }
}

TEST_P(DeferredUploadTest, AnotherStreamsUploadLandsAfterTheDeferredFaces) {
    Scene s(GetParam());
    showFirstThenHandOverSecond(s);
    // A second stream on the context paints the back face; the first
    // stream's deferred back face must not overwrite it later.
    int32_t other = 0;
    ASSERT_EQ(zelvo_pamrix_gl_create_video_stream(s.context.id, &other, kBackOnly, 64, 64, 1), ZELVO_PAMRIX_SUCCESS);
    Frame back = changed(pamrix_test::patternFrame(64, 64, GetParam() == 1), 7);
    pamrix_test::pushFrame(other, back);
    const auto backOfOther = face(s.context.impl(), kBackFace);
    ASSERT_NE(backOfOther, backOfFirst);
    renderAt(s.view, kBackAndUp);
    EXPECT_EQ(face(s.context.impl(), kBackFace), backOfOther);
    zelvo_pamrix_gl_delete_video_stream(other);
}

INSTANTIATE_TEST_SUITE_P(Formats, DeferredUploadTest, ::testing::Values(1u, 0u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return std::string(info.param == 1 ? "I420" : "Bgra");
                         });

} // namespace
