// The view generator functions and the common render pipeline, checked on
// the pixels that GL really draws.
#include "pamrix/pamrix.h"

#include "context/context_impl.h"
#include "api/registry.h"
#include "platform/gl_limits.h"
#include "support/coded_frame.h"
#include "support/gl_fixtures.h"
#include "support/gl_test_context.h"
#include "support/stream_fixture.h"
#include "views/view_generator_base.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace zelvo::pamrix;
using pamrix_test::CallerFramebuffer;
using pamrix_test::lastError;
using pamrix_test::ScopedContext;

// This is 2 pi in single precision, the period that reported angles are wrapped by.
constexpr float kTwoPi = 6.2831855f;

// Reaches the view object behind a handle for state that the exports do not report. The caller
// uses the result without testing it, so the view must not have been deleted yet.
ViewGeneratorBase* registryView(int32_t id) { return viewRegistry().find(id); }

// Gives the tests a known GL state and takes back what they or the library leave behind. Handles
// are not tracked here, so a test that creates views or streams must delete them itself.
class ViewExportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An error left pending makes the next render fail before it draws, as
        // PendingGlErrorFailsTheRender shows, so leftovers must go before a test starts.
        pamrix_test::drainGlErrors();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // Needed for each test because NothingIsDrawnWithoutDataBounds leaves its own clear colour
        // set.
        glClearColor(0, 0, 0, 0);
    }
    void TearDown() override {
        // The face texture test lowers a limit and does not restore it. Without this call, later
        // contexts in the same process would still see the small cube map limit.
        testseam::clearGlLimitOverrides();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // Rendering to a buffer leaves the pack row length at the caller's stride, which would
        // spread out the rows of later read-backs.
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        // Catches a GL error that was raised during the test and not consumed. Tests that provoke
        // an error on purpose rely on the library call to read it before this point.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // A BGRA context showing the coded cube; returns the stream handle.
    int32_t showCodedCube(const ScopedContext& context, int side = 64) {
        return pamrix_test::showCodedCube(context.id, pamrix_test::makeCodedCube(side));
    }

    // Creates a view of the given kind and size, and the caller deletes it. Since the function
    // returns a value it can only use EXPECT: after a failed creation the test goes on with handle
    // 0.
    int32_t createView(const ScopedContext& context, uint32_t type, int w, int h) {
        int32_t id = 0;
        EXPECT_EQ(zelvo_pamrix_gl_create_view_generator(context.id, type, &id), ZELVO_PAMRIX_SUCCESS)
            << lastError(context.id);
        EXPECT_EQ(zelvo_pamrix_gl_resize_view(id, w, h), ZELVO_PAMRIX_SUCCESS);
        return id;
    }

    // Reads the view back with a stride equal to its width, so rows follow each other without
    // gaps: a 40 by 30 view gives 4800 bytes. The 0xCD fill stays visible in any byte that the
    // library does not write.
    std::vector<uint8_t> renderToBuffer(int32_t view, int w, int h) {
        std::vector<uint8_t> pixels(size_t(w) * h * 4, 0xCD);
        EXPECT_EQ(zelvo_pamrix_gl_render_to_buffer(view, pixels.data(), w), ZELVO_PAMRIX_SUCCESS);
        return pixels;
    }
};

TEST_F(ViewExportsTest, HandlesAndViewTypes) {
    ScopedContext context(0, 1);
    int32_t a = 0, b = 0, c = 0;
    ASSERT_EQ(zelvo_pamrix_gl_create_view_generator(context.id, 0, &a), ZELVO_PAMRIX_SUCCESS);
    ASSERT_EQ(zelvo_pamrix_gl_create_view_generator(context.id, 1, &b), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(zelvo_pamrix_gl_delete_view_generator(b), ZELVO_PAMRIX_SUCCESS);
    ASSERT_EQ(zelvo_pamrix_gl_create_view_generator(context.id, 2, &b), ZELVO_PAMRIX_SUCCESS);
    // Handle 2 was freed while 1 was still live, and it is given out again.
    EXPECT_EQ(b, 2);
    EXPECT_EQ(zelvo_pamrix_gl_delete_view_generator(a), ZELVO_PAMRIX_SUCCESS);
    ASSERT_EQ(zelvo_pamrix_gl_create_view_generator(context.id, 0, &c), ZELVO_PAMRIX_SUCCESS);
    // Handle 1 is free but 2 is live, and the new view gets 3. Both results fit a rule of one more
    // than the highest live handle, not the lowest free one.
    EXPECT_EQ(c, 3);

    // An unknown kind: result 1 directly, nothing created, details kept.
    zelvo_pamrix_get_non_orvana_cam_mode_setting(context.id, nullptr);
    int32_t none = -1;
    EXPECT_EQ(zelvo_pamrix_gl_create_view_generator(context.id, 3, &none), ZELVO_PAMRIX_INVALID_ARGUMENT);
    EXPECT_EQ(none, -1);
    // Only handles 2 and 3 are live here. The registry is reached without a context, so views left
    // over from elsewhere could change this count.
    EXPECT_EQ(viewRegistry().size(), 2u);
    // The text comes from the mode query with a null output just above, so it proves that
    // rejecting an unknown kind leaves the details alone. The null output in the next call does
    // replace them.
    EXPECT_EQ(lastError(context.id), "pNonOrvana can't be NULL");
    EXPECT_EQ(zelvo_pamrix_gl_create_view_generator(context.id, 0, nullptr), ZELVO_PAMRIX_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(context.id), "NULL ptr");
    // Both the context and the output pointer are bad here: the handle is tested first and decides
    // the result.
    EXPECT_EQ(zelvo_pamrix_gl_create_view_generator(context.id + 9, 0, nullptr), ZELVO_PAMRIX_UNKNOWN_HANDLE);

    // Unknown view handles: 2, nothing touched.
    float f = 5;
    int32_t i = 5;
    uint8_t u8 = 5;
    bool flag = true;
    uint32_t mode = 5;
    const int32_t unknown = 77;
    EXPECT_EQ(zelvo_pamrix_gl_delete_view_generator(unknown), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    EXPECT_EQ(zelvo_pamrix_gl_render_direct(unknown), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    // The null buffer and zero stride would be invalid for a live view, but the unknown handle is
    // reported before they are looked at.
    EXPECT_EQ(zelvo_pamrix_gl_render_to_buffer(unknown, nullptr, 0), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    EXPECT_EQ(zelvo_pamrix_set_view_angle(unknown, 0, 0), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    EXPECT_EQ(zelvo_pamrix_get_view_angle(unknown, &f, &f), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    EXPECT_EQ(zelvo_pamrix_set_view_shift(unknown, 0, 0), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    EXPECT_EQ(zelvo_pamrix_get_view_shift(unknown, &f, &f), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    EXPECT_EQ(zelvo_pamrix_set_zoom(unknown, 0), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    EXPECT_EQ(zelvo_pamrix_set_zoom_2(unknown, 0), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    EXPECT_EQ(zelvo_pamrix_get_minimum_zoom_2(unknown, &f), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    EXPECT_EQ(zelvo_pamrix_get_zoom(unknown, &f), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    EXPECT_EQ(zelvo_pamrix_get_zoom_2(unknown, &f), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    EXPECT_EQ(zelvo_pamrix_gl_resize_view(unknown, 1, 1), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    EXPECT_EQ(zelvo_pamrix_get_view_size(unknown, &i, &i), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    EXPECT_EQ(zelvo_pamrix_set_ptz_limit_options(unknown, 0, false, false, false), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    EXPECT_EQ(zelvo_pamrix_get_ptz_limit_options(unknown, &mode, &flag, &flag, &flag), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    EXPECT_EQ(zelvo_pamrix_set_letterboxing_color(unknown, 1, 2, 3), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    EXPECT_EQ(zelvo_pamrix_get_letterboxing_color(unknown, &u8, &u8, &u8), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    // One variable serves as several outputs above, because none of those calls may write to it.
    // It must still hold its starting value.
    EXPECT_EQ(f, 5.0f);
    EXPECT_EQ(i, 5);

    zelvo_pamrix_gl_delete_view_generator(b);
    zelvo_pamrix_gl_delete_view_generator(c);
}

TEST_F(ViewExportsTest, SettersAndGetters) {
    ScopedContext context(0, 1);
    const int32_t view = createView(context, 0, 64, 48);
    float a = 0, b = 0;
    int32_t w = 0, h = 0;
    // Getters with a NULL output return 1 directly.
    EXPECT_EQ(zelvo_pamrix_get_view_angle(view, nullptr, &a), ZELVO_PAMRIX_INVALID_ARGUMENT);
    EXPECT_EQ(zelvo_pamrix_get_view_shift(view, &a, nullptr), ZELVO_PAMRIX_INVALID_ARGUMENT);
    EXPECT_EQ(zelvo_pamrix_get_zoom(view, nullptr), ZELVO_PAMRIX_INVALID_ARGUMENT);
    EXPECT_EQ(zelvo_pamrix_get_zoom_2(view, nullptr), ZELVO_PAMRIX_INVALID_ARGUMENT);
    EXPECT_EQ(zelvo_pamrix_get_minimum_zoom_2(view, nullptr), ZELVO_PAMRIX_INVALID_ARGUMENT);
    EXPECT_EQ(zelvo_pamrix_get_view_size(view, nullptr, &h), ZELVO_PAMRIX_INVALID_ARGUMENT);

    // Sizes.
    EXPECT_EQ(zelvo_pamrix_gl_resize_view(view, 0, 480), ZELVO_PAMRIX_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(context.id), "invalid width and/or height for view");
    EXPECT_EQ(zelvo_pamrix_gl_resize_view(view, 10, -1), ZELVO_PAMRIX_INVALID_ARGUMENT);
    // Both rejected sizes, 0 by 480 and 10 by -1, must leave the 64 by 48 from createView in
    // place, including the valid half of each pair.
    EXPECT_EQ(zelvo_pamrix_get_view_size(view, &w, &h), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);

    // PTZ options: defaults, then stored as given.
    uint32_t mode = 0;
    // Each variable starts at the opposite of the default expected below, so a getter that reports
    // success without writing would be noticed.
    bool raise = true, lower = true, limit = false;
    EXPECT_EQ(zelvo_pamrix_get_ptz_limit_options(view, &mode, &raise, &lower, &limit), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(mode, 1u);
    EXPECT_FALSE(raise);
    EXPECT_FALSE(lower);
    EXPECT_TRUE(limit);
    EXPECT_EQ(zelvo_pamrix_get_ptz_limit_options(view, &mode, &raise, nullptr, &limit), ZELVO_PAMRIX_INVALID_ARGUMENT);
    // Besides testing storage, this turns the limits off for the angle checks further down, which
    // need the angles to be kept unclamped.
    EXPECT_EQ(zelvo_pamrix_set_ptz_limit_options(view, 0, true, false, false), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(zelvo_pamrix_get_ptz_limit_options(view, &mode, &raise, &lower, &limit), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(mode, 0u);
    EXPECT_TRUE(raise);
    EXPECT_FALSE(limit);

    // Without limits the angles are stored as set and reported in [0, 2 pi).
    EXPECT_EQ(zelvo_pamrix_set_view_angle(view, 7.0f, -0.25f), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(zelvo_pamrix_get_view_angle(view, &a, &b), ZELVO_PAMRIX_SUCCESS);
    // One turn is taken off 7.0, giving about 0.7168, and one is added to -0.25, giving about
    // 6.0332. Neighbouring floats near 6 are about 4.8e-7 apart, so the tolerance allows roughly
    // two steps.
    EXPECT_NEAR(a, 7.0f - kTwoPi, 1e-6);
    EXPECT_NEAR(b, kTwoPi - 0.25f, 1e-6);

    // Every letterboxing colour reads back unchanged; white by default.
    uint8_t r = 0, g = 0, bl = 0;
    EXPECT_EQ(zelvo_pamrix_get_letterboxing_color(view, &r, &g, &bl), ZELVO_PAMRIX_SUCCESS);
    // The operands are promoted to int, so the sum does not wrap, and 765 is reached only when all
    // three channels are 255.
    EXPECT_EQ(r + g + bl, 3 * 255);
    EXPECT_EQ(zelvo_pamrix_get_letterboxing_color(view, &r, nullptr, &bl), ZELVO_PAMRIX_INVALID_ARGUMENT);
    for (int v = 0; v < 256; ++v) {
        const auto c = static_cast<uint8_t>(v);
        // Red rises while green falls, and v equals 255 - v for no whole number, so the two
        // channels differ at every step and swapping them would be noticed.
        ASSERT_EQ(zelvo_pamrix_set_letterboxing_color(view, c, static_cast<uint8_t>(255 - v), 7), ZELVO_PAMRIX_SUCCESS);
        ASSERT_EQ(zelvo_pamrix_get_letterboxing_color(view, &r, &g, &bl), ZELVO_PAMRIX_SUCCESS);
        EXPECT_EQ(r, c);
        EXPECT_EQ(g, 255 - v);
        EXPECT_EQ(bl, 7);
    }
    zelvo_pamrix_gl_delete_view_generator(view);
}

TEST_F(ViewExportsTest, ZoomScales) {
    ScopedContext context(0, 1);
    const int32_t stream = showCodedCube(context);
    // Narrow data bounds so that the immersive view needs a minimum zoom.
    DataBounds bounds;
    bounds.angularWidth = 1.0f;
    bounds.angularHeight = 0.8f;
    // This must follow the frame, because showing the cube fills in data bounds of its own that
    // would replace these narrow ones.
    context.impl().setDataBounds(bounds);
    const int32_t immersive = createView(context, 0, 64, 64);
    float m = -1, z = -1;
    ASSERT_EQ(zelvo_pamrix_get_minimum_zoom_2(immersive, &m), ZELVO_PAMRIX_SUCCESS);
    // The minimum must lie strictly between 0 and 1, or the checks below could not tell the
    // relative zoom scale from the absolute one.
    ASSERT_GT(m, 0.0f);
    ASSERT_LT(m, 1.0f);
    // Relative zoom 0 stands for the minimum and 1 for the full zoom. If the minimum were 0.3,
    // setting 0 here would read back as 0.3 on the absolute scale and as 0 on the relative one.
    EXPECT_EQ(zelvo_pamrix_set_zoom(immersive, 0), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(zelvo_pamrix_get_zoom_2(immersive, &z), ZELVO_PAMRIX_SUCCESS);
    EXPECT_NEAR(z, m, 1e-6);
    EXPECT_EQ(zelvo_pamrix_get_zoom(immersive, &z), ZELVO_PAMRIX_SUCCESS);
    EXPECT_NEAR(z, 0.0f, 1e-5);
    EXPECT_EQ(zelvo_pamrix_set_zoom(immersive, 1), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(zelvo_pamrix_get_zoom_2(immersive, &z), ZELVO_PAMRIX_SUCCESS);
    EXPECT_FLOAT_EQ(z, 1.0f);
    // A value above 1 is refused rather than clamped, with the general failure code and not the
    // invalid argument one. The zoom of 1 set before stays stored.
    EXPECT_EQ(zelvo_pamrix_set_zoom_2(immersive, 1.5f), ZELVO_PAMRIX_FAILURE);
    EXPECT_EQ(lastError(context.id), "illegal zoom value");
    EXPECT_EQ(zelvo_pamrix_get_zoom_2(immersive, &z), ZELVO_PAMRIX_SUCCESS);
    EXPECT_FLOAT_EQ(z, 1.0f);

    // The panoramas ignore zoom.
    for (uint32_t type : {1u, 2u}) {
        SCOPED_TRACE(type);
        const int32_t view = createView(context, type, 64, 32);
        // The setters report success although nothing is kept: every zoom getter below still
        // answers exactly 0 and not 0.7.
        EXPECT_EQ(zelvo_pamrix_set_zoom(view, 0.7f), ZELVO_PAMRIX_SUCCESS);
        EXPECT_EQ(zelvo_pamrix_set_zoom_2(view, 0.7f), ZELVO_PAMRIX_SUCCESS);
        // The three getters share one signature, so they can go through one list of function
        // pointers. Starting the value at -1 shows that each one really writes its 0.
        for (auto get : {zelvo_pamrix_get_zoom, zelvo_pamrix_get_zoom_2, zelvo_pamrix_get_minimum_zoom_2}) {
            float value = -1;
            EXPECT_EQ(get(view, &value), ZELVO_PAMRIX_SUCCESS);
            EXPECT_EQ(value, 0.0f);
        }
        zelvo_pamrix_gl_delete_view_generator(view);
    }
    zelvo_pamrix_gl_delete_view_generator(immersive);
    zelvo_pamrix_gl_delete_video_stream(stream);
}

TEST_F(ViewExportsTest, ReadBackRowsAndStride) {
    ScopedContext context(0, 1);
    const int32_t stream = showCodedCube(context);
    const int32_t view = createView(context, 0, 40, 30);
    EXPECT_EQ(zelvo_pamrix_gl_render_to_buffer(view, nullptr, 40), ZELVO_PAMRIX_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(context.id), "NULL pointer");
    std::vector<uint8_t> pixels(40 * 30 * 4);
    // The stride counts pixels, not bytes, and 39 is just one short of the width.
    EXPECT_EQ(zelvo_pamrix_gl_render_to_buffer(view, pixels.data(), 39), ZELVO_PAMRIX_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(context.id), "rowStride cannot be smaller than the width of the view");

    const std::vector<uint8_t> tight = renderToBuffer(view, 40, 30);
    // A wider stride writes the same rows and leaves the rest untouched.
    std::vector<uint8_t> wide(size_t(50) * 30 * 4, 0xAB);
    ASSERT_EQ(zelvo_pamrix_gl_render_to_buffer(view, wide.data(), 50), ZELVO_PAMRIX_SUCCESS);
    for (int r = 0; r < 30; ++r) {
        // Row r starts at byte 200 r in the wide buffer and at 160 r in the tight one, and 160
        // bytes of each row are picture.
        EXPECT_EQ(0, std::memcmp(&wide[size_t(r) * 50 * 4], &tight[size_t(r) * 40 * 4], 40 * 4)) << r;
        // The 40 padding bytes after each row must keep their fill. That includes the last row,
        // where they are bytes 5960 to 5999 of the 6000.
        for (size_t i = size_t(r) * 50 * 4 + 160; i < size_t(r + 1) * 50 * 4; ++i) ASSERT_EQ(wide[i], 0xAB);
    }
    // State left behind: framebuffer 0, pack row length at the stride, no
    // program or buffers bound.
    GLint value = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &value);
    EXPECT_EQ(value, 0);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &value);
    EXPECT_EQ(value, 50);
    glGetIntegerv(GL_CURRENT_PROGRAM, &value);
    EXPECT_EQ(value, 0);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &value);
    EXPECT_EQ(value, 0);

    // The first row is the top of the view: looking straight ahead (+Z), the
    // top row shows directions above the horizon.
    pamrix_test::Direction top, bottom;
    // This is column 20 of row 0, and the next call takes column 20 of row 29, at byte 4720. The
    // 64 has to match the side of the cube that was shown, because the colours code texels of that
    // side.
    ASSERT_TRUE(pamrix_test::decodeDirection(&tight[20 * 4], 64, top));
    ASSERT_TRUE(pamrix_test::decodeDirection(&tight[(29 * 40 + 20) * 4], 64, bottom));
    EXPECT_GT(top[1], 0.3);
    EXPECT_LT(bottom[1], -0.3);

    // A pack buffer the caller left bound is neither written nor unbound.
    GLuint pack = 0;
    glGenBuffers(1, &pack);
    // While a pack buffer is bound, GL takes the pointer given to glReadPixels as an offset into
    // that buffer. The library therefore has to unbind it for its own read and bind it again
    // afterwards.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, pack);
    glBufferData(GL_PIXEL_PACK_BUFFER, 40 * 30 * 4, nullptr, GL_STREAM_READ);
    std::vector<uint8_t> again(40 * 30 * 4, 0);
    EXPECT_EQ(zelvo_pamrix_gl_render_to_buffer(view, again.data(), 40), ZELVO_PAMRIX_SUCCESS);
    // The vector started as zeros, so equality shows that the pixels reached the caller's memory
    // and not the pack buffer.
    EXPECT_EQ(again, tight);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &value);
    EXPECT_EQ(static_cast<GLuint>(value), pack);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glDeleteBuffers(1, &pack);
    zelvo_pamrix_gl_delete_view_generator(view);
    zelvo_pamrix_gl_delete_video_stream(stream);
}

TEST_F(ViewExportsTest, RenderDirectIsTheReadBackPictureFlipped) {
    ScopedContext context(0, 1);
    const int32_t stream = showCodedCube(context);
    for (uint32_t type : {0u, 1u, 2u}) {
        SCOPED_TRACE(type);
        const int32_t view = createView(context, type, 48, 36);
        const std::vector<uint8_t> buffer = renderToBuffer(view, 48, 36);
        CallerFramebuffer fbo(48, 36);
        // The read-back above left framebuffer 0 bound, and render_direct draws into whatever is
        // bound, so the target must be bound after it.
        fbo.bind();
        ASSERT_EQ(zelvo_pamrix_gl_render_direct(view), ZELVO_PAMRIX_SUCCESS);
        // GL stores the bottom row first while the read-back puts the top row first. Reading the
        // target from the top down makes the two comparable byte for byte.
        EXPECT_EQ(fbo.readTopFirst(), buffer);
        zelvo_pamrix_gl_delete_view_generator(view);
    }
    zelvo_pamrix_gl_delete_video_stream(stream);
}

TEST_F(ViewExportsTest, TheCallersClearColourDoesNotShowThroughTheView) {
    ScopedContext context(0, 1);
    const int32_t stream = showCodedCube(context);
    for (uint32_t type : {0u, 1u, 2u}) {
        SCOPED_TRACE(type);
        const int32_t view = createView(context, type, 32, 24);
        CallerFramebuffer fbo(32, 24);
        glClearColor(0, 0, 0, 0);
        const std::vector<uint8_t> bufferOverBlack = renderToBuffer(view, 32, 24);
        fbo.bind();
        ASSERT_EQ(zelvo_pamrix_gl_render_direct(view), ZELVO_PAMRIX_SUCCESS);
        const std::vector<uint8_t> directOverBlack = fbo.read();
        // No channel is zero, so a cleared background that took part in the blending would change
        // the picture.
        glClearColor(0.5f, 0.25f, 0.75f, 1.0f);
        EXPECT_EQ(renderToBuffer(view, 32, 24), bufferOverBlack);
        // Bound again because each read-back in between switches to framebuffer 0.
        fbo.bind();
        ASSERT_EQ(zelvo_pamrix_gl_render_direct(view), ZELVO_PAMRIX_SUCCESS);
        EXPECT_EQ(fbo.read(), directOverBlack);
        // Blending stays on with the function the first view set.
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        GLint source = 0, destination = 0;
        glGetIntegerv(GL_BLEND_SRC_RGB, &source);
        glGetIntegerv(GL_BLEND_DST_RGB, &destination);
        EXPECT_EQ(source, GL_SRC_ALPHA);
        // With this function a pixel becomes source times source alpha plus destination times
        // source colour. An opaque source of 0.4 over a background of 0.5 would give 0.6, while
        // over black it stays 0.4. The view must therefore be drawn over black whatever clear
        // colour the caller has set.
        EXPECT_EQ(destination, GL_SRC_COLOR);
        glClearColor(0, 0, 0, 0);
        zelvo_pamrix_gl_delete_view_generator(view);
    }
    zelvo_pamrix_gl_delete_video_stream(stream);
}

TEST_F(ViewExportsTest, ReadBackAlwaysUsesTheViewsOwnSize) {
    ScopedContext context(0, 1);
    const int32_t stream = showCodedCube(context);
    const int32_t large = createView(context, 0, 64, 48);
    const int32_t small = createView(context, 1, 32, 24);
    const std::vector<uint8_t> first = renderToBuffer(large, 64, 48);
    // Only the side effect matters: this render uses a 32 by 24 viewport, which would shrink the
    // next picture if the large view relied on the current one.
    renderToBuffer(small, 32, 24);
    // The other view's viewport must not leak into this view's read-back.
    EXPECT_EQ(renderToBuffer(large, 64, 48), first);
    // render_direct keeps the caller's viewport: a quarter of the target.
    CallerFramebuffer fbo(64, 48);
    fbo.bind();
    glViewport(0, 0, 32, 24);
    ASSERT_EQ(zelvo_pamrix_gl_render_direct(large), ZELVO_PAMRIX_SUCCESS);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // A render that set the view's own size would leave 64 by 48 here.
    EXPECT_EQ(viewport[2], 32);
    EXPECT_EQ(viewport[3], 24);
    zelvo_pamrix_gl_delete_view_generator(large);
    zelvo_pamrix_gl_delete_view_generator(small);
    zelvo_pamrix_gl_delete_video_stream(stream);
}

TEST_F(ViewExportsTest, PendingGlErrorFailsTheRender) {
    // No stream is needed, since the render stops at its error check before drawing.
    ScopedContext context(0, 1);
    const int32_t view = createView(context, 0, 8, 8);
    std::vector<uint8_t> pixels(8 * 8 * 4);
    // Path 0 draws directly and path 1 reads back. Both must make the same check and report the
    // same text.
    for (int path = 0; path < 2; ++path) {
        glEnable(0x1234); // leaves GL_INVALID_ENUM pending
        const uint32_t result =
            path == 0 ? zelvo_pamrix_gl_render_direct(view) : zelvo_pamrix_gl_render_to_buffer(view, pixels.data(), 8);
        EXPECT_EQ(result, ZELVO_PAMRIX_FAILURE);
        // The code is printed in hexadecimal: GL_INVALID_ENUM is 0x0500. The check also has to
        // consume the error, or TearDown would still find it.
        EXPECT_EQ(lastError(context.id), "Errors prior to call to ViewGeneratorBase::render OpenGl Err Code: 500");
        GLint framebuffer = -1;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
        EXPECT_EQ(framebuffer, 0);
    }
    zelvo_pamrix_gl_delete_view_generator(view);
}

TEST_F(ViewExportsTest, NothingIsDrawnWithoutDataBounds) {
    ScopedContext context(0, 1);
    int32_t stream = 0;
    const pamrix_test::CodedCube cube = pamrix_test::makeCodedCube(16);
    ASSERT_EQ(zelvo_pamrix_gl_create_video_stream(context.id, &stream, cube.layout.c_str(), cube.width, cube.height, 1),
              ZELVO_PAMRIX_SUCCESS);
    // No frame uploaded yet: the data bounds are empty.
    const int32_t view = createView(context, 0, 16, 16);
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    const std::vector<uint8_t> pixels = renderToBuffer(view, 16, 16);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        // Pixels are stored blue first: 0.6, 0.4 and 0.2 times 255 are 153, 102 and 51. Seeing the
        // clear colour means that no picture was drawn over it.
        ASSERT_NEAR(pixels[i], 153, 1);
        ASSERT_NEAR(pixels[i + 1], 102, 1);
        ASSERT_NEAR(pixels[i + 2], 51, 1);
    }
    zelvo_pamrix_gl_delete_view_generator(view);
    zelvo_pamrix_gl_delete_video_stream(stream);
}

// A smooth I420 picture: the same frame through cube maps and through the
// six face textures must give the same view.
TEST_F(ViewExportsTest, FaceTexturesShowTheSamePictureAsCubeMaps) {
    const int side = 96;
    const pamrix_test::CodedCube cube = pamrix_test::makeCodedCube(side);
    std::vector<std::vector<uint8_t>> frame(3);
    frame[0].resize(cube.width * cube.height);
    // The chroma planes have half the width and height of the luma plane, so the side must be
    // even.
    frame[1].resize((cube.width / 2) * (cube.height / 2));
    frame[2].resize(frame[1].size());
    // Luma grows along x and down each face, and starts again at the next face. At x 48 and y 120
    // it is 40 + 50 + 15 = 105, as row 120 is row 24 of the second face. The largest value is 197,
    // so the cast to a byte loses nothing.
    for (uint64_t y = 0; y < cube.height; ++y)
        for (uint64_t x = 0; x < cube.width; ++x)
            frame[0][y * cube.width + x] = static_cast<uint8_t>(40 + 100 * x / cube.width + 60 * (y % side) / side);
    // Half of 96 is 48 chroma rows for each face, so this pattern restarts at the same face edges
    // as the luma. The values stay within 90 to 119 in the first plane and 100 to 139 in the
    // second.
    for (uint64_t y = 0; y < cube.height / 2; ++y)
        for (uint64_t x = 0; x < cube.width / 2; ++x) {
            frame[1][y * (cube.width / 2) + x] = static_cast<uint8_t>(90 + 60 * (y % (side / 2)) / side);
            frame[2][y * (cube.width / 2) + x] = static_cast<uint8_t>(100 + 80 * x / cube.width);
        }
    std::vector<uint8_t> pictures[2];
    for (int faces = 0; faces < 2; ++faces) {
        // A limit of 48 is too small for faces of side 96 and forces the second pass onto face
        // textures. It is set before the context and stream exist, so either of them sees the
        // lowered value. TearDown removes it.
        if (faces == 1) testseam::setGlLimitOverride(GL_MAX_CUBE_MAP_TEXTURE_SIZE, side / 2);
        ScopedContext context(1, 1);
        int32_t stream = 0;
        ASSERT_EQ(
            zelvo_pamrix_gl_create_video_stream(context.id, &stream, cube.layout.c_str(), cube.width, cube.height, 1),
            ZELVO_PAMRIX_SUCCESS);
        // Without this check both passes could take the same path, and the comparison would prove
        // nothing.
        ASSERT_EQ(context.impl().useCubeMaps(), faces == 0);
        pamrix_test::pushFrame(stream, frame);
        const int32_t view = createView(context, 0, 80, 60);
        // With the limits off, the pose set next is used as given, so both passes look in exactly
        // the same direction.
        zelvo_pamrix_set_ptz_limit_options(view, 0, false, false, false);
        zelvo_pamrix_set_view_angle(view, 0.6f, 0.3f);
        pictures[faces] = renderToBuffer(view, 80, 60);
        // The face program must exist exactly when cube maps are not in use. This is read after
        // the render and before the view is deleted, since the lookup needs a live handle.
        EXPECT_EQ(context.impl().useCubeMaps() ? 0 : 1, registryView(view)->faceProgramBuilt() ? 1 : 0);
        zelvo_pamrix_gl_delete_view_generator(view);
        zelvo_pamrix_gl_delete_video_stream(stream);
    }
    // The picture is continuous within a face but not across faces, and the
    // two arrangements filter differently right at a face edge: only a few
    // isolated pixels there may differ noticeably.
    size_t differing = 0, far = 0;
    // Channel bytes are counted here, not pixels, and a difference above 40 counts in both totals.
    for (size_t i = 0; i < pictures[0].size(); ++i) {
        const int d = std::abs(int(pictures[0][i]) - int(pictures[1][i]));
        if (d > 4) ++differing;
        if (d > 40) ++far;
    }
    // An 80 by 60 picture has 19200 bytes, so fewer than 192 may differ by more than 4, and fewer
    // than 19 by more than 40.
    EXPECT_LT(differing, pictures[0].size() / 100);
    EXPECT_LT(far, pictures[0].size() / 1000);
}

} // namespace
