/*
 * Finds leaked GL objects by asking the context about each name up to a bound, with glNameBound
 * supplying a bound suited to takeGlCensus. Both need a current GL context, and two censuses are
 * comparable when taken with the same bound.
 */
#include "support/gl_census.h"

#include <algorithm>

namespace pamrix_test {

std::ostream& operator<<(std::ostream& os, const GlCensus& c) {
    return os << "{textures " << c.textures << ", buffers " << c.buffers << ", framebuffers " << c.framebuffers
              << ", renderbuffers " << c.renderbuffers << ", programs " << c.programs << ", shaders " << c.shaders
              << "}";
}

GlCensus takeGlCensus(GLuint upTo) {
    GlCensus census;
    for (GLuint name = 1; name <= upTo; ++name) {
        // A texture, buffer, framebuffer or renderbuffer name that was generated but not yet bound
        // is not an object, so it is not counted.
        census.textures += glIsTexture(name) ? 1 : 0;
        census.buffers += glIsBuffer(name) ? 1 : 0;
        census.framebuffers += glIsFramebuffer(name) ? 1 : 0;
        census.renderbuffers += glIsRenderbuffer(name) ? 1 : 0;
        census.programs += glIsProgram(name) ? 1 : 0;
        census.shaders += glIsShader(name) ? 1 : 0;
    }
    return census;
}

GLuint glNameBound() {
    GLuint texture = 0, buffer = 0, framebuffer = 0, renderbuffer = 0;
    glGenTextures(1, &texture);
    glGenBuffers(1, &buffer);
    glGenFramebuffers(1, &framebuffer);
    glGenRenderbuffers(1, &renderbuffer);
    const GLuint program = glCreateProgram();
    const GLuint shader = glCreateShader(GL_VERTEX_SHADER);
    const GLuint highest = std::max({texture, buffer, framebuffer, renderbuffer, program, shader});
    glDeleteTextures(1, &texture);
    glDeleteBuffers(1, &buffer);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &renderbuffer);
    // Programs and shaders exist from creation, so leaving these probes would raise the next
    // census.
    glDeleteProgram(program);
    glDeleteShader(shader);
    // A highest name of 12 gives 65536; 40000 gives 80000.
    return std::max<GLuint>(65536, 2 * highest);
}

} // namespace pamrix_test
