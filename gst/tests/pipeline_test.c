/* Pipelines on the short sample recordings: pamrixdewarp's frames against
 * pamrix-dewarp's PNG files of the same frame and pose, and several request
 * pads against single-view runs. */
#include "test_support.h"

#include <gst/check/gstcheck.h>
#include <glib/gstdio.h>
#include <string.h>

/* The size argument must be a string literal, since it is joined to the literals around it. The
   first caps make pamrixdewarp deliver GL memory, and gldownload then copies the picture to system
   memory, where an appsink can read it. */
#define GL_OUT(size) "video/x-raw(memory:GLMemory),format=RGBA," size " ! gldownload ! video/x-raw,format=RGBA"
/* Needs no download step, and asks for BGRA where GL_OUT asks for RGBA, so the cases cover both
   channel orders. */
#define SYSTEM_OUT(size) "video/x-raw,format=BGRA," size

/* Frame `index` of pamrix-dewarp's run with one view given as --view and
 * further options (space-separated, may be NULL). */
static void dewarp_png(const gchar* recording, const gchar* view, const gchar* options, guint index, Picture* picture) {
    gchar* folder = g_dir_make_tmp("pamrix-gst-XXXXXX", NULL);
    fail_unless(folder != NULL);
    gchar* input = recording_path(recording);
    /* The %d is left for pamrix-dewarp to fill in. The code below counts on its files being
       numbered from 0. */
    gchar* pattern = g_build_filename(folder, "frame%d.png", NULL);
    /* A count, not an index: for index 10 the program is asked for 11 frames, frame0.png to
       frame10.png, and the last one is the frame wanted. */
    gchar* frames = g_strdup_printf("%u", index + 1);
    gchar* fixed[] = {PAMRIX_DEWARP, input, "--view", (gchar*)view, "-o", pattern, "--frames", frames, "--quiet"};
    gchar** more = g_strsplit(options != NULL ? options : "", " ", -1);
    /* Created without a free function, so the array only borrows its strings. The fixed ones and
       those in `more` have to stay alive until the child has run. */
    GPtrArray* args = g_ptr_array_new();
    for (guint i = 0; i < G_N_ELEMENTS(fixed); ++i) g_ptr_array_add(args, fixed[i]);
    for (gchar** m = more; *m != NULL; ++m) {
        /* Two spaces in a row would give an empty piece, which the program would receive as an
           argument of its own. */
        if (**m != '\0') g_ptr_array_add(args, *m);
    }
    /* g_spawn_sync finds the end of the argument vector by this NULL. */
    g_ptr_array_add(args, NULL);
    gchar** argv = (gchar**)args->pdata;
    gint status = -1;
    gchar* err = NULL;
    /* A TRUE result only says that the child was started and waited for. Whether it succeeded is
       in `status`, checked next, with the captured stderr as the failure text. */
    fail_unless(g_spawn_sync(NULL, argv, NULL, G_SPAWN_DEFAULT, NULL, NULL, NULL, &err, &status, NULL));
    fail_unless(g_spawn_check_wait_status(status, NULL), "pamrix-dewarp failed: %s", err);
    g_ptr_array_unref(args);
    g_strfreev(more);
    gchar* name = g_strdup_printf("frame%u.png", index);
    gchar* png = g_build_filename(folder, name, NULL);
    /* The PNG is decoded by GStreamer into RGBA and read through an appsink, the same way as the
       element's own output, so both end up as a Picture for comparison. */
    gchar* description = g_strdup_printf(
        "filesrc location=\"%s\" ! pngdec ! videoconvert ! video/x-raw,format=RGBA ! appsink name=out", png);
    gchar* error = NULL;
    /* Index 0, because the PNG file holds a single picture, whatever its frame number in the
       recording. */
    fail_unless(pipeline_frame(description, 0, picture, &error), "%s", error);
    /* g_rmdir removes only an empty folder, so the earlier frames must be deleted too, not just
       the one that was read. */
    for (guint i = 0; i <= index; ++i) {
        gchar* n = g_strdup_printf("frame%u.png", i);
        gchar* p = g_build_filename(folder, n, NULL);
        g_unlink(p);
        g_free(p);
        g_free(n);
    }
    g_rmdir(folder);
    g_free(description);
    g_free(png);
    g_free(name);
    g_free(err);
    g_free(frames);
    g_free(pattern);
    g_free(input);
    g_free(folder);
}

/* Frame `index` through pamrixdewarp with the element's properties and the
 * output caps (with the conversion to readable memory). */
static void element_frame(const gchar* recording, const gchar* properties, const gchar* output, guint index,
                          Picture* picture) {
    gchar* input = recording_path(recording);
    /* Any recording whose name does not end in .mkv is treated as MP4. */
    const gchar* demux = g_str_has_suffix(recording, ".mkv") ? "matroskademux" : "qtdemux";
    /* `properties` and `output` go into the launch text as they are. "pan=270 tilt=-25" therefore
       becomes two property settings on pamrixdewarp, and the caps at the start of `output` fix the
       size and memory type it has to produce. */
    gchar* description =
        g_strdup_printf("filesrc location=\"%s\" ! %s ! h264parse ! avdec_h264 ! pamrixdewarp %s ! %s ! "
                        "appsink name=out",
                        input, demux, properties, output);
    gchar* error = NULL;
    fail_unless(pipeline_frame(description, index, picture, &error), "%s: %s", description, error);
    g_free(description);
    g_free(input);
}

/* Frame N at a pose equals pamrix-dewarp's PNG of frame N within 1/255, in
 * GL memory and in system memory; the sample recordings need no layout
 * property (their tags carry it). */
GST_START_TEST(test_frames_equal_pamrix_dewarp) {
    /* Each row states one pose twice, in the element's syntax and in pamrix-dewarp's, and the two
       must be changed together. In the third row, pan=270 tilt=-25 zoom=0.2 with caps of 640x360
       matches size=640x360,pan=270,tilt=-25,zoom=0.2. */
    static const struct {
        const gchar* recording;
        const gchar* properties;
        const gchar* output;
        const gchar* view;    /* pamrix-dewarp's --view */
        const gchar* options; /* and its other options */
        /* Counted from 0 on both sides. */
        guint frame;
    } cases[] = {
        {"short.mp4", "", GL_OUT("width=320,height=180"), "immersive,size=320x180", NULL, 10},
        {"short.mkv", "", SYSTEM_OUT("width=320,height=180"), "immersive,size=320x180", NULL, 3},
        {"short.mp4", "pan=270 tilt=-25 zoom=0.2", GL_OUT("width=640,height=360"),
         "immersive,size=640x360,pan=270,tilt=-25,zoom=0.2", NULL, 12},
        {"short.mp4", "pan=120 tilt=-60 zoom=0.5", SYSTEM_OUT("width=320,height=240"),
         "immersive,size=320x240,pan=120,tilt=-60,zoom=0.5", NULL, 7},
        {"short.mp4", "view=mercator letterbox-color=0x204060", GL_OUT("width=400,height=150"),
         "mercator,size=400x150,letterbox=204060", NULL, 5},
        {"short.mp4", "view=270", SYSTEM_OUT("width=400,height=150"), "270,size=400x150", NULL, 5},
        /* The corrections with the values that replace the layout's. */
        {"short.mp4",
         "pan=270 tilt=-25 corridor-correction=true corridor-mode=on tilt-correction=true camera-tilt-override=true "
         "camera-tilt=12",
         SYSTEM_OUT("width=320,height=180"), "immersive,size=320x180,pan=270,tilt=-25",
         "--corridor-correction --corridor-mode on --tilt-correction --camera-tilt 12", 4},
        {"short.mp4", "view=mercator corridor-correction=true corridor-mode=on", GL_OUT("width=400,height=150"),
         "mercator,size=400x150", "--corridor-correction --corridor-mode on", 4},
    };
    for (guint i = 0; i < G_N_ELEMENTS(cases); ++i) {
        Picture reference = {0}, element = {0};
        dewarp_png(cases[i].recording, cases[i].view, cases[i].options, cases[i].frame, &reference);
        element_frame(cases[i].recording, cases[i].properties, cases[i].output, cases[i].frame, &element);
        /* Two blank pictures would pass the difference check, so the element's picture first has
           to show enough different colours. */
        fail_unless(picture_colours(&element, 100) >= 100, "case %u: a picture without content", i);
        const guint d = picture_max_difference(&reference, &element);
        fail_unless(d <= 1, "case %u (%s): differs from pamrix-dewarp by %u/255", i, cases[i].view, d);
        picture_clear(&reference);
        picture_clear(&element);
    }
}
GST_END_TEST

/* Four request pads of one element, each with its own view through
 * GstChildProxy, equal four runs of one view each. */
static const struct {
    /* Read in two ways: pasted into a launch line by element_frame, and split at spaces and "=" by
       set_pad_views. A value therefore must not contain a space. */
    const gchar* properties;
    const gchar* output;
} quad[] = {
    {"pan=270 tilt=-25", SYSTEM_OUT("width=320,height=180")},
    {"pan=180 tilt=-25 zoom=0.3", GL_OUT("width=320,height=180")},
    {"pan=0 tilt=-80 zoom=0.2", SYSTEM_OUT("width=240,height=240")},
    {"view=mercator", SYSTEM_OUT("width=320,height=120")},
};

/* Passed to pipeline_frames as its callback. The pads src_0 to src_3 must exist by then, which the
   launch text sees to by linking from d.src_0 and so on. */
static void set_pad_views(GstElement* pipeline, gpointer data) {
    (void)data;
    /* Returns a new reference, given back at the end of the function. */
    GstElement* dewarp = gst_bin_get_by_name(GST_BIN(pipeline), "d");
    for (guint i = 0; i < G_N_ELEMENTS(quad); ++i) {
        gchar** pairs = g_strsplit(quad[i].properties, " ", -1);
        for (gchar** p = pairs; *p != NULL; ++p) {
            /* At most two pieces, so a further "=" would stay in the value. */
            gchar** kv = g_strsplit(*p, "=", 2);
            /* GstChildProxy's "child::property" form: for entry 0, "pan=270" gives the name
               src_0::pan and the value 270. */
            gchar* name = g_strdup_printf("src_%u::%s", i, kv[0]);
            GObject* target = NULL;
            GParamSpec* pspec = NULL;
            fail_unless(gst_child_proxy_lookup(GST_CHILD_PROXY(dewarp), name, &target, &pspec), "no %s", name);
            /* Converts the text to the property's own type, so the same strings serve here and in
               a launch line, for numbers as well as for view=mercator. The lookup handed over a
               reference to the pad, released next. */
            gst_util_set_object_arg(target, pspec->name, kv[1]);
            g_object_unref(target);
            g_free(name);
            g_strfreev(kv);
        }
        g_strfreev(pairs);
    }
    gst_object_unref(dewarp);
}

GST_START_TEST(test_request_pads_equal_single_views) {
    gchar* input = recording_path("short.mp4");
    GString* description = g_string_new(NULL);
    g_string_append_printf(description,
                           "filesrc location=\"%s\" ! qtdemux ! h264parse ! avdec_h264 ! pamrixdewarp name=d", input);
    for (guint i = 0; i < G_N_ELEMENTS(quad); ++i) {
        /* A queue per branch, as behind a tee: the sinks preroll one by one. */
        g_string_append_printf(description, " d.src_%u ! queue ! %s ! appsink name=out%u", i, quad[i].output, i);
    }
    Picture together[G_N_ELEMENTS(quad)];
    memset(together, 0, sizeof together);
    gchar* error = NULL;
    const guint frame = 6;
    fail_unless(pipeline_frames(description->str, G_N_ELEMENTS(quad), frame, together, set_pad_views, NULL, &error),
                "%s", error);
    for (guint i = 0; i < G_N_ELEMENTS(quad); ++i) {
        Picture alone = {0};
        element_frame("short.mp4", quad[i].properties, quad[i].output, frame, &alone);
        fail_unless(picture_colours(&alone, 100) >= 100, "pad %u: a picture without content", i);
        /* No tolerance here, unlike the comparison with the PNG files: both pictures come from the
           same element with the same view, caps and frame, so sharing it among pads must not
           change a single value. */
        fail_unless(picture_max_difference(&together[i], &alone) == 0, "pad %u differs from its single view by %u", i,
                    picture_max_difference(&together[i], &alone));
        picture_clear(&alone);
        picture_clear(&together[i]);
    }
    g_string_free(description, TRUE);
    g_free(input);
}
GST_END_TEST

/* The "record" of every pamrix-metadata message of a pipeline run to its end. */
static GPtrArray* metadata_records(const gchar* description) {
    GstElement* pipeline = gst_parse_launch(description, NULL);
    fail_unless(pipeline != NULL);
    /* The array owns its strings, so the caller frees everything with one g_ptr_array_unref. */
    GPtrArray* records = g_ptr_array_new_with_free_func(g_free);
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    for (;;) {
        /* The 60 seconds limit each wait for a message, not the whole run. Messages of other types
           are dropped while waiting. */
        GstMessage* m = gst_bus_timed_pop_filtered(
            bus, 60 * GST_SECOND, (GstMessageType)(GST_MESSAGE_ELEMENT | GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        fail_unless(m != NULL, "the pipeline did not end");
        fail_if(GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR, "the pipeline failed");
        /* Kept in a variable because the message is released before the loop tests it. */
        const gboolean end = GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
        const GstStructure* s = gst_message_get_structure(m);
        /* An EOS message may carry no structure, so `end` is tested before the name is read. */
        if (!end && gst_structure_has_name(s, "pamrix-metadata")) {
            /* The string belongs to the message, which is released below, hence the copy. */
            g_ptr_array_add(records, g_strdup(gst_structure_get_string(s, "record")));
            guint64 frame = 0;
            const GValue* tag1490 = gst_structure_get_value(s, "tag1490");
            /* Beyond the record text, each message must have a 64-bit frame number and a buffer
               under tag1490. Only their presence and types are checked, not their contents. */
            fail_unless(gst_structure_get_uint64(s, "frame", &frame) && tag1490 != NULL &&
                        G_VALUE_TYPE(tag1490) == GST_TYPE_BUFFER);
        }
        gst_message_unref(m);
        if (end) break;
    }
    /* An element has to be back in the NULL state before its last reference is dropped. */
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    return records;
}

/* The metadata messages equal pamrix-dewarp --metadata's lines record for
 * record, on the sample recordings and on one with damaged packets (which
 * both leave out). */
GST_START_TEST(test_metadata_equals_pamrix_dewarp) {
    static const struct {
        const gchar* recording;
        const gchar* demux;
        const gchar* layout_from; /* a recording whose tags give the layout, for one without */
    } cases[] = {
        {"short.mp4", "qtdemux", NULL},
        {"short.mkv", "matroskademux", NULL},
        {"short-untagged.mp4", "qtdemux", "short.mkv"},
    };
    for (guint i = 0; i < G_N_ELEMENTS(cases); ++i) {
        gchar* folder = g_dir_make_tmp("pamrix-gst-XXXXXX", NULL);
        gchar* input = recording_path(cases[i].recording);
        gchar* jsonl = g_build_filename(folder, "metadata.jsonl", NULL);
        gchar* png = g_build_filename(folder, "f%d.png", NULL);
        /* Stays NULL for the recordings that carry their layout in tags. This one variable then
           decides both the --layout option and the element's layout property. */
        gchar* layout = cases[i].layout_from != NULL ? sample_layout() : NULL;
        /* Without a layout, the NULL in place of "--layout" ends the argument list early; with
           one, the list runs on to the last NULL. The pictures are not looked at, so 16x16 is
           enough. */
        gchar* argv[] = {PAMRIX_DEWARP, input,  "--view",  "immersive,size=16x16",
                         "--frames",    "1000", "-o",      png,
                         "--metadata",  jsonl,  "--quiet", layout != NULL ? "--layout" : NULL,
                         layout,        NULL};
        gint status = -1;
        fail_unless(g_spawn_sync(NULL, argv, NULL, G_SPAWN_DEFAULT, NULL, NULL, NULL, NULL, &status, NULL));
        fail_unless(g_spawn_check_wait_status(status, NULL));
        gchar* text = NULL;
        fail_unless(g_file_get_contents(jsonl, &text, NULL, NULL));
        /* The trailing newline has to go first: "a\nb\n" would split into three pieces, the last
           one empty, and the count would be one more than the records. */
        gchar** lines = g_strsplit(g_strchomp(text), "\n", -1);

        /* Quoted so that the launch parser takes the layout as one value. Both branches allocate,
           so the result can be freed either way. */
        gchar* property = layout != NULL ? g_strdup_printf("layout=\"%s\"", layout) : g_strdup("");
        gchar* description =
            g_strdup_printf("filesrc location=\"%s\" ! %s ! h264parse ! avdec_h264 ! pamrixdewarp %s ! "
                            "video/x-raw,width=16,height=16 ! fakesink",
                            input, cases[i].demux, property);
        GPtrArray* records = metadata_records(description);
        /* Without a minimum, two empty results would count as equal. */
        fail_unless(records->len >= 20, "%s: %u records", cases[i].recording, records->len);
        /* Must come before the loop, which indexes `lines` by the number of records. */
        fail_unless_equals_int(records->len, g_strv_length(lines));
        for (guint k = 0; k < records->len; ++k) fail_unless_equals_string(g_ptr_array_index(records, k), lines[k]);

        g_ptr_array_unref(records);
        g_free(description);
        g_free(property);
        g_strfreev(lines);
        g_free(text);
        g_free(layout);
        /* The number of PNG files is not known here, so the folder is removed with its contents.
           The bare name "rm" needs the search through PATH. */
        gchar* rm[] = {"rm", "-rf", folder, NULL};
        g_spawn_sync(NULL, rm, NULL, G_SPAWN_SEARCH_PATH, NULL, NULL, NULL, NULL, NULL, NULL);
        g_free(png);
        g_free(jsonl);
        g_free(input);
        g_free(folder);
    }
}
GST_END_TEST

static Suite* pipeline_suite(void) {
    Suite* s = suite_create("pamrixdewarp pipelines");
    TCase* tc = tcase_create("pipelines");
    /* In seconds, and for each test separately; every one of them decodes recordings several times
       and two also start child processes. */
    tcase_set_timeout(tc, 240);
    suite_add_tcase(s, tc);
    tcase_add_test(tc, test_frames_equal_pamrix_dewarp);
    tcase_add_test(tc, test_request_pads_equal_single_views);
    tcase_add_test(tc, test_metadata_equals_pamrix_dewarp);
    return s;
}

/* The macro builds the name pipeline_suite from its argument, so the two names must change
   together. */
GST_CHECK_MAIN(pipeline)
