/*
 * Answers GL limit queries from the driver, then lets an entry in a process-wide, mutex-guarded
 * override table replace the answer; the test seam fills and clears that table.
 */
#include "platform/gl_limits.h"

#include <map>
#include <mutex>

namespace zelvo::pamrix {

namespace {
std::mutex& overrideMutex() {
    // Built on first use, which C++ makes thread-safe, so no static initialisation order matters.
    static std::mutex mutex;
    return mutex;
}
std::map<GLenum, GLint>& overrides() {
    static std::map<GLenum, GLint> values;
    return values;
}
} // namespace

GLint glLimit(GLenum pname) {
    GLint value = 0;
    if (pname == GL_MAX_VIEWPORT_DIMS) {
        // Two values, width and height: the smaller one limits both sides.
        GLint dims[2] = {0, 0};
        glGetIntegerv(pname, dims);
        value = dims[0] < dims[1] ? dims[0] : dims[1];
    } else {
        glGetIntegerv(pname, &value);
    }
    std::lock_guard<std::mutex> lock(overrideMutex());
    auto it = overrides().find(pname);
    // The override replaces the driver's value outright, whether it is lower or higher.
    if (it != overrides().end()) value = it->second;
    return value;
}

namespace testseam {
void setGlLimitOverride(GLenum pname, GLint value) {
    std::lock_guard<std::mutex> lock(overrideMutex());
    overrides()[pname] = value;
}
void clearGlLimitOverrides() {
    std::lock_guard<std::mutex> lock(overrideMutex());
    overrides().clear();
}
} // namespace testseam

} // namespace zelvo::pamrix
