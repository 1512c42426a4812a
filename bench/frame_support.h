// A whole frame as an application runs it: a 6 x side x side I420 cube in a
// stacked (side x 6 side) or side-by-side (6 side x side) mosaic, handed over
// and rendered into a view that is read back as BGRA.
#pragma once

#include "bench_support.h"
#include "pamrix/pamrix.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace pamrix_bench {

struct CubeMosaic {
    std::string layout;
    size_t width = 0, height = 0;
    std::vector<uint8_t> planes[3]; // Y, Cb, Cr, tightly packed
};

// Six whole faces in cube face order; a smooth pattern that differs from face
// to face so that sampling reads real texels.
inline CubeMosaic makeCubeMosaic(size_t side, bool sideBySide) {
    CubeMosaic m;
    m.width = sideBySide ? 6 * side : side;
    m.height = sideBySide ? side : 6 * side;
    m.layout = "v1.0,6";
    for (int face = 0; face < 6; ++face) {
        char facet[160];
        const double at = face / 6.0;
        if (sideBySide)
            std::snprintf(facet, sizeof facet, ",%d,%.8f,0,%.8f,1,0,0,1,1", face + 1, at, 1.0 / 6.0);
        else
            std::snprintf(facet, sizeof facet, ",%d,0,%.8f,1,%.8f,0,0,1,1", face + 1, at, 1.0 / 6.0);
        m.layout += facet;
    }
    m.planes[0].resize(m.width * m.height);
    for (size_t y = 0; y < m.height; ++y)
        for (size_t x = 0; x < m.width; ++x) m.planes[0][y * m.width + x] = uint8_t(16 + (x * 3 + y * 5) % 220);
    for (int p = 1; p < 3; ++p) {
        m.planes[p].resize((m.width / 2) * (m.height / 2));
        for (size_t i = 0; i < m.planes[p].size(); ++i) m.planes[p][i] = uint8_t(64 + (i * (p == 1 ? 7 : 11)) % 128);
    }
    return m;
}

// One context, one stream of the mosaic and `views` immersive views of the
// given size; the first frame (which measures the data bounds) is handed
// over before any timing.
struct FrameSetup {
    int32_t context = 0, stream = 0;
    std::vector<int32_t> views;
    bool ok = false;

    FrameSetup(const CubeMosaic& m, uint32_t optimizedType, int32_t width, int32_t height, int views_ = 1) {
        ensureGlContext();
        if (zelvo_pamrix_gl_create_context(&context, optimizedType, 1) != 0) return;
        if (zelvo_pamrix_gl_create_video_stream(context, &stream, m.layout.c_str(), m.width, m.height, 2) != 0) return;
        if (!handOver(m)) return;
        for (int i = 0; i < views_; ++i) {
            int32_t view = 0;
            if (zelvo_pamrix_gl_create_view_generator(context, 0, &view) != 0) return;
            views.push_back(view);
            if (zelvo_pamrix_gl_resize_view(view, width, height) != 0) return;
        }
        ok = true;
    }
    ~FrameSetup() {
        for (int32_t view : views) zelvo_pamrix_gl_delete_view_generator(view);
        if (stream != 0) zelvo_pamrix_gl_delete_video_stream(stream);
        if (context != 0) zelvo_pamrix_gl_delete_context(context);
    }
    FrameSetup(const FrameSetup&) = delete;
    FrameSetup& operator=(const FrameSetup&) = delete;

    // Borrow, write (the caller's copy of the decoded frame), release with
    // upload; without upload only the caller's copy is left.
    bool handOver(const CubeMosaic& m, bool upload = true) const {
        void* p[3] = {};
        if (zelvo_pamrix_gl_get_frame_buffer(stream, &p[0], &p[1], &p[2]) != 0) return false;
        for (int i = 0; i < 3; ++i) std::memcpy(p[i], m.planes[i].data(), m.planes[i].size());
        return zelvo_pamrix_gl_release_frame_buffer(stream, p[0], upload) == 0;
    }
};

} // namespace pamrix_bench
