// The library's own GL entry point loader (built when GLEW is not found).
#include "platform/gl.h"

#if !defined(PAMRIX_USE_GLEW)

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <cstdint>
#include <mutex>

#define PAMRIX_GL_DEFINE_ENTRY_POINT(type, name) type pamrix_##name = nullptr;
PAMRIX_GL_ENTRY_POINTS(PAMRIX_GL_DEFINE_ENTRY_POINT)
PAMRIX_GL_TEST_ENTRY_POINTS(PAMRIX_GL_DEFINE_ENTRY_POINT)
#undef PAMRIX_GL_DEFINE_ENTRY_POINT

#if !defined(_WIN32)
// libGL's own lookup; declared here because <GL/glx.h> would pull in Xlib.
extern "C" void (*glXGetProcAddressARB(const GLubyte* name))();
#endif

namespace zelvo::pamrix {

namespace {

using AnyFunction = void (*)();

AnyFunction lookUp(const char* name) {
#if defined(_WIN32)
    // wglGetProcAddress knows the functions beyond OpenGL 1.1 for the current
    // context; some drivers return the small values 1 to 3 or -1 instead of
    // null for a name they do not know. The OpenGL 1.1 functions are only
    // exported by opengl32.dll itself.
    PROC proc = wglGetProcAddress(name);
    const auto value = reinterpret_cast<std::intptr_t>(proc);
    if (value == 0 || value == 1 || value == 2 || value == 3 || value == -1) {
        HMODULE opengl = GetModuleHandleA("opengl32.dll");
        proc = opengl != nullptr ? GetProcAddress(opengl, name) : nullptr;
    }
    return reinterpret_cast<AnyFunction>(proc);
#else
    return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name));
#endif
}

// The major version of the current context, 0 when it cannot be read.
int contextMajorVersion() {
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (version == nullptr) return 0;
    int major = 0;
    for (; *version >= '0' && *version <= '9'; ++version) major = major * 10 + (*version - '0');
    return major;
}

} // namespace

bool loadGlEntryPoints() {
    // Like glewInit: without a current context there is nothing to load.
    if (glGetString(GL_VERSION) == nullptr) return false;
    // The entry points are process-wide variables: contexts made on several
    // threads at once must not write them at the same time.
    static std::mutex loadMutex;
    std::lock_guard<std::mutex> lock(loadMutex);
    bool complete = true;
#define PAMRIX_GL_LOAD_ENTRY_POINT(type, entryPointName)                                                               \
    entryPointName = reinterpret_cast<type>(lookUp(#entryPointName));                                                  \
    if (entryPointName == nullptr) complete = false;
    PAMRIX_GL_ENTRY_POINTS(PAMRIX_GL_LOAD_ENTRY_POINT)
#undef PAMRIX_GL_LOAD_ENTRY_POINT
#define PAMRIX_GL_LOAD_TEST_ENTRY_POINT(type, entryPointName)                                                          \
    entryPointName = reinterpret_cast<type>(lookUp(#entryPointName));
    PAMRIX_GL_TEST_ENTRY_POINTS(PAMRIX_GL_LOAD_TEST_ENTRY_POINT)
#undef PAMRIX_GL_LOAD_TEST_ENTRY_POINT
    // A context older than OpenGL 2 lacks most of these by definition; the
    // version check that follows the load refuses it with its own message.
    return complete || contextMajorVersion() < 2;
}

} // namespace zelvo::pamrix

#endif
