// The check that follows every OpenGL call of the library.
#pragma once

#include <cstdint>
#include <vector>

namespace zelvo::pamrix {

// Returns when glGetError reports no error; otherwise collects up to 10
// pending codes and throws OpenGlException(codes, text).
void checkGlError(const char* text);

// Collects the pending GL error codes (at most 10; an 11th is read and
// dropped, any further stay pending).
std::vector<uint32_t> collectGlErrors();

// Maps the buffer bound to GL_PIXEL_UNPACK_BUFFER for reading (the caller's
// mappings of a frame buffer are write-only). A GL error or a null mapping
// throws OpenGlException, with no mapping left behind.
const uint8_t* mapBoundUnpackBufferForReading();

} // namespace zelvo::pamrix

// Runs one GL call and checks it with the text "Failed call: " followed by
// the call exactly as written in the source.
#define PAMRIX_GL(call)                                                                                                \
    do {                                                                                                               \
        call;                                                                                                          \
        ::zelvo::pamrix::checkGlError("Failed call: " #call);                                                          \
    } while (0)

// Runs one GL call and checks it with a text of its own.
#define PAMRIX_GL_TEXT(call, text)                                                                                     \
    do {                                                                                                               \
        call;                                                                                                          \
        ::zelvo::pamrix::checkGlError(text);                                                                           \
    } while (0)

// A GL call that is deliberately not checked (cleanup paths, calls whose
// errors must stay pending for a later check).
#define PAMRIX_GL_UNCHECKED(call) call
