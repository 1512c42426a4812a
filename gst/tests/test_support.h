/* Shared by the plugin's tests: pictures read back from buffers, and the
 * camera's layout from the sample recording. */
#ifndef PAMRIX_GST_TEST_SUPPORT_H
#define PAMRIX_GST_TEST_SUPPORT_H

#include <gst/gst.h>
#include <gst/video/video.h>

G_BEGIN_DECLS

/* A picture as RGBA bytes, rows top first, tightly packed. */
typedef struct {
    gint width, height;
    guint8* rgba;
} Picture;

void picture_clear(Picture* picture);
/* Reads a buffer of RGBA (GL memory or system memory) or BGRA caps. */
gboolean picture_from_buffer(Picture* picture, GstBuffer* buffer, GstCaps* caps);
/* The largest difference of a colour channel (alpha left out); 256 when the sizes differ. */
guint picture_max_difference(const Picture* a, const Picture* b);
/* Number of distinct colours, up to limit. */
guint picture_colours(const Picture* picture, guint limit);

/* Frame `index` (from 0) of the sink named "out" of a pipeline run to the end
 * of the stream; FALSE with a message in *error when the pipeline fails or
 * the stream has fewer frames. */
gboolean pipeline_frame(const gchar* description, guint index, Picture* picture, gchar** error);
/* The same for several sinks named out0, out1, ...; `setup` (may be NULL)
 * runs on the pipeline before it plays. */
gboolean pipeline_frames(const gchar* description, guint n_sinks, guint index, Picture* pictures,
                         void (*setup)(GstElement* pipeline, gpointer data), gpointer data, gchar** error);

/* The layout info string of the short sample recording (its Matroska tag). */
gchar* sample_layout(void);
/* The path of a short sample recording. */
gchar* recording_path(const gchar* name);

/* The payloads (uuid first) of the user-data SEI messages of the short
 * sample recording's first `count` frames, as h264parse attaches them. */
GPtrArray* recording_sei_metas(guint count);
/* Attaches one such payload to a buffer as the parsers do. */
void add_sei(GstBuffer* buffer, GBytes* payload);

G_END_DECLS

#endif
