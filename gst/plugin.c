/* The GStreamer plugin pamrix: the element pamrixdewarp. */
#include "pamrix_dewarp.h"

#ifndef PACKAGE
#define PACKAGE "pamrix"
#endif

/* The call expands to the function that GST_ELEMENT_REGISTER_DECLARE declares in the header;
   returning FALSE makes GStreamer refuse to load the plugin. */
static gboolean plugin_init(GstPlugin* plugin) { return GST_ELEMENT_REGISTER(pamrixdewarp, plugin); }

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, pamrix,
                  "Dewarping of multi-sensor panoramic camera video with OpenGL", plugin_init, PAMRIX_GST_VERSION,
                  "Proprietary", "pamrix", "https://pamrix.invalid/")
