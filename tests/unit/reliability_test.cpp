// What a careless or hostile caller's sequence of calls leaves behind: a
// context deleted before its streams and views (their GL objects go with it,
// other contexts keep theirs), block counts beyond 32 bits, view sizes beyond
// the GL limits and a framebuffer GL refuses (the view stays as it was), bool
// bytes other than 0 and 1 (read back as 1, acted on as true), angles next to
// 0 and 2 pi, and numbers that are NaN or infinite (refused with their texts,
// every setting kept).
//
// What belongs here: scenarios of several calls, checked on the state, the GL
// objects or the pixels afterwards. One hostile call and its result code is a
// row of abuse_table_test.cpp.
#include "pamrix/pamrix.h"

#include "platform/gl.h"
#include "platform/gl_limits.h"
#include "support/api_fixtures.h"
#include "support/gl_census.h"
#include "support/gl_test_context.h"
#include "support/raw_bool_calls.h"
#include "support/stream_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace pamrix_test;

// The float nearest 2 pi lies slightly above it, at about 6.28318548, so a strict comparison with
// it admits the floats below a full turn and refuses the full turn itself.
constexpr float kTwoPi = 6.2831855f;
// Comparisons such as less-than and greater-than are false for NaN, so a range check written to
// catch bad values lets it through. It therefore gets rows of its own beside the infinities.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class ReliabilityTest : public ::testing::Test {
protected:
    // GL keeps an error pending until it is read. Draining here keeps one raised earlier from
    // showing up in this test's glGetError checks.
    void SetUp() override { drainGlErrors(); }
    void TearDown() override {
        // The overrides are set outside the fixture and would outlive the test. TearDown also runs
        // after a failed ASSERT has left the test body, so a faked limit does not reach the next
        // test.
        zelvo::pamrix::testseam::clearGlLimitOverrides();
        drainGlErrors();
    }
};

// The GL objects alive among every name handed out so far.
GlCensus liveObjects() { return takeGlCensus(glNameBound()); }

// ---- a context deleted first --------------------------------------------------

// Every export that takes a stream or view handle, called on handle h.
struct HandleCall {
    const char* name;
    // Returns the export's own result code, so that a loop over a list can compare each entry with
    // one expected value and name the culprit.
    std::function<uint32_t(int32_t)> call;
};
// The delete call stands last in this list and in viewCalls. If a handle were still alive, the
// calls before it would show that, rather than fail because the list itself had just deleted the
// object.
std::vector<HandleCall> streamCalls() {
    // Static, because the lambdas capture nothing and may still name it, and because they run
    // after this function has returned.
    static void* planes[3];
    return {
        {"update_stream_layout",
         [](int32_t h) { return zelvo_pamrix_gl_update_stream_layout(h, kStackedLayout, 864, 2680); }},
        {"update_layout_dest",
         [](int32_t h) {
             return zelvo_pamrix_gl_update_layout_dest(h, kStackedLayout, 1, true, 0.3f, 0.6f, 864, 2680);
         }},
        {"get_frame_buffer",
         [](int32_t h) { return zelvo_pamrix_gl_get_frame_buffer(h, &planes[0], &planes[1], &planes[2]); }},
        {"release_frame_buffer", [](int32_t h) { return zelvo_pamrix_gl_release_frame_buffer(h, planes, true); }},
        {"delete_video_stream", [](int32_t h) { return zelvo_pamrix_gl_delete_video_stream(h); }},
    };
}
// The buffers are real and large enough for the calls even if a handle were wrongly accepted: a 64
// x 64 picture of four bytes a pixel, and 3 x 7 = 21 motion blocks of 400 x 400 over an 864 x 2680
// mosaic, for which 64 bytes are held.
std::vector<HandleCall> viewCalls() {
    static std::vector<uint8_t> pixels(64 * 64 * 4);
    static uint8_t cells[4] = {1, 1, 1, 1};
    static uint8_t blocks[64];
    return {
        {"render_direct", [](int32_t h) { return zelvo_pamrix_gl_render_direct(h); }},
        {"render_to_buffer", [](int32_t h) { return zelvo_pamrix_gl_render_to_buffer(h, pixels.data(), 64); }},
        {"set_view_angle", [](int32_t h) { return zelvo_pamrix_set_view_angle(h, 1, 0); }},
        {"get_view_angle",
         [](int32_t h) {
             // Left unset here and in the getters below, since their callers look only at the
             // result code.
             float p, t;
             return zelvo_pamrix_get_view_angle(h, &p, &t);
         }},
        {"set_view_shift", [](int32_t h) { return zelvo_pamrix_set_view_shift(h, 0.1f, 0); }},
        {"get_view_shift",
         [](int32_t h) {
             float x, y;
             return zelvo_pamrix_get_view_shift(h, &x, &y);
         }},
        {"set_zoom", [](int32_t h) { return zelvo_pamrix_set_zoom(h, 0.5f); }},
        {"set_zoom_2", [](int32_t h) { return zelvo_pamrix_set_zoom_2(h, 0.5f); }},
        {"get_minimum_zoom_2",
         [](int32_t h) {
             float z;
             return zelvo_pamrix_get_minimum_zoom_2(h, &z);
         }},
        {"get_zoom",
         [](int32_t h) {
             float z;
             return zelvo_pamrix_get_zoom(h, &z);
         }},
        {"get_zoom_2",
         [](int32_t h) {
             float z;
             return zelvo_pamrix_get_zoom_2(h, &z);
         }},
        {"resize_view", [](int32_t h) { return zelvo_pamrix_gl_resize_view(h, 32, 16); }},
        {"get_view_size",
         [](int32_t h) {
             int32_t w, hh;
             return zelvo_pamrix_get_view_size(h, &w, &hh);
         }},
        {"set_ptz_limit_options", [](int32_t h) { return zelvo_pamrix_set_ptz_limit_options(h, 1, 1, 0, 1); }},
        {"get_ptz_limit_options",
         [](int32_t h) {
             uint32_t m;
             bool a, b, c;
             return zelvo_pamrix_get_ptz_limit_options(h, &m, &a, &b, &c);
         }},
        {"set_letterboxing_color", [](int32_t h) { return zelvo_pamrix_set_letterboxing_color(h, 1, 2, 3); }},
        {"get_letterboxing_color",
         [](int32_t h) {
             uint8_t r, g, b;
             return zelvo_pamrix_get_letterboxing_color(h, &r, &g, &b);
         }},
        {"view_to_mosaic_pos",
         [](int32_t h) {
             int32_t x, y;
             return zelvo_pamrix_gl_view_to_mosaic_pos(h, 1, 1, &x, &y);
         }},
        {"mosaic_pos_to_view",
         [](int32_t h) {
             int32_t x, y;
             return zelvo_pamrix_gl_mosaic_pos_to_view(h, &x, &y, 10, 10);
         }},
        {"spherical_to_mosaic_pos",
         [](int32_t h) {
             int32_t x, y;
             return zelvo_pamrix_gl_spherical_to_mosaic_pos(h, 0, 0, &x, &y);
         }},
        {"mosaic_pos_to_spherical",
         [](int32_t h) {
             float p, t;
             return zelvo_pamrix_gl_mosaic_pos_to_spherical(h, &p, &t, 10, 10);
         }},
        {"get_mosaic_dimension",
         [](int32_t h) {
             uint64_t w, hh;
             return zelvo_pamrix_gl_get_mosaic_dimension(h, &w, &hh);
         }},
        {"get_view_angular_size",
         [](int32_t h) {
             float w, hh;
             return zelvo_pamrix_get_view_angular_size(h, &w, &hh);
         }},
        {"spherical_to_view",
         [](int32_t h) {
             int32_t x, y;
             return zelvo_pamrix_spherical_to_view(h, 0, 0, &x, &y);
         }},
        {"view_to_spherical",
         [](int32_t h) {
             float p, t;
             return zelvo_pamrix_view_to_spherical(h, 1, 1, &p, &t);
         }},
        {"add_bitmap_to_overlay",
         [](int32_t h) { return zelvo_pamrix_gl_add_bitmap_to_overlay(h, 0, 0, 2, 2, pixels.data()); }},
        {"apply_motion_grid", [](int32_t h) { return zelvo_pamrix_gl_apply_motion_grid(h, cells, 2, 2, true); }},
        {"display_motion_grid", [](int32_t h) { return zelvo_pamrix_gl_display_motion_grid(h, true); }},
        {"load_camera_motion_block_array",
         [](int32_t h) {
             uint32_t written = 0;
             return zelvo_pamrix_gl_load_camera_motion_block_array(h, blocks, sizeof blocks, 400, 400, &written);
         }},
        {"delete_view_generator", [](int32_t h) { return zelvo_pamrix_gl_delete_view_generator(h); }},
    };
}

TEST_F(ReliabilityTest, DeletingAContextFirstDeletesItsStreamsAndViews) {
    for (uint32_t format : {ZELVO_PAMRIX_FORMAT_I420, ZELVO_PAMRIX_FORMAT_BGRA}) {
        SCOPED_TRACE(format);
        // Taken before the context exists, so that equality after the delete demands the end of
        // every object made in this round.
        const GlCensus before = liveObjects();
        int32_t context = 0;
        ASSERT_EQ(zelvo_pamrix_gl_create_context(&context, 1, format), ZELVO_PAMRIX_SUCCESS);
        // Indexed by view type; each of the types 0 to 2 gets one view.
        int32_t stream = 0, views[3] = {};
        ASSERT_EQ(zelvo_pamrix_gl_create_video_stream(context, &stream, kStackedLayout, 864, 2680, 2),
                  ZELVO_PAMRIX_SUCCESS);
        void* planes[3] = {};
        ASSERT_EQ(zelvo_pamrix_gl_get_frame_buffer(stream, &planes[0], &planes[1], &planes[2]),
                  ZELVO_PAMRIX_SUCCESS); // one frame buffer still lent out
        for (uint32_t type = 0; type < 3; ++type) {
            ASSERT_EQ(zelvo_pamrix_gl_create_view_generator(context, type, &views[type]), ZELVO_PAMRIX_SUCCESS);
            ASSERT_EQ(zelvo_pamrix_gl_resize_view(views[type], 64, 64), ZELVO_PAMRIX_SUCCESS);
        }
        // The grid and the render below come before the delete so that objects created only on
        // first use are part of what has to disappear.
        const uint8_t cells[4] = {1, 1, 1, 1};
        ASSERT_EQ(zelvo_pamrix_gl_apply_motion_grid(views[1], cells, 2, 2, true), ZELVO_PAMRIX_SUCCESS);
        // The temporary vector lives until the end of the full expression, so its memory is valid
        // for the whole call.
        ASSERT_EQ(zelvo_pamrix_gl_render_to_buffer(views[0], std::vector<uint8_t>(64 * 64 * 4).data(), 64),
                  ZELVO_PAMRIX_SUCCESS);

        // The views and the stream are deliberately not deleted first, and the lent frame buffer
        // is not released.
        ASSERT_EQ(zelvo_pamrix_gl_delete_context(context), ZELVO_PAMRIX_SUCCESS);
        // Every GL object of the context, its stream and its views is gone.
        EXPECT_EQ(liveObjects(), before);
        for (const HandleCall& c : streamCalls()) EXPECT_EQ(c.call(stream), ZELVO_PAMRIX_UNKNOWN_HANDLE) << c.name;
        for (int32_t view : views)
            for (const HandleCall& c : viewCalls()) EXPECT_EQ(c.call(view), ZELVO_PAMRIX_UNKNOWN_HANDLE) << c.name;
        // A second delete of the same context is refused like any other stale handle.
        EXPECT_EQ(zelvo_pamrix_gl_delete_context(context), ZELVO_PAMRIX_UNKNOWN_HANDLE);
        // Checked after the whole round of refused calls, so it also shows that none of them left
        // a GL error pending.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(ReliabilityTest, DeletingAContextLeavesOtherContextsObjectsAlone) {
    ScopedContext first(1), second(1);
    // Stream and view are declared after their context. Destruction runs in reverse, so they go
    // before the context they belong to.
    ApiStream stream(second.id, kStackedLayout, 864, 2680);
    ApiView view(second.id, kMercator, 32, 16);
    int32_t doomed = 0;
    ASSERT_EQ(zelvo_pamrix_gl_create_view_generator(first.id, kImmersive, &doomed), ZELVO_PAMRIX_SUCCESS);
    ASSERT_EQ(zelvo_pamrix_gl_delete_context(first.id), ZELVO_PAMRIX_SUCCESS);
    // The context is already deleted; clearing the id keeps the scoped object from holding a stale
    // handle when it goes out of scope.
    first.id = 0;
    EXPECT_EQ(zelvo_pamrix_set_zoom_2(doomed, 0.5f), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    const uint8_t grey[3] = {128, 128, 128};
    pushUniformFrame(stream.id, true, 864, 2680, grey);
    const std::vector<uint8_t> pixels = renderView(view.id, 32, 16);
    // Row 8, column 16 of a 32 pixel wide picture is pixel 272, which starts at byte 1088; its
    // alpha is byte 1091.
    EXPECT_EQ(pixels[(8 * 32 + 16) * 4 + 3], 255); // the centre is picture, drawn
}

// ---- sizes ----------------------------------------------------------------------

TEST_F(ReliabilityTest, MotionBlockArrayCountsIn64Bits) {
    ScopedContext context(1);
    ApiStream stream(context.id, kStackedLayout, 864, 2680);
    const uint8_t grey[3] = {128, 128, 128};
    pushUniformFrame(stream.id, true, 864, 2680, grey);
    ApiView view(context.id, kMercator, 64, 32);
    // All 128 cells are set, so the result does not depend on which cell a block falls into.
    const std::vector<uint8_t> cells(16 * 8, 1);
    ASSERT_EQ(zelvo_pamrix_gl_apply_motion_grid(view.id, cells.data(), 16, 8, true), ZELVO_PAMRIX_SUCCESS);

    // 8 x 8 blocks over 864 x 2680: 108 x 335. The array size claimed may be
    // far beyond what is written; only the blocks of the mosaic are.
    const uint64_t blocks = 108 * 335;
    // The 16 extra bytes hold 0xEE, which is no block value written here, so that a write past the
    // last block shows.
    std::vector<uint8_t> array(blocks + 16, 0xEE);
    // Cut to 32 bits, the first two sizes become 0 and 1 and would look too small for the 36180
    // blocks. The last is the exact fit, the smallest size that must be accepted.
    for (uint64_t claimed : {uint64_t{1} << 32, (uint64_t{1} << 32) + 1, blocks}) {
        uint32_t written = 0;
        ASSERT_EQ(
            zelvo_pamrix_gl_load_camera_motion_block_array(view.id, array.data(), size_t(claimed), 8, 8, &written),
            ZELVO_PAMRIX_SUCCESS);
        EXPECT_EQ(written, blocks) << claimed;
        // This also guards the test's own memory: the claimed size is far larger than the real
        // array, so the amount written has to follow from the mosaic alone.
        EXPECT_EQ(array[blocks], 0xEE); // nothing past the mosaic's blocks
    }
    // A block as large as the 32-bit range covers the whole mosaic once.
    uint32_t written = 0;
    // Rounding up in 32 bits would fail here: 864 + 4294967295 - 1 wraps to 862, and divided by
    // the block size that gives 0 blocks instead of 1.
    ASSERT_EQ(zelvo_pamrix_gl_load_camera_motion_block_array(view.id, array.data(), array.size(), UINT32_MAX,
                                                             UINT32_MAX, &written),
              ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(array[0], 1);
}

// ---- resize ---------------------------------------------------------------------

// A 32 x 16 Mercator view of a grey stacked frame, rendered once; checks
// that the view still has that size and renders the same picture.
struct GreyView {
    // Members are initialised in the order they are declared, and the stream and view need
    // context.id, so the context has to stay first. Destruction takes the reverse order.
    ScopedContext context{1};
    ApiStream stream{context.id, kStackedLayout, 864, 2680};
    ApiView view{context.id, kMercator, 32, 16};
    std::vector<uint8_t> before;

    GreyView() {
        const uint8_t grey[3] = {128, 128, 128};
        pushUniformFrame(stream.id, true, 864, 2680, grey);
        // The frame must be pushed before this render, since this picture is the reference for
        // expectUnchanged.
        before = renderView(view.id, 32, 16);
    }
    void expectUnchanged() const {
        int32_t w = 0, h = 0;
        // A failing ASSERT leaves only this function; the calling test goes on.
        ASSERT_EQ(zelvo_pamrix_get_view_size(view.id, &w, &h), ZELVO_PAMRIX_SUCCESS);
        EXPECT_EQ(w, 32);
        EXPECT_EQ(h, 16);
        // Compares a fresh read-back byte for byte, so a view that kept its size but lost its
        // render target or its settings is noticed as well.
        EXPECT_EQ(renderView(view.id, 32, 16), before);
    }
};

TEST_F(ReliabilityTest, ResizeBeyondTheGlLimitsKeepsTheView) {
    GreyView grey;
    const int32_t context = grey.context.id, view = grey.view.id;

    // Counted after the first render, so objects that render created are not mistaken for
    // leftovers of the resize.
    const GlCensus objects = liveObjects();
    // Each side is tried oversized on its own. At 2^28 x 16 pixels of four bytes the picture would
    // take 2^34 bytes, so a size computed in 32 bits would wrap.
    for (int32_t side : {1 << 28, INT32_MAX}) {
        for (auto [w, h] : {std::pair{side, 16}, std::pair{32, side}}) {
            // This code means that the library's own limit check refused the size. A refusal by GL
            // itself gives ZELVO_PAMRIX_FAILURE, as in the next test.
            EXPECT_EQ(zelvo_pamrix_gl_resize_view(view, w, h), ZELVO_PAMRIX_GL_UNSUPPORTED);
            // Only the common start of the limit's name is matched, because which limit is hit
            // first may differ between drivers.
            EXPECT_NE(lastError(context).find("exceeds the OpenGL limit GL_MAX_"), std::string::npos);
        }
    }
    // Compared before expectUnchanged renders again, so that the count covers the refused resizes
    // alone.
    EXPECT_EQ(liveObjects(), objects);
    grey.expectUnchanged();
}

TEST_F(ReliabilityTest, ResizeThatGlRefusesRestoresTheView) {
    GreyView grey;
    const int32_t context = grey.context.id, view = grey.view.id;

    // Limits reported larger than the driver's own: the size passes the
    // library's check and GL itself refuses the texture.
    GLint realMax = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &realMax);
    // All three are raised, as any one left at its real value could stop the size early. With a
    // real maximum of 16384, for example, 65536 is reported and 16385 is requested.
    for (GLenum limit : {GL_MAX_TEXTURE_SIZE, GL_MAX_RENDERBUFFER_SIZE, GL_MAX_VIEWPORT_DIMS})
        zelvo::pamrix::testseam::setGlLimitOverride(limit, 4 * realMax);
    const GlCensus objects = liveObjects();
    // One pixel too wide but only 16 high: about 1 MB for a maximum of 16384, so GL refuses
    // because of the dimension and not for lack of memory.
    EXPECT_EQ(zelvo_pamrix_gl_resize_view(view, realMax + 1, 16), ZELVO_PAMRIX_FAILURE);
    // rfind with position 0 can match only at the start of the string, so this tests the prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(lastError(context).rfind("Failed call: glTexImage2D", 0), 0u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); // nothing left pending
    EXPECT_EQ(liveObjects(), objects);
    grey.expectUnchanged();
    // The overlay is still the view's size: a bitmap beyond it is refused.
    const std::vector<uint8_t> bitmap(64 * 4, 255);
    // 64 pixels would fit an overlay of the refused width, so success here would mean that the new
    // size had been kept.
    EXPECT_EQ(zelvo_pamrix_gl_add_bitmap_to_overlay(view, 0, 0, 64, 1, bitmap.data()), ZELVO_PAMRIX_OUT_OF_RANGE);
    // Exactly the full width of 32, so the overlay has not shrunk or vanished either.
    EXPECT_EQ(zelvo_pamrix_gl_add_bitmap_to_overlay(view, 0, 0, 32, 1, bitmap.data()), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// ---- bool bytes ----------------------------------------------------------------

TEST_F(ReliabilityTest, AnyNonzeroBoolByteIsTrueAndReadsBackAsOne) {
    ScopedContext context(1);
    // 2 and 0x80 have the lowest bit clear, so code that looks at that bit alone would take them
    // for false. 0x80 and 0xFF are negative when read as signed bytes.
    for (unsigned char byte : {1, 2, 0x80, 0xFF}) {
        SCOPED_TRACE(int(byte));
        // Starts as neither 0 nor 1, so a first read that writes nothing is noticed.
        unsigned char out = 0x55;
        ASSERT_EQ(raw_set_non_orvana(context.id, byte), ZELVO_PAMRIX_SUCCESS);
        ASSERT_EQ(raw_get_non_orvana(context.id, &out), ZELVO_PAMRIX_SUCCESS);
        EXPECT_EQ(out, 1);
        // Back to false, so that the next byte has to switch the setting on again.
        ASSERT_EQ(raw_set_non_orvana(context.id, 0), ZELVO_PAMRIX_SUCCESS);

        ASSERT_EQ(raw_enable_corridor_correction(context.id, byte), ZELVO_PAMRIX_SUCCESS);
        ASSERT_EQ(raw_override_corridor_mode(context.id, byte), ZELVO_PAMRIX_SUCCESS);
        ASSERT_EQ(raw_get_corridor_mode(context.id, &out), ZELVO_PAMRIX_SUCCESS);
        EXPECT_EQ(out, 1);
        // The override is still set, yet the mode reads 0 once the correction is off. The 1 read
        // before therefore shows that both bytes were acted on.
        ASSERT_EQ(raw_enable_corridor_correction(context.id, 0), ZELVO_PAMRIX_SUCCESS);
        ASSERT_EQ(raw_get_corridor_mode(context.id, &out), ZELVO_PAMRIX_SUCCESS);
        EXPECT_EQ(out, 0);

        ASSERT_EQ(raw_enable_tilt_correction(context.id, byte), ZELVO_PAMRIX_SUCCESS);
        ASSERT_EQ(zelvo_pamrix_override_camera_tilt_angle(context.id, 0.25f), ZELVO_PAMRIX_SUCCESS);
        float tilt = 0;
        ASSERT_EQ(zelvo_pamrix_get_camera_tilt_angle(context.id, &tilt), ZELVO_PAMRIX_SUCCESS);
        // 0.25 is exact in binary, so plain equality is right here.
        EXPECT_EQ(tilt, 0.25f);
        ASSERT_EQ(raw_enable_tilt_correction(context.id, 0), ZELVO_PAMRIX_SUCCESS);
    }

    ApiView view(context.id, kMercator, 32, 16);
    uint32_t mode = 0;
    unsigned char raise = 0x55, lower = 0x55, limit = 0x55;
    // Three different bytes, so that each flag is converted on its own.
    ASSERT_EQ(raw_set_ptz_limit_options(view.id, 1, 2, 0x80, 0xFF), ZELVO_PAMRIX_SUCCESS);
    ASSERT_EQ(raw_get_ptz_limit_options(view.id, &mode, &raise, &lower, &limit), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(raise, 1);
    EXPECT_EQ(lower, 1);
    EXPECT_EQ(limit, 1);

    const uint8_t cells[1] = {1};
    EXPECT_EQ(raw_apply_motion_grid(view.id, cells, 1, 1, 2), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(raw_display_motion_grid(view.id, 0xFE), ZELVO_PAMRIX_SUCCESS);

    // A release flag of 2 uploads: the frame reaches the view.
    ApiStream stream(context.id, kStackedLayout, 864, 2680);
    void* planes[3] = {};
    ASSERT_EQ(zelvo_pamrix_gl_get_frame_buffer(stream.id, &planes[0], &planes[1], &planes[2]), ZELVO_PAMRIX_SUCCESS);
    // Luma fills 864 x 2680 bytes and each chroma plane a quarter of that. Chroma 128 is neutral,
    // so the picture is grey.
    std::memset(planes[0], 200, 864 * 2680);
    std::memset(planes[1], 128, 864 * 2680 / 4);
    std::memset(planes[2], 128, 864 * 2680 / 4);
    ASSERT_EQ(raw_release_frame_buffer(stream.id, planes[0], 2), ZELVO_PAMRIX_SUCCESS);
    // The grid display was switched on above; it goes off so that the pixel checked below is the
    // video alone.
    ASSERT_EQ(raw_display_motion_grid(view.id, 0), ZELVO_PAMRIX_SUCCESS);
    const std::vector<uint8_t> pixels = renderView(view.id, 32, 16);
    // Byte 1089 is the green of the centre pixel. Luma 200 gives about 200 in full range and 1.164
    // x (200 - 16), about 214, in video range, so 180 leaves room for both.
    EXPECT_GT(pixels[(8 * 32 + 16) * 4 + 1], 180); // the grey of luma 200, not black
}

// ---- angles and non-finite numbers -------------------------------------------------

TEST_F(ReliabilityTest, RotatedDirectionsStayBelowTwoPi) {
    // Floats just below 2 pi are about 4.8e-7 apart, so adding 2 pi to -5e-8 rounds back to kTwoPi
    // itself. A plain wrap of negative angles would thus return a full turn instead of a value
    // below it.
    for (float a : {-5e-8f, -1e-8f, -1e-9f, -1e-20f, -0.0f}) {
        for (auto [pan, tilt] : {std::pair{a, 0.0f}, std::pair{0.0f, a}, std::pair{a, a}}) {
            // Starts outside the accepted range, so outputs that are never written fail the
            // checks.
            float outPan = -1, outTilt = -1;
            ASSERT_EQ(zelvo_pamrix_map_spherical_coordinates(pan, tilt, 0, 0, &outPan, &outTilt), ZELVO_PAMRIX_SUCCESS);
            EXPECT_GE(outPan, 0.0f);
            EXPECT_LT(outPan, kTwoPi) << pan << ", " << tilt;
            EXPECT_GE(outTilt, 0.0f);
            EXPECT_LT(outTilt, kTwoPi) << pan << ", " << tilt;
        }
    }
}

TEST_F(ReliabilityTest, NonFiniteNumbersAreRejected) {
    ScopedContext context(1);
    ApiStream stream(context.id, kStackedLayout, 864, 2680);
    ApiView immersive(context.id, kImmersive, 32, 16), mercator(context.id, kMercator, 32, 16);
    // The limit options are switched off before the angle is set, because the angle is read back
    // at the end and must be the one given here.
    ASSERT_EQ(zelvo_pamrix_set_ptz_limit_options(immersive.id, 0, false, false, false), ZELVO_PAMRIX_SUCCESS);
    ASSERT_EQ(zelvo_pamrix_set_view_angle(immersive.id, 1.0f, 0.1f), ZELVO_PAMRIX_SUCCESS);

    struct Case {
        const char* what;
        // The lambdas hold the views, stream and context by reference, so the list must not
        // outlive them.
        std::function<uint32_t()> call;
        const char* text;
    };
    float out1 = 0, out2 = 0;
    // Each row has a single bad number among ordinary ones, so the text shows which argument was
    // refused. The layout rows spell theirs as words, which the C number parsers accept, so a
    // successful parse does not rule them out.
    const std::vector<Case> cases = {
        {"immersive pan NaN", [&] { return zelvo_pamrix_set_view_angle(immersive.id, kNaN, 0); },
         "pan must be a finite number"},
        {"immersive tilt inf", [&] { return zelvo_pamrix_set_view_angle(immersive.id, 0, kInf); },
         "tilt must be a finite number"},
        {"mercator pan -inf", [&] { return zelvo_pamrix_set_view_angle(mercator.id, -kInf, 0); },
         "pan must be a finite number"},
        {"shift NaN", [&] { return zelvo_pamrix_set_view_shift(immersive.id, kNaN, 0); },
         "shiftX must be a finite number"},
        {"shift inf", [&] { return zelvo_pamrix_set_view_shift(immersive.id, 0, kInf); },
         "shiftY must be a finite number"},
        {"zoom NaN", [&] { return zelvo_pamrix_set_zoom(immersive.id, kNaN); }, "zoom must be a finite number"},
        {"zoom_2 inf", [&] { return zelvo_pamrix_set_zoom_2(mercator.id, kInf); }, "zoom must be a finite number"},
        {"tilt override NaN", [&] { return zelvo_pamrix_override_camera_tilt_angle(context.id, kNaN); },
         "tiltAngle must be a finite number"},
        {"layout dest inf",
         [&] { return zelvo_pamrix_gl_update_layout_dest(stream.id, kStackedLayout, 1, true, kInf, 0.5f, 864, 2680); },
         "Invalid destination rectangle"},
        {"layout dest extent NaN",
         [&] { return zelvo_pamrix_gl_update_layout_dest(stream.id, kStackedLayout, 1, false, 0, kNaN, 864, 2680); },
         "Invalid destination rectangle"},
        {"layout width -inf",
         [&] { return zelvo_pamrix_gl_update_stream_layout(stream.id, "v1.0,1,1,0.5,0,-inf,1,0,0,1,1", 864, 2680); },
         "Invalid source rectangle"},
        {"layout dst inf",
         [&] { return zelvo_pamrix_gl_update_stream_layout(stream.id, "v1.0,1,1,0,0,1,1,0,0,inf,1", 864, 2680); },
         "Invalid destination rectangle"},
        {"layout tilt nan",
         [&] { return zelvo_pamrix_gl_update_stream_layout(stream.id, "v2.0,nan,0,1,1,0,0,1,1,0,0,1,1", 864, 2680); },
         "Invalid camera tilt angle"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), ZELVO_PAMRIX_INVALID_ARGUMENT) << c.what;
        EXPECT_EQ(lastError(context.id), c.text) << c.what;
    }
    // This export takes no handle, so there is no context whose error text could be read; only the
    // result code is checked. The bad number is tried as the first and as the last input.
    for (float bad : {kNaN, kInf, -kInf}) {
        EXPECT_EQ(zelvo_pamrix_map_spherical_coordinates(bad, 0, 0, 0, &out1, &out2), ZELVO_PAMRIX_INVALID_ARGUMENT);
        EXPECT_EQ(zelvo_pamrix_map_spherical_coordinates(0, 0, 0, bad, &out1, &out2), ZELVO_PAMRIX_INVALID_ARGUMENT);
    }

    // Nothing changed: the view still looks where it looked, finitely.
    float pan = 0, tilt = 0, shiftX = 1, shiftY = 1, zoom = 0, tiltAngle = 1;
    // The variables start at values other than those expected, so a getter that writes nothing
    // fails the angle, shift and tilt checks below.
    ASSERT_EQ(zelvo_pamrix_get_view_angle(immersive.id, &pan, &tilt), ZELVO_PAMRIX_SUCCESS);
    EXPECT_FLOAT_EQ(pan, 1.0f);
    EXPECT_FLOAT_EQ(tilt, 0.1f);
    ASSERT_EQ(zelvo_pamrix_get_view_shift(immersive.id, &shiftX, &shiftY), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(shiftX, 0.0f);
    EXPECT_EQ(shiftY, 0.0f);
    ASSERT_EQ(zelvo_pamrix_get_zoom_2(immersive.id, &zoom), ZELVO_PAMRIX_SUCCESS);
    // No zoom was set in this test, so only finiteness is required and not a particular value.
    EXPECT_TRUE(std::isfinite(zoom));
    ASSERT_EQ(zelvo_pamrix_get_camera_tilt_angle(context.id, &tiltAngle), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(tiltAngle, 0.0f);
}

} // namespace
