// Helpers for tests that push frames through streams and read the context's
// textures back from GL.
#pragma once

#include "context/context_impl.h"
#include "support/coded_frame.h"
#include "platform/gl.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pamrix_test {

// A library context on the test GL context, deleted with the fixture.
struct ScopedContext {
    explicit ScopedContext(uint32_t i420, uint32_t optimizedType = 1);
    ~ScopedContext();
    ScopedContext(const ScopedContext&) = delete;
    ScopedContext& operator=(const ScopedContext&) = delete;
    zelvo::pamrix::ContextImpl& impl() const;
    int32_t id = 0;
};

// Texels of one face of a cube-map plane (level 0), rows from the top.
std::vector<uint8_t> readCubeFace(GLuint texture, GLenum faceTarget, GLenum format, GLenum type, int side,
                                  size_t bytesPerTexel);
// Texels of a 2D texture (level 0).
std::vector<uint8_t> read2D(GLuint texture, GLenum format, GLenum type, int width, int height, size_t bytesPerTexel);

// The last error details of a context (consumes them).
std::string lastError(int32_t contextId);

// A frame of w x h pixels where every byte encodes its plane and position.
std::vector<std::vector<uint8_t>> patternFrame(uint64_t w, uint64_t h, bool i420);

// Creates a stream of one frame buffer on the context with the coded cube's
// layout and uploads its mosaic; returns the stream handle (0 on failure).
int32_t showCodedCube(int32_t contextId, const CodedCube& cube);

// Writes a frame into a lent-out frame buffer and releases it with upload.
void pushFrame(int32_t streamId, const std::vector<std::vector<uint8_t>>& planes, bool upload = true);

} // namespace pamrix_test
