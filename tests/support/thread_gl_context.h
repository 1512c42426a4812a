// A headless OpenGL context of its own for a worker thread: made current on
// the thread that constructs it, released and destroyed by its destructor
// on that same thread. It shares the EGL display of the process-wide test
// context and leaves that display initialised.
#pragma once

namespace pamrix_test {

class ThreadGlContext {
public:
    // Throws std::runtime_error naming the failing EGL step.
    ThreadGlContext();
    ~ThreadGlContext();
    ThreadGlContext(const ThreadGlContext&) = delete;
    ThreadGlContext& operator=(const ThreadGlContext&) = delete;

private:
    void* _display = nullptr;
    void* _context = nullptr;
};

} // namespace pamrix_test
