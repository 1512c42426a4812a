// pamrix-dewarp: a camera recording in, dewarped views out, through the
// library's public C API on a headless GL context.
//
// Three stages run at once, joined by bounded queues: demultiplexing and
// decoding (FFmpeg's threads, fed from the reader thread), the GL work on
// the main thread (frame upload, rendering and read-back of every view) and
// one encoder thread per output (libx264's own threads, or PNG files).
#include "dewarp/bounded_queue.h"
#include "dewarp/metadata_log.h"
#include "dewarp/options.h"
#include "media/headless_gl.h"
#include "media/png_file.h"
#include "media/video_reader.h"
#include "media/video_writer.h"
#include "pamrix/pamrix.h"

extern "C" {
#include <libavutil/log.h>
}

#include <GL/gl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace pamrix_dewarp;
namespace media = pamrix_media;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::atomic<bool> g_stop{false};

extern "C" void onSignal(int) { g_stop = true; }

// A failure with the exit code it ends the run with.
class RunError : public std::runtime_error {
public:
    RunError(int code, const std::string& message) : std::runtime_error(message), _code(code) {}
    int code() const { return _code; }

private:
    int _code;
};

int exitCodeFor(media::MediaErrorKind kind) {
    switch (kind) {
    case media::MediaErrorKind::OpenInput: return kExitInput;
    case media::MediaErrorKind::NoVideo:
    case media::MediaErrorKind::Codec: return kExitVideo;
    case media::MediaErrorKind::OpenOutput: return kExitOutput;
    default: return kExitFailure;
    }
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// ---------------------------------------------------------------------------
// The library through its C API.

std::string errorDetails(int32_t contextId) {
    uint32_t length = 0;
    const zelvo_pamrix_result probe = zelvo_pamrix_get_last_error_details(contextId, nullptr, 0, &length);
    if (probe != ZELVO_PAMRIX_SUCCESS && probe != ZELVO_PAMRIX_BUFFER_TOO_SMALL) return "";
    std::vector<char> text(length + 1u, '\0');
    if (zelvo_pamrix_get_last_error_details(contextId, text.data(), static_cast<int32_t>(text.size()), &length) !=
        ZELVO_PAMRIX_SUCCESS) {
        return "";
    }
    return std::string(text.data(), length);
}

void check(zelvo_pamrix_result result, int32_t contextId, const char* call, int exitCode = kExitFailure) {
    if (result == ZELVO_PAMRIX_SUCCESS) return;
    const std::string details = errorDetails(contextId);
    throw RunError(exitCode, std::string(call) + " failed (result " + std::to_string(result) + ")" +
                                 (details.empty() ? "" : ": " + details));
}

struct LibraryObjects {
    int32_t context = 0;
    int32_t stream = 0;
    std::vector<int32_t> views;
    ~LibraryObjects() {
        for (int32_t v : views) zelvo_pamrix_gl_delete_view_generator(v);
        if (stream != 0) zelvo_pamrix_gl_delete_video_stream(stream);
        if (context != 0) zelvo_pamrix_gl_delete_context(context);
    }
};

// Steers an immersive view to a pose. The library keeps the view inside the
// picture data, and how it does so depends on the previous zoom and angle;
// starting from the narrowest zoom each time makes the result a function of
// the pose alone, so a tour passes exactly through its key poses.
void applyPose(int32_t view, int32_t context, const Pose& pose) {
    check(zelvo_pamrix_set_zoom_2(view, 1.0f), context, "zelvo_pamrix_set_zoom_2");
    check(zelvo_pamrix_set_view_angle(view, pose.pan, pose.tilt), context, "zelvo_pamrix_set_view_angle");
    check(zelvo_pamrix_set_zoom(view, pose.zoom), context, "zelvo_pamrix_set_zoom");
    check(zelvo_pamrix_set_view_angle(view, pose.pan, pose.tilt), context, "zelvo_pamrix_set_view_angle");
}

// ---------------------------------------------------------------------------
// Outputs.

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

struct Picture {
    std::vector<uint8_t> bgra;
    int64_t frame = 0;
};

bool isPngPattern(const std::string& path) { return path.find('%') != std::string::npos; }

// The name of frame `frame` of a PNG sequence: the pattern's one %d (with an
// optional width, %04d) becomes the frame number and %% a percent sign.
// Returns "" for a pattern with anything else after a percent sign.
std::string pngName(const std::string& pattern, int64_t frame) {
    std::string name;
    int numbers = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            name += pattern[i];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            name += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        const bool zeros = j < pattern.size() && pattern[j] == '0';
        if (zeros) ++j;
        int width = 0;
        while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9' && width < 100) {
            width = width * 10 + (pattern[j] - '0');
            ++j;
        }
        if (j >= pattern.size() || pattern[j] != 'd' || width > 32 || ++numbers > 1) return "";
        std::string digits = std::to_string(frame);
        if (static_cast<int>(digits.size()) < width) {
            digits.insert(0, static_cast<size_t>(width) - digits.size(), zeros ? '0' : ' ');
        }
        name += digits;
        i = j;
    }
    return numbers == 1 ? name : "";
}

// One output file (or PNG sequence) with its views and its encoder thread.
struct Output {
    std::string path;
    std::vector<size_t> views; // indices into the view list
    std::vector<Rect> rects;   // where each view goes in the picture
    int width = 0, height = 0;
    bool png = false;
    std::string partial; // temporary name of a video file
    std::vector<std::string> pngWritten;
    std::unique_ptr<media::VideoWriter> writer;
    BoundedQueue<Picture> toEncode{3};
    BoundedQueue<Picture> spare{4};
    std::thread thread;
    std::exception_ptr error;
    double encodeSeconds = 0.0;
    int64_t encoded = 0;

    void run() {
        try {
            while (auto picture = toEncode.pop()) {
                const auto start = Clock::now();
                if (png) {
                    const std::string name = pngName(path, picture->frame);
                    const std::string temporary = name + ".part";
                    try {
                        media::writePngFromBgra(temporary, width, height, picture->bgra.data(), width);
                        fs::rename(temporary, name);
                    } catch (const std::exception& e) {
                        std::error_code ignored;
                        fs::remove(temporary, ignored);
                        throw RunError(kExitOutput, e.what());
                    }
                    pngWritten.push_back(name);
                } else {
                    writer->writeBgra(picture->bgra.data(), width);
                }
                encodeSeconds += seconds(Clock::now() - start);
                ++encoded;
                spare.push(std::move(*picture));
            }
            const auto start = Clock::now();
            if (writer) writer->finish();
            encodeSeconds += seconds(Clock::now() - start);
        } catch (...) {
            error = std::current_exception();
            toEncode.close();
            spare.close();
        }
    }

    // Removes everything this output wrote.
    void discard() {
        std::error_code ignored;
        writer.reset();
        if (!partial.empty()) fs::remove(partial, ignored);
        for (const std::string& name : pngWritten) fs::remove(name, ignored);
        pngWritten.clear();
    }

    void commit() {
        if (png) return;
        std::error_code failed;
        fs::rename(partial, path, failed);
        if (failed) throw RunError(kExitOutput, "cannot rename " + partial + " to " + path + ": " + failed.message());
        partial.clear();
    }
};

void defaultSize(const ViewSpec& view, int& width, int& height) {
    width = view.width > 0 ? view.width : (view.kind == ViewKind::Immersive ? 1280 : 1600);
    height = view.height > 0 ? view.height : (view.kind == ViewKind::Immersive ? 720 : 600);
}

// Groups the views by output and lays out tiled pictures.
std::vector<std::unique_ptr<Output>> planOutputs(const Options& options, std::vector<ViewSpec>& views) {
    std::vector<std::unique_ptr<Output>> outputs;
    std::map<std::string, Output*> byPath;
    for (size_t i = 0; i < views.size(); ++i) {
        const std::string& path = views[i].output.empty() ? options.output : views[i].output;
        Output*& out = byPath[path];
        if (out == nullptr) {
            outputs.push_back(std::make_unique<Output>());
            out = outputs.back().get();
            out->path = path;
            out->png = isPngPattern(path);
            if (out->png && (path.size() < 4 || path.compare(path.size() - 4, 4, ".png") != 0)) {
                throw UsageError(path + ": numbered pictures are PNG files, the name must end in .png");
            }
            if (out->png && pngName(path, 0).empty()) {
                throw UsageError(path + ": a PNG sequence name needs exactly one %d (or %04d); write %% for a percent sign");
            }
        }
        out->views.push_back(i);
    }
    const int cw = options.cellWidth, ch = options.cellHeight;
    for (auto& out : outputs) {
        const size_t n = out->views.size();
        if (n == 1) {
            ViewSpec& v = views[out->views[0]];
            int w = 0, h = 0;
            defaultSize(v, w, h);
            v.width = w;
            v.height = h;
            out->width = w;
            out->height = h;
            out->rects.push_back({0, 0, w, h});
            continue;
        }
        if (options.tiling == Tiling::None) {
            throw UsageError(std::to_string(n) + " views go to " + out->path +
                             ": tile them with --tile 2x2 or --tile 1+3, or give each view its own out=");
        }
        if (n > 4) {
            throw UsageError(std::to_string(n) + " views go to " + out->path + ": a tiling holds at most 4");
        }
        for (size_t k = 0; k < n; ++k) {
            ViewSpec& v = views[out->views[k]];
            Rect r;
            if (options.tiling == Tiling::Grid2x2) {
                r = {static_cast<int>(k % 2) * cw, static_cast<int>(k / 2) * ch, cw, ch};
            } else if (k == 0) {
                r = {0, 0, 3 * cw, 2 * ch};
            } else {
                r = {static_cast<int>(k - 1) * cw, 2 * ch, cw, ch};
            }
            if (v.width > 0 && (v.width != r.width || v.height != r.height)) {
                throw UsageError("--view " + v.text + ": size " + std::to_string(v.width) + "x" +
                                 std::to_string(v.height) + " contradicts its tile of " + std::to_string(r.width) +
                                 "x" + std::to_string(r.height));
            }
            v.width = r.width;
            v.height = r.height;
            out->rects.push_back(r);
        }
        out->width = options.tiling == Tiling::Grid2x2 ? 2 * cw : 3 * cw;
        out->height = options.tiling == Tiling::Grid2x2 ? 2 * ch : 3 * ch;
    }
    // The input, the outputs and the metadata file are all different files.
    std::map<std::string, std::string> seen;
    const auto claim = [&](const std::string& path, const char* role) {
        std::error_code ignored;
        const std::string key = fs::weakly_canonical(path, ignored).string();
        const auto [it, fresh] = seen.emplace(key, role);
        if (!fresh) throw UsageError(std::string(role) + " " + path + " is the same file as the " + it->second);
    };
    claim(options.input, "input");
    for (auto& out : outputs) claim(out->path, "output");
    if (!options.metadataPath.empty()) claim(options.metadataPath, "metadata file");
    return outputs;
}

// The folder of a path must exist and be writable.
void checkWritable(const std::string& path) {
    fs::path folder = fs::path(path).parent_path();
    if (folder.empty()) folder = ".";
    std::error_code failed;
    if (!fs::is_directory(folder, failed)) {
        throw RunError(kExitOutput, "cannot write " + path + ": the folder " + folder.string() + " does not exist");
    }
    if (access(folder.c_str(), W_OK) != 0) {
        throw RunError(kExitOutput, "cannot write " + path + ": " + std::strerror(errno));
    }
}

// ---------------------------------------------------------------------------
// Progress on stderr.

class Progress {
public:
    Progress(bool quiet, int64_t total) : _quiet(quiet), _tty(isatty(2) != 0), _total(total) {}

    void update(int64_t done, double elapsed, bool force = false) {
        if (_quiet || !_tty) return;
        if (!force && elapsed - _lastDraw < 0.1) return;
        _lastDraw = elapsed;
        const double fps = elapsed > 0 ? done / elapsed : 0.0;
        char line[160];
        if (_total > 0) {
            const int width = 30;
            const int filled = static_cast<int>(std::min<int64_t>(width, done * width / _total));
            const double eta = fps > 0 ? std::max<double>(0.0, static_cast<double>(_total - done) / fps) : 0.0;
            std::snprintf(line, sizeof line, "\r[%s%s] %lld/%lld frames  %.1f fps  ETA %.0f s ",
                          std::string(static_cast<size_t>(filled), '#').c_str(),
                          std::string(static_cast<size_t>(width - filled), '-').c_str(),
                          static_cast<long long>(done), static_cast<long long>(_total), fps, eta);
        } else {
            std::snprintf(line, sizeof line, "\r%lld frames  %.1f fps ", static_cast<long long>(done), fps);
        }
        std::fputs(line, stderr);
        _drawn = true;
    }

    void finish() {
        if (_drawn) std::fputs("\n", stderr);
        _drawn = false;
    }

private:
    bool _quiet, _tty;
    int64_t _total;
    double _lastDraw = -1.0;
    bool _drawn = false;
};

// ---------------------------------------------------------------------------

struct Stats {
    int64_t frames = 0;
    double decodeSeconds = 0.0, uploadSeconds = 0.0, renderSeconds = 0.0;
    int64_t records = 0, badMetadata = 0;
};

int run(Options options) {
    // The options first: contradictions are reported before any file is read.
    std::vector<ViewSpec> views = options.views;
    std::vector<std::unique_ptr<Output>> outputs = planOutputs(options, views);

    media::ReaderOptions readerOptions;
    readerOptions.layout = options.bgra ? media::PixelLayout::BGRA : media::PixelLayout::I420;
    std::unique_ptr<media::VideoReader> reader;
    try {
        reader = std::make_unique<media::VideoReader>(options.input, readerOptions);
    } catch (const media::MediaError& e) {
        throw RunError(exitCodeFor(e.kind()), e.what());
    }
    const media::StreamInfo info = reader->info();
    std::string layout = options.layout;
    if (layout.empty()) layout = info.layoutTag;
    if (layout.empty()) {
        throw RunError(kExitLayout, options.input +
                                        " has no layout info string (no container tag pamrix_layout): give --layout");
    }

    for (auto& out : outputs) checkWritable(out->path);
    if (!options.metadataPath.empty()) checkWritable(options.metadataPath);

    // GL, the library's context, the stream and the views.
    std::unique_ptr<media::HeadlessGl> gl;
    try {
        gl = std::make_unique<media::HeadlessGl>();
    } catch (const std::exception& e) {
        throw RunError(kExitFailure, std::string("no OpenGL context: ") + e.what());
    }
    LibraryObjects lib;
    {
        const zelvo_pamrix_result created = zelvo_pamrix_gl_create_context(
            &lib.context, ZELVO_PAMRIX_STREAM_MIPMAPPED, options.bgra ? ZELVO_PAMRIX_FORMAT_BGRA : ZELVO_PAMRIX_FORMAT_I420);
        if (created != ZELVO_PAMRIX_SUCCESS) {
            lib.context = 0;
            check(created, -1, "zelvo_pamrix_gl_create_context");
        }
    }
    check(zelvo_pamrix_set_non_orvana_cam_mode_setting(lib.context, options.nonOrvana), lib.context,
          "zelvo_pamrix_set_non_orvana_cam_mode_setting");
    {
        const zelvo_pamrix_result created = zelvo_pamrix_gl_create_video_stream(
            lib.context, &lib.stream, layout.c_str(), static_cast<size_t>(info.width),
            static_cast<size_t>(info.height), 2);
        if (created != ZELVO_PAMRIX_SUCCESS) {
            lib.stream = 0;
            const std::string details = errorDetails(lib.context);
            throw RunError(kExitLayout, "the library rejects the layout info string for the " +
                                            std::to_string(info.width) + " x " + std::to_string(info.height) +
                                            " video: " + (details.empty() ? "result " + std::to_string(created) : details));
        }
    }
    check(zelvo_pamrix_enable_corridor_mode_correction(lib.context, options.corridorCorrection), lib.context,
          "zelvo_pamrix_enable_corridor_mode_correction");
    check(zelvo_pamrix_enable_camera_tilt_correction(lib.context, options.tiltCorrection), lib.context,
          "zelvo_pamrix_enable_camera_tilt_correction");
    if (options.corridorOverride) {
        check(zelvo_pamrix_override_corridor_mode(lib.context, *options.corridorOverride), lib.context,
              "zelvo_pamrix_override_corridor_mode");
    }
    if (options.tiltOverride) {
        check(zelvo_pamrix_override_camera_tilt_angle(lib.context, *options.tiltOverride), lib.context,
              "zelvo_pamrix_override_camera_tilt_angle");
    }
    for (const ViewSpec& v : views) {
        const uint32_t kind = v.kind == ViewKind::Immersive ? ZELVO_PAMRIX_VIEW_IMMERSIVE
                              : v.kind == ViewKind::Mercator ? ZELVO_PAMRIX_VIEW_MERCATOR
                                                             : ZELVO_PAMRIX_VIEW_OPTIMIZED_270;
        int32_t id = 0;
        check(zelvo_pamrix_gl_create_view_generator(lib.context, kind, &id), lib.context,
              "zelvo_pamrix_gl_create_view_generator");
        lib.views.push_back(id);
        check(zelvo_pamrix_gl_resize_view(id, v.width, v.height), lib.context, "zelvo_pamrix_gl_resize_view");
        const uint32_t c = v.letterbox.value_or(options.letterbox);
        check(zelvo_pamrix_set_letterboxing_color(id, static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                                  static_cast<uint8_t>(c)),
              lib.context, "zelvo_pamrix_set_letterboxing_color");
    }
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);

    // Outputs under temporary names; the metadata file likewise.
    // Output at the input's frame rate (25 when the input does not say).
    const int rateNum = info.frameRateNum > 0 ? info.frameRateNum : 25;
    const int rateDen = info.frameRateNum > 0 ? info.frameRateDen : 1;
    const auto discardAll = [&] {
        for (auto& out : outputs) out->discard();
    };
    std::string metadataPartial;
    std::ofstream metadata;
    try {
        for (auto& out : outputs) {
            if (out->png) continue;
            media::WriterOptions w;
            w.width = out->width;
            w.height = out->height;
            w.fpsNum = rateNum;
            w.fpsDen = rateDen;
            w.encoder = options.encoder;
            w.quality = options.quality;
            w.preset = options.preset;
            w.formatHint = out->path;
            w.tags["pamrix_views"] = [&] {
                std::string text;
                for (size_t k : out->views) text += (text.empty() ? "" : " ") + views[k].text;
                return text;
            }();
            out->partial = out->path + ".part";
            out->writer = std::make_unique<media::VideoWriter>(out->partial, w);
        }
        if (!options.metadataPath.empty()) {
            metadataPartial = options.metadataPath + ".part";
            metadata.open(metadataPartial, std::ios::binary | std::ios::trunc);
            if (!metadata) throw RunError(kExitOutput, "cannot write " + options.metadataPath);
        }
    } catch (const media::MediaError& e) {
        discardAll();
        std::error_code ignored;
        if (!metadataPartial.empty()) fs::remove(metadataPartial, ignored);
        throw RunError(exitCodeFor(e.kind()), e.what());
    } catch (...) {
        discardAll();
        std::error_code ignored;
        if (!metadataPartial.empty()) fs::remove(metadataPartial, ignored);
        throw;
    }

    // The pipeline.
    BoundedQueue<media::DecodedFrame> decoded(3);
    BoundedQueue<media::DecodedFrame> spareFrames(5);
    for (int i = 0; i < 5; ++i) spareFrames.push(media::DecodedFrame{});
    for (auto& out : outputs) {
        for (int i = 0; i < 4; ++i) {
            Picture p;
            p.bgra.assign(static_cast<size_t>(out->width) * static_cast<size_t>(out->height) * 4, 0);
            out->spare.push(std::move(p));
        }
        out->thread = std::thread([o = out.get()] { o->run(); });
    }
    Stats stats;
    std::exception_ptr decodeError;
    std::thread decoder([&] {
        try {
            int64_t count = 0;
            while (!g_stop && (options.maxFrames < 0 || count < options.maxFrames)) {
                auto frame = spareFrames.pop();
                if (!frame) break;
                const auto start = Clock::now();
                const bool got = reader->read(*frame);
                stats.decodeSeconds += seconds(Clock::now() - start);
                if (!got) break;
                ++count;
                if (!decoded.push(std::move(*frame))) break;
            }
        } catch (...) {
            decodeError = std::current_exception();
        }
        decoded.close();
    });

    const int64_t total = options.maxFrames > 0 && (info.frameCount < 0 || options.maxFrames < info.frameCount)
                              ? options.maxFrames
                              : info.frameCount;
    Progress progress(options.quiet, total);
    const auto runStart = Clock::now();
    std::exception_ptr glError;
    std::vector<char> value1491(4096), value1490(4096);
    try {
        while (auto frame = decoded.pop()) {
            // Metadata of the frame.
            for (const media::Bytes& unit : frame->seiUnits) {
                uint32_t length1491 = 0, length1490 = 0;
                zelvo_pamrix_result r = ZELVO_PAMRIX_BUFFER_TOO_SMALL;
                while (r == ZELVO_PAMRIX_BUFFER_TOO_SMALL) {
                    r = zelvo_pamrix_extract_metadata_from_H264(
                        unit.data(), static_cast<int32_t>(unit.size()), value1491.data(),
                        static_cast<int32_t>(value1491.size()), &length1491, value1490.data(),
                        static_cast<int32_t>(value1490.size()), &length1490);
                    if (r == ZELVO_PAMRIX_BUFFER_TOO_SMALL) {
                        value1491.resize(std::max<size_t>(value1491.size(), length1491 + 1u));
                        value1490.resize(std::max<size_t>(value1490.size(), length1490 + 1u));
                    }
                }
                if (r != ZELVO_PAMRIX_SUCCESS) {
                    ++stats.badMetadata;
                    continue;
                }
                if (length1491 == 0 && length1490 == 0) continue; // user data of another kind
                ++stats.records;
                if (metadata.is_open()) {
                    metadata << metadataJson(frame->index, frame->ptsSeconds, std::string(value1491.data(), length1491),
                                             std::string(value1490.data(), length1490))
                             << '\n';
                }
            }

            // Upload.
            auto start = Clock::now();
            void* planes[3] = {nullptr, nullptr, nullptr};
            check(zelvo_pamrix_gl_get_frame_buffer(lib.stream, &planes[0], &planes[1], &planes[2]), lib.context,
                  "zelvo_pamrix_gl_get_frame_buffer");
            if (options.bgra) {
                std::memcpy(planes[0], frame->pixels.data(), frame->pixels.size());
            } else {
                const size_t y = static_cast<size_t>(frame->width) * static_cast<size_t>(frame->height);
                const size_t c = static_cast<size_t>(frame->width / 2) * static_cast<size_t>(frame->height / 2);
                std::memcpy(planes[0], frame->pixels.data(), y);
                std::memcpy(planes[1], frame->pixels.data() + y, c);
                std::memcpy(planes[2], frame->pixels.data() + y + c, c);
            }
            check(zelvo_pamrix_gl_release_frame_buffer(lib.stream, planes[0], true), lib.context,
                  "zelvo_pamrix_gl_release_frame_buffer");
            stats.uploadSeconds += seconds(Clock::now() - start);

            // Views, rendered straight into each output picture.
            start = Clock::now();
            for (size_t i = 0; i < views.size(); ++i) {
                if (views[i].kind == ViewKind::Immersive && (views[i].pose || !views[i].tour.empty())) {
                    const Pose pose = views[i].tour.empty() ? *views[i].pose : tourPoseAt(views[i].tour, frame->ptsSeconds);
                    if (options.nonOrvana) {
                        // A camera of another make is steered by zoom (and shift) alone.
                        check(zelvo_pamrix_set_zoom(lib.views[i], pose.zoom), lib.context, "zelvo_pamrix_set_zoom");
                    } else {
                        applyPose(lib.views[i], lib.context, pose);
                    }
                } else if (views[i].kind == ViewKind::Mercator && views[i].pose) {
                    check(zelvo_pamrix_set_view_angle(lib.views[i], views[i].pose->pan, 0.0f), lib.context,
                          "zelvo_pamrix_set_view_angle");
                }
            }
            for (auto& out : outputs) {
                auto picture = out->spare.pop();
                if (!picture) break; // the encoder failed; reported below
                for (size_t k = 0; k < out->views.size(); ++k) {
                    const Rect& r = out->rects[k];
                    uint8_t* at = picture->bgra.data() +
                                  (static_cast<size_t>(r.y) * static_cast<size_t>(out->width) + static_cast<size_t>(r.x)) * 4;
                    check(zelvo_pamrix_gl_render_to_buffer(lib.views[out->views[k]], at, out->width), lib.context,
                          "zelvo_pamrix_gl_render_to_buffer");
                }
                picture->frame = frame->index;
                out->toEncode.push(std::move(*picture));
            }
            stats.renderSeconds += seconds(Clock::now() - start);
            ++stats.frames;
            spareFrames.push(std::move(*frame));
            progress.update(stats.frames, seconds(Clock::now() - runStart));
            bool encoderFailed = false;
            for (auto& out : outputs) encoderFailed = encoderFailed || out->error != nullptr;
            if (encoderFailed) break;
        }
    } catch (...) {
        glError = std::current_exception();
    }
    // Stop the reader (it may wait for a spare frame) and drain the encoders.
    g_stop = g_stop || glError != nullptr;
    const bool interrupted = g_stop && glError == nullptr;
    decoded.close();
    spareFrames.close();
    decoder.join();
    for (auto& out : outputs) {
        out->toEncode.close();
        out->thread.join();
    }
    progress.update(stats.frames, seconds(Clock::now() - runStart), true);
    progress.finish();
    const double wall = seconds(Clock::now() - runStart);

    std::exception_ptr failure = glError ? glError : decodeError;
    for (auto& out : outputs) {
        if (!failure && out->error) failure = out->error;
    }
    if (!failure && metadata.is_open()) {
        metadata.close();
        if (!metadata) failure = std::make_exception_ptr(RunError(kExitOutput, "cannot write " + options.metadataPath));
    }
    if (!failure && stats.frames == 0) {
        failure = std::make_exception_ptr(RunError(kExitVideo, options.input + ": no frame could be decoded"));
    }
    if (failure) {
        discardAll();
        std::error_code ignored;
        if (!metadataPartial.empty()) fs::remove(metadataPartial, ignored);
        try {
            std::rethrow_exception(failure);
        } catch (const media::MediaError& e) {
            throw RunError(e.kind() == media::MediaErrorKind::OpenInput ? kExitInput : kExitFailure, e.what());
        } catch (const fs::filesystem_error& e) {
            throw RunError(kExitOutput, e.what());
        }
    }
    for (auto& out : outputs) out->commit();
    if (!metadataPartial.empty()) {
        std::error_code failed;
        fs::rename(metadataPartial, options.metadataPath, failed);
        if (failed) throw RunError(kExitOutput, "cannot write " + options.metadataPath + ": " + failed.message());
    }

    if (!options.quiet) {
        const double n = static_cast<double>(std::max<int64_t>(1, stats.frames));
        double encode = 0.0;
        for (auto& out : outputs) encode += out->encodeSeconds;
        std::fprintf(stderr,
                     "pamrix-dewarp: %lld frames in %.2f s (%.1f fps)%s; per frame: decode %.1f ms, upload %.1f ms, "
                     "render %.1f ms, encode %.1f ms; %lld metadata records, %lld bad metadata packets, "
                     "%lld decode errors\n",
                     static_cast<long long>(stats.frames), wall, stats.frames / std::max(wall, 1e-9),
                     interrupted ? " (interrupted)" : "", 1000.0 * stats.decodeSeconds / n,
                     1000.0 * stats.uploadSeconds / n, 1000.0 * stats.renderSeconds / n, 1000.0 * encode / n,
                     static_cast<long long>(stats.records), static_cast<long long>(stats.badMetadata),
                     static_cast<long long>(reader->decodeErrors()));
    }
    return interrupted ? kExitInterrupted : kExitOk;
}

} // namespace

int main(int argc, char** argv) {
    av_log_set_level(AV_LOG_QUIET);
    Options options;
    try {
        options = parseOptions(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "pamrix-dewarp: %s\n", e.what());
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(helpText("pamrix-dewarp").c_str(), stdout);
        return kExitOk;
    }
    if (options.version) {
        std::printf("pamrix-dewarp with pamrix %d.%d.%d\n", ZELVO_PAMRIX_VERSION_MAJOR, ZELVO_PAMRIX_VERSION_MINOR,
                    ZELVO_PAMRIX_VERSION_PATCH);
        return kExitOk;
    }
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
