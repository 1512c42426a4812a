/*
 * Saves pieces of GL state on construction, sets what a transfer or draw needs, and puts the saved
 * values back on destruction. The guards must be destroyed while the same GL context is current,
 * and nested ones in reverse order.
 */
#include "base/gl_state.h"

#include "base/gl_check.h"

namespace zelvo::pamrix {

// The queries and binds here cannot fail for these valid enums and a buffer
// name GL gave out; they stay unchecked so that restoring never throws.

ScopedNoPixelBuffer::ScopedNoPixelBuffer(GLenum target) : _target(target) {
    GLenum binding = target == GL_PIXEL_PACK_BUFFER ? GL_PIXEL_PACK_BUFFER_BINDING : GL_PIXEL_UNPACK_BUFFER_BINDING;
    PAMRIX_GL_UNCHECKED(glGetIntegerv(binding, &_previous));
    // A previous binding of 0 needs no call here, and the destructor makes the same test to skip
    // its own.
    if (_previous != 0) PAMRIX_GL_UNCHECKED(glBindBuffer(_target, 0));
}

ScopedNoPixelBuffer::~ScopedNoPixelBuffer() {
    if (_previous != 0) PAMRIX_GL_UNCHECKED(glBindBuffer(_target, static_cast<GLuint>(_previous)));
}

ScopedUnpackRowLength::ScopedUnpackRowLength() {
    PAMRIX_GL_UNCHECKED(glGetIntegerv(GL_UNPACK_ROW_LENGTH, &_rowLength));
    if (_rowLength != 0) PAMRIX_GL_UNCHECKED(glPixelStorei(GL_UNPACK_ROW_LENGTH, 0));
}

ScopedUnpackRowLength::~ScopedUnpackRowLength() {
    if (_rowLength != 0) PAMRIX_GL_UNCHECKED(glPixelStorei(GL_UNPACK_ROW_LENGTH, _rowLength));
}

ScopedPixelRows::ScopedPixelRows(Direction direction, GLint alignment)
    : _rowLengthName(direction == Pack ? GL_PACK_ROW_LENGTH : GL_UNPACK_ROW_LENGTH),
      _alignmentName(direction == Pack ? GL_PACK_ALIGNMENT : GL_UNPACK_ALIGNMENT) {
    // Both values are read before either is written, so the destructor has the caller's settings
    // to return to.
    PAMRIX_GL_UNCHECKED(glGetIntegerv(_rowLengthName, &_rowLength));
    PAMRIX_GL_UNCHECKED(glGetIntegerv(_alignmentName, &_alignment));
    PAMRIX_GL_UNCHECKED(glPixelStorei(_rowLengthName, 0));
    PAMRIX_GL_UNCHECKED(glPixelStorei(_alignmentName, alignment));
}

ScopedPixelRows::~ScopedPixelRows() {
    PAMRIX_GL_UNCHECKED(glPixelStorei(_rowLengthName, _rowLength));
    PAMRIX_GL_UNCHECKED(glPixelStorei(_alignmentName, _alignment));
}

} // namespace zelvo::pamrix

namespace zelvo::pamrix {

ScopedNoBlend::ScopedNoBlend() {
    _wasEnabled = glIsEnabled(GL_BLEND) == GL_TRUE;
    if (_wasEnabled) PAMRIX_GL_UNCHECKED(glDisable(GL_BLEND));
}

void ScopedNoBlend::restore() noexcept {
    if (_wasEnabled) PAMRIX_GL_UNCHECKED(glEnable(GL_BLEND));
    // Clearing the flag makes a second call do nothing: after an explicit restore() the destructor
    // leaves alone whatever blend state was set since.
    _wasEnabled = false;
}

} // namespace zelvo::pamrix
