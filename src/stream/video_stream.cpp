#include "stream/video_stream.h"

#include "context/context_impl.h"
#include "base/exceptions.h"
#include "base/gl_check.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace zelvo::pamrix {

namespace {

// Bytes of each plane of a width x height frame: BGRA one plane of 4-byte
// pixels; I420 luma plus two quarter-size chroma planes. A size that cannot
// be represented (as a GL buffer size) is rejected, never wrapped.
std::vector<uint64_t> frameSizes(uint64_t width, uint64_t height, bool i420) {
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<GLsizeiptr>::max());
    const uint64_t bytesPerPixel = i420 ? 1 : 4;
    if (width != 0 && height > limit / width / bytesPerPixel) throw std::invalid_argument("invalid stream dimensions");
    const uint64_t area = width * height;
    if (!i420) return {4 * area};
    return {area, area / 4, area / 4};
}

} // namespace

VideoStreamImpl::VideoStreamImpl(ContextImpl& context, const LayoutInfo& layout, uint64_t width, uint64_t height,
                                 uint64_t numFrameBuffers)
    : _context(&context), _layout(layout), _numFrameBuffers(numFrameBuffers) {
    if (numFrameBuffers > static_cast<uint64_t>(std::numeric_limits<GLsizei>::max()))
        throw std::invalid_argument("invalid number of frame buffers");
    const size_t planes = context.numPlanes();
    _pboIds.resize(planes);
    _mappedFrames.resize(planes);
    for (size_t plane = 0; plane < planes; ++plane) _mappedFrames[plane].assign(numFrameBuffers, nullptr);
    resize(layout, width, height);
    if (layout.facets.size() >= 2) context.setMosaicStream(this);
}

VideoStreamImpl::~VideoStreamImpl() {
    // The cube gets the faces of the last frame that it has not received,
    // where GL still can; it keeps the previous frame there otherwise.
    try {
        _context->cubeStore().finishFrame(this);
    } catch (...) {
    }
    _context->cubeStore().forgetFrame(this);
    deleteBuffers();
    if (_context->mosaicStream() == this) _context->setMosaicStream(nullptr);
}

void VideoStreamImpl::deleteBuffers() noexcept {
    // Deleting a buffer also ends its mapping.
    for (auto& names : _pboIds) names.reset();
}

void VideoStreamImpl::resize(const LayoutInfo& layout, uint64_t width, uint64_t height) {
    const bool i420 = _context->numPlanes() == 3;
    const std::vector<uint64_t> frameSize = frameSizes(width, height, i420);
    const uint64_t newArea = width * height;
    const uint64_t oldArea = _width * _height;
    if (newArea != oldArea) {
        for (const auto& plane : _mappedFrames) {
            for (void* address : plane) {
                if (address != nullptr)
                    throw std::invalid_argument(
                        "Must release all frame buffers before attempting to resize the video stream");
            }
        }
    }
    // The frame's facets are those of the old layout, and the buffers may
    // be replaced below.
    _context->cubeStore().finishFrame(this);
    // New buffers, layout and textures first; the stream changes only once
    // all of them exist.
    LayoutInfo nextLayout = layout;
    std::vector<GlNameList<GlBufferKind>> nextBuffers;
    if (newArea != oldArea) {
        nextBuffers.resize(_pboIds.size());
        struct Unbind {
            ~Unbind() { PAMRIX_GL_UNCHECKED(glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0)); }
        } unbind;
        for (size_t plane = 0; plane < nextBuffers.size(); ++plane) {
            nextBuffers[plane].assign(_numFrameBuffers, 0);
            if (_numFrameBuffers == 0) continue;
            PAMRIX_GL(glGenBuffers(GLsizei(_numFrameBuffers), nextBuffers[plane].data()));
            for (size_t buf = 0; buf < nextBuffers[plane].size(); ++buf) {
                PAMRIX_GL(glBindBuffer(GL_PIXEL_UNPACK_BUFFER, nextBuffers[plane][buf]));
                PAMRIX_GL_TEXT(
                    glBufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(frameSize[plane]), nullptr, GL_DYNAMIC_DRAW),
                    "Failed call: glBufferData(GL_PIXEL_UNPACK_BUFFER, frameSize[plane], 0, GL_DYNAMIC_DRAW)");
            }
        }
    }
    _context->setStreamLayout(nextLayout, width, height);
    std::swap(_layout, nextLayout);
    _width = width;
    _height = height;
    if (newArea != oldArea) std::swap(_pboIds, nextBuffers);
}

void VideoStreamImpl::getFrameBuffer(void** plane0, void** plane1, void** plane2) {
    const uint64_t n = _numFrameBuffers;
    uint64_t looked = 0;
    while (looked < n && _mappedFrames[0][_nextBufferIndex] != nullptr) {
        _nextBufferIndex = (_nextBufferIndex + 1) % n;
        ++looked;
    }
    if (looked == n) throw std::invalid_argument("Attempt to get too many buffers - need to release a buffer first");

    const size_t index = _nextBufferIndex;
    // Drawing still pending (a view drawn into the caller's framebuffer) is
    // submitted now, to be drawn while the caller writes the frame: before
    // it writes a texture that an earlier scene sampled, a software
    // rasteriser finishes the drawing, and unsubmitted it would start only
    // then, with the upload waiting. glFlush raises no error of its own: one
    // the caller left pending is reported by the checked call that follows.
    PAMRIX_GL_UNCHECKED(glFlush());
    // The caller overwrites the buffer: faces of its frame that the cube has
    // not received yet go there first.
    if (index == _latestUpload) _context->cubeStore().finishFrame(this);
    void** outputs[3] = {plane0, plane1, plane2};
    for (size_t plane = 0; plane < _pboIds.size(); ++plane) {
        PAMRIX_GL_TEXT(glBindBuffer(GL_PIXEL_UNPACK_BUFFER, _pboIds[plane][index]),
                       "Failed call: glBindBuffer(GL_PIXEL_UNPACK_BUFFER, _pboIds[plane][_nextBufferIndex])");
        void* address = glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY);
        if (address == nullptr) {
            // A buffer that could not be mapped is not lent out: the planes
            // mapped so far are unmapped again and the buffer stays free.
            std::vector<uint32_t> codes = collectGlErrors();
            handBackUnmapped(index, 0);
            throw OpenGlException(std::move(codes), "Failed call: glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY)");
        }
        _mappedFrames[plane][index] = address;
        *outputs[plane] = address;
    }
    _nextBufferIndex = (index + 1) % n;
}

void VideoStreamImpl::releaseFrameBuffer(void* frame, bool upload) {
    size_t pboIndex = 0;
    while (pboIndex < _mappedFrames[0].size() && _mappedFrames[0][pboIndex] != frame) ++pboIndex;
    if (frame == nullptr || pboIndex == _mappedFrames[0].size()) throw std::invalid_argument("Unknown frame pointer");

    if (upload && _context->dataBoundsPending()) {
        // The frame is measured from plane 0. The caller's mapping is
        // write-only, so plane 0 is mapped again for reading: reading a
        // write-only mapping is undefined. Only the measured frame pays.
        PAMRIX_GL(glBindBuffer(GL_PIXEL_UNPACK_BUFFER, _pboIds[0][pboIndex]));
        PAMRIX_GL(glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER));
        _mappedFrames[0][pboIndex] = nullptr;
        const uint8_t* pixels = nullptr;
        try {
            pixels = mapBoundUnpackBufferForReading();
            _context->updateDataBoundsFromFrame(pixels, _layout, _width, _height);
        } catch (...) {
            if (pixels != nullptr) PAMRIX_GL_UNCHECKED(glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER));
            handBackUnmapped(pboIndex, 1);
            throw;
        }
        PAMRIX_GL(glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER));
    }

    // The caller's mappings end; GL uploads from unmapped buffers.
    for (size_t plane = 0; plane < _pboIds.size(); ++plane) {
        if (_mappedFrames[plane][pboIndex] == nullptr) continue;
        PAMRIX_GL(glBindBuffer(GL_PIXEL_UNPACK_BUFFER, _pboIds[plane][pboIndex]));
        PAMRIX_GL(glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER));
        _mappedFrames[plane][pboIndex] = nullptr;
    }
    PAMRIX_GL(glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0));
    if (!upload) return;

    ReleasedFrame released;
    released.source = this;
    for (size_t plane = 0; plane < _pboIds.size(); ++plane) released.buffers[plane] = _pboIds[plane][pboIndex];
    released.facets = &_layout.facets;
    released.width = _width;
    released.height = _height;
    _context->cubeStore().takeFrame(released);
    _latestUpload = pboIndex;
}

void VideoStreamImpl::handBackUnmapped(size_t index, size_t firstPlane) noexcept {
    for (size_t plane = firstPlane; plane < _pboIds.size(); ++plane) {
        if (_mappedFrames[plane][index] == nullptr) continue;
        PAMRIX_GL_UNCHECKED(glBindBuffer(GL_PIXEL_UNPACK_BUFFER, _pboIds[plane][index]));
        PAMRIX_GL_UNCHECKED(glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER));
        _mappedFrames[plane][index] = nullptr;
    }
    PAMRIX_GL_UNCHECKED(glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0));
}

} // namespace zelvo::pamrix
