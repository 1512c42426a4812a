// Exported functions about the library itself: its version and its log.
#include "pamrix/pamrix.h"

#include "api/call_frame.h"
#include "base/log.h"

using namespace zelvo::pamrix;

// Reports the library version and installs the log callback, neither of which needs a handle. The
// assertion ties the internal log levels to the public ones, because set_log_callback passes the
// caller's number on without translating it.
static_assert(log::Error == ZELVO_PAMRIX_LOG_ERROR && log::Warning == ZELVO_PAMRIX_LOG_WARNING &&
                  log::Info == ZELVO_PAMRIX_LOG_INFO && log::Debug == ZELVO_PAMRIX_LOG_DEBUG,
              "the log levels of the library are the header's");

extern "C" {

zelvo_pamrix_result zelvo_pamrix_get_version(uint32_t* pMajor, uint32_t* pMinor, uint32_t* pPatch) {
    return withoutHandle([&]() -> uint32_t {
        if (pMajor == nullptr || pMinor == nullptr || pPatch == nullptr) return InvalidArgument;
        *pMajor = ZELVO_PAMRIX_VERSION_MAJOR;
        *pMinor = ZELVO_PAMRIX_VERSION_MINOR;
        *pPatch = ZELVO_PAMRIX_VERSION_PATCH;
        return Success;
    });
}

zelvo_pamrix_result zelvo_pamrix_set_log_callback(zelvo_pamrix_log_callback callback, void* userData, uint32_t level) {
    return withoutHandle([&]() -> uint32_t {
        // The level is unsigned, so this one bound covers the range; ZELVO_PAMRIX_LOG_DEBUG is the
        // highest accepted.
        if (level > ZELVO_PAMRIX_LOG_DEBUG) return InvalidArgument;
        // A false result from setCallback reaches the caller as Failure.
        return log::setCallback(callback, userData, level) ? Success : Failure;
    });
}

} // extern "C"
