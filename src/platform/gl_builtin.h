// The library's own GL entry point loader, used where no GLEW package is
// available (the mingw-w64 build). OpenGL 1.1 functions are called directly
// (opengl32.dll / libGL export them); every later function the library or its
// tests call is a pointer filled by loadGlEntryPoints() and reached through
// the name GLEW gives it, so the code reads the same with either loader.
#pragma once

#if defined(_WIN32) && !(defined(WINGDIAPI) && defined(APIENTRY))
// <GL/gl.h> needs these two; defining them here keeps <windows.h> and its
// macros (min, max, near, far, ...) out of every file that uses GL.
#define WINGDIAPI __declspec(dllimport)
#define APIENTRY __stdcall
#define PAMRIX_GL_WIN_MACROS_DEFINED
#endif

#include <stddef.h> // glew.h provides these too; code written against it may rely on them
#include <stdint.h>

#include <GL/gl.h>
#include <GL/glext.h>

#if defined(PAMRIX_GL_WIN_MACROS_DEFINED)
#undef WINGDIAPI
#undef APIENTRY
#undef PAMRIX_GL_WIN_MACROS_DEFINED
#endif

// Every entry point the library calls beyond OpenGL 1.1: its pointer type
// and its GL name. A name here needs a matching #define below.
#define PAMRIX_GL_ENTRY_POINTS(X)                                                                                      \
    /* OpenGL 1.3 */                                                                                                   \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                                                                         \
    /* OpenGL 1.5: buffer objects */                                                                                   \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                                                                               \
    X(PFNGLBUFFERDATAPROC, glBufferData)                                                                               \
    X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                                                                         \
    X(PFNGLGENBUFFERSPROC, glGenBuffers)                                                                               \
    X(PFNGLGETBUFFERPARAMETERIVPROC, glGetBufferParameteriv)                                                           \
    X(PFNGLMAPBUFFERPROC, glMapBuffer)                                                                                 \
    X(PFNGLUNMAPBUFFERPROC, glUnmapBuffer)                                                                             \
    /* OpenGL 2.0: shaders, programs, vertex attributes */                                                             \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                                                                           \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                                                                         \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                                                                         \
    X(PFNGLCREATESHADERPROC, glCreateShader)                                                                           \
    X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                                                                         \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                                                                           \
    X(PFNGLDETACHSHADERPROC, glDetachShader)                                                                           \
    X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, glDisableVertexAttribArray)                                                   \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)                                                     \
    X(PFNGLGETACTIVEUNIFORMPROC, glGetActiveUniform)                                                                   \
    X(PFNGLGETATTRIBLOCATIONPROC, glGetAttribLocation)                                                                 \
    X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                                                                 \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                                                                           \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                                                                   \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                                                             \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                                                               \
    X(PFNGLISPROGRAMPROC, glIsProgram)                                                                                 \
    X(PFNGLISSHADERPROC, glIsShader)                                                                                   \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                                                             \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                                                                           \
    X(PFNGLUNIFORM1FPROC, glUniform1f)                                                                                 \
    X(PFNGLUNIFORM1IPROC, glUniform1i)                                                                                 \
    X(PFNGLUNIFORM1IVPROC, glUniform1iv)                                                                               \
    X(PFNGLUNIFORM2FPROC, glUniform2f)                                                                                 \
    X(PFNGLUNIFORM4FPROC, glUniform4f)                                                                                 \
    X(PFNGLUNIFORMMATRIX4FVPROC, glUniformMatrix4fv)                                                                   \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                                                                               \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                                                             \
    /* OpenGL 3.0 / ARB_framebuffer_object */                                                                          \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                                                                     \
    X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer)                                                                   \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)                                                       \
    X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)                                                               \
    X(PFNGLDELETERENDERBUFFERSPROC, glDeleteRenderbuffers)                                                             \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer)                                                     \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)                                                           \
    X(PFNGLGENERATEMIPMAPPROC, glGenerateMipmap)                                                                       \
    X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                                                                     \
    X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers)                                                                   \
    X(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage)                                                             \
    /* OpenGL 3.0 / ARB_vertex_array_object */                                                                         \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                                                                     \
    X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)                                                               \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)

// Entry points that only the tests call to read GL state back. They are
// loaded when present; their absence does not fail the load.
#define PAMRIX_GL_TEST_ENTRY_POINTS(X)                                                                                 \
    X(PFNGLGETUNIFORMFVPROC, glGetUniformfv)                                                                           \
    X(PFNGLISBUFFERPROC, glIsBuffer)                                                                                   \
    X(PFNGLISFRAMEBUFFERPROC, glIsFramebuffer)                                                                         \
    X(PFNGLISRENDERBUFFERPROC, glIsRenderbuffer)                                                                       \
    X(PFNGLISVERTEXARRAYPROC, glIsVertexArray)

// Turns one list entry into a declaration at global scope: X(PFNGLACTIVETEXTUREPROC,
// glActiveTexture) becomes extern PFNGLACTIVETEXTUREPROC pamrix_glActiveTexture. The prefix keeps
// the variable apart from a function of the plain name that the GL headers may declare or the GL
// library may export. Pasting with ## uses the name as written, unexpanded, so the same pattern
// still works in the loader source, where the #defines below are already in force. The loader
// relies on this difference too: #entryPointName gives the real GL name for the lookup, while the
// bare name expands to the prefixed variable being assigned.
#define PAMRIX_GL_DECLARE_ENTRY_POINT(type, name) extern type pamrix_##name;
// No semicolon follows because the macro supplies one per entry. These are declarations only; the
// loader source defines the variables as null from the same lists, so calling one before a
// successful loadGlEntryPoints() calls a null pointer. Which list a name is in decides what its
// absence means: with a version 3 context, a missing glBindVertexArray makes the load return
// false, whereas a missing glIsVertexArray leaves a null pointer and the load still succeeds. With
// a version 1 context the load returns true even with required pointers null, so its result alone
// does not prove that they can be called.
PAMRIX_GL_ENTRY_POINTS(PAMRIX_GL_DECLARE_ENTRY_POINT)
PAMRIX_GL_TEST_ENTRY_POINTS(PAMRIX_GL_DECLARE_ENTRY_POINT)
#undef PAMRIX_GL_DECLARE_ENTRY_POINT

#define glActiveTexture pamrix_glActiveTexture
#define glBindBuffer pamrix_glBindBuffer
#define glBufferData pamrix_glBufferData
#define glDeleteBuffers pamrix_glDeleteBuffers
#define glGenBuffers pamrix_glGenBuffers
#define glGetBufferParameteriv pamrix_glGetBufferParameteriv
#define glMapBuffer pamrix_glMapBuffer
#define glUnmapBuffer pamrix_glUnmapBuffer
#define glAttachShader pamrix_glAttachShader
#define glCompileShader pamrix_glCompileShader
#define glCreateProgram pamrix_glCreateProgram
#define glCreateShader pamrix_glCreateShader
#define glDeleteProgram pamrix_glDeleteProgram
#define glDeleteShader pamrix_glDeleteShader
#define glDetachShader pamrix_glDetachShader
#define glDisableVertexAttribArray pamrix_glDisableVertexAttribArray
#define glEnableVertexAttribArray pamrix_glEnableVertexAttribArray
#define glGetActiveUniform pamrix_glGetActiveUniform
#define glGetAttribLocation pamrix_glGetAttribLocation
#define glGetProgramInfoLog pamrix_glGetProgramInfoLog
#define glGetProgramiv pamrix_glGetProgramiv
#define glGetShaderInfoLog pamrix_glGetShaderInfoLog
#define glGetShaderiv pamrix_glGetShaderiv
#define glGetUniformLocation pamrix_glGetUniformLocation
#define glIsProgram pamrix_glIsProgram
#define glIsShader pamrix_glIsShader
#define glLinkProgram pamrix_glLinkProgram
#define glShaderSource pamrix_glShaderSource
#define glUniform1f pamrix_glUniform1f
#define glUniform1i pamrix_glUniform1i
#define glUniform1iv pamrix_glUniform1iv
#define glUniform2f pamrix_glUniform2f
#define glUniform4f pamrix_glUniform4f
#define glUniformMatrix4fv pamrix_glUniformMatrix4fv
#define glUseProgram pamrix_glUseProgram
#define glVertexAttribPointer pamrix_glVertexAttribPointer
#define glBindFramebuffer pamrix_glBindFramebuffer
#define glBindRenderbuffer pamrix_glBindRenderbuffer
#define glCheckFramebufferStatus pamrix_glCheckFramebufferStatus
#define glDeleteFramebuffers pamrix_glDeleteFramebuffers
#define glDeleteRenderbuffers pamrix_glDeleteRenderbuffers
#define glFramebufferRenderbuffer pamrix_glFramebufferRenderbuffer
#define glFramebufferTexture2D pamrix_glFramebufferTexture2D
#define glGenerateMipmap pamrix_glGenerateMipmap
#define glGenFramebuffers pamrix_glGenFramebuffers
#define glGenRenderbuffers pamrix_glGenRenderbuffers
#define glRenderbufferStorage pamrix_glRenderbufferStorage
#define glBindVertexArray pamrix_glBindVertexArray
#define glDeleteVertexArrays pamrix_glDeleteVertexArrays
#define glGenVertexArrays pamrix_glGenVertexArrays
#define glGetUniformfv pamrix_glGetUniformfv
#define glIsBuffer pamrix_glIsBuffer
#define glIsFramebuffer pamrix_glIsFramebuffer
#define glIsRenderbuffer pamrix_glIsRenderbuffer
#define glIsVertexArray pamrix_glIsVertexArray
