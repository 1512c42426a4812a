/* A program linked by an MSVC-style linker (lld-link) against pamrix.lib,
 * without any C runtime: the entry point calls into pamrix.dll and returns
 * the process exit code. */
#include <pamrix/pamrix.h>

/* Referenced by the compiler whenever floats are used; normally in the CRT. */
int _fltused = 0;

int mainCRTStartup(void) {
    float pan = -1.0f, tilt = -1.0f;
    if (zelvo_pamrix_map_spherical_coordinates(0.5f, 0.25f, 0.0f, 0.0f, &pan, &tilt) != ZELVO_PAMRIX_SUCCESS) return 2;
    if (zelvo_pamrix_map_spherical_coordinates(0.0f, 0.0f, 0.0f, 0.0f, NULL, &tilt) != ZELVO_PAMRIX_INVALID_ARGUMENT)
        return 3;
    return pan > 0.49f && pan < 0.51f && tilt > 0.24f && tilt < 0.26f ? 0 : 4;
}
