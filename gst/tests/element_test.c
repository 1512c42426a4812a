/* gst-check tests of pamrixdewarp through GstHarness: negotiation both ways,
 * the properties, the outputs' pixels and the error cases. */
#include "layout_tags.h"
#include "test_support.h"

#include <gst/check/gstcheck.h>
#include <gst/check/gstharness.h>
#include <gst/gl/gl.h>
#include <gst/controller/gstdirectcontrolbinding.h>
#include <gst/controller/gstinterpolationcontrolsource.h>
#include <math.h>
#include <string.h>

#define MOSAIC_W 432
#define MOSAIC_H 1340

static gchar *layout;

static void setup_layout(void) {
    if (layout == NULL) layout = sample_layout();
}

/* A mosaic frame with a pattern that shows in every view. */
static GstBuffer *pattern_frame(GstVideoFormat format, guint seed) {
    GstVideoInfo info;
    gst_video_info_set_format(&info, format, MOSAIC_W, MOSAIC_H);
    GstBuffer *buffer = gst_buffer_new_allocate(NULL, GST_VIDEO_INFO_SIZE(&info), NULL);
    GstVideoFrame frame;
    fail_unless(gst_video_frame_map(&frame, &info, buffer, GST_MAP_WRITE));
    for (guint p = 0; p < GST_VIDEO_FRAME_N_PLANES(&frame); ++p) {
        guint8 *data = GST_VIDEO_FRAME_PLANE_DATA(&frame, p);
        const gint stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, p);
        const gint w = GST_VIDEO_FRAME_COMP_WIDTH(&frame, p) * (format == GST_VIDEO_FORMAT_BGRA ? 4 : 1);
        const gint h = GST_VIDEO_FRAME_COMP_HEIGHT(&frame, p);
        for (gint y = 0; y < h; ++y) {
            for (gint x = 0; x < w; ++x) data[y * stride + x] = (guint8)((x / 8 * 37 + y / 8 * 91 + p * 50 + seed) & 0xff);
        }
    }
    gst_video_frame_unmap(&frame);
    GST_BUFFER_PTS(buffer) = 0;
    GST_BUFFER_DURATION(buffer) = GST_SECOND / 15;
    return buffer;
}

#define SYSTEM_CAPS "video/x-raw,format=BGRA"

/* A harness on src_0 with the sample's layout, input caps of the format and
 * downstream caps `sink_caps`. */
static GstHarness *dewarp_harness(GstVideoFormat format, const gchar *sink_caps) {
    setup_layout();
    GstHarness *h = gst_harness_new_with_padnames("pamrixdewarp", "sink", "src_0");
    g_object_set(h->element, "layout", layout, NULL);
    gchar *caps = g_strdup_printf("video/x-raw,format=%s,width=%d,height=%d,framerate=15/1",
                                  gst_video_format_to_string(format), MOSAIC_W, MOSAIC_H);
    gst_harness_set_src_caps_str(h, caps);
    g_free(caps);
    gst_harness_set_sink_caps_str(h, sink_caps);
    return h;
}

/* Pushes a frame and reads the picture that comes out. */
static void render(GstHarness *h, GstBuffer *frame, Picture *picture) {
    fail_unless_equals_int(gst_harness_push(h, frame), GST_FLOW_OK);
    GstBuffer *out = gst_harness_pull(h);
    fail_unless(out != NULL);
    GstCaps *caps = gst_pad_get_current_caps(h->sinkpad);
    fail_unless(picture_from_buffer(picture, out, caps));
    gst_caps_unref(caps);
    gst_buffer_unref(out);
}

/* ------------------------------------------------------------------------ */

GST_START_TEST(test_layout_tags) {
    static const struct {
        const gchar *comment; /* an extended comment, or NULL */
        const gchar *item;    /* the text of an MP4 item, or NULL */
        guint32 item_type;
        const gchar *expected;
    } cases[] = {
        {"pamrix_layout=v1.0,4,1", NULL, 0, "v1.0,4,1"},
        {"PAMRIX_LAYOUT=v2,1,2", NULL, 0, "v2,1,2"},
        {"pamrix_layout=", NULL, 0, NULL},
        {"other=v1.0,4", NULL, 0, NULL},
        {NULL, "v1.0,4,1,0", 1, "v1.0,4,1,0"},
        {NULL, "v1.0,4,1,0", 0, NULL},  /* not UTF-8 text */
        {NULL, "Lavf59.27.100", 1, NULL},
        {NULL, "v3,1", 1, NULL},
    };
    for (guint i = 0; i < G_N_ELEMENTS(cases); ++i) {
        GstTagList *tags = gst_tag_list_new_empty();
        if (cases[i].comment != NULL) gst_tag_list_add(tags, GST_TAG_MERGE_APPEND, GST_TAG_EXTENDED_COMMENT, cases[i].comment, NULL);
        if (cases[i].item != NULL) {
            const gsize n = strlen(cases[i].item);
            guint8 *item = g_malloc0(24 + n);
            GST_WRITE_UINT32_BE(item, 24 + n);
            GST_WRITE_UINT32_BE(item + 4, 1);
            GST_WRITE_UINT32_BE(item + 8, 16 + n);
            memcpy(item + 12, "data", 4);
            GST_WRITE_UINT32_BE(item + 16, cases[i].item_type);
            memcpy(item + 24, cases[i].item, n);
            GstBuffer *buffer = gst_buffer_new_wrapped(item, 24 + n);
            GstSample *sample = gst_sample_new(buffer, NULL, NULL, NULL);
            gst_tag_register("private-qt-tag", GST_TAG_FLAG_META, GST_TYPE_SAMPLE, "QT atom", "unparsed QT tag", NULL);
            gst_tag_list_add(tags, GST_TAG_MERGE_APPEND, "private-qt-tag", sample, NULL);
            gst_sample_unref(sample);
            gst_buffer_unref(buffer);
        }
        gchar *found = pamrix_layout_from_tags(tags);
        fail_unless_equals_string(found, cases[i].expected);
        g_free(found);
        gst_tag_list_unref(tags);
    }
}
GST_END_TEST

/* Both ways of negotiation: GL memory RGBA or system memory BGRA, the size
 * from the caps or 1280 x 720 when downstream leaves it open. */
GST_START_TEST(test_negotiation) {
    static const struct {
        const gchar *caps;
        gboolean gl;
        gint width, height;
    } cases[] = {
        {"video/x-raw(memory:GLMemory),format=RGBA,texture-target=2D,width=320,height=180", TRUE, 320, 180},
        {"video/x-raw(memory:GLMemory),format=RGBA,texture-target=2D", TRUE, 1280, 720},
        {"video/x-raw,format=BGRA,width=200,height=150", FALSE, 200, 150},
        {"video/x-raw,format=BGRA", FALSE, 1280, 720},
        /* GL memory offered first wins; either is taken. */
        {"video/x-raw(memory:GLMemory),format=RGBA,texture-target=2D,width=64,height=48; video/x-raw,format=BGRA", TRUE, 64, 48},
    };
    for (guint i = 0; i < G_N_ELEMENTS(cases); ++i) {
        for (guint f = 0; f < 2; ++f) {
            const GstVideoFormat format = f == 0 ? GST_VIDEO_FORMAT_I420 : GST_VIDEO_FORMAT_BGRA;
            GstHarness *h = dewarp_harness(format, cases[i].caps);
            fail_unless_equals_int(gst_harness_push(h, pattern_frame(format, 0)), GST_FLOW_OK);
            GstBuffer *out = gst_harness_pull(h);
            GstCaps *caps = gst_pad_get_current_caps(h->sinkpad);
            GstVideoInfo info;
            fail_unless(gst_video_info_from_caps(&info, caps));
            fail_unless_equals_int(GST_VIDEO_INFO_WIDTH(&info), cases[i].width);
            fail_unless_equals_int(GST_VIDEO_INFO_HEIGHT(&info), cases[i].height);
            fail_unless_equals_int(GST_VIDEO_INFO_FPS_N(&info), 15);
            fail_unless_equals_int(gst_is_gl_memory(gst_buffer_peek_memory(out, 0)), cases[i].gl);
            fail_unless_equals_string(gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&info)), cases[i].gl ? "RGBA" : "BGRA");
            fail_unless_equals_uint64(GST_BUFFER_PTS(out), 0);
            fail_unless_equals_uint64(GST_BUFFER_DURATION(out), GST_SECOND / 15);
            gst_caps_unref(caps);
            gst_buffer_unref(out);
            gst_harness_teardown(h);
        }
    }
}
GST_END_TEST

/* The GL output and the system-memory output of a frame are the same
 * picture, for every view kind and both input formats (one element,
 * renegotiated: the library's mipmaps are built the same way); the picture
 * has content, and the immersive view follows a change of the pose while
 * playing. */
GST_START_TEST(test_gl_and_system_outputs_agree) {
    static const gchar *const views[] = {"immersive", "mercator", "270"};
    for (guint v = 0; v < G_N_ELEMENTS(views); ++v) {
        for (guint f = 0; f < 2; ++f) {
            const GstVideoFormat format = f == 0 ? GST_VIDEO_FORMAT_I420 : GST_VIDEO_FORMAT_BGRA;
            Picture gl = {0}, system = {0}, turned = {0};
            GstHarness *h = dewarp_harness(format, "video/x-raw(memory:GLMemory),format=RGBA,texture-target=2D,width=160,height=96");
            gst_util_set_object_arg(G_OBJECT(h->element), "view", views[v]);
            g_object_set(h->element, "pan", 200.0, "tilt", -30.0, NULL);
            render(h, pattern_frame(format, 3), &gl);
            gst_harness_set_sink_caps_str(h, "video/x-raw,format=BGRA,width=160,height=96");
            render(h, pattern_frame(format, 3), &system);
            fail_unless(picture_colours(&system, 50) >= 50, "%s: the view shows no picture", views[v]);
            fail_unless(picture_max_difference(&gl, &system) == 0, "%s, format %u: GL and system memory differ by %u",
                        views[v], f, picture_max_difference(&gl, &system));
            g_object_set(h->element, "pan", 20.0, NULL);
            render(h, pattern_frame(format, 3), &turned);
            /* The panoramas show the whole picture at any pose. */
            if (v == 0) fail_unless(picture_max_difference(&turned, &system) > 16, "%s: the pan did not turn the view", views[v]);
            gst_harness_teardown(h);
            picture_clear(&gl);
            picture_clear(&system);
            picture_clear(&turned);
        }
    }
}
GST_END_TEST

/* Every property: a good value is read back, a bad one gives a warning and
 * the previous value stays; the element's view properties are src_0's. */
GST_START_TEST(test_properties) {
    GstHarness *h = dewarp_harness(GST_VIDEO_FORMAT_I420, SYSTEM_CAPS);
    GstElement *e = h->element;
    static const struct {
        const gchar *name;
        gdouble good, bad;
    } doubles[] = {
        {"pan", 270.0, 400.0}, {"pan", -120.0, NAN}, {"tilt", -25.0, -91.0}, {"tilt", 10.0, INFINITY},
        {"zoom", 0.25, 1.5},   {"zoom", 0.0, -0.1},
    };
    for (guint i = 0; i < G_N_ELEMENTS(doubles); ++i) {
        gdouble v = 0.0;
        g_object_set(e, doubles[i].name, doubles[i].good, NULL);
        ASSERT_WARNING(g_object_set(e, doubles[i].name, doubles[i].bad, NULL));
        g_object_get(e, doubles[i].name, &v, NULL);
        fail_unless(v == doubles[i].good, "%s: %f after a bad value, not %f", doubles[i].name, v, doubles[i].good);
        gchar *child = g_strdup_printf("src_0::%s", doubles[i].name);
        gst_child_proxy_get(GST_CHILD_PROXY(e), child, &v, NULL);
        fail_unless(v == doubles[i].good, "%s reads %f", child, v);
        g_free(child);
        GParamSpec *spec = g_object_class_find_property(G_OBJECT_GET_CLASS(e), doubles[i].name);
        fail_unless(spec->flags & GST_PARAM_CONTROLLABLE, "%s is not controllable", doubles[i].name);
    }
    guint colour = 0;
    g_object_set(e, "letterbox-color", 0x123456u, NULL);
    ASSERT_WARNING(g_object_set(e, "letterbox-color", 0x1000000u, NULL));
    g_object_get(e, "letterbox-color", &colour, NULL);
    fail_unless_equals_int(colour, 0x123456);

    gint view = -1;
    gst_util_set_object_arg(G_OBJECT(e), "view", "270");
    ASSERT_WARNING(g_object_set(e, "view", 7, NULL));
    g_object_get(e, "view", &view, NULL);
    fail_unless_equals_int(view, 2);

    gboolean corridor = FALSE, tilt = FALSE;
    g_object_set(e, "corridor-correction", TRUE, "tilt-correction", TRUE, NULL);
    g_object_get(e, "corridor-correction", &corridor, "tilt-correction", &tilt, NULL);
    fail_unless(corridor && tilt);
    gchar *text = NULL;
    g_object_get(e, "layout", &text, NULL);
    fail_unless_equals_string(text, layout);
    g_free(text);

    /* A second pad has its own view, starting from the defaults. */
    GstPad *second = gst_element_request_pad_simple(e, "src_%u");
    fail_unless_equals_string(GST_PAD_NAME(second), "src_1");
    gdouble pan = -1.0;
    gst_child_proxy_set(GST_CHILD_PROXY(e), "src_1::pan", 33.0, NULL);
    g_object_get(second, "pan", &pan, NULL);
    fail_unless(pan == 33.0);
    g_object_get(e, "pan", &pan, NULL);
    fail_unless(pan == -120.0);
    fail_unless_equals_int(gst_child_proxy_get_children_count(GST_CHILD_PROXY(e)), 2);
    gst_element_release_request_pad(e, second);
    gst_object_unref(second);
    gst_harness_teardown(h);
}
GST_END_TEST

/* The letterbox colour fills the bands of a panorama in a square picture,
 * and a change while playing shows in the next frame. */
GST_START_TEST(test_letterbox_color) {
    static const guint colours[] = {0x10E030, 0xFF0080};
    GstHarness *h = dewarp_harness(GST_VIDEO_FORMAT_I420, "video/x-raw,format=BGRA,width=200,height=200");
    gst_util_set_object_arg(G_OBJECT(h->element), "view", "mercator");
    for (guint i = 0; i < G_N_ELEMENTS(colours); ++i) {
        g_object_set(h->element, "letterbox-color", colours[i], NULL);
        Picture p = {0};
        render(h, pattern_frame(GST_VIDEO_FORMAT_I420, 0), &p);
        const guint8 *corner = p.rgba;
        fail_unless_equals_int(corner[0], (colours[i] >> 16) & 0xff);
        fail_unless_equals_int(corner[1], (colours[i] >> 8) & 0xff);
        fail_unless_equals_int(corner[2], colours[i] & 0xff);
        const guint8 *middle = p.rgba + ((gsize)100 * 200 + 100) * 4;
        fail_if(middle[0] == corner[0] && middle[1] == corner[1] && middle[2] == corner[2]);
        picture_clear(&p);
    }
    gst_harness_teardown(h);
}
GST_END_TEST

/* A control source on pan animates the view: the frame at 0.5 s of a linear
 * ramp from 250 to 290 degrees is the frame of the view held at 270. (One
 * element throughout: contexts may build their mip levels differently.) */
GST_START_TEST(test_controller_animates_pan) {
    GstHarness *h = dewarp_harness(GST_VIDEO_FORMAT_I420, SYSTEM_CAPS ",width=160,height=96");
    g_object_set(h->element, "tilt", -25.0, NULL);
    GstControlSource *source = gst_interpolation_control_source_new();
    g_object_set(source, "mode", GST_INTERPOLATION_MODE_LINEAR, NULL);
    /* Direct bindings map [0, 1] onto the property's range, -360 to 360. */
    gst_timed_value_control_source_set(GST_TIMED_VALUE_CONTROL_SOURCE(source), 0, (250.0 + 360.0) / 720.0);
    gst_timed_value_control_source_set(GST_TIMED_VALUE_CONTROL_SOURCE(source), GST_SECOND, (290.0 + 360.0) / 720.0);
    GstControlBinding *binding = gst_direct_control_binding_new(GST_OBJECT(h->element), "pan", source);
    fail_unless(gst_object_add_control_binding(GST_OBJECT(h->element), binding));
    GstBuffer *frame = pattern_frame(GST_VIDEO_FORMAT_I420, 1);
    GST_BUFFER_PTS(frame) = GST_SECOND / 2;
    Picture moving = {0}, away = {0}, held = {0};
    render(h, frame, &moving);
    gdouble pan = 0.0;
    g_object_get(h->element, "pan", &pan, NULL);
    fail_unless(fabs(pan - 270.0) < 1e-6, "pan %f at 0.5 s", pan);

    fail_unless(gst_object_remove_control_binding(GST_OBJECT(h->element), binding));
    g_object_set(h->element, "pan", 0.0, NULL);
    render(h, pattern_frame(GST_VIDEO_FORMAT_I420, 1), &away);
    g_object_set(h->element, "pan", 270.0, NULL);
    render(h, pattern_frame(GST_VIDEO_FORMAT_I420, 1), &held);
    fail_unless(picture_max_difference(&moving, &away) > 16);
    fail_unless(picture_max_difference(&moving, &held) == 0);
    picture_clear(&moving);
    picture_clear(&away);
    picture_clear(&held);
    gst_object_unref(source);
    gst_harness_teardown(h);
}
GST_END_TEST

/* The pose can be changed from another thread while frames flow: every frame
 * shows one of the two poses in full. */
typedef struct {
    GstElement *element;
    volatile gint stop;
} Turner;

static gpointer turn(gpointer data) {
    Turner *t = data;
    for (guint i = 0; !g_atomic_int_get(&t->stop); ++i) {
        g_object_set(t->element, "pan", i % 2 ? 90.0 : 270.0, NULL);
        g_usleep(500);
    }
    return NULL;
}

GST_START_TEST(test_pose_from_another_thread) {
    Picture poses[2] = {{0}, {0}};
    GstHarness *h = dewarp_harness(GST_VIDEO_FORMAT_I420, SYSTEM_CAPS ",width=96,height=64");
    g_object_set(h->element, "tilt", -30.0, NULL);
    for (guint i = 0; i < 2; ++i) {
        g_object_set(h->element, "pan", i ? 90.0 : 270.0, NULL);
        render(h, pattern_frame(GST_VIDEO_FORMAT_I420, 2), &poses[i]);
    }
    fail_unless(picture_max_difference(&poses[0], &poses[1]) > 16);
    Turner turner = {h->element, 0};
    GThread *thread = g_thread_new("turner", turn, &turner);
    for (guint frame = 0; frame < 20; ++frame) {
        Picture p = {0};
        render(h, pattern_frame(GST_VIDEO_FORMAT_I420, 2), &p);
        fail_unless(picture_max_difference(&p, &poses[0]) == 0 || picture_max_difference(&p, &poses[1]) == 0,
                    "frame %u shows neither pose", frame);
        picture_clear(&p);
    }
    g_atomic_int_set(&turner.stop, 1);
    g_thread_join(thread);
    gst_harness_teardown(h);
    picture_clear(&poses[0]);
    picture_clear(&poses[1]);
}
GST_END_TEST

/* ------------------------------------------------------------------------ */
/* Errors                                                                    */

/* Input caps pushed as events (the harness's own caps call asserts on a
 * refusal). */
static void push_input_caps(GstHarness *h, const gchar *format) {
    gchar *text = g_strdup_printf("video/x-raw,format=%s,width=%d,height=%d,framerate=15/1", format, MOSAIC_W, MOSAIC_H);
    GstCaps *caps = gst_caps_from_string(text);
    g_free(text);
    gst_harness_push_event(h, gst_event_new_stream_start("pamrix-test"));
    gst_harness_push_event(h, gst_event_new_caps(caps));
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    gst_harness_push_event(h, gst_event_new_segment(&segment));
    gst_caps_unref(caps);
}

/* The text of the first error message the element posted, or NULL. */
static gchar *element_error(GstBus *bus) {
    GstMessage *m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    if (m == NULL) return NULL;
    GError *e = NULL;
    gst_message_parse_error(m, &e, NULL);
    gchar *text = g_strdup(e->message);
    g_error_free(e);
    gst_message_unref(m);
    return text;
}

GST_START_TEST(test_input_errors) {
    setup_layout();
    static const struct {
        const gchar *layout;   /* NULL: none */
        const gchar *format;
        const gchar *expected; /* in the element error */
    } cases[] = {
        {NULL, "I420", "no layout info string"},
        {"v9,1,2,3", "I420", "Invalid Version"},
        {"v1.0,garbage", "BGRA", "the library rejects the layout info string for the 432 x 1340 video"},
        {"sample", "NV12", "unsupported format NV12"},
    };
    for (guint i = 0; i < G_N_ELEMENTS(cases); ++i) {
        GstHarness *h = gst_harness_new_with_padnames("pamrixdewarp", "sink", "src_0");
        GstBus *bus = gst_bus_new();
        gst_element_set_bus(h->element, bus);
        const gchar *l = g_strcmp0(cases[i].layout, "sample") == 0 ? layout : cases[i].layout;
        if (l != NULL) g_object_set(h->element, "layout", l, NULL);
        gst_harness_set_sink_caps_str(h, SYSTEM_CAPS);
        gst_harness_play(h);
        push_input_caps(h, cases[i].format);
        GstBuffer *frame = pattern_frame(GST_VIDEO_FORMAT_I420, 0);
        const GstFlowReturn r = gst_harness_push(h, frame);
        fail_unless(r == GST_FLOW_NOT_NEGOTIATED, "case %u: flow %s", i, gst_flow_get_name(r));
        gchar *text = element_error(bus);
        fail_unless(text != NULL, "case %u: no element error", i);
        fail_unless(strstr(text, cases[i].expected) != NULL, "case %u: \"%s\" does not name \"%s\"", i, text, cases[i].expected);
        g_free(text);
        fail_unless_equals_int(gst_harness_buffers_received(h), 0);
        gst_element_set_bus(h->element, NULL);
        gst_object_unref(bus);
        gst_harness_teardown(h);
    }
}
GST_END_TEST

/* Without desktop OpenGL the element says so. The display is looked for on
 * X11 where there is none (each test runs in a process of its own). */
GST_START_TEST(test_no_gl) {
    setup_layout();
    g_setenv("GST_GL_WINDOW", "x11", TRUE);
    g_setenv("GST_GL_PLATFORM", "glx", TRUE);
    g_setenv("DISPLAY", ":987", TRUE);
    GstHarness *h = gst_harness_new_with_padnames("pamrixdewarp", "sink", "src_0");
    GstBus *bus = gst_bus_new();
    gst_element_set_bus(h->element, bus);
    g_object_set(h->element, "layout", layout, NULL);
    gst_harness_set_sink_caps_str(h, SYSTEM_CAPS);
    gst_harness_play(h);
    push_input_caps(h, "I420");
    fail_if(gst_harness_push(h, pattern_frame(GST_VIDEO_FORMAT_I420, 0)) == GST_FLOW_OK);
    gchar *text = element_error(bus);
    fail_unless(text != NULL && g_str_has_prefix(text, "no OpenGL context"), "error: %s", text);
    g_free(text);
    gst_element_set_bus(h->element, NULL);
    gst_object_unref(bus);
    gst_harness_teardown(h);
}
GST_END_TEST

static Suite *pamrixdewarp_suite(void) {
    Suite *s = suite_create("pamrixdewarp");
    TCase *tc = tcase_create("element");
    tcase_set_timeout(tc, 120);
    suite_add_tcase(s, tc);
    tcase_add_test(tc, test_layout_tags);
    tcase_add_test(tc, test_negotiation);
    tcase_add_test(tc, test_gl_and_system_outputs_agree);
    tcase_add_test(tc, test_properties);
    tcase_add_test(tc, test_letterbox_color);
    tcase_add_test(tc, test_controller_animates_pan);
    tcase_add_test(tc, test_pose_from_another_thread);
    tcase_add_test(tc, test_input_errors);
    tcase_add_test(tc, test_no_gl);
    return s;
}

GST_CHECK_MAIN(pamrixdewarp)
