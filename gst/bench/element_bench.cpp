// Per-frame cost of pamrixdewarp against the library's own hand-over and
// render, in one run: a 864 x 2680 I420 frame of the sample camera's layout
// into one 1280 x 720 immersive view, in system memory (BGRA read-back) and
// in GL memory (a texture, waited for on the CPU).
//   Library/*: zelvo_pamrix_gl_get_frame_buffer, the copy of the planes,
//              release with upload, render (to a buffer, or into a texture
//              and glFinish) on a headless context of the benchmark's own;
//   Element/*: one buffer pushed through the element in a GstHarness and
//              the output pulled (for GL memory, its sync point waited for).
// Run with the plugin of the build folder on GstGL's EGL device:
//   GST_PLUGIN_PATH=build/gst/plugin GST_GL_PLATFORM=egl GST_GL_WINDOW=egl-device build/gst/pamrix_gst_bench
#include "common/headless_gl.h"
#include "pamrix/pamrix.h"
#include "test_support.h"

#include <benchmark/benchmark.h>
#include <gst/check/gstharness.h>
#include <gst/gl/gl.h>
#include <gst/video/video.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <EGL/egl.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// These sizes fix the buffer arithmetic below: 864 x 2680 = 2315520 luma bytes plus two chroma
// planes of 432 x 1340 = 578880 bytes make 3473280 bytes per I420 frame. Both dimensions are even,
// so halving them for chroma loses nothing.
constexpr int kMosaicWidth = 864, kMosaicHeight = 2680, kViewWidth = 1280, kViewHeight = 720;

// The sample camera's layout, from the tag of the tests' short recording.
const char* layout() {
    // Built on the first call and kept until the process ends, so the returned pointer stays valid
    // for both benchmark paths. The text is copied because the string from sample_layout is
    // released with g_free.
    static const std::string text = [] {
        gchar* found = sample_layout();
        std::string copy = found;
        g_free(found);
        return copy;
    }();
    return text.c_str();
}

std::vector<uint8_t> patternFrame() {
    const size_t y = size_t(kMosaicWidth) * kMosaicHeight, c = size_t(kMosaicWidth / 2) * (kMosaicHeight / 2);
    std::vector<uint8_t> frame(y + 2 * c);
    // Bits 24 to 31 of the product become the byte: index 1 gives 0x9E3779B1, hence 0x9E, and
    // index 2 gives 0x13C6EF362, hence 0x3C. The content depends on the index alone, so both paths
    // process identical frames.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t((i * 2654435761u) >> 24);
    return frame;
}

void check(zelvo_pamrix_result r, const char* call) {
    // Nothing in this program catches the exception, so a failed library call ends the run instead
    // of yielding a time for work that was not done.
    if (r != ZELVO_PAMRIX_SUCCESS) throw std::runtime_error(std::string(call) + " failed");
}

template <typename F>
F glProc(const char* name) {
    // The cast cannot be checked by the compiler: F has to be the exact prototype of the named
    // function. A context must be current before the returned function is called.
    void (*address)() = eglGetProcAddress(name);
    if (address == nullptr) throw std::runtime_error(std::string("no ") + name);
    return reinterpret_cast<F>(address);
}

void Library(benchmark::State& state, bool gl) {
    // The context is created before the first library call and outlives the last one, since the
    // library works in whatever context is current on this thread.
    pamrix_common::HeadlessGl context;
    int32_t ctx = 0, stream = 0, view = 0;
    check(zelvo_pamrix_gl_create_context(&ctx, ZELVO_PAMRIX_STREAM_MIPMAPPED, ZELVO_PAMRIX_FORMAT_I420), "context");
    check(zelvo_pamrix_gl_create_video_stream(ctx, &stream, layout(), kMosaicWidth, kMosaicHeight, 2), "stream");
    check(zelvo_pamrix_gl_create_view_generator(ctx, ZELVO_PAMRIX_VIEW_IMMERSIVE, &view), "view");
    check(zelvo_pamrix_gl_resize_view(view, kViewWidth, kViewHeight), "resize");
    const std::vector<uint8_t> frame = patternFrame();
    std::vector<uint8_t> out(size_t(kViewWidth) * kViewHeight * 4);
    const size_t y = size_t(kMosaicWidth) * kMosaicHeight, c = size_t(kMosaicWidth / 2) * (kMosaicHeight / 2);
    auto genFramebuffers = glProc<PFNGLGENFRAMEBUFFERSPROC>("glGenFramebuffers");
    auto bindFramebuffer = glProc<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer");
    auto framebufferTexture = glProc<PFNGLFRAMEBUFFERTEXTURE2DPROC>("glFramebufferTexture2D");
    GLuint fbo = 0, texture = 0;
    // The texture gets its storage once, before timing starts, and is unbound again. It serves
    // only as a render target, so no filtering parameters are set.
    if (gl) {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kViewWidth, kViewHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        genFramebuffers(1, &fbo);
    }
    bool posed = false;
    for (auto _ : state) {
        void* planes[3] = {nullptr, nullptr, nullptr};
        check(zelvo_pamrix_gl_get_frame_buffer(stream, &planes[0], &planes[1], &planes[2]), "get_frame_buffer");
        // The three planes lie back to back in the pattern: luma at offset 0, then chroma at
        // 2315520 and at 2894400.
        std::memcpy(planes[0], frame.data(), y);
        std::memcpy(planes[1], frame.data() + y, c);
        std::memcpy(planes[2], frame.data() + y + c, c);
        check(zelvo_pamrix_gl_release_frame_buffer(stream, planes[0], true), "release_frame_buffer");
        // The pose is set once, after the first frame was handed over and before the first render.
        // The element keeps the same order: it hands the frame over and then prepares its views.
        if (!posed) {
            check(zelvo_pamrix_set_view_pose(view, 4.7f, -0.44f, 0.2f), "pose");
            posed = true;
        }
        if (gl) {
            bindFramebuffer(GL_FRAMEBUFFER, fbo);
            // Attached on each iteration because the element does so for each frame too; leaving
            // it out would make this side cheaper than what it is compared with.
            framebufferTexture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
            check(zelvo_pamrix_gl_render_direct(view), "render_direct");
            bindFramebuffer(GL_FRAMEBUFFER, 0);
            // Rendering is only queued when the call returns. Waiting here puts the GPU's work
            // inside the measured time, as the wait on the sync point does in Element.
            glFinish();
        } else {
            // The last argument counts pixels, not bytes: 1280 for rows of 5120 bytes.
            check(zelvo_pamrix_gl_render_to_buffer(view, out.data(), kViewWidth), "render_to_buffer");
        }
    }
    zelvo_pamrix_gl_delete_context(ctx);
}

void Element(benchmark::State& state, bool gl) {
    GstHarness* h = gst_harness_new_with_padnames("pamrixdewarp", "sink", "src_0");
    // The same view as in Library, in degrees: 270 is 4.712 radians and -25 is -0.436, against 4.7
    // and -0.44 there.
    g_object_set(h->element, "layout", layout(), "pan", 270.0, "tilt", -25.0, "zoom", 0.2, nullptr);
    const std::string in = "video/x-raw,format=I420,width=" + std::to_string(kMosaicWidth) +
                           ",height=" + std::to_string(kMosaicHeight) + ",framerate=15/1";
    const std::string size = ",width=" + std::to_string(kViewWidth) + ",height=" + std::to_string(kViewHeight);
    gst_harness_set_src_caps_str(h, in.c_str());
    gst_harness_set_sink_caps_str(
        h, ((gl ? "video/x-raw(memory:GLMemory),format=RGBA,texture-target=2D" : "video/x-raw,format=BGRA") + size)
               .c_str());
    const std::vector<uint8_t> pattern = patternFrame();
    GstBuffer* frame = gst_buffer_new_memdup(pattern.data(), pattern.size());
    for (auto _ : state) {
        // The harness takes over the reference it is given, so each push gets a fresh one and the
        // single frame lives until the loop is done.
        if (gst_harness_push(h, gst_buffer_ref(frame)) != GST_FLOW_OK) {
            state.SkipWithError("the element refused the frame");
            break;
        }
        GstBuffer* out = gst_harness_pull(h);
        if (gl) {
            // Without this wait the GL case would measure only the queueing of commands. A buffer
            // without the meta is not waited for.
            GstGLSyncMeta* sync = gst_buffer_get_gl_sync_meta(out);
            GstGLBaseMemory* memory = reinterpret_cast<GstGLBaseMemory*>(gst_buffer_peek_memory(out, 0));
            if (sync != nullptr) gst_gl_sync_meta_wait_cpu(sync, memory->context);
        }
        gst_buffer_unref(out);
    }
    gst_buffer_unref(frame);
    gst_harness_teardown(h);
}

void LibrarySystem(benchmark::State& state) { Library(state, false); }
void ElementSystem(benchmark::State& state) { Element(state, false); }
void LibraryGl(benchmark::State& state) { Library(state, true); }
void ElementGl(benchmark::State& state) { Element(state, true); }

BENCHMARK(LibrarySystem)->Name("Library/SystemMemory")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ElementSystem)->Name("Element/SystemMemory")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(LibraryGl)->Name("Library/GlMemory")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ElementGl)->Name("Element/GlMemory")->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    // GStreamer takes its own options out of argc and argv first, so that the benchmark library
    // parses only what is left.
    gst_init(&argc, &argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
