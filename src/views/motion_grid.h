// The motion grid of a view: a grid of cells over the whole view, the
// flagged ones drawn as translucent red quads over the picture. It owns its
// program, its vertex array and its two buffers.
#pragma once

#include "base/gl_object.h"
#include "platform/gl.h"
#include "views/motion_blocks.h"
#include "views/shader_program.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace zelvo::pamrix {

class MotionGrid {
public:
    // The mosaic position of a view pixel ((-1, -1) where the view shows no
    // picture).
    using ViewToMosaic = std::function<MosaicPoint(int32_t x, int32_t y)>;

    MotionGrid() = default;
    MotionGrid(const MotionGrid&) = delete;
    MotionGrid& operator=(const MotionGrid&) = delete;

    // Builds the program once.
    void ensureProgram();
    // Replaces the grid by columns x rows cells of a width x height view,
    // cells[r * columns + c] != 0 flagging cell (c, r) from the top left.
    // Flagged cells whose four corners all fall outside the picture are left
    // out. Throws std::invalid_argument for no cells or more than 65536
    // vertices; the grid is empty then. Leaves its vertex array (and with it
    // both buffers) bound.
    void apply(const uint8_t* cells, uint32_t columns, uint32_t rows, bool display, int32_t width, int32_t height,
               const ViewToMosaic& toMosaic);
    void setVisible(bool visible) { _visible = visible; }
    // Whether a render draws it: shown, with cells, and a program.
    bool drawable() const { return _visible && _flaggedCells != 0 && _programBuilt; }
    uint32_t flaggedCells() const { return _flaggedCells; }
    // Draws the flagged cells with the blend function set; upsideDown as for
    // the view.
    void draw(bool upsideDown);
    // The mosaic positions of the corners of the drawn cells.
    std::vector<CellCorners> cellCorners(int32_t width, int32_t height, const ViewToMosaic& toMosaic) const;
    // Empties the grid (the program stays).
    void clear() noexcept;
    // Empties the grid and deletes the program.
    void release() noexcept;

private:
    MosaicPoint vertexToMosaic(uint32_t vertex, int32_t width, int32_t height, const ViewToMosaic& toMosaic) const;

    MotionProgram _program;
    bool _programBuilt = false;
    GlVertexArray _vertexArray;
    GlBuffer _vertexBuffer, _indexBuffer;
    std::vector<float> _vertices;   // x, y, z per vertex, row by row from the top left
    std::vector<GLushort> _indices; // six per flagged cell: two triangles
    uint32_t _flaggedCells = 0;
    bool _visible = false;
};

} // namespace zelvo::pamrix
