// The headless context on Windows (the test host): a hidden window with a
// WGL context, a 3.0+ compatibility profile through wglCreateContextAttribsARB
// where the driver offers it, otherwise a legacy context.
#include "common/headless_gl.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <GL/gl.h>
#include <GL/wglext.h>

#include <stdexcept>
#include <string>

namespace pamrix_common {

namespace {
// Shared by registerWindowClass, which registers the class under this name, and the constructor,
// which creates its window by it; the two must match.
const char* const kWindowClass = "pamrix_headless_gl_window";

// Throws, and a constructor that throws never reaches its destructor, so the constructor releases
// the window and device context itself before calling this.
[[noreturn]] void fail(const char* step) {
    throw std::runtime_error(std::string("WGL: ") + step + " failed (error " + std::to_string(GetLastError()) + ")");
}

// Registers once per process. A class that already exists under the name counts as success, since
// the window can be created from it all the same.
void registerWindowClass() {
    static bool registered = false;
    if (registered) return;
    WNDCLASSA windowClass{};
    // CS_OWNDC gives the window a private device context, which keeps its pixel format for as long
    // as the object holds it in _display.
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kWindowClass;
    if (RegisterClassA(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) fail("RegisterClass");
    registered = true;
}

template <typename Function>
Function wglFunction(const char* name) {
    // wglGetProcAddress needs a current context; without one, or for an unknown name, it gives
    // null, which passes through the casts unchanged.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(wglGetProcAddress(name)));
}

// A compatibility profile context of version 3.0 or later, or null when the
// driver cannot make one (the caller falls back to the legacy context).
HGLRC createCompatibilityContext(HDC dc) {
    auto createContextAttribs = wglFunction<PFNWGLCREATECONTEXTATTRIBSARBPROC>("wglCreateContextAttribsARB");
    if (createContextAttribs == nullptr) return nullptr;
    // Name and value pairs, ended by the single 0. 3.0 is a minimum: the driver may return a later
    // compatible version.
    const int attribs[] = {WGL_CONTEXT_MAJOR_VERSION_ARB,
                           3,
                           WGL_CONTEXT_MINOR_VERSION_ARB,
                           0,
                           WGL_CONTEXT_PROFILE_MASK_ARB,
                           WGL_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB,
                           0};
    return createContextAttribs(dc, nullptr, attribs);
}
} // namespace

// _display holds the window's device context, _context the WGL context.
HeadlessGl::HeadlessGl(DisplayUse use) : _use(use) {
    registerWindowClass();
    HWND window = CreateWindowExA(0, kWindowClass, "pamrix", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0,
                                  0, 64, 64, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (window == nullptr) fail("CreateWindowEx");
    HDC dc = GetDC(window);
    if (dc == nullptr) {
        DestroyWindow(window);
        fail("GetDC");
    }
    PIXELFORMATDESCRIPTOR format{};
    format.nSize = sizeof format;
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    format.cAlphaBits = 8;
    format.cDepthBits = 24;
    format.cStencilBits = 8;
    format.iLayerType = PFD_MAIN_PLANE;
    const int index = ChoosePixelFormat(dc, &format);
    // The pixel format has to be set before wglCreateContext, and a window accepts one only once.
    if (index == 0 || !SetPixelFormat(dc, index, &format)) {
        ReleaseDC(window, dc);
        DestroyWindow(window);
        fail("ChoosePixelFormat/SetPixelFormat");
    }
    // wglCreateContextAttribsARB is only reachable through a current context.
    HGLRC legacy = wglCreateContext(dc);
    if (legacy == nullptr || !wglMakeCurrent(dc, legacy)) {
        if (legacy != nullptr) wglDeleteContext(legacy);
        ReleaseDC(window, dc);
        DestroyWindow(window);
        fail("wglCreateContext");
    }
    HGLRC context = createCompatibilityContext(dc);
    if (context != nullptr) {
        // The legacy context has served its purpose once the new one exists. It is taken off the
        // thread before its deletion, and makeCurrent below selects the replacement.
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(legacy);
    } else {
        context = legacy;
    }
    _display = dc;
    _context = context;
    makeCurrent();
}

// The window is not stored, so it is looked up from the device context before that is released.
// Windows lets only the creating thread destroy a window, so the object must die on the thread
// that made it.
HeadlessGl::~HeadlessGl() {
    HDC dc = static_cast<HDC>(_display);
    HWND window = WindowFromDC(dc);
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(static_cast<HGLRC>(_context));
    ReleaseDC(window, dc);
    DestroyWindow(window);
}

// A context can be current on one thread at a time: to move it, call releaseCurrent on the old
// thread first.
void HeadlessGl::makeCurrent() {
    if (!wglMakeCurrent(static_cast<HDC>(_display), static_cast<HGLRC>(_context))) fail("wglMakeCurrent");
}

void HeadlessGl::releaseCurrent() { wglMakeCurrent(nullptr, nullptr); }

// glGetString gives null when no context is current; that becomes an empty string, as std::string
// cannot be built from null.
std::string HeadlessGl::renderer() const {
    const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return text != nullptr ? text : "";
}

} // namespace pamrix_common
