// Exported video stream functions.
#include "pamrix/pamrix.h"

#include "context/context_impl.h"
#include "api/call_frame.h"
#include "base/log.h"
#include "layout/layout_info.h"
#include "stream/video_stream.h"

#include <cmath>
#include <memory>
#include <stdexcept>

using namespace zelvo::pamrix;

namespace {

// Creates, changes and deletes video streams and lends out their frame buffers. A layout string is
// parsed into a LayoutInfo, which builds a new stream or resizes an existing one. For each frame
// the caller fetches plane pointers with get_frame_buffer and hands the frame back with
// release_frame_buffer, with or without an upload. Both layout updates end in the same resize and
// log through this helper.
void logLayoutChange(int32_t streamId, const LayoutInfo& layout, size_t width, size_t height) {
    PAMRIX_LOG(log::Info, "stream %d layout changed: mosaic %lu x %lu, %lu facets", streamId,
               static_cast<unsigned long>(width), static_cast<unsigned long>(height),
               static_cast<unsigned long>(layout.facets.size()));
}

} // namespace

extern "C" {

// Checks its arguments and parses the layout before it builds anything, so bad input leaves no
// stream and no handle behind.
zelvo_pamrix_result zelvo_pamrix_gl_create_video_stream(int32_t contextId, int32_t* streamId, const char* layoutInfo,
                                                        size_t width, size_t height, size_t numFrameBuffers) {
    return withContext(contextId, [&](ContextImpl& context) -> uint32_t {
        if (streamId == nullptr) throw std::invalid_argument("NULL ptr");
        if (layoutInfo == nullptr) throw std::invalid_argument("NULL layout info string");
        if (width == 0 || height == 0) throw std::invalid_argument("invalid stream dimensions");
        const LayoutInfo layout = parseLayoutInfo(layoutInfo);
        auto stream = std::make_unique<VideoStreamImpl>(context, layout, width, height, numFrameBuffers);
        // add stores the raw pointer and writes the new handle to streamId. Until release below,
        // the unique_ptr frees the stream if add throws.
        streamRegistry().add(stream.get(), streamId);
        stream.release();
        // size_t is not unsigned long on every platform, so the casts make the arguments match
        // %lu.
        PAMRIX_LOG(log::Info, "stream %d of context %d created: mosaic %lu x %lu, %lu facets, %lu frame buffers",
                   *streamId, contextId, static_cast<unsigned long>(width), static_cast<unsigned long>(height),
                   static_cast<unsigned long>(layout.facets.size()), static_cast<unsigned long>(numFrameBuffers));
        return Success;
    });
}

zelvo_pamrix_result zelvo_pamrix_gl_delete_video_stream(int32_t streamId) {
    return withStream(streamId, [&](VideoStreamImpl& stream) -> uint32_t {
        // The handle goes first, so that later lookups cannot find a stream that is being
        // destroyed.
        streamRegistry().erase(streamId);
        delete &stream;
        PAMRIX_LOG(log::Info, "stream %d deleted", streamId);
        return Success;
    });
}

zelvo_pamrix_result zelvo_pamrix_gl_update_stream_layout(int32_t streamId, const char* layoutInfo, size_t width,
                                                         size_t height) {
    return withStream(streamId, [&](VideoStreamImpl& stream) -> uint32_t {
        if (layoutInfo == nullptr) throw std::invalid_argument("NULL layout info string");
        if (width == 0 || height == 0) throw std::invalid_argument("invalid stream dimensions");
        const LayoutInfo layout = parseLayoutInfo(layoutInfo);
        // Reached after the parse has succeeded, so a malformed layout string leaves the stream
        // with its old layout.
        stream.resize(layout, width, height);
        logLayoutChange(streamId, layout, width, height);
        return Success;
    });
}

// Replaces one axis of the destination rectangle in a freshly parsed layout, then resizes the
// stream with the result. The edit applies to the local copy, not to the caller's string.
zelvo_pamrix_result zelvo_pamrix_gl_update_layout_dest(int32_t streamId, const char* layoutInfo, int32_t facetType,
                                                       bool vertical, float position, float extent, size_t width,
                                                       size_t height) {
    // Only the byte value 1 means vertical.
    const bool moveVertically = boolArgumentByte(vertical) == 1;
    return withStream(streamId, [&](VideoStreamImpl& stream) -> uint32_t {
        if (layoutInfo == nullptr) throw std::invalid_argument("NULL layout info string");
        LayoutInfo layout = parseLayoutInfo(layoutInfo);
        // The new destination edge is checked like a parsed one.
        if (!std::isfinite(position) || !std::isfinite(extent))
            throw std::invalid_argument("Invalid destination rectangle");
        bool changed = false;
        for (Facet& f : layout.facets) {
            // A facetType of -1 selects every facet; another value selects those of that type, and
            // there may be several.
            if (facetType != -1 && f.type != facetType) continue;
            // One axis moves and the other keeps its parsed values. Vertical with position 0.25
            // and extent 0.5 sets dstY to 0.25 and dstHeight to 0.5, leaving dstX and dstWidth
            // alone.
            if (moveVertically) {
                f.dstY = position;
                f.dstHeight = extent;
            } else {
                f.dstX = position;
                f.dstWidth = extent;
            }
            changed = true;
        }
        // Also reached with -1 when the layout has no facets. Throwing before resize leaves the
        // stream unchanged.
        if (!changed) throw std::invalid_argument("Facettype not found in layoutstring");
        stream.resize(layout, width, height);
        logLayoutChange(streamId, layout, width, height);
        return Success;
    });
}

zelvo_pamrix_result zelvo_pamrix_gl_get_frame_buffer(int32_t streamId, void** plane0, void** plane1, void** plane2) {
    return withStream(streamId, [&](VideoStreamImpl& stream) -> uint32_t {
        if (plane0 == nullptr) throw std::invalid_argument("NULL pointer");
        // I420 keeps Y, U and V in separate planes, so all three pointers are needed. In the other
        // format plane1 and plane2 may be null and are passed on as they are.
        const bool i420 = stream.context().i420Format() == 1;
        if (i420 && (plane1 == nullptr || plane2 == nullptr)) throw std::invalid_argument("NULL pointer");
        stream.getFrameBuffer(plane0, plane1, plane2);
        return Success;
    });
}

// Ends the loan begun by gl_get_frame_buffer. With upload false the frame is handed back without
// its picture being uploaded.
zelvo_pamrix_result zelvo_pamrix_gl_release_frame_buffer(int32_t streamId, void* frame, bool uploadArgument) {
    const bool upload = boolArgument(uploadArgument);
    return withStream(streamId, [&](VideoStreamImpl& stream) -> uint32_t {
        if (frame == nullptr) throw std::invalid_argument("NULL pointer");
        stream.releaseFrameBuffer(frame, upload);
        PAMRIX_LOG(log::Debug, "stream %d: frame handed back %s", streamId, upload ? "and uploaded" : "without upload");
        return Success;
    });
}

} // extern "C"
