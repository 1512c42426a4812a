/*
 * Asks the current context whether it has seamless cube map filtering before enabling it, since
 * glEnable with an unknown capability only raises a GL error.
 */
#include "common/seamless_cube_maps.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstring>

#ifndef GL_TEXTURE_CUBE_MAP_SEAMLESS
#define GL_TEXTURE_CUBE_MAP_SEAMLESS 0x884F
#endif

namespace pamrix_common {

namespace {

bool hasSeamlessCubeMaps() {
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int major = 0, minor = 0;
    // Version 3.2 or 4.0 passes here; 3.1, or a string that does not parse, goes on to the
    // extension list.
    if (version != nullptr && std::sscanf(version, "%d.%d", &major, &minor) == 2 &&
        (major > 3 || (major == 3 && minor >= 2))) {
        return true;
    }
    const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    return extensions != nullptr && std::strstr(extensions, "GL_ARB_seamless_cube_map") != nullptr;
}

} // namespace

bool enableSeamlessCubeMaps() {
    if (!hasSeamlessCubeMaps()) return false;
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    return glGetError() == GL_NO_ERROR;
}

} // namespace pamrix_common
