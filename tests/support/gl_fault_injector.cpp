/*
 * Sits between the GL loader and the driver to make a chosen call fail. Functions looked up by
 * name are swapped for fakes in glXGetProcAddressARB, while glTexImage2D and glGetError are taken
 * over by defining the same symbols. The fakes for the fault kinds ask failThisCall, then either
 * forward to the real function or imitate a failure through an error code, a zero name or a bad
 * status. All share the one g_state, which has no locking, so GL calls and the gl_faults functions
 * belong on one thread.
 */
#include "support/gl_fault_injector.h"

#include "platform/gl.h"

#include <dlfcn.h>

#include <cstring>
#include <set>

namespace pamrix_test {

namespace {

struct State {
    bool counting = false;
    // Count is no real kind, so it matches no call and leaves a run that counts without failing.
    GlFault kind = GlFault::Count;
    size_t nth = 0;
    bool fired = false;
    std::array<size_t, kGlFaultKinds> counted{};
    // Error waiting for the next glGetError, which hands it out once and clears it.
    GLenum pendingError = GL_NO_ERROR;
    // Names whose compile or link was chosen to fail; the status queries consult them later.
    std::set<GLuint> failedShaders, failedPrograms;
};
State g_state;

// Counts a call of kind; true when it is the one to fail.
bool failThisCall(GlFault kind) {
    // Calls of all kinds are counted, not just the armed one, so a single run gives totals for
    // each. With MapBuffer and nth 2, the first glMapBuffer passes, the second fails and the third
    // passes. An nth of 0 matches nothing, as n starts at 1.
    if (!g_state.counting) return false;
    const size_t n = ++g_state.counted[static_cast<size_t>(kind)];
    if (kind != g_state.kind || n != g_state.nth) return false;
    g_state.fired = true;
    return true;
}

void outOfMemory() { g_state.pendingError = GL_OUT_OF_MEMORY; }

template <typename Fn>
Fn realEntryPoint(const char* name) {
    using Lookup = void (*(*)(const GLubyte*))();
    // RTLD_NEXT skips the glXGetProcAddressARB defined below; going through that one would return
    // the fake again and recurse without end.
    static const Lookup lookup = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "glXGetProcAddressARB"));
    return reinterpret_cast<Fn>(lookup(reinterpret_cast<const GLubyte*>(name)));
}

// The static inside each fake makes the lookup happen once, at its first call.
#define PAMRIX_REAL(type, name) static const type real = realEntryPoint<type>(name)

void GLAPIENTRY fakeBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
    PAMRIX_REAL(PFNGLBUFFERDATAPROC, "glBufferData");
    // On a fault the driver is not called, so the buffer keeps whatever storage it had.
    if (failThisCall(GlFault::BufferData)) return outOfMemory();
    real(target, size, data, usage);
}

void GLAPIENTRY fakeGenerateMipmap(GLenum target) {
    PAMRIX_REAL(PFNGLGENERATEMIPMAPPROC, "glGenerateMipmap");
    if (failThisCall(GlFault::GenerateMipmap)) return outOfMemory();
    real(target);
}

void* GLAPIENTRY fakeMapBuffer(GLenum target, GLenum access) {
    PAMRIX_REAL(PFNGLMAPBUFFERPROC, "glMapBuffer");
    if (failThisCall(GlFault::MapBuffer)) {
        outOfMemory();
        return nullptr;
    }
    return real(target, access);
}

void GLAPIENTRY fakeRenderbufferStorage(GLenum target, GLenum format, GLsizei width, GLsizei height) {
    PAMRIX_REAL(PFNGLRENDERBUFFERSTORAGEPROC, "glRenderbufferStorage");
    if (failThisCall(GlFault::RenderbufferStorage)) return outOfMemory();
    real(target, format, width, height);
}

GLenum GLAPIENTRY fakeCheckFramebufferStatus(GLenum target) {
    PAMRIX_REAL(PFNGLCHECKFRAMEBUFFERSTATUSPROC, "glCheckFramebufferStatus");
    // The driver is asked even when the answer will be replaced, so its own state is the same in
    // both cases.
    const GLenum status = real(target);
    if (failThisCall(GlFault::FramebufferStatus)) return GL_FRAMEBUFFER_UNSUPPORTED;
    return status;
}

GLuint GLAPIENTRY fakeCreateShader(GLenum type) {
    PAMRIX_REAL(PFNGLCREATESHADERPROC, "glCreateShader");
    // Failure is the zero name alone; no GL error is left pending.
    if (failThisCall(GlFault::CreateShader)) return 0;
    return real(type);
}

GLuint GLAPIENTRY fakeCreateProgram() {
    PAMRIX_REAL(PFNGLCREATEPROGRAMPROC, "glCreateProgram");
    if (failThisCall(GlFault::CreateProgram)) return 0;
    return real();
}

void GLAPIENTRY fakeCompileShader(GLuint shader) {
    PAMRIX_REAL(PFNGLCOMPILESHADERPROC, "glCompileShader");
    // A new compile starts clean, so a shader failed earlier can succeed on a retry. The real
    // compile runs either way, and the failure shows up when fakeGetShaderiv is asked for the
    // status.
    g_state.failedShaders.erase(shader);
    if (failThisCall(GlFault::CompileShader)) g_state.failedShaders.insert(shader);
    real(shader);
}

void GLAPIENTRY fakeLinkProgram(GLuint program) {
    PAMRIX_REAL(PFNGLLINKPROGRAMPROC, "glLinkProgram");
    g_state.failedPrograms.erase(program);
    if (failThisCall(GlFault::LinkProgram)) g_state.failedPrograms.insert(program);
    real(program);
}

void GLAPIENTRY fakeGetShaderiv(GLuint shader, GLenum pname, GLint* value) {
    PAMRIX_REAL(PFNGLGETSHADERIVPROC, "glGetShaderiv");
    real(shader, pname, value);
    // Other queries, such as the info log length, keep the driver's answer, so a failed shader may
    // come with an empty log.
    if (pname == GL_COMPILE_STATUS && g_state.failedShaders.count(shader) != 0) *value = GL_FALSE;
}

void GLAPIENTRY fakeGetProgramiv(GLuint program, GLenum pname, GLint* value) {
    PAMRIX_REAL(PFNGLGETPROGRAMIVPROC, "glGetProgramiv");
    real(program, pname, value);
    if (pname == GL_LINK_STATUS && g_state.failedPrograms.count(program) != 0) *value = GL_FALSE;
}

void GLAPIENTRY fakeDeleteShader(GLuint shader) {
    PAMRIX_REAL(PFNGLDELETESHADERPROC, "glDeleteShader");
    // The driver may hand a deleted name out again; a leftover entry would make the new shader
    // look failed.
    g_state.failedShaders.erase(shader);
    real(shader);
}

void GLAPIENTRY fakeDeleteProgram(GLuint program) {
    PAMRIX_REAL(PFNGLDELETEPROGRAMPROC, "glDeleteProgram");
    g_state.failedPrograms.erase(program);
    real(program);
}

// Pairs an entry point's name with its fake. The pointer is stored in the generic type that
// glXGetProcAddressARB returns, and the caller must cast it back to the true signature before
// calling.
struct Replacement {
    const char* name;
    void (*function)();
};
#define PAMRIX_REPLACE(name, fake)                                                                                     \
    { name, reinterpret_cast<void (*)()>(&fake) }
const Replacement kReplacements[] = {
    PAMRIX_REPLACE("glBufferData", fakeBufferData),
    PAMRIX_REPLACE("glGenerateMipmap", fakeGenerateMipmap),
    PAMRIX_REPLACE("glMapBuffer", fakeMapBuffer),
    PAMRIX_REPLACE("glRenderbufferStorage", fakeRenderbufferStorage),
    PAMRIX_REPLACE("glCheckFramebufferStatus", fakeCheckFramebufferStatus),
    PAMRIX_REPLACE("glCreateShader", fakeCreateShader),
    PAMRIX_REPLACE("glCreateProgram", fakeCreateProgram),
    PAMRIX_REPLACE("glCompileShader", fakeCompileShader),
    PAMRIX_REPLACE("glLinkProgram", fakeLinkProgram),
    PAMRIX_REPLACE("glGetShaderiv", fakeGetShaderiv),
    PAMRIX_REPLACE("glGetProgramiv", fakeGetProgramiv),
    PAMRIX_REPLACE("glDeleteShader", fakeDeleteShader),
    PAMRIX_REPLACE("glDeleteProgram", fakeDeleteProgram),
};

} // namespace

// The array is indexed by the enum's value, so its order must follow GlFault; Count gives "none".
const char* glFaultName(GlFault kind) {
    static const char* const names[] = {"glTexImage2D",   "glBufferData",          "glGenerateMipmap",
                                        "glMapBuffer",    "glRenderbufferStorage", "glCheckFramebufferStatus",
                                        "glCreateShader", "glCreateProgram",       "glCompileShader",
                                        "glLinkProgram"};
    return kind < GlFault::Count ? names[static_cast<size_t>(kind)] : "none";
}

// Must list the same kinds as the replacements that call outOfMemory(); the others fail without a
// GL error.
bool glFaultIsOutOfMemory(GlFault kind) {
    return kind == GlFault::TexImage || kind == GlFault::BufferData || kind == GlFault::GenerateMipmap ||
           kind == GlFault::MapBuffer || kind == GlFault::RenderbufferStorage;
}

namespace gl_faults {
void start(GlFault kind, size_t nth) {
    g_state.counting = true;
    g_state.kind = kind;
    g_state.nth = nth;
    g_state.fired = false;
    g_state.counted.fill(0);
}
// Ends counting and new faults, but the totals stay readable. An error still pending is delivered,
// and shaders or programs already failed go on reporting failure.
void stop() { g_state.counting = false; }
std::array<size_t, kGlFaultKinds> counted() { return g_state.counted; }
bool fired() { return g_state.fired; }
} // namespace gl_faults

} // namespace pamrix_test

using pamrix_test::GlFault;

// The GL 1.1 functions are linked directly: these definitions stand in for
// the driver's. Visible to the shared libraries, where the GL loader is.
#define PAMRIX_VISIBLE __attribute__((visibility("default")))

extern "C" PAMRIX_VISIBLE GLenum GLAPIENTRY glGetError(void) {
    using Fn = GLenum(GLAPIENTRY*)(void);
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "glGetError"));
    // The injected error goes first and the driver is not asked, so an error of its own stays
    // queued for a later call.
    const GLenum injected = pamrix_test::g_state.pendingError;
    if (injected != GL_NO_ERROR) {
        pamrix_test::g_state.pendingError = GL_NO_ERROR;
        return injected;
    }
    return real();
}

extern "C" PAMRIX_VISIBLE void GLAPIENTRY glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width,
                                                       GLsizei height, GLint border, GLenum format, GLenum type,
                                                       const void* pixels) {
    using Fn = void(GLAPIENTRY*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "glTexImage2D"));
    // The driver does not see a failed upload, so the texture level keeps its previous contents.
    if (pamrix_test::failThisCall(GlFault::TexImage)) return pamrix_test::outOfMemory();
    real(target, level, internalFormat, width, height, border, format, type, pixels);
}

// The loader's lookup of every later entry point.
extern "C" PAMRIX_VISIBLE void (*glXGetProcAddressARB(const GLubyte* name))() {
    // Fakes are handed out whether or not counting is on, because a loader keeps the pointers it
    // gets; start() can then arm a fault long after loading. Names outside the table go to the
    // real lookup.
    for (const auto& r : pamrix_test::kReplacements)
        if (std::strcmp(reinterpret_cast<const char*>(name), r.name) == 0) return r.function;
    using Lookup = void (*(*)(const GLubyte*))();
    static const Lookup real = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "glXGetProcAddressARB"));
    return real(name);
}
