/*
 * Reports the mosaic's size from the context's mosaic stream when there is one, and otherwise from
 * the context itself.
 */
#include "context/context_impl.h"
#include "stream/video_stream.h"

namespace zelvo::pamrix {

void mosaicSize(const ContextImpl& context, uint64_t& width, uint64_t& height) {
    if (const VideoStreamImpl* stream = context.mosaicStream()) {
        width = stream->width();
        height = stream->height();
    } else {
        width = context.mosaicWidth();
        height = context.mosaicHeight();
    }
}

} // namespace zelvo::pamrix
