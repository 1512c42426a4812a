#include "stream/video_stream.h"

#include "context/context_impl.h"
#include "base/exceptions.h"
#include "base/gl_check.h"
#include "base/interleave.h"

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

// Maps the buffer bound to GL_PIXEL_UNPACK_BUFFER for reading (the caller's
// mappings are write-only). A GL error or a null mapping throws, with no
// mapping left behind.
const uint8_t* mapBoundBufferForReading() {
    void* pixels = glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_READ_ONLY);
    std::vector<uint32_t> codes = collectGlErrors();
    if (pixels != nullptr && codes.empty()) return static_cast<const uint8_t*>(pixels);
    if (pixels != nullptr) PAMRIX_GL_UNCHECKED(glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER));
    throw OpenGlException(std::move(codes), "Failed call: glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_READ_ONLY)");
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
    try {
        for (size_t plane = 0; plane < planes; ++plane) {
            _pboIds[plane].assign(numFrameBuffers, 0);
            _mappedFrames[plane].assign(numFrameBuffers, nullptr);
            if (numFrameBuffers == 0) continue;
            PAMRIX_GL(glGenBuffers(GLsizei(numFrameBuffers), &_pboIds[plane][0]));
        }
        resize(layout, width, height);
    } catch (...) {
        deleteBuffers();
        throw;
    }
    if (layout.facets.size() >= 2) context.setMosaicStream(this);
}

VideoStreamImpl::~VideoStreamImpl() {
    // The cube gets the faces of the last frame that it has not received,
    // where GL still can; it keeps the previous frame there otherwise.
    try {
        _context->finishDeferredUploads(*this);
    } catch (...) {
    }
    _context->forgetDeferredUploads(*this);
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
    // be reallocated below.
    _context->finishDeferredUploads(*this);
    _layout = layout;
    _context->setStreamLayout(_layout, width, height);
    _width = width;
    _height = height;
    if (newArea == oldArea) return;

    for (size_t plane = 0; plane < _pboIds.size(); ++plane) {
        for (size_t buf = 0; buf < _pboIds[plane].size(); ++buf) {
            PAMRIX_GL(glBindBuffer(GL_PIXEL_UNPACK_BUFFER, _pboIds[plane][buf]));
            try {
                PAMRIX_GL_TEXT(glBufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(frameSize[plane]), nullptr, GL_DYNAMIC_DRAW),
                               "Failed call: glBufferData(GL_PIXEL_UNPACK_BUFFER, frameSize[plane], 0, GL_DYNAMIC_DRAW)");
            } catch (...) {
                PAMRIX_GL_UNCHECKED(glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0));
                throw;
            }
            PAMRIX_GL(glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0));
        }
    }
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
    // The caller overwrites the buffer: faces of its frame that the cube has
    // not received yet go there first.
    if (index == _latestUpload) _context->finishDeferredUploads(*this);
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
            pixels = mapBoundBufferForReading();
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

    const uint8_t faces = _context->beginFrameUpload(*this);
    uploadFrame(pboIndex, faces);
    _latestUpload = pboIndex;
    _context->deferFaces(*this, uint8_t(ALL_CUBE_FACES & ~faces));
}

void VideoStreamImpl::uploadDeferredFaces(uint8_t faces) { uploadFrame(_latestUpload, faces); }

void VideoStreamImpl::uploadFrame(size_t index, uint8_t faces) {
    struct Unbind {
        ~Unbind() { PAMRIX_GL_UNCHECKED(glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0)); }
    } unbind;
    const TextureUpdateCallback textureUpdateCallback =
        [context = _context](uint64_t plane, uint64_t face, int32_t sourceX, int32_t sourceY, uint64_t rowLength,
                             int32_t destX, int32_t destY, uint64_t width, uint64_t height) {
            context->updateTexture(plane, face, sourceX, sourceY, rowLength, destX, destY, width, height);
        };
    // With CPU mip levels each facet is reduced from the frame right before
    // its upload, while its texels are in the cache. The buffer is mapped for
    // reading around the reduction only: GL uploads from unmapped buffers.
    const TextureUpdateCallback reduceAndUpdate =
        [context = _context](uint64_t plane, uint64_t face, int32_t sourceX, int32_t sourceY, uint64_t rowLength,
                             int32_t destX, int32_t destY, uint64_t width, uint64_t height) {
            const uint8_t* pixels = mapBoundBufferForReading();
            try {
                context->copyFacetToMipmapBase(plane, face, sourceX, sourceY, rowLength, destX, destY, width, height,
                                               pixels);
            } catch (...) {
                PAMRIX_GL_UNCHECKED(glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER));
                throw;
            }
            PAMRIX_GL(glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER));
            context->updateTexture(plane, face, sourceX, sourceY, rowLength, destX, destY, width, height);
        };
    uint64_t planeWidth = _width, planeHeight = _height;
    for (size_t plane = 0; plane < _pboIds.size(); ++plane) {
        if (plane == 1 && _context->interleavedChroma()) {
            uploadInterleavedChroma(index, planeWidth, planeHeight, faces);
            return;
        }
        PAMRIX_GL(glBindBuffer(GL_PIXEL_UNPACK_BUFFER, _pboIds[plane][index]));
        _context->uploadPlane(plane, _layout, planeWidth, planeHeight,
                              _context->cpuMipmaps() ? reduceAndUpdate : textureUpdateCallback, faces);
        if (plane == 0) {
            planeWidth /= 2;
            planeHeight /= 2;
        }
    }
}

void VideoStreamImpl::uploadInterleavedChroma(size_t index, uint64_t planeWidth, uint64_t planeHeight, uint8_t faces) {
    // Both chroma planes are mapped for reading and each facet is
    // interleaved, a band of rows at a time, into host memory, from where it
    // goes into the two-channel chroma cube.
    constexpr size_t kBandBytes = size_t{256} << 10;
    if (_interleavedChroma.size() < kBandBytes) _interleavedChroma.resize(kBandBytes);
    const uint8_t* planes[2] = {nullptr, nullptr};
    struct Unmap {
        const decltype(VideoStreamImpl::_pboIds)* ids;
        size_t index;
        const uint8_t** planes;
        ~Unmap() {
            for (size_t i = 0; i < 2; ++i) {
                if (planes[i] == nullptr) continue;
                PAMRIX_GL_UNCHECKED(glBindBuffer(GL_PIXEL_UNPACK_BUFFER, (*ids)[1 + i][index]));
                PAMRIX_GL_UNCHECKED(glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER));
            }
            PAMRIX_GL_UNCHECKED(glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0));
        }
    } unmap{&_pboIds, index, planes};
    for (size_t i = 0; i < 2; ++i) {
        PAMRIX_GL(glBindBuffer(GL_PIXEL_UNPACK_BUFFER, _pboIds[1 + i][index]));
        planes[i] = mapBoundBufferForReading();
    }
    PAMRIX_GL(glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0));
    // The callback captures one reference, so that std::function keeps
    // it without a heap allocation.
    struct Band {
        ContextImpl* context;
        const uint8_t* cb;
        const uint8_t* cr;
        std::vector<uint8_t>* staging;
    } band{_context, planes[0], planes[1], &_interleavedChroma};
    const TextureUpdateCallback chromaUpdate = [&band](uint64_t, uint64_t face, int32_t sourceX, int32_t sourceY,
                                                       uint64_t rowLength, int32_t destX, int32_t destY,
                                                       uint64_t width, uint64_t height) {
        if (band.context->cpuMipmaps()) {
            band.context->interleaveChromaIntoMipmapBase(face, sourceX, sourceY, rowLength, destX, destY, width,
                                                         height, band.cb, band.cr);
            return;
        }
        // A band holds at least one row (grown once for rows wider than
        // the band).
        if (band.staging->size() < 2 * width) band.staging->resize(2 * width);
        const uint64_t rowsPerBand = band.staging->size() / (2 * width);
        for (uint64_t row = 0; row < height; row += rowsPerBand) {
            const uint64_t rows = std::min(rowsPerBand, height - row);
            uint8_t* out = band.staging->data();
            for (uint64_t r = 0; r < rows; ++r) {
                const uint64_t at = (uint64_t(sourceY) + row + r) * rowLength + uint64_t(sourceX);
                interleaveBytes(band.cb + at, band.cr + at, out, width);
                out += 2 * width;
            }
            band.context->updateInterleavedChroma(face, 0, 0, width, destX, destY + int32_t(row), width, rows,
                                                  band.staging->data());
        }
    };
    _context->uploadPlane(1, _layout, planeWidth, planeHeight, chromaUpdate, faces);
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
