// Fuzzes the frame path through the public functions, on a headless GL
// context: a layout string and a mosaic size make a stream, a frame of the
// input's bytes is handed over and uploaded, the data bounds are read; then
// the same again after a layout update. Sizes stay below 64 x 64 pixels so
// that one input runs in milliseconds.
//
// Input: one byte of switches, the width and height (one byte each, 1 to
// 64), the layout string up to a newline, and the frame bytes (repeated to
// fill the frame; zeros when there are none). The switches: bit 0 I420, bit
// 1 two frame buffers, bit 2 drop the frame instead of uploading it, bit 3
// update the layout with the frame bytes' first line, bit 4 non-Orvana mode,
// bit 5 a kept context (made once per format and kind, with an immersive
// view) whose view renders after each hand-over, posed by the input's last
// bytes, and again turned half round after a second hand-over (which leaves
// the faces the first render did not sample waiting); bit 6 makes that
// context one without mipmaps.
#include "pamrix/pamrix.h"
#include "common/headless_gl.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// The GL driver is unloaded at exit and leaves allocations behind that
// LeakSanitizer cannot attribute to any module.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

bool documented(uint32_t result) { return result <= ZELVO_PAMRIX_OUT_OF_RANGE; }

size_t frameBytes(size_t width, size_t height, bool i420) {
    return i420 ? width * height + 2 * ((width / 2) * (height / 2)) : width * height * 4;
}

// Borrows a frame buffer, fills it with the bytes and hands it back.
void handOver(int32_t stream, size_t width, size_t height, bool i420, bool upload, const std::vector<uint8_t>& bytes) {
    void* planes[3] = {nullptr, nullptr, nullptr};
    const uint32_t got = zelvo_pamrix_gl_get_frame_buffer(stream, &planes[0], &planes[1], &planes[2]);
    check(got == ZELVO_PAMRIX_SUCCESS || got == ZELVO_PAMRIX_FAILURE || got == ZELVO_PAMRIX_OUT_OF_MEMORY);
    if (got != ZELVO_PAMRIX_SUCCESS) return;
    const size_t sizes[3] = {i420 ? width * height : width * height * 4, i420 ? (width / 2) * (height / 2) : 0,
                             i420 ? (width / 2) * (height / 2) : 0};
    size_t offset = 0;
    for (int p = 0; p < 3; ++p) {
        if (sizes[p] == 0) continue;
        check(planes[p] != nullptr);
        auto* out = static_cast<uint8_t*>(planes[p]);
        for (size_t i = 0; i < sizes[p]; ++i, ++offset) out[i] = bytes.empty() ? 0 : bytes[offset % bytes.size()];
    }
    check(offset == frameBytes(width, height, i420));
    const uint32_t released = zelvo_pamrix_gl_release_frame_buffer(stream, planes[0], upload);
    check(released == ZELVO_PAMRIX_SUCCESS || released == ZELVO_PAMRIX_FAILURE ||
          released == ZELVO_PAMRIX_OUT_OF_MEMORY);
}

void checkDataBounds(int32_t context) {
    float pan = 0, tilt = 0, width = 0, height = 0;
    check(zelvo_pamrix_get_data_bounds(context, &pan, &tilt, &width, &height) == ZELVO_PAMRIX_SUCCESS);
    check(std::isfinite(pan) && std::isfinite(tilt) && std::isfinite(width) && std::isfinite(height));
    check(width >= 0 && height >= 0);
    float ranges[6];
    check(zelvo_pamrix_get_data_bounds_2(context, &ranges[0], &ranges[1], &ranges[2], &ranges[3], &ranges[4],
                                         &ranges[5]) == ZELVO_PAMRIX_SUCCESS);
    for (float value : ranges) check(std::isfinite(value));
}

// One context per format and kind with a small immersive view, kept for 64
// inputs: making a mipmapped one times the mip levels' build, a view
// compiles its programs, and a context keeps every facet announced to it.
struct KeptContext {
    int32_t context = 0, view = 0;
    int uses = 0;
};

const KeptContext& keptContext(bool i420, bool mipmapped) {
    static KeptContext contexts[2][2];
    KeptContext& c = contexts[i420 ? 1 : 0][mipmapped ? 1 : 0];
    if (c.context != 0 && ++c.uses > 64) {
        check(zelvo_pamrix_gl_delete_view_generator(c.view) == ZELVO_PAMRIX_SUCCESS);
        check(zelvo_pamrix_gl_delete_context(c.context) == ZELVO_PAMRIX_SUCCESS);
        c = KeptContext{};
    }
    if (c.context == 0) {
        check(zelvo_pamrix_gl_create_context(
                  &c.context, mipmapped ? ZELVO_PAMRIX_STREAM_MIPMAPPED : ZELVO_PAMRIX_STREAM_NOT_MIPMAPPED,
                  i420 ? 1 : 0) == ZELVO_PAMRIX_SUCCESS);
        check(zelvo_pamrix_gl_create_view_generator(c.context, 0, &c.view) == ZELVO_PAMRIX_SUCCESS);
        check(zelvo_pamrix_gl_resize_view(c.view, 16, 12) == ZELVO_PAMRIX_SUCCESS);
    }
    return c;
}

// A pose from the input's last three bytes (the pan turned by turn), then
// a render read back.
void renderPosed(int32_t view, const uint8_t* data, size_t size, float turn = 0.0f) {
    const float pan = float(data[size - 1]) / 255.0f * 6.3f + turn, tilt = float(data[size - 2]) / 255.0f * 3.2f - 1.6f;
    check(zelvo_pamrix_set_zoom(view, float(data[size - 3]) / 255.0f) == ZELVO_PAMRIX_SUCCESS);
    check(zelvo_pamrix_set_view_angle(view, pan, tilt) == ZELVO_PAMRIX_SUCCESS);
    std::vector<uint8_t> pixels(16 * 12 * 4);
    const uint32_t rendered = zelvo_pamrix_gl_render_to_buffer(view, pixels.data(), 16);
    check(rendered == ZELVO_PAMRIX_SUCCESS || rendered == ZELVO_PAMRIX_FAILURE);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::unique_ptr<pamrix_common::HeadlessGl> gl = std::make_unique<pamrix_common::HeadlessGl>();
    if (size < 3) return 0;
    const uint8_t switches = data[0];
    const bool i420 = (switches & 1) != 0;
    const size_t buffers = (switches & 2) != 0 ? 2 : 1;
    const bool upload = (switches & 4) == 0;
    const size_t width = size_t(data[1] % 64) + 1, height = size_t(data[2] % 64) + 1;
    const uint8_t* rest = data + 3;
    const uint8_t* end = data + size;
    const uint8_t* newline = static_cast<const uint8_t*>(std::memchr(rest, '\n', size_t(end - rest)));
    const std::string layout(reinterpret_cast<const char*>(rest), size_t((newline != nullptr ? newline : end) - rest));
    const std::vector<uint8_t> bytes(newline != nullptr ? newline + 1 : end, end);

    const bool kept = (switches & 32) != 0;
    int32_t context = 0, view = 0;
    if (kept) {
        const KeptContext& c = keptContext(i420, (switches & 64) == 0);
        context = c.context;
        view = c.view;
    } else if (zelvo_pamrix_gl_create_context(&context, ZELVO_PAMRIX_STREAM_NOT_MIPMAPPED, i420 ? 1 : 0) !=
               ZELVO_PAMRIX_SUCCESS) {
        __builtin_trap();
    }
    check(zelvo_pamrix_set_non_orvana_cam_mode_setting(context, (switches & 16) != 0) == ZELVO_PAMRIX_SUCCESS);
    int32_t stream = 0;
    // The layout string ends at its first NUL, as a C caller's would.
    const uint32_t created =
        zelvo_pamrix_gl_create_video_stream(context, &stream, layout.c_str(), width, height, buffers);
    check(documented(created) && created != ZELVO_PAMRIX_UNKNOWN_HANDLE && created != ZELVO_PAMRIX_BUFFER_TOO_SMALL);
    if (created == ZELVO_PAMRIX_SUCCESS) {
        handOver(stream, width, height, i420, upload, bytes);
        checkDataBounds(context);
        if (kept) {
            renderPosed(view, data, size);
            handOver(stream, width, height, i420, upload, bytes);
            renderPosed(view, data, size, 3.14159f);
        }
        if ((switches & 8) != 0) {
            // A second layout from the frame bytes' first line, at the size
            // with width and height exchanged.
            std::string update(bytes.begin(), bytes.end());
            update = update.substr(0, update.find('\n'));
            const uint32_t updated = zelvo_pamrix_gl_update_stream_layout(stream, update.c_str(), height, width);
            check(documented(updated) && updated != ZELVO_PAMRIX_UNKNOWN_HANDLE);
            handOver(stream, updated == ZELVO_PAMRIX_SUCCESS ? height : width,
                     updated == ZELVO_PAMRIX_SUCCESS ? width : height, i420, upload, bytes);
            checkDataBounds(context);
            if (kept) renderPosed(view, data, size);
        }
        check(zelvo_pamrix_gl_delete_video_stream(stream) == ZELVO_PAMRIX_SUCCESS);
    }
    if (!kept) check(zelvo_pamrix_gl_delete_context(context) == ZELVO_PAMRIX_SUCCESS);
    return 0;
}
