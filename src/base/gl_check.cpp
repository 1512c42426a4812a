/*
 * Drains GL's pending errors into a list and turns a non-empty one into an OpenGlException.
 */
#include "base/gl_check.h"

#include "base/exceptions.h"
#include "platform/gl.h"

namespace zelvo::pamrix {

std::vector<uint32_t> collectGlErrors() {
    std::vector<uint32_t> codes;
    GLenum error = glGetError();
    while (error != GL_NO_ERROR) {
        // Without this cap the loop would not end where glGetError keeps returning an error.
        if (codes.size() == 10) break;
        codes.push_back(error);
        error = glGetError();
    }
    return codes;
}

const uint8_t* mapBoundUnpackBufferForReading() {
    void* pixels = glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_READ_ONLY);
    std::vector<uint32_t> codes = collectGlErrors();
    if (pixels != nullptr && codes.empty()) return static_cast<const uint8_t*>(pixels);
    // A mapping that came with an error is undone here, since the caller receives no pointer and
    // would not know to unmap.
    if (pixels != nullptr) glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
    throw OpenGlException(std::move(codes), "Failed call: glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_READ_ONLY)");
}

void checkGlError(const char* text) {
    std::vector<uint32_t> codes = collectGlErrors();
    if (!codes.empty()) throw OpenGlException(std::move(codes), text);
}

} // namespace zelvo::pamrix
