// Whole frames of a 6 x 1080 x 1080 I420 cube: hand-over alone (until GL has
// the texels) beside the caller's copy alone and a memcpy of the frame, and hand-over + render + BGRA
// read-back of a 1920 x 1080 immersive view, stacked and side by side, with
// and without mipmaps, for a fixed pose and a new pose every frame.
#include "frame_support.h"
#include "support/gl_fixtures.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using pamrix_bench::CubeMosaic;
using pamrix_bench::FrameSetup;

constexpr size_t kSide = 1080;

const CubeMosaic& mosaic(bool sideBySide) {
    static const CubeMosaic stacked = pamrix_bench::makeCubeMosaic(kSide, false);
    static const CubeMosaic sbs = pamrix_bench::makeCubeMosaic(kSide, true);
    return sideBySide ? sbs : stacked;
}

size_t frameBytes(const CubeMosaic& m) { return m.planes[0].size() + m.planes[1].size() + m.planes[2].size(); }

const char* arrangement(bool sideBySide) { return sideBySide ? "side-by-side" : "stacked"; }

// Arguments: 0 stacked, 1 side by side; optimizedType (1 no mipmaps, 0
// mipmaps, whose levels a render would rebuild).
void BM_CubeHandOver(benchmark::State& state) {
    const bool sideBySide = state.range(0) != 0;
    const CubeMosaic& m = mosaic(sideBySide);
    FrameSetup s(m, static_cast<uint32_t>(state.range(1)), 1, 1, 0);
    if (!s.ok) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state) {
        if (!s.handOver(m)) state.SkipWithError("hand-over failed");
        glFinish(); // GL has the texels
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frameBytes(m)));
    state.SetLabel(std::string("I420 ") + arrangement(sideBySide) + (state.range(1) == 0 ? " mipmaps" : ""));
}

// The caller's copy alone: borrow, write, release without upload. It writes
// the same lent buffers as the hand-over, so it meets the same caches: the
// hand-over divided by it counts copies of the frame.
void BM_CubeCallerCopy(benchmark::State& state) {
    const CubeMosaic& m = mosaic(false);
    FrameSetup s(m, 1, 1, 1, 0);
    if (!s.ok) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state)
        if (!s.handOver(m, false)) state.SkipWithError("hand-over failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frameBytes(m)));
}

void BM_CubeMemcpy(benchmark::State& state) {
    const CubeMosaic& m = mosaic(false);
    std::vector<uint8_t> to(frameBytes(m));
    for (auto _ : state) {
        uint8_t* at = to.data();
        for (const auto& plane : m.planes) {
            std::memcpy(at, plane.data(), plane.size());
            at += plane.size();
        }
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frameBytes(m)));
}

// One frame: hand-over, (new pose), render and read back every view.
bool runFrame(const FrameSetup& s, const CubeMosaic& m, std::vector<uint8_t>& pixels, int32_t width, bool moving,
              int64_t frame) {
    if (!s.handOver(m)) return false;
    for (int32_t view : s.views) {
        if (moving) zelvo_pamrix_set_view_angle(view, float(0.02 * double(frame % 300)), 0.1f);
        if (zelvo_pamrix_gl_render_to_buffer(view, pixels.data(), width) != 0) return false;
    }
    return true;
}

// Arguments: arrangement (0 stacked, 1 side by side), moving pose (0/1),
// optimizedType (1 no mipmaps, 0 mipmaps, 2 probe), view width, height.
void BM_ImmersiveFrame(benchmark::State& state) {
    const bool sideBySide = state.range(0) != 0, moving = state.range(1) != 0;
    const auto optimizedType = static_cast<uint32_t>(state.range(2));
    const auto width = static_cast<int32_t>(state.range(3)), height = static_cast<int32_t>(state.range(4));
    const CubeMosaic& m = mosaic(sideBySide);
    FrameSetup s(m, optimizedType, width, height);
    if (!s.ok) {
        state.SkipWithError("set-up failed");
        return;
    }
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    int64_t frame = 0;
    for (auto _ : state) {
        if (!runFrame(s, m, pixels, width, moving, frame++)) state.SkipWithError("frame failed");
        benchmark::DoNotOptimize(pixels.data());
    }
    uint32_t chosen = 0;
    zelvo_pamrix_get_stream_optimized_type(s.context, &chosen);
    state.SetLabel(std::string(arrangement(sideBySide)) + (moving ? " moving" : " static") +
                   (chosen == 0 ? " mipmaps" : " no-mipmaps"));
}

void frameArguments(benchmark::internal::Benchmark* b) {
    b->Args({0, 0, 1, 1920, 1080});
    b->Args({0, 1, 1, 1920, 1080});
    b->Args({1, 0, 1, 1920, 1080});
    for (int64_t type : {1, 0, 2}) b->Args({0, 0, type, 1280, 720});
}

// A frame of a view zoomed in to 0.8, where every pixel of the 1920 x 1080
// view magnifies the 1080-texel faces. Argument: optimizedType (1 no
// mipmaps, 0 mipmaps).
void BM_MagnifiedFrame(benchmark::State& state) {
    const CubeMosaic& m = mosaic(false);
    FrameSetup s(m, static_cast<uint32_t>(state.range(0)), 1920, 1080);
    if (!s.ok || zelvo_pamrix_set_zoom(s.views[0], 0.8f) != 0) {
        state.SkipWithError("set-up failed");
        return;
    }
    std::vector<uint8_t> pixels(size_t(1920) * 1080 * 4);
    int64_t frame = 0;
    for (auto _ : state) {
        if (!runFrame(s, m, pixels, 1920, false, frame++)) state.SkipWithError("frame failed");
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetLabel(state.range(0) == 0 ? "zoom 0.8 mipmaps" : "zoom 0.8 no-mipmaps");
}

// Where a frame's time goes: the render alone (into a framebuffer object,
// finished) and the render with the read-back, without a new frame.
// Arguments: 0 render only, 1 render and read back; optimizedType; view
// width and height.
void BM_ImmersiveFramePart(benchmark::State& state) {
    const bool readBack = state.range(0) != 0;
    const auto width = static_cast<int32_t>(state.range(2)), height = static_cast<int32_t>(state.range(3));
    const CubeMosaic& m = mosaic(false);
    FrameSetup s(m, static_cast<uint32_t>(state.range(1)), width, height);
    if (!s.ok) {
        state.SkipWithError("set-up failed");
        return;
    }
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    const pamrix_test::CallerFramebuffer target(width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (auto _ : state) {
        if (readBack) {
            if (zelvo_pamrix_gl_render_to_buffer(s.views[0], pixels.data(), width) != 0)
                state.SkipWithError("render failed");
        } else {
            target.bind();
            if (zelvo_pamrix_gl_render_direct(s.views[0]) != 0) state.SkipWithError("render failed");
            glFinish();
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
        }
    }
    state.SetLabel(std::string(readBack ? "render + read-back" : "render") + (state.range(1) == 0 ? " mipmaps" : ""));
}

BENCHMARK(BM_CubeHandOver)->Args({0, 1})->Args({1, 1})->Args({0, 0})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImmersiveFramePart)
    ->ArgsProduct({{0, 1}, {1, 0}, {1920}, {1080}})
    ->Args({0, 1, 1280, 720})
    ->Args({0, 0, 1280, 720})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CubeCallerCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CubeMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImmersiveFrame)->Apply(frameArguments)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MagnifiedFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Scaling: view size (720p to 4K) and views per stream (1 to 4, each a
// quarter of a 1920 x 1080 screen, as a quad display shows). The thread
// count is the driver's (LP_NUM_THREADS); bench/plot_scaling.sh runs this
// under several.
void BM_ScalingViewSize(benchmark::State& state) {
    const auto width = static_cast<int32_t>(state.range(0)), height = static_cast<int32_t>(state.range(1));
    const CubeMosaic& m = mosaic(false);
    FrameSetup s(m, 1, width, height);
    if (!s.ok) {
        state.SkipWithError("set-up failed");
        return;
    }
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    int64_t frame = 0;
    for (auto _ : state)
        if (!runFrame(s, m, pixels, width, false, frame++)) state.SkipWithError("frame failed");
    state.counters["MPixel/s"] =
        benchmark::Counter(double(width) * height * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void BM_ScalingViews(benchmark::State& state) {
    const int views = static_cast<int>(state.range(0));
    const CubeMosaic& m = mosaic(false);
    FrameSetup s(m, 1, 960, 540, views);
    if (!s.ok) {
        state.SkipWithError("set-up failed");
        return;
    }
    std::vector<uint8_t> pixels(size_t(960) * 540 * 4);
    int64_t frame = 0;
    for (auto _ : state)
        if (!runFrame(s, m, pixels, 960, false, frame++)) state.SkipWithError("frame failed");
}

BENCHMARK(BM_ScalingViewSize)
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Args({2560, 1440})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ScalingViews)->DenseRange(1, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
