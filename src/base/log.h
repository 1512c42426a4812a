// The library's log: one process-wide callback with a level. A message is
// formatted and delivered only when a callback is installed whose level
// admits it; with none installed (the default) the library says nothing.
#pragma once

#include <cstdint>

namespace zelvo::pamrix::log {

// From most to least severe; a callback installed for one level receives
// that level and the more severe ones.
enum Level : uint32_t { Error = 0, Warning = 1, Info = 2, Debug = 3 };

using Callback = void (*)(uint32_t level, const char* message, void* userData);

// Installs callback for messages at level or more severe (level is at most
// Debug); a null callback removes it. Returns once no call of the previous
// callback is running, so it is never called again afterwards. Returns false
// and changes nothing when called from inside a callback on the same thread.
bool setCallback(Callback callback, void* userData, uint32_t level);

// Whether a message at level would be delivered now: a cheap test that
// saves formatting a message nobody receives.
bool enabled(uint32_t level) noexcept;

// Delivers the message (printf formatting, at most 1023 bytes kept) to the
// installed callback when its level admits it. Never allocates, never
// throws; a message written from inside the callback is dropped.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void write(uint32_t level, const char* format, ...) noexcept;

} // namespace zelvo::pamrix::log

// Writes a message only when its level is delivered, so that the arguments
// are not even evaluated otherwise.
#define PAMRIX_LOG(level, ...)                                                                                         \
    do {                                                                                                               \
        if (::zelvo::pamrix::log::enabled(level)) ::zelvo::pamrix::log::write(level, __VA_ARGS__);                     \
    } while (0)
