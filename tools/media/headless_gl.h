// A headless OpenGL context for the tools: EGL on Mesa's surfaceless
// platform (llvmpipe without a GPU), compatibility profile, made current on
// the calling thread. No window and no display server is needed.
#pragma once

#include <string>

namespace pamrix_media {

class HeadlessGl {
public:
    // Creates the context and makes it current; throws std::runtime_error
    // naming the failing EGL step when that is impossible.
    HeadlessGl();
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
};

} // namespace pamrix_media
