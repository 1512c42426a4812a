// The GL objects alive in the current GL context, counted by kind over the
// names from 1 to a bound: what a leak of GL names shows up in.
#pragma once

#include "platform/gl.h"

#include <cstddef>
#include <ostream>

namespace pamrix_test {

struct GlCensus {
    size_t textures = 0, buffers = 0, framebuffers = 0, renderbuffers = 0, programs = 0, shaders = 0;

    bool operator==(const GlCensus& o) const {
        return textures == o.textures && buffers == o.buffers && framebuffers == o.framebuffers &&
               renderbuffers == o.renderbuffers && programs == o.programs && shaders == o.shaders;
    }
    bool operator!=(const GlCensus& o) const { return !(*this == o); }
};

std::ostream& operator<<(std::ostream& os, const GlCensus& c);

// Counts the objects of every kind among the names 1 to upTo.
GlCensus takeGlCensus(GLuint upTo);

// A bound above every name handed out so far: the next name of each kind,
// doubled, and at least 65536 (GL may hand freed names out again).
GLuint glNameBound();

} // namespace pamrix_test
