/*
 * Finds a layout info string in a tag list and returns it as a new string. Extended comments are
 * searched first, by key; only when they give nothing are the raw MP4 items searched, where the
 * text is recognised by how it begins. The sizes inside an MP4 item come from the recording, so
 * each is checked against the bytes that enclose it before it is used.
 */
#include "layout_tags.h"

#include <string.h>

#define PAMRIX_LAYOUT_KEY "pamrix_layout"
/* qtdemux's tag for metadata items it does not map to a GStreamer tag. */
#define QT_PRIVATE_TAG "private-qt-tag"

static gboolean looks_like_layout(const guint8* text, gsize length) {
    return length >= 3 && text[0] == 'v' && (text[1] == '1' || text[1] == '2') && (text[2] == '.' || text[2] == ',');
}

static guint32 read_be32(const guint8* p) {
    return ((guint32)p[0] << 24) | ((guint32)p[1] << 16) | ((guint32)p[2] << 8) | (guint32)p[3];
}

/* An MP4 metadata item: size, key, then a 'data' atom with size, 'data', a
 * type (1 is UTF-8 text), a locale and the value. */
static gchar* layout_from_item(const guint8* item, gsize size) {
    /* 24 is the least an item can have: 8 bytes of size and key, then 16 bytes of data atom before
       the value. A 40-byte text gives a data size of 56 and an item size of 64. */
    if (size < 24) return NULL;
    const guint32 item_size = read_be32(item);
    if (item_size < 24 || item_size > size) return NULL;
    const guint8* data = item + 8;
    const guint32 data_size = read_be32(data);
    if (data_size < 16 || data_size > item_size - 8 || memcmp(data + 4, "data", 4) != 0) return NULL;
    if (read_be32(data + 8) != 1) return NULL;
    const guint8* value = data + 16;
    const gsize length = data_size - 16;
    /* A NUL inside the value would silently cut the copied string short, so such a value is
       refused. */
    if (!looks_like_layout(value, length) || memchr(value, '\0', length) != NULL) return NULL;
    return g_strndup((const gchar*)value, length);
}

static gchar* layout_from_comments(const GstTagList* tags) {
    const guint n = gst_tag_list_get_tag_size(tags, GST_TAG_EXTENDED_COMMENT);
    const gsize key_length = strlen(PAMRIX_LAYOUT_KEY);
    for (guint i = 0; i < n; ++i) {
        const gchar* comment = NULL;
        if (!gst_tag_list_peek_string_index(tags, GST_TAG_EXTENDED_COMMENT, i, &comment) || comment == NULL) continue;
        /* The '=' directly after the key keeps longer keys with the same beginning from matching;
           an empty value counts as absent. */
        if (g_ascii_strncasecmp(comment, PAMRIX_LAYOUT_KEY, key_length) == 0 && comment[key_length] == '=' &&
            comment[key_length + 1] != '\0') {
            return g_strdup(comment + key_length + 1);
        }
    }
    return NULL;
}

static gchar* layout_from_items(const GstTagList* tags) {
    /* The tag is registered at run time by another plugin, so it may be unknown to this process. */
    if (!gst_tag_exists(QT_PRIVATE_TAG)) return NULL;
    const guint n = gst_tag_list_get_tag_size(tags, QT_PRIVATE_TAG);
    for (guint i = 0; i < n; ++i) {
        const GValue* value = gst_tag_list_get_value_index(tags, QT_PRIVATE_TAG, i);
        if (value == NULL || G_VALUE_TYPE(value) != GST_TYPE_SAMPLE) continue;
        GstBuffer* buffer = gst_sample_get_buffer(gst_value_get_sample(value));
        GstMapInfo map;
        if (buffer == NULL || !gst_buffer_map(buffer, &map, GST_MAP_READ)) continue;
        /* The result is a copy, so it outlives the unmapping of the buffer. */
        gchar* layout = layout_from_item(map.data, map.size);
        gst_buffer_unmap(buffer, &map);
        if (layout != NULL) return layout;
    }
    return NULL;
}

gchar* pamrix_layout_from_tags(const GstTagList* tags) {
    if (tags == NULL) return NULL;
    gchar* layout = layout_from_comments(tags);
    return layout != NULL ? layout : layout_from_items(tags);
}
