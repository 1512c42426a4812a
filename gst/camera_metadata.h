/* The camera's metadata records from the user-data-unregistered SEI messages
 * the H.264 and H.265 parsers attach to buffers. */
#ifndef PAMRIX_GST_CAMERA_METADATA_H
#define PAMRIX_GST_CAMERA_METADATA_H

#include <gst/gst.h>

G_BEGIN_DECLS

/* The SEI NAL unit holding one user_data_unregistered message (uuid and
 * payload), as a demultiplexer hands it over: without start code, with
 * emulation-prevention bytes. H.264: NAL type 6; H.265: a prefix SEI unit
 * (type 39) of layer 0, temporal id 0. */
GByteArray* pamrix_sei_nal_unit(const guint8 uuid[16], const guint8* payload, gsize size, gboolean h265);
/* The same unit written over `unit` (its storage reused). */
void pamrix_sei_nal_unit_into(GByteArray* unit, const guint8 uuid[16], const guint8* payload, gsize size,
                              gboolean h265);

/* One record as pamrix-dewarp --metadata writes it: the frame number, the
 * presentation time in seconds, tag 1491 as text when it is valid UTF-8
 * (else tag1491_base64) and tag 1490 in hex. */
gchar* pamrix_metadata_json(guint64 frame, gdouble seconds, const guint8* value1491, gsize length1491,
                            const guint8* value1490, gsize length1490);
/* The same record written over `out` (its storage reused). */
void pamrix_metadata_json_into(GString* out, guint64 frame, gdouble seconds, const guint8* value1491, gsize length1491,
                               const guint8* value1490, gsize length1490);

G_END_DECLS

#endif
