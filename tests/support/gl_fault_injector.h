// A GL wrapper for fault injection: the executable that links
// gl_fault_injector.cpp stands in for the driver's glTexImage2D and
// glGetError (linked directly) and for glXGetProcAddressARB, through which
// the GL loader finds every later entry point. While counting, each call of
// a resource-acquiring function is counted by kind; the armed one fails the
// way a driver fails when it runs out of resources, and GL does nothing else.
#pragma once

#include <array>
#include <cstddef>

namespace pamrix_test {

enum class GlFault : size_t {
    TexImage,            // glTexImage2D: GL_OUT_OF_MEMORY
    BufferData,          // glBufferData: GL_OUT_OF_MEMORY
    GenerateMipmap,      // glGenerateMipmap: GL_OUT_OF_MEMORY
    MapBuffer,           // glMapBuffer: NULL and GL_OUT_OF_MEMORY
    RenderbufferStorage, // glRenderbufferStorage: GL_OUT_OF_MEMORY
    FramebufferStatus,   // glCheckFramebufferStatus: GL_FRAMEBUFFER_UNSUPPORTED
    CreateShader,        // glCreateShader: 0
    CreateProgram,       // glCreateProgram: 0
    CompileShader,       // the shader's GL_COMPILE_STATUS reads GL_FALSE
    LinkProgram,         // the program's GL_LINK_STATUS reads GL_FALSE
    Count
};
constexpr size_t kGlFaultKinds = static_cast<size_t>(GlFault::Count);

const char* glFaultName(GlFault kind);
// Whether the fault is one of memory (GL_OUT_OF_MEMORY).
bool glFaultIsOutOfMemory(GlFault kind);

namespace gl_faults {
// Starts counting on every thread; with nth > 0 the nth call of kind fails.
void start(GlFault kind, size_t nth);
void stop();
std::array<size_t, kGlFaultKinds> counted();
bool fired();
} // namespace gl_faults

} // namespace pamrix_test
