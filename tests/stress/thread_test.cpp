// Several contexts on several threads, one GL context each, uploading and
// rendering at the same time; the layout parse cache, the handle registries,
// the creation error text and the log used from all of them at once. The
// ThreadSanitizer build runs these tests.
#include "pamrix/pamrix.h"

#include "platform/gl.h"
#include "support/coded_frame.h"
#include "support/thread_gl_context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// The start barrier in onThreads waits for this many threads, and the log test uses it as the
// least number of messages per level.
constexpr int kThreads = 4;

// Runs body(index) on kThreads threads at once, each with its own current GL
// context; failures inside are collected as texts.
std::vector<std::string> onThreads(const std::function<void(int, std::vector<std::string>&)>& body) {
    // One list per thread, all made before the first thread starts: each thread appends only to
    // its own list, so no lock is needed.
    std::vector<std::vector<std::string>> failures(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop goes on changing t while the thread
        // runs; the rest is captured by reference and stays alive until the joins below.
        threads.emplace_back([&, t] {
            try {
                pamrix_test::ThreadGlContext gl;
                // Start together, so that the work overlaps.
                ready.fetch_add(1);
                while (ready.load() < kThreads) std::this_thread::yield();
                body(t, failures[size_t(t)]);
            } catch (const std::exception& e) {
                // An exception that left the thread's function would end the whole process through
                // std::terminate, so it becomes a failure text like the others.
                failures[size_t(t)].push_back(e.what());
            }
        });
    }
    // The lists may be read only after the joins, which also make each thread's writes visible
    // here. The result is ordered by thread index, not by time.
    for (std::thread& thread : threads) thread.join();
    std::vector<std::string> all;
    for (const auto& list : failures) all.insert(all.end(), list.begin(), list.end());
    return all;
}

// Records a failure and goes on, so the deletions at the end of a body still run after an earlier
// failure. The condition is evaluated exactly once, which matters because most uses make an API
// call inside it. The do-while makes the macro one statement.
#define THREAD_EXPECT(failures, condition)                                                                             \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            (failures).push_back(std::string(__FILE__ ":") + std::to_string(__LINE__) + ": " #condition);              \
    } while (0)

std::vector<uint8_t> render(int32_t view, int width, int height, uint32_t& result) {
    // The fixed fill gives bytes that a render leaves untouched the same value each time, so two
    // results can be compared whole. A failed call shows only in result, which callers check
    // separately.
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4, 0xCD);
    result = zelvo_pamrix_gl_render_to_buffer(view, pixels.data(), width);
    return pixels;
}

TEST(ThreadTest, ContextsOnSeveralThreadsUploadAndRenderAtOnce) {
    const pamrix_test::CodedCube cube = pamrix_test::makeCodedCube(16);
    std::vector<uint8_t> inverted(cube.bgra);
    // Steps through four-byte pixels and inverts the first three bytes, leaving the fourth as it
    // is: 10 becomes 245. Both frames are finished before the threads start and are only read by
    // them.
    for (size_t i = 0; i < inverted.size(); i += 4)
        for (size_t c = 0; c < 3; ++c) inverted[i + c] = uint8_t(255 - inverted[i + c]);

    const std::vector<std::string> failures = onThreads([&](int t, std::vector<std::string>& fail) {
        int32_t context = 0, stream = 0;
        int32_t views[3] = {};
        // Threads 0 and 2 pass 0 and threads 1 and 3 pass 1, so contexts of both settings work at
        // the same time.
        THREAD_EXPECT(fail, zelvo_pamrix_gl_create_context(&context, uint32_t(t % 2), 0) == ZELVO_PAMRIX_SUCCESS);
        THREAD_EXPECT(fail, zelvo_pamrix_gl_create_video_stream(context, &stream, cube.layout.c_str(), cube.width,
                                                                cube.height, 2) == ZELVO_PAMRIX_SUCCESS);
        for (uint32_t kind = 0; kind < 3; ++kind) {
            THREAD_EXPECT(fail,
                          zelvo_pamrix_gl_create_view_generator(context, kind, &views[kind]) == ZELVO_PAMRIX_SUCCESS);
            // The width differs by thread, from 24 for thread 0 to 27 for thread 3. The render
            // calls below size their buffers with the same expression, so the two must change
            // together.
            THREAD_EXPECT(fail, zelvo_pamrix_gl_resize_view(views[kind], 24 + t, 12) == ZELVO_PAMRIX_SUCCESS);
        }
        // The copy has to lie between getting the buffer and releasing it. If getting it fails and
        // p[0] stays null, the copy is skipped and the failure is already recorded.
        auto upload = [&](const std::vector<uint8_t>& frame) {
            void* p[3] = {};
            THREAD_EXPECT(fail, zelvo_pamrix_gl_get_frame_buffer(stream, &p[0], &p[1], &p[2]) == ZELVO_PAMRIX_SUCCESS);
            if (p[0] != nullptr) std::memcpy(p[0], frame.data(), frame.size());
            THREAD_EXPECT(fail, zelvo_pamrix_gl_release_frame_buffer(stream, p[0], true) == ZELVO_PAMRIX_SUCCESS);
        };
        // The pictures of the two frames, rendered before the others start
        // their loops; every later render of a frame must match them.
        std::vector<uint8_t> reference[2][3];
        uint32_t result = 0;
        // Leaves six reference pictures, two frames in three views, made by this thread in its own
        // context. That is why the loop below can compare bytes exactly, with no tolerance.
        for (int f = 0; f < 2; ++f) {
            upload(f == 0 ? cube.bgra : inverted);
            for (int v = 0; v < 3; ++v) {
                reference[f][v] = render(views[v], 24 + t, 12, result);
                THREAD_EXPECT(fail, result == ZELVO_PAMRIX_SUCCESS);
            }
        }
        for (int i = 0; i < 30; ++i) {
            // The references end with frame 1 and the loop starts with frame 0, so every upload
            // changes the picture and a render that still showed the previous frame would not
            // match.
            const int f = i % 2;
            upload(f == 0 ? cube.bgra : inverted);
            for (int v = 0; v < 3; ++v) {
                // The call also sets result, which the next statement checks, so these two lines
                // must keep their order.
                THREAD_EXPECT(fail, render(views[v], 24 + t, 12, result) == reference[f][v]);
                THREAD_EXPECT(fail, result == ZELVO_PAMRIX_SUCCESS);
            }
            int32_t x = 0, y = 0;
            float pan = 0, tilt = 0;
            THREAD_EXPECT(fail, zelvo_pamrix_gl_view_to_mosaic_pos(views[1], 3, 3, &x, &y) == ZELVO_PAMRIX_SUCCESS);
            THREAD_EXPECT(fail, zelvo_pamrix_view_to_spherical(views[0], 5, 5, &pan, &tilt) == ZELVO_PAMRIX_SUCCESS);
            // Pan and tilt are each passed twice because only the return code matters here; the
            // values are not used.
            THREAD_EXPECT(fail,
                          zelvo_pamrix_get_data_bounds(context, &pan, &tilt, &pan, &tilt) == ZELVO_PAMRIX_SUCCESS);
        }
        // Views go first, then the stream, then the context they were made in. The thread's GL
        // context is still current, since onThreads destroys it only after the body returns.
        for (int32_t view : views)
            THREAD_EXPECT(fail, zelvo_pamrix_gl_delete_view_generator(view) == ZELVO_PAMRIX_SUCCESS);
        THREAD_EXPECT(fail, zelvo_pamrix_gl_delete_video_stream(stream) == ZELVO_PAMRIX_SUCCESS);
        THREAD_EXPECT(fail, zelvo_pamrix_gl_delete_context(context) == ZELVO_PAMRIX_SUCCESS);
    });
    // Reported from the test's own thread, once all the others have been joined.
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

// Layout strings: one that every thread parses, and some of each thread's own.
std::string layoutString(int thread, int i) {
    // Every third call gives the same text on all threads, so they ask for the same layout at the
    // same time.
    if (i % 3 == 0) return "v1.0,2,1,0,0,1,0.5,0,0,1,1,2,0,0.5,1,0.5,0,0,1,1";
    char text[160];
    // The tens digit is the thread and the units digit is i % 7, so threads never share these
    // texts: thread 2 with i = 5 gives "v2.0,0.25,1,...". Over 60 rounds a thread goes through 14
    // different texts and meets them again, so both new and repeated layouts occur.
    std::snprintf(text, sizeof text, "v2.0,0.%02d,%d,2,1,0,0,1,0.5,0,0,1,1,2,0,0.5,1,0.5,0,0,1,1", thread * 10 + i % 7,
                  i % 2);
    return text;
}

TEST(ThreadTest, ParseCacheRegistriesAndProcessWideCallsAtOnce) {
    const uint8_t packet[] = {0x06, 0x05, 0x31, 0x15, 0x05, 0xa8, 0xa8, 0xaf, 0x94, 0x4b, 0xb4, 0xbd, 0x9e, 0x65,
                              0x71, 0x83, 0x66, 0x25, 0xae, 0x5a, 0x4c, 0x56, 0x4f, 0x00, 0x00, 0x03, 0x02, 0x19,
                              0x00, 0x02, 0x05, 0xd3, 0x00, 0x03, 0x07, 0x63, 0x61, 0x6d, 0x00, 0x03, 0x31, 0x00,
                              0x02, 0x05, 0xd2, 0x00, 0x03, 0x04, 0x00, 0x01, 0x02, 0x6f, 0x6b, 0x80};
    // The same SEI message in an H.265 prefix SEI unit.
    std::vector<uint8_t> packet265(packet, packet + sizeof packet);
    // An H.265 NAL unit header has two bytes where H.264 has one, so the first byte is replaced
    // and a second inserted after it. The payload is unchanged and the packet is one byte longer.
    packet265[0] = 0x4E;
    packet265.insert(packet265.begin() + 1, uint8_t{0x01});
    const std::vector<std::string> failures = onThreads([&](int t, std::vector<std::string>& fail) {
        int32_t context = 0;
        THREAD_EXPECT(fail, zelvo_pamrix_gl_create_context(&context, 1, 1) == ZELVO_PAMRIX_SUCCESS);
        int32_t view = 0;
        // With four threads, threads 0 and 3 make the same kind of view and the other two kinds
        // have one thread each.
        THREAD_EXPECT(fail,
                      zelvo_pamrix_gl_create_view_generator(context, uint32_t(t % 3), &view) == ZELVO_PAMRIX_SUCCESS);
        for (int i = 0; i < 60; ++i) {
            // Streams made and deleted: the parse cache and the stream
            // registry from every thread.
            const std::string layout = layoutString(t, i);
            int32_t stream = 0;
            // Each round makes and deletes its own stream, so the four threads go through 240 of
            // them in the one process. The corridor query runs while the stream exists, and only
            // its return code is checked.
            THREAD_EXPECT(fail, zelvo_pamrix_gl_create_video_stream(context, &stream, layout.c_str(), 16, 16, 1) ==
                                    ZELVO_PAMRIX_SUCCESS);
            bool corridor = true;
            THREAD_EXPECT(fail, zelvo_pamrix_get_corridor_mode(context, &corridor) == ZELVO_PAMRIX_SUCCESS);
            THREAD_EXPECT(fail, zelvo_pamrix_gl_delete_video_stream(stream) == ZELVO_PAMRIX_SUCCESS);
            // Views made and deleted: the view registry and the context's set.
            if (i % 10 == 0) {
                // Happens in six of the 60 rounds, while the thread's long-lived view stays in the
                // same context.
                int32_t extra = 0;
                THREAD_EXPECT(fail, zelvo_pamrix_gl_create_view_generator(context, 1, &extra) == ZELVO_PAMRIX_SUCCESS);
                THREAD_EXPECT(fail, zelvo_pamrix_gl_delete_view_generator(extra) == ZELVO_PAMRIX_SUCCESS);
            }
            // A failed creation writes the process-wide text that another
            // thread may be reading.
            int32_t failed = 0;
            // The last argument, 5, is refused, so no context is made and there is nothing to
            // delete.
            THREAD_EXPECT(fail, zelvo_pamrix_gl_create_context(&failed, 1, 5) == ZELVO_PAMRIX_INVALID_ARGUMENT);
            char text[128];
            uint32_t length = 0;
            // Other threads may act between the failed creation and this read, so either result
            // passes and the text itself is not compared.
            const uint32_t read = zelvo_pamrix_get_last_error_details(-1, text, sizeof text, &length);
            THREAD_EXPECT(fail, read == ZELVO_PAMRIX_SUCCESS || read == ZELVO_PAMRIX_UNKNOWN_HANDLE);
            // Calls that need no context at all.
            float pan = 0, tilt = 0;
            THREAD_EXPECT(fail, zelvo_pamrix_map_spherical_coordinates(0.1f * float(i), 0.2f, 0.3f, 0.4f, &pan,
                                                                       &tilt) == ZELVO_PAMRIX_SUCCESS);
            char v1491[16], v1490[16];
            uint32_t l1491 = 0, l1490 = 0;
            THREAD_EXPECT(fail, zelvo_pamrix_extract_metadata_from_H264(packet, int32_t(sizeof packet), v1491,
                                                                        sizeof v1491, &l1491, v1490, sizeof v1490,
                                                                        &l1490) == ZELVO_PAMRIX_SUCCESS);
            THREAD_EXPECT(fail, l1491 == 7u && l1490 == 2u);
            // Cleared so that the H.265 check below cannot pass on lengths left by the H.264 call.
            // Both packets carry the same message and must give the same lengths, 7 and 2.
            l1491 = l1490 = 0;
            THREAD_EXPECT(fail, zelvo_pamrix_extract_metadata_from_H265(packet265.data(), int32_t(packet265.size()),
                                                                        v1491, sizeof v1491, &l1491, v1490,
                                                                        sizeof v1490, &l1490) == ZELVO_PAMRIX_SUCCESS);
            THREAD_EXPECT(fail, l1491 == 7u && l1490 == 2u);
            // Handles of other threads' objects are found or not, never misread.
            int32_t width = 0, height = 0;
            // This view is never resized, so its size must still be the 1 x 1 it has after
            // creation.
            const uint32_t size = zelvo_pamrix_get_view_size(view, &width, &height);
            THREAD_EXPECT(fail, size == ZELVO_PAMRIX_SUCCESS && width == 1 && height == 1);
        }
        THREAD_EXPECT(fail, zelvo_pamrix_gl_delete_view_generator(view) == ZELVO_PAMRIX_SUCCESS);
        THREAD_EXPECT(fail, zelvo_pamrix_gl_delete_context(context) == ZELVO_PAMRIX_SUCCESS);
    });
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

// Log callbacks, installed, replaced and removed by one thread while every
// thread gives messages of each level. A callback is told after its
// replacement returned; a call after that is a failure.
struct LogSink {
    // Set only after the call that replaced or removed this sink has returned. From then on, any
    // message arriving here counts in lateCalls.
    std::atomic<bool> retired{false};
    std::atomic<int> lateCalls{0};
    // Indexed by level, so the debug level must stay below 4. The counters are atomic because
    // messages come from several threads.
    std::atomic<int> counts[4] = {};
    std::atomic<int> tooVerbose{0};
    // Not atomic: it is given its value before the sink is installed and is not changed
    // afterwards.
    uint32_t level = ZELVO_PAMRIX_LOG_DEBUG;
};

void countMessage(uint32_t level, const char* message, void* userData) {
    auto* sink = static_cast<LogSink*>(userData);
    // This also catches a call that began before the swap but is still running after it: replacing
    // a callback must not return until the old one is no longer in use.
    if (sink->retired.load()) sink->lateCalls.fetch_add(1);
    // Larger levels are more verbose, so a debug message at an info sink counts here. A null or
    // empty message is counted in the same place.
    if (level > sink->level || message == nullptr || message[0] == '\0') sink->tooVerbose.fetch_add(1);
    // Keeps an unexpected level from indexing past the end of counts.
    if (level <= ZELVO_PAMRIX_LOG_DEBUG) sink->counts[level].fetch_add(1);
}

TEST(ThreadTest, LogCallbacksFromSeveralThreadsAtOnce) {
    const pamrix_test::CodedCube cube = pamrix_test::makeCodedCube(8);
    // Both sinks live on this stack frame while the library holds pointers to them. Thread 0
    // removes the callback before onThreads returns, so no pointer is left behind.
    LogSink info, debug;
    info.level = ZELVO_PAMRIX_LOG_INFO;
    ASSERT_EQ(zelvo_pamrix_set_log_callback(countMessage, &info, ZELVO_PAMRIX_LOG_INFO), ZELVO_PAMRIX_SUCCESS);
    constexpr int kRounds = 40;
    std::atomic<int> roundsDone{0};
    const std::vector<std::string> failures = onThreads([&](int t, std::vector<std::string>& fail) {
        int32_t context = 0, stream = 0, view = 0;
        THREAD_EXPECT(fail, zelvo_pamrix_gl_create_context(&context, 1, 0) == ZELVO_PAMRIX_SUCCESS);
        THREAD_EXPECT(fail, zelvo_pamrix_gl_create_video_stream(context, &stream, cube.layout.c_str(), cube.width,
                                                                cube.height, 1) == ZELVO_PAMRIX_SUCCESS);
        THREAD_EXPECT(fail, zelvo_pamrix_gl_create_view_generator(context, 1, &view) == ZELVO_PAMRIX_SUCCESS);
        std::vector<uint8_t> pixels(16 * 8 * 4);
        for (int i = 0; i < kRounds; ++i) {
            // With 40 rounds this is round 13. The wait ends at 20 finished rounds in total, so at
            // least 20 messages of each level up to info have gone to the first sink. It cannot
            // hang on thread 0 itself, since the other threads never wait for it.
            if (t == 0 && i == kRounds / 3) {
                // Wait until the others are under way, then swap callbacks.
                while (roundsDone.load() < kRounds / 2) std::this_thread::yield();
                THREAD_EXPECT(fail, zelvo_pamrix_set_log_callback(countMessage, &debug, ZELVO_PAMRIX_LOG_DEBUG) ==
                                        ZELVO_PAMRIX_SUCCESS);
                // Must follow the swap: set any earlier, it would turn calls that are still
                // allowed into late ones.
                info.retired.store(true);
            }
            // This is round 26, as 2 * 40 / 3 is 80 / 3. Thread 0 alone runs rounds 13 to 25 with
            // the debug sink, enough messages of each level even if the others have already
            // finished. Later messages go to no callback.
            if (t == 0 && i == 2 * kRounds / 3) {
                THREAD_EXPECT(fail, zelvo_pamrix_set_log_callback(nullptr, nullptr, 0) == ZELVO_PAMRIX_SUCCESS);
                debug.retired.store(true);
            }
            // The width alternates between 16 and 17, so every round is a real change of size.
            THREAD_EXPECT(fail, zelvo_pamrix_gl_resize_view(view, 16 + i % 2, 8) == ZELVO_PAMRIX_SUCCESS);  // info
            THREAD_EXPECT(fail, zelvo_pamrix_gl_resize_view(view, -1, 8) == ZELVO_PAMRIX_INVALID_ARGUMENT); // warning
            void* p[3] = {};
            THREAD_EXPECT(fail, zelvo_pamrix_gl_get_frame_buffer(stream, &p[0], &p[1], &p[2]) == ZELVO_PAMRIX_SUCCESS);
            if (p[0] != nullptr) std::memcpy(p[0], cube.bgra.data(), cube.bgra.size());
            THREAD_EXPECT(fail,
                          zelvo_pamrix_gl_release_frame_buffer(stream, p[0], true) == ZELVO_PAMRIX_SUCCESS); // debug
            // 0x1234 is no capability that glEnable accepts, so GL records an error. It comes
            // after the calls that must succeed and directly before the render that must fail.
            glEnable(0x1234); // a pending GL error fails the render: error
            THREAD_EXPECT(fail, zelvo_pamrix_gl_render_to_buffer(view, pixels.data(), 17) == ZELVO_PAMRIX_FAILURE);
            // Counted last, so a finished round has given all its messages before thread 0 goes on
            // to swap the callback.
            roundsDone.fetch_add(1);
        }
        THREAD_EXPECT(fail, zelvo_pamrix_gl_delete_view_generator(view) == ZELVO_PAMRIX_SUCCESS);
        THREAD_EXPECT(fail, zelvo_pamrix_gl_delete_video_stream(stream) == ZELVO_PAMRIX_SUCCESS);
        THREAD_EXPECT(fail, zelvo_pamrix_gl_delete_context(context) == ZELVO_PAMRIX_SUCCESS);
    });
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
    // All threads are joined and the callback is removed, so the counters no longer change.
    for (LogSink* sink : {&info, &debug}) {
        EXPECT_EQ(sink->lateCalls.load(), 0);
        EXPECT_EQ(sink->tooVerbose.load(), 0);
        // Every thread's messages of each level reached the callback.
        for (uint32_t level = ZELVO_PAMRIX_LOG_ERROR; level <= sink->level; ++level)
            EXPECT_GE(sink->counts[level].load(), kThreads) << "level " << level;
    }
    // The loop above stops at each sink's own level, so the absence of debug messages at the info
    // sink is checked here.
    EXPECT_EQ(info.counts[ZELVO_PAMRIX_LOG_DEBUG].load(), 0);
}

} // namespace
