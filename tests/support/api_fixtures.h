// Objects made through the exported functions for tests that use the library
// as a caller does: the camera's stacked layout, streams and views deleted at
// the end of a scope (unless the test deleted them), and a render into memory.
#pragma once

#include "pamrix/pamrix.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace pamrix_test {

// The camera's stacked layout: three side sensors over the full width and the
// bottom sensor, on a 864 x 2680 mosaic.
inline const char* const kStackedLayout = "v1.0,4,"
                                          "1,0,0,1,0.21653,0,0.3284,1,0.6716,"
                                          "3,0,0.22615007,1,0.21653,0,0.3284,1,0.6716,"
                                          "4,0,0.45231,1,0.21653,0,0.3284,1,0.6716,"
                                          "6,0,0.66883,1,0.3223899,0,0,1,1";
constexpr uint64_t kStackedWidth = 864, kStackedHeight = 2680;

enum ViewType : uint32_t { kImmersive = 0, kMercator = 1, kOptimized270 = 2 };

// A stream made with the exports; deleted at the end of the scope.
struct ApiStream {
    ApiStream(int32_t context, const char* layout, uint64_t width, uint64_t height, uint64_t buffers = 1) {
        EXPECT_EQ(zelvo_pamrix_gl_create_video_stream(context, &id, layout, width, height, buffers),
                  ZELVO_PAMRIX_SUCCESS);
    }
    ~ApiStream() { zelvo_pamrix_gl_delete_video_stream(id); }
    ApiStream(const ApiStream&) = delete;
    ApiStream& operator=(const ApiStream&) = delete;
    int32_t id = 0;
};

// A view made with the exports and resized; deleted at the end of the scope.
struct ApiView {
    ApiView(int32_t context, uint32_t type, int32_t width, int32_t height) {
        EXPECT_EQ(zelvo_pamrix_gl_create_view_generator(context, type, &id), ZELVO_PAMRIX_SUCCESS);
        EXPECT_EQ(zelvo_pamrix_gl_resize_view(id, width, height), ZELVO_PAMRIX_SUCCESS);
    }
    ~ApiView() { zelvo_pamrix_gl_delete_view_generator(id); }
    ApiView(const ApiView&) = delete;
    ApiView& operator=(const ApiView&) = delete;
    int32_t id = 0;
};

// Fills every plane of a frame buffer with one value per plane and releases
// it with upload (BGRA: one plane of four bytes per pixel).
inline void pushUniformFrame(int32_t stream, bool i420, uint64_t width, uint64_t height, const uint8_t (&values)[3]) {
    void* planes[3] = {nullptr, nullptr, nullptr};
    ASSERT_EQ(zelvo_pamrix_gl_get_frame_buffer(stream, &planes[0], &planes[1], &planes[2]), ZELVO_PAMRIX_SUCCESS);
    const uint64_t sizes[3] = {i420 ? width * height : 4 * width * height, width * height / 4, width * height / 4};
    for (int p = 0; p < (i420 ? 3 : 1); ++p) {
        auto* bytes = static_cast<uint8_t*>(planes[p]);
        for (uint64_t i = 0; i < sizes[p]; ++i) bytes[i] = values[p];
    }
    ASSERT_EQ(zelvo_pamrix_gl_release_frame_buffer(stream, planes[0], true), ZELVO_PAMRIX_SUCCESS);
}

// The view rendered into memory: BGRA rows, top row first. The buffer starts
// as 0xEE bytes, so that a pixel the read-back skipped shows.
inline std::vector<uint8_t> renderView(int32_t view, int32_t width, int32_t height,
                                       uint32_t expected = ZELVO_PAMRIX_SUCCESS) {
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4, 0xEE);
    EXPECT_EQ(zelvo_pamrix_gl_render_to_buffer(view, pixels.data(), width), expected);
    return pixels;
}

} // namespace pamrix_test
