/* pamrixdewarp: camera frames in (system memory I420 or BGRA), dewarped
 * views out, one per source pad (GL memory RGBA or system memory BGRA). */
#ifndef PAMRIX_GST_DEWARP_H
#define PAMRIX_GST_DEWARP_H

#include "view_pad.h"

#include <gst/base/gstflowcombiner.h>
#include <gst/gl/gl.h>
#include <gst/gl/gstglfuncs.h>
#include <gst/gst.h>
#include <gst/video/video.h>

G_BEGIN_DECLS

#define PAMRIX_TYPE_DEWARP (pamrix_dewarp_get_type())
/* The camera corrections: the switches, and the values that replace what
 * the layout reports. */
typedef enum {
    PAMRIX_CORRIDOR_MODE_LAYOUT = 0,
    PAMRIX_CORRIDOR_MODE_ON = 1,
    PAMRIX_CORRIDOR_MODE_OFF = 2,
} PamrixCorridorMode;

typedef struct {
    gboolean corridor_correction, tilt_correction;
    PamrixCorridorMode corridor_mode;
    gboolean camera_tilt_override;
    gdouble camera_tilt; /* degrees */
} PamrixCorrections;

/* glClipControl, which GstGL's function table lacks. */
typedef void(GSTGLAPI* PamrixClipControl)(GLenum origin, GLenum depth);

G_DECLARE_FINAL_TYPE(PamrixDewarp, pamrix_dewarp, PAMRIX, DEWARP, GstElement)

struct _PamrixDewarp {
    GstElement parent;
    GstPad* sinkpad;

    /* Guarded by the object lock. */
    PamrixViewSettings first_view; /* the view properties while there is no src_0 */
    gchar* layout_property;
    PamrixCorrections corrections;
    guint next_pad_index;

    /* GstGL's objects (object lock for the pointers). */
    GstGLDisplay* display;
    GstGLContext* context;
    GstGLContext* other_context;
    PamrixClipControl clip_control; /* GL output needs it; NULL: system memory only */

    /* Streaming thread (and GL thread inside a job). */
    GstVideoInfo in_info;
    gboolean have_caps;
    gchar* tag_layout;
    gboolean setup_needed;
    gint32 lib_context, lib_stream;
    guint lib_format;
    gchar* stream_layout;
    gint stream_width, stream_height;
    PamrixCorrections applied_corrections; /* in the library's context, when corrections_known */
    gboolean corrections_known;
    gboolean encoding_set; /* the library's context has had a colour encoding set */
    GstFlowCombiner* flow_combiner;
    GPtrArray* frame_pads; /* the source pads of the frame being processed */
    GstSegment segment;
    guint64 frame_count;               /* frames since the stream started */
    gboolean h265;                     /* the video was H.265 (the stream's codec tag) */
    GByteArray *value1491, *value1490; /* the library's output buffers for the records */
    GByteArray* sei_unit;              /* the SEI unit handed to the library, kept from frame to frame */
    GString* record;                   /* the JSON line of a record, kept from frame to frame */
};

GST_ELEMENT_REGISTER_DECLARE(pamrixdewarp)

G_END_DECLS

#endif
