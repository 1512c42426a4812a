// Exported context functions: create, delete, error details and the
// context-wide settings.
#include "pamrix/pamrix.h"

#include "context/context_impl.h"
#include "api/call_frame.h"
#include "api/creation_error.h"
#include "base/log.h"
#include "stream/video_stream.h"
#include "views/view_generator_base.h"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

using namespace zelvo::pamrix;

namespace {

// The text fits when its length is less than the buffer size (room for the
// NUL); a size of zero or less never fits.
bool fits(size_t length, int32_t bufferSize) { return bufferSize > 0 && length < static_cast<size_t>(bufferSize); }

} // namespace

extern "C" {

// Turns C calls on an integer context id into calls on a ContextImpl. Creation builds the object
// and registers it to obtain the id; it then lives until delete_context destroys it. The setters
// and getters run a lambda inside withContext, which supplies the object for the id. A lambda
// reports trouble by returning a code or by throwing an exception that carries a text.
// get_last_error_details hands out the stored text, with id -1 standing for a creation that
// yielded no context.
zelvo_pamrix_result zelvo_pamrix_gl_create_context(int32_t* pContextId, uint32_t optimizedType, uint32_t i420Format) {
    return guarded(
        nullptr,
        [&]() -> uint32_t {
            if (pContextId == nullptr) return InvalidArgument; // "NULL ptr", not stored
            auto context = std::make_unique<ContextImpl>(optimizedType, i420Format);
            // Cleared once the object is built: a constructor that throws leaves the earlier text
            // in place until its own replaces it, and a success leaves no stale text to be read
            // under id -1.
            clearCreationErrorText();
            // The unique_ptr still owns the object here, so an exception from add frees it. The
            // log line below reads the new id back through pContextId.
            contextRegistry().add(context.get(), pContextId);
            const ContextImpl& created = *context.release();
            PAMRIX_LOG(log::Info, "context %d created: %s frames, %s", *pContextId,
                       created.i420Format() == 1 ? "I420" : "BGRA",
                       created.useMipmaps() ? "mipmapped" : "not mipmapped");
            return Success;
        },
        OnException::StoreCreationError);
}

// Destroys from the outside in: the id leaves the registry first, then views, deferred frames and
// streams go, and the context comes last because views and streams refer to it through context().
zelvo_pamrix_result zelvo_pamrix_gl_delete_context(int32_t contextId) {
    return withContextToDelete(contextId, [&](ContextImpl& context) -> uint32_t {
        contextRegistry().erase(contextId);
        // Views and streams still made on the context go with it: their GL
        // objects are deleted now, in the GL context current for this call,
        // and their handles are unknown from here on.
        for (ViewGeneratorBase* view :
             viewRegistry().eraseIf([&](ViewGeneratorBase& v) { return &v.context() == &context; }))
            delete view;
        // The textures go too: no stream's deferred faces are copied.
        context.cubeStore().forgetFrames();
        // eraseIf takes the matching streams out of the registry and yields their pointers, so
        // each handle is gone before its object is deleted.
        for (VideoStreamImpl* stream :
             streamRegistry().eraseIf([&](VideoStreamImpl& s) { return &s.context() == &context; }))
            delete stream;
        // The reference is dead after this line; the log below uses just the id.
        delete &context;
        PAMRIX_LOG(log::Info, "context %d deleted", contextId);
        return Success;
    });
}

zelvo_pamrix_result zelvo_pamrix_get_last_error_details(int32_t contextId, char* pBuffer, int32_t bufferSize,
                                                        uint32_t* pLength) {
    // No context exists after a failed creation, so its text is kept apart and asked for with id
    // -1.
    if (contextId == -1) {
        uint32_t result = guarded(
            nullptr,
            [&]() -> uint32_t {
                std::string text = creationErrorText();
                // UnknownHandle doubles as the marker for "no creation text": line by line, an
                // empty text leads past the return below to the ordinary lookup of -1, while other
                // results, BufferTooSmall included, go straight back to the caller.
                if (text.empty()) return UnknownHandle; // falls through to the lookup
                if (pLength == nullptr) return InvalidArgument;
                *pLength = static_cast<uint32_t>(text.size());
                // The length is written before this test, so a caller can learn the size from a
                // failed call. A text of 10 characters reports 10, fails with a buffer of 10 and
                // fits in one of 11, since the copy takes 11 bytes with the NUL.
                if (!fits(text.size(), bufferSize)) return BufferTooSmall;
                if (pBuffer != nullptr) std::memcpy(pBuffer, text.c_str(), text.size() + 1);
                return Success;
            },
            OnException::MapToOutOfMemory);
        if (result != UnknownHandle) return result;
    }
    // A successful read consumes the details: the frame clears them on
    // success, and BUFFER_TOO_SMALL keeps them for a second call.
    return withContext(
        contextId,
        [&](ContextImpl& context) -> uint32_t {
            // A null buffer is accepted with a size of zero or less; the call then ends in
            // BufferTooSmall with the length filled in, which serves as a size query.
            if ((pBuffer == nullptr && bufferSize > 0) || pLength == nullptr) return InvalidArgument;
            std::string text = context.errorDetails();
            *pLength = static_cast<uint32_t>(text.size());
            if (!fits(text.size(), bufferSize)) return BufferTooSmall;
            if (pBuffer != nullptr) std::memcpy(pBuffer, text.c_str(), text.size() + 1);
            return Success;
        },
        OnException::MapToOutOfMemory);
}

zelvo_pamrix_result zelvo_pamrix_get_stream_optimized_type(int32_t contextId, uint32_t* pOptimizedType) {
    return withContext(contextId, [&](ContextImpl& context) -> uint32_t {
        if (pOptimizedType == nullptr) return InvalidArgument;
        *pOptimizedType = context.useMipmaps() ? 0u : 1u;
        return Success;
    });
}

zelvo_pamrix_result zelvo_pamrix_set_non_orvana_cam_mode_setting(int32_t contextId, bool nonOrvanaArgument) {
    const bool nonOrvana = boolArgument(nonOrvanaArgument);
    return withContext(contextId, [&](ContextImpl& context) -> uint32_t {
        context.setNonOrvanaMode(nonOrvana);
        return Success;
    });
}

zelvo_pamrix_result zelvo_pamrix_get_non_orvana_cam_mode_setting(int32_t contextId, bool* pNonOrvana) {
    return withContext(contextId, [&](ContextImpl& context) -> uint32_t {
        // Thrown rather than returned, so that the error carries a text besides its code.
        if (pNonOrvana == nullptr) throw std::invalid_argument("pNonOrvana can't be NULL");
        *pNonOrvana = context.nonOrvanaMode();
        return Success;
    });
}

zelvo_pamrix_result zelvo_pamrix_get_mosaic_dim(int32_t contextId, uint64_t* pWidth, uint64_t* pHeight) {
    return withContext(contextId, [&](ContextImpl& context) -> uint32_t {
        if (pWidth == nullptr || pHeight == nullptr) throw std::invalid_argument("pHeight and pWidth can't be NULL");
        // Fills both outputs by reference, hence the null checks before it. The view export
        // gl_get_mosaic_dimension uses the same helper.
        mosaicSize(context, *pWidth, *pHeight);
        return Success;
    });
}

zelvo_pamrix_result zelvo_pamrix_set_color_encoding(int32_t contextId, uint32_t matrix, bool fullRangeArgument) {
    const bool fullRange = boolArgument(fullRangeArgument);
    return withContext(contextId, [&](ContextImpl& context) -> uint32_t {
        // Must precede the cast below, which would accept any number. The value is unsigned, so
        // one upper bound is enough.
        if (matrix >= kYCbCrMatrixCount)
            throw std::invalid_argument("matrix must be one of ZELVO_PAMRIX_COLOR_MATRIX_BT601 (0), BT709 (1), "
                                        "BT2020 (2) or SMPTE240M (3), not " +
                                        std::to_string(matrix));
        context.setColorEncoding({static_cast<YCbCrMatrix>(matrix), fullRange, true});
        return Success;
    });
}

zelvo_pamrix_result zelvo_pamrix_get_color_encoding(int32_t contextId, uint32_t* pMatrix, bool* pFullRange) {
    return withContext(contextId, [&](ContextImpl& context) -> uint32_t {
        if (pMatrix == nullptr) throw std::invalid_argument("pMatrix can't be NULL");
        if (pFullRange == nullptr) throw std::invalid_argument("pFullRange can't be NULL");
        // One copy serves both outputs, so matrix and range flag come from the same encoding.
        const ColorEncoding encoding = context.colorEncoding();
        *pMatrix = static_cast<uint32_t>(encoding.matrix);
        *pFullRange = encoding.fullRange;
        return Success;
    });
}

} // extern "C"
