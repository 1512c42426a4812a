// Fault injection: a client's scenario (two contexts, I420 with mip levels
// and BGRA without, every view kind, and a BGRA context whose driver builds
// the mip levels, an overlay, motion grids, conversions,
// layout updates, hand-overs between turning renders, deletes) is run once
// for every resource a library call acquires, with that one acquisition
// failing: each heap allocation of the library (std::bad_alloc) and each
// glTexImage2D, glBufferData, glGenerateMipmap, glMapBuffer,
// glRenderbufferStorage, glCheckFramebufferStatus, glCreateShader,
// glCreateProgram, glCompileShader and glLinkProgram (see
// support/gl_fault_injector.h). For each fault: the call that meets it fails
// (OUT_OF_MEMORY for memory); the same call again, and the rest of the
// scenario, give the results and pixels of the run without faults; nothing
// leaks (heap blocks and GL objects).
//
// The faults run in child processes of this executable, a batch each, a few
// at a time; a child that dies is restarted after the fault it died on.
// PAMRIX_FAULT_STRIDE=n runs every n-th fault only (for a quick look).
#include "pamrix/pamrix.h"

#include "context/cube_store.h"
#include "layout/layout_cache.h"
#include "layout/layout_info.h"
#include "platform/gl.h"
#include "support/allocation_counter.h"
#include "support/gl_census.h"
#include "support/gl_fault_injector.h"
#include "support/gl_fixtures.h"
#include "support/gl_test_context.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using pamrix_test::GlFault;

// ---- the scenario ------------------------------------------------------------------

// Five facets side by side (narrower than the plane), 200 x 48, and the same
// camera at twice the size.
constexpr const char* kLayout =
    "v1.0,5,1,0,0,0.2,1,0,0.25,1,0.75,3,0.2,0,0.2,1,0,0.25,1,0.75,2,0.4,0,0.2,1,0,0.25,1,0.75,"
    "4,0.6,0,0.2,1,0,0.25,1,0.75,6,0.8,0,0.2,1,0,0,1,1";
// An I420 frame of this size has 200 * 48 = 9600 luma bytes and two chroma planes of 2400 bytes; a
// BGRA frame has 38400 bytes.
constexpr uint64_t kWidth = 200, kHeight = 48;
constexpr int kViewWidth = 48, kViewHeight = 32;

using Output = std::vector<uint8_t>;

// The test's own allocations between library calls are not the library's.
struct OwnCode {
    // Pauses the counting of allocations for the lifetime of the object. Without it the vectors
    // filled inside a step would be numbered among the library's allocations, and a fault could
    // strike the test itself.
    OwnCode() { pamrix_test::allocation_faults::setPaused(true); }
    ~OwnCode() { pamrix_test::allocation_faults::setPaused(false); }
    OwnCode(const OwnCode&) = delete;
    OwnCode& operator=(const OwnCode&) = delete;
};

// Appends the object's raw bytes, so runs are compared bit for bit, floats included. An array is
// taken by reference and goes in whole: bounds adds 6 * 4 = 24 bytes. Only pass types without
// padding, since padding bytes may differ between runs.
template <typename T>
void put(Output& out, const T& value) {
    OwnCode own;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

// Repeatable bytes that vary along a row, between rows of 200 and with the seed. Byte 200 with
// seed 1 is 1400 + 13 + 31 = 1444, which keeps its low eight bits: 164. Different seeds let a
// stale frame show up in the pixels. With opaque set, bytes 3, 7, 11 and so on become 255, the
// alpha of BGRA.
std::vector<uint8_t> pattern(size_t bytes, uint32_t seed, bool opaque) {
    OwnCode own;
    std::vector<uint8_t> v(bytes);
    for (size_t i = 0; i < bytes; ++i) v[i] = uint8_t((i * 7 + (i / 200) * 13 + seed * 31) & 0xFF);
    if (opaque)
        for (size_t i = 3; i < bytes; i += 4) v[i] = 255;
    return v;
}

// Carries the handles from the steps that create them to the later ones; the first index is the
// context's number in the scenario. A run starts with all of them 0 and shares one object among
// its steps.
struct Handles {
    int32_t context[3] = {0, 0, 0};
    int32_t stream[3] = {0, 0, 0};
    int32_t view[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
};

// One unit of the scenario, and what is repeated after a fault. The return value is the step's
// result code; whatever else has to match between runs is appended to the Output.
struct Step {
    std::string name;
    std::function<uint32_t(Handles&, Output&)> run;
};

// Borrows a frame buffer, writes a frame, releases it with upload.
uint32_t pushFrame(int32_t stream, bool i420, uint64_t width, uint64_t height, uint32_t seed) {
    void* p[3] = {nullptr, nullptr, nullptr};
    uint32_t r = zelvo_pamrix_gl_get_frame_buffer(stream, &p[0], &p[1], &p[2]);
    // The pointers are only usable after success, so a failed borrow returns before anything is
    // written and with nothing to release.
    if (r != ZELVO_PAMRIX_SUCCESS) return r;
    const size_t area = size_t(width * height);
    {
        OwnCode own;
        if (i420) {
            // Each chroma plane takes a quarter of the luma size. The third plane reads the same
            // pattern from 3 bytes further on, so the two chroma planes differ; its copy is
            // shorter by 3 to stay inside c.
            const auto y = pattern(area, seed, false), c = pattern(area / 4, seed + 1, false);
            std::memcpy(p[0], y.data(), area);
            std::memcpy(p[1], c.data(), area / 4);
            std::memcpy(p[2], c.data() + 3, area / 4 - 3);
        } else {
            const auto bgra = pattern(4 * area, seed, true);
            std::memcpy(p[0], bgra.data(), 4 * area);
        }
    }
    return zelvo_pamrix_gl_release_frame_buffer(stream, p[0], true);
}

// Renders into a zeroed buffer of 48 * 32 * 4 = 6144 bytes. The pixels are appended even when the
// call fails; zeroing keeps whatever the call did not write the same from run to run.
uint32_t renderToBuffer(int32_t view, Output& out) {
    std::vector<uint8_t> pixels;
    {
        OwnCode own;
        pixels.assign(size_t(kViewWidth) * kViewHeight * 4, 0);
    }
    const uint32_t r = zelvo_pamrix_gl_render_to_buffer(view, pixels.data(), kViewWidth);
    OwnCode own;
    out.insert(out.end(), pixels.begin(), pixels.end());
    return r;
}

// Target of the "render direct" step. It points at a local of childMain, which sets it before the
// first run, so the scenario can only run inside childMain.
pamrix_test::CallerFramebuffer* g_target = nullptr;

// Builds the steps in the order they must run, since later steps use handles and frames of earlier
// ones. The step lambdas capture c and kind by value because they outlive the loops here; add and
// renderAll capture by reference and are used only within this function.
std::vector<Step> scenario() {
    std::vector<Step> s;
    auto add = [&s](std::string name, std::function<uint32_t(Handles&, Output&)> run) {
        s.push_back({std::move(name), std::move(run)});
    };
    // c 0: I420 with mip levels; c 1: BGRA without.
    for (int c = 0; c < 2; ++c) {
        add("create context " + std::to_string(c), [c](Handles& h, Output&) {
            return zelvo_pamrix_gl_create_context(&h.context[c], c == 0 ? 0 : 1, c == 0 ? 1 : 0);
        });
    }
    for (int c = 0; c < 2; ++c) {
        add("create stream " + std::to_string(c), [c](Handles& h, Output&) {
            return zelvo_pamrix_gl_create_video_stream(h.context[c], &h.stream[c], kLayout, kWidth, kHeight, 2);
        });
        add("push frame " + std::to_string(c),
            [c](Handles& h, Output&) { return pushFrame(h.stream[c], c == 0, kWidth, kHeight, 1); });
        for (int kind = 0; kind < 3; ++kind) {
            const std::string v = std::to_string(c) + "." + std::to_string(kind);
            add("create view " + v, [c, kind](Handles& h, Output&) {
                return zelvo_pamrix_gl_create_view_generator(h.context[c], uint32_t(kind), &h.view[c][kind]);
            });
            add("resize view " + v, [c, kind](Handles& h, Output&) {
                return zelvo_pamrix_gl_resize_view(h.view[c][kind], kViewWidth, kViewHeight);
            });
        }
    }
    add("overlay", [](Handles& h, Output&) {
        const std::vector<uint8_t> bitmap = pattern(16 * 8 * 4, 5, false);
        uint32_t r = zelvo_pamrix_gl_add_bitmap_to_overlay(h.view[0][0], 5, 3, 16, 8, bitmap.data());
        // The second bitmap is added only if the first went in, so the step returns the first
        // failure. After a fault the whole step is run again, which repeats a call that had
        // already succeeded; the later renders must not show that.
        if (r == ZELVO_PAMRIX_SUCCESS)
            r = zelvo_pamrix_gl_add_bitmap_to_overlay(h.view[1][1], 2, 2, 16, 8, bitmap.data());
        return r;
    });
    add("motion grids", [](Handles& h, Output& out) {
        const uint8_t cells[6] = {1, 0, 1, 1, 0, 1};
        uint32_t r = zelvo_pamrix_gl_apply_motion_grid(h.view[0][1], cells, 3, 2, true);
        if (r == ZELVO_PAMRIX_SUCCESS) r = zelvo_pamrix_gl_apply_motion_grid(h.view[1][2], cells, 3, 2, true);
        if (r != ZELVO_PAMRIX_SUCCESS) return r;
        uint8_t blocks[64];
        // A known fill gives the same output in each run for blocks the call leaves alone, and
        // makes a stray write visible in the comparison.
        std::memset(blocks, 0xEE, sizeof blocks);
        uint32_t written = 0;
        r = zelvo_pamrix_gl_load_camera_motion_block_array(h.view[0][1], blocks, sizeof blocks, 16, 25, &written);
        put(out, blocks);
        put(out, written);
        return r;
    });
    // Adds six render steps, one for each view of contexts 0 and 1. The suffix keeps the step
    // names apart in failure messages.
    auto renderAll = [&add](const std::string& when) {
        for (int c = 0; c < 2; ++c)
            for (int kind = 0; kind < 3; ++kind)
                add("render " + std::to_string(c) + "." + std::to_string(kind) + " " + when,
                    [c, kind](Handles& h, Output& out) { return renderToBuffer(h.view[c][kind], out); });
    };
    renderAll("first");
    add("render direct", [](Handles& h, Output& out) {
        g_target->bind();
        const uint32_t r = zelvo_pamrix_gl_render_direct(h.view[0][2]);
        OwnCode own;
        const auto pixels = g_target->read();
        out.insert(out.end(), pixels.begin(), pixels.end());
        // The caller's framebuffer is unbound after the read, so the next steps start from the
        // default binding, as they do at the start of childMain.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return r;
    });
    add("conversions", [](Handles& h, Output& out) {
        // The outputs start at 0 so that a value a call leaves unwritten is still the same in each
        // run.
        int32_t x = 0, y = 0;
        float a = 0, b = 0, bounds[6] = {};
        uint64_t w = 0, ht = 0;
        // A failure is the step's result; the values of every call are its
        // output.
        uint32_t failed = ZELVO_PAMRIX_SUCCESS;
        // Records the code of each call and keeps the first real failure as the step's result.
        // OUT_OF_RANGE and INVALID_ARGUMENT do not fail the step, as a position may have no
        // counterpart, but their codes are in the output and so still have to match the reference
        // run. The calls after a failure are made all the same.
        auto note = [&failed, &out](uint32_t r) {
            put(out, r);
            if (failed == ZELVO_PAMRIX_SUCCESS && r != ZELVO_PAMRIX_SUCCESS && r != ZELVO_PAMRIX_OUT_OF_RANGE &&
                r != ZELVO_PAMRIX_INVALID_ARGUMENT)
                failed = r;
        };
        note(zelvo_pamrix_gl_view_to_mosaic_pos(h.view[0][1], 20, 10, &x, &y));
        put(out, x), put(out, y);
        note(zelvo_pamrix_spherical_to_view(h.view[1][0], 0.1f, -0.1f, &x, &y));
        put(out, x), put(out, y);
        note(zelvo_pamrix_view_to_spherical(h.view[0][0], 10, 20, &a, &b));
        put(out, a), put(out, b);
        note(zelvo_pamrix_gl_mosaic_pos_to_spherical(h.view[1][1], &a, &b, 30, 20));
        put(out, a), put(out, b);
        for (int c = 0; c < 2; ++c) {
            note(zelvo_pamrix_get_data_bounds_2(h.context[c], &bounds[0], &bounds[1], &bounds[2], &bounds[3],
                                                &bounds[4], &bounds[5]));
            put(out, bounds);
        }
        note(zelvo_pamrix_get_mosaic_dim(h.context[0], &w, &ht));
        put(out, w), put(out, ht);
        note(zelvo_pamrix_gl_get_mosaic_dimension(h.view[1][2], &w, &ht));
        put(out, w), put(out, ht);
        return failed;
    });
    // Turned views sample other faces: the faces the hand-over left in the
    // frame buffer arrive now.
    add("turn", [](Handles& h, Output&) {
        uint32_t r = zelvo_pamrix_set_view_angle(h.view[0][0], 2.5f, -0.2f);
        if (r == ZELVO_PAMRIX_SUCCESS) r = zelvo_pamrix_set_zoom(h.view[0][0], 0.0f);
        if (r == ZELVO_PAMRIX_SUCCESS) r = zelvo_pamrix_set_view_angle(h.view[1][0], 4.0f, 0.3f);
        return r;
    });
    add("render 0.0 turned", [](Handles& h, Output& out) { return renderToBuffer(h.view[0][0], out); });
    for (int c = 0; c < 2; ++c)
        add("push frame " + std::to_string(c) + " again",
            [c](Handles& h, Output&) { return pushFrame(h.stream[c], c == 0, kWidth, kHeight, 2); });
    renderAll("second");
    add("update stream layout 0", [](Handles& h, Output&) {
        return zelvo_pamrix_gl_update_stream_layout(h.stream[0], kLayout, 2 * kWidth, 2 * kHeight);
    });
    // The frame size has to follow the layout update before it: 400 x 96, so 38400 luma bytes and
    // 9600 for each chroma plane.
    add("push frame 0 resized",
        [](Handles& h, Output&) { return pushFrame(h.stream[0], true, 2 * kWidth, 2 * kHeight, 3); });
    add("update layout dest 1", [](Handles& h, Output&) {
        return zelvo_pamrix_gl_update_layout_dest(h.stream[1], kLayout, 6, true, 0.1f, 0.8f, kWidth, kHeight);
    });
    add("push frame 1 moved", [](Handles& h, Output&) { return pushFrame(h.stream[1], false, kWidth, kHeight, 4); });
    renderAll("after the layout updates");
    // Takes things down from the inside out: views, then the stream, then the context. Faults are
    // armed during these calls too, so a delete that meets one has to succeed when repeated.
    for (int c = 0; c < 2; ++c) {
        for (int kind = 0; kind < 3; ++kind)
            add("delete view " + std::to_string(c) + "." + std::to_string(kind),
                [c, kind](Handles& h, Output&) { return zelvo_pamrix_gl_delete_view_generator(h.view[c][kind]); });
        add("delete stream " + std::to_string(c),
            [c](Handles& h, Output&) { return zelvo_pamrix_gl_delete_video_stream(h.stream[c]); });
        add("delete context " + std::to_string(c),
            [c](Handles& h, Output&) { return zelvo_pamrix_gl_delete_context(h.context[c]); });
    }
    // A BGRA context whose driver builds the mip levels.
    add("create context 2", [](Handles& h, Output&) {
        zelvo::pamrix::UploadPaths driverMipmaps;
        // The override points at a local, so it must be cleared before the lambda returns, whether
        // the creation succeeded or not. It is in force for this one call; the later steps of
        // context 2 run without it.
        zelvo::pamrix::testseam::setUploadPathsOverride(&driverMipmaps);
        const uint32_t r = zelvo_pamrix_gl_create_context(&h.context[2], 0, 0);
        zelvo::pamrix::testseam::setUploadPathsOverride(nullptr);
        return r;
    });
    add("create stream 2", [](Handles& h, Output&) {
        return zelvo_pamrix_gl_create_video_stream(h.context[2], &h.stream[2], kLayout, kWidth, kHeight, 1);
    });
    add("push frame 2", [](Handles& h, Output&) { return pushFrame(h.stream[2], false, kWidth, kHeight, 5); });
    add("create view 2.0",
        [](Handles& h, Output&) { return zelvo_pamrix_gl_create_view_generator(h.context[2], 0, &h.view[2][0]); });
    add("resize view 2.0",
        [](Handles& h, Output&) { return zelvo_pamrix_gl_resize_view(h.view[2][0], kViewWidth, kViewHeight); });
    add("render 2.0", [](Handles& h, Output& out) { return renderToBuffer(h.view[2][0], out); });
    add("delete view 2.0", [](Handles& h, Output&) { return zelvo_pamrix_gl_delete_view_generator(h.view[2][0]); });
    add("delete stream 2", [](Handles& h, Output&) { return zelvo_pamrix_gl_delete_video_stream(h.stream[2]); });
    add("delete context 2", [](Handles& h, Output&) { return zelvo_pamrix_gl_delete_context(h.context[2]); });
    return s;
}

// ---- one run ---------------------------------------------------------------------

// A fault: the nth heap allocation of the library's calls, or the nth call
// of a GL kind (both counted from 1 over the scenario).
struct Fault {
    bool heap = true;
    // Count is only a placeholder here and is not looked at while heap is true. With nth 0 no
    // fault is armed, which makes a default Fault the description of a clean run.
    GlFault kind = GlFault::Count;
    size_t nth = 0;
    std::string describe() const {
        return (heap ? std::string("allocation") : std::string(pamrix_test::glFaultName(kind))) + " #" +
               std::to_string(nth);
    }
};

// The reference run, one entry per step in step order, so index i in both vectors belongs to
// steps[i].
struct Record {
    std::vector<uint32_t> codes;
    std::vector<Output> outputs;
};

// The child prints the value as a number and the parent casts it back. The parent also cuts the
// text out of the line on the assumption of a single digit, so keep the values below 10.
enum class Outcome { Survived, WrongCode, Unusable, Leaked, NotReached };
// Runs one library call with the fault armed (nth 0: none).
uint32_t armedCall(const Fault& fault, size_t nth, const Step& step, Handles& h, Output& out, bool& fired) {
    // Both kinds are counted; only the fault's is armed.
    pamrix_test::allocation_faults::start(fault.heap ? nth : 0);
    // A heap fault passes nth 0 here and a GL fault passes 0 to the allocation counter, so at most
    // one of the two can strike while both go on counting.
    pamrix_test::gl_faults::start(fault.kind, fault.heap ? 0 : nth);
    const uint32_t r = step.run(h, out);
    fired = fault.heap ? pamrix_test::allocation_faults::fired() : pamrix_test::gl_faults::fired();
    pamrix_test::allocation_faults::stop();
    pamrix_test::gl_faults::stop();
    return r;
}

struct RunResult {
    Outcome outcome = Outcome::Survived;
    std::string detail;
};

// Runs the scenario with one fault (nth 0: none), recording into record when
// given, else comparing with expected.
RunResult runScenario(const Fault& fault, Record* record, const Record* expected, size_t* heapCount,
                      std::array<size_t, pamrix_test::kGlFaultKinds>* glCounts) {
    // The parse cache would let a later run skip the parser's allocations.
    zelvo::pamrix::clearLayoutCacheForTesting();
    // The steps are built before the heap counter exists and outside an armed call, so their
    // strings and functions take no part in the numbering.
    const std::vector<Step> steps = scenario();
    // The census is compared with one taken after the deletes, when the scenario should have given
    // back all the GL objects it made.
    const pamrix_test::GlCensus before = pamrix_test::takeGlCensus(pamrix_test::glNameBound());
    RunResult result;
    Handles h;
    size_t heapSoFar = 0;
    std::array<size_t, pamrix_test::kGlFaultKinds> glSoFar{};
    bool faultSeen = false;
    {
        pamrix_test::AllocationCounter heap;
        for (size_t i = 0; i < steps.size(); ++i) {
            // The fault's index within this call: the counts so far are
            // those of the run without faults.
            size_t nth = 0;
            // A fault is numbered over the whole scenario but armed per call, so the calls already
            // made are subtracted. For allocation #12, with 5 allocations in the first step and 4
            // in the second, the steps are armed with 12, 7 and 3, and the third one meets it.
            // Once it has struck, nth stays 0 and the remaining steps run clean.
            if (!faultSeen && fault.nth != 0) {
                const size_t done = fault.heap ? heapSoFar : glSoFar[size_t(fault.kind)];
                nth = fault.nth - done;
            }
            Output out;
            bool fired = false;
            uint32_t code = armedCall(fault, nth, steps[i], h, out, fired);
            heapSoFar += pamrix_test::allocation_faults::counted();
            const auto gl = pamrix_test::gl_faults::counted();
            for (size_t k = 0; k < gl.size(); ++k) glSoFar[k] += gl[k];
            // A recording run has nothing to compare with; it only stores what the steps gave and
            // adds up the counts.
            if (record != nullptr) {
                record->codes.push_back(code);
                record->outputs.push_back(out);
                continue;
            }
            if (fired) {
                faultSeen = true;
                const bool memory = fault.heap || pamrix_test::glFaultIsOutOfMemory(fault.kind);
                // The codes need no comparison in this branch: childMain goes on only if each step
                // of the reference run returned SUCCESS.
                if (code == ZELVO_PAMRIX_SUCCESS) {
                    // Absorbed: the call must still give what it gives
                    // without the fault.
                    if (out != expected->outputs[i]) {
                        result = {Outcome::WrongCode, steps[i].name + " succeeded with other results"};
                        break;
                    }
                    continue;
                }
                // Running out of memory has its own code and must be reported as that. For the
                // other GL faults any failing code will do.
                if ((memory && code != ZELVO_PAMRIX_OUT_OF_MEMORY)) {
                    result = {Outcome::WrongCode, steps[i].name + " returned " + std::to_string(code)};
                    break;
                }
                // Repeats the step with no fault armed, on the same handles. The output of the
                // failed attempt is dropped first, or its bytes would stand in front of the new
                // ones and spoil the comparison.
                out.clear();
                code = armedCall(fault, 0, steps[i], h, out, fired);
            }
            // Applies to the steps before the fault, to the repeated one and to those after it, so
            // damage that only shows several calls later is still caught.
            if (code != expected->codes[i] || out != expected->outputs[i]) {
                result = {Outcome::Unusable, steps[i].name + (faultSeen ? " after the fault" : "") + " returned " +
                                                 std::to_string(code) +
                                                 (code == expected->codes[i] ? " with other results" : "")};
                break;
            }
        }
        // The run ended without the numbered call ever being made, for instance because it needed
        // fewer allocations than the reference run. That proves nothing about the fault, so it
        // gets its own outcome and is not a failure.
        if (result.outcome == Outcome::Survived && expected != nullptr && !faultSeen)
            result = {Outcome::NotReached, ""};
        // The cache keeps what the scenario parsed.
        zelvo::pamrix::clearLayoutCacheForTesting();
        // Checked only after the cache is emptied, since a cached layout is not a leak. A run that
        // broke off early is not checked: its deletes never ran, so live blocks would mean
        // nothing.
        if (result.outcome == Outcome::Survived && heap.liveBlocks() != 0)
            result = {Outcome::Leaked, std::to_string(heap.liveBlocks()) + " heap blocks"};
    }
    if (result.outcome == Outcome::Survived) {
        const pamrix_test::GlCensus after = pamrix_test::takeGlCensus(pamrix_test::glNameBound());
        if (after != before) {
            std::ostringstream text;
            text << "GL objects " << before << " before, " << after << " after";
            result = {Outcome::Leaked, text.str()};
        }
    }
    if (heapCount != nullptr) *heapCount = heapSoFar;
    if (glCounts != nullptr) *glCounts = glSoFar;
    return result;
}

// ---- the child: one batch of faults -----------------------------------------------

std::vector<Fault> allFaults(size_t heapCount, const std::array<size_t, pamrix_test::kGlFaultKinds>& glCounts) {
    std::vector<Fault> faults;
    for (size_t n = 1; n <= heapCount; ++n) faults.push_back({true, GlFault::Count, n});
    for (size_t k = 0; k < glCounts.size(); ++k)
        for (size_t n = 1; n <= glCounts[k]; ++n) faults.push_back({false, GlFault(k), n});
    return faults;
}

// Writes "count H g0 g1 ..." or, per fault, "begin i" and "end i outcome
// detail" lines to stdout.
int childMain(const char* request) {
    // The GL context comes first because loading the entry points and creating the framebuffer
    // need it; as the first local it is also destroyed last.
    pamrix_test::GlTestContext gl;
    if (!zelvo::pamrix::loadGlEntryPoints()) return 2;
    pamrix_test::CallerFramebuffer target(kViewWidth, kViewHeight);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    g_target = &target;
    // A warm-up run: what the first calls of a process set up once is not
    // counted below.
    Record warmUp;
    runScenario(Fault{}, &warmUp, nullptr, nullptr, nullptr);
    Record expected;
    size_t heapCount = 0;
    std::array<size_t, pamrix_test::kGlFaultKinds> glCounts{};
    runScenario(Fault{}, &expected, nullptr, &heapCount, &glCounts);
    // A step that fails with no fault armed would make the comparisons worthless, so the child
    // gives up. The message is its last line, which the parent shows when it finds no "count"
    // there.
    for (size_t i = 0; i < expected.codes.size(); ++i) {
        if (expected.codes[i] != ZELVO_PAMRIX_SUCCESS) {
            std::printf("error step %zu (%s) fails without faults: %u\n", i, scenario()[i].name.c_str(),
                        expected.codes[i]);
            return 3;
        }
    }
    size_t first = 0, last = 0, stride = 1;
    if (std::strcmp(request, "count") == 0) {
        std::printf("count %zu", heapCount);
        for (size_t c : glCounts) std::printf(" %zu", c);
        std::printf("\n");
        return 0;
    }
    // The range is half open: "batch 0 250 1" asks for faults 0 to 249.
    if (std::sscanf(request, "batch %zu %zu %zu", &first, &last, &stride) != 3 || stride == 0) return 4;
    const std::vector<Fault> faults = allFaults(heapCount, glCounts);
    for (size_t i = first; i < last && i < faults.size(); i += stride) {
        std::printf("begin %zu\n", i);
        // Output to a pipe is buffered, so the line is flushed before the run. If the process dies
        // in it, the parent still learns which fault was under way.
        std::fflush(stdout);
        const RunResult r = runScenario(faults[i], nullptr, &expected, nullptr, nullptr);
        std::printf("end %zu %d %s: %s\n", i, int(r.outcome), faults[i].describe().c_str(), r.detail.c_str());
        std::fflush(stdout);
        if (r.outcome != Outcome::Survived && r.outcome != Outcome::NotReached) {
            // The process may hold what the failed run left behind: the
            // next fault starts in a fresh one.
            return 0;
        }
    }
    // Tells the parent that the whole range has been dealt with. The early return above leaves it
    // out, and so does a crash, and the parent then starts another child for the rest.
    std::printf("done\n");
    return 0;
}

// ---- the parent ----------------------------------------------------------------

std::string g_self;

// Runs a child with the request; returns its stdout lines.
std::vector<std::string> runChild(const std::string& request) {
    // The variable in front of the command is what makes main act as a child. LP_NUM_THREADS=0 has
    // Mesa's llvmpipe rasterise in the calling thread instead of in a pool of its own.
    const std::string command = "PAMRIX_FAULT_CHILD='" + request + "' LP_NUM_THREADS=0 '" + g_self + "'";
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return lines;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        lines.push_back(line);
    }
    // The exit status is not used; the parent judges a child by its lines alone. If popen fails
    // the list is empty, which looks like a child that wrote nothing.
    pclose(pipe);
    return lines;
}

struct Tally {
    size_t faults = 0, survived = 0, crashes = 0, unusable = 0, wrongCodes = 0, leaks = 0, notReached = 0;
    std::vector<std::string> failures;
};

// One child counts the acquisitions, then worker threads split the list of faults and run children
// over their parts until each part is used up. A crash costs one fault and a new child, not the
// test process.
TEST(FaultInjectionTest, EveryAcquisitionFailingInTurnIsReportedAndLeavesTheLibraryWhole) {
    const std::vector<std::string> count = runChild("count");
    ASSERT_FALSE(count.empty()) << "the counting child wrote nothing";
    std::istringstream in(count.back());
    std::string word;
    size_t heapCount = 0;
    std::array<size_t, pamrix_test::kGlFaultKinds> glCounts{};
    in >> word >> heapCount;
    for (size_t& c : glCounts) in >> c;
    ASSERT_EQ(word, "count") << count.back();
    const std::vector<Fault> faults = allFaults(heapCount, glCounts);
    ASSERT_GT(heapCount, 0u);
    // With a count of 0 a kind would have no faults in the list and would pass untested; this
    // makes sure the scenario really reaches these kinds.
    for (GlFault kind : {GlFault::TexImage, GlFault::BufferData, GlFault::GenerateMipmap, GlFault::MapBuffer,
                         GlFault::FramebufferStatus, GlFault::CreateShader, GlFault::LinkProgram})
        EXPECT_GT(glCounts[size_t(kind)], 0u) << pamrix_test::glFaultName(kind) << " never called";

    const char* strideText = std::getenv("PAMRIX_FAULT_STRIDE");
    // Text that is not a positive number falls back to 1, which runs every fault.
    const size_t stride = strideText != nullptr && std::atoi(strideText) > 0 ? size_t(std::atoi(strideText)) : 1;
    // Between 2 and 4 workers. hardware_concurrency may return 0 when the number is unknown, and
    // the lower bound covers that.
    const size_t workers = std::max<size_t>(2, std::min<size_t>(4, std::thread::hardware_concurrency()));
    // Rounded up so that no fault is left over: 1003 faults for 4 workers give 251 each, and the
    // last worker gets the remaining 250.
    const size_t perBatch = (faults.size() + workers - 1) / workers;
    Tally tally;
    std::mutex tallyMutex;
    std::vector<std::thread> threads;
    for (size_t w = 0; w < workers; ++w) {
        threads.emplace_back([&, w] {
            size_t next = w * perBatch;
            const size_t end = std::min(faults.size(), next + perBatch);
            // Start on the stride's grid.
            while (next < end && next % stride != 0) ++next;
            while (next < end) {
                // The child runs before the lock is taken, so the workers' children run side by
                // side; the mutex covers only the reading of the lines into the tally.
                const std::vector<std::string> lines = runChild("batch " + std::to_string(next) + " " +
                                                                std::to_string(end) + " " + std::to_string(stride));
                // SIZE_MAX means that no such line was seen. After the loop, begun and ended hold
                // the last fault started and the last one finished.
                size_t begun = SIZE_MAX, ended = SIZE_MAX;
                bool done = false;
                std::lock_guard<std::mutex> lock(tallyMutex);
                for (const std::string& line : lines) {
                    size_t i = 0;
                    int outcome = 0;
                    if (std::sscanf(line.c_str(), "begin %zu", &i) == 1) begun = i;
                    if (std::sscanf(line.c_str(), "end %zu %d", &i, &outcome) == 2) {
                        ended = i;
                        ++tally.faults;
                        switch (Outcome(outcome)) {
                        case Outcome::Survived: ++tally.survived; break;
                        case Outcome::NotReached: ++tally.notReached; break;
                        case Outcome::WrongCode: ++tally.wrongCodes; break;
                        case Outcome::Unusable: ++tally.unusable; break;
                        case Outcome::Leaked: ++tally.leaks; break;
                        }
                        // Keeps the text after the outcome: in "end 12 2 allocation #13: ..." the
                        // search from position 4 finds the space at 6, and 3 more skips the space,
                        // the digit and the next space.
                        if (Outcome(outcome) != Outcome::Survived && Outcome(outcome) != Outcome::NotReached)
                            tally.failures.push_back(line.substr(line.find(' ', 4) + 3));
                    }
                    if (line == "done") done = true;
                }
                if (done) break;
                // A begin without its end means the process died in that fault. It is counted
                // here, as no end line did so, and the next child starts one stride further on.
                if (begun != SIZE_MAX && begun != ended) {
                    ++tally.faults;
                    ++tally.crashes;
                    tally.failures.push_back("crash: " + faults[begun].describe());
                    next = begun + stride;
                } else if (ended != SIZE_MAX) {
                    // The last fault ended but "done" is missing: the child stopped by itself
                    // after a bad outcome, which the loop above has already counted.
                    next = ended + stride;
                } else {
                    // Not even one fault was begun, so another child would most likely fail the
                    // same way; the worker stops rather than loop forever. Counting it as a crash
                    // makes the test fail.
                    tally.failures.push_back("a child failed before its first fault");
                    ++tally.crashes;
                    break;
                }
            }
        });
    }
    // The tally is read without the lock from here on, which is only correct once all the workers
    // have ended.
    for (std::thread& t : threads) t.join();
    std::printf("faults %zu: survived %zu, not reached %zu, crashes %zu, unusable %zu, wrong codes %zu, leaks %zu\n",
                tally.faults, tally.survived, tally.notReached, tally.crashes, tally.unusable, tally.wrongCodes,
                tally.leaks);
    // The workers add their failures in whatever order they finish; sorting makes the printed list
    // comparable between runs. At most 60 are shown, while the counts cover them all.
    std::sort(tally.failures.begin(), tally.failures.end());
    for (size_t i = 0; i < tally.failures.size() && i < 60; ++i) std::printf("  %s\n", tally.failures[i].c_str());
    EXPECT_GT(tally.survived, 0u);
    EXPECT_EQ(tally.crashes, 0u);
    EXPECT_EQ(tally.unusable, 0u);
    EXPECT_EQ(tally.wrongCodes, 0u);
    EXPECT_EQ(tally.leaks, 0u);
}

// The parser's own allocations failing in turn: each reaches the caller as
// std::bad_alloc (OUT_OF_MEMORY at the exports), never as a malformed
// string, and a string's own error keeps its type and text.
TEST(LayoutParserAllocationTest, FailedAllocationsPassAsOutOfMemoryAndParserErrorsKeepTheirText) {
    // For each string the result without faults is the reference: the text of its error, or an
    // empty string if it parses. The strings take the parser down different paths and so through
    // different allocations.
    for (const char* text : {kLayout, "v1.0,2,1,0,0,1,0.5,0,0,1,1,2,0,0.5,1,abc,0,0,1,1", "v9,1"}) {
        SCOPED_TRACE(text);
        zelvo::pamrix::clearLayoutCacheForTesting();
        std::string reference;
        try {
            zelvo::pamrix::parseLayoutInfo(text);
        } catch (const std::exception& e) {
            reference = e.what();
        }
        size_t failures = 0;
        // Has no upper limit: it ends at the first n the parse does not reach. If a parse makes 7
        // allocations, n = 1 to 7 strike and n = 8 does not, which leaves failures at 7.
        for (size_t n = 1;; ++n) {
            // A parse can succeed in spite of the fault and be cached. The next round would then
            // find it, make fewer allocations and end the loop too early.
            zelvo::pamrix::clearLayoutCacheForTesting();
            std::string error;
            bool outOfMemory = false;
            pamrix_test::allocation_faults::start(n);
            try {
                zelvo::pamrix::parseLayoutInfo(text);
            } catch (const std::bad_alloc&) {
                outOfMemory = true;
            } catch (const std::exception& e) {
                // Copying the text may allocate while the counter is still running, and that must
                // not count as the parser's.
                OwnCode own;
                error = e.what();
            }
            pamrix_test::allocation_faults::stop();
            if (!pamrix_test::allocation_faults::fired()) break;
            ++failures;
            // Memory ran out, or the failure fell where nothing depended on
            // it (the cache): then the result is the string's own.
            if (!outOfMemory) {
                EXPECT_EQ(error, reference) << "allocation " << n;
            }
        }
        EXPECT_GT(failures, 0u);
        // Afterwards the string parses as it did.
        std::string after;
        // Uses what the last round left in place, with no clearing in between, so a damaged cache
        // entry would show here.
        try {
            zelvo::pamrix::parseLayoutInfo(text);
        } catch (const std::exception& e) {
            after = e.what();
        }
        EXPECT_EQ(after, reference);
    }
    zelvo::pamrix::clearLayoutCacheForTesting();
}

} // namespace

// The same executable is both parent and child. A child is recognised before GoogleTest is set up,
// so its output holds the protocol lines without a test report around them.
int main(int argc, char** argv) {
    if (const char* request = std::getenv("PAMRIX_FAULT_CHILD")) return childMain(request);
    char path[4096];
    // Children are started by the path of the running executable, whatever the current directory
    // is. readlink adds no terminator, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) g_self.assign(path, size_t(n));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
