/*
 * Drives the library through its C interface for tests and reads the resulting textures back from
 * GL. A ScopedContext owns the library context, streams are created on its id, and pushFrame
 * borrows a stream's buffer, fills it and gives it back. The readback helpers bind a texture,
 * share one routine for the transfer and leave that target unbound. All GL work needs a current GL
 * context on the calling thread.
 */
#include "support/stream_fixture.h"

#include "api/registry.h"
#include "pamrix/pamrix.h"

#include <gtest/gtest.h>

#include <cstring>

namespace pamrix_test {

ScopedContext::ScopedContext(uint32_t i420, uint32_t optimizedType) {
    // A failed creation is recorded as a test failure, but the object still exists and its
    // destructor still runs.
    EXPECT_EQ(zelvo_pamrix_gl_create_context(&id, optimizedType, i420), ZELVO_PAMRIX_SUCCESS);
}

ScopedContext::~ScopedContext() { zelvo_pamrix_gl_delete_context(id); }

// The id must still be registered, since the lookup's result is dereferenced unchecked.
zelvo::pamrix::ContextImpl& ScopedContext::impl() const { return *zelvo::pamrix::contextRegistry().find(id); }

namespace {
std::vector<uint8_t> readBound(GLenum target, GLenum format, GLenum type, size_t bytes) {
    // Bytes that GL does not write keep the value 0xEE, so a read that fails does not look like a
    // black texture.
    std::vector<uint8_t> texels(bytes, 0xEE);
    GLint packBuffer = 0;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
    // With a pack buffer bound, GL would take the pointer as an offset into that buffer; the
    // previous binding is put back after the read.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // Rows must follow each other without padding: at GL's default alignment of 4, a row of 3
    // one-byte texels would take 4 bytes and overrun the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glGetTexImage(target, 0, format, type, texels.data());
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(packBuffer));
    return texels;
}
} // namespace

std::vector<uint8_t> readCubeFace(GLuint texture, GLenum faceTarget, GLenum format, GLenum type, int side,
                                  size_t bytesPerTexel) {
    glBindTexture(GL_TEXTURE_CUBE_MAP, texture);
    auto texels = readBound(faceTarget, format, type, size_t(side) * size_t(side) * bytesPerTexel);
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    return texels;
}

std::vector<uint8_t> read2D(GLuint texture, GLenum format, GLenum type, int width, int height, size_t bytesPerTexel) {
    glBindTexture(GL_TEXTURE_2D, texture);
    auto texels = readBound(GL_TEXTURE_2D, format, type, size_t(width) * size_t(height) * bytesPerTexel);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texels;
}

std::string lastError(int32_t contextId) {
    char buffer[512];
    uint32_t length = 0;
    uint32_t result = zelvo_pamrix_get_last_error_details(contextId, buffer, sizeof buffer, &length);
    if (result != ZELVO_PAMRIX_SUCCESS) return "<result " + std::to_string(result) + ">";
    return std::string(buffer, length);
}

// Sums wrap modulo 256. In the first plane, x = 1, y = 2, b = 1 gives 7 + 26 + 61 = 94; the salts
// make the I420 chroma planes start at 101 and 203, so swapped planes show up.
std::vector<std::vector<uint8_t>> patternFrame(uint64_t w, uint64_t h, bool i420) {
    auto fill = [](uint64_t pw, uint64_t ph, size_t bytes, uint8_t salt) {
        std::vector<uint8_t> plane(pw * ph * bytes);
        for (uint64_t y = 0; y < ph; ++y)
            for (uint64_t x = 0; x < pw; ++x)
                for (size_t b = 0; b < bytes; ++b)
                    plane[(y * pw + x) * bytes + b] = static_cast<uint8_t>(x * 7 + y * 13 + b * 61 + salt);
        return plane;
    };
    if (!i420) return {fill(w, h, 4, 0)};
    return {fill(w, h, 1, 0), fill(w / 2, h / 2, 1, 101), fill(w / 2, h / 2, 1, 203)};
}

int32_t showCodedCube(int32_t contextId, const CodedCube& cube) {
    int32_t stream = 0;
    EXPECT_EQ(zelvo_pamrix_gl_create_video_stream(contextId, &stream, cube.layout.c_str(), cube.width, cube.height, 1),
              ZELVO_PAMRIX_SUCCESS);
    if (stream != 0) pushFrame(stream, {cube.bgra});
    return stream;
}

// The ASSERT macros return from this function on failure, so nothing is copied through pointers
// that were not obtained. Each plane must fit its buffer, and there may be at most three.
void pushFrame(int32_t streamId, const std::vector<std::vector<uint8_t>>& planes, bool upload) {
    void* p[3] = {nullptr, nullptr, nullptr};
    ASSERT_EQ(zelvo_pamrix_gl_get_frame_buffer(streamId, &p[0], &p[1], &p[2]), ZELVO_PAMRIX_SUCCESS);
    for (size_t i = 0; i < planes.size(); ++i) {
        if (!planes[i].empty()) std::memcpy(p[i], planes[i].data(), planes[i].size());
    }
    ASSERT_EQ(zelvo_pamrix_gl_release_frame_buffer(streamId, p[0], upload), ZELVO_PAMRIX_SUCCESS);
}

} // namespace pamrix_test
