// The one exported call frame: handle lookup, the mapping of exceptions to
// result codes, recording of the message in the context's error details, and
// clearing them on success. Every exported function runs through it.
#pragma once

#include "api/registry.h"
#include "base/result.h"

#include <cstdint>
#include <cstring>

namespace zelvo::pamrix {

// The byte of a bool parameter as the caller passed it. A byte other than 0
// or 1 is no valid bool, so it is read as a byte, never as a bool.
inline unsigned char boolArgumentByte(const bool& argument) noexcept {
    unsigned char byte = 0;
    std::memcpy(&byte, &argument, 1);
    return byte;
}

// A bool parameter normalised: nonzero means true. Every export normalises
// its bool parameters with it before using them.
inline bool boolArgument(const bool& argument) noexcept { return boolArgumentByte(argument) != 0; }

// A float parameter that must be a finite number; the text names it.
void requireFinite(float value, const char* name);

// How a frame treats an exception that ends its body.
enum class OnException {
    RecordAndMap,       // record the message in the context (if any), map by type
    MapToOutOfMemory,   // record nothing, every exception gives OutOfMemory
    StoreCreationError, // context creation: keep what() as the creation error text
};

// Maps the exception currently being handled to a result code, recording its
// message in ctx's error details when ctx is not null. Never throws.
uint32_t resultFromCurrentException(ContextImpl* ctx, OnException policy) noexcept;

// Clears ctx's error details (recording never throws).
void clearContextError(ContextImpl& ctx) noexcept;

// Runs body (returning a result code). Success clears ctx's error details;
// a code returned directly leaves them as they were.
template <class Body>
uint32_t guarded(ContextImpl* ctx, Body&& body, OnException policy = OnException::RecordAndMap) noexcept {
    uint32_t result;
    try {
        result = body();
    } catch (...) {
        return resultFromCurrentException(ctx, policy);
    }
    if (result == Success && ctx != nullptr) clearContextError(*ctx);
    return result;
}

// Exports that take no handle and record nothing.
template <class Body>
uint32_t withoutHandle(Body&& body) noexcept {
    return guarded(nullptr, body);
}

// Looks a handle up in its registry and runs body (which returns a result
// code and does not throw) on the object: a lookup that throws gives the
// mapped result, an unknown handle UnknownHandle.
template <class T, class Body>
uint32_t withHandle(Registry<T>& registry, int32_t id, OnException policy, Body&& body) noexcept {
    T* object = nullptr;
    try {
        object = registry.find(id);
    } catch (...) {
        return resultFromCurrentException(nullptr, policy);
    }
    if (object == nullptr) return UnknownHandle;
    return body(*object);
}

template <class Body>
uint32_t withContext(int32_t contextId, Body&& body, OnException policy = OnException::RecordAndMap) noexcept {
    return withHandle(contextRegistry(), contextId, policy, [&](ContextImpl& context) {
        return guarded(
            &context, [&] { return body(context); }, policy);
    });
}

// Deleting a context: the body destroys it, so nothing is recorded in it or
// cleared afterwards.
template <class Body>
uint32_t withContextToDelete(int32_t contextId, Body&& body) noexcept {
    return withHandle(contextRegistry(), contextId, OnException::RecordAndMap,
                      [&](ContextImpl& context) { return guarded(nullptr, [&] { return body(context); }); });
}

// The context of a stream or view, for the frame's recording.
ContextImpl& contextOf(VideoStreamImpl& stream) noexcept;
ContextImpl& contextOf(ViewGeneratorBase& view) noexcept;

template <class Body>
uint32_t withStream(int32_t streamId, Body&& body) noexcept {
    return withHandle(streamRegistry(), streamId, OnException::RecordAndMap, [&](VideoStreamImpl& stream) {
        return guarded(&contextOf(stream), [&] { return body(stream); });
    });
}

template <class Body>
uint32_t withView(int32_t viewId, Body&& body) noexcept {
    return withHandle(viewRegistry(), viewId, OnException::RecordAndMap,
                      [&](ViewGeneratorBase& view) { return guarded(&contextOf(view), [&] { return body(view); }); });
}

} // namespace zelvo::pamrix
