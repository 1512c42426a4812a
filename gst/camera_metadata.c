#include "camera_metadata.h"

#include <string.h>

GByteArray *pamrix_sei_nal_unit(const guint8 uuid[16], const guint8 *payload, gsize size, gboolean h265) {
    /* The SEI message: type 5, the size in 255-steps, uuid, payload, then the
     * RBSP stop bit. */
    GByteArray *rbsp = g_byte_array_sized_new((guint)size + 24);
    const guint8 type = 5;
    g_byte_array_append(rbsp, &type, 1);
    for (gsize left = size + 16;; left -= 255) {
        const guint8 b = left >= 255 ? 255 : (guint8)left;
        g_byte_array_append(rbsp, &b, 1);
        if (left < 255) break;
    }
    g_byte_array_append(rbsp, uuid, 16);
    g_byte_array_append(rbsp, payload, (guint)size);
    const guint8 stop = 0x80;
    g_byte_array_append(rbsp, &stop, 1);

    GByteArray *unit = g_byte_array_sized_new(rbsp->len + rbsp->len / 64 + 4);
    static const guint8 h264_header[] = {0x06};
    static const guint8 h265_header[] = {39 << 1, 0x01};
    if (h265) g_byte_array_append(unit, h265_header, sizeof h265_header);
    else g_byte_array_append(unit, h264_header, sizeof h264_header);
    guint zeros = 0;
    for (guint i = 0; i < rbsp->len; ++i) {
        const guint8 b = rbsp->data[i];
        if (zeros >= 2 && b <= 3) {
            const guint8 prevention = 3;
            g_byte_array_append(unit, &prevention, 1);
            zeros = 0;
        }
        g_byte_array_append(unit, &b, 1);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    g_byte_array_unref(rbsp);
    return unit;
}

/* UTF-8 as the tool checks it: GLib's rules, with NUL a character like any other. */
static gboolean valid_utf8(const guint8 *bytes, gsize length) {
    gsize start = 0;
    for (gsize i = 0; i <= length; ++i) {
        if (i == length || bytes[i] == 0) {
            if (i > start && !g_utf8_validate_len((const gchar *)bytes + start, i - start, NULL)) return FALSE;
            start = i + 1;
        }
    }
    return TRUE;
}

static void append_json_string(GString *out, const guint8 *text, gsize length) {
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
            if (c < 0x20) g_string_append_printf(out, "\\u%04x", c);
            else g_string_append_c(out, (gchar)c);
        }
    }
    g_string_append_c(out, '"');
}

gchar *pamrix_metadata_json(guint64 frame, gdouble seconds, const guint8 *value1491, gsize length1491,
                            const guint8 *value1490, gsize length1490) {
    GString *out = g_string_new(NULL);
    gchar number[G_ASCII_DTOSTR_BUF_SIZE];
    g_string_append_printf(out, "{\"frame\":%" G_GUINT64_FORMAT ",\"pts\":%s,", frame,
                           g_ascii_formatd(number, sizeof number, "%.6f", seconds));
    if (valid_utf8(value1491, length1491)) {
        g_string_append(out, "\"tag1491\":");
        append_json_string(out, value1491, length1491);
    } else {
        gchar *base64 = g_base64_encode(value1491, length1491);
        g_string_append_printf(out, "\"tag1491_base64\":\"%s\"", base64);
        g_free(base64);
    }
    g_string_append(out, ",\"tag1490_hex\":\"");
    for (gsize i = 0; i < length1490; ++i) g_string_append_printf(out, "%02x", value1490[i]);
    g_string_append(out, "\"}");
    return g_string_free(out, FALSE);
}
