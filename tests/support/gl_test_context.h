// A headless OpenGL context for the tests: EGL on Mesa's surfaceless
// platform (llvmpipe), compatibility profile, made current on the calling
// thread. One per test process.
#pragma once

#include <string>

namespace pamrix_test {

class GlTestContext {
public:
    // Creates the context and makes it current; throws std::runtime_error
    // with the failing EGL step when that is impossible.
    GlTestContext();
    ~GlTestContext();
    GlTestContext(const GlTestContext&) = delete;
    GlTestContext& operator=(const GlTestContext&) = delete;

    void makeCurrent();
    static void releaseCurrent();

    // GL_RENDERER of the context.
    std::string renderer() const;

private:
    void* _display = nullptr;
    void* _context = nullptr;
};

// The process-wide context created by the test main (null before).
GlTestContext* sharedContext();

// Drains every pending GL error so that a test starts from a clean state.
void drainGlErrors();

} // namespace pamrix_test
