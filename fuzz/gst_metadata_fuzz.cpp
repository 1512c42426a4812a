// The GStreamer plugin's readers of what a pipeline hands it: the layout from
// a recording's tags (an extended comment and an MP4 metadata item made of
// the input), the SEI NAL unit built from a user-data message (the first 16
// bytes the UUID, the rest the payload) and read back by the library, and the
// metadata record's JSON line of arbitrary values. Checked: a built unit has
// no start-code-like run (two zero bytes and one of 0 to 2) after its header,
// the library answers it with a documented result, and every JSON line is
// valid UTF-8.
#include "pamrix/pamrix.h"

#include "camera_metadata.h"
#include "layout_tags.h"

#include <gst/gst.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

// GLib's library constructor allocates a buffer it never frees, before main:
// full stacks of allocations let the one suppression below name it.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:_dl_init\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gst_init(nullptr, nullptr);
    gst_tag_register("private-qt-tag", GST_TAG_FLAG_META, GST_TYPE_SAMPLE, "QT atom", "unparsed QT tag", nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    // The layout from tags.
    GstTagList* tags = gst_tag_list_new_empty();
    const std::string comment = "pamrix_layout=" + std::string(reinterpret_cast<const char*>(data), size);
    if (g_utf8_validate(comment.data(), static_cast<gssize>(comment.size()), nullptr) &&
        std::memchr(comment.data(), 0, comment.size()) == nullptr) {
        gst_tag_list_add(tags, GST_TAG_MERGE_APPEND, GST_TAG_EXTENDED_COMMENT, comment.c_str(), nullptr);
    }
    if (size > 0) {
        GstBuffer* item = gst_buffer_new_memdup(data, size);
        GstSample* sample = gst_sample_new(item, nullptr, nullptr, nullptr);
        gst_tag_list_add(tags, GST_TAG_MERGE_APPEND, "private-qt-tag", sample, nullptr);
        gst_sample_unref(sample);
        gst_buffer_unref(item);
    }
    g_free(pamrix_layout_from_tags(tags));
    gst_tag_list_unref(tags);

    // The SEI unit of a user-data message, through the library.
    if (size >= 16) {
        const bool h265 = (data[0] & 1) != 0;
        GByteArray* unit = pamrix_sei_nal_unit(data, data + 16, size - 16, h265);
        const guint header = h265 ? 2 : 1;
        for (guint i = header; i + 2 < unit->len; ++i) {
            if (unit->data[i] == 0 && unit->data[i + 1] == 0 && unit->data[i + 2] <= 2) std::abort();
        }
        char v1491[64], v1490[64];
        uint32_t n1491 = 0, n1490 = 0;
        const zelvo_pamrix_result r =
            (h265 ? zelvo_pamrix_extract_metadata_from_H265 : zelvo_pamrix_extract_metadata_from_H264)(
                unit->data, static_cast<int32_t>(unit->len), v1491, sizeof v1491, &n1491, v1490, sizeof v1490, &n1490);
        if (r != ZELVO_PAMRIX_SUCCESS && r != ZELVO_PAMRIX_INVALID_ARGUMENT && r != ZELVO_PAMRIX_BUFFER_TOO_SMALL)
            std::abort();
        g_byte_array_unref(unit);
    }

    // The JSON line of arbitrary values.
    const size_t half = size / 2;
    gchar* json = pamrix_metadata_json(size, static_cast<double>(size) / 7.0, data, half, data + half, size - half);
    if (!g_utf8_validate(json, -1, nullptr)) std::abort();
    g_free(json);
    return 0;
}
