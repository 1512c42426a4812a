/*
 * Turns the mosaic positions of motion cells into one byte per mosaic block. cameraMotionBlocks
 * first lays the facets out as strips of rows, then has addCellRects turn each cell into zero or
 * more rectangles, and last tests the blocks against the collected list. A corner is assigned to a
 * facet by its row alone, and a strip's index in the vector identifies that facet through all the
 * later steps.
 */
#include "views/motion_blocks.h"

#include <algorithm>
#include <cmath>

namespace zelvo::pamrix {

namespace {

// A facet of the mosaic layout as rows of the mosaic.
struct FacetStrip {
    int32_t type;
    // Half-open range: y0 is the first row and y1 one past the last, so a row where one strip ends
    // and another begins belongs only to the one that begins there.
    uint32_t y0, y1;
};

struct MosaicRect {
    uint32_t minX, minY, maxX, maxY;
};

// The facet at the next quarter turn of pan joins at the right edge, the one
// at the previous quarter turn at the left edge.
bool joinsOnTheRight(int32_t k, int32_t other) {
    return (k == Left && other == Front) || (k == Front && other == Right) || (k == Right && other == Back) ||
           (k == Back && other == Left);
}
// The mirror of joinsOnTheRight with its arguments exchanged. Opposite sides, such as Left and
// Right, satisfy neither, so a cell across them is not stretched sideways.
bool joinsOnTheLeft(int32_t k, int32_t other) {
    return (k == Left && other == Back) || (k == Front && other == Left) || (k == Right && other == Front) ||
           (k == Back && other == Right);
}

// The index of the strip holding the row, -1 for none (or for a point
// outside the picture).
int stripOf(const std::vector<FacetStrip>& strips, const MosaicPoint& p) {
    if (p.column == -1 || p.row == -1) return -1;
    const float row = static_cast<float>(p.row);
    for (size_t k = 0; k < strips.size(); ++k)
        if (static_cast<float>(strips[k].y0) <= row && row < static_cast<float>(strips[k].y1))
            return static_cast<int>(k);
    return -1;
}

// Adds the rectangles that one cell covers, one per facet holding at least
// two of its corners.
void addCellRects(const CellCorners& cell, const std::vector<FacetStrip>& strips, int bottomStrip, uint32_t W,
                  std::vector<MosaicRect>& rects) {
    int strip[4];
    int withoutStrip = 0;
    for (int i = 0; i < 4; ++i) {
        strip[i] = stripOf(strips, cell.corner[i]);
        if (strip[i] == -1) ++withoutStrip;
    }
    // With three corners outside, no facet can reach the two corners that a rectangle needs.
    if (withoutStrip >= 3) return;
    for (size_t k = 0; k < strips.size(); ++k) {
        int n = 0, firstOther = -1, lastOther = -1;
        // The bounds start inverted so that the first corner found replaces all four; with no
        // corner the rectangle is dropped by the n < 2 test.
        MosaicRect rect{UINT32_MAX, UINT32_MAX, 0, 0};
        for (int i = 0; i < 4; ++i) {
            if (strip[i] == static_cast<int>(k)) {
                ++n;
                const uint32_t x = static_cast<uint32_t>(cell.corner[i].column);
                const uint32_t y = static_cast<uint32_t>(cell.corner[i].row);
                rect.minX = std::min(rect.minX, x);
                rect.minY = std::min(rect.minY, y);
                rect.maxX = std::max(rect.maxX, x);
                rect.maxY = std::max(rect.maxY, y);
            } else if (strip[i] != -1) {
                if (firstOther == -1) firstOther = strip[i];
                lastOther = strip[i];
            }
        }
        if (n < 2) continue;
        // With n at least 2, no more than two corners lie elsewhere, so the first and last cover
        // them all; -1 here means they share a facet or there is no second one.
        const int secondOther = lastOther != firstOther ? lastOther : -1;
        const FacetStrip& own = strips[k];
        if (static_cast<int>(k) == bottomStrip) {
            for (int other : {firstOther, secondOther}) {
                if (other == -1) continue;
                switch (strips[size_t(other)].type) {
                case Left: rect.maxY = own.y1; break;
                case Front: rect.minX = 0; break;
                case Right: rect.minY = own.y0; break;
                case Back: rect.maxX = W; break;
                default: break;
                }
            }
        } else if (firstOther == -1) {
            if (n == 2) {
                // Compares the gap to the left edge with the gap to the right one. With W = 1000,
                // columns 900 to 950 leave 900 against 50 and stretch to 1000; columns 20 to 60
                // stretch to 0.
                if (rect.minX >= W - rect.maxX)
                    rect.maxX = W;
                else
                    rect.minX = 0;
            }
        } else {
            // Both stretches can apply: a Front part with its other corners in Right and Bottom
            // grows to the right edge and down to y1.
            for (int other : {firstOther, secondOther}) {
                if (other == -1) continue;
                if (other == bottomStrip)
                    rect.maxY = own.y1;
                else if (joinsOnTheRight(own.type, strips[size_t(other)].type))
                    rect.maxX = W;
                else if (joinsOnTheLeft(own.type, strips[size_t(other)].type))
                    rect.minX = 0;
            }
        }
        rects.push_back(rect);
    }
}

} // namespace

uint32_t cameraMotionBlocks(const MotionMosaic& mosaic, const std::vector<CellCorners>& cells, uint32_t blockWidth,
                            uint32_t blockHeight, uint8_t* blocks, size_t blockCount) {
    const uint32_t W = static_cast<uint32_t>(mosaic.width), H = static_cast<uint32_t>(mosaic.height);
    const float Hf = mosaic.height;
    std::vector<FacetStrip> strips;
    int bottomStrip = -1;
    for (const Facet& f : *mosaic.facets) {
        // Source fractions become rows, cut to whole numbers: at height 1000, srcY 0.25 and
        // srcHeight 0.5 give rows 250 up to but not including 750.
        strips.push_back({f.type, static_cast<uint32_t>(std::max(0.0f, std::trunc(Hf * f.srcY))),
                          static_cast<uint32_t>(std::max(0.0f, std::trunc(Hf * f.srcHeight + Hf * f.srcY)))});
        if (f.type == Bottom) bottomStrip = static_cast<int>(strips.size()) - 1;
    }

    std::vector<MosaicRect> rects;
    for (const CellCorners& cell : cells) addCellRects(cell, strips, bottomStrip, W, rects);

    // Ceiling divisions in 64 bits: a block size near 2^32 must not wrap.
    const uint64_t colsB = (uint64_t{W} + blockWidth - 1) / blockWidth;
    // For example, 1080 rows in blocks of 16 give 1095 / 16 = 68 rows of blocks, the last one half
    // filled.
    const uint64_t rowsB = (uint64_t{H} + blockHeight - 1) / blockHeight;
    // The count is reported in 32 bits; a mosaic has far fewer blocks.
    uint32_t count = 0;
    for (uint64_t r = 0; r < rowsB; ++r) {
        for (uint64_t c = 0; c < colsB; ++c) {
            const uint64_t index = r * colsB + c;
            // The index grows by one per step, so the first one past the array ends the whole
            // walk.
            if (index >= uint64_t{blockCount}) return count;
            const uint64_t x0 = c * blockWidth, x1 = x0 + blockWidth;
            const uint64_t y0 = r * blockHeight, y1 = y0 + blockHeight;
            bool covered = false;
            for (const MosaicRect& rect : rects) {
                // The comparisons include both ends: with 16-pixel blocks, a rectangle starting at
                // column 16 marks the block that ends there as well as the one that begins there.
                if (rect.maxX >= x0 && rect.minX <= x1 && rect.maxY >= y0 && rect.minY <= y1) {
                    covered = true;
                    break;
                }
            }
            blocks[index] = covered ? 1 : 0;
            ++count;
        }
    }
    return count;
}

} // namespace zelvo::pamrix
