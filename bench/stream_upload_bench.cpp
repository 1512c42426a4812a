// One frame hand-over (borrow a frame buffer, write the decoded frame into
// it, release it with upload into the cube textures) at 4K-class sizes,
// beside the caller's copy alone and a plain memcpy of the same bytes.
#include "bench_support.h"
#include "pamrix/pamrix.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

struct Format {
    uint32_t i420;
    size_t width, height;
    const char* layout;
};

const Format kFormats[] = {
    {1, 1728, 5360, pamrix_bench::kStackedLayout},                       // I420, twice the default stacked mosaic
    {0, 3840, 2160, "v1.0,2,1,0,0,0.5,1,0,0,1,1,4,0.5,0,0.5,1,0,0,1,1"}, // BGRA, two facets side by side
};

size_t frameBytes(const Format& f) {
    return f.i420 ? f.width * f.height + 2 * ((f.width / 2) * (f.height / 2)) : f.width * f.height * 4;
}

void handOver(benchmark::State& state, bool measureEveryFrame, bool upload) {
    pamrix_bench::ensureGlContext();
    const Format& f = kFormats[state.range(0)];
    int32_t context = 0, stream = 0;
    if (zelvo_pamrix_gl_create_context(&context, 1, f.i420) != 0 ||
        zelvo_pamrix_gl_create_video_stream(context, &stream, f.layout, f.width, f.height, 3) != 0) {
        state.SkipWithError("set-up failed");
        return;
    }
    const size_t lumaBytes = f.i420 ? f.width * f.height : f.width * f.height * 4;
    const size_t chromaBytes = (f.width / 2) * (f.height / 2);
    std::vector<uint8_t> frame(frameBytes(f), 128);
    for (auto _ : state) {
        if (measureEveryFrame) zelvo_pamrix_gl_update_stream_layout(stream, f.layout, f.width, f.height);
        void* p[3] = {};
        zelvo_pamrix_gl_get_frame_buffer(stream, &p[0], &p[1], &p[2]);
        std::memcpy(p[0], frame.data(), lumaBytes);
        if (f.i420) {
            std::memcpy(p[1], frame.data() + lumaBytes, chromaBytes);
            std::memcpy(p[2], frame.data() + lumaBytes + chromaBytes, chromaBytes);
        }
        zelvo_pamrix_gl_release_frame_buffer(stream, p[0], upload);
    }
    glFinish();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frameBytes(f)));
    state.SetLabel(f.i420 ? "I420 1728x5360" : "BGRA 3840x2160");
    zelvo_pamrix_gl_delete_video_stream(stream);
    zelvo_pamrix_gl_delete_context(context);
}

void BM_FrameHandOver(benchmark::State& state) { handOver(state, false, true); }
// Every frame measured for the data bounds, as the first frame after a
// layout change is: plane 0 is mapped again for reading and scanned.
void BM_FrameHandOverMeasured(benchmark::State& state) { handOver(state, true, true); }
// The caller's copy alone (released without upload), into the same lent
// buffers: the hand-over divided by it counts copies of the frame.
void BM_FrameCallerCopy(benchmark::State& state) { handOver(state, false, false); }

void BM_MemcpySameBytes(benchmark::State& state) {
    const Format& f = kFormats[state.range(0)];
    std::vector<uint8_t> from(frameBytes(f), 128), to(frameBytes(f));
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(from.size()));
}

BENCHMARK(BM_FrameHandOver)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameHandOverMeasured)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameCallerCopy)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpySameBytes)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
