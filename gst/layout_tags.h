/* The camera's layout info string as a recording's tags carry it. */
#ifndef PAMRIX_GST_LAYOUT_TAGS_H
#define PAMRIX_GST_LAYOUT_TAGS_H

#include <gst/gst.h>

G_BEGIN_DECLS

/* The layout info string in tags, or NULL (free with g_free). Read from:
 *  - an extended comment "pamrix_layout=VALUE" (the key in any case), as
 *    matroskademux reports a Matroska tag pamrix_layout;
 *  - an MP4 metadata item (qtdemux's private-qt-tag samples) whose UTF-8 text
 *    is a layout info string: it starts with "v1" or "v2" followed by '.' or
 *    ','. qtdemux does not pass the names of custom metadata keys on, so the
 *    value is recognised by its form. */
gchar* pamrix_layout_from_tags(const GstTagList* tags);

G_END_DECLS

#endif
