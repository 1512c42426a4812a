/* gst-check tests of pamrixdewarp through GstHarness: negotiation both ways,
 * the properties, the outputs' pixels and the error cases. */
#include "layout_tags.h"
#include "test_support.h"

#include <gst/check/gstcheck.h>
#include <gst/check/gstharness.h>
#include <gst/app/gstappsink.h>
#include <gst/gl/gl.h>
#include <gst/video/navigation.h>
#include <gst/controller/gstdirectcontrolbinding.h>
#include <gst/controller/gstinterpolationcontrolsource.h>
#include <math.h>
#include <string.h>

/* The size the sample layout is used with. The text "432 x 1340" also stands in an expected
   message in test_input_errors and has to change along with these. */
#define MOSAIC_W 432
#define MOSAIC_H 1340

/* Filled on first use by setup_layout and then shared by the tests of the process; it is kept
   until the process ends, so tests must not free it. */
static gchar* layout;

static void setup_layout(void) {
    if (layout == NULL) layout = sample_layout();
}

/* A mosaic frame with a pattern that shows in every view. */
static GstBuffer* pattern_frame(GstVideoFormat format, guint seed) {
    GstVideoInfo info;
    /* Describes the frame without padding from a decoder: it gives both the buffer size and the
       plane layout for the mapping. */
    gst_video_info_set_format(&info, format, MOSAIC_W, MOSAIC_H);
    GstBuffer* buffer = gst_buffer_new_allocate(NULL, GST_VIDEO_INFO_SIZE(&info), NULL);
    GstVideoFrame frame;
    fail_unless(gst_video_frame_map(&frame, &info, buffer, GST_MAP_WRITE));
    for (guint p = 0; p < GST_VIDEO_FRAME_N_PLANES(&frame); ++p) {
        guint8* data = GST_VIDEO_FRAME_PLANE_DATA(&frame, p);
        const gint stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, p);
        /* The row length in bytes: 432 * 4 = 1728 for BGRA, which has one plane, and 432, 216 and
           216 for the planes of I420. */
        const gint w = GST_VIDEO_FRAME_COMP_WIDTH(&frame, p) * (format == GST_VIDEO_FORMAT_BGRA ? 4 : 1);
        const gint h = GST_VIDEO_FRAME_COMP_HEIGHT(&frame, p);
        for (gint y = 0; y < h; ++y) {
            /* Blocks of 8 x 8 bytes, with a different step in each direction, so that turns and
               shifts show. Column 16, row 8, plane 1, seed 3 gives 2 * 37 + 1 * 91 + 50 + 3 = 218;
               larger sums wrap at 256. The same seed gives the same frame again, which the exact
               comparisons rely on. */
            for (gint x = 0; x < w; ++x)
                data[y * stride + x] = (guint8)((x / 8 * 37 + y / 8 * 91 + p * 50 + seed) & 0xff);
        }
    }
    gst_video_frame_unmap(&frame);
    /* Time 0 unless a test overwrites it; the tests of the controller and of the metadata do. */
    GST_BUFFER_PTS(buffer) = 0;
    GST_BUFFER_DURATION(buffer) = GST_SECOND / 15;
    return buffer;
}

/* A string literal, so that callers can append fields at compile time, as in SYSTEM_CAPS
   ",width=160,height=96". */
#define SYSTEM_CAPS "video/x-raw,format=BGRA"

/* A harness on src_0 with the sample's layout, input caps of the format and
 * downstream caps `sink_caps`. */
static GstHarness* dewarp_harness(GstVideoFormat format, const gchar* sink_caps) {
    setup_layout();
    GstHarness* h = gst_harness_new_with_padnames("pamrixdewarp", "sink", "src_0");
    /* The layout is in place before the caps and the first frame, so the element has it when it
       sets the stream up. A test that wants other input caps or no layout builds its harness
       itself. */
    g_object_set(h->element, "layout", layout, NULL);
    gchar* caps = g_strdup_printf("video/x-raw,format=%s,width=%d,height=%d,framerate=15/1",
                                  gst_video_format_to_string(format), MOSAIC_W, MOSAIC_H);
    gst_harness_set_src_caps_str(h, caps);
    g_free(caps);
    gst_harness_set_sink_caps_str(h, sink_caps);
    return h;
}

/* Pushes a frame and reads the picture that comes out. */
static void render(GstHarness* h, GstBuffer* frame, Picture* picture) {
    fail_unless_equals_int(gst_harness_push(h, frame), GST_FLOW_OK);
    GstBuffer* out = gst_harness_pull(h);
    fail_unless(out != NULL);
    /* Read after the pull, because the push may have renegotiated: the caps current now are the
       ones that describe this buffer. */
    GstCaps* caps = gst_pad_get_current_caps(h->sinkpad);
    fail_unless(picture_from_buffer(picture, out, caps));
    gst_caps_unref(caps);
    gst_buffer_unref(out);
}

/* ------------------------------------------------------------------------ */

GST_START_TEST(test_layout_tags) {
    /* Each row fills either the comment or the item. The key is accepted in both cases of letters,
       an empty value counts as no layout, and item text has to look like a layout of a known
       version: "Lavf59.27.100" and "v3,1" are turned down. */
    static const struct {
        const gchar* comment; /* an extended comment, or NULL */
        const gchar* item;    /* the text of an MP4 item, or NULL */
        guint32 item_type;
        const gchar* expected;
    } cases[] = {
        {"pamrix_layout=v1.0,4,1", NULL, 0, "v1.0,4,1"},
        {"PAMRIX_LAYOUT=v2,1,2", NULL, 0, "v2,1,2"},
        {"pamrix_layout=", NULL, 0, NULL},
        {"other=v1.0,4", NULL, 0, NULL},
        {NULL, "v1.0,4,1,0", 1, "v1.0,4,1,0"},
        {NULL, "v1.0,4,1,0", 0, NULL}, /* not UTF-8 text */
        {NULL, "Lavf59.27.100", 1, NULL},
        {NULL, "v3,1", 1, NULL},
    };
    for (guint i = 0; i < G_N_ELEMENTS(cases); ++i) {
        GstTagList* tags = gst_tag_list_new_empty();
        if (cases[i].comment != NULL)
            gst_tag_list_add(tags, GST_TAG_MERGE_APPEND, GST_TAG_EXTENDED_COMMENT, cases[i].comment, NULL);
        if (cases[i].item != NULL) {
            const gsize n = strlen(cases[i].item);
            /* An item header of 8 bytes, then a data atom: size, "data", the type of the value and
               4 bytes left at 0, then the text. The 10 characters of "v1.0,4,1,0" give an outer
               size of 34 and an inner one of 26, big-endian. The text has no terminating NUL, so
               it can only be read by its size. */
            guint8* item = g_malloc0(24 + n);
            GST_WRITE_UINT32_BE(item, 24 + n);
            GST_WRITE_UINT32_BE(item + 4, 1);
            GST_WRITE_UINT32_BE(item + 8, 16 + n);
            memcpy(item + 12, "data", 4);
            GST_WRITE_UINT32_BE(item + 16, cases[i].item_type);
            memcpy(item + 24, cases[i].item, n);
            /* The buffer takes over the item and frees it, so there is no g_free for it here. */
            GstBuffer* buffer = gst_buffer_new_wrapped(item, 24 + n);
            GstSample* sample = gst_sample_new(buffer, NULL, NULL, NULL);
            /* A tag has to be registered before it can go into a list. In a pipeline the MP4
               demuxer does it; registering the same tag again in a later round has no effect. */
            gst_tag_register("private-qt-tag", GST_TAG_FLAG_META, GST_TYPE_SAMPLE, "QT atom", "unparsed QT tag", NULL);
            gst_tag_list_add(tags, GST_TAG_MERGE_APPEND, "private-qt-tag", sample, NULL);
            gst_sample_unref(sample);
            gst_buffer_unref(buffer);
        }
        gchar* found = pamrix_layout_from_tags(tags);
        fail_unless_equals_string(found, cases[i].expected);
        g_free(found);
        gst_tag_list_unref(tags);
    }
}
GST_END_TEST

/* Both ways of negotiation: GL memory RGBA or system memory BGRA, the size
 * from the caps or 1280 x 720 when downstream leaves it open. */
GST_START_TEST(test_negotiation) {
    /* Rows without a size check the 1280 x 720 default; the last row offers both memory types and
       expects the first. */
    static const struct {
        const gchar* caps;
        gboolean gl;
        gint width, height;
    } cases[] = {
        {"video/x-raw(memory:GLMemory),format=RGBA,texture-target=2D,width=320,height=180", TRUE, 320, 180},
        {"video/x-raw(memory:GLMemory),format=RGBA,texture-target=2D", TRUE, 1280, 720},
        {"video/x-raw,format=BGRA,width=200,height=150", FALSE, 200, 150},
        {"video/x-raw,format=BGRA", FALSE, 1280, 720},
        /* GL memory offered first wins; either is taken. */
        {"video/x-raw(memory:GLMemory),format=RGBA,texture-target=2D,width=64,height=48; video/x-raw,format=BGRA", TRUE,
         64, 48},
    };
    for (guint i = 0; i < G_N_ELEMENTS(cases); ++i) {
        /* Each output is checked with both input formats, on a new element each time. */
        for (guint f = 0; f < 2; ++f) {
            const GstVideoFormat format = f == 0 ? GST_VIDEO_FORMAT_I420 : GST_VIDEO_FORMAT_BGRA;
            GstHarness* h = dewarp_harness(format, cases[i].caps);
            fail_unless_equals_int(gst_harness_push(h, pattern_frame(format, 0)), GST_FLOW_OK);
            GstBuffer* out = gst_harness_pull(h);
            GstCaps* caps = gst_pad_get_current_caps(h->sinkpad);
            GstVideoInfo info;
            fail_unless(gst_video_info_from_caps(&info, caps));
            fail_unless_equals_int(GST_VIDEO_INFO_WIDTH(&info), cases[i].width);
            fail_unless_equals_int(GST_VIDEO_INFO_HEIGHT(&info), cases[i].height);
            /* The frame rate comes from the input caps, as the downstream caps here name none. */
            fail_unless_equals_int(GST_VIDEO_INFO_FPS_N(&info), 15);
            /* The caps alone could claim a memory type, so the memory in the buffer is looked at
               too. */
            fail_unless_equals_int(gst_is_gl_memory(gst_buffer_peek_memory(out, 0)), cases[i].gl);
            fail_unless_equals_string(gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&info)),
                                      cases[i].gl ? "RGBA" : "BGRA");
            /* The times pattern_frame put on the input have to arrive on the output unchanged. */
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
    static const gchar* const views[] = {"immersive", "mercator", "270"};
    for (guint v = 0; v < G_N_ELEMENTS(views); ++v) {
        for (guint f = 0; f < 2; ++f) {
            const GstVideoFormat format = f == 0 ? GST_VIDEO_FORMAT_I420 : GST_VIDEO_FORMAT_BGRA;
            Picture gl = {0}, system = {0}, turned = {0};
            GstHarness* h = dewarp_harness(
                format, "video/x-raw(memory:GLMemory),format=RGBA,texture-target=2D,width=160,height=96");
            /* Set by its nickname, the way a pipeline description does; v == 0 below is the
               immersive view. */
            gst_util_set_object_arg(G_OBJECT(h->element), "view", views[v]);
            g_object_set(h->element, "pan", 200.0, "tilt", -30.0, NULL);
            render(h, pattern_frame(format, 3), &gl);
            /* New downstream caps between two frames make the same element renegotiate from GL to
               system memory at the next push. */
            gst_harness_set_sink_caps_str(h, "video/x-raw,format=BGRA,width=160,height=96");
            render(h, pattern_frame(format, 3), &system);
            /* Two blank pictures would also be equal, so the content is checked before the
               comparison. */
            fail_unless(picture_colours(&system, 50) >= 50, "%s: the view shows no picture", views[v]);
            /* No tolerance: the two outputs have to agree in each channel of each pixel, whatever
               order their formats store the channels in. */
            fail_unless(picture_max_difference(&gl, &system) == 0, "%s, format %u: GL and system memory differ by %u",
                        views[v], f, picture_max_difference(&gl, &system));
            g_object_set(h->element, "pan", 20.0, NULL);
            /* Half a turn from pan 200 to 20. This picture is compared with the system-memory one,
               as both have the same caps. */
            render(h, pattern_frame(format, 3), &turned);
            /* The panoramas show the whole picture at any pose. */
            if (v == 0)
                fail_unless(picture_max_difference(&turned, &system) > 16, "%s: the pan did not turn the view",
                            views[v]);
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
    GstHarness* h = dewarp_harness(GST_VIDEO_FORMAT_I420, SYSTEM_CAPS);
    GstElement* e = h->element;
    /* The good value has to survive the bad one next to it. NAN is among the bad ones because
       comparisons with it are false, so a check written as "below the minimum or above the
       maximum" would let it through. Row order matters: the last pan, -120, is expected again at
       the end of the test. */
    static const struct {
        const gchar* name;
        gdouble good, bad;
    } doubles[] = {
        {"pan", 270.0, 400.0},    {"pan", -120.0, NAN}, {"tilt", -25.0, -91.0},
        {"tilt", 10.0, INFINITY}, {"zoom", 0.25, 1.5},  {"zoom", 0.0, -0.1},
    };
    for (guint i = 0; i < G_N_ELEMENTS(doubles); ++i) {
        gdouble v = 0.0;
        g_object_set(e, doubles[i].name, doubles[i].good, NULL);
        /* ASSERT_WARNING demands a warning and also catches it; outside of it, GStreamer's check
           support makes a warning fail the test. */
        ASSERT_WARNING(g_object_set(e, doubles[i].name, doubles[i].bad, NULL));
        g_object_get(e, doubles[i].name, &v, NULL);
        fail_unless(v == doubles[i].good, "%s: %f after a bad value, not %f", doubles[i].name, v, doubles[i].good);
        /* The same value read through the child proxy, for example as "src_0::pan", shows that
           element and pad share one setting and do not hold copies that can drift apart. */
        gchar* child = g_strdup_printf("src_0::%s", doubles[i].name);
        gst_child_proxy_get(GST_CHILD_PROXY(e), child, &v, NULL);
        fail_unless(v == doubles[i].good, "%s reads %f", child, v);
        g_free(child);
        GParamSpec* pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(e), doubles[i].name);
        fail_unless(pspec->flags & GST_PARAM_CONTROLLABLE, "%s is not controllable", doubles[i].name);
    }
    guint colour = 0;
    g_object_set(e, "letterbox-color", 0x123456u, NULL);
    /* The colour has 24 bits, so 0x1000000 is the first value out of range. */
    ASSERT_WARNING(g_object_set(e, "letterbox-color", 0x1000000u, NULL));
    g_object_get(e, "letterbox-color", &colour, NULL);
    fail_unless_equals_int(colour, 0x123456);

    gint view = -1;
    gst_util_set_object_arg(G_OBJECT(e), "view", "270");
    ASSERT_WARNING(g_object_set(e, "view", 7, NULL));
    g_object_get(e, "view", &view, NULL);
    /* The nickname "270" stands for the enum value 2, and the rejected 7 must not have replaced
       it. */
    fail_unless_equals_int(view, 2);

    gboolean corridor = FALSE, tilt = FALSE, tilt_override = FALSE;
    gint corridor_mode = -1;
    gdouble camera_tilt = 0.0;
    g_object_set(e, "corridor-correction", TRUE, "tilt-correction", TRUE, "camera-tilt-override", TRUE, "camera-tilt",
                 12.5, NULL);
    gst_util_set_object_arg(G_OBJECT(e), "corridor-mode", "off");
    /* One value beyond the range and one NAN, as for the view's properties; 12.5 has to remain. */
    ASSERT_WARNING(g_object_set(e, "camera-tilt", 100.0, NULL));
    ASSERT_WARNING(g_object_set(e, "camera-tilt", NAN, NULL));
    g_object_get(e, "corridor-correction", &corridor, "tilt-correction", &tilt, "camera-tilt-override", &tilt_override,
                 "camera-tilt", &camera_tilt, "corridor-mode", &corridor_mode, NULL);
    /* The 2 is PAMRIX_CORRIDOR_MODE_OFF, which was set by its nickname "off". */
    fail_unless(corridor && tilt && tilt_override && camera_tilt == 12.5 && corridor_mode == 2);
    gchar* text = NULL;
    g_object_get(e, "layout", &text, NULL);
    fail_unless_equals_string(text, layout);
    g_free(text);

    /* A second pad has its own view, starting from the defaults. */
    GstPad* second = gst_element_request_pad_simple(e, "src_%u");
    /* The harness already took src_0, so the template's number goes on at 1. */
    fail_unless_equals_string(GST_PAD_NAME(second), "src_1");
    gdouble pan = -1.0;
    gst_child_proxy_set(GST_CHILD_PROXY(e), "src_1::pan", 33.0, NULL);
    g_object_get(second, "pan", &pan, NULL);
    fail_unless(pan == 33.0);
    g_object_get(e, "pan", &pan, NULL);
    /* Setting src_1 to 33 must leave the element's own pan alone, still the last good value from
       the table. */
    fail_unless(pan == -120.0);
    fail_unless_equals_int(gst_child_proxy_get_children_count(GST_CHILD_PROXY(e)), 2);
    /* Releasing takes the pad off the element; the reference that came with the request is still
       held here and is dropped separately. */
    gst_element_release_request_pad(e, second);
    gst_object_unref(second);
    gst_harness_teardown(h);
}
GST_END_TEST

/* The letterbox colour fills the bands of a panorama in a square picture,
 * and a change while playing shows in the next frame. */
GST_START_TEST(test_letterbox_color) {
    /* Three different channel values in each colour, so that swapped channels are noticed:
       0x10E030 is red 16, green 224, blue 48. */
    static const guint colours[] = {0x10E030, 0xFF0080};
    GstHarness* h = dewarp_harness(GST_VIDEO_FORMAT_I420, "video/x-raw,format=BGRA,width=200,height=200");
    gst_util_set_object_arg(G_OBJECT(h->element), "view", "mercator");
    for (guint i = 0; i < G_N_ELEMENTS(colours); ++i) {
        g_object_set(h->element, "letterbox-color", colours[i], NULL);
        Picture p = {0};
        render(h, pattern_frame(GST_VIDEO_FORMAT_I420, 0), &p);
        /* The top left pixel lies in a band, because a panorama is much wider than it is high and
           leaves space above and below in a square. */
        const guint8* corner = p.rgba;
        fail_unless_equals_int(corner[0], (colours[i] >> 16) & 0xff);
        fail_unless_equals_int(corner[1], (colours[i] >> 8) & 0xff);
        fail_unless_equals_int(corner[2], colours[i] & 0xff);
        /* Row 100, column 100 of the 200 pixel wide picture at 4 bytes a pixel, so byte 80400. It
           lies within the panorama and must not have the band's colour, else a picture filled with
           the letterbox colour alone would pass. */
        const guint8* middle = p.rgba + ((gsize)100 * 200 + 100) * 4;
        fail_if(middle[0] == corner[0] && middle[1] == corner[1] && middle[2] == corner[2]);
        picture_clear(&p);
    }
    gst_harness_teardown(h);
}
GST_END_TEST

/* The corridor correction with the mode that replaces the layout's turns the
 * picture; back to the layout's mode, the picture is the first one again. */
GST_START_TEST(test_corrections) {
    GstHarness* h = dewarp_harness(GST_VIDEO_FORMAT_I420, SYSTEM_CAPS ",width=160,height=96");
    g_object_set(h->element, "pan", 270.0, "tilt", -25.0, NULL);
    Picture plain = {0}, corrected = {0}, back = {0};
    render(h, pattern_frame(GST_VIDEO_FORMAT_I420, 4), &plain);
    /* The switch turns the correction on, and the mode below replaces what the layout reports
       about the camera. */
    g_object_set(h->element, "corridor-correction", TRUE, NULL);
    gst_util_set_object_arg(G_OBJECT(h->element), "corridor-mode", "on");
    render(h, pattern_frame(GST_VIDEO_FORMAT_I420, 4), &corrected);
    fail_unless(picture_max_difference(&plain, &corrected) > 16);
    /* The switch stays on; only the mode goes back. The picture must then equal the uncorrected
       one exactly, which also means that the sample layout itself does not ask for this
       correction. */
    gst_util_set_object_arg(G_OBJECT(h->element), "corridor-mode", "layout");
    render(h, pattern_frame(GST_VIDEO_FORMAT_I420, 4), &back);
    fail_unless(picture_max_difference(&plain, &back) == 0, "differs by %u", picture_max_difference(&plain, &back));
    picture_clear(&plain);
    picture_clear(&corrected);
    picture_clear(&back);
    gst_harness_teardown(h);
}
GST_END_TEST

/* A control source on pan animates the view: the frame at 0.5 s of a linear
 * ramp from 250 to 290 degrees is the frame of the view held at 270. (One
 * element throughout: contexts may build their mip levels differently.) */
GST_START_TEST(test_controller_animates_pan) {
    GstHarness* h = dewarp_harness(GST_VIDEO_FORMAT_I420, SYSTEM_CAPS ",width=160,height=96");
    g_object_set(h->element, "tilt", -25.0, NULL);
    GstControlSource* source = gst_interpolation_control_source_new();
    g_object_set(source, "mode", GST_INTERPOLATION_MODE_LINEAR, NULL);
    /* Direct bindings map [0, 1] onto the property's range, -360 to 360. */
    gst_timed_value_control_source_set(GST_TIMED_VALUE_CONTROL_SOURCE(source), 0, (250.0 + 360.0) / 720.0);
    /* The ramp ends at 650 / 720 and starts at 610 / 720, so halfway it is 630 / 720 = 0.875, and
       0.875 * 720 - 360 = 270 degrees. */
    gst_timed_value_control_source_set(GST_TIMED_VALUE_CONTROL_SOURCE(source), GST_SECOND, (290.0 + 360.0) / 720.0);
    GstControlBinding* binding = gst_direct_control_binding_new(GST_OBJECT(h->element), "pan", source);
    /* The element takes over the new binding, so it is not released here; the control source stays
       the test's own and is released at the end. */
    fail_unless(gst_object_add_control_binding(GST_OBJECT(h->element), binding));
    GstBuffer* frame = pattern_frame(GST_VIDEO_FORMAT_I420, 1);
    /* The element evaluates the ramp at the time of the frame, so the time stamp alone chooses the
       pose and no clock is involved. */
    GST_BUFFER_PTS(frame) = GST_SECOND / 2;
    Picture moving = {0}, away = {0}, held = {0};
    render(h, frame, &moving);
    gdouble pan = 0.0;
    g_object_get(h->element, "pan", &pan, NULL);
    /* The controller writes the property itself, so the animated value can be read back after the
       frame. */
    fail_unless(fabs(pan - 270.0) < 1e-6, "pan %f at 0.5 s", pan);

    /* Has to go before pan is set by hand: a binding still in place would overwrite the value at
       the next frame, and at time 0 put pan at 250. */
    fail_unless(gst_object_remove_control_binding(GST_OBJECT(h->element), binding));
    g_object_set(h->element, "pan", 0.0, NULL);
    /* A view held elsewhere must look different, or else the equality with the view held at 270
       would say nothing. */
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
    /* The struct lives on the test's stack and the element belongs to the harness, so the thread
       has to be joined before either goes away. */
    GstElement* element;
    volatile gint stop;
} Turner;

static gpointer turn(gpointer data) {
    Turner* t = data;
    for (guint i = 0; !g_atomic_int_get(&t->stop); ++i) {
        /* Half a turn between the two values, changed about every 500 microseconds without regard
           to where the streaming thread is in a frame. */
        g_object_set(t->element, "pan", i % 2 ? 90.0 : 270.0, NULL);
        g_usleep(500);
    }
    return NULL;
}

GST_START_TEST(test_pose_from_another_thread) {
    Picture poses[2] = {{0}, {0}};
    GstHarness* h = dewarp_harness(GST_VIDEO_FORMAT_I420, SYSTEM_CAPS ",width=96,height=64");
    g_object_set(h->element, "tilt", -30.0, NULL);
    /* Reference pictures of both poses, taken before the thread starts and from the same frame as
       those in the loop. */
    for (guint i = 0; i < 2; ++i) {
        g_object_set(h->element, "pan", i ? 90.0 : 270.0, NULL);
        render(h, pattern_frame(GST_VIDEO_FORMAT_I420, 2), &poses[i]);
    }
    /* The references have to be clearly different, so that matching one of them means something. */
    fail_unless(picture_max_difference(&poses[0], &poses[1]) > 16);
    Turner turner = {h->element, 0};
    GThread* thread = g_thread_new("turner", turn, &turner);
    for (guint frame = 0; frame < 20; ++frame) {
        Picture p = {0};
        render(h, pattern_frame(GST_VIDEO_FORMAT_I420, 2), &p);
        /* An exact match with either one is demanded, as it depends on timing which pose a frame
           gets. A frame drawn partly with one pose and partly with the other would match neither. */
        fail_unless(picture_max_difference(&p, &poses[0]) == 0 || picture_max_difference(&p, &poses[1]) == 0,
                    "frame %u shows neither pose", frame);
        picture_clear(&p);
    }
    /* Stop, join, then teardown: until the join returns, the thread may still be setting a
       property on the element. */
    g_atomic_int_set(&turner.stop, 1);
    g_thread_join(thread);
    gst_harness_teardown(h);
    picture_clear(&poses[0]);
    picture_clear(&poses[1]);
}
GST_END_TEST

/* The caps' colorimetry sets the library's YCbCr conversion: a uniform frame
 * comes out in the colour of GStreamer's definition of the encoding. */
GST_START_TEST(test_colorimetry) {
    /* Away from neutral in both chroma values, so that the choice of matrix changes the result and
       not only the range. */
    static const guint8 yuv[3] = {120, 90, 170};
    /* GStreamer writes these as range:matrix:transfer:primaries. 2 is the 16 to 235 range and 1
       the full one; matrix 4 is BT.601, 3 is BT.709 and 6 is BT.2020. Transfer and primaries stay
       0, unknown, as only the first two enter the conversion below. */
    static const gchar* const colorimetries[] = {"2:4:0:0", "2:3:0:0", "2:6:0:0", "1:3:0:0", "1:4:0:0"};
    guint8 seen[G_N_ELEMENTS(colorimetries)][3];
    for (guint i = 0; i < G_N_ELEMENTS(colorimetries); ++i) {
        setup_layout();
        /* Built by hand because dewarp_harness has no place for a colorimetry in the input caps. */
        GstHarness* h = gst_harness_new_with_padnames("pamrixdewarp", "sink", "src_0");
        g_object_set(h->element, "layout", layout, NULL);
        gchar* caps = g_strdup_printf("video/x-raw,format=I420,width=%d,height=%d,framerate=15/1,colorimetry=%s",
                                      MOSAIC_W, MOSAIC_H, colorimetries[i]);
        gst_harness_set_src_caps_str(h, caps);
        gst_harness_set_sink_caps_str(h, SYSTEM_CAPS ",width=64,height=36");
        GstVideoInfo in;
        /* The caps are parsed again so that the expected colour comes from the same colorimetry
           the element is given. */
        GstCaps* parsed = gst_caps_from_string(caps);
        fail_unless(gst_video_info_from_caps(&in, parsed));
        gst_caps_unref(parsed);
        g_free(caps);
        GstBuffer* frame = gst_buffer_new_allocate(NULL, GST_VIDEO_INFO_SIZE(&in), NULL);
        GstVideoFrame f;
        fail_unless(gst_video_frame_map(&f, &in, frame, GST_MAP_WRITE));
        for (guint p = 0; p < 3; ++p) {
            /* Fills whole rows up to the stride, padding included, so the plane holds one value
               wherever it is sampled. */
            memset(GST_VIDEO_FRAME_PLANE_DATA(&f, p), yuv[p],
                   (gsize)GST_VIDEO_FRAME_PLANE_STRIDE(&f, p) * (gsize)GST_VIDEO_FRAME_COMP_HEIGHT(&f, p));
        }
        gst_video_frame_unmap(&f);
        /* The colour by GStreamer's definition of the encoding (its Kr, Kb
         * and range offsets), in double precision. */
        gdouble kr = 0.0, kb = 0.0;
        fail_unless(gst_video_color_matrix_get_Kr_Kb(in.colorimetry.matrix, &kr, &kb));
        gint offset[4], scale[4];
        gst_video_color_range_offsets(in.colorimetry.range, in.finfo, offset, scale);
        /* Brings the values to 0..1 for luma and about -0.5..0.5 for chroma. In the 16 to 235
           range that is (120 - 16) / 219 = 0.475, (90 - 128) / 224 = -0.170 and (170 - 128) / 224
           = 0.188. */
        const gdouble y = (yuv[0] - offset[0]) / (gdouble)scale[0], pb = (yuv[1] - offset[1]) / (gdouble)scale[1],
                      pr = (yuv[2] - offset[2]) / (gdouble)scale[2];
        /* The inverse of the encoding: pr is the scaled difference of red and luma, pb that of
           blue and luma. With BT.601's kr 0.299 and kb 0.114 and the limited range, red is 0.738
           and blue 0.174. */
        const gdouble r = y + 2.0 * (1.0 - kr) * pr, b = y + 2.0 * (1.0 - kb) * pb;
        /* Green is what is left of luma, since y = kr * r + kg * g + kb * b and the three weights
           add up to 1; in the example it is 0.399. */
        const gdouble rgb[3] = {r, (y - kr * r - kb * b) / (1.0 - kr - kb), b};
        guint8 expected[3];
        /* Clamped first, as a valid YCbCr triple can lie outside RGB, then rounded to the nearest
           step. The example gives 188, 102 and 44. */
        for (guint k = 0; k < 3; ++k) expected[k] = (guint8)(CLAMP(rgb[k], 0.0, 1.0) * 255.0 + 0.5);

        Picture p = {0};
        render(h, frame, &p);
        /* The middle of the 64 x 36 picture, byte (18 * 64 + 32) * 4 = 4736. The input is uniform,
           so the pose and the filtering do not change the colour there. */
        const guint8* middle = p.rgba + ((gsize)18 * 64 + 32) * 4;
        for (guint k = 0; k < 3; ++k) {
            /* One step of tolerance, for the rounding of a computation done in other precision. */
            fail_unless(ABS((gint)middle[k] - (gint)expected[k]) <= 1, "%s, channel %u: %u, expected %u",
                        colorimetries[i], k, middle[k], expected[k]);
            seen[i][k] = middle[k];
        }
        picture_clear(&p);
        gst_harness_teardown(h);
    }
    /* The encodings give different colours: the table tells them apart. */
    for (guint i = 0; i < G_N_ELEMENTS(colorimetries); ++i) {
        for (guint j = i + 1; j < G_N_ELEMENTS(colorimetries); ++j) {
            guint d = 0;
            /* The largest difference over the three channels counts, for each of the ten pairs. */
            for (guint k = 0; k < 3; ++k) d = MAX(d, (guint)ABS((gint)seen[i][k] - (gint)seen[j][k]));
            /* Each colour may be off by 1 from its expected value, so a difference above 3 cannot
               come from that tolerance alone. Without this check, an element that ignored the
               colorimetry might pass if the expected colours lay close together. */
            fail_unless(d > 3, "%s and %s give the same colour", colorimetries[i], colorimetries[j]);
        }
    }
}
GST_END_TEST

/* Camera records from user-data SEI messages, as the parsers attach them:
 * one element message per message (a message attached twice counts once,
 * one of another kind none), through the H.264 export or, when the stream's
 * codec tag says H.265, the H.265 export, with the same records. */
GST_START_TEST(test_metadata_messages) {
    GPtrArray* payloads = recording_sei_metas(3);
    /* Kept for both codecs until the end, where the records of the two runs are compared with each
       other. */
    gchar* records[2][3] = {{NULL}};
    static const gchar* const codecs[] = {"H.264 (High Profile)", "H.265 (Main Profile)"};
    for (guint c = 0; c < 2; ++c) {
        /* A tiny picture, since only the messages matter here. */
        GstHarness* h = dewarp_harness(GST_VIDEO_FORMAT_I420, SYSTEM_CAPS ",width=16,height=16");
        GstBus* bus = gst_bus_new();
        gst_element_set_bus(h->element, bus);
        /* The tag goes in before the first frame, as it decides which export reads the records.
           The event takes over the tag list. */
        gst_harness_push_event(h, gst_event_new_tag(gst_tag_list_new(GST_TAG_VIDEO_CODEC, codecs[c], NULL)));
        for (guint i = 0; i < payloads->len; ++i) {
            GstBuffer* frame = pattern_frame(GST_VIDEO_FORMAT_I420, 0);
            GST_BUFFER_PTS(frame) = i * GST_SECOND / 15;
            add_sei(frame, g_ptr_array_index(payloads, i));
            /* The same payload a second time on the same frame, which must not lead to a second
               message. */
            add_sei(frame, g_ptr_array_index(payloads, i));
            /* 32 bytes, the first 0x11 and the rest 0, standing for user data of another kind; the
               element has to pass over it without a message and without an error. */
            guint8 other[32] = {0x11};
            GBytes* foreign = g_bytes_new(other, sizeof other);
            add_sei(frame, foreign);
            g_bytes_unref(foreign);
            fail_unless_equals_int(gst_harness_push(h, frame), GST_FLOW_OK);
            /* The picture itself is not looked at; pulling it keeps the harness's queue empty. */
            gst_buffer_unref(gst_harness_pull(h));
        }
        guint n = 0;
        GstMessage* m;
        while ((m = gst_bus_pop_filtered(bus, GST_MESSAGE_ELEMENT)) != NULL) {
            const GstStructure* s = gst_message_get_structure(m);
            /* 99 cannot be a right frame number here, so a field that was left unread would be
               noticed. */
            guint64 frame = 99, timestamp = 0;
            fail_unless(gst_structure_has_name(s, "pamrix-metadata"));
            fail_unless(gst_structure_get_uint64(s, "frame", &frame) &&
                        gst_structure_get_uint64(s, "timestamp", &timestamp));
            /* Checked before the record is stored, as the array has room for three only. */
            fail_unless(n < 3, "%s: more messages than messages in the frames", codecs[c]);
            /* Frames are numbered from 0 and the messages arrive in that order, one for each
               frame. */
            fail_unless_equals_uint64(frame, n);
            fail_unless_equals_uint64(timestamp, n * GST_SECOND / 15);
            /* Copied, because the string belongs to the message, which is released on the next
               line. */
            records[c][n++] = g_strdup(gst_structure_get_string(s, "record"));
            gst_message_unref(m);
        }
        fail_unless_equals_int(n, 3);
        gst_element_set_bus(h->element, NULL);
        gst_object_unref(bus);
        gst_harness_teardown(h);
    }
    for (guint i = 0; i < 3; ++i) {
        /* Only the start of the record is compared. The time is in seconds with six decimals, so
           frame 1 at 1/15 s reads 0.066667 and frame 2 reads 0.133333. */
        gchar* start = g_strdup_printf("{\"frame\":%u,\"pts\":%s,\"tag1491\":\"courtyard frame=", i,
                                       i == 0   ? "0.000000"
                                       : i == 1 ? "0.066667"
                                                : "0.133333");
        fail_unless(g_str_has_prefix(records[0][i], start), "record %u: %s", i, records[0][i]);
        /* The codec decides only how the unit is read, so the whole records have to be equal, not
           just the part checked above. */
        fail_unless_equals_string(records[0][i], records[1][i]);
        g_free(start);
        g_free(records[0][i]);
        g_free(records[1][i]);
    }
    g_ptr_array_unref(payloads);
}
GST_END_TEST

/* The action signals convert at a pad's pose, through the library: a view
 * pixel to a direction and back, to a mosaic position and back; the centre of
 * the view is its pose; positions outside the view and unknown pads give
 * NULL; a pose set after the last frame counts. */
static gboolean direction(GstElement* e, const gchar* pad, gint x, gint y, gdouble* pan, gdouble* tilt) {
    /* The signal fills in a new structure that the caller frees, or leaves NULL when there is no
       answer. In that case the result is FALSE and pan and tilt keep their old values. */
    GstStructure* d = NULL;
    g_signal_emit_by_name(e, "view-to-direction", pad, x, y, &d);
    if (d == NULL) return FALSE;
    fail_unless(gst_structure_get_double(d, "pan", pan) && gst_structure_get_double(d, "tilt", tilt));
    gst_structure_free(d);
    return TRUE;
}

/* The shorter way round the circle, so that angles written differently compare as equal: 359 and 1
   differ by 358, and 360 - 358 = 2; 270 and -90 differ by 360, which fmod turns into 0. */
static gdouble angle_between(gdouble a, gdouble b) {
    const gdouble d = fmod(fabs(a - b), 360.0);
    return MIN(d, 360.0 - d);
}

GST_START_TEST(test_conversion_signals) {
    GstHarness* h = dewarp_harness(GST_VIDEO_FORMAT_I420, SYSTEM_CAPS ",width=160,height=96");
    GstElement* e = h->element;
    gdouble pan = 0, tilt = 0;
    /* The conversion needs the picture size and the library's setup, which exist only after a
       first frame. */
    fail_if(direction(e, NULL, 80, 48, &pan, &tilt), "a direction before any frame");
    g_object_set(e, "pan", 200.0, "tilt", -30.0, "zoom", 0.3, NULL);
    Picture p = {0};
    render(h, pattern_frame(GST_VIDEO_FORMAT_I420, 0), &p);
    picture_clear(&p);
    fail_unless(direction(e, NULL, 80, 48, &pan, &tilt));
    /* (80, 48) is the centre of 160 x 96. The tolerance of a degree allows for the centre lying
       between pixels; tilt + 30 is the distance from the tilt of -30. */
    fail_unless(angle_between(pan, 200.0) < 1.0 && fabs(tilt + 30.0) < 1.0, "centre at %f, %f", pan, tilt);
    /* The centre and points near the edges, where the projection distorts more than in the middle. */
    static const gint pixels[][2] = {{10, 10}, {80, 48}, {150, 90}, {3, 70}};
    for (guint i = 0; i < G_N_ELEMENTS(pixels); ++i) {
        const gint x = pixels[i][0], y = pixels[i][1];
        fail_unless(direction(e, "src_0", x, y, &pan, &tilt));
        GstStructure *v = NULL, *m = NULL, *back = NULL;
        g_signal_emit_by_name(e, "direction-to-view", "src_0", pan, tilt, &v);
        /* -9 lies outside both the view and the mosaic, so a missing field would not pass for a
           result. */
        gint vx = -9, vy = -9, mx = -9, my = -9, bx = -9, by = -9;
        fail_unless(v != NULL && gst_structure_get_int(v, "x", &vx) && gst_structure_get_int(v, "y", &vy));
        /* Off by one pixel at most, as the way back ends in whole pixels. */
        fail_unless(ABS(vx - x) <= 1 && ABS(vy - y) <= 1, "(%d, %d) back to (%d, %d)", x, y, vx, vy);
        g_signal_emit_by_name(e, "view-to-mosaic", "src_0", x, y, &m);
        fail_unless(m != NULL && gst_structure_get_int(m, "x", &mx) && gst_structure_get_int(m, "y", &my));
        /* The upper limits are included, so a position rounded up to the very edge is accepted. */
        fail_unless(mx >= 0 && mx <= MOSAIC_W && my >= 0 && my <= MOSAIC_H, "mosaic (%d, %d)", mx, my);
        g_signal_emit_by_name(e, "mosaic-to-view", "src_0", mx, my, &back);
        fail_unless(back != NULL && gst_structure_get_int(back, "x", &bx) && gst_structure_get_int(back, "y", &by));
        /* A pixel more of tolerance than above: this way rounds twice, once to a mosaic position
           and once to a view pixel. */
        fail_unless(ABS(bx - x) <= 2 && ABS(by - y) <= 2, "(%d, %d) by the mosaic to (%d, %d)", x, y, bx, by);
        gst_structure_free(v);
        gst_structure_free(m);
        gst_structure_free(back);
    }
    /* Columns run from 0 to 159, so 160 is the first one outside. */
    fail_if(direction(e, NULL, 160, 10, &pan, &tilt), "a direction outside the view");
    fail_if(direction(e, "src_7", 80, 48, &pan, &tilt), "a direction of a pad that does not exist");
    GstStructure* none = NULL;
    /* Pan 20 is half a turn from the view's 200, so the direction is out of sight at this zoom. */
    g_signal_emit_by_name(e, "direction-to-view", "src_0", 20.0, -30.0, &none);
    fail_unless(none == NULL, "a direction behind the view has a pixel");
    /* No frame is pushed after this, so the answer has to come from the property as it is now and
       not from the pose last drawn. */
    g_object_set(e, "pan", 250.0, NULL);
    fail_unless(direction(e, NULL, 80, 48, &pan, &tilt));
    fail_unless(angle_between(pan, 250.0) < 1.0, "the centre after a turn is at %f", pan);
    gst_harness_teardown(h);
}
GST_END_TEST

/* Navigation events from the sink: a drag keeps the direction under the
 * cursor and the properties say where the view went; the wheel zooms about
 * the cursor; a move without a press does nothing. */
GST_START_TEST(test_navigation) {
    GstHarness* h = dewarp_harness(GST_VIDEO_FORMAT_I420, SYSTEM_CAPS ",width=160,height=96");
    GstElement* e = h->element;
    /* Starting values away from the limits of tilt and zoom, so that neither the drag nor the
       wheel runs into one. */
    g_object_set(e, "pan", 270.0, "tilt", -45.0, "zoom", 0.5, NULL);
    Picture p = {0};
    render(h, pattern_frame(GST_VIDEO_FORMAT_I420, 0), &p);
    gdouble grab_pan = 0, grab_tilt = 0, pan = 0, tilt = 0, zoom = 0, under_pan = 0, under_tilt = 0;
    /* The direction at the point where the drag will begin, taken before it; it is what has to
       follow the cursor. */
    fail_unless(direction(e, NULL, 40, 48, &grab_pan, &grab_tilt));
    /* The event must be reported as handled or passed on, yet leave pan exactly where it was,
       since no button is down. */
    fail_unless(gst_harness_push_upstream_event(h, gst_navigation_event_new_mouse_move(120.0, 20.0, 0)));
    g_object_get(e, "pan", &pan, NULL);
    fail_unless(pan == 270.0, "a move without a press turned the view to %f", pan);

    /* A drag in two moves from (40, 48) to (100, 30). The second move must build on the pose the
       first one left, otherwise the grabbed direction would not end under the cursor. */
    gst_harness_push_upstream_event(h, gst_navigation_event_new_mouse_button_press(1, 40.0, 48.0, 0));
    gst_harness_push_upstream_event(h, gst_navigation_event_new_mouse_move(70.0, 40.0, 0));
    gst_harness_push_upstream_event(h, gst_navigation_event_new_mouse_move(100.0, 30.0, 0));
    gst_harness_push_upstream_event(h, gst_navigation_event_new_mouse_button_release(1, 100.0, 30.0, 0));
    g_object_get(e, "pan", &pan, "tilt", &tilt, NULL);
    /* The view has to have turned noticeably; a drag that did nothing is thus told apart from one
       that tracks well. */
    fail_unless(angle_between(pan, 270.0) > 5.0, "the drag left pan at %f", pan);
    fail_unless(direction(e, NULL, 100, 30, &under_pan, &under_tilt));
    /* The direction grabbed at (40, 48) must now be found at (100, 30), where the button was
       released, to within 0.3 degrees on both axes. */
    fail_unless(angle_between(under_pan, grab_pan) < 0.3 && fabs(under_tilt - grab_tilt) < 0.3,
                "the grabbed direction %f, %f is at %f, %f after the drag", grab_pan, grab_tilt, under_pan, under_tilt);
    /* The next frame shows the pose the properties hold. */
    Picture dragged = {0};
    /* The same input as for the first picture, so a difference can only come from the pose. */
    render(h, pattern_frame(GST_VIDEO_FORMAT_I420, 0), &dragged);
    fail_unless(picture_max_difference(&p, &dragged) > 16);
    /* Asked again after the frame, to see that drawing did not put the pose back or shift it. */
    fail_unless(direction(e, NULL, 100, 30, &under_pan, &under_tilt));
    fail_unless(angle_between(under_pan, grab_pan) < 0.3 && fabs(under_tilt - grab_tilt) < 0.3);

    /* The wheel: two steps up zoom in by 0.1, about the cursor. */
    fail_unless(direction(e, NULL, 120, 70, &grab_pan, &grab_tilt));
    /* The last number before the modifiers is the vertical scroll, 2.0 for two steps; at 0.05 a
       step the zoom goes from 0.5 to 0.6. */
    gst_harness_push_upstream_event(h, gst_navigation_event_new_mouse_scroll(120.0, 70.0, 0.0, 2.0, 0));
    g_object_get(e, "zoom", &zoom, NULL);
    /* The tiny tolerance is for the floating-point additions only. */
    fail_unless(fabs(zoom - 0.6) < 1e-9, "zoom %f after two steps", zoom);
    fail_unless(direction(e, NULL, 120, 70, &under_pan, &under_tilt));
    /* Zooming alone would move the direction at (120, 70), which is off the centre, so the pose
       has to be corrected along with the zoom to keep it in place. */
    fail_unless(angle_between(under_pan, grab_pan) < 0.3 && fabs(under_tilt - grab_tilt) < 0.3,
                "the direction under the wheel moved from %f, %f to %f, %f", grab_pan, grab_tilt, under_pan,
                under_tilt);
    picture_clear(&p);
    picture_clear(&dragged);
    gst_harness_teardown(h);
}
GST_END_TEST

/* ------------------------------------------------------------------------ */
/* Errors                                                                    */

/* Input caps pushed as events (the harness's own caps call asserts on a
 * refusal). */
static void push_input_caps(GstHarness* h, const gchar* format) {
    /* Same size and rate as in dewarp_harness; only the format varies, so that one the element
       does not take can be sent. */
    gchar* text =
        g_strdup_printf("video/x-raw,format=%s,width=%d,height=%d,framerate=15/1", format, MOSAIC_W, MOSAIC_H);
    GstCaps* caps = gst_caps_from_string(text);
    g_free(text);
    /* GStreamer demands this order before a buffer: stream start, caps, segment. What the pushes
       return is ignored, as a refusal of the caps is what some cases are about. */
    gst_harness_push_event(h, gst_event_new_stream_start("pamrix-test"));
    gst_harness_push_event(h, gst_event_new_caps(caps));
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    gst_harness_push_event(h, gst_event_new_segment(&segment));
    /* The caps event holds its own reference, so the one from parsing is released here. */
    gst_caps_unref(caps);
}

/* The text of the first error message the element posted, or NULL. */
static gchar* element_error(GstBus* bus) {
    /* Does not wait: the error must already be on the bus when the push has returned. Messages of
       other types that come before it are discarded. */
    GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    if (m == NULL) return NULL;
    GError* e = NULL;
    gst_message_parse_error(m, &e, NULL);
    /* Copied, because the message text is freed with the GError; the caller frees the copy. */
    gchar* text = g_strdup(e->message);
    g_error_free(e);
    gst_message_unref(m);
    return text;
}

GST_START_TEST(test_input_errors) {
    setup_layout();
    /* The cases fail at different points: no layout at all, an unknown version, a known version
       with unusable content, and a pixel format that is not supported. "sample" marks the row that
       uses the real layout, which is known only at run time and cannot stand in a static table. */
    static const struct {
        const gchar* layout; /* NULL: none */
        const gchar* format;
        const gchar* expected; /* in the element error */
    } cases[] = {
        {NULL, "I420", "no layout info string"},
        {"v9,1,2,3", "I420", "Invalid Version"},
        {"v1.0,garbage", "BGRA", "the library rejects the layout info string for the 432 x 1340 video"},
        {"sample", "NV12", "unsupported format NV12"},
    };
    for (guint i = 0; i < G_N_ELEMENTS(cases); ++i) {
        GstHarness* h = gst_harness_new_with_padnames("pamrixdewarp", "sink", "src_0");
        GstBus* bus = gst_bus_new();
        /* In place before the caps go in, since the error may be posted as early as that. */
        gst_element_set_bus(h->element, bus);
        /* g_strcmp0 accepts the NULL of the first row, which then leaves the property unset. */
        const gchar* l = g_strcmp0(cases[i].layout, "sample") == 0 ? layout : cases[i].layout;
        if (l != NULL) g_object_set(h->element, "layout", l, NULL);
        gst_harness_set_sink_caps_str(h, SYSTEM_CAPS);
        gst_harness_play(h);
        push_input_caps(h, cases[i].format);
        /* An I420 frame in each case, whatever the caps said: the push has to fail before the
           pixels are read. */
        GstBuffer* frame = pattern_frame(GST_VIDEO_FORMAT_I420, 0);
        const GstFlowReturn r = gst_harness_push(h, frame);
        fail_unless(r == GST_FLOW_NOT_NEGOTIATED, "case %u: flow %s", i, gst_flow_get_name(r));
        gchar* text = element_error(bus);
        fail_unless(text != NULL, "case %u: no element error", i);
        /* Compared as a part of the message, so the wording around it can change without breaking
           the test. */
        fail_unless(strstr(text, cases[i].expected) != NULL, "case %u: \"%s\" does not name \"%s\"", i, text,
                    cases[i].expected);
        g_free(text);
        /* A failed setup must not let a picture through. */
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
    /* Set before the element exists, because GstGL reads these variables when it opens its
       display. With the window system fixed to X11 and the platform to GLX, it cannot fall back to
       another one that works on the machine. */
    g_setenv("GST_GL_WINDOW", "x11", TRUE);
    g_setenv("GST_GL_PLATFORM", "glx", TRUE);
    g_setenv("DISPLAY", ":987", TRUE);
    GstHarness* h = gst_harness_new_with_padnames("pamrixdewarp", "sink", "src_0");
    GstBus* bus = gst_bus_new();
    gst_element_set_bus(h->element, bus);
    g_object_set(h->element, "layout", layout, NULL);
    gst_harness_set_sink_caps_str(h, SYSTEM_CAPS);
    gst_harness_play(h);
    push_input_caps(h, "I420");
    /* The kind of failure is left open here; what counts is that the flow stops and that the
       message below names the cause. */
    fail_if(gst_harness_push(h, pattern_frame(GST_VIDEO_FORMAT_I420, 0)) == GST_FLOW_OK);
    gchar* text = element_error(bus);
    /* The NULL check comes first, so that a missing message fails the test instead of crashing it. */
    fail_unless(text != NULL && g_str_has_prefix(text, "no OpenGL context"), "error: %s", text);
    g_free(text);
    gst_element_set_bus(h->element, NULL);
    gst_object_unref(bus);
    gst_harness_teardown(h);
}
GST_END_TEST

static Suite* pamrixdewarp_suite(void) {
    Suite* s = suite_create("pamrixdewarp");
    TCase* tc = tcase_create("element");
    /* In seconds and for each test; creating GL contexts again and again, as the negotiation test
       does, can take longer than check's default allows. */
    tcase_set_timeout(tc, 120);
    suite_add_tcase(s, tc);
    tcase_add_test(tc, test_layout_tags);
    tcase_add_test(tc, test_negotiation);
    tcase_add_test(tc, test_gl_and_system_outputs_agree);
    tcase_add_test(tc, test_properties);
    tcase_add_test(tc, test_letterbox_color);
    tcase_add_test(tc, test_corrections);
    tcase_add_test(tc, test_controller_animates_pan);
    tcase_add_test(tc, test_pose_from_another_thread);
    tcase_add_test(tc, test_colorimetry);
    tcase_add_test(tc, test_metadata_messages);
    tcase_add_test(tc, test_conversion_signals);
    tcase_add_test(tc, test_navigation);
    tcase_add_test(tc, test_input_errors);
    tcase_add_test(tc, test_no_gl);
    return s;
}

GST_CHECK_MAIN(pamrixdewarp)
