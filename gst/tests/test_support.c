/*
 * Runs GStreamer pipelines for tests and turns their output into data that can be compared.
 * pipeline_frames pulls samples from the appsinks of a textual pipeline and hands the wanted one
 * to picture_from_buffer, which brings RGBA and BGRA frames into one tight RGBA layout that the
 * difference and colour counts work on. Two further functions run the short recordings to fetch
 * the layout tag and the SEI payloads, and add_sei puts such a payload back on a buffer. Returned
 * strings and arrays belong to the caller.
 */
#include "test_support.h"

#include "layout_tags.h"

#include <gst/app/gstappsink.h>
#include <string.h>

/* Leaves an empty picture that can be cleared again or refilled. The struct must start zeroed,
   because picture_from_buffer also clears it before filling and would otherwise free a stray
   pointer. */
void picture_clear(Picture* picture) {
    g_clear_pointer(&picture->rgba, g_free);
    picture->width = picture->height = 0;
}

gboolean picture_from_buffer(Picture* picture, GstBuffer* buffer, GstCaps* caps) {
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, caps)) return FALSE;
    const GstVideoFormat format = GST_VIDEO_INFO_FORMAT(&info);
    if (format != GST_VIDEO_FORMAT_RGBA && format != GST_VIDEO_FORMAT_BGRA) return FALSE;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) return FALSE;
    /* The old content goes only after the last check that can fail, so a FALSE return leaves the
       picture as it was. */
    picture_clear(picture);
    picture->width = GST_VIDEO_FRAME_WIDTH(&frame);
    picture->height = GST_VIDEO_FRAME_HEIGHT(&frame);
    picture->rgba = g_malloc((gsize)picture->width * (gsize)picture->height * 4);
    for (gint y = 0; y < picture->height; ++y) {
        /* Rows in the mapped frame may end in padding, so the source advances by its stride while
           the destination advances by exactly width * 4. */
        const guint8* src = (const guint8*)GST_VIDEO_FRAME_PLANE_DATA(&frame, 0) +
                            (gsize)y * (gsize)GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
        guint8* dst = picture->rgba + (gsize)y * (gsize)picture->width * 4;
        for (gint x = 0; x < picture->width; ++x) {
            const guint8* p = src + 4 * x;
            /* BGRA stores blue first, so bytes 0 and 2 trade places: 10, 20, 30, 255 is written as
               30, 20, 10, 255. */
            dst[4 * x + 0] = format == GST_VIDEO_FORMAT_RGBA ? p[0] : p[2];
            dst[4 * x + 1] = p[1];
            dst[4 * x + 2] = format == GST_VIDEO_FORMAT_RGBA ? p[2] : p[0];
            dst[4 * x + 3] = p[3];
        }
    }
    gst_video_frame_unmap(&frame);
    return TRUE;
}

guint picture_max_difference(const Picture* a, const Picture* b) {
    /* Two bytes differ by at most 255, so 256 exceeds every tolerance a test could set; it also
       covers pictures that hold no pixels. */
    if (a->width != b->width || a->height != b->height || a->rgba == NULL || b->rgba == NULL) return 256;
    guint worst = 0;
    const gsize n = (gsize)a->width * (gsize)a->height * 4;
    for (gsize i = 0; i < n; ++i) {
        if (i % 4 == 3) continue;
        const guint d = (guint)ABS((gint)a->rgba[i] - (gint)b->rgba[i]);
        worst = MAX(worst, d);
    }
    return worst;
}

guint picture_colours(const Picture* picture, guint limit) {
    GHashTable* seen = g_hash_table_new(g_direct_hash, g_direct_equal);
    const gsize n = (gsize)picture->width * (gsize)picture->height;
    /* Scanning stops once limit colours are found, so a result equal to limit means "at least that
       many". */
    for (gsize i = 0; i < n && g_hash_table_size(seen) < limit; ++i) {
        const guint8* p = picture->rgba + 4 * i;
        /* Each colour is packed into the pointer itself, with bit 24 set as well: 0x102030 becomes
           the key 0x1102030, and black becomes 0x1000000 rather than NULL. */
        g_hash_table_add(seen, GUINT_TO_POINTER(((guint)p[0] << 16) | ((guint)p[1] << 8) | p[2] | 0x1000000u));
    }
    const guint count = g_hash_table_size(seen);
    g_hash_table_unref(seen);
    return count;
}

/* Polls all sinks in turn until each has delivered its sample number `index`, or until a failure
   clears ok. `pictures` needs n_sinks entries, filled in sink order. */
gboolean pipeline_frames(const gchar* description, guint n_sinks, guint index, Picture* pictures,
                         void (*setup)(GstElement* pipeline, gpointer data), gpointer data, gchar** error) {
    GError* parse_error = NULL;
    GstElement* pipeline = gst_parse_launch(description, &parse_error);
    if (pipeline == NULL) {
        *error = g_strdup_printf("%s: %s", description, parse_error->message);
        g_error_free(parse_error);
        return FALSE;
    }
    /* gst_parse_launch can return a pipeline and still report a recoverable problem, so the error
       may need freeing here too. */
    g_clear_error(&parse_error);
    if (setup != NULL) setup(pipeline, data);
    GstAppSink** sinks = g_newa(GstAppSink*, n_sinks);
    guint* counts = g_newa(guint, n_sinks);
    for (guint i = 0; i < n_sinks; ++i) {
        gchar* name = n_sinks == 1 ? g_strdup("out") : g_strdup_printf("out%u", i);
        /* The lookup returns a reference, which is dropped after the pipeline has stopped. */
        sinks[i] = GST_APP_SINK(gst_bin_get_by_name(GST_BIN(pipeline), name));
        g_free(name);
        g_assert_nonnull(sinks[i]);
        /* Without clock sync the samples arrive as fast as they are produced, not at playback
           speed. */
        g_object_set(sinks[i], "sync", FALSE, NULL);
        counts[i] = 0;
    }
    gboolean ok = gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    GstBus* bus = gst_element_get_bus(pipeline);
    guint done = 0;
    while (ok && done < n_sinks) {
        gboolean pulled = FALSE;
        for (guint i = 0; i < n_sinks; ++i) {
            /* This sink already has its picture. The short timeout below keeps one slow sink from
               holding up the others. */
            if (counts[i] > index) continue;
            GstSample* sample = gst_app_sink_try_pull_sample(sinks[i], 10 * GST_MSECOND);
            if (sample == NULL) {
                if (gst_app_sink_is_eos(sinks[i])) {
                    *error = g_strdup_printf("the stream ended after %u frames", counts[i]);
                    ok = FALSE;
                }
                continue;
            }
            pulled = TRUE;
            /* For index 2 the counter is 0, 1, then 2 at the third sample, which is read; it then
               stands at 3 and the check above skips the sink. */
            if (counts[i]++ == index) {
                if (!picture_from_buffer(&pictures[i], gst_sample_get_buffer(sample), gst_sample_get_caps(sample))) {
                    *error = g_strdup("cannot read the frame");
                    ok = FALSE;
                }
                ++done;
            }
            gst_sample_unref(sample);
        }
        /* The bus is looked at only after a pass in which no sink gave a sample, and the pop does
           not wait. */
        if (!pulled) {
            GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
            if (message != NULL) {
                GError* e = NULL;
                gst_message_parse_error(message, &e, NULL);
                *error = g_strdup(e->message);
                g_error_free(e);
                gst_message_unref(message);
                ok = FALSE;
            }
        }
    }
    /* Elements have to be back in the NULL state before their last reference goes. */
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    for (guint i = 0; i < n_sinks; ++i) gst_object_unref(sinks[i]);
    gst_object_unref(pipeline);
    return ok;
}

gboolean pipeline_frame(const gchar* description, guint index, Picture* picture, gchar** error) {
    return pipeline_frames(description, 1, index, picture, NULL, NULL, error);
}

gchar* recording_path(const gchar* name) { return g_build_filename(PAMRIX_TEST_RECORDINGS, name, NULL); }

/* Pausing is enough, since the demuxer posts its tags while the pipeline prerolls. Tag messages
   are read until one yields a layout; an error, the end of preroll or ten seconds of silence ends
   the wait, and the assertion then fails. */
gchar* sample_layout(void) {
    gchar* path = recording_path("short.mkv");
    gchar* description = g_strdup_printf("filesrc location=\"%s\" ! matroskademux ! fakesink", path);
    GstElement* pipeline = gst_parse_launch(description, NULL);
    g_free(description);
    g_free(path);
    g_assert_nonnull(pipeline);
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    GstBus* bus = gst_element_get_bus(pipeline);
    gchar* layout = NULL;
    while (layout == NULL) {
        GstMessage* m = gst_bus_timed_pop_filtered(
            bus, 10 * GST_SECOND, (GstMessageType)(GST_MESSAGE_TAG | GST_MESSAGE_ERROR | GST_MESSAGE_ASYNC_DONE));
        if (m == NULL) break;
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_TAG) {
            GstTagList* tags = NULL;
            gst_message_parse_tag(m, &tags);
            layout = pamrix_layout_from_tags(tags);
            gst_tag_list_unref(tags);
        }
        /* The type is read before the unref, which may free the message. */
        const gboolean stop = GST_MESSAGE_TYPE(m) != GST_MESSAGE_TAG;
        gst_message_unref(m);
        if (stop) break;
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    g_assert_nonnull(layout);
    return layout;
}

/* Each of the first `count` samples must carry the meta. A recording with fewer frames makes the
   pull return NULL and trips the assertion. The returned array owns its GBytes. */
GPtrArray* recording_sei_metas(guint count) {
    gchar* path = recording_path("short.mp4");
    gchar* description = g_strdup_printf("filesrc location=\"%s\" ! qtdemux ! h264parse ! appsink name=out", path);
    GstElement* pipeline = gst_parse_launch(description, NULL);
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GPtrArray* payloads = g_ptr_array_new_with_free_func((GDestroyNotify)g_bytes_unref);
    while (payloads->len < count) {
        GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
        g_assert_nonnull(sample);
        GstVideoSEIUserDataUnregisteredMeta* meta =
            gst_buffer_get_video_sei_user_data_unregistered_meta(gst_sample_get_buffer(sample));
        g_assert_nonnull(meta);
        /* The UUID and the data are joined into one block, so 40 bytes of data give a payload of
           56. g_bytes_new_take then owns the block. */
        guint8* bytes = g_malloc(16 + meta->size);
        memcpy(bytes, meta->uuid, 16);
        memcpy(bytes + 16, meta->data, meta->size);
        g_ptr_array_add(payloads, g_bytes_new_take(bytes, 16 + meta->size));
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    g_free(description);
    g_free(path);
    return payloads;
}

/* Splits a payload again at byte 16, so it must hold at least the UUID; the buffer must be
   writable. */
void add_sei(GstBuffer* buffer, GBytes* payload) {
    gsize size = 0;
    const guint8* bytes = g_bytes_get_data(payload, &size);
    guint8 uuid[16];
    memcpy(uuid, bytes, 16);
    gst_buffer_add_video_sei_user_data_unregistered_meta(buffer, uuid, (guint8*)bytes + 16, size - 16);
}
