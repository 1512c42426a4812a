// The overlay of a view: a view-sized BGRA texture, fully transparent until
// a caller's bitmap is copied into it; every render blends it over the
// picture.
#pragma once

#include "base/gl_object.h"
#include "platform/gl.h"

#include <cstdint>

namespace zelvo::pamrix {

class ViewOverlay {
public:
    ViewOverlay() = default;

    // A transparent overlay of width x height; throws (deleting what it
    // made) when GL rejects it.
    static ViewOverlay create(int32_t width, int32_t height);

    // Copies a bitmap of tightly packed BGRA rows to (x, y). Throws
    // std::out_of_range for an empty bitmap or one that does not fit; GL
    // errors stay pending for the next call that checks first.
    void addBitmap(uint32_t x, uint32_t y, uint32_t width, uint32_t height, const void* pixels);

    // Whether a bitmap was copied in since the overlay was made (else every
    // texel is transparent).
    bool used() const { return _used; }
    GLuint texture() const { return _texture; }
    void swap(ViewOverlay& other) noexcept;
    void reset() noexcept;

private:
    GlTexture _texture;
    uint32_t _width = 0, _height = 0;
    bool _used = false;
};

} // namespace zelvo::pamrix
