/* A window on one raw I420 frame of the camera: drag to pan and tilt, turn
 * the wheel to zoom, Escape to close. The view renders straight into the
 * window.
 *
 *   pamrix-example-glfw LAYOUT WIDTH HEIGHT FRAME.yuv [FRAMES]
 *
 * With FRAMES it closes itself after that many frames; it prints the pose it
 * ends at. */
#include <pamrix/pamrix.h>

#include <GLFW/glfw3.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The GLFW callbacks take no argument of ours, so they share the view handle and the drag state
   here. They run inside glfwPollEvents on the main thread, so no locking is needed. */
static int32_t view;
static double last_x, last_y;
static int dragging;

static void on_button(GLFWwindow* window, int button, int action, int mods) {
    (void)mods;
    if (button != GLFW_MOUSE_BUTTON_LEFT) return;
    /* Any action but a press ends the drag. The position is taken afresh so that the first move is
       measured from where the button went down, not from the previous drag's end. */
    dragging = action == GLFW_PRESS;
    glfwGetCursorPos(window, &last_x, &last_y);
}

/* The picture follows the pointer: a move of the window's width turns the
 * view by its angular width. */
static void on_move(GLFWwindow* window, double x, double y) {
    int width, height;
    float pan, tilt, zoom, angular_width, angular_height;
    if (!dragging) return;
    glfwGetWindowSize(window, &width, &height);
    zelvo_pamrix_get_view_angle(view, &pan, &tilt);
    zelvo_pamrix_get_zoom(view, &zoom);
    zelvo_pamrix_get_view_angular_size(view, &angular_width, &angular_height);
    /* In a window 960 wide, a move of 96 to the right takes a tenth of the angular width off the
       pan. GLFW's y grows downwards, so dragging down adds to the tilt. */
    pan -= (float)(x - last_x) * angular_width / (float)width;
    tilt += (float)(y - last_y) * angular_height / (float)height;
    zelvo_pamrix_set_view_pose(view, pan, tilt, zoom);
    /* Each event applies only the distance since the one before it, so the reference point moves
       along. */
    last_x = x;
    last_y = y;
}

static void on_wheel(GLFWwindow* window, double dx, double dy) {
    float pan, tilt, zoom;
    (void)window;
    (void)dx;
    zelvo_pamrix_get_view_angle(view, &pan, &tilt);
    zelvo_pamrix_get_zoom(view, &zoom);
    /* One wheel step is 0.05, so 20 steps cross the whole range from 0 to 1; the result is clamped
       to that range before it is set. */
    zoom += 0.05f * (float)dy;
    zelvo_pamrix_set_view_pose(view, pan, tilt, zoom < 0.0f ? 0.0f : zoom > 1.0f ? 1.0f : zoom);
}

static void on_key(GLFWwindow* window, int key, int scancode, int action, int mods) {
    (void)scancode;
    (void)mods;
    if (key == GLFW_KEY_ESCAPE && action == GLFW_PRESS) glfwSetWindowShouldClose(window, GLFW_TRUE);
}

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        fprintf(stderr, "usage: %s LAYOUT WIDTH HEIGHT FRAME.yuv [FRAMES]\n", argv[0]);
        return 2;
    }
    const size_t width = strtoul(argv[2], NULL, 10), height = strtoul(argv[3], NULL, 10), luma = width * height;
    /* Without FRAMES the limit is -1, which the counter, rising from 0, does not meet, so the loop
       runs until the window closes. A FRAMES of 0 renders nothing. */
    const long frames = argc == 6 ? strtol(argv[5], NULL, 10) : -1;
    uint8_t* frame = malloc(luma + luma / 2);
    FILE* in = fopen(argv[4], "rb");
    /* I420 takes one and a half bytes per pixel: 640 x 480 gives 307200 bytes of luma and 460800
       in all. A shorter file is refused; extra bytes are ignored. */
    if (frame == NULL || in == NULL || fread(frame, 1, luma + luma / 2, in) != luma + luma / 2) {
        fprintf(stderr, "pamrix-example-glfw: cannot read the frame %s\n", argv[4]);
        return 1;
    }
    fclose(in);
    if (!glfwInit()) return 1;
    GLFWwindow* window = glfwCreateWindow(960, 540, "pamrix", NULL, NULL);
    if (window == NULL) return 1;
    /* The library's GL calls below work on the current context, so this has to come before them. */
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    int32_t context, stream;
    void* planes[3];
    if (zelvo_pamrix_gl_create_context(&context, ZELVO_PAMRIX_STREAM_MIPMAPPED, ZELVO_PAMRIX_FORMAT_I420) ||
        zelvo_pamrix_gl_create_video_stream(context, &stream, argv[1], width, height, 1) ||
        zelvo_pamrix_gl_get_frame_buffer(stream, &planes[0], &planes[1], &planes[2])) {
        fprintf(stderr, "pamrix-example-glfw: the library refused the context or the stream\n");
        return 1;
    }
    /* The planes lie one after another in the file: Y, then Cb and Cr of a quarter each, so for
       640 x 480 they start at 0, 307200 and 384000. */
    memcpy(planes[0], frame, luma);
    memcpy(planes[1], frame + luma, luma / 4);
    memcpy(planes[2], frame + luma + luma / 4, luma / 4);
    /* The first plane's pointer tells the library which buffer comes back; true has it uploaded
       rather than dropped. */
    zelvo_pamrix_gl_release_frame_buffer(stream, planes[0], true);
    zelvo_pamrix_gl_create_view_generator(context, ZELVO_PAMRIX_VIEW_IMMERSIVE, &view);

    /* Registered after the view exists, since the callbacks use its handle. */
    glfwSetMouseButtonCallback(window, on_button);
    glfwSetCursorPosCallback(window, on_move);
    glfwSetScrollCallback(window, on_wheel);
    glfwSetKeyCallback(window, on_key);
    for (long n = 0; !glfwWindowShouldClose(window) && n != frames; ++n) {
        int w, h;
        /* The framebuffer size is in pixels, which can differ from the window size that on_move
           uses. A minimized window reports 0 x 0, and the view then keeps its last size. */
        glfwGetFramebufferSize(window, &w, &h);
        if (w > 0 && h > 0) zelvo_pamrix_gl_resize_view(view, w, h);
        if (zelvo_pamrix_gl_render_direct(view)) {
            fprintf(stderr, "pamrix-example-glfw: the render failed\n");
            return 1;
        }
        glfwSwapBuffers(window);
        glfwPollEvents();
    }
    float pan, tilt, zoom;
    /* The pose is read while the view still exists, and the library's context is deleted before
       glfwTerminate destroys the GL context it lives in. */
    zelvo_pamrix_get_view_angle(view, &pan, &tilt);
    zelvo_pamrix_get_zoom(view, &zoom);
    printf("pan %.3f tilt %.3f zoom %.3f\n", pan, tilt, zoom);
    zelvo_pamrix_gl_delete_context(context);
    glfwTerminate();
    free(frame);
    return 0;
}
