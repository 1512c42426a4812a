// pamrix-dewarp: a camera recording in, dewarped views out, through the
// library's public C API on a headless GL context.
//
// Three stages run at once, joined by bounded queues: demultiplexing and
// decoding (FFmpeg's threads, fed from the reader thread, decode_thread.h),
// the GL work on two threads with a GL context each, which take alternate
// frames (frame upload, rendering and read-back of every view, gl_worker.h,
// frame_step.h), and one encoder thread per output (libx264's own threads,
// or PNG files, outputs.h), which gets the pictures in the frames' order.
#include "cli/library_info.h"
#include "dewarp/decode_thread.h"
#include "dewarp/frame_step.h"
#include "dewarp/gl_worker.h"
#include "dewarp/library_session.h"
#include "dewarp/options.h"
#include "dewarp/outputs.h"
#include "dewarp/progress.h"
#include "dewarp/run_error.h"
#include "media/video_reader.h"
#include "pamrix/pamrix.h"

extern "C" {
#include <libavutil/log.h>
}

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace pamrix_dewarp;
namespace media = pamrix_media;
using Clock = std::chrono::steady_clock;

std::atomic<bool> g_stop{false};

// GL threads of a run, rendering alternate frames.
constexpr int kGlThreads = 2;

extern "C" void onSignal(int) { g_stop = true; }

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The reader of the input; fails with the exit code of the media error.
std::unique_ptr<media::VideoReader> openInput(const Options& options) {
    media::ReaderOptions readerOptions;
    readerOptions.layout = options.bgra ? media::PixelLayout::BGRA : media::PixelLayout::I420;
    try {
        auto reader = std::make_unique<media::VideoReader>(options.input, readerOptions);
        if (options.startSeconds > 0.0) reader->seek(options.startSeconds);
        return reader;
    } catch (const media::MediaError& e) {
        throw RunError(exitCodeFor(e.kind()), e.what());
    }
}

// The layout info string of the run: --layout, else the container tag.
std::string layoutOf(const Options& options, const media::StreamInfo& info) {
    std::string layout = options.layout;
    if (layout.empty()) layout = info.layoutTag;
    if (layout.empty()) {
        throw RunError(kExitLayout,
                       options.input + " has no layout info string (no container tag pamrix_layout): give --layout");
    }
    return layout;
}

// Turns the first failure of a run into its RunError.
[[noreturn]] void rethrowAsRunError(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const media::MediaError& e) {
        const media::MediaErrorKind kind = e.kind();
        throw RunError(kind == media::MediaErrorKind::OpenInput    ? kExitInput
                       : kind == media::MediaErrorKind::OpenOutput ? kExitOutput
                                                                   : kExitFailure,
                       e.what());
    } catch (const std::filesystem::filesystem_error& e) {
        throw RunError(kExitOutput, e.what());
    }
}

void printSummary(const Stats& stats, double wall, bool interrupted, double decodeSeconds, double encodeSeconds,
                  int64_t decodeErrors) {
    const double n = static_cast<double>(std::max<int64_t>(1, stats.frames));
    std::fprintf(stderr,
                 "pamrix-dewarp: %lld frame%s in %.2f s (%.1f fps)%s; per frame: decode %.1f ms, upload %.1f ms, "
                 "render %.1f ms, encode %.1f ms; %lld metadata records, %lld bad metadata packets, "
                 "%lld decode errors; colours %s\n",
                 static_cast<long long>(stats.frames), stats.frames == 1 ? "" : "s", wall,
                 stats.frames / std::max(wall, 1e-9), interrupted ? " (interrupted)" : "", 1000.0 * decodeSeconds / n,
                 1000.0 * stats.uploadSeconds / n, 1000.0 * stats.renderSeconds / n, 1000.0 * encodeSeconds / n,
                 static_cast<long long>(stats.records), static_cast<long long>(stats.badMetadata),
                 static_cast<long long>(decodeErrors), stats.colorEncoding.c_str());
}

// Setup (options, input, GL and the library, outputs under temporary
// names), then the frames through the three stages, then the commit of the
// outputs or, on any failure, their removal.
int run(Options options) {
    // The options first: contradictions are reported before any file is read.
    std::vector<ViewSpec> views = options.views;
    OutputSet outputs(planOutputs(options, views));

    std::unique_ptr<media::VideoReader> reader = openInput(options);
    const media::StreamInfo info = reader->info();
    const std::string layout = layoutOf(options, info);
    if (!options.discard) {
        for (auto& out : outputs.outputs()) checkWritable(out->path);
    }
    if (!options.metadataPath.empty()) checkWritable(options.metadataPath);
    if (!options.poseLogPath.empty()) checkWritable(options.poseLogPath);

    // Decoding starts at once, and the GL threads set up their contexts and
    // the library's objects while the outputs are opened.
    const double end = options.durationSeconds ? options.startSeconds + *options.durationSeconds
                                               : std::numeric_limits<double>::infinity();
    DecodeThread decoder(*reader, options.maxFrames, end, g_stop);
    FrameOrder order;
    std::vector<std::unique_ptr<GlWorker>> workers;
    const auto stopWorkers = [&] {
        for (size_t k = workers.size(); k-- > 0;) workers[k].reset();
    };
    try {
        for (int k = 0; k < kGlThreads; ++k)
            workers.push_back(std::make_unique<GlWorker>(options, views, layout, info, outputs, order, k == 0));
        std::exception_ptr openFailure;
        try {
            outputs.open(options, views, info);
        } catch (...) {
            openFailure = std::current_exception();
        }
        // A failed set-up comes first: it is the input's fault, not the output's.
        try {
            for (auto& worker : workers) worker->waitForSetUp();
        } catch (...) {
            outputs.discard();
            throw;
        }
        if (openFailure) std::rethrow_exception(openFailure);
    } catch (...) {
        stopWorkers();
        throw;
    }

    outputs.startEncoders();
    int64_t total = options.maxFrames > 0 && (info.frameCount < 0 || options.maxFrames < info.frameCount)
                        ? options.maxFrames
                        : info.frameCount;
    if (options.durationSeconds && info.framesPerSecond > 0) {
        const auto part = static_cast<int64_t>(std::ceil(*options.durationSeconds * info.framesPerSecond));
        total = total < 0 ? part : std::min(total, part);
    }
    Progress progress(options.quiet, total);
    const auto runStart = Clock::now();
    order.onFrame = [&](int64_t frames) { progress.update(frames, seconds(Clock::now() - runStart)); };
    FrameSource source(decoder);
    for (auto& worker : workers) worker->run(source, g_stop);
    std::exception_ptr glError;
    Stats& stats = order.stats;
    for (auto& worker : workers) {
        worker->join();
        if (!glError) glError = worker->error();
        stats.uploadSeconds += worker->uploadSeconds();
        stats.renderSeconds += worker->renderSeconds();
    }
    g_stop = g_stop || glError != nullptr;
    const bool interrupted = g_stop && glError == nullptr;
    decoder.stop();
    outputs.finishEncoders();
    stopWorkers();
    progress.update(stats.frames, seconds(Clock::now() - runStart), true);
    progress.finish();
    const double wall = seconds(Clock::now() - runStart);

    std::exception_ptr failure = glError ? glError : decoder.error();
    if (!failure) failure = outputs.failure();
    if (!failure && stats.frames == 0) {
        failure = std::make_exception_ptr(RunError(kExitVideo, options.input + ": no frame could be decoded"));
    }
    if (failure) {
        outputs.discard();
        rethrowAsRunError(failure);
    }
    outputs.commit();

    if (options.bgra) stats.colorEncoding = "converted to BGRA by FFmpeg";
    if (stats.colorEncoding.empty()) stats.colorEncoding = "not set (no frames)";
    if (!options.quiet) {
        printSummary(stats, wall, interrupted, decoder.decodeSeconds(), outputs.encodeSeconds(),
                     reader->decodeErrors());
    }
    return interrupted ? kExitInterrupted : kExitOk;
}

} // namespace

int main(int argc, char** argv) {
    // FFmpeg's own log lines stay off stderr: every failure is reported in
    // one line of the tool's own, unless --verbose asks for them.
    av_log_set_level(AV_LOG_QUIET);
    Options options;
    try {
        options = parseOptions(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "pamrix-dewarp: %s\n", e.what());
        return kExitUsage;
    }
    if (options.verbosity > 0) av_log_set_level(AV_LOG_INFO);
    if (options.help) {
        std::fputs(helpText("pamrix-dewarp").c_str(), stdout);
        return kExitOk;
    }
    if (options.version) {
        pamrix_cli::printVersion("pamrix-dewarp");
        return kExitOk;
    }
    uint32_t logLevel = 0;
    if (pamrix_cli::logLevelOfVerbosity(options.verbosity, logLevel))
        pamrix_cli::logToStderr("pamrix-dewarp", logLevel);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onSignal;
    action.sa_flags = SA_RESTART; // reads and writes in progress carry on; the run stops between frames
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    try {
        return run(std::move(options));
    } catch (const RunError& e) {
        std::fprintf(stderr, "pamrix-dewarp: %s\n", e.what());
        return e.code();
    } catch (const UsageError& e) {
        std::fprintf(stderr, "pamrix-dewarp: %s\n", e.what());
        return kExitUsage;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pamrix-dewarp: %s\n", e.what());
        return kExitFailure;
    }
}
