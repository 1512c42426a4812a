// Result codes of the exported functions.
#pragma once

#include <cstdint>

namespace zelvo::pamrix {

enum Result : uint32_t {
    Success = 0,
    InvalidArgument = 1,
    UnknownHandle = 2,
    OutOfMemory = 3,
    GlUnsupported = 4,
    BufferTooSmall = 5,
    Failure = 6,
    UnsupportedVersion = 7,
    OutOfRange = 8,
};

} // namespace zelvo::pamrix
