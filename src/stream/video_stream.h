// One camera stream on a context: the pool of frame buffers (mapped
// pixel-unpack buffers) lent to the caller, the hand-over of a filled frame
// to the context's cube store, and layout and size changes.
#pragma once

#include "base/gl_object.h"
#include "layout/layout_info.h"
#include "platform/gl.h"

#include <cstdint>
#include <vector>

namespace zelvo::pamrix {

class ContextImpl;

class VideoStreamImpl final {
public:
    VideoStreamImpl(ContextImpl& context, const LayoutInfo& layout, uint64_t width, uint64_t height,
                    uint64_t numFrameBuffers);
    ~VideoStreamImpl();
    VideoStreamImpl(const VideoStreamImpl&) = delete;
    VideoStreamImpl& operator=(const VideoStreamImpl&) = delete;

    // Lends out one frame buffer; stores the address of each plane (plane 0
    // only for BGRA).
    void getFrameBuffer(void** plane0, void** plane1, void** plane2);
    // Takes a lent-out frame buffer back (identified by its plane-0
    // address); with upload, hands the frame to the cube store.
    void releaseFrameBuffer(void* frame, bool upload);
    // Replaces the layout and, when the pixel count changes, the buffers.
    void resize(const LayoutInfo& layout, uint64_t width, uint64_t height);

    uint64_t width() const { return _width; }
    uint64_t height() const { return _height; }
    const LayoutInfo& layout() const { return _layout; }
    ContextImpl& context() const { return *_context; }
    uint64_t numFrameBuffers() const { return _numFrameBuffers; }
    GLuint bufferName(size_t plane, size_t index) const { return _pboIds[plane][index]; }

private:
    void deleteBuffers() noexcept;
    // After a failure: unmaps the planes from firstPlane on of frame buffer
    // index that are still mapped, so the buffer is free again.
    void handBackUnmapped(size_t index, size_t firstPlane) noexcept;

    ContextImpl* _context;
    std::vector<GlNameList<GlBufferKind>> _pboIds;
    std::vector<std::vector<void*>> _mappedFrames;
    uint64_t _nextBufferIndex = 0;
    // The frame buffer of the latest frame handed to the store.
    size_t _latestUpload = 0;
    uint64_t _width = 0;
    uint64_t _height = 0;
    LayoutInfo _layout;
    uint64_t _numFrameBuffers;
};

// The mosaic size a context reports: its mosaic stream's, or its own.
void mosaicSize(const ContextImpl& context, uint64_t& width, uint64_t& height);

} // namespace zelvo::pamrix
