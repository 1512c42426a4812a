// The camera's motion block array from the mosaic positions of flagged
// cells' corners, on a small mosaic of three stacked facets: front (rows 0 to
// 99), right (100 to 199) and bottom (200 to 399), 100 pixels wide, in blocks
// of 10 x 10 (10 columns, 40 rows of blocks). Each expectation follows from
// the rule by hand: a block counts when its closed rectangle touches a
// cell's (stretched) box.
#include "views/motion_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace zelvo::pamrix;

Facet strip(int32_t type, float y, float height) {
    Facet f;
    f.type = type;
    f.srcY = y;
    f.srcWidth = 1.0f;
    f.srcHeight = height;
    return f;
}

const std::vector<Facet> kFacets = {strip(Front, 0.0f, 0.25f), strip(Right, 0.25f, 0.25f), strip(Bottom, 0.5f, 0.5f)};
const MotionMosaic kMosaic{&kFacets, 100.0f, 400.0f};
constexpr uint32_t kBlock = 10, kColumns = 10, kRows = 40;
const MosaicPoint kOutside{};

// Corners top left, bottom left, bottom right, top right.
CellCorners cell(MosaicPoint topLeft, MosaicPoint bottomLeft, MosaicPoint bottomRight, MosaicPoint topRight) {
    return CellCorners{{topLeft, bottomLeft, bottomRight, topRight}};
}
CellCorners box(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { return cell({x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}); }

// Block columns c0..c1 and rows r0..r1, inclusive.
struct BlockRange {
    uint32_t c0, c1, r0, r1;
};

TEST(MotionBlocksTest, CellsCoverTheBlocksTheirBoxesTouch) {
    struct Case {
        const char* name;
        std::vector<CellCorners> cells;
        std::vector<BlockRange> covered;
    };
    const Case cases[] = {
        {"inside one facet", {box(12, 12, 27, 27)}, {{1, 2, 1, 2}}},
        // A box on block edges touches the blocks on both sides of them.
        {"on block edges", {box(10, 10, 20, 20)}, {{0, 2, 0, 2}}},
        {"three corners outside", {cell({50, 50}, kOutside, kOutside, kOutside)}, {}},
        {"a corner outside", {cell({12, 12}, {12, 27}, {27, 27}, kOutside)}, {{1, 2, 1, 2}}},
        // Two corners with the other two outside every facet: the part wraps
        // round the pan to the nearer mosaic edge.
        {"wraps to the right edge", {cell({80, 40}, {80, 50}, kOutside, kOutside)}, {{7, 9, 3, 5}}},
        {"wraps to the left edge", {cell(kOutside, kOutside, {15, 50}, {15, 40})}, {{0, 1, 3, 5}}},
        // Front above, right below: the front part goes on to the right edge
        // (toward the next side), the right part back to the left edge.
        {"front into right", {cell({40, 90}, {40, 105}, {50, 105}, {50, 90})}, {{3, 9, 8, 9}, {0, 5, 10, 10}}},
        // The side part reaches down to its last row, the bottom part toward
        // the right facet up to its own first row.
        {"right into bottom", {cell({30, 195}, {30, 210}, {40, 210}, {40, 195})}, {{2, 4, 19, 21}}},
        {"two cells", {box(12, 12, 27, 27), box(61, 301, 69, 309)}, {{1, 2, 1, 2}, {6, 6, 30, 30}}},
        {"no cells", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> blocks(kColumns * kRows, 0xEE);
        EXPECT_EQ(cameraMotionBlocks(kMosaic, c.cells, kBlock, kBlock, blocks.data(), blocks.size()), kColumns * kRows);
        for (uint32_t r = 0; r < kRows; ++r)
            for (uint32_t col = 0; col < kColumns; ++col) {
                bool expected = false;
                for (const BlockRange& b : c.covered)
                    expected = expected || (b.c0 <= col && col <= b.c1 && b.r0 <= r && r <= b.r1);
                EXPECT_EQ(blocks[r * kColumns + col], expected ? 1 : 0) << "block " << col << ", " << r;
            }
    }
}

TEST(MotionBlocksTest, TheArrayBoundsTheBlocksWritten) {
    const std::vector<CellCorners> cells = {box(0, 0, 5, 5)};
    std::vector<uint8_t> blocks(8, 0xEE);
    EXPECT_EQ(cameraMotionBlocks(kMosaic, cells, kBlock, kBlock, blocks.data(), 5), 5u);
    EXPECT_EQ(blocks, (std::vector<uint8_t>{1, 0, 0, 0, 0, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(cameraMotionBlocks(kMosaic, cells, kBlock, kBlock, blocks.data(), 0), 0u);
}

TEST(MotionBlocksTest, BlocksAsLargeAsTheCountRangeMakeOneBlock) {
    // The ceiling division of the block count must not wrap in 32 bits.
    uint8_t blocks[2] = {0xEE, 0xEE};
    EXPECT_EQ(cameraMotionBlocks(kMosaic, {box(50, 50, 60, 60)}, UINT32_MAX, UINT32_MAX, blocks, 2), 1u);
    EXPECT_EQ(blocks[0], 1);
    EXPECT_EQ(blocks[1], 0xEE);
    EXPECT_EQ(cameraMotionBlocks(kMosaic, {}, UINT32_MAX, 1, blocks, 2), 2u);
    EXPECT_EQ(blocks[0], 0);
    EXPECT_EQ(blocks[1], 0);
}

} // namespace
