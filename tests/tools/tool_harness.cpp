/*
 * Runs the tools as child processes and makes the pictures their outputs are compared with. A test
 * starts a program, collects its exit code and text, and decodes what it wrote into a temporary
 * folder that goes away with its object. Reference pictures come from the library itself: one GL
 * context, kept for the whole process, is made current, the recording is uploaded frame by frame
 * up to the wanted one, and each view is then steered and read back. The byte helpers crop those
 * BGRA pixels, drop their alpha and measure how far two pictures differ.
 */
#include "tool_harness.h"

#include "common/headless_gl.h"
#include "pamrix/pamrix.h"

extern "C" {
#include <libavutil/log.h>
}

#include <GL/gl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <stdexcept>

namespace pamrix_tool_test {

namespace fs = std::filesystem;

namespace {
// The encoders' and decoders' chatter stays out of the test log.
const bool g_quietFfmpeg = [] {
    // Runs as the initialiser of a namespace constant, so the level is set before main and the
    // tests need no call of their own.
    av_log_set_level(AV_LOG_ERROR);
    return true;
}();
} // namespace

RunResult runProgram(const std::string& program, const std::vector<std::string>& args) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        dup2(pipeFds[1], 1);
        dup2(pipeFds[1], 2);
        close(pipeFds[0]);
        close(pipeFds[1]);
        // The pointers borrow from program and args, which stay alive until execv replaces the
        // process; the list must end in a null pointer.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and unflushed buffers
        // copied from the parent, and 127 is the shell's code for a command that could not be run.
        _exit(127);
    }
    // The parent must drop its own write end, or read would never see the end of the output after
    // the child exits.
    close(pipeFds[1]);
    RunResult result;
    // The pipe is drained before waitpid: a child that writes more than the pipe holds blocks
    // until somebody reads, so waiting first would hang both processes.
    char chunk[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], chunk, sizeof chunk)) > 0) result.output.append(chunk, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

RunResult runDewarp(const std::vector<std::string>& args) { return runProgram(PAMRIX_DEWARP, args); }

std::string recording(const std::string& name) { return std::string(PAMRIX_TEST_RECORDINGS) + "/" + name; }

TempDir::TempDir() {
    // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
    // array and not a literal.
    char pattern[] = "/tmp/pamrix_tools_XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    _path = pattern;
}

TempDir::~TempDir() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(_path, ignored);
}

std::vector<std::string> TempDir::files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(_path)) names.push_back(entry.path().filename().string());
    // A directory iterator gives its entries in no fixed order; sorting lets a test compare the
    // list directly.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<pamrix_media::DecodedFrame> decodeAll(const std::string& path, pamrix_media::PixelLayout layout) {
    pamrix_media::ReaderOptions options;
    options.layout = layout;
    pamrix_media::VideoReader reader(path, options);
    std::vector<pamrix_media::DecodedFrame> frames;
    pamrix_media::DecodedFrame frame;
    while (reader.read(frame)) frames.push_back(frame);
    return frames;
}

namespace {

pamrix_common::HeadlessGl& gl() {
    static pamrix_common::HeadlessGl context;
    context.makeCurrent();
    return context;
}

void check(zelvo_pamrix_result result, const char* call) {
    if (result != ZELVO_PAMRIX_SUCCESS)
        throw std::runtime_error(std::string(call) + " failed: " + std::to_string(result));
}

} // namespace

std::vector<std::vector<uint8_t>> referenceRender(const std::string& recordingPath, int64_t frameIndex,
                                                  const std::vector<ReferenceView>& views, bool bgra, bool seamless) {
    // The context must be current before the glEnable or glDisable below and before the library
    // makes its objects.
    gl();
    constexpr GLenum kSeamless = 0x884F; // GL_TEXTURE_CUBE_MAP_SEAMLESS
    if (seamless) {
        glEnable(kSeamless);
    } else {
        glDisable(kSeamless);
    }
    pamrix_media::ReaderOptions readerOptions;
    readerOptions.layout = bgra ? pamrix_media::PixelLayout::BGRA : pamrix_media::PixelLayout::I420;
    pamrix_media::VideoReader reader(recordingPath, readerOptions);
    const pamrix_media::StreamInfo& info = reader.info();
    int32_t context = 0, stream = 0;
    check(zelvo_pamrix_gl_create_context(&context, ZELVO_PAMRIX_STREAM_MIPMAPPED,
                                         bgra ? ZELVO_PAMRIX_FORMAT_BGRA : ZELVO_PAMRIX_FORMAT_I420),
          "zelvo_pamrix_gl_create_context");
    // Holds only views that were really created, so the catch block can delete exactly these.
    std::vector<int32_t> ids;
    std::vector<std::vector<uint8_t>> pictures;
    try {
        check(zelvo_pamrix_gl_create_video_stream(context, &stream, info.layoutTag.c_str(),
                                                  static_cast<size_t>(info.width), static_cast<size_t>(info.height), 2),
              "zelvo_pamrix_gl_create_video_stream");
        for (const ReferenceView& v : views) {
            int32_t id = 0;
            check(zelvo_pamrix_gl_create_view_generator(context, v.kind, &id), "zelvo_pamrix_gl_create_view_generator");
            ids.push_back(id);
            check(zelvo_pamrix_gl_resize_view(id, v.width, v.height), "zelvo_pamrix_gl_resize_view");
            check(zelvo_pamrix_set_letterboxing_color(id, 0, 0, 0), "zelvo_pamrix_set_letterboxing_color");
        }
        pamrix_media::DecodedFrame frame;
        for (int64_t i = 0; i <= frameIndex; ++i) {
            if (!reader.read(frame))
                throw std::runtime_error("the recording has no frame " + std::to_string(frameIndex));
            void* planes[3] = {nullptr, nullptr, nullptr};
            check(zelvo_pamrix_gl_get_frame_buffer(stream, &planes[0], &planes[1], &planes[2]),
                  "zelvo_pamrix_gl_get_frame_buffer");
            if (bgra) {
                std::memcpy(planes[0], frame.pixels.data(), frame.pixels.size());
            } else {
                // The I420 planes lie one after another without padding. For 8 x 4 pixels y is 32
                // and c is 4 * 2 = 8, so the chroma planes start at bytes 32 and 40.
                const size_t y = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height);
                const size_t c = static_cast<size_t>(frame.width / 2) * static_cast<size_t>(frame.height / 2);
                std::memcpy(planes[0], frame.pixels.data(), y);
                std::memcpy(planes[1], frame.pixels.data() + y, c);
                std::memcpy(planes[2], frame.pixels.data() + y + c, c);
            }
            check(zelvo_pamrix_gl_release_frame_buffer(stream, planes[0], true),
                  "zelvo_pamrix_gl_release_frame_buffer");
        }
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        for (size_t k = 0; k < views.size(); ++k) {
            // Steered after the frame, as the tool does: the library keeps a
            // view inside the picture data that the frame shows.
            const ReferenceView& v = views[k];
            if (v.posed) {
                check(zelvo_pamrix_set_view_pose(ids[k], v.pan, v.tilt, v.zoom), "zelvo_pamrix_set_view_pose");
            }
            // This local hides the bool parameter of the same name; from here on bgra means the
            // pixels of one view.
            std::vector<uint8_t> bgra(static_cast<size_t>(views[k].width) * static_cast<size_t>(views[k].height) * 4);
            check(zelvo_pamrix_gl_render_to_buffer(ids[k], bgra.data(), views[k].width),
                  "zelvo_pamrix_gl_render_to_buffer");
            pictures.push_back(std::move(bgra));
        }
    } catch (...) {
        for (int32_t id : ids) zelvo_pamrix_gl_delete_view_generator(id);
        // The stream is still 0 when its own creation failed, and then there is nothing to delete
        // but the context.
        if (stream != 0) zelvo_pamrix_gl_delete_video_stream(stream);
        zelvo_pamrix_gl_delete_context(context);
        throw;
    }
    for (int32_t id : ids) zelvo_pamrix_gl_delete_view_generator(id);
    zelvo_pamrix_gl_delete_video_stream(stream);
    zelvo_pamrix_gl_delete_context(context);
    return pictures;
}

std::vector<uint8_t> rgbOf(const std::vector<uint8_t>& bgra) {
    std::vector<uint8_t> rgb(bgra.size() / 4 * 3);
    // The alpha byte is dropped and blue and red change places: the pixel 10, 20, 30, 255 becomes
    // 30, 20, 10.
    for (size_t i = 0; i < bgra.size() / 4; ++i) {
        rgb[3 * i] = bgra[4 * i + 2];
        rgb[3 * i + 1] = bgra[4 * i + 1];
        rgb[3 * i + 2] = bgra[4 * i];
    }
    return rgb;
}

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) throw std::runtime_error("psnr: sizes differ");
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    // Equal arrays have a mean square error of 0, which the division below could not take.
    if (sum == 0.0) return std::numeric_limits<double>::infinity();
    // If every byte differs by 1 the mean square error is 1, and the result is 10 * log10(65025),
    // about 48.13 dB.
    return 10.0 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(a.size())));
}

std::vector<uint8_t> crop(const std::vector<uint8_t>& bgra, int stride, int x, int y, int width, int height) {
    std::vector<uint8_t> out(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int row = 0; row < height; ++row) {
        // With a stride of 32, x = 2 and y = 1, the first row starts at byte (1 * 32 + 2) * 4 =
        // 136. The rectangle must lie inside the picture, as nothing here clips it.
        const size_t from = (static_cast<size_t>(y + row) * static_cast<size_t>(stride) + static_cast<size_t>(x)) * 4;
        std::copy_n(bgra.begin() + static_cast<std::ptrdiff_t>(from), static_cast<size_t>(width) * 4,
                    out.begin() +
                        static_cast<std::ptrdiff_t>(static_cast<size_t>(row) * static_cast<size_t>(width) * 4));
    }
    return out;
}

std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool exists(const std::string& path) { return fs::exists(path); }

} // namespace pamrix_tool_test
