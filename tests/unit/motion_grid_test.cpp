// The motion grid: its GL buffers, the flagged cells in the rendered picture
// (as the blend function makes them), culling, the display switch, the
// immersive view that never draws it, the argument checks, and the camera
// motion block array over realistic mosaics.
#include "pamrix/pamrix.h"

#include "context/context_impl.h"
#include "support/api_fixtures.h"
#include "support/coded_frame.h"
#include "support/gl_fixtures.h"
#include "support/gl_test_context.h"
#include "support/stream_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using pamrix_test::lastError;

using Bgra = std::array<uint8_t, 4>;
constexpr uint8_t kGrey = 64;
// The grid colour (1, 0, 0, 0.5) blended with glBlendFunc(GL_SRC_ALPHA,
// GL_SRC_COLOR) over an opaque picture colour c: src * 0.5 + c * src, that is
// red 0.5 + c.red, green and blue 0, alpha 0.5 * 0.5 + 1 * 0.5.
constexpr Bgra kOverGrey{0, 0, 128 + kGrey, 191};
const Bgra kGreyPixel{kGrey, kGrey, kGrey, 255};
const Bgra kBand{200, 0, 0, 255};         // letterbox colour: blue 200
constexpr Bgra kOverBand{0, 0, 128, 191}; // the grid over it: red 0.5 + 0

enum ViewType : uint32_t { Immersive = 0, Mercator = 1, Optimized270 = 2 };

// The grid's vertex and index buffers as the GL holds them: the apply
// function leaves its vertex array object (and with it both buffers) bound.
struct GridBuffers {
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
};

template <class T>
std::vector<T> readBound(GLenum target) {
    GLint size = 0;
    glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
    std::vector<T> values(size_t(size) / sizeof(T));
    if (size > 0) {
        const void* p = glMapBuffer(target, GL_READ_ONLY);
        if (p != nullptr) std::memcpy(values.data(), p, size_t(size));
        glUnmapBuffer(target);
    }
    return values;
}

GridBuffers boundGridBuffers() {
    GridBuffers buffers;
    GLint vbo = 0, ibo = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &vbo);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &ibo);
    if (vbo != 0) buffers.vertices = readBound<float>(GL_ARRAY_BUFFER);
    if (ibo != 0) buffers.indices = readBound<uint16_t>(GL_ELEMENT_ARRAY_BUFFER);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return buffers;
}

Bgra at(const std::vector<uint8_t>& image, int width, int x, int y) {
    const uint8_t* p = &image[(size_t(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

bool near(const Bgra& a, const Bgra& b, int tolerance = 2) {
    for (int c = 0; c < 4; ++c)
        if (std::abs(int(a[c]) - int(b[c])) > tolerance) return false;
    return true;
}

std::string str(const Bgra& p) {
    return std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + " " + std::to_string(p[3]);
}

// A BGRA context whose stream shows dark grey in every direction.
class MotionGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        pamrix_test::drainGlErrors();
        glClearColor(0, 0, 0, 0);
        pamrix_test::CodedCube cube = pamrix_test::makeCodedCube(32);
        for (size_t i = 0; i < cube.bgra.size(); i += 4) cube.bgra[i] = cube.bgra[i + 1] = cube.bgra[i + 2] = kGrey;
        _stream = pamrix_test::showCodedCube(_context.id, cube);
        ASSERT_NE(_stream, 0);
    }
    void TearDown() override {
        for (int32_t v : _views) zelvo_pamrix_gl_delete_view_generator(v);
        zelvo_pamrix_gl_delete_video_stream(_stream);
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glActiveTexture(GL_TEXTURE0);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    int32_t createView(uint32_t type, int width, int height) {
        int32_t id = 0;
        EXPECT_EQ(zelvo_pamrix_gl_create_view_generator(_context.id, type, &id), ZELVO_PAMRIX_SUCCESS);
        EXPECT_EQ(zelvo_pamrix_gl_resize_view(id, width, height), ZELVO_PAMRIX_SUCCESS);
        EXPECT_EQ(zelvo_pamrix_set_letterboxing_color(id, kBand[2], kBand[1], kBand[0]), ZELVO_PAMRIX_SUCCESS);
        _views.push_back(id);
        return id;
    }
    static std::vector<uint8_t> readBack(int32_t view, int width, int height) {
        std::vector<uint8_t> image(size_t(width) * height * 4, 0xEE);
        EXPECT_EQ(zelvo_pamrix_gl_render_to_buffer(view, image.data(), width), ZELVO_PAMRIX_SUCCESS);
        return image;
    }
    // The picture drawn with render_direct into a framebuffer of the caller,
    // turned to the read-back's row order (top row first).
    static std::vector<uint8_t> renderDirect(int32_t view, int width, int height) {
        pamrix_test::CallerFramebuffer fbo(width, height);
        EXPECT_EQ(zelvo_pamrix_gl_render_direct(view), ZELVO_PAMRIX_SUCCESS);
        return fbo.readTopFirst();
    }

    pamrix_test::ScopedContext _context{0, 1};
    int32_t _stream = 0;
    std::vector<int32_t> _views;
};

// A 2 x 2 grid whose first byte alone is set, over a view that is picture
// everywhere: 9 vertices from the top-left corner, one cell with the indices
// 0, 3, 4, 0, 4, 1, drawn in the top-left quarter in both render paths.
TEST_F(MotionGridTest, TwoByTwoGridWithOneFlaggedCell) {
    constexpr int w = 64, h = 32; // the whole sphere fits exactly
    const int32_t view = createView(Mercator, w, h);
    const uint8_t motion[4] = {1, 0, 0, 0};
    ASSERT_EQ(zelvo_pamrix_gl_apply_motion_grid(view, motion, 2, 2, true), ZELVO_PAMRIX_SUCCESS);
    const GridBuffers buffers = boundGridBuffers();
    const std::vector<float> vertices = {-1, 1, 0, 0, 1,  0,  1, 1, 0,  -1, 0, 0,  0, 0,
                                         0,  1, 0, 0, -1, -1, 0, 0, -1, 0,  1, -1, 0};
    EXPECT_EQ(buffers.vertices, vertices);
    EXPECT_EQ(buffers.indices, (std::vector<uint16_t>{0, 3, 4, 0, 4, 1}));

    for (int path = 0; path < 2; ++path) {
        SCOPED_TRACE(path == 0 ? "read-back" : "render direct");
        const std::vector<uint8_t> image = path == 0 ? readBack(view, w, h) : renderDirect(view, w, h);
        int red = 0, grey = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Bgra p = at(image, w, x, y);
                const bool inCell = x < w / 2 && y < h / 2;
                if (inCell) {
                    red += near(p, kOverGrey);
                    EXPECT_TRUE(near(p, kOverGrey)) << x << ", " << y << ": " << str(p);
                } else {
                    grey += near(p, kGreyPixel);
                    EXPECT_TRUE(near(p, kGreyPixel)) << x << ", " << y << ": " << str(p);
                }
            }
        EXPECT_EQ(red, w * h / 4);
        EXPECT_EQ(grey, w * h * 3 / 4);
    }
}

TEST_F(MotionGridTest, TheDisplaySwitchShowsAndHidesTheGrid) {
    constexpr int w = 64, h = 32;
    const int32_t view = createView(Mercator, w, h);
    ASSERT_EQ(zelvo_pamrix_gl_display_motion_grid(view, true), ZELVO_PAMRIX_SUCCESS); // no grid yet
    const uint8_t motion[4] = {0, 0, 0, 1};
    ASSERT_EQ(zelvo_pamrix_gl_apply_motion_grid(view, motion, 2, 2, false), ZELVO_PAMRIX_SUCCESS);
    boundGridBuffers();
    auto bottomRightIsRed = [&] { return near(at(readBack(view, w, h), w, 48, 24), kOverGrey); };
    auto topLeftIsGrey = [&] { return near(at(readBack(view, w, h), w, 8, 8), kGreyPixel); };
    EXPECT_FALSE(bottomRightIsRed());
    ASSERT_EQ(zelvo_pamrix_gl_display_motion_grid(view, true), ZELVO_PAMRIX_SUCCESS);
    EXPECT_TRUE(bottomRightIsRed());
    EXPECT_TRUE(topLeftIsGrey());
    ASSERT_EQ(zelvo_pamrix_gl_display_motion_grid(view, false), ZELVO_PAMRIX_SUCCESS);
    EXPECT_FALSE(bottomRightIsRed());
    // An all-zero grid draws nothing and has no index buffer.
    const uint8_t none[4] = {0, 0, 0, 0};
    ASSERT_EQ(zelvo_pamrix_gl_apply_motion_grid(view, none, 2, 2, true), ZELVO_PAMRIX_SUCCESS);
    EXPECT_TRUE(boundGridBuffers().indices.empty());
    EXPECT_FALSE(bottomRightIsRed());
    EXPECT_EQ(zelvo_pamrix_gl_display_motion_grid(view + 100, true), ZELVO_PAMRIX_UNKNOWN_HANDLE);
}

// Data all round but only 60 degrees high (no direction reaches the top
// face) on a square view: letterbox bands above row 27 and below row 36.
// Cells whose four corners all lie in a band are culled; a cell with a corner
// in the picture is drawn, over the band as well.
TEST_F(MotionGridTest, CellsWhollyInTheLetterboxAreCulled) {
    constexpr int n = 64;
    _context.impl().setDataBounds({0, 0, 0, 0, 0, 6.2831855f, 1.0471976f});
    const int32_t view = createView(Mercator, n, n);
    const std::vector<uint8_t> all(64, 1);
    ASSERT_EQ(zelvo_pamrix_gl_apply_motion_grid(view, all.data(), 8, 8, true), ZELVO_PAMRIX_SUCCESS);
    const GridBuffers buffers = boundGridBuffers();
    // Only the grid rows 3 (pixel rows 24 to 31) and 4 (32 to 39) reach the
    // picture.
    ASSERT_EQ(buffers.indices.size(), 2u * 8u * 6u);
    EXPECT_EQ(buffers.indices[0], 3 * 9 + 0); // the first active cell is (3, 0)
    const std::vector<uint8_t> image = readBack(view, n, n);
    for (int y = 0; y < n; ++y) {
        const bool picture = y >= 27 && y <= 36, drawn = y >= 24 && y < 40;
        const Bgra expected = drawn ? (picture ? kOverGrey : kOverBand) : kBand;
        for (int x = 0; x < n; ++x)
            ASSERT_TRUE(near(at(image, n, x, y), expected)) << x << ", " << y << ": " << str(at(image, n, x, y));
    }
}

TEST_F(MotionGridTest, TheImmersiveViewAcceptsAGridButNeverDrawsIt) {
    constexpr int w = 48, h = 36;
    const int32_t view = createView(Immersive, w, h);
    const std::vector<uint8_t> before = readBack(view, w, h);
    const std::vector<uint8_t> all(16, 1);
    ASSERT_EQ(zelvo_pamrix_gl_apply_motion_grid(view, all.data(), 4, 4, true), ZELVO_PAMRIX_SUCCESS);
    boundGridBuffers();
    ASSERT_EQ(zelvo_pamrix_gl_display_motion_grid(view, true), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(readBack(view, w, h), before);
    EXPECT_EQ(renderDirect(view, w, h), before);
    std::vector<uint8_t> blocks(100, 7);
    uint32_t written = 99;
    EXPECT_EQ(zelvo_pamrix_gl_load_camera_motion_block_array(view, blocks.data(), blocks.size(), 16, 16, &written),
              ZELVO_PAMRIX_FAILURE);
    EXPECT_EQ(lastError(_context.id), "motion grid not supported for current view");
    EXPECT_EQ(written, 99u);
    EXPECT_EQ(blocks[0], 7);
}

TEST_F(MotionGridTest, ArgumentChecks) {
    constexpr int w = 64, h = 32;
    const int32_t view = createView(Mercator, w, h);
    const std::vector<uint8_t> big(257 * 256, 1);
    std::vector<uint8_t> blocks(16, 7);
    uint32_t written = 99;
    struct Case {
        const char* name;
        std::function<uint32_t()> call;
        uint32_t result;
        const char* text;
    };
    const Case cases[] = {
        {"no motion array", [&] { return zelvo_pamrix_gl_apply_motion_grid(view, nullptr, 2, 2, true); },
         ZELVO_PAMRIX_INVALID_ARGUMENT, "Motion Array passed is NULL"},
        {"257 x 256 vertices", [&] { return zelvo_pamrix_gl_apply_motion_grid(view, big.data(), 256, 255, true); },
         ZELVO_PAMRIX_INVALID_ARGUMENT, "motion grid too large: more than 65536 vertices"},
        {"one row of 65536 cells", [&] { return zelvo_pamrix_gl_apply_motion_grid(view, big.data(), 65536, 1, true); },
         ZELVO_PAMRIX_INVALID_ARGUMENT, "motion grid too large: more than 65536 vertices"},
        {"no camera array",
         [&] { return zelvo_pamrix_gl_load_camera_motion_block_array(view, nullptr, 16, 8, 8, &written); },
         ZELVO_PAMRIX_INVALID_ARGUMENT, "argument null for camera motion array or blocks written parameter"},
        {"no count",
         [&] { return zelvo_pamrix_gl_load_camera_motion_block_array(view, blocks.data(), 16, 8, 8, nullptr); },
         ZELVO_PAMRIX_INVALID_ARGUMENT, "argument null for camera motion array or blocks written parameter"},
        {"block width 0",
         [&] { return zelvo_pamrix_gl_load_camera_motion_block_array(view, blocks.data(), 16, 8, 0, &written); },
         ZELVO_PAMRIX_INVALID_ARGUMENT, "block width and height must be non-zero"},
        {"block height 0",
         [&] { return zelvo_pamrix_gl_load_camera_motion_block_array(view, blocks.data(), 16, 0, 8, &written); },
         ZELVO_PAMRIX_INVALID_ARGUMENT, "block width and height must be non-zero"},
    };
    const uint8_t one[1] = {1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A drawn grid before each failing call.
        ASSERT_EQ(zelvo_pamrix_gl_apply_motion_grid(view, one, 1, 1, true), ZELVO_PAMRIX_SUCCESS);
        boundGridBuffers();
        EXPECT_EQ(c.call(), c.result);
        boundGridBuffers();
        EXPECT_EQ(lastError(_context.id), c.text);
        EXPECT_EQ(written, 99u);
        EXPECT_EQ(blocks[0], 7);
    }
    // A failed apply leaves no grid behind.
    ASSERT_EQ(zelvo_pamrix_gl_apply_motion_grid(view, one, 1, 1, true), ZELVO_PAMRIX_SUCCESS);
    boundGridBuffers();
    ASSERT_TRUE(near(at(readBack(view, w, h), w, 10, 10), kOverGrey));
    EXPECT_EQ(zelvo_pamrix_gl_apply_motion_grid(view, nullptr, 1, 1, true), ZELVO_PAMRIX_INVALID_ARGUMENT);
    boundGridBuffers();
    EXPECT_TRUE(near(at(readBack(view, w, h), w, 10, 10), kGreyPixel));

    // 255 x 255 cells have exactly 65536 vertices, all indexable.
    const std::vector<uint8_t> last(255 * 255, 0);
    std::vector<uint8_t> corner = last;
    corner.back() = 1;
    ASSERT_EQ(zelvo_pamrix_gl_apply_motion_grid(view, corner.data(), 255, 255, true), ZELVO_PAMRIX_SUCCESS);
    const GridBuffers buffers = boundGridBuffers();
    EXPECT_EQ(buffers.vertices.size(), 65536u * 3u);
    ASSERT_EQ(buffers.indices.size(), 6u);
    EXPECT_EQ(buffers.indices[2], 65535); // bottom-right vertex
    // No columns or no rows: an empty grid.
    ASSERT_EQ(zelvo_pamrix_gl_apply_motion_grid(view, one, 0, 3, true), ZELVO_PAMRIX_SUCCESS);
    EXPECT_TRUE(boundGridBuffers().indices.empty());
    EXPECT_TRUE(near(at(readBack(view, w, h), w, 10, 10), kGreyPixel));

    const int32_t unknown = view + 100;
    EXPECT_EQ(zelvo_pamrix_gl_apply_motion_grid(unknown, one, 1, 1, true), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    EXPECT_EQ(zelvo_pamrix_gl_load_camera_motion_block_array(unknown, blocks.data(), 16, 8, 8, &written),
              ZELVO_PAMRIX_UNKNOWN_HANDLE);
}

// ---------------------------------------------------------------------------
// The camera motion block array

// Four whole side faces and the bottom stacked over the mosaic.
const char* const kFiveStacked = "v1.0,5,1,0,0,1,0.2,0,0,1,1,2,0,0.2,1,0.2,0,0,1,1,3,0,0.4,1,0.2,0,0,1,1,"
                                 "4,0,0.6,1,0.2,0,0,1,1,6,0,0.8,1,0.2,0,0,1,1";

// With no active cell nothing is written, not even the count; otherwise at
// most arraySize bytes of ceil(W / bw) x ceil(H / bh) blocks.
TEST_F(MotionGridTest, BlockArraySizeAndLimit) {
    int32_t stream = 0;
    ASSERT_EQ(zelvo_pamrix_gl_create_video_stream(_context.id, &stream, kFiveStacked, 1000, 500, 1),
              ZELVO_PAMRIX_SUCCESS);
    const int32_t view = createView(Mercator, 64, 32);
    std::vector<uint8_t> blocks(200, 7);
    uint32_t written = 99;
    const std::vector<uint8_t> none(16, 0), all(16, 1);
    ASSERT_EQ(zelvo_pamrix_gl_apply_motion_grid(view, none.data(), 4, 4, true), ZELVO_PAMRIX_SUCCESS);
    boundGridBuffers();
    EXPECT_EQ(zelvo_pamrix_gl_load_camera_motion_block_array(view, blocks.data(), 200, 64, 64, &written),
              ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(written, 99u);
    EXPECT_EQ(blocks, std::vector<uint8_t>(200, 7));

    ASSERT_EQ(zelvo_pamrix_gl_apply_motion_grid(view, all.data(), 4, 4, true), ZELVO_PAMRIX_SUCCESS);
    boundGridBuffers();
    // 1000 x 500 in blocks of 64 x 64: 16 x 8 blocks.
    EXPECT_EQ(zelvo_pamrix_gl_load_camera_motion_block_array(view, blocks.data(), 100, 64, 64, &written),
              ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(written, 100u);
    for (size_t i = 100; i < blocks.size(); ++i) ASSERT_EQ(blocks[i], 7) << i;
    for (size_t i = 0; i < 100; ++i) ASSERT_LE(blocks[i], 1) << i;
    EXPECT_NE(std::count(blocks.begin(), blocks.begin() + 100, 1), 0);
    EXPECT_EQ(zelvo_pamrix_gl_load_camera_motion_block_array(view, blocks.data(), 200, 64, 64, &written),
              ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(written, 128u);
    EXPECT_EQ(blocks[128], 7);
    zelvo_pamrix_gl_delete_video_stream(stream);
}

// The right and bottom edges of the view lie one past its last pixel; cells
// along them keep those corners (on the last pixel) and mark their blocks.
TEST_F(MotionGridTest, CellsAlongTheRightAndBottomEdgesKeepTheirCorners) {
    const int32_t view = createView(Mercator, 64, 32); // picture everywhere
    const uint8_t bottomRight[8] = {0, 0, 0, 0, 0, 0, 0, 1};
    ASSERT_EQ(zelvo_pamrix_gl_apply_motion_grid(view, bottomRight, 4, 2, true), ZELVO_PAMRIX_SUCCESS);
    ASSERT_EQ(boundGridBuffers().indices.size(), 6u);
    // The coded cube's 32 x 192 mosaic in blocks of 8 x 8: 4 x 24 blocks.
    std::vector<uint8_t> blocks(96, 7);
    uint32_t written = 0;
    ASSERT_EQ(zelvo_pamrix_gl_load_camera_motion_block_array(view, blocks.data(), blocks.size(), 8, 8, &written),
              ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(written, 96u);
    EXPECT_GT(std::count(blocks.begin(), blocks.end(), 1), 0);
    // A single cell over the whole view is not culled either.
    const uint8_t one[1] = {1};
    ASSERT_EQ(zelvo_pamrix_gl_apply_motion_grid(view, one, 1, 1, true), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(boundGridBuffers().indices.size(), 6u);
}

using pamrix_test::kStackedLayout;

enum Strip { FrontStrip, LeftStrip, RightStrip, BottomStrip, NoStrip };

// The rows [y0, y1) of a facet of the stacked layout, as the block
// translation finds them.
void stripRows(int k, int& y0, int& y1) {
    const float srcY[4] = {0.0f, 0.22615007f, 0.45231f, 0.66883f};
    const float srcHeight[4] = {0.21653f, 0.21653f, 0.21653f, 0.3223899f};
    y0 = int(std::trunc(2680.0f * srcY[k]));
    y1 = int(std::trunc(2680.0f * srcHeight[k] + 2680.0f * srcY[k]));
}

Strip stripOfRow(int32_t row) {
    for (int k = 0; k < 4; ++k) {
        int y0, y1;
        stripRows(k, y0, y1);
        if (y0 <= row && row < y1) return Strip(k);
    }
    return NoStrip;
}

struct MosaicPoint {
    int32_t x = -1, y = -1;
    Strip strip = NoStrip;
};

MosaicPoint mosaicAt(int32_t view, int x, int y) {
    MosaicPoint m;
    EXPECT_EQ(zelvo_pamrix_gl_view_to_mosaic_pos(view, x, y, &m.x, &m.y), ZELVO_PAMRIX_SUCCESS);
    if (m.x >= 0 && m.y >= 0) m.strip = stripOfRow(m.y);
    return m;
}

// Each cell of a fine grid over a panorama of the stacked layout, flagged on
// its own, marks the blocks of the mosaic that it shows. Inside one facet the
// corners of the cell span the marked rectangle; a block next to a marked one
// counts, as the projection bends the cell's edges between the corners. A
// cell that crosses from one facet into another (two corners in each: from a
// side facet into the next, or into the bottom facet) is stretched in each to
// the edge where the other joins it.
TEST(MotionBlockArrayTest, FlaggedCellsMarkTheBlocksTheyShowOnTheStackedLayout) {
    pamrix_test::drainGlErrors();
    pamrix_test::ScopedContext context(0, 1);
    int32_t stream = 0;
    ASSERT_EQ(zelvo_pamrix_gl_create_video_stream(context.id, &stream, kStackedLayout, 864, 2680, 1),
              ZELVO_PAMRIX_SUCCESS);
    // A bright frame: the data bounds come from the facets.
    pamrix_test::pushFrame(stream, {std::vector<uint8_t>(size_t(864) * 2680 * 4, 200)});
    constexpr int kBlock = 32, kBlockColumns = 27, kBlockRows = 84; // ceil(864 / 32), ceil(2680 / 32)

    for (uint32_t type : {Mercator, Optimized270}) {
        SCOPED_TRACE(type == Mercator ? "mercator" : "270");
        constexpr int w = 360, h = 180, columns = 36, rows = 18;
        int32_t view = 0;
        ASSERT_EQ(zelvo_pamrix_gl_create_view_generator(context.id, type, &view), ZELVO_PAMRIX_SUCCESS);
        ASSERT_EQ(zelvo_pamrix_gl_resize_view(view, w, h), ZELVO_PAMRIX_SUCCESS);
        int inside = 0, acrossSides = 0, intoBottom = 0, bottomOnly = 0, outsideEdge = 0, misses = 0;
        std::string firstMiss;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                std::vector<uint8_t> motion(columns * rows, 0);
                motion[size_t(r) * columns + c] = 1;
                ASSERT_EQ(zelvo_pamrix_gl_apply_motion_grid(view, motion.data(), columns, rows, true),
                          ZELVO_PAMRIX_SUCCESS);
                const GridBuffers grid = boundGridBuffers();
                std::vector<uint8_t> blocks(kBlockColumns * kBlockRows, 9);
                uint32_t written = 0;
                ASSERT_EQ(zelvo_pamrix_gl_load_camera_motion_block_array(view, blocks.data(), blocks.size(), kBlock,
                                                                         kBlock, &written),
                          ZELVO_PAMRIX_SUCCESS);
                if (grid.indices.empty()) continue; // culled
                ASSERT_EQ(written, blocks.size());
                // The corners where the library puts them: the vertex pixels,
                // the right and bottom view edges on the last pixel.
                MosaicPoint corner[4];
                int x0 = w, x1 = 0, y0 = h, y1 = 0;
                const int slots[4] = {0, 1, 2, 5};
                for (int k = 0; k < 4; ++k) {
                    const float* v = &grid.vertices[size_t(grid.indices[slots[k]]) * 3];
                    const int x = std::min(int((v[0] + 1.0) * 0.5 * w), w - 1);
                    const int y = std::min(int((1.0 - v[1]) * 0.5 * h), h - 1);
                    corner[k] = mosaicAt(view, x, y);
                    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
                }
                int perStrip[5] = {0, 0, 0, 0, 0};
                for (const MosaicPoint& m : corner) ++perStrip[m.strip];
                const bool twoSides =
                    perStrip[BottomStrip] == 0 && perStrip[NoStrip] == 0 && std::count(perStrip, perStrip + 3, 2) == 2;
                const bool sideAndBottom =
                    perStrip[BottomStrip] == 2 && perStrip[NoStrip] == 0 && std::count(perStrip, perStrip + 3, 2) == 1;
                const bool oneStrip = std::count(perStrip, perStrip + 4, 4) == 1;
                const bool halfOutside = perStrip[NoStrip] == 2 && std::count(perStrip, perStrip + 3, 2) == 1;
                if (!twoSides && !sideAndBottom && !oneStrip && !halfOutside) continue; // the rest: 3 + 1
                outsideEdge += halfOutside;
                if (oneStrip) ++(perStrip[BottomStrip] == 4 ? bottomOnly : inside);
                acrossSides += twoSides;
                intoBottom += sideAndBottom;

                auto marked = [&](int bx, int by) {
                    return bx >= 0 && by >= 0 && bx < kBlockColumns && by < kBlockRows &&
                           blocks[size_t(by) * kBlockColumns + bx] == 1;
                };
                auto miss = [&](const std::string& what) {
                    if (misses++ == 0)
                        firstMiss = "cell (" + std::to_string(r) + ", " + std::to_string(c) + "): " + what;
                };
                // Inside one facet every pixel of the cell (on a 7 x 7
                // lattice) lies in or next to a marked block.
                if (oneStrip) {
                    for (int sy = 0; sy <= 6; ++sy)
                        for (int sx = 0; sx <= 6; ++sx) {
                            const MosaicPoint m = mosaicAt(view, x0 + (x1 - x0) * sx / 6, y0 + (y1 - y0) * sy / 6);
                            if (m.strip != corner[0].strip) continue;
                            const int bx = std::min(m.x, 863) / kBlock, by = m.y / kBlock;
                            bool near = false;
                            for (int dy = -1; dy <= 1; ++dy)
                                for (int dx = -1; dx <= 1; ++dx) near = near || marked(bx + dx, by + dy);
                            if (!near) miss("(" + std::to_string(m.x) + ", " + std::to_string(m.y) + ") unmarked");
                        }
                }
                // Two corners in a side facet, two outside the picture: the
                // marks run to the side edge of the mosaic nearer to them.
                if (halfOutside) {
                    int minX = 864, maxX = 0, row = 0;
                    for (const MosaicPoint& m : corner)
                        if (m.strip != NoStrip)
                            minX = std::min(minX, int(m.x)), maxX = std::max(maxX, int(m.x)), row = m.y;
                    if (!marked(minX >= 864 - maxX ? kBlockColumns - 1 : 0, row / kBlock))
                        miss("not stretched to the nearer side edge");
                }
                // Across two facets the marks in each run to the edge of the
                // facet where the other joins it: the edge next to the
                // cell's corners there.
                for (int k = 0; k < 4 && (twoSides || sideAndBottom); ++k) {
                    if (perStrip[k] == 0) continue;
                    int meanX = 0, meanY = 0;
                    for (const MosaicPoint& m : corner)
                        if (m.strip == k) meanX += m.x / 2, meanY += m.y / 2;
                    int top, bottom;
                    stripRows(k, top, bottom);
                    bool reaches;
                    if (k != BottomStrip && sideAndBottom) {
                        // A side facet's bottom edge joins the bottom facet.
                        reaches = marked(meanX / kBlock, bottom / kBlock);
                    } else if (k != BottomStrip) {
                        // ... and not to the other side edge.
                        const int edge = meanX < 432 ? 0 : kBlockColumns - 1;
                        reaches = marked(edge, meanY / kBlock) && !marked(kBlockColumns - 1 - edge, meanY / kBlock);
                    } else {
                        // The nearest edge of the bottom facet.
                        const int distances[4] = {meanX, 863 - meanX, meanY - top, bottom - meanY};
                        const int nearest = int(std::min_element(distances, distances + 4) - distances);
                        const int bx = nearest == 0 ? 0 : nearest == 1 ? kBlockColumns - 1 : meanX / kBlock;
                        const int by = nearest == 2 ? top / kBlock : nearest == 3 ? bottom / kBlock : meanY / kBlock;
                        reaches = marked(bx, by);
                    }
                    if (!reaches) miss("strip " + std::to_string(k) + " not stretched to its joining edge");
                }
            }
        EXPECT_EQ(misses, 0) << firstMiss;
        EXPECT_GT(inside, 100);
        EXPECT_GT(acrossSides, 0);
        EXPECT_GT(intoBottom, 3);
        EXPECT_GT(bottomOnly, 3);
        EXPECT_GT(outsideEdge, 0);
        zelvo_pamrix_gl_delete_view_generator(view);
    }
    zelvo_pamrix_gl_delete_video_stream(stream);
}

} // namespace
