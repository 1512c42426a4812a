// Scoped GL state for uploads and read-backs from the library's or the
// caller's host memory: a pixel buffer object that the caller (or a lent-out
// frame buffer) left bound would otherwise turn the host pointer into an
// offset into that buffer.
#pragma once

#include "platform/gl.h"

namespace zelvo::pamrix {

// Binds buffer 0 to GL_PIXEL_UNPACK_BUFFER or GL_PIXEL_PACK_BUFFER for its
// lifetime and restores the previous binding afterwards.
class ScopedNoPixelBuffer {
public:
    explicit ScopedNoPixelBuffer(GLenum target);
    ~ScopedNoPixelBuffer();
    ScopedNoPixelBuffer(const ScopedNoPixelBuffer&) = delete;
    ScopedNoPixelBuffer& operator=(const ScopedNoPixelBuffer&) = delete;

private:
    GLenum _target;
    GLint _previous = 0;
};

// Sets the unpack row length to 0 (rows as wide as the upload) for its
// lifetime and restores the previous value afterwards.
class ScopedUnpackRowLength {
public:
    ScopedUnpackRowLength();
    ~ScopedUnpackRowLength();
    ScopedUnpackRowLength(const ScopedUnpackRowLength&) = delete;
    ScopedUnpackRowLength& operator=(const ScopedUnpackRowLength&) = delete;

private:
    GLint _rowLength = 0;
};

// Sets a row length of 0 and the given alignment for unpacking or packing
// for its lifetime, restoring the previous values afterwards.
class ScopedPixelRows {
public:
    enum Direction { Unpack, Pack };
    ScopedPixelRows(Direction direction, GLint alignment);
    ~ScopedPixelRows();
    ScopedPixelRows(const ScopedPixelRows&) = delete;
    ScopedPixelRows& operator=(const ScopedPixelRows&) = delete;

private:
    GLenum _rowLengthName, _alignmentName;
    GLint _rowLength = 0;
    GLint _alignment = 4;
};

// GL's default unpack row length (0) and alignment (4) for its lifetime.
class ScopedDefaultUnpackLayout {
    ScopedPixelRows _rows{ScopedPixelRows::Unpack, 4};
};

// Read-backs into host memory: no pixel pack buffer, pack row length 0 and
// alignment 1 for its lifetime, the caller's values restored afterwards.
class ScopedHostPackLayout {
    ScopedNoPixelBuffer _noPackBuffer{GL_PIXEL_PACK_BUFFER};
    ScopedPixelRows _rows{ScopedPixelRows::Pack, 1};
};

} // namespace zelvo::pamrix

namespace zelvo::pamrix {

// Disables blending for its lifetime where it is enabled, and enables it
// again on restore() or at the end, so that the blend state the caller's
// context had stays as it was.
class ScopedNoBlend {
public:
    ScopedNoBlend();
    ~ScopedNoBlend() { restore(); }
    ScopedNoBlend(const ScopedNoBlend&) = delete;
    ScopedNoBlend& operator=(const ScopedNoBlend&) = delete;
    void restore() noexcept;

private:
    bool _wasEnabled = false;
};

} // namespace zelvo::pamrix
