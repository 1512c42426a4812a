/* The public header used from C99: create a context on a headless EGL
 * context, read its settings and errors, delete it. */
#include <pamrix/pamrix.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <stdio.h>
#include <string.h>

static int failures = 0;
/* A failed condition is printed with its source text and counted, and the run goes on, so one run
   reports the later failures too. The do/while(0) makes the macro a single statement that takes a
   semicolon. */
#define CHECK(cond)                                                                                                    \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond);                                         \
            ++failures;                                                                                                \
        }                                                                                                              \
    } while (0)

/* Returns 1 with a desktop GL context current on this thread, 0 at the first step that fails. The
   context is left current on purpose: the calls in main need it until the process ends. */
static int make_gl_current(void) {
    PFNEGLGETPLATFORMDISPLAYEXTPROC get_display =
        (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    EGLDisplay display;
    EGLConfig config;
    EGLint count = 0;
    EGLContext context;
    const EGLint config_attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
    if (get_display == NULL) return 0;
    display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, NULL);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, NULL, NULL)) return 0;
    /* The API bound here decides what eglCreateContext makes; EGL's default is OpenGL ES, so this
       has to come first. */
    if (!eglBindAPI(EGL_OPENGL_API)) return 0;
    /* eglChooseConfig can succeed with no match at all, hence the separate test of count. */
    if (!eglChooseConfig(display, config_attribs, &config, 1, &count) || count < 1) return 0;
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, NULL);
    if (context == EGL_NO_CONTEXT) return 0;
    return eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) ? 1 : 0;
}

int main(void) {
    int32_t id = 0;
    /* The outputs start at values the checks below reject (type 9 against 1, mode true against
       false), so a call that succeeds without writing its output is caught. */
    uint32_t type = 9, length = 0;
    uint64_t width = 0, height = 0;
    bool mode = true;
    char text[64];
    float pan = 0, tilt = 0;

    if (!make_gl_current()) {
        fprintf(stderr, "no headless GL context\n");
        return 1;
    }
    CHECK(zelvo_pamrix_gl_create_context(&id, ZELVO_PAMRIX_STREAM_NOT_MIPMAPPED, ZELVO_PAMRIX_FORMAT_I420) ==
          ZELVO_PAMRIX_SUCCESS);
    CHECK(id == 1);
    CHECK(zelvo_pamrix_get_stream_optimized_type(id, &type) == ZELVO_PAMRIX_SUCCESS && type == 1);
    CHECK(zelvo_pamrix_get_mosaic_dim(id, &width, &height) == ZELVO_PAMRIX_SUCCESS);
    CHECK(width == 864 && height == 2680);
    CHECK(zelvo_pamrix_get_non_orvana_cam_mode_setting(id, &mode) == ZELVO_PAMRIX_SUCCESS && !mode);
    CHECK(zelvo_pamrix_get_non_orvana_cam_mode_setting(id, NULL) == ZELVO_PAMRIX_INVALID_ARGUMENT);
    /* The details belong to the NULL call just above, so no other failing call may come between.
       The length leaves out the terminator: 24 for this text. */
    CHECK(zelvo_pamrix_get_last_error_details(id, text, (int32_t)sizeof text, &length) == ZELVO_PAMRIX_SUCCESS);
    CHECK(strcmp(text, "pNonOrvana can't be NULL") == 0 && length == strlen(text));
    /* The two first coordinates add up here: 1.0 + 0.5 gives a pan of 1.5, checked to within 0.01. */
    CHECK(zelvo_pamrix_map_spherical_coordinates(1.0f, 0.0f, 0.5f, 0.0f, &pan, &tilt) == ZELVO_PAMRIX_SUCCESS);
    CHECK(pan > 1.49f && pan < 1.51f);
    CHECK(zelvo_pamrix_gl_delete_context(id) == ZELVO_PAMRIX_SUCCESS);
    /* The id was deleted one line up, so it must now be unknown rather than deleted twice. */
    CHECK(zelvo_pamrix_gl_delete_context(id) == ZELVO_PAMRIX_UNKNOWN_HANDLE);
    CHECK(sizeof(bool) == 1);
    if (failures == 0) printf("C API checks passed\n");
    return failures == 0 ? 0 : 1;
}
