// Small GL helpers of the tests: a caller's framebuffer object to render
// into, and facet records built field by field.
#pragma once

#include "layout/layout_info.h"
#include "platform/gl.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace pamrix_test {

// A caller's framebuffer object with a BGRA colour texture; bound, with the
// viewport set to its size, from construction on.
class CallerFramebuffer {
public:
    CallerFramebuffer(int width, int height) : _width(width), _height(height) {
        glGenTextures(1, &_texture);
        glBindTexture(GL_TEXTURE_2D, _texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &_framebuffer);
        bind();
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _texture, 0);
    }
    ~CallerFramebuffer() {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &_framebuffer);
        glDeleteTextures(1, &_texture);
    }
    CallerFramebuffer(const CallerFramebuffer&) = delete;
    CallerFramebuffer& operator=(const CallerFramebuffer&) = delete;

    void bind() const {
        glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
        glViewport(0, 0, _width, _height);
    }
    // BGRA rows as GL stores them: the bottom row first.
    std::vector<uint8_t> read() const {
        std::vector<uint8_t> pixels(size_t(_width) * size_t(_height) * 4);
        glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, _width, _height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
        return pixels;
    }
    // BGRA rows in the read-back's order: the top row first.
    std::vector<uint8_t> readTopFirst() const { return flipRows(read(), _width, _height); }

    static std::vector<uint8_t> flipRows(const std::vector<uint8_t>& pixels, int width, int height) {
        std::vector<uint8_t> flipped(pixels.size());
        for (int r = 0; r < height; ++r)
            std::memcpy(&flipped[size_t(r) * size_t(width) * 4], &pixels[size_t(height - 1 - r) * size_t(width) * 4],
                        size_t(width) * 4);
        return flipped;
    }

private:
    int _width, _height;
    GLuint _texture = 0, _framebuffer = 0;
};

inline zelvo::pamrix::Facet makeFacet(int32_t type, float srcX, float srcY, float srcWidth, float srcHeight, float dstX,
                                      float dstY, float dstWidth, float dstHeight) {
    zelvo::pamrix::Facet f;
    f.type = type;
    f.srcX = srcX;
    f.srcY = srcY;
    f.srcWidth = srcWidth;
    f.srcHeight = srcHeight;
    f.dstX = dstX;
    f.dstY = dstY;
    f.dstWidth = dstWidth;
    f.dstHeight = dstHeight;
    return f;
}

} // namespace pamrix_test
