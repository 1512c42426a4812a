/*
 * Keeps the settings of one view on a source pad and exposes them as GObject properties. The
 * settings functions work on a plain struct and a base property id, and the pad type wraps them
 * with its object lock. Every accepted change, by property or by pamrix_view_pad_set_pose, also
 * steps settings_cookie under that lock, so code that calls pamrix_view_pad_read_settings can tell
 * from the cookie whether its copy is out of date.
 */
#include "view_pad.h"

#include <math.h>

/* Registers the enum on first use. g_once_init_enter lets one thread register while others wait,
   and the value table is static because the type system keeps pointing to it. */
GType pamrix_view_kind_get_type(void) {
    static gsize type = 0;
    static const GEnumValue values[] = {
        {PAMRIX_VIEW_KIND_IMMERSIVE, "Immersive (perspective) view", "immersive"},
        {PAMRIX_VIEW_KIND_MERCATOR, "Mercator panorama", "mercator"},
        {PAMRIX_VIEW_KIND_270, "270-degree panorama", "270"},
        {0, NULL, NULL},
    };
    if (g_once_init_enter(&type)) {
        g_once_init_leave(&type, g_enum_register_static("PamrixViewKind", values));
    }
    return (GType)type;
}

void pamrix_view_settings_init(PamrixViewSettings* settings) {
    settings->kind = PAMRIX_VIEW_KIND_IMMERSIVE;
    settings->pan = 0.0;
    settings->tilt = 0.0;
    settings->zoom = 0.0;
    settings->letterbox = 0x000000;
    /* Tells a pose nobody has chosen from one set to 0, 0, 0 on purpose; the numbers alone look
       the same. */
    settings->steered = FALSE;
}

/* Ids are laid out from first_id: with first_id 10, the property whose constant is 3 gets id 12.
   The set and get functions switch on the bare constants, so a class with another base must
   convert its ids back first. */
void pamrix_view_install_properties(GObjectClass* klass, guint first_id) {
    const GParamFlags flags = (GParamFlags)(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
    /* Only pan, tilt and zoom can also be driven over time by a GStreamer controller. */
    const GParamFlags pose = (GParamFlags)(flags | GST_PARAM_CONTROLLABLE | GST_PARAM_MUTABLE_PLAYING);
    g_object_class_install_property(klass, first_id + PAMRIX_VIEW_PROP_VIEW - 1,
                                    g_param_spec_enum("view", "View", "Kind of view: immersive, mercator or 270",
                                                      PAMRIX_TYPE_VIEW_KIND, PAMRIX_VIEW_KIND_IMMERSIVE,
                                                      (GParamFlags)(flags | GST_PARAM_MUTABLE_PLAYING)));
    g_object_class_install_property(
        klass, first_id + PAMRIX_VIEW_PROP_PAN - 1,
        g_param_spec_double("pan", "Pan",
                            "Direction of the immersive view's centre, degrees round the camera (also the centre "
                            "of a full-circle Mercator panorama); until pan, tilt or zoom is set the view shows "
                            "the centre of the picture data",
                            -360.0, 360.0, 0.0, pose));
    g_object_class_install_property(
        klass, first_id + PAMRIX_VIEW_PROP_TILT - 1,
        g_param_spec_double("tilt", "Tilt",
                            "Elevation of the immersive view's centre, degrees (negative below the horizon)", -90.0,
                            90.0, 0.0, pose));
    g_object_class_install_property(
        klass, first_id + PAMRIX_VIEW_PROP_ZOOM - 1,
        g_param_spec_double("zoom", "Zoom", "Zoom of the immersive view, 0 the widest allowed to 1 the narrowest", 0.0,
                            1.0, 0.0, pose));
    g_object_class_install_property(klass, first_id + PAMRIX_VIEW_PROP_LETTERBOX_COLOR - 1,
                                    g_param_spec_uint("letterbox-color", "Letterbox colour",
                                                      "Colour where the view has no picture, 0xRRGGBB", 0, 0xFFFFFF,
                                                      0x000000, (GParamFlags)(flags | GST_PARAM_MUTABLE_PLAYING)));
}

/* Returns FALSE, with the settings unchanged, for an unknown id or a pose value that is not
   finite. It takes no lock, so the caller must hold whatever guards the struct. */
gboolean pamrix_view_settings_set(PamrixViewSettings* settings, guint id, const GValue* value) {
    switch (id) {
    case PAMRIX_VIEW_PROP_VIEW: settings->kind = (PamrixViewKind)g_value_get_enum(value); return TRUE;
    case PAMRIX_VIEW_PROP_PAN:
    case PAMRIX_VIEW_PROP_TILT:
    case PAMRIX_VIEW_PROP_ZOOM: {
        const gdouble v = g_value_get_double(value);
        /* NaN gets through the range clamp of a double property, because every comparison with it
           is false. */
        if (!isfinite(v)) return FALSE;
        if (id == PAMRIX_VIEW_PROP_PAN)
            settings->pan = v;
        else if (id == PAMRIX_VIEW_PROP_TILT)
            settings->tilt = v;
        else
            settings->zoom = v;
        /* Setting any one of the three counts, even to the value it already has. */
        settings->steered = TRUE;
        return TRUE;
    }
    case PAMRIX_VIEW_PROP_LETTERBOX_COLOR: settings->letterbox = g_value_get_uint(value); return TRUE;
    default: return FALSE;
    }
}

void pamrix_view_settings_get(const PamrixViewSettings* settings, guint id, GValue* value) {
    switch (id) {
    case PAMRIX_VIEW_PROP_VIEW: g_value_set_enum(value, settings->kind); break;
    case PAMRIX_VIEW_PROP_PAN: g_value_set_double(value, settings->pan); break;
    case PAMRIX_VIEW_PROP_TILT: g_value_set_double(value, settings->tilt); break;
    case PAMRIX_VIEW_PROP_ZOOM: g_value_set_double(value, settings->zoom); break;
    case PAMRIX_VIEW_PROP_LETTERBOX_COLOR: g_value_set_uint(value, settings->letterbox); break;
    /* An unknown id leaves the value as the caller initialised it. */
    default: break;
    }
}

G_DEFINE_TYPE(PamrixViewPad, pamrix_view_pad, GST_TYPE_PAD)

static void pamrix_view_pad_set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    PamrixViewPad* pad = PAMRIX_VIEW_PAD(object);
    if (id >= PAMRIX_VIEW_PROP_LAST) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        return;
    }
    /* The setting and the cookie change under one lock, so a reader never gets new settings with
       an old cookie. */
    GST_OBJECT_LOCK(pad);
    const gboolean accepted = pamrix_view_settings_set(&pad->settings, id, value);
    if (accepted) ++pad->settings_cookie;
    GST_OBJECT_UNLOCK(pad);
    /* The warnings come after the unlock, so log handlers do not run with the pad locked. */
    if (!accepted) {
        GST_WARNING_OBJECT(pad, "%s must be a finite number; keeping the previous value", pspec->name);
        g_warning("%s: %s must be a finite number; the previous value is kept", GST_OBJECT_NAME(pad), pspec->name);
    }
}

static void pamrix_view_pad_get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    PamrixViewPad* pad = PAMRIX_VIEW_PAD(object);
    if (id >= PAMRIX_VIEW_PROP_LAST) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        return;
    }
    GST_OBJECT_LOCK(pad);
    pamrix_view_settings_get(&pad->settings, id, value);
    GST_OBJECT_UNLOCK(pad);
}

static void pamrix_view_pad_finalize(GObject* object) {
    PamrixViewPad* pad = PAMRIX_VIEW_PAD(object);
    /* The pool is optional. It is deactivated before the pad's reference is dropped, and the
       parent's finalize comes last because it releases the rest of the object. */
    if (pad->pool != NULL) {
        gst_buffer_pool_set_active(pad->pool, FALSE);
        gst_object_unref(pad->pool);
    }
    G_OBJECT_CLASS(pamrix_view_pad_parent_class)->finalize(object);
}

static void pamrix_view_pad_class_init(PamrixViewPadClass* klass) {
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    object_class->set_property = pamrix_view_pad_set_property;
    object_class->get_property = pamrix_view_pad_get_property;
    object_class->finalize = pamrix_view_pad_finalize;
    /* The pad passes its ids on unconverted, which holds because the base is PAMRIX_VIEW_PROP_VIEW
       itself; that constant has to be 1 for the ids to match. */
    pamrix_view_install_properties(object_class, PAMRIX_VIEW_PROP_VIEW);
}

static void pamrix_view_pad_init(PamrixViewPad* pad) {
    pamrix_view_settings_init(&pad->settings);
    gst_video_info_init(&pad->info);
    /* Starting at 1 makes the initial settings look new to a reader whose remembered cookie starts
       at 0. */
    pad->settings_cookie = 1;
}

/* Copies the settings together with their cookie, so the caller can work on the copy without
   holding the lock. */
void pamrix_view_pad_read_settings(PamrixViewPad* pad, PamrixViewSettings* settings, guint* cookie) {
    GST_OBJECT_LOCK(pad);
    *settings = pad->settings;
    *cookie = pad->settings_cookie;
    GST_OBJECT_UNLOCK(pad);
}

/* Sets the whole pose as one change with a single cookie step, so no reader sees a new pan with an
   old tilt. This path bypasses the property specs, so it applies their ranges itself; pan is
   clamped, not wrapped, and 400 becomes 360 rather than 40. */
void pamrix_view_pad_set_pose(PamrixViewPad* pad, gdouble pan, gdouble tilt, gdouble zoom) {
    GST_OBJECT_LOCK(pad);
    pad->settings.pan = CLAMP(pan, -360.0, 360.0);
    pad->settings.tilt = CLAMP(tilt, -90.0, 90.0);
    pad->settings.zoom = CLAMP(zoom, 0.0, 1.0);
    pad->settings.steered = TRUE;
    ++pad->settings_cookie;
    GST_OBJECT_UNLOCK(pad);
    /* Notifications wait until the lock is released: a handler that reads the property takes the
       same lock, which is not recursive. All three are sent even if a value stayed the same. */
    g_object_notify(G_OBJECT(pad), "pan");
    g_object_notify(G_OBJECT(pad), "tilt");
    g_object_notify(G_OBJECT(pad), "zoom");
}
