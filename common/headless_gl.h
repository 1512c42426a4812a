// A headless OpenGL context for the tools, the tests, the benchmarks and the
// fuzzers: EGL on Mesa's surfaceless platform (llvmpipe without a GPU),
// compatibility profile, made current on the calling thread. No window and
// no display server is needed. On Windows (the test host) a hidden window's
// WGL context takes its place (headless_gl_win.cpp).
#pragma once

#include <string>

namespace pamrix_common {

class HeadlessGl {
public:
    // What the destructor does with the EGL display, which EGL shares
    // between every context of the process on it: a worker thread's context
    // beside the process's main one keeps it.
    enum class DisplayUse { Terminate, Keep };

    // Creates the context and makes it current; throws std::runtime_error
    // naming the failing EGL step when that is impossible.
    explicit HeadlessGl(DisplayUse use = DisplayUse::Terminate);
    ~HeadlessGl();
    HeadlessGl(const HeadlessGl&) = delete;
    HeadlessGl& operator=(const HeadlessGl&) = delete;

    void makeCurrent();
    static void releaseCurrent();

    // GL_RENDERER of the context.
    std::string renderer() const;

private:
    void* _display = nullptr;
    void* _context = nullptr;
    DisplayUse _use = DisplayUse::Terminate;
};

} // namespace pamrix_common
