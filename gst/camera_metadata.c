/*
 * Builds the byte and text forms of a camera's metadata: an SEI NAL unit rebuilt from uuid and
 * payload, and a JSON record made from the two extracted values. Each form has a function that
 * clears and refills a buffer of the caller, so that a per-frame caller avoids allocations, and a
 * wrapper that allocates a new one. The unit is written through one escaping routine whose count
 * of trailing zeros runs on across the pieces.
 */
#include "camera_metadata.h"

#include <string.h>

/* Appends RBSP bytes to the unit, with an emulation-prevention byte where
 * two zeros would be followed by a byte up to 3. */
static void append_rbsp(GByteArray* unit, guint* zeros, const guint8* bytes, gsize size) {
    /* The payload bytes 00 00 01 go out as 00 00 03 01. The count lives with the caller because
       two zeros may end the uuid and the byte to escape may begin the payload. */
    for (gsize i = 0; i < size; ++i) {
        const guint8 b = bytes[i];
        if (*zeros >= 2 && b <= 3) {
            const guint8 prevention = 3;
            g_byte_array_append(unit, &prevention, 1);
            *zeros = 0;
        }
        g_byte_array_append(unit, &b, 1);
        *zeros = b == 0 ? *zeros + 1 : 0;
    }
}

void pamrix_sei_nal_unit_into(GByteArray* unit, const guint8 uuid[16], const guint8* payload, gsize size,
                              gboolean h265) {
    /* The SEI message: type 5, the size in 255-steps, uuid, payload, then the
     * RBSP stop bit. */
    g_byte_array_set_size(unit, 0);
    static const guint8 h264_header[] = {0x06};
    static const guint8 h265_header[] = {39 << 1, 0x01};
    if (h265)
        g_byte_array_append(unit, h265_header, sizeof h265_header);
    else
        g_byte_array_append(unit, h264_header, sizeof h264_header);
    /* Zero is right here since both headers end in a nonzero byte. */
    guint zeros = 0;
    const guint8 type = 5;
    append_rbsp(unit, &zeros, &type, 1);
    /* A payload of 300 bytes makes 316 with the uuid, written as 255 and 61. An exact 255 is
       written as 255 and 0, because the reader stops at the first byte below 255. */
    for (gsize left = size + 16;; left -= 255) {
        const guint8 b = left >= 255 ? 255 : (guint8)left;
        append_rbsp(unit, &zeros, &b, 1);
        if (left < 255) break;
    }
    append_rbsp(unit, &zeros, uuid, 16);
    append_rbsp(unit, &zeros, payload, size);
    const guint8 stop = 0x80;
    append_rbsp(unit, &zeros, &stop, 1);
}

GByteArray* pamrix_sei_nal_unit(const guint8 uuid[16], const guint8* payload, gsize size, gboolean h265) {
    /* Only a starting capacity: the array grows when escaping adds more than the estimate. */
    GByteArray* unit = g_byte_array_sized_new((guint)size + size / 64 + 28);
    pamrix_sei_nal_unit_into(unit, uuid, payload, size, h265);
    return unit;
}

/* UTF-8 as the tool checks it: GLib's rules, with NUL a character like any other. */
static gboolean valid_utf8(const guint8* bytes, gsize length) {
    gsize start = 0;
    /* Runs one step past the end so that the last piece is checked too. Splitting at NUL is needed
       because g_utf8_validate_len rejects a NUL inside the given length. */
    for (gsize i = 0; i <= length; ++i) {
        if (i == length || bytes[i] == 0) {
            if (i > start && !g_utf8_validate_len((const gchar*)bytes + start, i - start, NULL)) return FALSE;
            start = i + 1;
        }
    }
    return TRUE;
}

static const gchar hex_digits[] = "0123456789abcdef";

static void append_json_string(GString* out, const guint8* text, gsize length) {
    g_string_append_c(out, '"');
    for (gsize i = 0; i < length; ++i) {
        const guint8 c = text[i];
        switch (c) {
        case '"': g_string_append(out, "\\\""); break;
        case '\\': g_string_append(out, "\\\\"); break;
        case '\n': g_string_append(out, "\\n"); break;
        case '\r': g_string_append(out, "\\r"); break;
        case '\t': g_string_append(out, "\\t"); break;
        default:
            if (c < 0x20) {
                g_string_append(out, "\\u00");
                g_string_append_c(out, hex_digits[c >> 4]);
                g_string_append_c(out, hex_digits[c & 15]);
            } else
                g_string_append_c(out, (gchar)c);
        }
    }
    g_string_append_c(out, '"');
}

void pamrix_metadata_json_into(GString* out, guint64 frame, gdouble seconds, const guint8* value1491, gsize length1491,
                               const guint8* value1490, gsize length1490) {
    g_string_truncate(out, 0);
    gchar number[G_ASCII_DTOSTR_BUF_SIZE];
    g_snprintf(number, sizeof number, "%" G_GUINT64_FORMAT, frame);
    g_string_append(out, "{\"frame\":");
    g_string_append(out, number);
    g_string_append(out, ",\"pts\":");
    /* g_ascii_formatd writes a point in any locale; a decimal comma would break the JSON. */
    g_string_append(out, g_ascii_formatd(number, sizeof number, "%.6f", seconds));
    g_string_append_c(out, ',');
    if (valid_utf8(value1491, length1491)) {
        g_string_append(out, "\"tag1491\":");
        append_json_string(out, value1491, length1491);
    } else {
        /* Base64 in steps through a small buffer. */
        g_string_append(out, "\"tag1491_base64\":\"");
        /* 72 bytes: GLib asks for (48 / 3 + 1) * 4 + 4 for a step of 48 bytes. */
        gchar chunk[4 * 48 / 3 + 8];
        gint state = 0, save = 0;
        for (gsize i = 0; i < length1491; i += 48) {
            const gsize n = g_base64_encode_step(value1491 + i, MIN(48, length1491 - i), FALSE, chunk, &state, &save);
            g_string_append_len(out, chunk, (gssize)n);
        }
        /* Writes what a last incomplete group of three left in the state, with its padding. */
        g_string_append_len(out, chunk, (gssize)g_base64_encode_close(FALSE, chunk, &state, &save));
        g_string_append_c(out, '"');
    }
    g_string_append(out, ",\"tag1490_hex\":\"");
    for (gsize i = 0; i < length1490; ++i) {
        g_string_append_c(out, hex_digits[value1490[i] >> 4]);
        g_string_append_c(out, hex_digits[value1490[i] & 15]);
    }
    g_string_append(out, "\"}");
}

gchar* pamrix_metadata_json(guint64 frame, gdouble seconds, const guint8* value1491, gsize length1491,
                            const guint8* value1490, gsize length1490) {
    GString* out = g_string_new(NULL);
    pamrix_metadata_json_into(out, frame, seconds, value1491, length1491, value1490, length1490);
    return g_string_free(out, FALSE);
}
