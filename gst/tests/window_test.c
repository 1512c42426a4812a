/* pamrixdewarp into glimagesink on an X server of the test's own (Xvfb): the
 * window shows the view, and a drag with xdotool in the window turns the view
 * so that the grabbed direction lies under the pointer where the drag ends,
 * read back from the properties and the conversion signals. */
#include "test_support.h"

#include <gst/check/gstcheck.h>
#include <gst/video/videooverlay.h>
#include <glib/gstdio.h>
#include <math.h>
#include <signal.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#define WIDTH 640
#define HEIGHT 360

static GPid xvfb_pid;

/* Starts Xvfb on a free display and points DISPLAY at it. */
static void start_xvfb(void) {
    /* With -displayfd 1 the server picks the display and writes its number to standard output,
       which is the pipe read below. */
    gchar* argv[] = {"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", NULL};
    gint out = -1;
    GError* error = NULL;
    fail_unless(g_spawn_async_with_pipes(NULL, argv, NULL, G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL, NULL, NULL,
                                         &xvfb_pid, NULL, &out, NULL, &error),
                "Xvfb: %s", error != NULL ? error->message : "");
    gchar number[16] = {0};
    gsize n = 0;
    /* Reading blocks until the server reports, one byte at a time up to the newline: "99\n" stops
       with n at 2 and gives DISPLAY ":99". A server that exits early closes the pipe and leaves n
       at 0. The last byte of the array is kept for the terminator. */
    while (n < sizeof number - 1) {
        const gssize r = read(out, number + n, 1);
        if (r <= 0 || number[n] == '\n') break;
        ++n;
    }
    close(out);
    number[n] = '\0';
    fail_unless(n > 0, "Xvfb said no display number");
    gchar* display = g_strdup_printf(":%s", number);
    g_setenv("DISPLAY", display, TRUE);
    g_free(display);
}

static void stop_xvfb(void) {
    kill(xvfb_pid, SIGTERM);
    waitpid(xvfb_pid, NULL, 0);
    g_spawn_close_pid(xvfb_pid);
}

/* Runs a command to its end and returns its standard output, which the caller frees. A command
   that cannot start or exits with an error fails the test, with its error output in the message. */
static gchar* run(gchar** argv) {
    gchar *out = NULL, *err = NULL;
    gint status = -1;
    fail_unless(g_spawn_sync(NULL, argv, NULL, G_SPAWN_SEARCH_PATH, NULL, NULL, &out, &err, &status, NULL));
    fail_unless(g_spawn_check_wait_status(status, NULL), "%s failed: %s", argv[0], err);
    g_free(err);
    return out;
}

/* Reads a big-endian word, so 00 00 02 80 gives 640. Widening before the shift keeps a first byte
   of 128 or more out of the sign bit of an int. */
static guint32 be32(const guint8* p) {
    return ((guint32)p[0] << 24) | ((guint32)p[1] << 16) | ((guint32)p[2] << 8) | p[3];
}

/* The X server's picture of a window (xwd, 24-bit TrueColor). */
static void window_picture(const gchar* window, Picture* picture) {
    gchar* file = g_build_filename(g_get_tmp_dir(), "pamrix-gst-window.xwd", NULL);
    gchar* argv[] = {"xwd", "-silent", "-id", (gchar*)window, "-out", file, NULL};
    g_free(run(argv));
    gchar* out = NULL;
    gsize length = 0;
    fail_unless(g_file_get_contents(file, &out, &length, NULL));
    g_unlink(file);
    g_free(file);
    const guint8* x = (const guint8*)out;
    fail_unless(length > 100);
    /* These are byte offsets into the xwd header, whose words are big-endian whatever the byte
       order of the pixels. */
    const guint32 header = be32(x), width = be32(x + 16), height = be32(x + 20), byte_order = be32(x + 28),
                  bits = be32(x + 44), stride = be32(x + 48), colours = be32(x + 76);
    fail_unless(bits == 32, "xwd: %u bits per pixel", bits);
    /* Pixels start after the header and the colour map, which takes 12 bytes an entry; 256 entries
       would move them on by 3072 bytes. */
    const guint8* pixels = x + header + 12 * colours;
    /* The last row has to end inside the file before any pixel is read. */
    fail_unless(pixels + (gsize)stride * height <= x + length);
    picture_clear(picture);
    picture->width = (gint)width;
    picture->height = (gint)height;
    picture->rgba = g_malloc((gsize)width * height * 4);
    for (guint y = 0; y < height; ++y) {
        for (guint i = 0; i < width; ++i) {
            const guint8* p = pixels + (gsize)y * stride + 4 * i;
            guint8* q = picture->rgba + ((gsize)y * width + i) * 4;
            /* 0x00RRGGBB in the file's byte order. */
            q[0] = byte_order == 0 ? p[2] : p[1];
            q[1] = byte_order == 0 ? p[1] : p[2];
            q[2] = byte_order == 0 ? p[0] : p[3];
            /* The fourth byte of an xwd pixel carries no alpha, so the picture is made opaque; the
               comparison leaves alpha out anyway. */
            q[3] = 255;
        }
    }
    g_free(out);
}

/* Asks the element, through its signal, which direction lies at a pixel of view src_0. When no
   structure comes back it returns FALSE and leaves pan and tilt unset; otherwise the structure is
   freed here. */
static gboolean direction(GstElement* dewarp, gint x, gint y, gdouble* pan, gdouble* tilt) {
    GstStructure* d = NULL;
    g_signal_emit_by_name(dewarp, "view-to-direction", "src_0", x, y, &d);
    if (d == NULL) return FALSE;
    gst_structure_get_double(d, "pan", pan);
    gst_structure_get_double(d, "tilt", tilt);
    gst_structure_free(d);
    return TRUE;
}

GST_START_TEST(test_glimagesink_shows_the_view_and_a_drag_turns_it) {
    start_xvfb();
    /* GstGL reads these variables when it creates its display and window, so they are set before
       the pipeline exists. */
    g_setenv("GST_GL_WINDOW", "x11", TRUE);
    g_setenv("GST_GL_PLATFORM", "glx", TRUE);
    gchar* input = recording_path("short.mp4");
    gchar* description = g_strdup_printf(
        "filesrc location=\"%s\" ! qtdemux ! h264parse ! avdec_h264 ! pamrixdewarp name=d pan=270 tilt=-45 zoom=0.5 ! "
        "video/x-raw(memory:GLMemory),width=%d,height=%d ! glimagesink name=sink",
        input, WIDTH, HEIGHT);
    GstElement* pipeline = gst_parse_launch(description, NULL);
    fail_unless(pipeline != NULL);
    GstElement* dewarp = gst_bin_get_by_name(GST_BIN(pipeline), "d");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    fail_unless(gst_element_set_state(pipeline, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE);
    /* Waiting for preroll ensures that the sink holds a frame before its last sample is fetched. */
    fail_unless_equals_int(gst_element_get_state(pipeline, NULL, NULL, 30 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);

    gchar* search[] = {"xdotool", "search", "--sync", "--onlyvisible", "--name", "OpenGL renderer", NULL};
    /* xdotool prints one window id a line. After stripping the final newline, another newline
       would mean that several windows matched. */
    gchar* window = g_strstrip(run(search));
    fail_unless(window[0] != '\0' && strchr(window, '\n') == NULL, "windows: %s", window);

    /* The window shows the prerolled frame as glimagesink holds it. */
    GstSample* sample = NULL;
    g_object_get(sink, "last-sample", &sample, NULL);
    fail_unless(sample != NULL);
    Picture frame = {0}, shown = {0};
    fail_unless(picture_from_buffer(&frame, gst_sample_get_buffer(sample), gst_sample_get_caps(sample)));
    gst_sample_unref(sample);
    /* A blank frame would match a blank window, so the frame must first prove to have at least 100
       colours. */
    fail_unless(picture_colours(&frame, 100) >= 100);
    /* The window may be mapped after the frame was drawn: expose asks the
     * sink to draw it again. */
    for (guint attempt = 0; attempt < 100; ++attempt) {
        gst_video_overlay_expose(GST_VIDEO_OVERLAY(sink));
        g_usleep(100 * 1000);
        window_picture(window, &shown);
        /* One step of rounding per channel is accepted. A window of another size compares as 256
           and is tried again, for about ten seconds in all. */
        if (picture_max_difference(&frame, &shown) <= 1) break;
    }
    fail_unless(picture_max_difference(&frame, &shown) <= 1, "the window differs from the frame by %u",
                picture_max_difference(&frame, &shown));

    /* A drag from (200, 180) to (320, 150). */
    gdouble grab_pan = 0, grab_tilt = 0, pan = 0, tilt = 0, under_pan = 0, under_tilt = 0;
    /* The grabbed direction must be taken before the drag, because the same pixel shows another
       direction once the view turns. */
    fail_unless(direction(dewarp, 200, 180, &grab_pan, &grab_tilt));
    /* The stop at (260, 165), halfway along, makes the pointer move twice while the button is
       down. */
    gchar* drag[] = {"xdotool",  "mousemove", "--window", window, "200",     "180", "mousedown",
                     "1",        "mousemove", "--window", window, "260",     "165", "mousemove",
                     "--window", window,      "320",      "150",  "mouseup", "1",   NULL};
    g_free(run(drag));
    /* The window's events reach the element on GstGL's thread: wait until
     * the pose has moved and then held for half a second. */
    for (guint attempt = 0, steady = 0; attempt < 400 && steady < 10; ++attempt) {
        g_usleep(50 * 1000);
        gdouble p = 0.0, t = 0.0;
        g_object_get(dewarp, "pan", &p, "tilt", &t, NULL);
        /* While pan is still exactly 270 the count stays at 0, so an unmoved view cannot pass as
           settled. Ten equal readings 50 ms apart end the wait; 400 attempts limit it to about 20
           seconds. */
        steady = p != 270.0 && p == pan && t == tilt ? steady + 1 : 0;
        pan = p;
        tilt = t;
    }
    fail_unless(fabs(pan - 270.0) > 5.0, "the drag left pan at %f", pan);
    fail_unless(direction(dewarp, 320, 150, &under_pan, &under_tilt));
    /* Pan wraps round the circle: 359.8 and 0.1 differ by 359.7 here, and the shorter way, 360 -
       359.7 = 0.3, is what the limit applies to. */
    const gdouble d_pan = fmod(fabs(under_pan - grab_pan), 360.0);
    fail_unless(MIN(d_pan, 360.0 - d_pan) < 0.5 && fabs(under_tilt - grab_tilt) < 0.5,
                "grabbed %f, %f; under the pointer after the drag %f, %f (view at %f, %f)", grab_pan, grab_tilt,
                under_pan, under_tilt, pan, tilt);

    /* The pipeline is shut down before the X server is stopped, since the sink's window lives on
       that server. */
    gst_element_set_state(pipeline, GST_STATE_NULL);
    picture_clear(&frame);
    picture_clear(&shown);
    g_free(window);
    gst_object_unref(sink);
    gst_object_unref(dewarp);
    gst_object_unref(pipeline);
    g_free(description);
    g_free(input);
    stop_xvfb();
}
GST_END_TEST

static Suite* window_suite(void) {
    Suite* s = suite_create("pamrixdewarp in a window");
    TCase* tc = tcase_create("window");
    /* The waits inside the test can add up to a minute: 30 seconds for preroll, 10 for redrawing
       and 20 for the drag to settle. */
    tcase_set_timeout(tc, 120);
    suite_add_tcase(s, tc);
    tcase_add_test(tc, test_glimagesink_shows_the_view_and_a_drag_turns_it);
    return s;
}

GST_CHECK_MAIN(window)
