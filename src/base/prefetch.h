// A hint to the cache: bytes about to be read. Compilers without the
// builtin get no hint.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelvo::pamrix {

inline void prefetchBytes(const uint8_t* bytes, size_t count) {
#if defined(__GNUC__)
    for (size_t offset = 0; offset < count; offset += 64) __builtin_prefetch(bytes + offset);
#else
    static_cast<void>(bytes);
    static_cast<void>(count);
#endif
}

} // namespace zelvo::pamrix
