// A wall of cameras as a video-management client draws it: several cameras,
// each with a context, a stream and a small immersive view of its own, drawn
// with render_direct into the tiles of one framebuffer of the caller's. The
// caller sets the tile's viewport and a scissor around it before each render
// (the render clears what the scissor leaves open); every tile then shows
// what render_to_buffer gives for that camera.
#include "pamrix/pamrix.h"

#include "support/gl_fixtures.h"
#include "support/gl_test_context.h"
#include "support/stream_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using pamrix_test::CallerFramebuffer;
using pamrix_test::ScopedContext;

constexpr int kSide = 64;
constexpr int kColumns = 3, kRows = 2, kCameras = kColumns * kRows;
constexpr int kTileWidth = 48, kTileHeight = 27;

// Six whole faces stacked in cube face order.
std::string stackedLayout() {
    std::string layout = "v1.0,6";
    for (int face = 0; face < 6; ++face) {
        char facet[96];
        std::snprintf(facet, sizeof facet, ",%d,0,%.8f,1,%.8f,0,0,1,1", face + 1, face / 6.0, 1.0 / 6.0);
        layout += facet;
    }
    return layout;
}

// One camera of the wall; its frames differ from the other cameras'.
struct Camera {
    std::unique_ptr<ScopedContext> context;
    int32_t stream = 0, view = 0;
    std::vector<std::vector<uint8_t>> frame;

    Camera(uint32_t i420, uint32_t optimizedType, int index)
        : context(std::make_unique<ScopedContext>(i420, optimizedType)) {
        frame = pamrix_test::patternFrame(kSide, 6 * kSide, i420 != 0);
        for (auto& plane : frame)
            for (uint8_t& byte : plane) byte = uint8_t(byte + 37 * index);
        EXPECT_EQ(
            zelvo_pamrix_gl_create_video_stream(context->id, &stream, stackedLayout().c_str(), kSide, 6 * kSide, 2),
            ZELVO_PAMRIX_SUCCESS);
        EXPECT_EQ(zelvo_pamrix_gl_create_view_generator(context->id, 0, &view), ZELVO_PAMRIX_SUCCESS);
        EXPECT_EQ(zelvo_pamrix_gl_resize_view(view, kTileWidth, kTileHeight), ZELVO_PAMRIX_SUCCESS);
        // Round the horizon and a little down, minified, so that the tiles
        // sample different faces and mip levels.
        EXPECT_EQ(zelvo_pamrix_set_view_pose(view, 6.2831855f * float(index) / kCameras, -0.3f, 0.1f),
                  ZELVO_PAMRIX_SUCCESS);
        // A mark in the overlay, where the camera's tile shows it.
        const std::vector<uint8_t> mark(8 * 6 * 4, uint8_t(0xFF - 20 * index));
        EXPECT_EQ(zelvo_pamrix_gl_add_bitmap_to_overlay(view, 5, 4, 8, 6, mark.data()), ZELVO_PAMRIX_SUCCESS);
    }
    ~Camera() {
        zelvo_pamrix_gl_delete_view_generator(view);
        zelvo_pamrix_gl_delete_video_stream(stream);
    }
};

// Formats and mipmap modes: BGRA, and I420 with and without mip levels.
struct WallCase {
    uint32_t i420, optimizedType;
};

class WallTest : public ::testing::TestWithParam<WallCase> {
protected:
    void SetUp() override {
        pamrix_test::drainGlErrors();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    }
    void TearDown() override {
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
};

TEST_P(WallTest, EveryTileOfTheCallersFramebufferIsThatCamerasRenderToBuffer) {
    std::vector<std::unique_ptr<Camera>> cameras;
    for (int i = 0; i < kCameras; ++i)
        cameras.push_back(std::make_unique<Camera>(GetParam().i420, GetParam().optimizedType, i));

    // Each camera-frame as the wall runs it: the frame handed over, then the
    // camera rendered before the next camera's frame arrives.
    std::vector<std::vector<uint8_t>> expected(kCameras);
    for (int i = 0; i < kCameras; ++i) {
        Camera& c = *cameras[size_t(i)];
        pamrix_test::pushFrame(c.stream, c.frame);
        expected[size_t(i)].assign(size_t(kTileWidth) * kTileHeight * 4, 0);
        ASSERT_EQ(zelvo_pamrix_gl_render_to_buffer(c.view, expected[size_t(i)].data(), kTileWidth),
                  ZELVO_PAMRIX_SUCCESS);
    }

    const CallerFramebuffer screen(kColumns * kTileWidth, kRows * kTileHeight);
    screen.bind();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glEnable(GL_SCISSOR_TEST);
    for (int i = 0; i < kCameras; ++i) {
        Camera& c = *cameras[size_t(i)];
        pamrix_test::pushFrame(c.stream, c.frame);
        screen.bind(); // a client binds its framebuffer for every tile
        const int x = (i % kColumns) * kTileWidth, y = (i / kColumns) * kTileHeight;
        glViewport(x, y, kTileWidth, kTileHeight);
        glScissor(x, y, kTileWidth, kTileHeight);
        ASSERT_EQ(zelvo_pamrix_gl_render_direct(c.view), ZELVO_PAMRIX_SUCCESS);
    }
    glDisable(GL_SCISSOR_TEST);

    const int width = kColumns * kTileWidth;
    const std::vector<uint8_t> drawn = screen.read(); // bottom row first
    for (int i = 0; i < kCameras; ++i) {
        SCOPED_TRACE(i);
        const int x = (i % kColumns) * kTileWidth, y = (i / kColumns) * kTileHeight;
        std::vector<uint8_t> tile(size_t(kTileWidth) * kTileHeight * 4);
        for (int r = 0; r < kTileHeight; ++r)
            std::memcpy(&tile[size_t(r) * kTileWidth * 4], &drawn[(size_t(y + r) * width + size_t(x)) * 4],
                        size_t(kTileWidth) * 4);
        EXPECT_EQ(CallerFramebuffer::flipRows(tile, kTileWidth, kTileHeight), expected[size_t(i)]);
        // Tiles of different cameras differ: a tile that showed a neighbour's
        // picture would not pass for its own.
        if (i > 0) {
            EXPECT_NE(expected[size_t(i)], expected[size_t(i - 1)]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, WallTest, ::testing::Values(WallCase{0, 1}, WallCase{1, 1}, WallCase{1, 0}),
                         [](const ::testing::TestParamInfo<WallCase>& info) {
                             return std::string(info.param.i420 != 0 ? "I420" : "BGRA") +
                                    (info.param.optimizedType == 0 ? "Mipmapped" : "");
                         });

} // namespace
