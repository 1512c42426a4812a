/* pamrix.dll as a Windows C caller uses it: every expected export can be
 * found by name, and the functions reached through the import library work
 * on a WGL context (with the DLL's own copy of the GL entry points). */
#include <pamrix/pamrix.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <GL/gl.h>

#include <stdio.h>
#include <string.h>

#include "expected_exports.h"

/* Counts failed checks without stopping, so one run reports them all; main turns a count above
   zero into exit status 1. */
static int failures = 0;
/* The do-while wrapper makes the macro a single statement that takes a semicolon. The condition is
   evaluated exactly once, which matters because the checks call library functions with side
   effects. */
#define CHECK(cond)                                                                                                    \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond);                                         \
            ++failures;                                                                                                \
        }                                                                                                              \
    } while (0)

/* A hidden window with a legacy WGL context, made current. */
static int make_gl_current(void) {
    WNDCLASSA window_class;
    PIXELFORMATDESCRIPTOR format;
    HWND window;
    HDC dc;
    HGLRC context;
    int index;

    memset(&window_class, 0, sizeof window_class);
    /* CS_OWNDC gives the window a device context of its own, so the one fetched below can stay
       tied to the GL context without being released. */
    window_class.style = CS_OWNDC;
    window_class.lpfnWndProc = DefWindowProcA;
    window_class.hInstance = GetModuleHandleA(NULL);
    window_class.lpszClassName = "pamrix_dll_test";
    if (RegisterClassA(&window_class) == 0) return 0;
    window = CreateWindowExA(0, "pamrix_dll_test", "pamrix", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, NULL, NULL,
                             GetModuleHandleA(NULL), NULL);
    if (window == NULL) return 0;
    dc = GetDC(window);
    memset(&format, 0, sizeof format);
    format.nSize = sizeof format;
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    format.cDepthBits = 24;
    format.iLayerType = PFD_MAIN_PLANE;
    /* The pixel format has to be set before wglCreateContext, which needs it on the device
       context. ChoosePixelFormat returns 0 when nothing fits. */
    index = ChoosePixelFormat(dc, &format);
    if (index == 0 || !SetPixelFormat(dc, index, &format)) return 0;
    context = wglCreateContext(dc);
    return context != NULL && wglMakeCurrent(dc, context);
}

typedef zelvo_pamrix_result (*create_context_fn)(int32_t*, uint32_t, uint32_t);

int main(void) {
    HMODULE dll;
    size_t i;
    int32_t id = 0;
    /* Starts outside the accepted 0 to 1, so a call that reports success without writing the type
       fails the check. */
    uint32_t type = 9, length = 0;
    uint64_t width = 0, height = 0;
    bool mode = true;
    char text[64];
    float pan = 0, tilt = 0;

    /* The import library already loaded it; loading by name must give the
     * same module, and every expected name must resolve in it. */
    dll = LoadLibraryA("pamrix.dll");
    CHECK(dll != NULL);
    if (dll == NULL) return 1;
    /* A missing name is counted and the loop goes on, so all of them are listed. Afterwards i
       holds the number of names, which the last message prints. */
    for (i = 0; i < sizeof expected_exports / sizeof expected_exports[0]; ++i) {
        if (GetProcAddress(dll, expected_exports[i]) == NULL) {
            fprintf(stderr, "export not found: %s\n", expected_exports[i]);
            ++failures;
        }
    }
    /* The detour through void (*)(void) avoids the compiler's warning about casting between unlike
       function types. The addresses are equal only if the import library leads to this same
       module. */
    CHECK((create_context_fn)(void (*)(void))GetProcAddress(dll, "zelvo_pamrix_gl_create_context") ==
          &zelvo_pamrix_gl_create_context);

    /* Before any GL context: creation fails and says why. */
    CHECK(zelvo_pamrix_gl_create_context(&id, ZELVO_PAMRIX_STREAM_NOT_MIPMAPPED, ZELVO_PAMRIX_FORMAT_I420) ==
          ZELVO_PAMRIX_FAILURE);
    /* Handle -1 fetches the error of a call that had no context to attach it to. This part must
       stay ahead of make_gl_current, since with a current context the creation would not fail. */
    CHECK(zelvo_pamrix_get_last_error_details(-1, text, (int32_t)sizeof text, &length) == ZELVO_PAMRIX_SUCCESS);
    CHECK(strcmp(text, "glewInit failed") == 0);

    if (!make_gl_current()) {
        fprintf(stderr, "no WGL context\n");
        return 1;
    }
    printf("GL_RENDERER %s, GL_VERSION %s\n", (const char*)glGetString(GL_RENDERER),
           (const char*)glGetString(GL_VERSION));
    CHECK(zelvo_pamrix_gl_create_context(&id, ZELVO_PAMRIX_STREAM_PROBE_MIPMAPS, ZELVO_PAMRIX_FORMAT_I420) ==
          ZELVO_PAMRIX_SUCCESS);
    /* The first context gets id 1, so the failed attempt above must not have used up an id. */
    CHECK(id == 1);
    CHECK(zelvo_pamrix_get_stream_optimized_type(id, &type) == ZELVO_PAMRIX_SUCCESS && type <= 1);
    CHECK(zelvo_pamrix_get_mosaic_dim(id, &width, &height) == ZELVO_PAMRIX_SUCCESS);
    CHECK(width == 864 && height == 2680);
    CHECK(zelvo_pamrix_set_non_orvana_cam_mode_setting(id, true) == ZELVO_PAMRIX_SUCCESS);
    /* Reset to the opposite value, so that true can only come from the getter. */
    mode = false;
    CHECK(zelvo_pamrix_get_non_orvana_cam_mode_setting(id, &mode) == ZELVO_PAMRIX_SUCCESS && mode);
    CHECK(zelvo_pamrix_get_non_orvana_cam_mode_setting(id, NULL) == ZELVO_PAMRIX_INVALID_ARGUMENT);
    CHECK(zelvo_pamrix_get_last_error_details(id, text, (int32_t)sizeof text, &length) == ZELVO_PAMRIX_SUCCESS);
    /* The reported length leaves out the terminating zero, as strlen does. */
    CHECK(strcmp(text, "pNonOrvana can't be NULL") == 0 && length == strlen(text));
    CHECK(zelvo_pamrix_map_spherical_coordinates(1.0f, 0.0f, 0.5f, 0.0f, &pan, &tilt) == ZELVO_PAMRIX_SUCCESS);
    /* 1.0 and 0.5 combine to about 1.5 while both tilts are 0; the window of 0.01 to each side
       allows for float rounding. */
    CHECK(pan > 1.49f && pan < 1.51f);
    CHECK(zelvo_pamrix_gl_delete_context(id) == ZELVO_PAMRIX_SUCCESS);
    /* Deleting the same id again must be refused, which shows that the first call really retired
       the handle. */
    CHECK(zelvo_pamrix_gl_delete_context(id) == ZELVO_PAMRIX_UNKNOWN_HANDLE);
    FreeLibrary(dll);
    if (failures == 0) printf("DLL checks passed (%u exports)\n", (unsigned)i);
    return failures == 0 ? 0 : 1;
}
