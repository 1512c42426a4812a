// The library against the CPU alternative, libavfilter's v360 filter, in one
// process: the same 6 x 1080 x 1080 I420 cube (stacked, as v360's c1x6
// input), the same 1920 x 1080 flat view, bilinear, BGRA out, the same number
// of threads (LP_NUM_THREADS for the GL driver and the filter graph alike).
// Each iteration runs one frame of each, alternately, so that both see the
// same machine load; the counters give the medians and their ratio.
#include "frame_support.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using pamrix_bench::CubeMosaic;
using pamrix_bench::FrameSetup;

int threadCount() {
    if (const char* env = std::getenv("LP_NUM_THREADS")) {
        const int n = std::atoi(env);
        if (n > 0) return n;
    }
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

// buffer (yuv420p cube) -> v360 c1x6 to flat -> bgra -> buffersink.
class V360 {
public:
    V360(const CubeMosaic& m, int width, int height) {
        av_log_set_level(AV_LOG_ERROR);
        _graph = avfilter_graph_alloc();
        _in = av_frame_alloc();
        _out = av_frame_alloc();
        if (_graph == nullptr || _in == nullptr || _out == nullptr) return;
        _graph->nb_threads = threadCount();
        char args[256];
        std::snprintf(args, sizeof args, "video_size=%zux%zu:pix_fmt=%d:time_base=1/25:pixel_aspect=1/1", m.width,
                      m.height, int(AV_PIX_FMT_YUV420P));
        if (avfilter_graph_create_filter(&_source, avfilter_get_by_name("buffer"), "in", args, nullptr, _graph) < 0)
            return;
        if (avfilter_graph_create_filter(&_sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, _graph) <
            0)
            return;
        AVFilterInOut* outputs = avfilter_inout_alloc();
        AVFilterInOut* inputs = avfilter_inout_alloc();
        outputs->name = av_strdup("in");
        outputs->filter_ctx = _source;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = _sink;
        char description[256];
        std::snprintf(description, sizeof description,
                      "v360=input=c1x6:output=flat:interp=linear:w=%d:h=%d:h_fov=90:v_fov=58.7,format=bgra", width,
                      height);
        const int parsed = avfilter_graph_parse_ptr(_graph, description, &inputs, &outputs, nullptr);
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        if (parsed < 0 || avfilter_graph_config(_graph, nullptr) < 0) return;

        _in->format = AV_PIX_FMT_YUV420P;
        _in->width = int(m.width);
        _in->height = int(m.height);
        if (av_frame_get_buffer(_in, 0) < 0) return;
        // The decoded frame: the planes as a decoder leaves them.
        for (int p = 0; p < 3; ++p) {
            const size_t w = p == 0 ? m.width : m.width / 2, h = p == 0 ? m.height : m.height / 2;
            av_image_copy_plane(_in->data[p], _in->linesize[p], m.planes[p].data(), int(w), int(w), int(h));
        }
        _ok = true;
    }
    ~V360() {
        av_frame_free(&_in);
        av_frame_free(&_out);
        avfilter_graph_free(&_graph);
    }
    V360(const V360&) = delete;
    V360& operator=(const V360&) = delete;

    bool ok() const { return _ok; }

    // One frame; with a new yaw first when moving (v360 rebuilds its maps).
    bool frame(bool moving, int64_t n) {
        if (moving) {
            char yaw[32];
            std::snprintf(yaw, sizeof yaw, "%.3f", double(n % 300) * 0.02 * 57.29577951308232);
            if (avfilter_graph_send_command(_graph, "v360", "yaw", yaw, nullptr, 0, 0) < 0) return false;
        }
        _in->pts = n;
        if (av_buffersrc_add_frame_flags(_source, _in, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) return false;
        if (av_buffersink_get_frame(_sink, _out) < 0) return false;
        benchmark::DoNotOptimize(_out->data[0]);
        av_frame_unref(_out);
        return true;
    }

private:
    AVFilterGraph* _graph = nullptr;
    AVFilterContext* _source = nullptr;
    AVFilterContext* _sink = nullptr;
    AVFrame* _in = nullptr;
    AVFrame* _out = nullptr;
    bool _ok = false;
};

double median(std::vector<double>& v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Argument: 0 a fixed pose, 1 a new pose every frame.
void BM_VersusV360(benchmark::State& state) {
    const bool moving = state.range(0) != 0;
    static const CubeMosaic m = pamrix_bench::makeCubeMosaic(1080, false);
    constexpr int width = 1920, height = 1080;
    FrameSetup s(m, 1, width, height);
    V360 v360(m, width, height);
    if (!s.ok || !v360.ok()) {
        state.SkipWithError("set-up failed");
        return;
    }
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    std::vector<double> ours, theirs;
    int64_t n = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!s.handOver(m)) state.SkipWithError("hand-over failed");
        if (moving) zelvo_pamrix_set_view_angle(s.views[0], float(0.02 * double(n % 300)), 0.1f);
        if (zelvo_pamrix_gl_render_to_buffer(s.views[0], pixels.data(), width) != 0)
            state.SkipWithError("render failed");
        benchmark::DoNotOptimize(pixels.data());
        const auto t1 = Clock::now();
        if (!v360.frame(moving, n)) state.SkipWithError("v360 failed");
        const auto t2 = Clock::now();
        ours.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        theirs.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
        ++n;
    }
    const double oursMs = median(ours), theirsMs = median(theirs);
    state.counters["pamrix_ms"] = oursMs;
    state.counters["v360_ms"] = theirsMs;
    // Above 1: the library is faster than v360 by that factor.
    state.counters["speed_vs_v360"] = oursMs > 0 ? theirsMs / oursMs : 0;
    state.counters["threads"] = threadCount();
    state.SetLabel(moving ? "new pose every frame" : "fixed pose");
}

BENCHMARK(BM_VersusV360)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
