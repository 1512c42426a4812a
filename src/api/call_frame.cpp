#include "api/call_frame.h"

#include "context/context_impl.h"
#include "api/creation_error.h"
#include "base/exceptions.h"
#include "stream/video_stream.h"
#include "views/view_generator_base.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <new>
#include <stdexcept>

namespace zelvo::pamrix {

namespace {

void record(ContextImpl* ctx, OnException policy, const std::exception& e) noexcept {
    if (policy == OnException::StoreCreationError) setCreationErrorText(e.what());
    if (ctx != nullptr) ctx->recordError(e);
}

} // namespace

uint32_t resultFromCurrentException(ContextImpl* ctx, OnException policy) noexcept {
    if (policy == OnException::MapToOutOfMemory) return OutOfMemory;
    try {
        throw;
    } catch (const std::invalid_argument& e) {
        record(ctx, policy, e);
        return InvalidArgument;
    } catch (const std::out_of_range& e) {
        record(ctx, policy, e);
        return OutOfRange;
    } catch (const std::bad_alloc& e) {
        record(ctx, policy, e);
        return OutOfMemory;
    } catch (const OpenGlException& e) {
        if (policy == OnException::StoreCreationError) setCreationErrorText(e.what());
        if (ctx != nullptr) ctx->recordGlError(e);
        if (e.unsupported()) return GlUnsupported;
        const auto& codes = e.glErrors();
        bool outOfMemory = std::find(codes.begin(), codes.end(), 0x0505u) != codes.end();
        return outOfMemory ? OutOfMemory : Failure;
    } catch (const VersionException& e) {
        record(ctx, policy, e);
        return UnsupportedVersion;
    } catch (const std::exception& e) {
        record(ctx, policy, e);
        return Failure;
    } catch (...) {
        if (ctx != nullptr) ctx->recordErrorText("Unknown Error");
        return Failure;
    }
}

void clearContextError(ContextImpl& ctx) noexcept { ctx.clearError(); }

void requireFinite(float value, const char* name) {
    if (!std::isfinite(value)) throw std::invalid_argument(std::string(name) + " must be a finite number");
}

ContextImpl& contextOf(VideoStreamImpl& stream) noexcept { return stream.context(); }

ContextImpl& contextOf(ViewGeneratorBase& view) noexcept { return view.context(); }

Registry<ContextImpl>& contextRegistry() {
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
