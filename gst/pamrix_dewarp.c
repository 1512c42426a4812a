/*
 * Turns each panoramic input frame into one dewarped picture per requested source pad. The
 * streaming thread collects settings, negotiates pads and takes output buffers, then hands one job
 * to GstGL's thread, where the calls that touch the library's context and views are made:
 * corrections, frame copy, then each view. Library objects are created lazily and rebuilt when
 * caps or layout change. Settings shared with application threads are guarded by the object lock.
 * Conversions and mouse navigation run as jobs on the same GL thread, which keeps them from
 * overlapping a frame.
 */
#include "pamrix_dewarp.h"

#include "camera_metadata.h"
#include "layout_tags.h"

#include <pamrix/pamrix.h>

#include <gst/gl/gstglfuncs.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

GST_DEBUG_CATEGORY_STATIC(pamrix_dewarp_debug);
#define GST_CAT_DEFAULT pamrix_dewarp_debug

#define DEFAULT_WIDTH 1280
#define DEFAULT_HEIGHT 720
/* The number of frame buffers asked for when the library's stream is created; hand_over borrows
   one per frame and gives it back before rendering. */
#define FRAME_BUFFERS 2

#define PAMRIX_GL_LOWER_LEFT 0x8CA1
#define PAMRIX_GL_UPPER_LEFT 0x8CA2
#define PAMRIX_GL_NEGATIVE_ONE_TO_ONE 0x935E
#define PAMRIX_GL_TEXTURE_CUBE_MAP_SEAMLESS 0x884F

enum {
    /* The element's own ids start after those of the view properties. The property functions tell
       the two groups apart by this range alone, so a new view property has to go before
       PAMRIX_VIEW_PROP_LAST. */
    PROP_LAYOUT = PAMRIX_VIEW_PROP_LAST,
    PROP_CORRIDOR_CORRECTION,
    PROP_TILT_CORRECTION,
    PROP_CORRIDOR_MODE,
    PROP_CAMERA_TILT_OVERRIDE,
    PROP_CAMERA_TILT,
};

#define PAMRIX_TYPE_CORRIDOR_MODE (pamrix_corridor_mode_get_type())
static GType pamrix_corridor_mode_get_type(void) {
    static gsize type = 0;
    /* The type system keeps a pointer to this table instead of copying it, so it has to be static
       and end with the zero entry. */
    static const GEnumValue values[] = {
        {PAMRIX_CORRIDOR_MODE_LAYOUT, "The mode the layout reports", "layout"},
        {PAMRIX_CORRIDOR_MODE_ON, "Corridor mode on", "on"},
        {PAMRIX_CORRIDOR_MODE_OFF, "Corridor mode off", "off"},
        {0, NULL, NULL},
    };
    if (g_once_init_enter(&type)) g_once_init_leave(&type, g_enum_register_static("PamrixCorridorMode", values));
    return (GType)type;
}

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE("{ I420, BGRA }")));

/* GL memory stands first because the order of caps expresses preference. The BGRA entry is the
   fallback when downstream cannot take textures or the context lacks glClipControl. */
static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src_%u", GST_PAD_SRC, GST_PAD_REQUEST,
    GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE_WITH_FEATURES(
        GST_CAPS_FEATURE_MEMORY_GL_MEMORY, "RGBA") ", "
                                                   "texture-target = (string) 2D; " GST_VIDEO_CAPS_MAKE("BGRA")));

static void pamrix_dewarp_child_proxy_init(gpointer iface, gpointer data);

G_DEFINE_TYPE_WITH_CODE(PamrixDewarp, pamrix_dewarp, GST_TYPE_ELEMENT,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_CHILD_PROXY, pamrix_dewarp_child_proxy_init)
                            GST_DEBUG_CATEGORY_INIT(pamrix_dewarp_debug, "pamrixdewarp", 0,
                                                    "dewarping of panoramic camera video"))

GST_ELEMENT_REGISTER_DEFINE(pamrixdewarp, "pamrixdewarp", GST_RANK_NONE, PAMRIX_TYPE_DEWARP)

/* ------------------------------------------------------------------------ */
/* The library                                                               */

/* The library's text for the last failure of a context (-1: of a context
 * creation); "result N" when it has none. */
static gchar* library_error(gint32 context, zelvo_pamrix_result result) {
    /* Asks for the length first, with no buffer, then reads the text into length + 1 bytes. Both
       success and "too small" are accepted from the first call, as either can come with a length.
       The caller frees the result, which is never NULL. */
    uint32_t length = 0;
    const zelvo_pamrix_result probe = zelvo_pamrix_get_last_error_details(context, NULL, 0, &length);
    if ((probe == ZELVO_PAMRIX_SUCCESS || probe == ZELVO_PAMRIX_BUFFER_TOO_SMALL) && length > 0) {
        gchar* text = g_malloc0((gsize)length + 1);
        if (zelvo_pamrix_get_last_error_details(context, text, (int32_t)length + 1, &length) == ZELVO_PAMRIX_SUCCESS) {
            return text;
        }
        g_free(text);
    }
    return g_strdup_printf("result %u", result);
}

/* A GL job's outcome: the first failure's text. */
typedef struct {
    /* Allocated on the GL thread and freed by the streaming thread after the job has returned.
       NULL means that no call failed. */
    gchar* error;
    /* Lets setup_stream report a stream error, for a layout that does not suit the video, apart
       from a library error. */
    gboolean layout_rejected;
} JobStatus;

static gboolean job_check(JobStatus* status, zelvo_pamrix_result result, gint32 context, const gchar* call) {
    if (result == ZELVO_PAMRIX_SUCCESS) return TRUE;
    /* Only the first failure is described. Later ones tend to follow from it, and by then the
       library's last error may belong to another call. */
    if (status->error == NULL) {
        gchar* details = library_error(context, result);
        status->error = g_strdup_printf("%s failed: %s", call, details);
        g_free(details);
    }
    return FALSE;
}

/* ------------------------------------------------------------------------ */
/* Settings                                                                  */

static PamrixViewPad* first_pad_ref(PamrixDewarp* self) {
    /* The pad is returned with a reference, taken while the lock is held, so that it stays alive
       if another thread releases it. The caller drops the reference. */
    PamrixViewPad* found = NULL;
    GST_OBJECT_LOCK(self);
    for (GList* l = GST_ELEMENT(self)->srcpads; l != NULL; l = l->next) {
        if (g_strcmp0(GST_PAD_NAME(l->data), "src_0") == 0) {
            found = gst_object_ref(PAMRIX_VIEW_PAD(l->data));
            break;
        }
    }
    GST_OBJECT_UNLOCK(self);
    return found;
}

static void pamrix_dewarp_set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    PamrixDewarp* self = PAMRIX_DEWARP(object);
    /* View properties set on the element are those of src_0. While that pad exists the value goes
       to the pad, whose own property code handles it. */
    if (id > PAMRIX_VIEW_PROP_0 && id < PAMRIX_VIEW_PROP_LAST) {
        PamrixViewPad* pad = first_pad_ref(self);
        if (pad != NULL) {
            g_object_set_property(G_OBJECT(pad), pspec->name, value);
            gst_object_unref(pad);
            return;
        }
        GST_OBJECT_LOCK(self);
        /* Without src_0 the value waits in first_view, which request_new_pad copies into the pad
           once it is requested. This is what makes properties set before linking take effect. */
        const gboolean accepted = pamrix_view_settings_set(&self->first_view, id, value);
        GST_OBJECT_UNLOCK(self);
        if (!accepted)
            g_warning("%s: %s must be a finite number; the previous value is kept", GST_OBJECT_NAME(self), pspec->name);
        return;
    }
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_LAYOUT:
        g_free(self->layout_property);
        self->layout_property = g_value_dup_string(value);
        /* An empty string is stored as NULL, so that it means "unset" and setup_stream falls back
           to the layout from the recording's tags. */
        if (self->layout_property != NULL && self->layout_property[0] == '\0')
            g_clear_pointer(&self->layout_property, g_free);
        /* Nothing is applied here, as this may be an application thread. The next buffer in
           sink_chain sees the flag and sets the stream up again. */
        self->setup_needed = TRUE;
        break;
    case PROP_CORRIDOR_CORRECTION: self->corrections.corridor_correction = g_value_get_boolean(value); break;
    case PROP_TILT_CORRECTION: self->corrections.tilt_correction = g_value_get_boolean(value); break;
    case PROP_CORRIDOR_MODE: self->corrections.corridor_mode = (PamrixCorridorMode)g_value_get_enum(value); break;
    case PROP_CAMERA_TILT_OVERRIDE: self->corrections.camera_tilt_override = g_value_get_boolean(value); break;
    case PROP_CAMERA_TILT:
        /* The range check of the property lets NaN through, since NaN compares false with both
           limits. It has to be caught here, or it would reach the library as an angle. */
        if (isfinite(g_value_get_double(value))) {
            self->corrections.camera_tilt = g_value_get_double(value);
        } else {
            /* This branch leaves the function early, so it releases the lock itself. The warning
               comes after that because a log handler may run code that takes the same lock. */
            GST_OBJECT_UNLOCK(self);
            g_warning("%s: camera-tilt must be a finite number; the previous value is kept", GST_OBJECT_NAME(self));
            return;
        }
        break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

static void pamrix_dewarp_get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    PamrixDewarp* self = PAMRIX_DEWARP(object);
    if (id > PAMRIX_VIEW_PROP_0 && id < PAMRIX_VIEW_PROP_LAST) {
        /* Reads follow the same route as writes: the pad's current values when src_0 exists,
           including a pose changed with the mouse, and otherwise the stored first_view. */
        PamrixViewPad* pad = first_pad_ref(self);
        if (pad != NULL) {
            g_object_get_property(G_OBJECT(pad), pspec->name, value);
            gst_object_unref(pad);
            return;
        }
        GST_OBJECT_LOCK(self);
        pamrix_view_settings_get(&self->first_view, id, value);
        GST_OBJECT_UNLOCK(self);
        return;
    }
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_LAYOUT: g_value_set_string(value, self->layout_property); break;
    case PROP_CORRIDOR_CORRECTION: g_value_set_boolean(value, self->corrections.corridor_correction); break;
    case PROP_TILT_CORRECTION: g_value_set_boolean(value, self->corrections.tilt_correction); break;
    case PROP_CORRIDOR_MODE: g_value_set_enum(value, self->corrections.corridor_mode); break;
    case PROP_CAMERA_TILT_OVERRIDE: g_value_set_boolean(value, self->corrections.camera_tilt_override); break;
    case PROP_CAMERA_TILT: g_value_set_double(value, self->corrections.camera_tilt); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

/* ------------------------------------------------------------------------ */
/* GstGL's display and context                                               */

static void pamrix_dewarp_set_context(GstElement* element, GstContext* context) {
    PamrixDewarp* self = PAMRIX_DEWARP(element);
    /* Takes the application's display or context from the message, when it holds one of these, for
       ensure_gl_context to use. The parent class is called as well, so that the base element keeps
       the context. */
    gst_gl_handle_set_context(element, context, &self->display, &self->other_context);
    if (self->display != NULL) gst_gl_display_filter_gl_api(self->display, GST_GL_API_OPENGL);
    GST_ELEMENT_CLASS(pamrix_dewarp_parent_class)->set_context(element, context);
}

/* Lets neighbouring elements share this element's display and context. Both may still be NULL, in
   which case the callers decide what happens with an unanswered query. */
static gboolean handle_context_query(PamrixDewarp* self, GstQuery* query) {
    return gst_gl_handle_context_query(GST_ELEMENT(self), query, self->display, self->context, self->other_context);
}

/* Makes the GL context the library works in: desktop OpenGL with the
 * compatibility profile (the library's views are GLSL 1.30), sharing its
 * objects with the application's or the downstream elements' context. */
static gboolean ensure_gl_context(PamrixDewarp* self) {
    /* The context is made once and kept until stop, so handle_caps and setup_stream can both call
       this without caring which comes first. */
    if (self->context != NULL) return TRUE;
    if (!gst_gl_ensure_element_data(self, &self->display, &self->other_context)) {
        GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND, ("no OpenGL display: GstGL found none"), (NULL));
        return FALSE;
    }
    gst_gl_display_filter_gl_api(self->display, GST_GL_API_OPENGL);
    GstGLContext* downstream = NULL;
    /* Sharing with a downstream context lets the elements there use the textures without a copy.
       An application's context, when one was given, takes precedence and the query is not made. */
    if (self->other_context == NULL && gst_gl_query_local_gl_context(GST_ELEMENT(self), GST_PAD_SRC, &downstream)) {
        GstGLDisplay* display = gst_gl_context_get_display(downstream);
        /* Objects can be shared only within one display. On a match the reference moves into
           other_context; otherwise it is dropped here. */
        if (display == self->display)
            self->other_context = downstream;
        else
            gst_object_unref(downstream);
        gst_object_unref(display);
    }
    GError* error = NULL;
    GstGLContext* context = NULL;
    /* GstGL wants the display locked while a context is created and added, so that two elements
       cannot do this at the same time. A display that does not take the context costs only a
       warning, since the context itself works. */
    GST_OBJECT_LOCK(self->display);
    if (gst_gl_display_create_context(self->display, self->other_context, &context, &error) &&
        !gst_gl_display_add_context(self->display, context)) {
        GST_WARNING_OBJECT(self, "GstGL's display did not take the context");
    }
    GST_OBJECT_UNLOCK(self->display);
    if (context == NULL || error != NULL) {
        GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND,
                          ("no OpenGL context: %s", error != NULL ? error->message : "GstGL could not make one"),
                          ("pamrixdewarp needs desktop OpenGL 2.0 or later (compatibility profile, GLSL 1.30)"));
        g_clear_error(&error);
        if (context != NULL) gst_object_unref(context);
        return FALSE;
    }
    /* Published under the lock because run_pad_job reads the pointer from other threads. */
    GST_OBJECT_LOCK(self);
    self->context = context;
    GST_OBJECT_UNLOCK(self);
    self->clip_control = NULL;
    /* glClipControl is core from OpenGL 4.5 and an extension before that. Without it render_gl
       could not put the top row first, so negotiate_pad then offers no GL memory. */
    if (gst_gl_context_check_gl_version(context, GST_GL_API_OPENGL | GST_GL_API_OPENGL3, 4, 5) ||
        gst_gl_context_check_feature(context, "GL_ARB_clip_control")) {
        /* A function's address as GstGL hands it out: an object pointer. */
        const gpointer address = gst_gl_context_get_proc_address(context, "glClipControl");
        /* The bytes are copied because ISO C defines no conversion from an object pointer to a
           function pointer. */
        if (address != NULL) memcpy(&self->clip_control, &address, sizeof self->clip_control);
    }
    if (self->clip_control == NULL) GST_INFO_OBJECT(self, "no glClipControl: the views go out in system memory only");
    return TRUE;
}

/* ------------------------------------------------------------------------ */
/* GL jobs                                                                   */

static void delete_pad_gl(GstGLContext* context, PamrixViewPad* pad) {
    /* Has to run on the GL thread. Each id is zeroed after its deletion, so a second call does
       nothing, and the zeroed size and cookie make prepare_view size and point the next view from
       scratch. */
    const GstGLFuncs* gl = context->gl_vtable;
    if (pad->view_id != 0) zelvo_pamrix_gl_delete_view_generator(pad->view_id);
    pad->view_id = 0;
    if (pad->fbo != 0) gl->DeleteFramebuffers(1, &pad->fbo);
    pad->fbo = 0;
    pad->view_width = pad->view_height = 0;
    pad->applied_cookie = 0;
}

typedef struct {
    PamrixDewarp* self;
    GPtrArray* pads; /* PamrixViewPad, referenced */
    JobStatus status;
} TeardownJob;

static void gl_teardown(GstGLContext* context, gpointer data) {
    TeardownJob* job = data;
    PamrixDewarp* self = job->self;
    /* The views go first, then the stream they show, then the library's context. The ids are
       zeroed afterwards, so that gl_setup starts from nothing and a repeated teardown has nothing
       to delete. */
    for (guint i = 0; i < job->pads->len; ++i) delete_pad_gl(context, g_ptr_array_index(job->pads, i));
    if (self->lib_stream != 0) zelvo_pamrix_gl_delete_video_stream(self->lib_stream);
    if (self->lib_context != 0) zelvo_pamrix_gl_delete_context(self->lib_context);
    self->lib_stream = self->lib_context = 0;
    /* The remembered layout belongs to the deleted stream; gl_setup stores a new copy with the
       next one. */
    g_clear_pointer(&self->stream_layout, g_free);
}

/* The source pads, referenced, into `pads` (emptied first). */
static void src_pads_fill(PamrixDewarp* self, GPtrArray* pads) {
    /* Emptying the array drops the references it held, provided it was created with
       gst_object_unref as its free function, as both arrays used here are. The new references keep
       the pads alive after the lock is released, so callers can push data or wait for the GL
       thread without holding it. */
    g_ptr_array_set_size(pads, 0);
    GST_OBJECT_LOCK(self);
    for (GList* l = GST_ELEMENT(self)->srcpads; l != NULL; l = l->next) g_ptr_array_add(pads, gst_object_ref(l->data));
    GST_OBJECT_UNLOCK(self);
}

static GPtrArray* src_pads_ref(PamrixDewarp* self) {
    GPtrArray* pads = g_ptr_array_new_with_free_func(gst_object_unref);
    src_pads_fill(self, pads);
    return pads;
}

typedef struct {
    PamrixDewarp* self;
    /* Borrowed from setup_stream, which frees it after the job has returned; what must last longer
       is copied in gl_setup. */
    const gchar* layout;
    guint format;
    gint width, height;
    gint matrix; /* a ZELVO_PAMRIX_COLOR_MATRIX_..., or -1 to keep the library's default conversion */
    gboolean full_range;
    GPtrArray* pads;
    JobStatus status;
} SetupJob;

/* The library's colour encoding for the caps' colorimetry; -1 for a matrix
 * the library has none for (RGB, FCC, unknown). */
static gint library_color_matrix(const GstVideoColorimetry* colorimetry) {
    /* The values are mapped one by one since the two enumerations are unrelated. The -1 makes
       gl_setup leave the library's colour conversion as it is. */
    switch (colorimetry->matrix) {
    case GST_VIDEO_COLOR_MATRIX_BT601: return ZELVO_PAMRIX_COLOR_MATRIX_BT601;
    case GST_VIDEO_COLOR_MATRIX_BT709: return ZELVO_PAMRIX_COLOR_MATRIX_BT709;
    case GST_VIDEO_COLOR_MATRIX_BT2020: return ZELVO_PAMRIX_COLOR_MATRIX_BT2020;
    case GST_VIDEO_COLOR_MATRIX_SMPTE240M: return ZELVO_PAMRIX_COLOR_MATRIX_SMPTE240M;
    default: return -1;
    }
}

/* The library's context (for the input's sample format) and its stream. */
static void gl_setup(GstGLContext* context, gpointer data) {
    SetupJob* job = data;
    PamrixDewarp* self = job->self;
    /* The sample format is fixed when the library's context is created, so going from I420 to BGRA
       means deleting the context with its stream and views. Changes of size or layout alone keep
       them. */
    if (self->lib_context != 0 && self->lib_format != job->format) {
        TeardownJob teardown = {self, job->pads, {NULL, FALSE}};
        gl_teardown(context, &teardown);
    }
    if (self->lib_context == 0) {
        /* The context is the element's own: cube faces are filtered across
         * their edges, as in the tools' contexts. */
        context->gl_vtable->Enable(PAMRIX_GL_TEXTURE_CUBE_MAP_SEAMLESS);
        const zelvo_pamrix_result r =
            zelvo_pamrix_gl_create_context(&self->lib_context, ZELVO_PAMRIX_STREAM_MIPMAPPED, job->format);
        if (r != ZELVO_PAMRIX_SUCCESS) {
            /* Zero means "no context" throughout, so a failed creation must not leave a stray id
               behind. The error is asked for with -1 because there is no context it could belong
               to. */
            self->lib_context = 0;
            job_check(&job->status, r, -1, "zelvo_pamrix_gl_create_context");
            return;
        }
        self->lib_format = job->format;
        /* A new library context has received neither corrections nor an encoding; both flags are
           cleared so that the values are sent again. */
        self->corrections_known = FALSE;
        self->encoding_set = FALSE;
    }
    zelvo_pamrix_result r;
    /* The first setup creates the stream. Later ones change it in place, so existing views stay
       attached to it and keep their ids. */
    if (self->lib_stream == 0) {
        r = zelvo_pamrix_gl_create_video_stream(self->lib_context, &self->lib_stream, job->layout, (size_t)job->width,
                                                (size_t)job->height, FRAME_BUFFERS);
        if (r != ZELVO_PAMRIX_SUCCESS) self->lib_stream = 0;
    } else {
        r = zelvo_pamrix_gl_update_stream_layout(self->lib_stream, job->layout, (size_t)job->width,
                                                 (size_t)job->height);
    }
    if (r != ZELVO_PAMRIX_SUCCESS) {
        /* A failure at this point is put down to the layout, whichever of the two calls reported
           it, and the message names the video's size because the layout has to fit it. */
        job->status.layout_rejected = TRUE;
        gchar* details = library_error(self->lib_context, r);
        job->status.error = g_strdup_printf("the library rejects the layout info string for the %d x %d video: %s",
                                            job->width, job->height, details);
        g_free(details);
        return;
    }
    /* BT.601 video range is what a context converts before any encoding is
     * set (within a level of the exact conversion, and as the tools
     * convert); it stays so until the caps name another encoding. */
    const gboolean library_default = job->matrix == ZELVO_PAMRIX_COLOR_MATRIX_BT601 && !job->full_range;
    if (job->matrix >= 0 && (self->encoding_set || !library_default)) {
        if (!job_check(&job->status,
                       zelvo_pamrix_set_color_encoding(self->lib_context, (uint32_t)job->matrix, job->full_range),
                       self->lib_context, "zelvo_pamrix_set_color_encoding")) {
            return;
        }
        self->encoding_set = TRUE;
    }
    g_free(self->stream_layout);
    /* apply_corrections loads this copy again when an override is switched off, so it has to be
       the layout that the stream really has, together with its size. */
    self->stream_layout = g_strdup(job->layout);
    self->stream_width = job->width;
    self->stream_height = job->height;
    /* The layout's reported corridor mode and tilt are back: the overrides
     * go on again, and a new layout gives new data bounds, so the views take
     * their pose again. */
    self->corrections_known = FALSE;
    /* The zero cookie makes prepare_view send the letterbox colour and the pose again for each of
       the pads. */
    for (guint i = 0; i < job->pads->len; ++i) PAMRIX_VIEW_PAD(g_ptr_array_index(job->pads, i))->applied_cookie = 0;
}

/* The output target of one pad this frame. */
typedef struct {
    PamrixViewPad* pad;
    /* Owned by this entry until sink_chain either pushes it or drops it. */
    GstBuffer* out; /* from the pad's pool */
    GstVideoFrame frame;
    /* Tells who still has to unmap: gl_frame clears it for GL memory, while for system memory
       sink_chain does the unmapping. */
    gboolean mapped; /* frame maps out */
    PamrixViewSettings settings;
    /* Read together with the settings, so that it identifies exactly this state of them;
       prepare_view compares it with what the view last received. */
    guint cookie;
} Target;

typedef struct {
    PamrixDewarp* self;
    GstVideoFrame* in;
    Target* targets;
    guint n_targets;
    PamrixCorrections corrections;
    JobStatus status;
    PamrixViewPad* unmappable; /* a pad whose GL memory could not be mapped */
} FrameJob;

/* Copies the frame into the stream's lent buffer and hands it back. */
static gboolean hand_over(FrameJob* job) {
    PamrixDewarp* self = job->self;
    /* The library lends the planes. After a successful call they have to be handed back through
       the release below, which also makes this frame the one to render. */
    void* planes[3] = {NULL, NULL, NULL};
    if (!job_check(&job->status, zelvo_pamrix_gl_get_frame_buffer(self->lib_stream, &planes[0], &planes[1], &planes[2]),
                   self->lib_context, "zelvo_pamrix_gl_get_frame_buffer")) {
        return FALSE;
    }
    const GstVideoFrame* in = job->in;
    const gint width = GST_VIDEO_FRAME_WIDTH(in), height = GST_VIDEO_FRAME_HEIGHT(in);
    const guint n_planes = self->lib_format == ZELVO_PAMRIX_FORMAT_I420 ? 3 : 1;
    for (guint p = 0; p < n_planes; ++p) {
        /* Bytes of picture per row: for a width of 864 that is 864 for I420 luma, 432 for each
           chroma plane and 3456 for BGRA. */
        const gsize row = p == 0 ? (gsize)width * (n_planes == 1 ? 4 : 1) : (gsize)(width / 2);
        const gint rows = p == 0 ? height : height / 2;
        const guint8* src = GST_VIDEO_FRAME_PLANE_DATA(in, p);
        const gint stride = GST_VIDEO_FRAME_PLANE_STRIDE(in, p);
        guint8* dst = planes[p];
        /* The library's rows are packed without padding. When the input is packed too, one copy
           takes the whole plane; otherwise it goes row by row and the padding is skipped. An input
           row of 1000 bytes with a stride of 1024 advances the source by 1024 and the target by
           1000. */
        if ((gsize)stride == row) {
            memcpy(dst, src, row * (gsize)rows);
        } else {
            for (gint y = 0; y < rows; ++y) memcpy(dst + row * (gsize)y, src + (gsize)stride * (gsize)y, row);
        }
    }
    /* The first plane's pointer identifies the buffer being returned, also for I420 with its three
       planes. */
    return job_check(&job->status, zelvo_pamrix_gl_release_frame_buffer(self->lib_stream, planes[0], true),
                     self->lib_context, "zelvo_pamrix_gl_release_frame_buffer");
}

static uint32_t library_view_kind(PamrixViewKind kind) {
    /* Keeps the element's public enumeration apart from the library's constants, so the two can be
       numbered independently. Kinds not listed become the immersive view. */
    switch (kind) {
    case PAMRIX_VIEW_KIND_MERCATOR: return ZELVO_PAMRIX_VIEW_MERCATOR;
    case PAMRIX_VIEW_KIND_270: return ZELVO_PAMRIX_VIEW_OPTIMIZED_270;
    default: return ZELVO_PAMRIX_VIEW_IMMERSIVE;
    }
}

/* Angles are degrees in the properties and radians in the library: 270 becomes about 4.712. The
   result is a float, as the library's calls take it. */
#define DEG_TO_RAD(d) ((float)((d)*G_PI / 180.0))

/* Points the view: the immersive view at its pan, tilt and zoom, the Mercator
 * panorama's centre at its pan; the 270 view has no pose. */
static gboolean apply_pose(FrameJob* job, gint32 view, const PamrixViewSettings* s) {
    /* Returns TRUE without a call, so that a view without a pose counts as applied and does not
       stop the frame. */
    if (s->kind == PAMRIX_VIEW_KIND_270) return TRUE;
    const gboolean immersive = s->kind == PAMRIX_VIEW_KIND_IMMERSIVE;
    return job_check(&job->status,
                     zelvo_pamrix_set_view_pose(view, DEG_TO_RAD(s->pan), immersive ? DEG_TO_RAD(s->tilt) : 0.0f,
                                                immersive ? (float)s->zoom : 0.0f),
                     job->self->lib_context, "zelvo_pamrix_set_view_pose");
}

/* The pad's view as its settings and caps say. */
static gboolean prepare_view(FrameJob* job, GstGLContext* context, Target* t) {
    PamrixViewPad* pad = t->pad;
    const gint32 ctx = job->self->lib_context;
    const gint width = GST_VIDEO_INFO_WIDTH(&pad->info), height = GST_VIDEO_INFO_HEIGHT(&pad->info);
    /* The library fixes the kind of a view at creation, so another kind needs a new view. The
       pad's framebuffer goes as well and is made again by render_gl when needed. */
    if (pad->view_id != 0 && pad->view_kind != t->settings.kind) delete_pad_gl(context, pad);
    if (pad->view_id == 0) {
        if (!job_check(&job->status,
                       zelvo_pamrix_gl_create_view_generator(ctx, library_view_kind(t->settings.kind), &pad->view_id),
                       ctx, "zelvo_pamrix_gl_create_view_generator")) {
            /* Keeps a failed creation from leaving an id that a later frame would take for a
               usable view. */
            pad->view_id = 0;
            return FALSE;
        }
        pad->view_kind = t->settings.kind;
        pad->applied_cookie = 0;
    }
    /* The remembered size is zero after delete_pad_gl, so a view that replaces a deleted one is
       sized before its first render. After that, only new caps on the pad lead here. */
    if (pad->view_width != width || pad->view_height != height) {
        if (!job_check(&job->status, zelvo_pamrix_gl_resize_view(pad->view_id, width, height), ctx,
                       "zelvo_pamrix_gl_resize_view")) {
            return FALSE;
        }
        pad->view_width = width;
        pad->view_height = height;
    }
    if (pad->applied_cookie != t->cookie) {
        /* The colour is packed as 0xRRGGBB: 0x204060 gives red 32, green 64 and blue 96. The
           narrowing casts drop the higher bits. */
        const guint c = t->settings.letterbox;
        if (!job_check(
                &job->status,
                zelvo_pamrix_set_letterboxing_color(pad->view_id, (uint8_t)(c >> 16), (uint8_t)(c >> 8), (uint8_t)c),
                ctx, "zelvo_pamrix_set_letterboxing_color")) {
            return FALSE;
        }
        /* Settings not marked as steered leave the pose that the library gave the view. */
        if (t->settings.steered && !apply_pose(job, pad->view_id, &t->settings)) return FALSE;
        /* Recorded only after both calls succeeded, so a failed attempt is repeated with the next
           frame. */
        pad->applied_cookie = t->cookie;
    }
    return TRUE;
}

/* Renders straight into GstGL's texture. GstGL keeps the top row first, so
 * the window origin is put at the top-left corner for the draw: the picture
 * comes out as the library's read-back gives it, pixel for pixel. */
static gboolean render_gl(FrameJob* job, GstGLContext* context, Target* t) {
    PamrixViewPad* pad = t->pad;
    const GstGLFuncs* gl = context->gl_vtable;
    /* Made on first use and kept with the pad. Framebuffer objects are not shared between GL
       contexts, so it is usable only in this one and has to be deleted there. */
    if (pad->fbo == 0) gl->GenFramebuffers(1, &pad->fbo);
    /* For a frame mapped with GST_MAP_GL the plane pointer leads to the texture's id, not to
       pixels. */
    const guint texture = *(guint*)t->frame.data[0];
    gl->BindFramebuffer(GL_FRAMEBUFFER, pad->fbo);
    gl->FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const GLenum status = gl->CheckFramebufferStatus(GL_FRAMEBUFFER);
    zelvo_pamrix_result r = ZELVO_PAMRIX_SUCCESS;
    if (status == GL_FRAMEBUFFER_COMPLETE) {
        /* The clear colour is context state that other code in this context may have changed, so
           it is set to opaque black before each render. */
        gl->ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        job->self->clip_control(PAMRIX_GL_UPPER_LEFT, PAMRIX_GL_NEGATIVE_ONE_TO_ONE);
        r = zelvo_pamrix_gl_render_direct(pad->view_id);
        /* Back to GL's default at once, since the library's read-back renders and GstGL's own
           drawing in this context expect the origin at the lower left. */
        job->self->clip_control(PAMRIX_GL_LOWER_LEFT, PAMRIX_GL_NEGATIVE_ONE_TO_ONE);
    }
    /* Detached so that the pad's framebuffer does not hold on to a texture that belongs to the
       pool's buffer. This also happens when the framebuffer was incomplete, which is why the
       status is examined only afterwards. */
    gl->FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    gl->BindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        /* The field is still NULL here: gl_frame stops at the first failure, so no earlier text is
           lost. */
        job->status.error =
            g_strdup_printf("%s: GstGL's texture cannot be rendered to (0x%x)", GST_PAD_NAME(pad), status);
        return FALSE;
    }
    return job_check(&job->status, r, job->self->lib_context, "zelvo_pamrix_gl_render_direct");
}

/* GstGL's own uploads and downloads in this context expect the default
 * pixel-transfer state; the library leaves buffers and row lengths set. */
static void restore_gl_state(GstGLContext* context) {
    const GstGLFuncs* gl = context->gl_vtable;
    /* While a pixel buffer is bound, GL reads the data pointers of transfers as offsets into it,
       so a later upload from system memory would take its pixels from the wrong place. A row
       length left set would skew the rows in a similar way. */
    gl->BindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    gl->BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    gl->PixelStorei(GL_PACK_ROW_LENGTH, 0);
    gl->PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl->ActiveTexture(GL_TEXTURE0);
    gl->BindFramebuffer(GL_FRAMEBUFFER, 0);
}

static gboolean apply_corrections(FrameJob* job) {
    PamrixDewarp* self = job->self;
    const PamrixCorrections* c = &job->corrections;
    const PamrixCorrections* was = &self->applied_corrections;
    /* Does nothing while the settings equal those last applied. gl_setup clears corrections_known
       whenever the stream or its layout is set, which forces one full pass. */
    if (self->corrections_known && memcmp(c, was, sizeof *c) == 0) return TRUE;
    const gint32 ctx = self->lib_context;
    /* The layout's own values come back with the layout. */
    if (self->corrections_known &&
        ((was->corridor_mode != PAMRIX_CORRIDOR_MODE_LAYOUT && c->corridor_mode == PAMRIX_CORRIDOR_MODE_LAYOUT) ||
         (was->camera_tilt_override && !c->camera_tilt_override))) {
        if (!job_check(&job->status,
                       zelvo_pamrix_gl_update_stream_layout(self->lib_stream, self->stream_layout,
                                                            (size_t)self->stream_width, (size_t)self->stream_height),
                       ctx, "zelvo_pamrix_gl_update_stream_layout")) {
            return FALSE;
        }
        /* New data bounds: the views take their pose again. */
        for (guint i = 0; i < job->n_targets; ++i) job->targets[i].pad->applied_cookie = 0;
    }
    /* Sent in full even when just one value changed, because a reloaded layout has also brought
       back its own corridor mode and tilt, and an override that remains must go on top of them. */
    if (!job_check(&job->status, zelvo_pamrix_enable_corridor_mode_correction(ctx, c->corridor_correction), ctx,
                   "zelvo_pamrix_enable_corridor_mode_correction") ||
        !job_check(&job->status, zelvo_pamrix_enable_camera_tilt_correction(ctx, c->tilt_correction), ctx,
                   "zelvo_pamrix_enable_camera_tilt_correction")) {
        return FALSE;
    }
    if (c->corridor_mode != PAMRIX_CORRIDOR_MODE_LAYOUT &&
        !job_check(&job->status, zelvo_pamrix_override_corridor_mode(ctx, c->corridor_mode == PAMRIX_CORRIDOR_MODE_ON),
                   ctx, "zelvo_pamrix_override_corridor_mode")) {
        return FALSE;
    }
    if (c->camera_tilt_override &&
        !job_check(&job->status, zelvo_pamrix_override_camera_tilt_angle(ctx, DEG_TO_RAD(c->camera_tilt)), ctx,
                   "zelvo_pamrix_override_camera_tilt_angle")) {
        return FALSE;
    }
    /* Stored only after the last call succeeded. After a failure the old record stays, so the next
       frame compares with it and tries again. */
    self->applied_corrections = *c;
    self->corrections_known = TRUE;
    return TRUE;
}

/* GL memory is mapped, unmapped and given its sync point here, on GstGL's
 * thread: from the streaming thread each of them would be a hand-over to
 * this thread of its own. */
static void gl_frame(GstGLContext* context, gpointer data) {
    FrameJob* job = data;
    PamrixDewarp* self = job->self;
    /* Maps the textures before anything else, so that a pad that cannot be mapped stops the frame
       before the library has been touched. */
    for (guint i = 0; i < job->n_targets && job->unmappable == NULL; ++i) {
        Target* t = &job->targets[i];
        if (!t->pad->gl_output) continue;
        t->mapped = gst_video_frame_map(&t->frame, &t->pad->info, t->out, (GstMapFlags)(GST_MAP_WRITE | GST_MAP_GL));
        if (!t->mapped) job->unmappable = t->pad;
    }
    /* The order matters: corrections may reload the layout and reset the cookies that prepare_view
       looks at, and the views have to render the frame that was just handed over. */
    if (job->unmappable == NULL && apply_corrections(job) && hand_over(job)) {
        for (guint i = 0; i < job->n_targets; ++i) {
            Target* t = &job->targets[i];
            /* Each break leaves its text in the job's status. The remaining views are not
               rendered, and sink_chain then pushes none of this frame's outputs. */
            if (!prepare_view(job, context, t)) break;
            if (t->pad->gl_output) {
                if (!render_gl(job, context, t)) break;
            } else if (!job_check(&job->status,
                                  zelvo_pamrix_gl_render_to_buffer(t->pad->view_id,
                                                                   GST_VIDEO_FRAME_PLANE_DATA(&t->frame, 0),
                                                                   GST_VIDEO_FRAME_PLANE_STRIDE(&t->frame, 0) / 4),
                                  self->lib_context, "zelvo_pamrix_gl_render_to_buffer")) {
                break;
            }
        }
    }
    /* Runs after failures as well, since the library may have changed the state before the call
       that failed. */
    restore_gl_state(context);
    for (guint i = 0; i < job->n_targets; ++i) {
        Target* t = &job->targets[i];
        if (!t->pad->gl_output || !t->mapped) continue;
        gst_video_frame_unmap(&t->frame);
        /* Cleared so that sink_chain does not unmap the frame a second time from the streaming
           thread. */
        t->mapped = FALSE;
        /* The sync point is set after the render commands were issued, so a consumer that waits
           for it sees the finished picture. A failed frame is dropped and needs none. */
        if (job->status.error == NULL && job->unmappable == NULL) {
            GstGLSyncMeta* sync = gst_buffer_get_gl_sync_meta(t->out);
            if (sync != NULL) gst_gl_sync_meta_set_sync_point(sync, context);
        }
    }
}

/* ------------------------------------------------------------------------ */
/* Negotiation                                                               */

static GstCaps* fixate_src_caps(PamrixDewarp* self, GstCaps* caps) {
    /* Takes ownership of the caps and returns fixed ones. Only the first structure is kept, which
       is the peer's most preferred; the rest are alternatives. */
    caps = gst_caps_truncate(caps);
    caps = gst_caps_make_writable(caps);
    GstStructure* s = gst_caps_get_structure(caps, 0);
    /* A peer that takes widths from 1 to 1920 gets 1280, and one that takes at most 640 gets 640.
       Width and height are fixed independently of each other. */
    gst_structure_fixate_field_nearest_int(s, "width", DEFAULT_WIDTH);
    gst_structure_fixate_field_nearest_int(s, "height", DEFAULT_HEIGHT);
    if (gst_structure_has_field(s, "pixel-aspect-ratio"))
        gst_structure_fixate_field_nearest_fraction(s, "pixel-aspect-ratio", 1, 1);
    else
        gst_structure_set(s, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, NULL);
    const gint fps_n = GST_VIDEO_INFO_FPS_N(&self->in_info), fps_d = GST_VIDEO_INFO_FPS_D(&self->in_info);
    /* Chooses the rate nearest to the input's, as this element puts out one picture per input
       frame and does not convert rates. */
    if (gst_structure_has_field(s, "framerate"))
        gst_structure_fixate_field_nearest_fraction(s, "framerate", fps_n, fps_d);
    return gst_caps_fixate(caps);
}

static gboolean decide_pool(PamrixDewarp* self, PamrixViewPad* pad, GstCaps* caps) {
    GstQuery* query = gst_query_new_allocation(caps, TRUE);
    /* An unanswered query is not an error: the list of pools is then empty and the element makes
       its own. */
    if (!gst_pad_peer_query(GST_PAD(pad), query)) GST_DEBUG_OBJECT(pad, "the peer answered no allocation query");
    GstBufferPool* pool = NULL;
    guint size = (guint)GST_VIDEO_INFO_SIZE(&pad->info), min = 0, max = 0;
    if (gst_query_get_n_allocation_pools(query) > 0) {
        gst_query_parse_nth_allocation_pool(query, 0, &pool, &size, &min, &max);
        /* A downstream GL pool is used only if it belongs to this element's context, because the
           pad's framebuffer and the sync points live there. Any other pool is dropped and replaced
           below. */
        if (pool != NULL && pad->gl_output &&
            (!GST_IS_GL_BUFFER_POOL(pool) || GST_GL_BUFFER_POOL(pool)->context != self->context)) {
            g_clear_object(&pool);
        }
        /* The opposite case: output to system memory should not come from a pool of textures. */
        if (pool != NULL && !pad->gl_output && GST_IS_GL_BUFFER_POOL(pool)) g_clear_object(&pool);
    }
    gst_query_unref(query);
    if (pool == NULL) pool = pad->gl_output ? gst_gl_buffer_pool_new(self->context) : gst_video_buffer_pool_new();
    /* The peer may propose less than a frame needs, so the frame's own size is the lower limit. */
    size = MAX(size, (guint)GST_VIDEO_INFO_SIZE(&pad->info));
    GstStructure* config = gst_buffer_pool_get_config(pool);
    gst_buffer_pool_config_set_params(config, caps, size, MAX(min, 2u), max);
    gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_META);
    if (pad->gl_output) gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_GL_SYNC_META);
    /* The pool takes over the config here, so it is not freed in either case. */
    if (!gst_buffer_pool_set_config(pool, config) || !gst_buffer_pool_set_active(pool, TRUE)) {
        gst_object_unref(pool);
        return FALSE;
    }
    /* The old pool is given up only when the new one is active. When configuring fails, the pad
       still has the pool it had before. */
    if (pad->pool != NULL) {
        gst_buffer_pool_set_active(pad->pool, FALSE);
        gst_object_unref(pad->pool);
    }
    pad->pool = pool;
    return TRUE;
}

/* Caps and a buffer pool for a source pad: what the peer takes, GL memory
 * first, the size nearest 1280 x 720 when the peer leaves it open. */
static GstFlowReturn negotiate_pad(PamrixDewarp* self, PamrixViewPad* pad) {
    /* An open pad is not an error: sink_chain skips it, and it is negotiated once it has a peer. */
    if (!gst_pad_is_linked(GST_PAD(pad))) return GST_FLOW_NOT_LINKED;
    GstCaps* templ = gst_pad_get_pad_template_caps(GST_PAD(pad));
    GstCaps* filter = gst_caps_make_writable(templ);
    if (self->clip_control == NULL) {
        /* Counts down because removing a structure shifts the ones after it; counting up would
           skip the entry behind each removed one. */
        for (guint i = gst_caps_get_size(filter); i-- > 0;) {
            if (gst_caps_features_contains(gst_caps_get_features(filter, i), GST_CAPS_FEATURE_MEMORY_GL_MEMORY)) {
                gst_caps_remove_structure(filter, i);
            }
        }
    }
    /* Offers the input's frame rate, so that the peer's answer already respects it. */
    gst_caps_set_simple(filter, "framerate", GST_TYPE_FRACTION, GST_VIDEO_INFO_FPS_N(&self->in_info),
                        GST_VIDEO_INFO_FPS_D(&self->in_info), NULL);
    GstCaps* peer = gst_pad_peer_query_caps(GST_PAD(pad), filter);
    gst_caps_unref(filter);
    if (gst_caps_is_empty(peer)) {
        gst_caps_unref(peer);
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION,
                          ("%s: downstream takes neither GL memory RGBA nor system memory BGRA", GST_PAD_NAME(pad)),
                          (NULL));
        return GST_FLOW_NOT_NEGOTIATED;
    }
    GstCaps* caps = fixate_src_caps(self, peer);
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, caps)) {
        gst_caps_unref(caps);
        return GST_FLOW_NOT_NEGOTIATED;
    }
    /* Stored before the caps are sent and the pool is chosen, since decide_pool reads both the
       info and gl_output from the pad. */
    pad->info = info;
    pad->gl_output = gst_caps_features_contains(gst_caps_get_features(caps, 0), GST_CAPS_FEATURE_MEMORY_GL_MEMORY);
    if (!gst_pad_push_event(GST_PAD(pad), gst_event_new_caps(caps))) {
        gst_caps_unref(caps);
        return GST_FLOW_NOT_NEGOTIATED;
    }
    const gboolean pooled = decide_pool(self, pad, caps);
    gst_caps_unref(caps);
    if (!pooled) {
        GST_ELEMENT_ERROR(self, RESOURCE, SETTINGS, ("%s: no buffer pool for the output", GST_PAD_NAME(pad)), (NULL));
        return GST_FLOW_NOT_NEGOTIATED;
    }
    /* Set only after caps and pool both succeeded. While it is FALSE, forward_event holds back
       segments from this pad and sink_chain tries the negotiation again. */
    pad->negotiated = TRUE;
    /* The segment follows the caps; pads that joined later get it now. */
    GstEvent* segment = gst_pad_get_sticky_event(GST_PAD(pad), GST_EVENT_SEGMENT, 0);
    /* A pad that already has a segment needs no other one. Otherwise the input's current segment
       is sent, and pushing it hands over the reference; without a segment, downstream could not
       place the buffers in time. */
    if (segment != NULL) {
        gst_event_unref(segment);
    } else if ((segment = gst_pad_get_sticky_event(self->sinkpad, GST_EVENT_SEGMENT, 0)) != NULL) {
        gst_pad_push_event(GST_PAD(pad), segment);
    }
    return GST_FLOW_OK;
}

/* Sets up the library's stream for the current caps and layout; FALSE after
 * posting an element error. */
static gboolean setup_stream(PamrixDewarp* self) {
    GST_OBJECT_LOCK(self);
    /* The property wins over the layout from the tags. The string is copied under the lock because
       another thread may replace either one while the setup runs. */
    gchar* layout = g_strdup(self->layout_property != NULL ? self->layout_property : self->tag_layout);
    GST_OBJECT_UNLOCK(self);
    if (layout == NULL) {
        GST_ELEMENT_ERROR(self, STREAM, FORMAT,
                          ("no layout info string: set the property layout, or play a recording that carries the tag "
                           "pamrix_layout"),
                          (NULL));
        return FALSE;
    }
    if (!ensure_gl_context(self)) {
        g_free(layout);
        return FALSE;
    }
    /* The job can live on the stack because gst_gl_context_thread_add returns only after the
       function has run on the GL thread. */
    SetupJob job = {self,
                    layout,
                    GST_VIDEO_INFO_FORMAT(&self->in_info) == GST_VIDEO_FORMAT_I420 ? ZELVO_PAMRIX_FORMAT_I420
                                                                                   : ZELVO_PAMRIX_FORMAT_BGRA,
                    GST_VIDEO_INFO_WIDTH(&self->in_info),
                    GST_VIDEO_INFO_HEIGHT(&self->in_info),
                    library_color_matrix(&GST_VIDEO_INFO_COLORIMETRY(&self->in_info)),
                    GST_VIDEO_INFO_COLORIMETRY(&self->in_info).range == GST_VIDEO_COLOR_RANGE_0_255,
                    src_pads_ref(self),
                    {NULL, FALSE}};
    gst_gl_context_thread_add(self->context, gl_setup, &job);
    g_ptr_array_unref(job.pads);
    g_free(layout);
    if (job.status.error != NULL) {
        if (job.status.layout_rejected) {
            GST_ELEMENT_ERROR(self, STREAM, FORMAT, ("%s", job.status.error), (NULL));
        } else {
            GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("%s", job.status.error), (NULL));
        }
        g_free(job.status.error);
        return FALSE;
    }
    /* Cleared only on success, so that after a failure the next buffer tries again instead of
       rendering with a stream that was not set up. */
    self->setup_needed = FALSE;
    return TRUE;
}

static gboolean handle_caps(PamrixDewarp* self, GstCaps* caps) {
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, caps)) {
        gchar* text = gst_caps_to_string(caps);
        GST_ELEMENT_ERROR(self, STREAM, FORMAT, ("caps the element cannot read: %s", text), (NULL));
        g_free(text);
        return FALSE;
    }
    const GstVideoFormat format = GST_VIDEO_INFO_FORMAT(&info);
    if (format != GST_VIDEO_FORMAT_I420 && format != GST_VIDEO_FORMAT_BGRA) {
        GST_ELEMENT_ERROR(self, STREAM, FORMAT,
                          ("unsupported format %s: the library takes I420 or BGRA", gst_video_format_to_string(format)),
                          (NULL));
        return FALSE;
    }
    /* Needed before the pads are negotiated: negotiate_pad looks at clip_control to decide whether
       to offer GL memory, and decide_pool needs the context for its pool. */
    if (!ensure_gl_context(self)) return FALSE;
    self->in_info = info;
    self->have_caps = TRUE;
    self->setup_needed = TRUE;
    GST_OBJECT_LOCK(self);
    const gboolean layout_known = self->layout_property != NULL || self->tag_layout != NULL;
    GST_OBJECT_UNLOCK(self);
    /* Tags may arrive after the caps, so a missing layout is no error yet. setup_needed stays set
       and sink_chain then makes the setup, or reports the missing layout, with the first buffer. */
    if (layout_known && !setup_stream(self)) return FALSE;
    GPtrArray* pads = src_pads_ref(self);
    gboolean ok = TRUE;
    for (guint i = 0; i < pads->len && ok; ++i) {
        PamrixViewPad* pad = g_ptr_array_index(pads, i);
        const GstFlowReturn r = negotiate_pad(self, pad);
        /* A pad without a peer does not make the input's caps fail; any other failure ends the
           loop and refuses the caps. */
        ok = r == GST_FLOW_OK || r == GST_FLOW_NOT_LINKED;
    }
    g_ptr_array_unref(pads);
    return ok;
}

/* ------------------------------------------------------------------------ */
/* Data flow                                                                 */

static void handle_tags(PamrixDewarp* self, GstEvent* event) {
    GstTagList* tags = NULL;
    gst_event_parse_tag(event, &tags);
    const gchar* codec = NULL;
    /* The codec decides which header post_metadata writes and which extract function it calls. A
       name that matches neither pair, or a tag list without a codec, keeps the previous choice. */
    if (gst_tag_list_peek_string_index(tags, GST_TAG_VIDEO_CODEC, 0, &codec) && codec != NULL) {
        if (strstr(codec, "H.265") != NULL || strstr(codec, "HEVC") != NULL)
            self->h265 = TRUE;
        else if (strstr(codec, "H.264") != NULL || strstr(codec, "AVC") != NULL)
            self->h265 = FALSE;
    }
    gchar* layout = pamrix_layout_from_tags(tags);
    if (layout == NULL) return;
    GST_OBJECT_LOCK(self);
    /* A repeated tag with the same text is ignored, so it does not cause a new setup of the
       stream. On a change the string moves into tag_layout, and the NULL left behind makes the
       g_free below harmless. */
    if (g_strcmp0(layout, self->tag_layout) != 0) {
        g_free(self->tag_layout);
        self->tag_layout = layout;
        layout = NULL;
        /* A layout set as property takes precedence, so a new tag changes nothing in the stream
           then; the tag is still kept for when the property is cleared. */
        if (self->layout_property == NULL) self->setup_needed = TRUE;
    }
    GST_OBJECT_UNLOCK(self);
    g_free(layout);
}

static gboolean forward_event(PamrixDewarp* self, GstEvent* event) {
    GPtrArray* pads = src_pads_ref(self);
    gboolean ok = TRUE;
    for (guint i = 0; i < pads->len; ++i) {
        PamrixViewPad* pad = g_ptr_array_index(pads, i);
        /* A pad gets the segment after its caps (see negotiate_pad). */
        if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT && !pad->negotiated) continue;
        /* The push stands before "&& ok" so that it happens for each pad even after one has
           refused. Every push consumes a reference, hence the extra one taken here and the final
           unref of the original. */
        ok = gst_pad_push_event(GST_PAD(pad), gst_event_ref(event)) && ok;
    }
    g_ptr_array_unref(pads);
    gst_event_unref(event);
    return ok;
}

static gboolean sink_event(GstPad* pad, GstObject* parent, GstEvent* event) {
    PamrixDewarp* self = PAMRIX_DEWARP(parent);
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_CAPS: {
        GstCaps* caps = NULL;
        gst_event_parse_caps(event, &caps);
        /* Input caps are not forwarded, because the output has another format and size;
           negotiate_pad sends each pad caps of its own. */
        const gboolean ok = handle_caps(self, caps);
        gst_event_unref(event);
        return ok;
    }
    case GST_EVENT_TAG: handle_tags(self, event); break;
    /* Kept for post_metadata, which converts timestamps to stream and running time with it. The
       event is still forwarded. */
    case GST_EVENT_SEGMENT: gst_event_copy_segment(event, &self->segment); break;
    case GST_EVENT_STREAM_START: self->frame_count = 0; break;
    case GST_EVENT_FLUSH_STOP:
        /* Forgets the flow returns from before the flush, which would otherwise go on counting as
           results of the pads. */
        gst_flow_combiner_reset(self->flow_combiner);
        gst_segment_init(&self->segment, GST_FORMAT_TIME);
        break;
    default: break;
    }
    (void)pad;
    return forward_event(self, event);
}

/* Caps and accept-caps from the pad's template: the two sides are not linked
 * by caps. */
static gboolean template_caps_query(GstPad* pad, GstQuery* query) {
    GstCaps* templ = gst_pad_get_pad_template_caps(pad);
    if (GST_QUERY_TYPE(query) == GST_QUERY_CAPS) {
        GstCaps* filter = NULL;
        gst_query_parse_caps(query, &filter);
        /* The filter goes first with GST_CAPS_INTERSECT_FIRST, so the result keeps the asking
           side's order of preference. */
        GstCaps* result =
            filter != NULL ? gst_caps_intersect_full(filter, templ, GST_CAPS_INTERSECT_FIRST) : gst_caps_ref(templ);
        gst_query_set_caps_result(query, result);
        gst_caps_unref(result);
    } else {
        GstCaps* caps = NULL;
        gst_query_parse_accept_caps(query, &caps);
        gboolean accepted = gst_caps_is_subset(caps, templ);
        /* Other raw formats in system memory reach the caps handler, which
         * names what the library takes in an element error. */
        if (!accepted && GST_PAD_IS_SINK(pad) && gst_caps_get_size(caps) == 1) {
            accepted =
                gst_structure_has_name(gst_caps_get_structure(caps, 0), "video/x-raw") &&
                gst_caps_features_is_equal(gst_caps_get_features(caps, 0), GST_CAPS_FEATURES_MEMORY_SYSTEM_MEMORY);
        }
        gst_query_set_accept_caps_result(query, accepted);
    }
    gst_caps_unref(templ);
    return TRUE;
}

static gboolean sink_query(GstPad* pad, GstObject* parent, GstQuery* query) {
    PamrixDewarp* self = PAMRIX_DEWARP(parent);
    /* When neither display nor context can answer, the query goes on to the default handler at the
       end of the function. */
    if (GST_QUERY_TYPE(query) == GST_QUERY_CONTEXT && handle_context_query(self, query)) return TRUE;
    if (GST_QUERY_TYPE(query) == GST_QUERY_CAPS || GST_QUERY_TYPE(query) == GST_QUERY_ACCEPT_CAPS) {
        return template_caps_query(pad, query);
    }
    if (GST_QUERY_TYPE(query) == GST_QUERY_ALLOCATION) {
        /* Frames are copied into the library's buffers: any system memory will do. */
        gst_query_add_allocation_meta(query, GST_VIDEO_META_API_TYPE, NULL);
        return TRUE;
    }
    return gst_pad_query_default(pad, parent, query);
}

typedef zelvo_pamrix_result (*ExtractMetadata)(const uint8_t*, int32_t, char*, int32_t, uint32_t*, char*, int32_t,
                                               uint32_t*);

static gboolean same_sei(const GstVideoSEIUserDataUnregisteredMeta* a, const GstVideoSEIUserDataUnregisteredMeta* b) {
    /* The sizes are compared first, so the last memcmp never reads past the shorter message. */
    return a->size == b->size && memcmp(a->uuid, b->uuid, 16) == 0 && memcmp(a->data, b->data, a->size) == 0;
}

/* The camera's records in the buffer's user-data SEI messages (each message
 * once, should a parser or decoder have attached it twice) as element
 * messages "pamrix-metadata". */
static void post_metadata(PamrixDewarp* self, GstBuffer* buffer, guint64 frame) {
    const ExtractMetadata extract =
        self->h265 ? zelvo_pamrix_extract_metadata_from_H265 : zelvo_pamrix_extract_metadata_from_H264;
    gpointer state = NULL;
    GstMeta* meta;
    while ((meta = gst_buffer_iterate_meta_filtered(buffer, &state,
                                                    GST_VIDEO_SEI_USER_DATA_UNREGISTERED_META_API_TYPE)) != NULL) {
        const GstVideoSEIUserDataUnregisteredMeta* sei = (const GstVideoSEIUserDataUnregisteredMeta*)meta;
        gboolean repeated = FALSE;
        gpointer earlier_state = NULL;
        GstMeta* earlier;
        /* The inner walk ends when it reaches the current message, so each one is compared only
           with those before it. Of the messages A, B, A the third is skipped and the first two are
           reported. */
        while (!repeated && (earlier = gst_buffer_iterate_meta_filtered(
                                 buffer, &earlier_state, GST_VIDEO_SEI_USER_DATA_UNREGISTERED_META_API_TYPE)) != meta) {
            repeated = same_sei((const GstVideoSEIUserDataUnregisteredMeta*)earlier, sei);
        }
        /* The library takes the unit's length as a signed 32-bit number. Escaping adds at most one
           byte per two payload bytes, so half the limit can grow to about three quarters of it and
           still fits. */
        if (repeated || sei->size > G_MAXINT32 / 2) continue;
        GByteArray* unit = self->sei_unit;
        pamrix_sei_nal_unit_into(unit, sei->uuid, sei->data, sei->size, self->h265);
        uint32_t length1491 = 0, length1490 = 0;
        zelvo_pamrix_result r;
        /* The first try uses the buffers as they are. When a value does not fit, both grow to at
           least the reported length plus its NUL and the call is repeated. They never shrink, so
           later frames with values of that size need one call. */
        while ((r = extract(unit->data, (int32_t)unit->len, (char*)self->value1491->data, (int32_t)self->value1491->len,
                            &length1491, (char*)self->value1490->data, (int32_t)self->value1490->len, &length1490)) ==
               ZELVO_PAMRIX_BUFFER_TOO_SMALL) {
            g_byte_array_set_size(self->value1491, MAX(self->value1491->len, length1491 + 1));
            g_byte_array_set_size(self->value1490, MAX(self->value1490->len, length1490 + 1));
        }
        if (r != ZELVO_PAMRIX_SUCCESS) {
            GST_WARNING_OBJECT(self,
                               "frame %" G_GUINT64_FORMAT ": a camera metadata packet the library rejects (result %u)",
                               frame, r);
            /* A bad packet costs only its own record; the remaining messages and the picture go
               on. */
            continue;
        }
        if (length1491 == 0 && length1490 == 0) continue; /* user data of another kind */
        const GstClockTime pts = GST_BUFFER_PTS(buffer);
        const GstClockTime stream_time = gst_segment_to_stream_time(&self->segment, GST_FORMAT_TIME, pts);
        const GstClockTime running_time = gst_segment_to_running_time(&self->segment, GST_FORMAT_TIME, pts);
        /* The record needs a number, so a time that cannot be converted is written as 0. The
           stream-time field of the message still carries the invalid value, so a receiver can tell
           the two apart. */
        const gdouble seconds = GST_CLOCK_TIME_IS_VALID(stream_time) ? (gdouble)stream_time / GST_SECOND : 0.0;
        pamrix_metadata_json_into(self->record, frame, seconds, self->value1491->data, length1491,
                                  self->value1490->data, length1490);
        /* Copied because the scratch arrays are overwritten by the next record, while the message
           is read later by the application's thread. The lengths leave out the trailing NUL. */
        GstBuffer* tag1491 = gst_buffer_new_memdup(self->value1491->data, length1491);
        GstBuffer* tag1490 = gst_buffer_new_memdup(self->value1490->data, length1490);
        GstStructure* s = gst_structure_new(
            "pamrix-metadata", "frame", G_TYPE_UINT64, frame, "timestamp", G_TYPE_UINT64, pts, "stream-time",
            G_TYPE_UINT64, stream_time, "running-time", G_TYPE_UINT64, running_time, "tag1491", GST_TYPE_BUFFER,
            tag1491, "tag1490", GST_TYPE_BUFFER, tag1490, "record", G_TYPE_STRING, self->record->str, NULL);
        /* The structure holds its own references, so the local ones are dropped. */
        gst_buffer_unref(tag1491);
        gst_buffer_unref(tag1490);
        gst_element_post_message(GST_ELEMENT(self), gst_message_new_element(GST_OBJECT(self), s));
    }
}

static GstFlowReturn sink_chain(GstPad* sinkpad, GstObject* parent, GstBuffer* buffer) {
    PamrixDewarp* self = PAMRIX_DEWARP(parent);
    (void)sinkpad;
    if (!self->have_caps) {
        gst_buffer_unref(buffer);
        return GST_FLOW_NOT_NEGOTIATED;
    }
    /* Metadata is posted before anything that may refuse the frame, so a frame without a linked
       output still delivers its records. Numbering starts at 0 and counts each buffer received
       after caps. */
    post_metadata(self, buffer, self->frame_count++);
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    /* Applies values from attached controllers for this timestamp before the settings are read
       below, so an animated pan takes effect on the very frame it is meant for. */
    if (GST_CLOCK_TIME_IS_VALID(pts)) gst_object_sync_values(GST_OBJECT(self), pts);
    /* The frame's pads, in an array kept from frame to frame. */
    GPtrArray* pads = self->frame_pads;
    src_pads_fill(self, pads);
    if (GST_CLOCK_TIME_IS_VALID(pts)) {
        for (guint i = 0; i < pads->len; ++i) gst_object_sync_values(GST_OBJECT(g_ptr_array_index(pads, i)), pts);
    }
    GstFlowReturn ret = GST_FLOW_OK;
    /* Reached when the caps came before the layout, or when the layout was changed since the last
       frame. The error message has been posted by setup_stream. */
    if (self->setup_needed && !setup_stream(self)) {
        ret = GST_FLOW_NOT_NEGOTIATED;
        goto done;
    }

    /* On the stack, since it is needed for this frame only; the minimum of 1 avoids an array of
       length zero. Entries 0 to n - 1 are valid. */
    Target* targets = g_newa(Target, pads->len > 0 ? pads->len : 1);
    guint n = 0;
    for (guint i = 0; i < pads->len; ++i) {
        PamrixViewPad* pad = g_ptr_array_index(pads, i);
        GstFlowReturn r = GST_FLOW_OK;
        /* gst_pad_check_reconfigure also clears the pad's flag, so one request from downstream
           leads to one negotiation. */
        if (!pad->negotiated || gst_pad_check_reconfigure(GST_PAD(pad))) r = negotiate_pad(self, pad);
        if (r == GST_FLOW_NOT_LINKED) {
            /* The combiner is told about the open pad, so that it can report "not linked" when
               none of the pads has a peer. */
            gst_flow_combiner_update_pad_flow(self->flow_combiner, GST_PAD(pad), r);
            continue;
        }
        if (r != GST_FLOW_OK) {
            ret = r;
            break;
        }
        GstBuffer* out = NULL;
        r = gst_buffer_pool_acquire_buffer(pad->pool, &out, NULL);
        if (r != GST_FLOW_OK) {
            ret = r;
            break;
        }
        Target* t = &targets[n];
        t->pad = pad;
        t->out = out;
        t->mapped = FALSE;
        pamrix_view_pad_read_settings(pad, &t->settings, &t->cookie);
        /* System memory is mapped here on the streaming thread, while GL memory waits for
           gl_frame. The settings were read just before, so rendering uses this snapshot even if a
           property changes meanwhile. */
        if (!pad->gl_output && !(t->mapped = gst_video_frame_map(&t->frame, &pad->info, out, GST_MAP_WRITE))) {
            /* This entry is not counted in n yet, so the cleanup loop below would miss its buffer;
               it is dropped here. */
            gst_buffer_unref(out);
            GST_ELEMENT_ERROR(self, RESOURCE, WRITE, ("%s: cannot map the output buffer", GST_PAD_NAME(pad)), (NULL));
            ret = GST_FLOW_ERROR;
            break;
        }
        /* Counted only when the entry is complete, which lets the loop at the end release exactly
           what was acquired, also after a break. */
        ++n;
    }
    if (ret == GST_FLOW_OK) {
        GstVideoFrame in;
        if (!gst_video_frame_map(&in, &self->in_info, buffer, GST_MAP_READ)) {
            GST_ELEMENT_ERROR(self, STREAM, DECODE, ("cannot map the input frame"), (NULL));
            ret = GST_FLOW_ERROR;
        } else {
            GST_OBJECT_LOCK(self);
            /* The corrections are copied under the lock, as property setters on other threads may
               change them while the GL thread works. */
            FrameJob job = {self, &in, targets, n, self->corrections, {NULL, FALSE}, NULL};
            GST_OBJECT_UNLOCK(self);
            /* Returns when all views are rendered, so the input can be unmapped right after and
               the job can live on the stack. */
            gst_gl_context_thread_add(self->context, gl_frame, &job);
            gst_video_frame_unmap(&in);
            if (job.unmappable != NULL) {
                GST_ELEMENT_ERROR(self, RESOURCE, WRITE,
                                  ("%s: cannot map the output buffer", GST_PAD_NAME(job.unmappable)), (NULL));
                g_free(job.status.error);
                ret = GST_FLOW_ERROR;
            } else if (job.status.error != NULL) {
                GST_ELEMENT_ERROR(self, LIBRARY, FAILED, ("%s", job.status.error), (NULL));
                g_free(job.status.error);
                ret = GST_FLOW_ERROR;
            }
        }
    }
    for (guint i = 0; i < n; ++i) {
        Target* t = &targets[i];
        GstBuffer* out = t->out;
        if (t->mapped) gst_video_frame_unmap(&t->frame);
        /* After a failure the acquired buffers go back without being pushed. This also covers a
           push that ended the flow: the outputs of the pads after it are dropped. */
        if (ret != GST_FLOW_OK) {
            gst_buffer_unref(out);
            continue;
        }
        /* The buffers come from a pool and start without timestamps. The input's are copied, so
           that each view keeps the frame's place in time. */
        GST_BUFFER_PTS(out) = GST_BUFFER_PTS(buffer);
        GST_BUFFER_DTS(out) = GST_BUFFER_DTS(buffer);
        GST_BUFFER_DURATION(out) = GST_BUFFER_DURATION(buffer);
        const GstFlowReturn r = gst_pad_push(GST_PAD(t->pad), out);
        /* Makes the next frame negotiate this pad again, instead of pushing the refused caps
           forever. */
        if (r == GST_FLOW_NOT_NEGOTIATED) t->pad->negotiated = FALSE;
        /* The combined result counts, not the pad's own: one view whose downstream has ended or is
           unlinked does not stop the others. */
        ret = gst_flow_combiner_update_pad_flow(self->flow_combiner, GST_PAD(t->pad), r);
    }
    /* All pads were skipped as unlinked, which upstream should learn. An element without source
       pads returns OK and goes on posting metadata. */
    if (ret == GST_FLOW_OK && n == 0 && pads->len > 0) ret = GST_FLOW_NOT_LINKED;
done:
    /* Drops the references now rather than at the next frame, so that a pad released in between is
       not kept alive by this array. */
    g_ptr_array_set_size(pads, 0);
    gst_buffer_unref(buffer);
    return ret;
}

static gboolean src_query(GstPad* pad, GstObject* parent, GstQuery* query) {
    PamrixDewarp* self = PAMRIX_DEWARP(parent);
    if (GST_QUERY_TYPE(query) == GST_QUERY_CONTEXT) return handle_context_query(self, query);
    if (GST_QUERY_TYPE(query) == GST_QUERY_CAPS || GST_QUERY_TYPE(query) == GST_QUERY_ACCEPT_CAPS) {
        return template_caps_query(pad, query);
    }
    return gst_pad_query_default(pad, parent, query);
}

static gboolean handle_navigation(PamrixDewarp* self, PamrixViewPad* pad, GstEvent* event);

static gboolean src_event(GstPad* pad, GstObject* parent, GstEvent* event) {
    PamrixDewarp* self = PAMRIX_DEWARP(parent);
    /* Navigation events used for steering end here. The others, such as a move without a button
       held, go on upstream through the default handler. */
    if (GST_EVENT_TYPE(event) == GST_EVENT_NAVIGATION && handle_navigation(self, PAMRIX_VIEW_PAD(pad), event)) {
        gst_event_unref(event);
        return TRUE;
    }
    return gst_pad_event_default(pad, parent, event);
}

/* ------------------------------------------------------------------------ */
/* Conversions and navigation                                                */

#define RAD_TO_DEG(r) ((gdouble)(r)*180.0 / G_PI)
/* Zoom change per wheel step, on the scale from 0 to 1: twenty steps cover the whole range. */
#define ZOOM_STEP 0.05

static gdouble signed_angle(gdouble radians) {
    /* Brings an angle into the range above -pi up to and including pi. 4.712 (270 degrees) becomes
       -1.571, and -pi becomes pi. For differences this yields the shorter way round: from 350 to
       10 degrees is +20, not -340. */
    radians = fmod(radians, 2.0 * G_PI);
    if (radians > G_PI) radians -= 2.0 * G_PI;
    if (radians <= -G_PI) radians += 2.0 * G_PI;
    return radians;
}

typedef enum {
    CONVERT_VIEW_TO_DIRECTION,
    CONVERT_DIRECTION_TO_VIEW,
    CONVERT_VIEW_TO_MOSAIC,
    CONVERT_MOSAIC_TO_VIEW,
    NAVIGATE_PRESS,
    NAVIGATE_MOVE,
    NAVIGATE_RELEASE,
    NAVIGATE_SCROLL,
} PadJobKind;

typedef struct {
    PamrixDewarp* self;
    PamrixViewPad* pad;
    PadJobKind kind;
    /* For conversions from a direction these are degrees; in the other jobs they are positions in
       pixels, of the view or of the mosaic. */
    gdouble a, b; /* pixel x, y, or pan, tilt (degrees) */
    gdouble step; /* scroll: the wheel's vertical step */
    /* Stays NULL when there is no answer; otherwise it belongs to the caller of the action signal. */
    GstStructure* result;
    gboolean moved; /* navigation changed the pose */
    /* Both input and output: zoom is loaded from the pad before the job, and all three are written
       back to the pad's settings when moved is TRUE. */
    gdouble pan, tilt, zoom;
} PadJob;

/* The view of a pad at its pose, ready for conversions: FALSE when the pad
 * has no view yet (no frame rendered) or the pose cannot be applied. */
static gboolean view_at_pose(PadJob* job) {
    PamrixViewPad* pad = job->pad;
    if (pad->view_id == 0) return FALSE;
    PamrixViewSettings settings;
    guint cookie;
    pamrix_view_pad_read_settings(pad, &settings, &cookie);
    /* The kind was changed but no frame has been rendered since, so the library's view is still
       the old one and would give answers for the wrong projection. */
    if (settings.kind != pad->view_kind) return FALSE;
    /* A pose set since the last frame is applied first, so that the answer fits the current
       properties and not the picture rendered before. Unlike prepare_view, this path does not send
       the letterbox colour. */
    if (pad->applied_cookie != cookie && settings.steered) {
        /* apply_pose needs only the element and a place for an error, so the rest of the job is
           empty. The text is freed unread because a failed conversion is reported just as a
           missing answer. */
        FrameJob frame = {job->self,     NULL, NULL, 0, {FALSE, FALSE, PAMRIX_CORRIDOR_MODE_LAYOUT, FALSE, 0.0},
                          {NULL, FALSE}, NULL};
        const gboolean ok = apply_pose(&frame, pad->view_id, &settings);
        g_free(frame.status.error);
        if (!ok) return FALSE;
        pad->applied_cookie = cookie;
    }
    return TRUE;
}

static gboolean direction_at(gint32 view, gint x, gint y, float* pan, float* tilt) {
    return zelvo_pamrix_view_to_spherical(view, x, y, pan, tilt) == ZELVO_PAMRIX_SUCCESS;
}

/* Turns the view until the direction (radians) lies under pixel (x, y): a
 * pan turns every direction by the same angle and a tilt those near the
 * pixel by about the same angle, so a few corrections by the remaining
 * difference converge; where the library holds the view in its limits, the
 * point stops following. */
static void place_direction(PadJob* job, float pan, float tilt, gint x, gint y) {
    const gint32 view = job->pad->view_id;
    const gboolean immersive = job->pad->view_kind == PAMRIX_VIEW_KIND_IMMERSIVE;
    for (guint i = 0; i < 12; ++i) {
        float view_pan = 0, view_tilt = 0, under_pan = 0, under_tilt = 0;
        if (zelvo_pamrix_get_view_angle(view, &view_pan, &view_tilt) != ZELVO_PAMRIX_SUCCESS ||
            !direction_at(view, x, y, &under_pan, &under_tilt)) {
            break;
        }
        /* If the grabbed direction has pan 30 degrees, the pixel now shows 25 and the view stands
           at 10, the difference of 5 moves the view to 15. The next round measures what is left. */
        const gdouble d_pan = signed_angle((gdouble)pan - under_pan);
        /* The Mercator panorama has no tilt to steer, so a vertical difference is ignored there;
           otherwise the loop would chase a value it cannot change. */
        const gdouble d_tilt = immersive ? signed_angle((gdouble)tilt - under_tilt) : 0.0;
        if (fabs(d_pan) < 1e-6 && fabs(d_tilt) < 1e-6) break;
        const float new_pan = (float)signed_angle(view_pan + d_pan), new_tilt = (float)signed_angle(view_tilt + d_tilt);
        if (zelvo_pamrix_set_view_pose(view, new_pan, immersive ? new_tilt : 0.0f, (float)job->zoom) !=
            ZELVO_PAMRIX_SUCCESS)
            break;
        float after_pan = 0, after_tilt = 0;
        if (zelvo_pamrix_get_view_angle(view, &after_pan, &after_tilt) != ZELVO_PAMRIX_SUCCESS ||
            (after_pan == view_pan && after_tilt == view_tilt)) {
            break;
        }
    }
    /* The pose is read back from the library rather than taken from the last request, since the
       library may have limited it. The properties then show where the view really is. */
    float view_pan = 0, view_tilt = 0;
    if (zelvo_pamrix_get_view_angle(view, &view_pan, &view_tilt) == ZELVO_PAMRIX_SUCCESS) {
        job->moved = TRUE;
        job->pan = RAD_TO_DEG(view_pan);
        job->tilt = immersive ? RAD_TO_DEG(signed_angle(view_tilt)) : 0.0;
    }
}

static void gl_pad_job_at_pose(PadJob* job);

static void gl_pad_job(GstGLContext* context, gpointer data) {
    PadJob* job = data;
    (void)context;
    PamrixViewSettings settings;
    guint cookie;
    pamrix_view_pad_read_settings(job->pad, &settings, &cookie);
    /* Loaded before the job because place_direction passes a zoom with each pose; a plain drag
       would otherwise reset it to 0. */
    job->zoom = settings.zoom;
    if (!view_at_pose(job)) return;
    gl_pad_job_at_pose(job);
    if (job->moved) {
        /* The view holds the pose now: the properties say so, and the next
         * frame finds it applied. */
        pamrix_view_pad_set_pose(job->pad, job->pan, job->tilt, job->zoom);
        /* Storing the pose changes the pad's settings, so they are read again to get the cookie
           that belongs to them. Marking that one as applied spares the next frame from sending the
           same pose. */
        pamrix_view_pad_read_settings(job->pad, &settings, &cookie);
        job->pad->applied_cookie = cookie;
    }
}

static void gl_pad_job_at_pose(PadJob* job) {
    PamrixViewPad* pad = job->pad;
    const gint32 view = pad->view_id;
    /* Rounds down instead of towards zero: -0.4 becomes -1, which lies outside the view, where a
       plain cast would give the edge pixel 0. */
    const gint x = (gint)floor(job->a), y = (gint)floor(job->b);
    float pan = 0, tilt = 0;
    int32_t ix = 0, iy = 0;
    switch (job->kind) {
    case CONVERT_VIEW_TO_DIRECTION:
        if (direction_at(view, x, y, &pan, &tilt)) {
            job->result = gst_structure_new("direction", "pan", G_TYPE_DOUBLE, RAD_TO_DEG(pan), "tilt", G_TYPE_DOUBLE,
                                            RAD_TO_DEG(signed_angle(tilt)), NULL);
        }
        break;
    case CONVERT_DIRECTION_TO_VIEW:
        if (zelvo_pamrix_spherical_to_view(view, DEG_TO_RAD(job->a), DEG_TO_RAD(job->b), &ix, &iy) ==
            ZELVO_PAMRIX_SUCCESS) {
            job->result = gst_structure_new("view-position", "x", G_TYPE_INT, ix, "y", G_TYPE_INT, iy, NULL);
        }
        break;
    case CONVERT_VIEW_TO_MOSAIC:
        if (zelvo_pamrix_gl_view_to_mosaic_pos(view, x, y, &ix, &iy) == ZELVO_PAMRIX_SUCCESS) {
            job->result = gst_structure_new("mosaic-position", "x", G_TYPE_INT, ix, "y", G_TYPE_INT, iy, NULL);
        }
        break;
    case CONVERT_MOSAIC_TO_VIEW:
        /* The order of arguments differs from the call above: the results come first here and the
           mosaic position last. */
        if (zelvo_pamrix_gl_mosaic_pos_to_view(view, &ix, &iy, x, y) == ZELVO_PAMRIX_SUCCESS) {
            job->result = gst_structure_new("view-position", "x", G_TYPE_INT, ix, "y", G_TYPE_INT, iy, NULL);
        }
        break;
    case NAVIGATE_PRESS:
        /* Remembers the direction under the cursor for the moves that follow. A press in a place
           without a direction, or in the 270 view, leaves grab_valid FALSE, so that the drag has
           no effect. */
        pad->grab_valid =
            pad->view_kind != PAMRIX_VIEW_KIND_270 && direction_at(view, x, y, &pad->grab_pan, &pad->grab_tilt);
        break;
    case NAVIGATE_MOVE:
        /* The cursor may leave the window during a drag, where no direction can be read. Clamping
           the position to the edge, at most 1279 for a width of 1280, keeps the view following. */
        if (pad->grab_valid)
            place_direction(job, pad->grab_pan, pad->grab_tilt, CLAMP(x, 0, pad->view_width - 1),
                            CLAMP(y, 0, pad->view_height - 1));
        break;
    case NAVIGATE_RELEASE: pad->grab_valid = FALSE; break;
    case NAVIGATE_SCROLL: {
        if (pad->view_kind != PAMRIX_VIEW_KIND_IMMERSIVE || job->step == 0.0) break;
        /* Zoom about the cursor: the direction under it goes back there. */
        const gboolean under = direction_at(view, x, y, &pan, &tilt);
        float view_pan = 0, view_tilt = 0;
        if (zelvo_pamrix_get_view_angle(view, &view_pan, &view_tilt) != ZELVO_PAMRIX_SUCCESS) break;
        /* From 0.2 one step up gives 0.25. The result is held between 0 and 1, and place_direction
           uses it, so it has to be set before that call. */
        job->zoom = CLAMP(job->zoom + ZOOM_STEP * job->step, 0.0, 1.0);
        if (zelvo_pamrix_set_view_pose(view, view_pan, view_tilt, (float)job->zoom) != ZELVO_PAMRIX_SUCCESS) break;
        job->moved = TRUE;
        job->pan = RAD_TO_DEG(view_pan);
        job->tilt = RAD_TO_DEG(signed_angle(view_tilt));
        /* When the cursor is over a band without picture, there is no direction to keep, and the
           zoom alone applies with the old pan and tilt. */
        if (under) place_direction(job, pan, tilt, x, y);
        break;
    }
    }
}

/* Runs a job on a pad's view on GL's thread, where every call on the
 * library's context is made: it is serialised with the frames. */
static void run_pad_job(PamrixDewarp* self, PadJob* job) {
    GST_OBJECT_LOCK(self);
    /* The extra reference keeps the context alive if stop clears the element's pointer before the
       job has run. The lock cannot be held while waiting, because the GL thread takes it too when
       it reads or sets element state. */
    GstGLContext* context = self->context != NULL ? gst_object_ref(self->context) : NULL;
    GST_OBJECT_UNLOCK(self);
    /* Before the first caps there is no context and no view. The job's result stays NULL, which
       the callers pass on as "no answer". */
    if (context == NULL) return;
    gst_gl_context_thread_add(context, gl_pad_job, job);
    gst_object_unref(context);
}

/* Mouse PTZ from the sink's navigation events: a drag with the first button
 * keeps the direction under the cursor, the wheel zooms about it. */
static gboolean handle_navigation(PamrixDewarp* self, PamrixViewPad* pad, GstEvent* event) {
    PadJob job = {self, pad, NAVIGATE_PRESS, 0.0, 0.0, 0.0, NULL, FALSE, 0.0, 0.0, 0.0};
    gint button = 0;
    gdouble dx = 0.0;
    switch (gst_navigation_event_get_type(event)) {
    case GST_NAVIGATION_EVENT_MOUSE_BUTTON_PRESS:
        /* Only the first button steers. FALSE passes the event on, so that other elements can use
           the remaining buttons. */
        if (!gst_navigation_event_parse_mouse_button_event(event, &button, &job.a, &job.b) || button != 1) return FALSE;
        job.kind = NAVIGATE_PRESS;
        break;
    case GST_NAVIGATION_EVENT_MOUSE_BUTTON_RELEASE:
        if (!gst_navigation_event_parse_mouse_button_event(event, &button, &job.a, &job.b) || button != 1) return FALSE;
        job.kind = NAVIGATE_RELEASE;
        break;
    case GST_NAVIGATION_EVENT_MOUSE_MOVE:
        /* Moves without a grab are refused here, which spares a round trip to the GL thread for
           each movement of an idle cursor. */
        if (!pad->grab_valid || !gst_navigation_event_parse_mouse_move_event(event, &job.a, &job.b)) return FALSE;
        job.kind = NAVIGATE_MOVE;
        break;
    case GST_NAVIGATION_EVENT_MOUSE_SCROLL:
        if (!gst_navigation_event_parse_mouse_scroll_event(event, &job.a, &job.b, &dx, &job.step)) return FALSE;
        job.kind = NAVIGATE_SCROLL;
        break;
    default: return FALSE;
    }
    run_pad_job(self, &job);
    /* The event counts as used even if the view could not follow, for example when it stands at
       its limit. */
    return TRUE;
}

static PamrixViewPad* pad_by_name(PamrixDewarp* self, const gchar* name) {
    GstPad* pad = gst_element_get_static_pad(GST_ELEMENT(self), name != NULL ? name : "src_0");
    /* The name comes from the application and may be that of the sink pad, which has no view; such
       a pad is treated as not found. */
    if (pad != NULL && !PAMRIX_IS_VIEW_PAD(pad)) g_clear_object(&pad);
    return pad != NULL ? PAMRIX_VIEW_PAD(pad) : NULL;
}

static GstStructure* convert(PamrixDewarp* self, const gchar* pad_name, PadJobKind kind, gdouble a, gdouble b) {
    PamrixViewPad* pad = pad_by_name(self, pad_name);
    if (pad == NULL) return NULL;
    /* The call waits for the GL thread, so it may take as long as the frame being rendered. The
       result passes to the caller, who has to free it. */
    PadJob job = {self, pad, kind, a, b, 0.0, NULL, FALSE, 0.0, 0.0, 0.0};
    run_pad_job(self, &job);
    gst_object_unref(pad);
    return job.result;
}

static GstStructure* view_to_direction(PamrixDewarp* self, const gchar* pad, gint x, gint y) {
    return convert(self, pad, CONVERT_VIEW_TO_DIRECTION, x, y);
}
static GstStructure* direction_to_view(PamrixDewarp* self, const gchar* pad, gdouble pan, gdouble tilt) {
    return convert(self, pad, CONVERT_DIRECTION_TO_VIEW, pan, tilt);
}
static GstStructure* view_to_mosaic(PamrixDewarp* self, const gchar* pad, gint x, gint y) {
    return convert(self, pad, CONVERT_VIEW_TO_MOSAIC, x, y);
}
static GstStructure* mosaic_to_view(PamrixDewarp* self, const gchar* pad, gint x, gint y) {
    return convert(self, pad, CONVERT_MOSAIC_TO_VIEW, x, y);
}

/* ------------------------------------------------------------------------ */
/* Pads and children                                                         */

static GstPad* request_new_pad(GstElement* element, GstPadTemplate* templ, const gchar* name, const GstCaps* caps) {
    PamrixDewarp* self = PAMRIX_DEWARP(element);
    (void)caps;
    guint index;
    GST_OBJECT_LOCK(self);
    if (name != NULL && sscanf(name, "src_%u", &index) == 1) {
        for (GList* l = element->srcpads; l != NULL; l = l->next) {
            /* Checked under the lock, since two pads of one name cannot exist in an element. The
               lock is released before the warning is logged. */
            if (g_strcmp0(GST_PAD_NAME(l->data), name) == 0) {
                GST_OBJECT_UNLOCK(self);
                GST_WARNING_OBJECT(self, "pad %s exists already", name);
                return NULL;
            }
        }
        /* Keeps automatic names clear of requested ones: after a request for src_5 the next
           unnamed pad is src_6. */
        self->next_pad_index = MAX(self->next_pad_index, index + 1);
    } else {
        index = self->next_pad_index++;
    }
    PamrixViewSettings first = self->first_view;
    GST_OBJECT_UNLOCK(self);
    gchar* pad_name = g_strdup_printf("src_%u", index);
    PamrixViewPad* pad =
        g_object_new(PAMRIX_TYPE_VIEW_PAD, "name", pad_name, "direction", GST_PAD_SRC, "template", templ, NULL);
    g_free(pad_name);
    /* Hands over the view properties set on the element before the pad existed. This comes before
       the pad is added, so no frame can see it with default settings. */
    if (index == 0) pad->settings = first;
    /* The functions are set before the pad becomes visible through gst_element_add_pad, because
       queries and events may arrive from then on. */
    gst_pad_set_query_function(GST_PAD(pad), src_query);
    gst_pad_set_event_function(GST_PAD(pad), src_event);
    gst_element_add_pad(element, GST_PAD(pad));
    /* A pad that joins a running stream starts it as the others did. */
    GstEvent* start = gst_pad_get_sticky_event(self->sinkpad, GST_EVENT_STREAM_START, 0);
    if (start != NULL) {
        /* Downstream has to receive stream-start before caps. Storing it as a sticky event is
           enough: it is sent along when negotiate_pad pushes the caps. */
        gst_pad_store_sticky_event(GST_PAD(pad), start);
        gst_event_unref(start);
    }
    gst_flow_combiner_add_pad(self->flow_combiner, GST_PAD(pad));
    gst_child_proxy_child_added(GST_CHILD_PROXY(self), G_OBJECT(pad), GST_OBJECT_NAME(pad));
    return GST_PAD(pad);
}

static void release_pad(GstElement* element, GstPad* gstpad) {
    PamrixDewarp* self = PAMRIX_DEWARP(element);
    PamrixViewPad* pad = PAMRIX_VIEW_PAD(gstpad);
    /* Waits for a frame in progress to finish and keeps the next one out, so that neither the view
       nor the flow combiner's entry disappears while sink_chain uses them. */
    GST_PAD_STREAM_LOCK(self->sinkpad);
    if (self->context != NULL) {
        /* The view and the framebuffer can be deleted only on the GL thread. The cast fits since
           delete_pad_gl takes the context and one pointer, as the callback type does. */
        gst_gl_context_thread_add(self->context, (GstGLContextThreadFunc)delete_pad_gl, pad);
    }
    if (g_strcmp0(GST_PAD_NAME(pad), "src_0") == 0) {
        GST_OBJECT_LOCK(self);
        PamrixViewSettings settings;
        guint cookie;
        pamrix_view_pad_read_settings(pad, &settings, &cookie);
        /* Keeps the last settings of src_0, so that the element's properties still read the same
           and a src_0 requested later goes on with them. */
        self->first_view = settings;
        GST_OBJECT_UNLOCK(self);
    }
    gst_flow_combiner_remove_pad(self->flow_combiner, gstpad);
    GST_PAD_STREAM_UNLOCK(self->sinkpad);
    gst_child_proxy_child_removed(GST_CHILD_PROXY(self), G_OBJECT(pad), GST_OBJECT_NAME(pad));
    gst_pad_set_active(gstpad, FALSE);
    gst_element_remove_pad(element, gstpad);
}

/* Gives the index a meaning by position in the list of source pads, not by the number in the name:
   with src_0 released, index 0 is the next pad. The child is returned with a reference. */
static GObject* child_by_index(GstChildProxy* proxy, guint index) {
    GObject* child = NULL;
    GST_OBJECT_LOCK(proxy);
    GList* pad = g_list_nth(GST_ELEMENT(proxy)->srcpads, index);
    if (pad != NULL) child = gst_object_ref(pad->data);
    GST_OBJECT_UNLOCK(proxy);
    return child;
}

static guint children_count(GstChildProxy* proxy) {
    GST_OBJECT_LOCK(proxy);
    const guint n = GST_ELEMENT(proxy)->numsrcpads;
    GST_OBJECT_UNLOCK(proxy);
    return n;
}

static void pamrix_dewarp_child_proxy_init(gpointer iface, gpointer data) {
    GstChildProxyInterface* proxy = iface;
    (void)data;
    proxy->get_child_by_index = child_by_index;
    proxy->get_children_count = children_count;
}

/* ------------------------------------------------------------------------ */
/* States                                                                    */

static void stop(PamrixDewarp* self) {
    GPtrArray* pads = src_pads_ref(self);
    /* The GL objects are deleted while the element still holds its context. Without one, nothing
       was ever created in the library. */
    if (self->context != NULL) {
        TeardownJob job = {self, pads, {NULL, FALSE}};
        gst_gl_context_thread_add(self->context, gl_teardown, &job);
    }
    for (guint i = 0; i < pads->len; ++i) {
        PamrixViewPad* pad = g_ptr_array_index(pads, i);
        /* The next start has to send caps and a segment again and to choose a new pool, as the old
           pool may belong to the context that is given up below. */
        pad->negotiated = FALSE;
        if (pad->pool != NULL) {
            gst_buffer_pool_set_active(pad->pool, FALSE);
            g_clear_object(&pad->pool);
        }
    }
    g_ptr_array_unref(pads);
    GST_OBJECT_LOCK(self);
    g_clear_object(&self->context);
    /* A layout from tags belongs to the recording just ended and must not be used for the next
       one. The property layout stays, as the application set it. */
    g_clear_pointer(&self->tag_layout, g_free);
    GST_OBJECT_UNLOCK(self);
    self->have_caps = FALSE;
    self->setup_needed = TRUE;
    self->corrections_known = FALSE;
    self->frame_count = 0;
    self->h265 = FALSE;
    gst_flow_combiner_reset(self->flow_combiner);
}

static GstStateChangeReturn change_state(GstElement* element, GstStateChange transition) {
    PamrixDewarp* self = PAMRIX_DEWARP(element);
    if (transition == GST_STATE_CHANGE_NULL_TO_READY) {
        /* The display is found before the parent goes to READY, so that a machine without OpenGL
           fails at this step instead of with the first caps. */
        if (!gst_gl_ensure_element_data(self, &self->display, &self->other_context)) {
            GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND, ("no OpenGL display: GstGL found none"), (NULL));
            return GST_STATE_CHANGE_FAILURE;
        }
        gst_gl_display_filter_gl_api(self->display, GST_GL_API_OPENGL);
    }
    const GstStateChangeReturn ret = GST_ELEMENT_CLASS(pamrix_dewarp_parent_class)->change_state(element, transition);
    if (ret == GST_STATE_CHANGE_FAILURE) return ret;
    /* After the parent's change, which deactivates the pads, so no buffer can be in sink_chain
       while stop clears the state. */
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) stop(self);
    if (transition == GST_STATE_CHANGE_READY_TO_NULL) {
        /* The display and the foreign context last through READY, so a restart from there does not
           search for them again. Only the way to NULL gives them up. */
        GST_OBJECT_LOCK(self);
        g_clear_object(&self->other_context);
        g_clear_object(&self->display);
        GST_OBJECT_UNLOCK(self);
    }
    return ret;
}

static void pamrix_dewarp_finalize(GObject* object) {
    PamrixDewarp* self = PAMRIX_DEWARP(object);
    /* Frees what lasts for the element's whole life. The GL objects, the context and the display
       are gone by now, as they are released on the way down to NULL. */
    g_free(self->layout_property);
    g_free(self->tag_layout);
    g_free(self->stream_layout);
    gst_flow_combiner_free(self->flow_combiner);
    g_ptr_array_unref(self->frame_pads);
    g_byte_array_unref(self->value1491);
    g_byte_array_unref(self->value1490);
    g_byte_array_unref(self->sei_unit);
    g_string_free(self->record, TRUE);
    G_OBJECT_CLASS(pamrix_dewarp_parent_class)->finalize(object);
}

static void pamrix_dewarp_class_init(PamrixDewarpClass* klass) {
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    object_class->set_property = pamrix_dewarp_set_property;
    object_class->get_property = pamrix_dewarp_get_property;
    object_class->finalize = pamrix_dewarp_finalize;
    /* Installs the view properties on the element too, with ids from PAMRIX_VIEW_PROP_VIEW on,
       which the property functions recognise by their range and pass to src_0. */
    pamrix_view_install_properties(object_class, PAMRIX_VIEW_PROP_VIEW);
    const GParamFlags flags = (GParamFlags)(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
    g_object_class_install_property(
        object_class, PROP_LAYOUT,
        g_param_spec_string("layout", "Layout",
                            "The camera's layout info string; when unset, the one the recording carries: the tag "
                            "pamrix_layout of a Matroska file (an extended comment pamrix_layout=...), or the MP4 "
                            "metadata item whose text is a layout info string. Read at the next caps",
                            NULL, flags));
    g_object_class_install_property(object_class, PROP_CORRIDOR_CORRECTION,
                                    g_param_spec_boolean("corridor-correction", "Corridor correction",
                                                         "Correct a camera mounted on its side (corridor mode)", FALSE,
                                                         (GParamFlags)(flags | GST_PARAM_MUTABLE_PLAYING)));
    g_object_class_install_property(object_class, PROP_TILT_CORRECTION,
                                    g_param_spec_boolean("tilt-correction", "Tilt correction",
                                                         "Correct the camera's tilt", FALSE,
                                                         (GParamFlags)(flags | GST_PARAM_MUTABLE_PLAYING)));
    g_object_class_install_property(
        object_class, PROP_CORRIDOR_MODE,
        g_param_spec_enum(
            "corridor-mode", "Corridor mode",
            "The corridor mode the correction uses: the one the layout reports, or on or off in its place",
            PAMRIX_TYPE_CORRIDOR_MODE, PAMRIX_CORRIDOR_MODE_LAYOUT, (GParamFlags)(flags | GST_PARAM_MUTABLE_PLAYING)));
    g_object_class_install_property(
        object_class, PROP_CAMERA_TILT_OVERRIDE,
        g_param_spec_boolean("camera-tilt-override", "Camera tilt override",
                             "The tilt correction uses camera-tilt in place of the tilt the layout reports", FALSE,
                             (GParamFlags)(flags | GST_PARAM_MUTABLE_PLAYING)));
    g_object_class_install_property(
        object_class, PROP_CAMERA_TILT,
        g_param_spec_double("camera-tilt", "Camera tilt", "The camera's tilt, degrees, used with camera-tilt-override",
                            -90.0, 90.0, 0.0, (GParamFlags)(flags | GST_PARAM_MUTABLE_PLAYING)));

    /* Conversions at the pose of a source pad (NULL: src_0), through the
     * library's conversion functions; NULL where there is no answer (a
     * position outside the view or in a letterbox band, a direction the view
     * does not show, a pad without a rendered frame yet). */
    const GSignalFlags action = (GSignalFlags)(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION);
    const GType type = G_TYPE_FROM_CLASS(klass);
    /* Applications call the conversions by name through action signals, without linking to this
       plugin. The first argument is the pad's name, and the emitter owns the returned structure. */
    g_signal_new_class_handler("view-to-direction", type, action, G_CALLBACK(view_to_direction), NULL, NULL, NULL,
                               GST_TYPE_STRUCTURE, 3, G_TYPE_STRING, G_TYPE_INT, G_TYPE_INT);
    g_signal_new_class_handler("direction-to-view", type, action, G_CALLBACK(direction_to_view), NULL, NULL, NULL,
                               GST_TYPE_STRUCTURE, 3, G_TYPE_STRING, G_TYPE_DOUBLE, G_TYPE_DOUBLE);
    g_signal_new_class_handler("view-to-mosaic", type, action, G_CALLBACK(view_to_mosaic), NULL, NULL, NULL,
                               GST_TYPE_STRUCTURE, 3, G_TYPE_STRING, G_TYPE_INT, G_TYPE_INT);
    g_signal_new_class_handler("mosaic-to-view", type, action, G_CALLBACK(mosaic_to_view), NULL, NULL, NULL,
                               GST_TYPE_STRUCTURE, 3, G_TYPE_STRING, G_TYPE_INT, G_TYPE_INT);

    gst_element_class_add_static_pad_template(element_class, &sink_template);
    /* Naming the pad type here tells introspection that request pads are view pads, with
       properties of their own. */
    gst_element_class_add_static_pad_template_with_gtype(element_class, &src_template, PAMRIX_TYPE_VIEW_PAD);
    gst_element_class_set_static_metadata(
        element_class, "Panoramic camera dewarper", "Filter/Effect/Video/Converter",
        "Dewarps the video of a multi-sensor panoramic camera into immersive and panorama views with OpenGL, one "
        "view per request pad src_%u; the element's view properties are those of src_0",
        "pamrix maintainers <maintainers@pamrix.invalid>");
    element_class->request_new_pad = request_new_pad;
    element_class->release_pad = release_pad;
    element_class->change_state = change_state;
    element_class->set_context = pamrix_dewarp_set_context;
    gst_type_mark_as_plugin_api(PAMRIX_TYPE_VIEW_PAD, 0);
    gst_type_mark_as_plugin_api(PAMRIX_TYPE_VIEW_KIND, 0);
    gst_type_mark_as_plugin_api(PAMRIX_TYPE_CORRIDOR_MODE, 0);
}

static void pamrix_dewarp_init(PamrixDewarp* self) {
    self->sinkpad = gst_pad_new_from_static_template(&sink_template, "sink");
    gst_pad_set_chain_function(self->sinkpad, sink_chain);
    gst_pad_set_event_function(self->sinkpad, sink_event);
    gst_pad_set_query_function(self->sinkpad, sink_query);
    gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);
    pamrix_view_settings_init(&self->first_view);
    gst_video_info_init(&self->in_info);
    /* TRUE from the start, so that the first buffer leads to a setup if the caps could not make
       one for lack of a layout. */
    self->setup_needed = TRUE;
    self->flow_combiner = gst_flow_combiner_new();
    self->frame_pads = g_ptr_array_new_with_free_func(gst_object_unref);
    gst_segment_init(&self->segment, GST_FORMAT_TIME);
    self->value1491 = g_byte_array_sized_new(256);
    self->value1490 = g_byte_array_sized_new(256);
    /* The length has to be set, not just reserved: post_metadata passes it to the library as the
       size of the buffer. The array sei_unit below needs only capacity, since its writer starts by
       emptying it. */
    g_byte_array_set_size(self->value1491, 256);
    g_byte_array_set_size(self->value1490, 256);
    self->sei_unit = g_byte_array_sized_new(512);
    self->record = g_string_sized_new(512);
}
