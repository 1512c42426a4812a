// OpenGL declarations for the library: GLEW where the build found it,
// otherwise the library's own loader with the same names.
#pragma once

#if defined(PAMRIX_USE_GLEW)
#include <GL/glew.h>
#else
#include "platform/gl_builtin.h"
#endif

namespace zelvo::pamrix {

// Loads the GL entry points for the current context. Returns false when
// they cannot be loaded ("glewInit failed").
bool loadGlEntryPoints();

} // namespace zelvo::pamrix
