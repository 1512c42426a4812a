#include "base/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <shared_mutex>

namespace zelvo::pamrix::log {

namespace {

struct Sink {
    // Deliveries hold it shared, an installation exclusively: the
    // installation waits for running deliveries of the previous callback.
    std::shared_mutex mutex;
    Callback callback = nullptr;
    void* userData = nullptr;
    uint32_t level = Error;
};

Sink& sink() {
    static Sink instance;
    return instance;
}

// The installed level, or -1 without a callback; read without the lock by
// enabled(), decided again under the lock by write().
std::atomic<int32_t> installedLevel{-1};

// Set while this thread runs the callback.
thread_local bool insideCallback = false;

} // namespace

bool setCallback(Callback callback, void* userData, uint32_t level) {
    if (insideCallback) return false;
    Sink& s = sink();
    std::unique_lock<std::shared_mutex> lock(s.mutex);
    s.callback = callback;
    s.userData = userData;
    s.level = level;
    installedLevel.store(callback != nullptr ? static_cast<int32_t>(level) : -1, std::memory_order_relaxed);
    return true;
}

bool enabled(uint32_t level) noexcept {
    return static_cast<int64_t>(level) <= installedLevel.load(std::memory_order_relaxed);
}

void write(uint32_t level, const char* format, ...) noexcept {
    if (insideCallback || !enabled(level)) return;
    char message[1024];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    if (length < 0) return;
    Sink& s = sink();
    try {
        std::shared_lock<std::shared_mutex> lock(s.mutex);
        if (s.callback == nullptr || level > s.level) return;
        insideCallback = true;
        s.callback(level, message, s.userData);
        insideCallback = false;
    } catch (...) {
        // A lock that cannot be taken loses the message, never the call.
        insideCallback = false;
    }
}

} // namespace zelvo::pamrix::log
