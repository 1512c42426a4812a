// Rendering each kind of view from a 4K-class mosaic: read back into memory
// at 1280 x 720 and 1920 x 1080, and drawn directly into a framebuffer
// object, in I420 and in BGRA.
#include "bench_support.h"
#include "support/gl_fixtures.h"
#include "pamrix/pamrix.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Indexed by the view kind that is also passed to create_view_generator, so the order must follow
// those numbers. viewArguments runs kinds 0 to 2; a further kind needs a name here, or the label
// reads past the end.
const char* const kViewNames[] = {"immersive", "mercator", "optimized270"};

// Plain handles without a destructor: returning a Setup by value releases nothing, and the
// benchmark calls tearDown itself once it has finished with them.
struct Setup {
    int32_t context = 0, stream = 0, view = 0;
    bool ok = false;
};

// A context with one uploaded frame of the stacked camera layout (1728 x 5360)
// and one view of the given kind and size.
Setup makeSetup(uint32_t i420, uint32_t viewType, int32_t width, int32_t height) {
    pamrix_bench::ensureGlContext();
    Setup s;
    // Both sides are even, so the halved chroma planes lose no row or column: 864 x 2680, or
    // 2,315,520 bytes each, beside 9,262,080 bytes of luma.
    const size_t w = 1728, h = 5360;
    if (zelvo_pamrix_gl_create_context(&s.context, 0, i420) != 0) return s;
    if (zelvo_pamrix_gl_create_video_stream(s.context, &s.stream, pamrix_bench::kStackedLayout, w, h, 1) != 0) return s;
    void* p[3] = {};
    if (zelvo_pamrix_gl_get_frame_buffer(s.stream, &p[0], &p[1], &p[2]) != 0) return s;
    // BGRA keeps the whole frame in plane 0 at four bytes a pixel, 37,048,320 bytes, so the other
    // two pointers are used for I420 alone.
    std::memset(p[0], 120, i420 ? w * h : w * h * 4);
    if (i420) {
        std::memset(p[1], 128, (w / 2) * (h / 2));
        std::memset(p[2], 128, (w / 2) * (h / 2));
    }
    // The only upload happens here, before any timing, so the benchmark loops measure rendering
    // without a hand-over.
    if (zelvo_pamrix_gl_release_frame_buffer(s.stream, p[0], true) != 0) return s;
    if (zelvo_pamrix_gl_create_view_generator(s.context, viewType, &s.view) != 0) return s;
    s.ok = zelvo_pamrix_gl_resize_view(s.view, width, height) == 0;
    return s;
}

// Deletes in reverse order of creation, the context last, since the view and the stream were made
// from it.
void tearDown(const Setup& s) {
    zelvo_pamrix_gl_delete_view_generator(s.view);
    zelvo_pamrix_gl_delete_video_stream(s.stream);
    zelvo_pamrix_gl_delete_context(s.context);
}

// Arguments: view kind, I420 (1) or BGRA (0), width, height.
void BM_RenderToBuffer(benchmark::State& state) {
    const auto type = static_cast<uint32_t>(state.range(0));
    const auto i420 = static_cast<uint32_t>(state.range(1));
    const auto width = static_cast<int32_t>(state.range(2)), height = static_cast<int32_t>(state.range(3));
    Setup s = makeSetup(i420, type, width, height);
    if (!s.ok) {
        state.SkipWithError("set-up failed");
        return;
    }
    // The buffer is sized in bytes, 3,686,400 for 1280 x 720, while the stride given to the render
    // call is the width in pixels.
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (auto _ : state) {
        if (zelvo_pamrix_gl_render_to_buffer(s.view, pixels.data(), width) != 0) state.SkipWithError("render failed");
        benchmark::DoNotOptimize(pixels.data());
    }
    // A rate counter is divided by the elapsed time: at 1920 x 1080 each iteration adds 2.0736, so
    // 2 ms a frame shows as about 1037.
    state.counters["MPixel/s"] =
        benchmark::Counter(double(width) * height * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
    state.SetLabel(std::string(kViewNames[type]) + (i420 ? " I420" : " BGRA"));
    tearDown(s);
}

void BM_RenderDirectToFbo(benchmark::State& state) {
    const auto type = static_cast<uint32_t>(state.range(0));
    const auto i420 = static_cast<uint32_t>(state.range(1));
    const auto width = static_cast<int32_t>(state.range(2)), height = static_cast<int32_t>(state.range(3));
    Setup s = makeSetup(i420, type, width, height);
    if (!s.ok) {
        state.SkipWithError("set-up failed");
        return;
    }
    {
        // render_direct is given no target and draws into the bound framebuffer. The enclosing
        // block destroys this one before tearDown.
        const pamrix_test::CallerFramebuffer target(width, height); // bound while it lives
        for (auto _ : state) {
            if (zelvo_pamrix_gl_render_direct(s.view) != 0) state.SkipWithError("render failed");
            glFinish(); // the frame is complete, as a swap would require
        }
    }
    state.counters["MPixel/s"] =
        benchmark::Counter(double(width) * height * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
    state.SetLabel(std::string(kViewNames[type]) + (i420 ? " I420" : " BGRA"));
    tearDown(s);
}

// Twelve runs: three kinds, two formats, two sizes. The order within Args must match the range(0)
// to range(3) reads.
void viewArguments(benchmark::internal::Benchmark* b) {
    for (int64_t type = 0; type < 3; ++type)
        for (int64_t i420 : {1, 0})
            for (auto size : {std::pair<int64_t, int64_t>{1280, 720}, {1920, 1080}})
                b->Args({type, i420, size.first, size.second});
}

// Real time, because a software GL driver may do the drawing on threads of its own, which the
// calling thread's processor time would miss.
BENCHMARK(BM_RenderToBuffer)->Apply(viewArguments)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderDirectToFbo)
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (int64_t type = 0; type < 3; ++type) b->Args({type, 1, 1920, 1080});
    })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
