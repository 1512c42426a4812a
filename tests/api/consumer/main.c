/* A caller linking the installed library; needs no GL context. */
#include <pamrix/pamrix.h>

#include <stdio.h>

int main(void) {
    float pan = -1.0f, tilt = -1.0f;
    zelvo_pamrix_result result = zelvo_pamrix_map_spherical_coordinates(0.5f, 0.25f, 0.0f, 0.0f, &pan, &tilt);
    if (result != ZELVO_PAMRIX_SUCCESS || pan < 0.49f || pan > 0.51f || tilt < 0.24f || tilt > 0.26f) {
        fprintf(stderr, "unexpected result %u: %f %f\n", (unsigned)result, pan, tilt);
        return 1;
    }
    printf("consumer linked: (%.3f, %.3f)\n", pan, tilt);
    return 0;
}
