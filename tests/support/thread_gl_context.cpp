/*
 * Creates an OpenGL context without any window or surface through EGL's surfaceless platform and
 * makes it current on the constructing thread. Each step depends on the one before, and a failing
 * step throws. The destructor undoes only the context, not the display.
 */
#include "support/thread_gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <stdexcept>
#include <string>

namespace pamrix_test {

namespace {
[[noreturn]] void fail(const char* step) {
    throw std::runtime_error(std::string("EGL: ") + step + " failed (error 0x" + std::to_string(eglGetError()) +
                             ")");
}
} // namespace

ThreadGlContext::ThreadGlContext() {
    // This is an extension function, so its address is asked for at run time.
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) fail("eglGetProcAddress(eglGetPlatformDisplayEXT)");
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) fail("eglGetPlatformDisplayEXT(surfaceless)");
    // Initialising a display that is initialised already does nothing more.
    if (!eglInitialize(display, nullptr, nullptr)) fail("eglInitialize");
    // The API to bind is per thread.
    if (!eglBindAPI(EGL_OPENGL_API)) fail("eglBindAPI(EGL_OPENGL_API)");
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                                    EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // eglChooseConfig can succeed with no matching config, hence the check of the count.
    if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1) fail("eglChooseConfig");
    const EGLint contextAttribs[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                     EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
    if (context == EGL_NO_CONTEXT) fail("eglCreateContext");
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        // The destructor does not run when a constructor throws, so the new context has to be
        // destroyed here.
        eglDestroyContext(display, context);
        fail("eglMakeCurrent");
    }
    _display = display;
    _context = context;
}

ThreadGlContext::~ThreadGlContext() {
    // Released first, because EGL puts off destroying a context while it is current on a thread.
    eglMakeCurrent(_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(_display, _context);
}

} // namespace pamrix_test
