// Seamless filtering across the faces of cube maps, for programs that own
// their GL context (pamrix-dewarp, pamrix-viewer, pamrix-sample). The library
// leaves the caller's GL state as it finds it, and GL's default clamps each
// face at its edge: where a view crosses from one face to the next, texels
// of one face only are filtered, a visible band when the view is magnified.
#pragma once

namespace pamrix_common {

// Turns GL_TEXTURE_CUBE_MAP_SEAMLESS on for the current context where GL has
// it (version 3.2 or later, or ARB_seamless_cube_map); false where it has not.
bool enableSeamlessCubeMaps();

} // namespace pamrix_common
