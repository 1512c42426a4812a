// The overlay bitmap of a view: caller pixels copied into the view-sized
// overlay texture, which every render blends over the picture.
#include "views/view_generator_base.h"

#include "base/gl_check.h"
#include "base/gl_state.h"

#include <stdexcept>

namespace zelvo::pamrix {

void ViewGeneratorBase::addBitmapToOverlay(uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                                           const void* pixels) {
    if (width == 0 || height == 0) throw std::out_of_range("image width and height must be non-zero");
    std::lock_guard<std::recursive_mutex> lock(_lock);
    const uint64_t viewWidth = static_cast<uint64_t>(_viewWidth), viewHeight = static_cast<uint64_t>(_viewHeight);
    if (x >= viewWidth || y >= viewHeight)
        throw std::out_of_range("x (and/or) y offset for overlay bitmap is beyond view");
    if (uint64_t{x} + width > viewWidth || uint64_t{y} + height > viewHeight)
        throw std::out_of_range("overlay image dimensions with offsets extend beyond view");
    // The bitmap is caller memory with tightly packed rows: no unpack buffer
    // (a lent-out frame buffer may be bound) and GL's default row layout.
    // From now on the views draw with the overlay fetch.
    _overlayUsed = true;
    ScopedNoPixelBuffer callerMemory(GL_PIXEL_UNPACK_BUFFER);
    ScopedDefaultUnpackLayout packedRows;
    // Unchecked: an error stays pending for the next call that checks first.
    PAMRIX_GL_UNCHECKED(glBindTexture(GL_TEXTURE_2D, _overlayTexture));
    PAMRIX_GL_UNCHECKED(glTexSubImage2D(GL_TEXTURE_2D, 0, GLint(x), GLint(y), GLsizei(width), GLsizei(height), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels));
    PAMRIX_GL_UNCHECKED(glBindTexture(GL_TEXTURE_2D, 0));
}

} // namespace zelvo::pamrix
