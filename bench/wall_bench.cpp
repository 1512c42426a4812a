// A wall of cameras as a video-management client shows them: 16 cameras of a
// 6 x 1080 x 1080 I420 stacked cube mosaic, two frame buffers each, one small
// immersive view each at its own pose. A camera-frame is one camera's
// borrow, write, release with upload and render; its yardstick is the
// caller's own copy of the same frames into as many buffers of its own.
// Also: where a wall frame's time goes, a small render beside a large one,
// threads with a GL context each, context creation per mipmap mode, host
// memory per camera, the cost of a camera-frame as the wall grows from 1 to
// 64 cameras, and the GL driver's floor for the same work in plain GL.
#include "base/gl_object.h"
#include "frame_support.h"
#include "support/gl_fixtures.h"
#include "support/thread_gl_context.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <memory>
#include <unistd.h>

namespace {

using pamrix_bench::CubeMosaic;
using pamrix_bench::FrameSetup;

constexpr size_t kSide = 1080;
constexpr int kCameras = 16;
constexpr int32_t kTileWidth = 480, kTileHeight = 270;

const CubeMosaic& mosaic() {
    static const CubeMosaic m = pamrix_bench::makeCubeMosaic(kSide, false);
    return m;
}

size_t frameBytes(const CubeMosaic& m) { return m.planes[0].size() + m.planes[1].size() + m.planes[2].size(); }

// Camera i of `count` looks round the horizon, a little down, so that the
// tiles sample different faces.
constexpr float kWallZoom = 0.3f, kWallTilt = 0.15f;
float wallPan(int i, int count = kCameras) { return float(2.0 * M_PI * i / count); }
void pointCamera(int32_t view, int i, int count = kCameras) {
    zelvo_pamrix_set_zoom(view, kWallZoom);
    zelvo_pamrix_set_view_angle(view, wallPan(i, count), kWallTilt);
}

// `count` cameras on the GL context current on the calling thread, each
// view of the tile size (which gives it the tile's aspect ratio also where
// it renders into a tile of the caller's).
struct Wall {
    std::vector<std::unique_ptr<FrameSetup>> cameras;
    bool ok = true;

    Wall(int count, uint32_t optimizedType, const CubeMosaic& m = mosaic()) {
        for (int i = 0; i < count && ok; ++i) {
            cameras.push_back(std::make_unique<FrameSetup>(m, optimizedType, kTileWidth, kTileHeight));
            ok = cameras.back()->ok;
            if (ok) pointCamera(cameras.back()->views[0], i, count);
        }
    }
};

// The 16-camera wall as a client shows it: render_to_buffer into a buffer
// per camera, or render_direct into a tile of one 1920 x 1080 framebuffer of
// the caller's (a 4 x 4 grid).
struct ShownWall {
    Wall wall{kCameras, 1}; // makes the GL context current first
    std::vector<std::vector<uint8_t>> pixels;
    pamrix_test::CallerFramebuffer screen{4 * kTileWidth, 4 * kTileHeight};
    bool direct;
    bool ok = wall.ok;

    explicit ShownWall(bool direct_)
        : pixels(kCameras, std::vector<uint8_t>(size_t(kTileWidth) * kTileHeight * 4)), direct(direct_) {
        // The first render after a resize sets the viewport to the view's
        // size; the renders into the tiles come after it, as on a wall
        // already shown.
        for (int i = 0; i < kCameras && ok; ++i)
            ok = zelvo_pamrix_gl_render_to_buffer(wall.cameras[size_t(i)]->views[0], pixels[size_t(i)].data(),
                                                  kTileWidth) == 0;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    void begin() const {
        if (!direct) return;
        screen.bind();
        glEnable(GL_SCISSOR_TEST);
    }
    bool render(int i) {
        const int32_t view = wall.cameras[size_t(i)]->views[0];
        if (!direct) return zelvo_pamrix_gl_render_to_buffer(view, pixels[size_t(i)].data(), kTileWidth) == 0;
        const int x = (i % 4) * kTileWidth, y = (i / 4) * kTileHeight;
        glViewport(x, y, kTileWidth, kTileHeight);
        glScissor(x, y, kTileWidth, kTileHeight);
        return zelvo_pamrix_gl_render_direct(view) == 0;
    }
    // The screen is drawn.
    void end() const {
        if (!direct) return;
        glDisable(GL_SCISSOR_TEST);
        glFinish();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    const char* label() const { return direct ? "render_direct into tiles" : "render_to_buffer"; }
};

// Argument: 0 render_to_buffer, 1 render_direct (ShownWall).
void BM_WallFrame(benchmark::State& state) {
    const CubeMosaic& m = mosaic();
    ShownWall shown(state.range(0) != 0);
    if (!shown.ok) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state) {
        shown.begin();
        for (int i = 0; i < kCameras; ++i) {
            if (!shown.wall.cameras[size_t(i)]->handOver(m)) state.SkipWithError("hand-over failed");
            if (!shown.render(i)) state.SkipWithError("render failed");
        }
        shown.end();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCameras);
    state.SetLabel(shown.label());
}

// Where a wall frame's time goes on the calling thread, as BM_WallFrame
// runs it: counters in milliseconds a wall frame for the borrows, the
// caller's copies into the lent buffers, the releases with upload (and the
// thread's processor time in them: the rest is waiting), the renders and,
// with render_direct, the final glFinish. Argument as BM_WallFrame's.
void BM_WallFrameParts(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    auto threadMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    const CubeMosaic& m = mosaic();
    ShownWall shown(state.range(0) != 0);
    if (!shown.ok) {
        state.SkipWithError("set-up failed");
        return;
    }
    double borrow = 0, copy = 0, release = 0, releaseProcessor = 0, render = 0, finish = 0;
    for (auto _ : state) {
        shown.begin();
        for (int i = 0; i < kCameras; ++i) {
            const int32_t stream = shown.wall.cameras[size_t(i)]->stream;
            void* p[3] = {};
            const auto t0 = Clock::now();
            if (zelvo_pamrix_gl_get_frame_buffer(stream, &p[0], &p[1], &p[2]) != 0)
                state.SkipWithError("borrow failed");
            const auto t1 = Clock::now();
            for (int k = 0; k < 3; ++k) std::memcpy(p[k], m.planes[k].data(), m.planes[k].size());
            const auto t2 = Clock::now();
            const double p0 = threadMs();
            if (zelvo_pamrix_gl_release_frame_buffer(stream, p[0], true) != 0) state.SkipWithError("release failed");
            releaseProcessor += threadMs() - p0;
            const auto t3 = Clock::now();
            if (!shown.render(i)) state.SkipWithError("render failed");
            const auto t4 = Clock::now();
            borrow += ms(t1 - t0);
            copy += ms(t2 - t1);
            release += ms(t3 - t2);
            render += ms(t4 - t3);
        }
        const auto t5 = Clock::now();
        shown.end();
        finish += ms(Clock::now() - t5);
    }
    const double n = double(state.iterations());
    state.counters["borrow"] = borrow / n;
    state.counters["copy"] = copy / n;
    state.counters["release"] = release / n;
    state.counters["release_processor"] = releaseProcessor / n;
    state.counters["render"] = render / n;
    state.counters["finish"] = finish / n;
    state.SetLabel(shown.label());
}

// The caller's own copy of frame `frame` of every camera into buffers of its
// own, two a camera (buffers 2i and 2i + 1) taken in turn as the lent
// buffers are.
void ownCopy(const CubeMosaic& m, std::vector<std::vector<uint8_t>>& buffers, int64_t frame) {
    for (size_t i = 0; 2 * i < buffers.size(); ++i) {
        uint8_t* at = buffers[2 * i + size_t(frame & 1)].data();
        for (const auto& plane : m.planes) {
            std::memcpy(at, plane.data(), plane.size());
            at += plane.size();
        }
        benchmark::DoNotOptimize(at);
    }
    benchmark::ClobberMemory();
}

// That copy of every camera's frame; over the benchmark's
// threads, 16 / threads cameras each (as BM_WallThreads splits them), which
// shows how far the machine's memory lets the copy alone scale.
void BM_WallCallerOwnCopy(benchmark::State& state) {
    const CubeMosaic& m = mosaic();
    const int cameras = kCameras / state.threads();
    std::vector<std::vector<uint8_t>> buffers(size_t(2 * cameras), std::vector<uint8_t>(frameBytes(m)));
    int64_t frame = 0;
    for (auto _ : state) {
        ownCopy(m, buffers, frame);
        ++frame;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * cameras);
    state.SetBytesProcessed(int64_t(state.iterations()) * cameras * int64_t(frameBytes(m)));
}

// Borrow, write and release without upload for every camera: the caller's
// copy into the lent buffers. Argument 1: each wall frame the caller's own
// copy first and then that one, both timed, so that the two see the
// machine's memory in the same state (counters in ms per wall frame and
// their ratio).
void BM_WallLentCopy(benchmark::State& state) {
    pamrix_bench::ensureGlContext();
    const CubeMosaic& m = mosaic();
    const bool againstOwn = state.range(0) != 0;
    Wall wall(kCameras, 1);
    if (!wall.ok) {
        state.SkipWithError("set-up failed");
        return;
    }
    std::vector<std::vector<uint8_t>> buffers(againstOwn ? 2 * kCameras : 0, std::vector<uint8_t>(frameBytes(m)));
    using Clock = std::chrono::steady_clock;
    Clock::duration own{}, lent{};
    int64_t frame = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (againstOwn) ownCopy(m, buffers, frame++);
        const auto copied = Clock::now();
        for (const auto& c : wall.cameras)
            if (!c->handOver(m, false)) state.SkipWithError("hand-over failed");
        lent += Clock::now() - copied;
        own += copied - start;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCameras);
    if (!againstOwn) {
        state.SetBytesProcessed(int64_t(state.iterations()) * kCameras * int64_t(frameBytes(m)));
        return;
    }
    const double n = double(state.iterations());
    const double ownMs = std::chrono::duration<double, std::milli>(own).count() / n;
    const double lentMs = std::chrono::duration<double, std::milli>(lent).count() / n;
    state.counters["own"] = ownMs;
    state.counters["lent"] = lentMs;
    state.counters["lent_vs_own"] = lentMs / ownMs;
    state.SetLabel("against the caller's own copy");
}

// One render of a camera's view at the wall's pose, without a new frame.
// Arguments: width, height, 0 render_to_buffer / 1 render_direct (finished).
void BM_ViewRender(benchmark::State& state) {
    const auto width = static_cast<int32_t>(state.range(0)), height = static_cast<int32_t>(state.range(1));
    const bool direct = state.range(2) != 0;
    pamrix_bench::ensureGlContext();
    FrameSetup s(mosaic(), 1, width, height);
    if (!s.ok) {
        state.SkipWithError("set-up failed");
        return;
    }
    pointCamera(s.views[0], 3);
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    const pamrix_test::CallerFramebuffer target(width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (auto _ : state) {
        if (direct) {
            target.bind();
            if (zelvo_pamrix_gl_render_direct(s.views[0]) != 0) state.SkipWithError("render failed");
            glFinish();
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
        } else if (zelvo_pamrix_gl_render_to_buffer(s.views[0], pixels.data(), width) != 0) {
            state.SkipWithError("render failed");
        }
    }
    state.SetLabel(direct ? "render_direct" : "render_to_buffer");
}

// 16 cameras over the benchmark's threads, each thread with a GL context of
// its own and 16 / threads cameras; items are camera-frames.
void BM_WallThreads(benchmark::State& state) {
    const int perThread = kCameras / state.threads();
    std::unique_ptr<pamrix_test::ThreadGlContext> own;
    if (state.thread_index() == 0)
        pamrix_bench::ensureGlContext();
    else
        own = std::make_unique<pamrix_test::ThreadGlContext>();
    {
        const CubeMosaic& m = mosaic();
        Wall wall(perThread, 1);
        std::vector<uint8_t> pixels(size_t(kTileWidth) * kTileHeight * 4);
        if (!wall.ok) state.SkipWithError("set-up failed");
        for (auto _ : state) {
            if (!wall.ok) continue;
            for (const auto& c : wall.cameras)
                if (!c->handOver(m) || zelvo_pamrix_gl_render_to_buffer(c->views[0], pixels.data(), kTileWidth) != 0)
                    state.SkipWithError("frame failed");
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * perThread);
    }
}

// Creating (and deleting) a context after the first of the process, per
// mipmap mode (1 off, 0 on, 2 probed).
void BM_ContextCreation(benchmark::State& state) {
    pamrix_bench::ensureGlContext();
    const auto optimizedType = static_cast<uint32_t>(state.range(0));
    int32_t first = 0;
    if (zelvo_pamrix_gl_create_context(&first, optimizedType, 1) != 0) {
        state.SkipWithError("create failed");
        return;
    }
    zelvo_pamrix_gl_delete_context(first);
    for (auto _ : state) {
        int32_t context = 0;
        if (zelvo_pamrix_gl_create_context(&context, optimizedType, 1) != 0) state.SkipWithError("create failed");
        glFinish();
        state.PauseTiming();
        zelvo_pamrix_gl_delete_context(context);
        glFinish();
        state.ResumeTiming();
    }
    state.SetLabel(optimizedType == 1 ? "mipmaps off" : optimizedType == 0 ? "mipmaps on" : "probed");
}

size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * size_t(sysconf(_SC_PAGESIZE));
}

// Host memory per camera: 16 cameras made, each after a frame and a render,
// against what their frame buffers, cube textures and mip levels hold
// (llvmpipe keeps textures in host memory). Argument: optimizedType.
void BM_WallMemory(benchmark::State& state) {
    pamrix_bench::ensureGlContext();
    const auto optimizedType = static_cast<uint32_t>(state.range(0));
    const CubeMosaic& m = mosaic();
    double perCamera = 0, mipmapped = 0;
    for (auto _ : state) {
        malloc_trim(0); // what earlier benchmarks freed goes back first
        const size_t before = residentBytes();
        {
            Wall wall(kCameras, optimizedType);
            std::vector<uint8_t> pixels(size_t(kTileWidth) * kTileHeight * 4);
            for (const auto& c : wall.cameras)
                if (!wall.ok || zelvo_pamrix_gl_render_to_buffer(c->views[0], pixels.data(), kTileWidth) != 0)
                    state.SkipWithError("frame failed");
            glFinish();
            malloc_trim(0);
            perCamera = double(residentBytes() - before) / kCameras;
            uint32_t chosen = 1;
            zelvo_pamrix_get_stream_optimized_type(wall.cameras[0]->context, &chosen);
            mipmapped = chosen == 0 ? 1 : 0;
        }
        glFinish();
    }
    // Two frame buffers; a luma cube of one byte a texel and a chroma cube of
    // two; mip levels add a third.
    const double buffers = 2.0 * double(frameBytes(m));
    const double cube = 6.0 * kSide * kSide * (1.0 + 0.5) * (mipmapped != 0 ? 4.0 / 3.0 : 1.0);
    state.counters["MiB_per_camera"] = perCamera / (1 << 20);
    state.counters["MiB_owned"] = (buffers + cube) / (1 << 20);
    state.counters["ratio"] = perCamera / (buffers + cube);
    state.SetLabel(mipmapped != 0 ? "mipmaps" : "no mipmaps");
}

// The wall from 1 to 64 cameras on one thread (render_to_buffer), each a
// 6 x 540 x 540 I420 cube: 64 cameras of the 1080 cube would hold about
// 2 GiB. Argument: the camera count; the counter is the time of one
// camera-frame in seconds.
void BM_WallScaling(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    pamrix_bench::ensureGlContext();
    static const CubeMosaic m = pamrix_bench::makeCubeMosaic(kSide / 2, false);
    Wall wall(count, 1, m);
    if (!wall.ok) {
        state.SkipWithError("set-up failed");
        return;
    }
    std::vector<uint8_t> pixels(size_t(kTileWidth) * kTileHeight * 4);
    for (auto _ : state)
        for (const auto& c : wall.cameras)
            if (!c->handOver(m) || zelvo_pamrix_gl_render_to_buffer(c->views[0], pixels.data(), kTileWidth) != 0)
                state.SkipWithError("frame failed");
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    state.counters["per_camera_frame"] =
        benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// ---- The GL driver's floor: the same work in plain GL calls on the
// benchmark's context, without the library ----

using zelvo::pamrix::GlNames;

// Whether the GL calls since the last check raised no error.
bool glClean() { return glGetError() == GL_NO_ERROR; }

// Pixels to and from host memory in tight rows (render_to_buffer leaves
// GL_PACK_ROW_LENGTH at its stride).
void hostPixelRows() {
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
}

// The mosaic's Cb and Cr interleaved, face after face.
const std::vector<uint8_t>& interleavedChroma() {
    static const std::vector<uint8_t> pairs = [] {
        const CubeMosaic& m = mosaic();
        std::vector<uint8_t> p(2 * m.planes[1].size());
        for (size_t i = 0; i < m.planes[1].size(); ++i) {
            p[2 * i] = m.planes[1][i];
            p[2 * i + 1] = m.planes[2][i];
        }
        return p;
    }();
    return pairs;
}

// The wall's textures of one camera as they are on a software rasteriser: a
// luma cube (R8, 1080 x 1080 faces) and a chroma cube with Cb and Cr
// interleaved (RG8, 540 x 540), clamped to the edges, trilinear with mip
// levels built once or bilinear without; seamless filtering stays off, GL's
// default, which the library leaves as it is.
struct FloorCubes {
    GlNames<zelvo::pamrix::GlTextureKind, 2> cube;

    explicit FloorCubes(bool mipmaps) {
        glGenTextures(2, cube.data());
        for (GLuint plane = 0; plane < 2; ++plane) {
            glActiveTexture(GL_TEXTURE0 + plane);
            glBindTexture(GL_TEXTURE_CUBE_MAP, cube[plane]);
            for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
                glTexParameteri(GL_TEXTURE_CUBE_MAP, wrap, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
            for (GLenum face = 0; face < 6; ++face)
                glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, plane == 0 ? GL_R8 : GL_RG8,
                             GLsizei(plane == 0 ? kSide : kSide / 2), GLsizei(plane == 0 ? kSide : kSide / 2), 0,
                             plane == 0 ? GL_RED : GL_RG, GL_UNSIGNED_BYTE, nullptr);
        }
        upload();
        for (GLuint plane = 0; plane < 2 && mipmaps; ++plane) {
            glActiveTexture(GL_TEXTURE0 + plane);
            glGenerateMipmap(GL_TEXTURE_CUBE_MAP);
        }
        glActiveTexture(GL_TEXTURE0);
    }
    // Level 0 of the twelve faces from host memory (the mosaic is stacked:
    // face after face), the least that gets a frame into the cubes.
    void upload() const {
        const CubeMosaic& m = mosaic();
        const size_t luma = kSide * kSide, pair = 2 * (kSide / 2) * (kSide / 2);
        const auto side = GLsizei(kSide);
        for (GLuint plane = 0; plane < 2; ++plane) {
            glActiveTexture(GL_TEXTURE0 + plane);
            glBindTexture(GL_TEXTURE_CUBE_MAP, cube[plane]);
            for (GLenum face = 0; face < 6; ++face)
                if (plane == 0)
                    glTexSubImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, 0, 0, side, side, GL_RED,
                                    GL_UNSIGNED_BYTE, m.planes[0].data() + face * luma);
                else
                    glTexSubImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, 0, 0, side / 2, side / 2, GL_RG,
                                    GL_UNSIGNED_BYTE, interleavedChroma().data() + face * pair);
        }
        glActiveTexture(GL_TEXTURE0);
    }
};

// A full-viewport quad whose corners turn into view directions (a pan and
// tilt rotation, the tangents of half the field of view across and up); each
// fragment samples the two cubes in its interpolated direction, exact for a
// flat view, and converts BT.601 video-range YCbCr to RGB. (The direction
// worked out per fragment from gl_FragCoord costs llvmpipe 1.3-1.5 times as
// much.)
struct FloorProgram {
    GlNames<zelvo::pamrix::GlShaderKind, 2> shaders;
    GlNames<zelvo::pamrix::GlProgramKind, 1> program;
    GlNames<zelvo::pamrix::GlVertexArrayKind, 1> vao;
    GlNames<zelvo::pamrix::GlBufferKind, 1> vbo;
    GLint turn = -1, halfExtent = -1;
    bool ok = false;

    FloorProgram() {
        const char* vertex = "#version 130\n"
                             "in vec2 corner;\n"
                             "uniform mat3 turn;\n"
                             "uniform vec2 halfExtent;\n"
                             "out vec3 dir;\n"
                             "void main() {\n"
                             "  gl_Position = vec4(corner, 0.0, 1.0);\n"
                             "  dir = turn * vec3(corner * halfExtent, 1.0);\n"
                             "}\n";
        const char* fragment = "#version 130\n"
                               "uniform samplerCube luma;\n"
                               "uniform samplerCube chroma;\n"
                               "in vec3 dir;\n"
                               "out vec4 colour;\n"
                               "void main() {\n"
                               "  float y = 1.164 * (texture(luma, dir).r - 0.0627);\n"
                               "  vec2 c = texture(chroma, dir).rg - 0.502;\n"
                               "  vec3 rgb = vec3(y + 1.596 * c.y, y - 0.392 * c.x - 0.813 * c.y, y + 2.017 * c.x);\n"
                               "  colour = vec4(clamp(rgb, 0.0, 1.0), 1.0);\n"
                               "}\n";
        const char* sources[2] = {vertex, fragment};
        program[0] = glCreateProgram();
        for (int i = 0; i < 2; ++i) {
            shaders[size_t(i)] = glCreateShader(i == 0 ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
            glShaderSource(shaders[size_t(i)], 1, &sources[i], nullptr);
            glCompileShader(shaders[size_t(i)]);
            GLint compiled = 0;
            glGetShaderiv(shaders[size_t(i)], GL_COMPILE_STATUS, &compiled);
            if (compiled == 0) return;
            glAttachShader(program[0], shaders[size_t(i)]);
        }
        glBindAttribLocation(program[0], 0, "corner");
        glBindFragDataLocation(program[0], 0, "colour");
        glLinkProgram(program[0]);
        GLint linked = 0;
        glGetProgramiv(program[0], GL_LINK_STATUS, &linked);
        if (linked == 0) return;
        glUseProgram(program[0]);
        glUniform1i(glGetUniformLocation(program[0], "luma"), 0);
        glUniform1i(glGetUniformLocation(program[0], "chroma"), 1);
        turn = glGetUniformLocation(program[0], "turn");
        halfExtent = glGetUniformLocation(program[0], "halfExtent");
        const float corners[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
        glGenVertexArrays(1, vao.data());
        glBindVertexArray(vao[0]);
        glGenBuffers(1, vbo.data());
        glBindBuffer(GL_ARRAY_BUFFER, vbo[0]);
        glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        glEnableVertexAttribArray(0);
        ok = turn >= 0 && halfExtent >= 0;
    }
    ~FloorProgram() {
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glUseProgram(0);
    }
    FloorProgram(const FloorProgram&) = delete;
    FloorProgram& operator=(const FloorProgram&) = delete;

    // Wall camera i's pose (zoom, pan and tilt as pointCamera sets them; the
    // field of view up is (1 - zoom) x 88.2 + 1.8 degrees, tilting up a
    // negative turn about X) in a viewport of the given aspect ratio.
    void pose(int i, int width, int height) const {
        const float pan = wallPan(i), cp = std::cos(pan), sp = std::sin(pan);
        const float ct = std::cos(-kWallTilt), st = std::sin(-kWallTilt);
        const float rows[9] = {cp, sp * st, sp * ct, 0, ct, -st, -sp, cp * st, cp * ct};
        glUniformMatrix3fv(turn, 1, GL_TRUE, rows);
        const double up = ((1.0 - kWallZoom) * 88.2 + 1.8) * M_PI / 180.0;
        const auto t = float(std::tan(up / 2));
        glUniform2f(halfExtent, t * float(width) / float(height), t);
    }
};

// (a) The fixed cost of a scene: clear a 480 x 270 RGBA8 framebuffer object
// and read it back as BGRA, which sends the scene through the rasteriser.
void BM_FloorScene(benchmark::State& state) {
    pamrix_bench::ensureGlContext();
    glClean();
    hostPixelRows();
    std::vector<uint8_t> pixels(size_t(kTileWidth) * kTileHeight * 4);
    const pamrix_test::CallerFramebuffer target(kTileWidth, kTileHeight);
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE || !glClean()) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        glReadPixels(0, 0, kTileWidth, kTileHeight, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
    }
    if (!glClean() || pixels[0] != 153) state.SkipWithError("clear or read-back failed"); // the clear's blue
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    state.SetLabel("clear + read-back 480x270");
}

// (b) A render of the wall's kind of picture, read back as BGRA. Arguments:
// width, height; the pose: 3 wall camera 3's (as BM_ViewRender), 16 the
// wall's 16 poses in turn, one an iteration; 0 bilinear without mip levels
// (the wall's cameras), 1 trilinear with mip levels.
void BM_FloorRender(benchmark::State& state) {
    const auto width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const bool allPoses = state.range(2) == 16, mipmaps = state.range(3) != 0;
    pamrix_bench::ensureGlContext();
    glClean();
    hostPixelRows();
    const FloorCubes cubes(mipmaps);
    const FloorProgram quad;
    const pamrix_test::CallerFramebuffer target(width, height);
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    auto render = [&](int pose) {
        quad.pose(pose, width, height);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
    };
    if (quad.ok) render(3);
    // A picture of one colour would mean the sampling read nothing.
    if (!quad.ok || glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE || !glClean() ||
        std::adjacent_find(pixels.begin(), pixels.end(), std::not_equal_to<>()) == pixels.end()) {
        state.SkipWithError("set-up failed");
        return;
    }
    int frame = 0;
    for (auto _ : state) render(allPoses ? frame++ % kCameras : 3);
    if (!glClean()) state.SkipWithError("render failed");
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    state.SetLabel(std::string(allPoses ? "16 wall poses" : "pose 3") + (mipmaps ? ", trilinear" : ", bilinear"));
}

// (c) The upload of one camera's frame into its cubes: six 1080 x 1080 luma
// and six 540 x 540 Cb and Cr faces from host memory, no mip levels; the 16
// cameras' cubes in turn, one an iteration, so that the textures leave the
// cache as the wall's do.
void BM_FloorUpload(benchmark::State& state) {
    pamrix_bench::ensureGlContext();
    glClean();
    hostPixelRows();
    std::vector<std::unique_ptr<FloorCubes>> cameras;
    for (int i = 0; i < kCameras; ++i) cameras.push_back(std::make_unique<FloorCubes>(false));
    if (!glClean()) {
        state.SkipWithError("set-up failed");
        return;
    }
    int frame = 0;
    for (auto _ : state) cameras[size_t(frame++ % kCameras)]->upload();
    if (!glClean()) state.SkipWithError("upload failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frameBytes(mosaic())));
    state.SetLabel("12 faces, glTexSubImage2D");
}

BENCHMARK(BM_WallFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WallFrameParts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WallCallerOwnCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WallCallerOwnCopy)->Threads(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WallLentCopy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ViewRender)
    ->Args({480, 270, 0})
    ->Args({1920, 1080, 0})
    ->Args({480, 270, 1})
    ->Args({1920, 1080, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_WallThreads)->Threads(1)->Threads(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ContextCreation)->Arg(1)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WallScaling)->RangeMultiplier(2)->Range(1, 64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WallMemory)->Arg(1)->Arg(0)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FloorScene)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FloorRender)
    ->ArgsProduct({{480}, {270}, {3, 16}, {0, 1}})
    ->Args({1920, 1080, 3, 0})
    ->Args({1920, 1080, 3, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FloorUpload)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
