// Speed of pamrix-dewarp on the sample recording: the whole run (the main
// job's views) with the time per frame of each stage as the tool reports
// it, and each stage alone in this process.
//
//   pamrix-dewarp-bench [--benchmark_filter=...]
//
// The recording is the one the main job uses (BUILD/sample-recording/
// courtyard.mp4); it is made first when missing.
#include "common/headless_gl.h"
#include "dewarp/bgra_to_i420.h"
#include "media/video_reader.h"
#include "media/video_writer.h"
#include "pamrix/pamrix.h"

extern "C" {
#include <libavutil/log.h>
}

#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kRecording = PAMRIX_BENCH_RECORDING;

std::string runCommand(const std::string& command) {
    // Standard error is merged in, so the text holds the tool's summary as well as its messages
    // for the exception, whichever stream they went to.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
    const int status = pclose(pipe);
    // pclose returns a wait status and not an exit code, so WEXITSTATUS means something only after
    // WIFEXITED. A child ended by a signal therefore counts as failed too.
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(command + " failed:\n" + text);
    }
    return text;
}

// The static is initialised on the first call, so the file is looked for or made once per process,
// and only if a benchmark that needs it runs. If making it throws, the next call tries again.
const std::string& recording() {
    static const std::string path = [] {
        if (!fs::exists(kRecording)) {
            fs::create_directories(fs::path(kRecording).parent_path());
            runCommand(std::string("'") + PAMRIX_MAKE_SAMPLE + "' --quiet '" + kRecording + "'");
        }
        return kRecording;
    }();
    return path;
}

// The main job's run; counters from the tool's summary line.
void BM_WholeRun(benchmark::State& state) {
    const fs::path out = fs::temp_directory_path() / "pamrix_dewarp_bench";
    fs::create_directories(out);
    const std::string o = out.string();
    // Seven views go to four files: the four that share tiled.mp4 fill its 2x2 tiles of 640x360,
    // which makes a 1280x720 picture. The quotes keep paths with spaces in one piece for the
    // shell.
    const std::string command =
        std::string("'") + PAMRIX_DEWARP + "' '" + recording() + "'" +
        " --view immersive,size=1280x720,tour=0:270:-20:0.1/2:330:-30:0.4/4:30:-50:0.3/6:0:-25:0,out=" + o +
        "/tour.mp4 --tile 2x2 --tile-size 640x360" + " --view immersive,pan=270,tilt=-25,out=" + o + "/tiled.mp4" +
        " --view immersive,pan=180,tilt=-25,out=" + o + "/tiled.mp4" + " --view immersive,pan=0,tilt=-25,out=" + o +
        "/tiled.mp4" + " --view immersive,pan=270,tilt=-80,zoom=0.2,out=" + o + "/tiled.mp4" +
        " --view mercator,size=1600x600,out=" + o + "/mercator.mp4" + " --view 270,size=1600x600,out=" + o +
        "/optimized270.mp4 --metadata " + o + "/metadata.jsonl";
    // Must stay in step with the wording of the tool's summary line. Group 1 is the frame count, 3
    // the frame rate and 4 to 7 the stage times; group 2, the total seconds, is not used.
    const std::regex summary(R"((\d+) frames in ([0-9.]+) s \(([0-9.]+) fps\); per frame: decode ([0-9.]+) ms, )"
                             R"(upload ([0-9.]+) ms, render ([0-9.]+) ms, encode ([0-9.]+) ms)");
    double frames = 0, fps = 0, decode = 0, upload = 0, render = 0, encode = 0;
    for (auto _ : state) {
        const std::string text = runCommand(command);
        std::smatch m;
        if (!std::regex_search(text, m, summary)) {
            // Reporting an error does not leave the loop by itself, hence the return.
            state.SkipWithError(("no summary line in: " + text).c_str());
            return;
        }
        frames = std::stod(m[1]);
        fps = std::stod(m[3]);
        decode = std::stod(m[4]);
        upload = std::stod(m[5]);
        render = std::stod(m[6]);
        encode = std::stod(m[7]);
    }
    fs::remove_all(out);
    state.counters["frames"] = frames;
    state.counters["fps"] = fps;
    state.counters["decode_ms"] = decode;
    state.counters["upload_ms"] = upload;
    state.counters["render_ms"] = render;
    state.counters["encode_ms"] = encode; // all four outputs together
}
// Real time is used because the work happens in a child process, whose CPU time would not show up
// in this one's. A single iteration already covers the whole recording.
BENCHMARK(BM_WholeRun)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Demultiplexing and decoding the whole recording to I420.
void BM_Decode(benchmark::State& state) {
    // Adds up over all iterations; the rate counter divides it by the measured time, so 600 frames
    // in 4 s are shown as 150.
    int64_t frames = 0;
    for (auto _ : state) {
        // Opened anew in each iteration to start again from the first frame, so the cost of
        // opening is part of the result.
        pamrix_media::VideoReader reader(recording());
        pamrix_media::DecodedFrame frame;
        while (reader.read(frame)) ++frames;
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond)->UseRealTime();

// Upload of a decoded mosaic and the read-back of a 1280 x 720 immersive view.
void BM_UploadAndRender(benchmark::State& state) {
    // One frame is decoded ahead of the loop and uploaded again and again, which keeps decoding
    // out of the measured time.
    pamrix_media::VideoReader reader(recording());
    pamrix_media::DecodedFrame frame;
    if (!reader.read(frame)) {
        state.SkipWithError("no frame");
        return;
    }
    pamrix_common::HeadlessGl gl;
    int32_t context = 0, stream = 0, view = 0;
    zelvo_pamrix_gl_create_context(&context, ZELVO_PAMRIX_STREAM_MIPMAPPED, ZELVO_PAMRIX_FORMAT_I420);
    zelvo_pamrix_gl_create_video_stream(context, &stream, reader.info().layoutTag.c_str(),
                                        static_cast<size_t>(frame.width), static_cast<size_t>(frame.height), 2);
    zelvo_pamrix_gl_create_view_generator(context, ZELVO_PAMRIX_VIEW_IMMERSIVE, &view);
    zelvo_pamrix_gl_resize_view(view, 1280, 720);
    std::vector<uint8_t> picture(1280 * 720 * 4);
    // A quarter of the luma size is one chroma plane as long as both sides are even.
    const size_t y = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height), c = y / 4;
    for (auto _ : state) {
        void* planes[3] = {nullptr, nullptr, nullptr};
        if (zelvo_pamrix_gl_get_frame_buffer(stream, &planes[0], &planes[1], &planes[2]) != ZELVO_PAMRIX_SUCCESS) {
            state.SkipWithError("zelvo_pamrix_gl_get_frame_buffer failed");
            // Leaves only the loop, so that the handles below are still deleted.
            break;
        }
        std::memcpy(planes[0], frame.pixels.data(), y);
        std::memcpy(planes[1], frame.pixels.data() + y, c);
        std::memcpy(planes[2], frame.pixels.data() + y + c, c);
        zelvo_pamrix_gl_release_frame_buffer(stream, planes[0], true);
        // Reading the picture into memory forces the rendering to complete, so each iteration pays
        // for the whole frame and not just for queued GL commands.
        zelvo_pamrix_gl_render_to_buffer(view, picture.data(), 1280);
        benchmark::DoNotOptimize(picture.data());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    zelvo_pamrix_gl_delete_view_generator(view);
    zelvo_pamrix_gl_delete_video_stream(stream);
    zelvo_pamrix_gl_delete_context(context);
}
BENCHMARK(BM_UploadAndRender)->Unit(benchmark::kMillisecond)->UseRealTime();

// A video output's stage: 1280 x 720 BGRA pictures converted as
// pamrix-dewarp's output thread converts them and encoded with the default
// encoder.
void BM_Encode(benchmark::State& state) {
    const fs::path path = fs::temp_directory_path() / "pamrix_dewarp_bench_encode.mp4";
    pamrix_media::WriterOptions options;
    options.width = 1280;
    options.height = 720;
    options.fpsNum = 15;
    std::vector<uint8_t> picture(1280 * 720 * 4);
    // Also shifts the test gradient. Pixel 10 of frame 2 has the base value 10 + 6 = 16, and its
    // four bytes become 16, 32, 48 and 64; larger products wrap at 256.
    int64_t frames = 0;
    {
        // Lives in a block of its own, so that the writer is gone before its file is removed.
        pamrix_media::VideoWriter writer(path.string(), options);
        for (auto _ : state) {
            // A moving gradient, so that every frame has something to code.
            for (size_t i = 0; i < picture.size(); ++i)
                picture[i] = static_cast<uint8_t>((i / 4 + frames * 3) * (i % 4 + 1));
            // The planes belong to the writer and are filled in place, so every writePicture needs
            // its own nextPicture before it.
            const pamrix_media::VideoWriter::I420Planes planes = writer.nextPicture();
            // Both chroma planes are written with the one stride of plane 1.
            pamrix_dewarp::bgraToI420Exact(picture.data(), 1280, 720, planes.data[0], planes.stride[0], planes.data[1],
                                           planes.data[2], planes.stride[1]);
            writer.writePicture();
            ++frames;
        }
        // Runs after the timed loop, so the work of completing the file does not count towards the
        // frame rate.
        writer.finish();
    }
    fs::remove(path);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
// A fixed count gives every run the same 60 pictures to encode, whatever the speed of the machine.
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);

} // namespace

int main(int argc, char** argv) {
    // Keeps FFmpeg's warnings and informational messages out of the benchmark report.
    av_log_set_level(AV_LOG_ERROR);
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the options it knows from argv, so whatever is left is a mistake and
    // ends the run with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
