// The overlay bitmap of a view, checked in the pictures GL draws: opaque,
// half-transparent and erased pixels, the top-left origin in both render
// paths, its life across resizes, the bounds of the bitmap, and an upload
// while a frame buffer of a stream is lent out.
#include "pamrix/pamrix.h"

#include "support/coded_frame.h"
#include "support/gl_fixtures.h"
#include "support/gl_test_context.h"
#include "support/stream_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using pamrix_test::lastError;

using Bgra = std::array<uint8_t, 4>;
constexpr Bgra kRed{0, 0, 255, 255};
constexpr Bgra kHalfRed{0, 0, 255, 128};
constexpr Bgra kClear{0, 0, 0, 0};
constexpr uint8_t kGrey = 128;

using pamrix_test::CallerFramebuffer;

// A BGRA context whose stream shows uniform grey in every direction, and one
// Mercator view of it, grey all over.
class OverlayTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 64, kHeight = 48;

    void SetUp() override {
        pamrix_test::drainGlErrors();
        glClearColor(0, 0, 0, 0);
        pamrix_test::CodedCube cube = pamrix_test::makeCodedCube(32);
        for (size_t i = 0; i < cube.bgra.size(); i += 4) cube.bgra[i] = cube.bgra[i + 1] = cube.bgra[i + 2] = kGrey;
        _stream = pamrix_test::showCodedCube(_context.id, cube);
        ASSERT_NE(_stream, 0);
        ASSERT_EQ(zelvo_pamrix_gl_create_view_generator(_context.id, 1, &_view), ZELVO_PAMRIX_SUCCESS);
        ASSERT_EQ(zelvo_pamrix_gl_resize_view(_view, kWidth, kHeight), ZELVO_PAMRIX_SUCCESS);
        // The view is taller than the data: grey letterbox bands too.
        ASSERT_EQ(zelvo_pamrix_set_letterboxing_color(_view, kGrey, kGrey, kGrey), ZELVO_PAMRIX_SUCCESS);
    }
    void TearDown() override {
        zelvo_pamrix_gl_delete_view_generator(_view);
        zelvo_pamrix_gl_delete_video_stream(_stream);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glActiveTexture(GL_TEXTURE0);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    uint32_t add(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const Bgra& colour) {
        const std::vector<Bgra> pixels(size_t(w) * h, colour);
        return zelvo_pamrix_gl_add_bitmap_to_overlay(_view, x, y, w, h, pixels.data());
    }
    // The picture read back, top row first.
    std::vector<uint8_t> readBack(int w = kWidth, int h = kHeight) {
        std::vector<uint8_t> image(size_t(w) * h * 4, 0xEE);
        EXPECT_EQ(zelvo_pamrix_gl_render_to_buffer(_view, image.data(), w), ZELVO_PAMRIX_SUCCESS);
        return image;
    }
    static Bgra at(const std::vector<uint8_t>& image, int width, int x, int y) {
        const uint8_t* p = &image[(size_t(y) * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    static bool isGrey(const Bgra& p) {
        return std::abs(p[0] - kGrey) <= 1 && std::abs(p[1] - kGrey) <= 1 && std::abs(p[2] - kGrey) <= 1 && p[3] == 255;
    }

    pamrix_test::ScopedContext _context{0, 1};
    int32_t _stream = 0, _view = 0;
};

void expectNear(const Bgra& actual, const Bgra& expected, int tolerance, const std::string& what) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual[c], expected[c], tolerance) << what << " channel " << c;
}

TEST_F(OverlayTest, OpaqueHalfTransparentAndErasedPixelsInTheReadBack) {
    for (const Bgra& p : {at(readBack(), kWidth, 0, 0), at(readBack(), kWidth, 40, 30)})
        ASSERT_TRUE(isGrey(p)) << int(p[0]) << " " << int(p[1]) << " " << int(p[2]) << " " << int(p[3]);
    ASSERT_EQ(add(0, 0, 1, 1, kRed), ZELVO_PAMRIX_SUCCESS);
    ASSERT_EQ(add(10, 5, 3, 2, kHalfRed), ZELVO_PAMRIX_SUCCESS);
    ASSERT_EQ(add(30, 20, 4, 4, kRed), ZELVO_PAMRIX_SUCCESS);
    ASSERT_EQ(add(31, 21, 2, 2, kClear), ZELVO_PAMRIX_SUCCESS); // erases the middle
    const std::vector<uint8_t> image = readBack();

    expectNear(at(image, kWidth, 0, 0), kRed, 0, "opaque");
    EXPECT_TRUE(isGrey(at(image, kWidth, 1, 0)));
    EXPECT_TRUE(isGrey(at(image, kWidth, 0, 1)));
    // Alpha 128 over grey: about the mean of the two colours; the picture's
    // own alpha stays.
    const Bgra mean{64, 64, 192, 255};
    for (int y = 5; y < 7; ++y)
        for (int x = 10; x < 13; ++x) expectNear(at(image, kWidth, x, y), mean, 2, "half");
    EXPECT_TRUE(isGrey(at(image, kWidth, 13, 5)));
    EXPECT_TRUE(isGrey(at(image, kWidth, 10, 7)));
    // A replaced rectangle: red ring, erased middle.
    for (int y = 20; y < 24; ++y)
        for (int x = 30; x < 34; ++x) {
            const bool middle = x >= 31 && x < 33 && y >= 21 && y < 23;
            const Bgra p = at(image, kWidth, x, y);
            if (middle) {
                EXPECT_TRUE(isGrey(p)) << x << ", " << y;
            } else {
                expectNear(p, kRed, 0, "ring");
            }
        }
    // The overlay is fixed to the view's pixels, and is also laid over the
    // letterbox bands.
    ASSERT_EQ(zelvo_pamrix_set_view_angle(_view, 2.0f, 0.0f), ZELVO_PAMRIX_SUCCESS);
    ASSERT_EQ(zelvo_pamrix_gl_resize_view(_view, kWidth, kHeight), ZELVO_PAMRIX_SUCCESS);
    expectNear(at(readBack(), kWidth, 0, 0), kRed, 0, "after an angle change");
}

TEST_F(OverlayTest, TopLeftOriginInBothRenderPaths) {
    ASSERT_EQ(add(0, 0, 2, 1, kRed), ZELVO_PAMRIX_SUCCESS);
    ASSERT_EQ(add(kWidth - 1, kHeight - 1, 1, 1, kRed), ZELVO_PAMRIX_SUCCESS);
    const std::vector<uint8_t> buffer = readBack();
    expectNear(at(buffer, kWidth, 0, 0), kRed, 0, "buffer top left");
    expectNear(at(buffer, kWidth, 1, 0), kRed, 0, "buffer top left + 1");
    expectNear(at(buffer, kWidth, kWidth - 1, kHeight - 1), kRed, 0, "buffer bottom right");
    EXPECT_TRUE(isGrey(at(buffer, kWidth, 0, kHeight - 1)));

    CallerFramebuffer fbo(kWidth, kHeight);
    ASSERT_EQ(zelvo_pamrix_gl_render_direct(_view), ZELVO_PAMRIX_SUCCESS);
    const std::vector<uint8_t> screen = fbo.read(); // bottom row first
    expectNear(at(screen, kWidth, 0, kHeight - 1), kRed, 0, "screen top left");
    expectNear(at(screen, kWidth, 1, kHeight - 1), kRed, 0, "screen top left + 1");
    expectNear(at(screen, kWidth, kWidth - 1, 0), kRed, 0, "screen bottom right");
    EXPECT_TRUE(isGrey(at(screen, kWidth, 0, 0)));
}

TEST_F(OverlayTest, KeptByAResizeToTheSameSizeClearedByARealOne) {
    ASSERT_EQ(add(5, 6, 1, 1, kRed), ZELVO_PAMRIX_SUCCESS);
    ASSERT_EQ(zelvo_pamrix_gl_resize_view(_view, kWidth, kHeight), ZELVO_PAMRIX_SUCCESS);
    expectNear(at(readBack(), kWidth, 5, 6), kRed, 0, "same size");
    ASSERT_EQ(zelvo_pamrix_gl_resize_view(_view, 80, 60), ZELVO_PAMRIX_SUCCESS);
    const std::vector<uint8_t> larger = readBack(80, 60);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x) ASSERT_TRUE(isGrey(at(larger, 80, x, y))) << x << ", " << y;
    // Back to the first size: still empty.
    ASSERT_EQ(zelvo_pamrix_gl_resize_view(_view, kWidth, kHeight), ZELVO_PAMRIX_SUCCESS);
    EXPECT_TRUE(isGrey(at(readBack(), kWidth, 5, 6)));
    // The new overlay has the new size: its far corner can be written.
    ASSERT_EQ(add(kWidth - 1, kHeight - 1, 1, 1, kRed), ZELVO_PAMRIX_SUCCESS);
    expectNear(at(readBack(), kWidth, kWidth - 1, kHeight - 1), kRed, 0, "far corner");
}

TEST_F(OverlayTest, BitmapsMustLieInsideTheView) {
    ASSERT_EQ(zelvo_pamrix_gl_resize_view(_view, 640, 480), ZELVO_PAMRIX_SUCCESS);
    const char* beyond = "x (and/or) y offset for overlay bitmap is beyond view";
    const char* extends = "overlay image dimensions with offsets extend beyond view";
    const char* empty = "image width and height must be non-zero";
    struct Case {
        uint32_t x, y, width, height;
        uint32_t result;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, 640, 480, ZELVO_PAMRIX_SUCCESS, ""},
        {639, 479, 1, 1, ZELVO_PAMRIX_SUCCESS, ""},
        {640, 0, 1, 1, ZELVO_PAMRIX_OUT_OF_RANGE, beyond},
        {0, 480, 1, 1, ZELVO_PAMRIX_OUT_OF_RANGE, beyond},
        {4294967295u, 0, 1, 1, ZELVO_PAMRIX_OUT_OF_RANGE, beyond},
        {639, 0, 2, 1, ZELVO_PAMRIX_OUT_OF_RANGE, extends},
        {0, 479, 1, 2, ZELVO_PAMRIX_OUT_OF_RANGE, extends},
        // The sum would wrap in 32 bits.
        {10, 0, 4294967290u, 1, ZELVO_PAMRIX_OUT_OF_RANGE, extends},
        {0, 10, 1, 4294967290u, ZELVO_PAMRIX_OUT_OF_RANGE, extends},
        {0, 0, 0, 1, ZELVO_PAMRIX_OUT_OF_RANGE, empty},
        {700, 0, 1, 0, ZELVO_PAMRIX_OUT_OF_RANGE, empty},
    };
    const std::vector<Bgra> pixels(640 * 480, kRed);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y) + ", " + std::to_string(c.width) + " x " +
                     std::to_string(c.height));
        EXPECT_EQ(zelvo_pamrix_gl_add_bitmap_to_overlay(_view, c.x, c.y, c.width, c.height, pixels.data()), c.result);
        EXPECT_EQ(lastError(_context.id), c.text);
    }
    // A NULL bitmap and an unknown handle change no details.
    EXPECT_EQ(zelvo_pamrix_gl_add_bitmap_to_overlay(_view, 700, 0, 0, 1, pixels.data()), ZELVO_PAMRIX_OUT_OF_RANGE);
    EXPECT_EQ(zelvo_pamrix_gl_add_bitmap_to_overlay(_view, 0, 0, 1, 1, nullptr), ZELVO_PAMRIX_INVALID_ARGUMENT);
    EXPECT_EQ(zelvo_pamrix_gl_add_bitmap_to_overlay(_view + 100, 0, 0, 1, 1, pixels.data()),
              ZELVO_PAMRIX_UNKNOWN_HANDLE);
    EXPECT_EQ(lastError(_context.id), empty);
}

TEST_F(OverlayTest, AFailedCheckWritesNothing) {
    EXPECT_EQ(add(kWidth - 1, 0, 2, 1, kRed), ZELVO_PAMRIX_OUT_OF_RANGE);
    EXPECT_EQ(add(0, kHeight, 1, 1, kRed), ZELVO_PAMRIX_OUT_OF_RANGE);
    const std::vector<uint8_t> image = readBack();
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) ASSERT_TRUE(isGrey(at(image, kWidth, x, y))) << x << ", " << y;
}

// The bitmap is caller memory, read with GL's default row layout, also while
// a lent-out frame buffer is bound as the pixel unpack buffer and the caller
// has changed the unpack settings; both are left as they were.
TEST_F(OverlayTest, UploadReadsCallerMemoryWhileAFrameBufferIsLentOut) {
    void* planes[3] = {nullptr, nullptr, nullptr};
    ASSERT_EQ(zelvo_pamrix_gl_get_frame_buffer(_stream, &planes[0], &planes[1], &planes[2]), ZELVO_PAMRIX_SUCCESS);
    GLint lent = 0;
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &lent);
    ASSERT_NE(lent, 0) << "the lent-out frame buffer is expected to stay bound";
    GLint rowLength = 0, alignment = 0;
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 3);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);

    // Five rows of five pixels: red, except a transparent column 2.
    std::vector<Bgra> bitmap(25, kRed);
    for (int y = 0; y < 5; ++y) bitmap[size_t(y) * 5 + 2] = kClear;
    EXPECT_EQ(zelvo_pamrix_gl_add_bitmap_to_overlay(_view, 20, 10, 5, 5, bitmap.data()), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    GLint boundAfter = 0, rowLengthAfter = 0, alignmentAfter = 0;
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &boundAfter);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLengthAfter);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignmentAfter);
    EXPECT_EQ(boundAfter, lent);
    EXPECT_EQ(rowLengthAfter, 3);
    EXPECT_EQ(alignmentAfter, 8);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    ASSERT_EQ(zelvo_pamrix_gl_release_frame_buffer(_stream, planes[0], false), ZELVO_PAMRIX_SUCCESS);

    const std::vector<uint8_t> image = readBack();
    for (int y = 10; y < 15; ++y)
        for (int x = 20; x < 25; ++x) {
            const Bgra p = at(image, kWidth, x, y);
            if (x == 22) {
                EXPECT_TRUE(isGrey(p)) << x << ", " << y;
            } else {
                expectNear(p, kRed, 0, std::to_string(x) + ", " + std::to_string(y));
            }
        }
    EXPECT_TRUE(isGrey(at(image, kWidth, 25, 10)));
    EXPECT_TRUE(isGrey(at(image, kWidth, 20, 15)));
}

} // namespace
