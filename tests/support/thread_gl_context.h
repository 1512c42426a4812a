// A headless OpenGL context of its own for a worker thread: made current on
// the thread that constructs it, released and destroyed by its destructor
// on that same thread. It shares the EGL display of the process-wide test
// context and leaves that display initialised.
#pragma once

#include "common/headless_gl.h"

namespace pamrix_test {

class ThreadGlContext : public pamrix_common::HeadlessGl {
public:
    // Throws std::runtime_error naming the failing EGL step.
    ThreadGlContext() : HeadlessGl(DisplayUse::Keep) {}
};

} // namespace pamrix_test
