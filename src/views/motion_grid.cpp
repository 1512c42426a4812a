/*
 * Builds a grid of vertices over the view, keeps two triangles for each flagged cell that shows
 * some picture, and draws them. apply fills the vertex and index vectors and uploads them; draw
 * uses the buffers, while cellCorners reads the vectors again to give the corners that
 * cameraMotionBlocks takes. The order of the six indices per cell is therefore shared between
 * apply and cellCorners. The cell count and visibility are set last in apply, so a failure part
 * way leaves nothing drawable.
 */
#include "views/motion_grid.h"

#include "base/gl_check.h"

#include <algorithm>
#include <stdexcept>

namespace zelvo::pamrix {

namespace {

// cellCorners steps through the indices with the same stride of 6, so the two must change
// together.
constexpr uint32_t kIndicesPerCell = 6;
constexpr uint64_t kMaxMotionVertices = 65536; // every vertex needs a 16-bit index

// With an element buffer bound, glDrawElements reads its pointer argument as a byte offset into
// that buffer.
const void* bufferOffset(size_t offset) { return reinterpret_cast<const void*>(offset); }

} // namespace

void MotionGrid::ensureProgram() {
    if (_programBuilt) return;
    buildMotionProgram(_program);
    // Set only after the build returns, so a build that throws is tried again on the next call.
    _programBuilt = true;
}

// The mosaic position of a grid vertex: the view pixel at the vertex, turned
// into a mosaic pixel by the view. The right and bottom edges of the view (x
// at 1, y at -1) lie one past the last pixel; they take the last pixel, or
// every cell along those edges would lose two corners.
MosaicPoint MotionGrid::vertexToMosaic(uint32_t vertex, int32_t width, int32_t height,
                                       const ViewToMosaic& toMosaic) const {
    const float* v = &_vertices[size_t(vertex) * 3];
    const int32_t x = static_cast<int32_t>((v[0] + 1.0) * 0.5 * width);
    // Clip space grows upward and view rows count downward, hence the flip: at height 1080, y =
    // 0.5 gives row 270.
    const int32_t y = static_cast<int32_t>((1.0 - v[1]) * 0.5 * height);
    return toMosaic(std::min(x, width - 1), std::min(y, height - 1));
}

void MotionGrid::apply(const uint8_t* cells, uint32_t columns, uint32_t rows, bool display, int32_t width,
                       int32_t height, const ViewToMosaic& toMosaic) {
    ensureProgram();
    // Clearing comes before the checks, so rejected input does not leave the previous grid on
    // show.
    clear();
    if (cells == nullptr) throw std::invalid_argument("Motion Array passed is NULL");
    // Each factor is tested first: (2^32) x (2^32) vertices wrap a 64-bit product to 0.
    const uint64_t vertexColumns = uint64_t{columns} + 1, vertexRows = uint64_t{rows} + 1;
    // 255 x 255 cells just fit: 256 x 256 vertices take the indices 0 to 65535.
    if (vertexColumns > kMaxMotionVertices || vertexRows > kMaxMotionVertices ||
        vertexColumns * vertexRows > kMaxMotionVertices)
        throw std::invalid_argument("motion grid too large: more than 65536 vertices");
    const uint64_t vertexCount = vertexColumns * vertexRows;

    // Clip space is 2 wide, so 8 columns make cells 0.25 wide.
    const float cellWidth = 2.0f / static_cast<float>(columns);
    const float cellHeight = 2.0f / static_cast<float>(rows);
    _vertices.resize(vertexCount * 3);
    float y = 1.0f;
    for (uint32_t r = 0; r <= rows; ++r) {
        // Repeated subtraction gathers rounding error; the last row, like the last column below,
        // is set to the exact edge of the view.
        if (r == rows) y = -1.0f;
        float x = -1.0f;
        for (uint32_t c = 0; c <= columns; ++c) {
            if (c == columns) x = 1.0f;
            float* vertex = &_vertices[(size_t(r) * (columns + 1) + c) * 3];
            vertex[0] = x;
            vertex[1] = y;
            vertex[2] = 0.0f;
            x += cellWidth;
        }
        y -= cellHeight;
    }
    const GLsizeiptr bufferSize = GLsizeiptr(vertexCount * 3 * sizeof(float));
    PAMRIX_GL_TEXT(glGenVertexArrays(1, _vertexArray.put()), "Failed call: glGenVertexArrays(1, &_VaoId)");
    PAMRIX_GL(glBindVertexArray(_vertexArray));
    PAMRIX_GL_TEXT(glGenBuffers(1, _vertexBuffer.put()), "Failed call: glGenBuffers(1, &_VboId)");
    PAMRIX_GL(glBindBuffer(GL_ARRAY_BUFFER, _vertexBuffer));
    PAMRIX_GL_TEXT(glBufferData(GL_ARRAY_BUFFER, bufferSize, _vertices.data(), GL_STATIC_DRAW),
                   "Failed call: glBufferData(GL_ARRAY_BUFFER, BufferSize, _pMotionVertices, GL_STATIC_DRAW)");
    // The pointer call ties attribute 0 to the buffer bound at that moment and records it in the
    // bound vertex array, so both must be bound before it.
    PAMRIX_GL(glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, 0));
    PAMRIX_GL(glEnableVertexAttribArray(0));

    auto mappable = [&](uint32_t vertex) {
        const MosaicPoint p = vertexToMosaic(vertex, width, height, toMosaic);
        return p.column != -1 && p.row != -1;
    };
    uint32_t flagged = 0;
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < columns; ++c) {
            if (cells[size_t(r) * columns + c] == 0) continue;
            const uint32_t i0 = r * (columns + 1) + c, i1 = (r + 1) * (columns + 1) + c;
            // One corner on the picture is enough to keep a cell here, whereas addCellRects needs
            // two in one facet; a cell can thus be drawn and yet cover no block.
            if (!mappable(i0) && !mappable(i1) && !mappable(i1 + 1) && !mappable(i0 + 1)) continue;
            // Top left, bottom left, bottom right, then top left, bottom right, top right. With 4
            // columns, cell (1, 0) has i0 = 1 and i1 = 6 and gives 1, 6, 7, 1, 7, 2. The vertex
            // limit keeps each index within 16 bits.
            for (uint32_t index : {i0, i1, i1 + 1, i0, i1 + 1, i0 + 1})
                _indices.push_back(static_cast<GLushort>(index));
            ++flagged;
        }
    }
    // Without flagged cells no index buffer is made; drawable() is then false.
    if (flagged != 0) {
        PAMRIX_GL_TEXT(glGenBuffers(1, _indexBuffer.put()), "Failed call: glGenBuffers(1, &_IndexBufferId)");
        PAMRIX_GL(glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _indexBuffer));
        PAMRIX_GL_TEXT(glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(flagged * kIndicesPerCell * sizeof(GLushort)),
                                    _indices.data(), GL_STATIC_DRAW),
                       "Failed call: glBufferData(GL_ELEMENT_ARRAY_BUFFER, motionActiveQuadCount * indicesPerQuad * "
                       "sizeof(GLushort), &(_pMotionIndices[0]), GL_STATIC_DRAW)");
    }
    _flaggedCells = flagged;
    _visible = display;
}

// Does not bind _vertexArray: attribute 0 and the index buffer are set on whichever vertex array
// is bound on entry, and array 0 is bound on return.
void MotionGrid::draw(bool upsideDown) {
    PAMRIX_GL(glBindBuffer(GL_ARRAY_BUFFER, 0));
    PAMRIX_GL(glUseProgram(0));
    checkGlError("Errors prior to glUseProgram _motionProgram._shaderProgram\n");
    PAMRIX_GL(glUseProgram(_program._shaderProgram));
    PAMRIX_GL(glUniform1i(_program._flipViewLoc, upsideDown));
    PAMRIX_GL(glBindBuffer(GL_ARRAY_BUFFER, _vertexBuffer));
    PAMRIX_GL(glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, 0));
    PAMRIX_GL(glEnableVertexAttribArray(0));
    PAMRIX_GL(glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _indexBuffer));
    PAMRIX_GL(
        glDrawElements(GL_TRIANGLES, GLsizei(_flaggedCells * kIndicesPerCell), GL_UNSIGNED_SHORT, bufferOffset(0)));
    PAMRIX_GL(glBindVertexArray(0));
}

// Positions are worked out afresh with the mapping passed in, but the set of cells stays the one
// that apply kept.
std::vector<CellCorners> MotionGrid::cellCorners(int32_t width, int32_t height, const ViewToMosaic& toMosaic) const {
    std::vector<CellCorners> corners(_flaggedCells);
    // The cell's indices 0, 1, 2 and 5 are its top-left, bottom-left,
    // bottom-right and top-right vertices.
    for (size_t q = 0; q < corners.size(); ++q) {
        const size_t slots[4] = {6 * q, 6 * q + 1, 6 * q + 2, 6 * q + 5};
        for (int i = 0; i < 4; ++i) corners[q].corner[i] = vertexToMosaic(_indices[slots[i]], width, height, toMosaic);
    }
    return corners;
}

void MotionGrid::clear() noexcept {
    _flaggedCells = 0;
    _visible = false;
    PAMRIX_GL_UNCHECKED(glDisableVertexAttribArray(0));
    PAMRIX_GL_UNCHECKED(glBindBuffer(GL_ARRAY_BUFFER, 0));
    PAMRIX_GL_UNCHECKED(glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0));
    PAMRIX_GL_UNCHECKED(glBindVertexArray(0));
    _vertexBuffer.reset();
    _vertexArray.reset();
    _indexBuffer.reset();
    // Swapping with an empty temporary gives the memory back, which vector::clear() need not do.
    std::vector<float>().swap(_vertices);
    std::vector<GLushort>().swap(_indices);
}

void MotionGrid::release() noexcept {
    clear();
    _program = MotionProgram{};
    // Lets the next ensureProgram, and so the next apply, build the program again.
    _programBuilt = false;
}

} // namespace zelvo::pamrix
