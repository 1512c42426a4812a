// The camera's motion block array from the flagged cells of a motion grid:
// which blocks of the mosaic the cells cover, worked out on the CPU from the
// mosaic positions of the cells' corners.
#pragma once

#include "layout/layout_info.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelvo::pamrix {

// A mosaic position; (-1, -1) where the view shows no picture.
struct MosaicPoint {
    int32_t column = -1, row = -1;
};

// The mosaic positions of a flagged cell's corners: top left, bottom left,
// bottom right, top right.
struct CellCorners {
    MosaicPoint corner[4];
};

// The mosaic the blocks divide: its facets and its size in pixels.
struct MotionMosaic {
    const std::vector<Facet>* facets;
    float width, height;
};

// Writes one byte per block of blockWidth x blockHeight pixels, row by row
// over the mosaic (the last column and row of blocks may hang over its
// edges): 1 where a flagged cell's mosaic rectangle touches the block, else
// 0. Stops after blockCount bytes; returns the number written.
//
// A cell's rectangle is the bounding box of its corners in one facet (a
// facet holds the corners whose row lies within its rows; a cell with three
// or more corners outside every facet covers nothing). A cell that straddles
// facets stretches its part in each facet to the edge it shares with the
// other: a side facet to the mosaic's right edge toward the side at the next
// quarter turn of pan, to its left edge toward the previous one, down to its
// last row toward the bottom facet; the bottom facet's part toward a side
// facet goes to its own last row (left), the left edge (front), its first row
// (right) or the right edge (back). A side facet's part of two corners with
// the other two outside every facet wraps round the pan: it stretches to the
// nearer of the left and right mosaic edges.
uint32_t cameraMotionBlocks(const MotionMosaic& mosaic, const std::vector<CellCorners>& cells, uint32_t blockWidth,
                            uint32_t blockHeight, uint8_t* blocks, size_t blockCount);

} // namespace zelvo::pamrix
