/* One raw I420 frame of the camera in, one dewarped PNG picture out.
 *
 *   pamrix-example-png LAYOUT WIDTH HEIGHT FRAME.yuv OUT.png [PAN TILT ZOOM]
 *
 * LAYOUT is the camera's layout info string, WIDTH x HEIGHT the mosaic size
 * of the frame (Y, then Cb and Cr at half size), PAN and TILT in degrees,
 * ZOOM from 0 (widest) to 1. The picture is 640 x 360, the immersive view.
 * OpenGL comes from EGL without any window (Mesa's surfaceless platform). */
#include <pamrix/pamrix.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <png.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { OUT_WIDTH = 640, OUT_HEIGHT = 360 };

static int fail(const char* what, int32_t context) {
    char text[256] = "";
    uint32_t length = 0;
    zelvo_pamrix_get_last_error_details(context, text, sizeof text, &length);
    fprintf(stderr, "pamrix-example-png: %s failed %s\n", what, text);
    return 1;
}

static int headless_gl(void) {
    PFNEGLGETPLATFORMDISPLAYEXTPROC get_display =
        (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    EGLDisplay display =
        get_display ? get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, NULL) : EGL_NO_DISPLAY;
    const EGLint config_attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
    const EGLint context_attribs[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                      EGL_NONE};
    EGLConfig config;
    EGLint count = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, NULL, NULL) || !eglBindAPI(EGL_OPENGL_API) ||
        !eglChooseConfig(display, config_attribs, &config, 1, &count) || count < 1)
        return 0;
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attribs);
    return context != EGL_NO_CONTEXT && eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
}

static int write_png(const char* path, const uint8_t* bgra, int width, int height) {
    FILE* file = fopen(path, "wb");
    if (file == NULL) return 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png ? png_create_info_struct(png) : NULL;
    if (info == NULL) {
        png_destroy_write_struct(&png, &info);
        fclose(file);
        return 0;
    }
    if (setjmp(png_jmpbuf(png))) { /* libpng jumps back here on an error */
        png_destroy_write_struct(&png, &info);
        fclose(file);
        return 0;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png); /* the library's pictures are BGRA */
    for (int y = 0; y < height; ++y) png_write_row(png, bgra + (size_t)y * (size_t)width * 4);
    png_write_end(png, NULL);
    png_destroy_write_struct(&png, &info);
    return fclose(file) == 0;
}

int main(int argc, char** argv) {
    if (argc != 6 && argc != 9) {
        fprintf(stderr, "usage: %s LAYOUT WIDTH HEIGHT FRAME.yuv OUT.png [PAN TILT ZOOM]\n", argv[0]);
        return 2;
    }
    const size_t width = strtoul(argv[2], NULL, 10), height = strtoul(argv[3], NULL, 10);
    const float degrees = 3.14159265f / 180.0f;
    const float pan = argc == 9 ? strtof(argv[6], NULL) * degrees : 0.0f;
    const float tilt = argc == 9 ? strtof(argv[7], NULL) * degrees : 0.0f;
    const float zoom = argc == 9 ? strtof(argv[8], NULL) : 0.0f;

    /* The frame, read whole: Y (width x height), then Cb and Cr (a quarter each). */
    const size_t luma = width * height, size = luma + 2 * (luma / 4);
    uint8_t* frame = malloc(size);
    FILE* in = fopen(argv[4], "rb");
    if (frame == NULL || in == NULL || fread(frame, 1, size, in) != size) {
        fprintf(stderr, "pamrix-example-png: cannot read %zu bytes from %s\n", size, argv[4]);
        return 1;
    }
    fclose(in);
    if (!headless_gl()) {
        fprintf(stderr, "pamrix-example-png: no OpenGL context from EGL\n");
        return 1;
    }

    int32_t context = 0, stream = 0, view = 0;
    if (zelvo_pamrix_gl_create_context(&context, ZELVO_PAMRIX_STREAM_MIPMAPPED, ZELVO_PAMRIX_FORMAT_I420))
        return fail("creating the context", -1);
    if (zelvo_pamrix_gl_create_video_stream(context, &stream, argv[1], width, height, 1))
        return fail("creating the stream", context);

    /* Borrow the stream's frame buffer, fill its three planes, hand it back. */
    void* planes[3];
    if (zelvo_pamrix_gl_get_frame_buffer(stream, &planes[0], &planes[1], &planes[2]))
        return fail("borrowing the frame buffer", context);
    memcpy(planes[0], frame, luma);
    memcpy(planes[1], frame + luma, luma / 4);
    memcpy(planes[2], frame + luma + luma / 4, luma / 4);
    if (zelvo_pamrix_gl_release_frame_buffer(stream, planes[0], true)) return fail("uploading the frame", context);

    uint8_t* picture = malloc((size_t)OUT_WIDTH * OUT_HEIGHT * 4);
    if (picture == NULL) return 1;
    if (zelvo_pamrix_gl_create_view_generator(context, ZELVO_PAMRIX_VIEW_IMMERSIVE, &view) ||
        zelvo_pamrix_gl_resize_view(view, OUT_WIDTH, OUT_HEIGHT) || zelvo_pamrix_set_view_pose(view, pan, tilt, zoom) ||
        zelvo_pamrix_gl_render_to_buffer(view, picture, OUT_WIDTH))
        return fail("rendering the view", context);
    if (!write_png(argv[5], picture, OUT_WIDTH, OUT_HEIGHT)) {
        fprintf(stderr, "pamrix-example-png: cannot write %s\n", argv[5]);
        return 1;
    }
    zelvo_pamrix_gl_delete_context(context); /* its stream and view go with it */
    free(picture);
    free(frame);
    return 0;
}
