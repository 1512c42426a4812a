// A stream whose latest uploaded frame still holds facets that the cube has
// not received: an upload copies only the faces that the renders since the
// previous upload sampled, and leaves the others in the frame buffer until a
// render samples them, the buffer is lent out again, the layout changes or
// the stream goes.
#pragma once

#include <cstdint>

namespace zelvo::pamrix {

class DeferredUploadSource {
public:
    // Copies the facets on the given faces (a set of cube faces) of the
    // latest uploaded frame into the cube now.
    virtual void uploadDeferredFaces(uint8_t faces) = 0;

protected:
    DeferredUploadSource() = default;
    DeferredUploadSource(const DeferredUploadSource&) = default;
    DeferredUploadSource& operator=(const DeferredUploadSource&) = default;
    // Streams are never destroyed through this interface.
    ~DeferredUploadSource() = default;
};

} // namespace zelvo::pamrix
