/*
 * Turns the exception in flight into a result code and leaves its message where the caller can
 * find it. The catch blocks choose the code by type. Most pass through one helper that stores and
 * logs the text, while GL errors take their own path because they carry a list of codes. The
 * registries that the header's templates search for handles also live here, one per object kind.
 */
#include "api/call_frame.h"

#include "context/context_impl.h"
#include "api/creation_error.h"
#include "base/exceptions.h"
#include "base/log.h"
#include "stream/video_stream.h"
#include "views/view_generator_base.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <new>
#include <stdexcept>

namespace zelvo::pamrix {

namespace {

const char* resultName(uint32_t result) noexcept {
    switch (result) {
    case InvalidArgument: return "INVALID_ARGUMENT";
    case OutOfRange: return "OUT_OF_RANGE";
    case OutOfMemory: return "OUT_OF_MEMORY";
    case UnsupportedVersion: return "UNSUPPORTED_VERSION";
    default: return "FAILURE";
    }
}

// Records the message of a failure other than a GL error and returns result.
uint32_t record(ContextImpl* ctx, OnException policy, const std::exception& e, uint32_t result) noexcept {
    // With a null ctx and any policy but StoreCreationError, nothing is stored or logged, and the
    // result code alone reports the failure.
    if (policy == OnException::StoreCreationError) setCreationErrorText(e.what());
    if (ctx != nullptr) ctx->recordError(e);
    if (ctx != nullptr || policy == OnException::StoreCreationError)
        PAMRIX_LOG(log::Warning, "call failed with %s: %s", resultName(result), e.what());
    return result;
}

// A GL error with its codes at the error level; a missing capability or an
// exceeded limit is a failed call.
void logGlError(const OpenGlException& e) noexcept {
    if (e.glErrors().empty()) {
        PAMRIX_LOG(log::Warning, "call failed with %s: %s", e.unsupported() ? "GL_UNSUPPORTED" : "FAILURE", e.what());
        return;
    }
    // Checked first so that the formatted text is not built when the error level is off.
    if (!log::enabled(log::Error)) return;
    try {
        PAMRIX_LOG(log::Error, "GL error: %s", e.formattedText().c_str());
    } catch (...) {
        // Building the formatted text may itself throw, which would end the process in a noexcept
        // function, so the plain what() text is logged instead.
        PAMRIX_LOG(log::Error, "GL error: %s", e.what());
    }
}

} // namespace

// Must be called from inside a catch block: the bare throw below calls std::terminate when no
// exception is being handled. MapToOutOfMemory returns before that rethrow.
uint32_t resultFromCurrentException(ContextImpl* ctx, OnException policy) noexcept {
    if (policy == OnException::MapToOutOfMemory) return OutOfMemory;
    try {
        throw;
    } catch (const std::invalid_argument& e) {
        return record(ctx, policy, e, InvalidArgument);
    } catch (const std::out_of_range& e) {
        return record(ctx, policy, e, OutOfRange);
    } catch (const std::bad_alloc& e) {
        return record(ctx, policy, e, OutOfMemory);
    } catch (const OpenGlException& e) {
        if (policy == OnException::StoreCreationError) setCreationErrorText(e.what());
        if (ctx != nullptr) ctx->recordGlError(e);
        if (ctx != nullptr || policy == OnException::StoreCreationError) logGlError(e);
        // Takes precedence over the codes, so an unsupported error never becomes OutOfMemory.
        if (e.unsupported()) return GlUnsupported;
        const auto& codes = e.glErrors();
        // One matching code anywhere in the list is enough; an empty list gives Failure.
        bool outOfMemory = std::find(codes.begin(), codes.end(), 0x0505u) != codes.end();
        return outOfMemory ? OutOfMemory : Failure;
    } catch (const VersionException& e) {
        // The specific types must stay above std::exception, which would otherwise catch them and
        // return Failure.
        return record(ctx, policy, e, UnsupportedVersion);
    } catch (const std::exception& e) {
        return record(ctx, policy, e, Failure);
    } catch (...) {
        if (ctx != nullptr) ctx->recordErrorText("Unknown Error");
        if (ctx != nullptr) PAMRIX_LOG(log::Warning, "call failed with FAILURE: Unknown Error");
        return Failure;
    }
}

void clearContextError(ContextImpl& ctx) noexcept { ctx.clearError(); }

// Rejects NaN and both infinities. Thrown inside a guarded body, the exception becomes
// InvalidArgument under the recording policies.
void requireFinite(float value, const char* name) {
    if (!std::isfinite(value)) throw std::invalid_argument(std::string(name) + " must be a finite number");
}

ContextImpl& contextOf(VideoStreamImpl& stream) noexcept { return stream.context(); }

ContextImpl& contextOf(ViewGeneratorBase& view) noexcept { return view.context(); }

Registry<ContextImpl>& contextRegistry() {
    // Built on the first call, and the language makes that initialisation thread-safe.
    static Registry<ContextImpl> registry;
    return registry;
}

Registry<VideoStreamImpl>& streamRegistry() {
    static Registry<VideoStreamImpl> registry;
    return registry;
}

Registry<ViewGeneratorBase>& viewRegistry() {
    static Registry<ViewGeneratorBase> registry;
    return registry;
}

} // namespace zelvo::pamrix
