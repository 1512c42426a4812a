/*
 * Creates a desktop OpenGL context without a window or surface, on Mesa's surfaceless EGL
 * platform. The constructor leaves the context current on the calling thread. To use it on another
 * thread, call releaseCurrent() on the first and then makeCurrent() on the second, because a
 * context can be current on only one thread at a time.
 */
#include "common/headless_gl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <stdexcept>

namespace pamrix_common {

namespace {
// The code is printed in decimal: a config search that succeeds but matches nothing reports 12288,
// which is EGL_SUCCESS (0x3000).
[[noreturn]] void fail(const char* step) {
    throw std::runtime_error(std::string("EGL: ") + step + " failed (EGL error " + std::to_string(eglGetError()) + ")");
}
} // namespace

HeadlessGl::HeadlessGl(DisplayUse use) : _use(use) {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) fail("eglGetProcAddress(eglGetPlatformDisplayEXT)");
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) fail("eglGetPlatformDisplayEXT(surfaceless)");
    // Initialising a display that is initialised already does nothing more.
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) fail("eglInitialize");
    // The API to bind is per thread.
    if (!eglBindAPI(EGL_OPENGL_API)) fail("eglBindAPI(EGL_OPENGL_API)");

    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // The surface type defaults to windows, which the surfaceless platform
    // has none of; its configs offer pbuffers.
    if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1) fail("eglChooseConfig");
    const EGLint contextAttribs[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                     EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
    if (context == EGL_NO_CONTEXT) fail("eglCreateContext");
    // With no default framebuffer, rendering needs a framebuffer object as its target.
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        // The destructor doesn't run when the constructor throws, so the context is destroyed
        // here.
        eglDestroyContext(display, context);
        fail("eglMakeCurrent");
    }
    _display = display;
    _context = context;
}

HeadlessGl::~HeadlessGl() {
    // EGL defers destroying a context while it is current, so it is unbound first.
    eglMakeCurrent(_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(_display, _context);
    // Termination affects every context on this display, including those of other objects that
    // obtained the same display.
    if (_use == DisplayUse::Terminate) eglTerminate(_display);
}

void HeadlessGl::makeCurrent() {
    if (!eglMakeCurrent(_display, EGL_NO_SURFACE, EGL_NO_SURFACE, _context)) fail("eglMakeCurrent");
}

// Works on whatever context the calling thread has current, and does nothing if there is none.
void HeadlessGl::releaseCurrent() {
    EGLDisplay display = eglGetCurrentDisplay();
    if (display != EGL_NO_DISPLAY) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

// Needs a current context; a null result from glGetString becomes an empty string.
std::string HeadlessGl::renderer() const {
    const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return text != nullptr ? text : "";
}

} // namespace pamrix_common
