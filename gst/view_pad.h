/* A source pad of pamrixdewarp: one view of the camera with its own kind,
 * pose and letterbox colour. The settings are properties (readable and
 * writable from any thread); the GL state is the element's, touched only
 * on the streaming thread and on GstGL's thread. */
#ifndef PAMRIX_GST_VIEW_PAD_H
#define PAMRIX_GST_VIEW_PAD_H

#include <gst/gl/gl.h>
#include <gst/gst.h>
#include <gst/video/video.h>

G_BEGIN_DECLS

typedef enum {
    PAMRIX_VIEW_KIND_IMMERSIVE = 0,
    PAMRIX_VIEW_KIND_MERCATOR = 1,
    PAMRIX_VIEW_KIND_270 = 2,
} PamrixViewKind;

#define PAMRIX_TYPE_VIEW_KIND (pamrix_view_kind_get_type())
GType pamrix_view_kind_get_type(void);

/* What a view shows; angles in degrees as the element's properties take them. */
typedef struct {
    PamrixViewKind kind;
    gdouble pan;
    gdouble tilt;
    gdouble zoom;
    guint letterbox;  /* 0xRRGGBB */
    gboolean steered; /* pan, tilt or zoom set: the view holds that pose, else it follows the data bounds' centre */
} PamrixViewSettings;

void pamrix_view_settings_init(PamrixViewSettings* settings);

/* The view properties, installed on the pad class and on the element (whose
 * values are those of its first source pad). */
enum {
    PAMRIX_VIEW_PROP_0,
    PAMRIX_VIEW_PROP_VIEW,
    PAMRIX_VIEW_PROP_PAN,
    PAMRIX_VIEW_PROP_TILT,
    PAMRIX_VIEW_PROP_ZOOM,
    PAMRIX_VIEW_PROP_LETTERBOX_COLOR,
    PAMRIX_VIEW_PROP_LAST,
};
void pamrix_view_install_properties(GObjectClass* klass, guint first_id);
/* Reads or writes property `id` (a PAMRIX_VIEW_PROP_*) of settings; the
 * caller holds the lock that guards them. A NaN or infinite angle is
 * refused: the result is FALSE and the settings keep their value. */
gboolean pamrix_view_settings_set(PamrixViewSettings* settings, guint id, const GValue* value);
void pamrix_view_settings_get(const PamrixViewSettings* settings, guint id, GValue* value);

#define PAMRIX_TYPE_VIEW_PAD (pamrix_view_pad_get_type())
G_DECLARE_FINAL_TYPE(PamrixViewPad, pamrix_view_pad, PAMRIX, VIEW_PAD, GstPad)

struct _PamrixViewPad {
    GstPad parent;

    /* Guarded by the pad's object lock. */
    PamrixViewSettings settings;
    guint settings_cookie; /* changes with every change of the settings */

    /* Streaming thread and GL thread only. */
    GstVideoInfo info;
    gboolean negotiated;
    gboolean gl_output;
    GstBufferPool* pool;
    gint32 view_id;           /* the library's view, 0 when none */
    PamrixViewKind view_kind; /* of view_id */
    gint view_width, view_height;
    guint applied_cookie;
    guint fbo;                 /* draws into GstGL's texture */
    gboolean grab_valid;       /* a drag holds the direction under the cursor */
    float grab_pan, grab_tilt; /* ... this one, radians */
};

/* A copy of the pad's settings and their cookie, taken under its lock. */
void pamrix_view_pad_read_settings(PamrixViewPad* pad, PamrixViewSettings* settings, guint* cookie);
/* Replaces the pose (degrees and zoom), as navigation does. */
void pamrix_view_pad_set_pose(PamrixViewPad* pad, gdouble pan, gdouble tilt, gdouble zoom);

G_END_DECLS

#endif
