#include "platform/gl.h"

#if defined(PAMRIX_USE_GLEW)

#include <mutex>

namespace zelvo::pamrix {

bool loadGlEntryPoints() {
    // GLEW keeps the entry points in process-wide variables: contexts made
    // on several threads at once must not write them at the same time.
    static std::mutex loadMutex;
    std::lock_guard<std::mutex> lock(loadMutex);
    glewExperimental = GL_TRUE;
    GLenum result = glewInit();
#if defined(__linux__) && defined(GLEW_ERROR_NO_GLX_DISPLAY)
    // Under EGL there is no GLX display: GLEW has loaded every GL entry point
    // and only its GLX part failed, which the library does not use.
    if (result == GLEW_ERROR_NO_GLX_DISPLAY) return true;
#endif
    return result == GLEW_OK;
}

} // namespace zelvo::pamrix

#endif
