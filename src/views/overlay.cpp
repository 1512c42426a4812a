/*
 * Makes a view-sized texture of zeros and copies caller bitmaps into parts of it. create returns
 * the object only once the upload has succeeded, and addBitmap checks each bitmap against the
 * stored size before touching the texture. Texture, size and used flag belong together, so swap
 * and reset treat them as one.
 */
#include "views/overlay.h"

#include "base/gl_check.h"
#include "base/gl_state.h"

#include <stdexcept>
#include <utility>
#include <vector>

namespace zelvo::pamrix {

ViewOverlay ViewOverlay::create(int32_t width, int32_t height) {
    ViewOverlay made;
    const std::vector<uint8_t> zeros(size_t(width) * size_t(height) * 4, 0);
    // With a pixel unpack buffer bound, GL would take the data pointer as an offset into that
    // buffer.
    ScopedNoPixelBuffer hostImage(GL_PIXEL_UNPACK_BUFFER);
    ScopedDefaultUnpackLayout hostRows;
    PAMRIX_GL_TEXT(glGenTextures(1, made._texture.put()), "Failed call: glGenTextures(1, &_overlayTexture)");
    PAMRIX_GL(glBindTexture(GL_TEXTURE_2D, made._texture));
    PAMRIX_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR));
    // The default minifying filter needs mipmaps; with only level 0 uploaded, the texture would be
    // incomplete.
    PAMRIX_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR));
    try {
        PAMRIX_GL(glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                               zeros.data()));
    } catch (...) {
        PAMRIX_GL_UNCHECKED(glBindTexture(GL_TEXTURE_2D, 0));
        throw;
    }
    PAMRIX_GL(glBindTexture(GL_TEXTURE_2D, 0));
    made._width = static_cast<uint32_t>(width);
    made._height = static_cast<uint32_t>(height);
    return made;
}

void ViewOverlay::addBitmap(uint32_t x, uint32_t y, uint32_t width, uint32_t height, const void* pixels) {
    if (width == 0 || height == 0) throw std::out_of_range("image width and height must be non-zero");
    if (x >= _width || y >= _height) throw std::out_of_range("x (and/or) y offset for overlay bitmap is beyond view");
    // The sums are 64-bit: in 32 bits, x = 10 and width = 4294967288 would wrap to 2 and pass.
    if (uint64_t{x} + width > _width || uint64_t{y} + height > _height)
        throw std::out_of_range("overlay image dimensions with offsets extend beyond view");
    // The bitmap is caller memory with tightly packed rows: no unpack buffer
    // (a lent-out frame buffer may be bound) and GL's default row layout.
    // The views draw with the overlay fetch from here on.
    _used = true;
    ScopedNoPixelBuffer callerMemory(GL_PIXEL_UNPACK_BUFFER);
    ScopedDefaultUnpackLayout packedRows;
    // Unchecked: an error stays pending for the next call that checks first.
    PAMRIX_GL_UNCHECKED(glBindTexture(GL_TEXTURE_2D, _texture));
    PAMRIX_GL_UNCHECKED(glTexSubImage2D(GL_TEXTURE_2D, 0, GLint(x), GLint(y), GLsizei(width), GLsizei(height), GL_BGRA,
                                        GL_UNSIGNED_INT_8_8_8_8_REV, pixels));
    PAMRIX_GL_UNCHECKED(glBindTexture(GL_TEXTURE_2D, 0));
}

void ViewOverlay::swap(ViewOverlay& other) noexcept {
    _texture.swap(other._texture);
    std::swap(_width, other._width);
    std::swap(_height, other._height);
    std::swap(_used, other._used);
}

void ViewOverlay::reset() noexcept {
    _texture.reset();
    // With a size of zero, addBitmap rejects every bitmap until a created overlay is swapped in.
    _width = _height = 0;
    _used = false;
}

} // namespace zelvo::pamrix
