// The motion grid of a view: its GL objects, its program, drawing data and
// the translation of flagged cells into the camera's block array.
#include "views/view_generator_base.h"

#include "base/gl_check.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace zelvo::pamrix {

namespace {

constexpr uint32_t indicesPerQuad = 6;
constexpr uint64_t kMaxMotionVertices = 65536; // every vertex needs a 16-bit index

// A facet of the mosaic layout as rows of the mosaic.
struct FacetStrip {
    int32_t type;
    uint32_t y0, y1;
};

struct MosaicRect {
    uint32_t minX, minY, maxX, maxY;
};

// The stretching rules of a cell that crosses from strip k into another
// strip: the facet at the next quarter turn of pan joins at the right edge,
// the one at the previous quarter turn at the left edge.
bool joinsOnTheRight(int32_t k, int32_t other) {
    return (k == Left && other == Front) || (k == Front && other == Right) || (k == Right && other == Back) ||
           (k == Back && other == Left);
}
bool joinsOnTheLeft(int32_t k, int32_t other) {
    return (k == Left && other == Back) || (k == Front && other == Left) || (k == Right && other == Front) ||
           (k == Back && other == Right);
}

// The mosaic position of a grid vertex: the view pixel at the vertex, turned
// into a mosaic pixel by the view. The right and bottom edges of the view (x
// at 1, y at -1) lie one past the last pixel; they take the last pixel, or
// every cell along those edges would lose two corners.
void cornerToMosaic(ViewGeneratorBase& view, const float* vertex, int32_t viewWidth, int32_t viewHeight,
                    int32_t& column, int32_t& row) {
    const int32_t x = static_cast<int32_t>((vertex[0] + 1.0) * 0.5 * viewWidth);
    const int32_t y = static_cast<int32_t>((1.0 - vertex[1]) * 0.5 * viewHeight);
    view.viewToMosaic(std::min(x, viewWidth - 1), std::min(y, viewHeight - 1), column, row);
}

} // namespace

void ViewGeneratorBase::clearMotionGrid() noexcept {
    _motionActiveQuadCount = 0;
    _motionVertexRows = _motionVertexColumns = 0;
    _motionVertexCount = 0;
    _motionCellWidth = _motionCellHeight = 0;
    _motionGridVisible = false;
    PAMRIX_GL_UNCHECKED(glDisableVertexAttribArray(0));
    PAMRIX_GL_UNCHECKED(glBindBuffer(GL_ARRAY_BUFFER, 0));
    PAMRIX_GL_UNCHECKED(glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0));
    PAMRIX_GL_UNCHECKED(glBindVertexArray(0));
    _VboId.reset();
    _VaoId.reset();
    _IndexBufferId.reset();
    std::vector<float>().swap(_pMotionVertices);
    std::vector<GLushort>().swap(_pMotionIndices);
}


void ViewGeneratorBase::ensureMotionProgram() {
    if (_motionProgramBuilt) return;
    buildMotionProgram(_motionProgram);
    _motionProgramBuilt = true;
}

void ViewGeneratorBase::applyMotionGrid(const uint8_t* motionArray, uint32_t columns, uint32_t rows, bool display) {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    ensureMotionProgram();
    clearMotionGrid();
    if (motionArray == nullptr) throw std::invalid_argument("Motion Array passed is NULL");
    // Each factor is tested first: (2^32) x (2^32) vertices wrap a 64-bit product to 0.
    const uint64_t vertexColumns = uint64_t{columns} + 1, vertexRows = uint64_t{rows} + 1;
    if (vertexColumns > kMaxMotionVertices || vertexRows > kMaxMotionVertices ||
        vertexColumns * vertexRows > kMaxMotionVertices)
        throw std::invalid_argument("motion grid too large: more than 65536 vertices");
    const uint64_t vertexCount = vertexColumns * vertexRows;

    _motionCellWidth = 2.0f / static_cast<float>(columns);
    _motionCellHeight = 2.0f / static_cast<float>(rows);
    _motionVertexRows = rows + 1;
    _motionVertexColumns = columns + 1;
    _motionVertexCount = static_cast<uint32_t>(vertexCount);
    _pMotionVertices.resize(vertexCount * 3);
    float y = 1.0f;
    for (uint32_t r = 0; r <= rows; ++r) {
        if (r == rows) y = -1.0f;
        float x = -1.0f;
        for (uint32_t c = 0; c <= columns; ++c) {
            if (c == columns) x = 1.0f;
            float* vertex = &_pMotionVertices[(size_t(r) * (columns + 1) + c) * 3];
            vertex[0] = x;
            vertex[1] = y;
            vertex[2] = 0.0f;
            x += _motionCellWidth;
        }
        y -= _motionCellHeight;
    }
    const GLsizeiptr bufferSize = GLsizeiptr(vertexCount * 3 * sizeof(float));
    PAMRIX_GL_TEXT(glGenVertexArrays(1, _VaoId.put()), "Failed call: glGenVertexArrays(1, &_VaoId)");
    PAMRIX_GL(glBindVertexArray(_VaoId));
    PAMRIX_GL_TEXT(glGenBuffers(1, _VboId.put()), "Failed call: glGenBuffers(1, &_VboId)");
    PAMRIX_GL(glBindBuffer(GL_ARRAY_BUFFER, _VboId));
    PAMRIX_GL_TEXT(glBufferData(GL_ARRAY_BUFFER, bufferSize, _pMotionVertices.data(), GL_STATIC_DRAW),
                   "Failed call: glBufferData(GL_ARRAY_BUFFER, BufferSize, _pMotionVertices, GL_STATIC_DRAW)");
    PAMRIX_GL(glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, 0));
    PAMRIX_GL(glEnableVertexAttribArray(0));

    // Cells whose four corners all fall outside the picture are culled.
    auto mappable = [&](uint32_t vertex) {
        int32_t column, row;
        cornerToMosaic(*this, &_pMotionVertices[size_t(vertex) * 3], _viewWidth, _viewHeight, column, row);
        return column != -1 && row != -1;
    };
    uint32_t motionActiveQuadCount = 0;
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < columns; ++c) {
            if (motionArray[size_t(r) * columns + c] == 0) continue;
            const uint32_t i0 = r * (columns + 1) + c, i1 = (r + 1) * (columns + 1) + c;
            if (!mappable(i0) && !mappable(i1) && !mappable(i1 + 1) && !mappable(i0 + 1)) continue;
            for (uint32_t index : {i0, i1, i1 + 1, i0, i1 + 1, i0 + 1}) _pMotionIndices.push_back(static_cast<GLushort>(index));
            ++motionActiveQuadCount;
        }
    }
    if (motionActiveQuadCount != 0) {
        PAMRIX_GL_TEXT(glGenBuffers(1, _IndexBufferId.put()), "Failed call: glGenBuffers(1, &_IndexBufferId)");
        PAMRIX_GL(glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _IndexBufferId));
        PAMRIX_GL_TEXT(glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(motionActiveQuadCount * indicesPerQuad * sizeof(GLushort)),
                                    _pMotionIndices.data(), GL_STATIC_DRAW),
                       "Failed call: glBufferData(GL_ELEMENT_ARRAY_BUFFER, motionActiveQuadCount * indicesPerQuad * "
                       "sizeof(GLushort), &(_pMotionIndices[0]), GL_STATIC_DRAW)");
    }
    _motionActiveQuadCount = motionActiveQuadCount;
    _motionGridVisible = display;
}

void ViewGeneratorBase::displayMotionGrid(bool display) {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    _motionGridVisible = display;
}

void ViewGeneratorBase::loadCameraMotionBlockArray(uint8_t* cameraArray, size_t arraySize, uint32_t blockHeight,
                                                   uint32_t blockWidth, uint32_t* blocksWritten) {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    ensureMotionProgram();
    if (_motionGridUnsupported) throw std::domain_error("motion grid not supported for current view");
    if (cameraArray == nullptr || blocksWritten == nullptr)
        throw std::invalid_argument("argument null for camera motion array or blocks written parameter");
    if (blockWidth == 0 || blockHeight == 0) throw std::invalid_argument("block width and height must be non-zero");
    if (_motionActiveQuadCount == 0) return;
    *blocksWritten = 0;

    const MosaicSource source = mosaicSource();
    const uint32_t W = static_cast<uint32_t>(source.width), H = static_cast<uint32_t>(source.height);
    const float Hf = source.height;
    std::vector<FacetStrip> strips;
    int bottomStrip = -1;
    for (const Facet& f : source.facets) {
        strips.push_back({f.type, static_cast<uint32_t>(std::max(0.0f, std::trunc(Hf * f.srcY))),
                          static_cast<uint32_t>(std::max(0.0f, std::trunc(Hf * f.srcHeight + Hf * f.srcY)))});
        if (f.type == Bottom) bottomStrip = static_cast<int>(strips.size()) - 1;
    }
    // Ceiling divisions in 64 bits: a block size near 2^32 must not wrap.
    const uint64_t colsB = (uint64_t{W} + blockWidth - 1) / blockWidth;
    const uint64_t rowsB = (uint64_t{H} + blockHeight - 1) / blockHeight;

    // The mosaic rectangles that the flagged cells cover.
    std::vector<MosaicRect> rects;
    for (uint32_t q = 0; q < _motionActiveQuadCount; ++q) {
        const size_t cornerSlots[4] = {6 * size_t(q), 6 * size_t(q) + 1, 6 * size_t(q) + 2, 6 * size_t(q) + 5};
        int32_t cx[4], cy[4];
        int strip[4];
        int withoutStrip = 0;
        for (int i = 0; i < 4; ++i) {
            cornerToMosaic(*this, &_pMotionVertices[size_t(_pMotionIndices[cornerSlots[i]]) * 3], _viewWidth,
                           _viewHeight, cx[i], cy[i]);
            strip[i] = -1;
            if (cx[i] != -1 && cy[i] != -1) {
                for (size_t k = 0; k < strips.size(); ++k) {
                    const float row = static_cast<float>(cy[i]);
                    if (static_cast<float>(strips[k].y0) <= row && row < static_cast<float>(strips[k].y1)) {
                        strip[i] = static_cast<int>(k);
                        break;
                    }
                }
            }
            if (strip[i] == -1) ++withoutStrip;
        }
        if (withoutStrip >= 3) continue;
        for (size_t k = 0; k < strips.size(); ++k) {
            int n = 0, firstOther = -1, lastOther = -1;
            MosaicRect rect{UINT32_MAX, UINT32_MAX, 0, 0};
            for (int i = 0; i < 4; ++i) {
                if (strip[i] == static_cast<int>(k)) {
                    ++n;
                    rect.minX = std::min(rect.minX, static_cast<uint32_t>(cx[i]));
                    rect.minY = std::min(rect.minY, static_cast<uint32_t>(cy[i]));
                    rect.maxX = std::max(rect.maxX, static_cast<uint32_t>(cx[i]));
                    rect.maxY = std::max(rect.maxY, static_cast<uint32_t>(cy[i]));
                } else if (strip[i] != -1) {
                    if (firstOther == -1) firstOther = strip[i];
                    lastOther = strip[i];
                }
            }
            if (n < 2) continue;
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
                    if (rect.minX >= W - rect.maxX)
                        rect.maxX = W;
                    else
                        rect.minX = 0;
                }
            } else {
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

    // The count is reported in 32 bits; a mosaic has far fewer blocks.
    uint32_t count = 0;
    for (uint64_t r = 0; r < rowsB; ++r) {
        for (uint64_t c = 0; c < colsB; ++c) {
            const uint64_t index = r * colsB + c;
            if (index >= uint64_t{arraySize}) {
                *blocksWritten = count;
                return;
            }
            const uint64_t x0 = c * blockWidth, x1 = x0 + blockWidth;
            const uint64_t y0 = r * blockHeight, y1 = y0 + blockHeight;
            bool covered = false;
            for (const MosaicRect& rect : rects) {
                if (rect.maxX >= x0 && rect.minX <= x1 && rect.maxY >= y0 && rect.minY <= y1) {
                    covered = true;
                    break;
                }
            }
            cameraArray[index] = covered ? 1 : 0;
            ++count;
        }
    }
    *blocksWritten = count;
}

} // namespace zelvo::pamrix
