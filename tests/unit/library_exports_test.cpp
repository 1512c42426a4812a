// The pose in one call, the version at run time and the log, through the
// public C API on the headless GL context.
#include "pamrix/pamrix.h"

#include "context/mipmap_probe.h"
#include "platform/gl.h"
#include "platform/gl_limits.h"
#include "support/api_fixtures.h"
#include "support/gl_test_context.h"
#include "support/stream_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace {

using pamrix_test::ApiStream;
using pamrix_test::ApiView;
using pamrix_test::ScopedContext;

// The pose tests create and render their views at this one size, so the pixel vectors of two
// observations can be compared directly.
constexpr int32_t kWidth = 48, kHeight = 27;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The tables below fill this by position, in the argument order of zelvo_pamrix_set_view_pose:
// pan, tilt, zoom. The accepted zoom range is [0, 1].
struct Pose {
    float pan, tilt, zoom;
};

// The name only labels a failure trace. The other fields go to zelvo_pamrix_set_ptz_limit_options
// in the order declared here, and the option table is filled by position, so reordering them
// changes what the rows mean.
struct PtzOptions {
    const char* name;
    uint32_t mode;
    bool raiseZoom, lowerZoom, limitAngles;
};

// What a caller can observe of a view's pose: the stored angle and zoom and
// the picture.
struct Observed {
    float pan = 0, tilt = 0, zoom = 0;
    std::vector<uint8_t> pixels;
    // The comparison is exact, with no tolerance: two ways to reach a pose must give the same
    // floats and the same bytes. A NaN in any of the three floats makes the result false, even
    // against a copy of itself.
    bool operator==(const Observed& o) const {
        return pan == o.pan && tilt == o.tilt && zoom == o.zoom && pixels == o.pixels;
    }
};

// Renders the view, so the GL context must be current. The getters use EXPECT because ASSERT needs
// a function returning void; after a failed getter the test goes on with whatever the fields hold.
Observed observe(int32_t view) {
    Observed o;
    EXPECT_EQ(zelvo_pamrix_get_view_angle(view, &o.pan, &o.tilt), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(zelvo_pamrix_get_zoom_2(view, &o.zoom), ZELVO_PAMRIX_SUCCESS);
    o.pixels = pamrix_test::renderView(view, kWidth, kHeight);
    return o;
}

// Prints six decimals and leaves out the pixels. If two descriptions in a failure read alike, the
// difference is in the picture or beyond the sixth decimal.
std::string describe(const Observed& o) {
    return "pan " + std::to_string(o.pan) + " tilt " + std::to_string(o.tilt) + " zoom " + std::to_string(o.zoom);
}

// A failing ASSERT leaves only this helper, not the test that called it; the failure is still
// recorded.
void setOptions(int32_t view, const PtzOptions& options) {
    ASSERT_EQ(zelvo_pamrix_set_ptz_limit_options(view, options.mode, options.raiseZoom, options.lowerZoom,
                                                 options.limitAngles),
              ZELVO_PAMRIX_SUCCESS);
}

// The camera's stacked layout covers part of the sphere, so the PTZ limits
// move angles and zooms.
class PoseTest : public ::testing::Test {
protected:
    // The fixture's members are already constructed when this runs, so it clears GL errors left by
    // an earlier test as well as by creating the context and stream. An error still pending would
    // make the next render fail, as callsOfEveryLevel shows.
    void SetUp() override { pamrix_test::drainGlErrors(); }
    // Must stay declared before the stream, which is built from context.id. Destruction runs in
    // reverse, so the stream object goes first.
    ScopedContext context{0, 1};
    ApiStream stream{context.id, pamrix_test::kStackedLayout, pamrix_test::kStackedWidth, pamrix_test::kStackedHeight};
    void showUniformFrame() {
        const uint8_t values[3] = {90, 160, 40};
        pamrix_test::pushUniformFrame(stream.id, false, pamrix_test::kStackedWidth, pamrix_test::kStackedHeight,
                                      values);
    }
};

// Compares a much used view with a new one: 3 kinds x 3 option sets x 4 targets x 4 starts give
// 144 comparisons. The used view is kept across targets and starts, so it also carries whatever
// state the earlier rounds left in it.
TEST_F(PoseTest, ThePoseDoesNotDependOnThePreviousOne) {
    showUniformFrame();
    // Starts and targets both contain the zoom limits 0 and 1 and values between them. The pose
    // (0, 0, 0) is in both lists, so setting a pose the view was just given is covered too.
    const Pose previous[] = {{0.0f, 0.0f, 0.0f}, {3.1f, 0.6f, 1.0f}, {4.71f, 5.2f, 0.0f}, {1.2f, 5.9f, 0.8f}};
    const Pose next[] = {{4.71f, 5.9f, 0.3f}, {0.0f, 0.0f, 0.0f}, {2.0f, 0.3f, 1.0f}, {5.5f, 5.5f, 0.6f}};
    // Each row is name, mode, raiseZoom, lowerZoom, limitAngles. The middle row turns angle
    // limiting off and both zoom adjustments on; the other two do the opposite and differ from
    // each other in the mode alone.
    const PtzOptions optionSets[] = {
        {"default limits", 1, false, false, true},
        {"zoom follows the angle", 1, true, true, false},
        {"centre kept inside", 2, false, false, true},
    };
    // Guards the test against becoming empty: if setting zoom and angle in turn also ended in the
    // expected state each time, the comparisons would prove nothing about the pose call.
    int stepwiseDiffers = 0;
    for (uint32_t kind : {pamrix_test::kImmersive, pamrix_test::kMercator, pamrix_test::kOptimized270}) {
        for (const PtzOptions& options : optionSets) {
            ApiView used(context.id, kind, kWidth, kHeight);
            setOptions(used.id, options);
            for (const Pose& to : next) {
                // The reference: zoom, then angle, on a view just made.
                ApiView fresh(context.id, kind, kWidth, kHeight);
                // Has to match the options of the used view and come before the pose, otherwise
                // the two views would be limited by different rules.
                setOptions(fresh.id, options);
                ASSERT_EQ(zelvo_pamrix_set_zoom(fresh.id, to.zoom), ZELVO_PAMRIX_SUCCESS);
                ASSERT_EQ(zelvo_pamrix_set_view_angle(fresh.id, to.pan, to.tilt), ZELVO_PAMRIX_SUCCESS);
                // Taken once per target and compared with the results from all four starts.
                const Observed expected = observe(fresh.id);
                for (const Pose& from : previous) {
                    SCOPED_TRACE("kind " + std::to_string(kind) + ", " + options.name + ", from (" +
                                 std::to_string(from.pan) + ", " + std::to_string(from.tilt) + ", " +
                                 std::to_string(from.zoom) + ") to (" + std::to_string(to.pan) + ", " +
                                 std::to_string(to.tilt) + ", " + std::to_string(to.zoom) + ")");
                    // Only moves the used view away from the target. The limits may alter this
                    // start, which does no harm, since its stored values are not checked.
                    ASSERT_EQ(zelvo_pamrix_set_view_angle(used.id, from.pan, from.tilt), ZELVO_PAMRIX_SUCCESS);
                    ASSERT_EQ(zelvo_pamrix_set_zoom(used.id, from.zoom), ZELVO_PAMRIX_SUCCESS);
                    ASSERT_EQ(zelvo_pamrix_set_view_pose(used.id, to.pan, to.tilt, to.zoom), ZELVO_PAMRIX_SUCCESS);
                    const Observed got = observe(used.id);
                    // EXPECT_TRUE with describe keeps a failure readable, without the pixel
                    // vectors in the message.
                    EXPECT_TRUE(got == expected) << describe(got) << " instead of " << describe(expected);
                    // The same two steps without the pose call, for the
                    // count below.
                    ASSERT_EQ(zelvo_pamrix_set_view_angle(used.id, from.pan, from.tilt), ZELVO_PAMRIX_SUCCESS);
                    ASSERT_EQ(zelvo_pamrix_set_zoom(used.id, from.zoom), ZELVO_PAMRIX_SUCCESS);
                    // The same order as the reference, so a difference can only come from the
                    // start: here the new zoom is applied while the view still has the old angle.
                    ASSERT_EQ(zelvo_pamrix_set_zoom(used.id, to.zoom), ZELVO_PAMRIX_SUCCESS);
                    ASSERT_EQ(zelvo_pamrix_set_view_angle(used.id, to.pan, to.tilt), ZELVO_PAMRIX_SUCCESS);
                    if (!(observe(used.id) == expected)) ++stepwiseDiffers;
                }
            }
        }
    }
    // The table holds cases where zoom and angle set one after the other do
    // depend on the previous pose.
    EXPECT_GT(stepwiseDiffers, 0);
}

// In this mode the pose call succeeds but its angle has no effect. The used view gets zoom 0.9 and
// then the pose (2.0, 0.4, 0.25), the fresh one only zoom 0.25, and both must look the same, so
// neither the given angle nor the earlier zoom may leave a trace.
TEST_F(PoseTest, NonOrvanaModeTakesTheZoomAlone) {
    // A setting of the context, made before either view exists. Each test gets its own fixture and
    // so its own context, which keeps the mode out of the other pose tests.
    ASSERT_EQ(zelvo_pamrix_set_non_orvana_cam_mode_setting(context.id, true), ZELVO_PAMRIX_SUCCESS);
    ApiView used(context.id, pamrix_test::kImmersive, kWidth, kHeight);
    ApiView fresh(context.id, pamrix_test::kImmersive, kWidth, kHeight);
    ASSERT_EQ(zelvo_pamrix_set_zoom(used.id, 0.9f), ZELVO_PAMRIX_SUCCESS);
    ASSERT_EQ(zelvo_pamrix_set_view_pose(used.id, 2.0f, 0.4f, 0.25f), ZELVO_PAMRIX_SUCCESS);
    ASSERT_EQ(zelvo_pamrix_set_zoom(fresh.id, 0.25f), ZELVO_PAMRIX_SUCCESS);
    EXPECT_TRUE(observe(used.id) == observe(fresh.id));
}

TEST_F(PoseTest, RejectedPosesChangeNothing) {
    ApiView view(context.id, pamrix_test::kImmersive, kWidth, kHeight);
    // The start is away from zero because the rejected poses are zero in their good components: a
    // call that stored part of its input before failing would then move the view. The reference is
    // what observe reads back, not these numbers, since the limits may adjust them.
    ASSERT_EQ(zelvo_pamrix_set_view_pose(view.id, 4.71f, 5.9f, 0.3f), ZELVO_PAMRIX_SUCCESS);
    const Observed before = observe(view.id);
    struct Case {
        Pose pose;
        uint32_t result;
        const char* text;
    };
    // One component is wrong in each row, so the message must name that one. Infinite zoom is also
    // above 1 but must be reported as not finite, so the finite check has to come before the range
    // check.
    const Case cases[] = {
        {{kNaN, 0, 0}, ZELVO_PAMRIX_INVALID_ARGUMENT, "pan must be a finite number"},
        {{0, -kInf, 0}, ZELVO_PAMRIX_INVALID_ARGUMENT, "tilt must be a finite number"},
        {{0, 0, kInf}, ZELVO_PAMRIX_INVALID_ARGUMENT, "zoom must be a finite number"},
        {{0, 0, 1.5f}, ZELVO_PAMRIX_OUT_OF_RANGE, "zoom must lie in [0, 1]"},
        {{0, 0, -0.01f}, ZELVO_PAMRIX_OUT_OF_RANGE, "zoom must lie in [0, 1]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(zelvo_pamrix_set_view_pose(view.id, c.pose.pan, c.pose.tilt, c.pose.zoom), c.result);
        // Read straight after the rejected call, before observe makes further calls on the same
        // context.
        EXPECT_EQ(pamrix_test::lastError(context.id), c.text);
        EXPECT_TRUE(observe(view.id) == before);
    }
    // Assumes that no view has a handle this far above the one just made.
    EXPECT_EQ(zelvo_pamrix_set_view_pose(view.id + 100, 0, 0, 0), ZELVO_PAMRIX_UNKNOWN_HANDLE);
}

TEST(VersionTest, TheLoadedLibraryIsTheHeadersVersion) {
    // Starting at 99 shows up a call that reports success without writing its outputs.
    uint32_t major = 99, minor = 99, patch = 99;
    ASSERT_EQ(zelvo_pamrix_get_version(&major, &minor, &patch), ZELVO_PAMRIX_SUCCESS);
    // The macros are fixed when this test is compiled while the call asks the library itself, so a
    // header and a library that do not belong together fail here.
    EXPECT_EQ(major, uint32_t(ZELVO_PAMRIX_VERSION_MAJOR));
    EXPECT_EQ(minor, uint32_t(ZELVO_PAMRIX_VERSION_MINOR));
    EXPECT_EQ(patch, uint32_t(ZELVO_PAMRIX_VERSION_PATCH));
    EXPECT_EQ(zelvo_pamrix_get_version(nullptr, &minor, &patch), ZELVO_PAMRIX_INVALID_ARGUMENT);
    EXPECT_EQ(zelvo_pamrix_get_version(&major, &minor, nullptr), ZELVO_PAMRIX_INVALID_ARGUMENT);
}

// ---- log ----------------------------------------------------------------------

struct Message {
    // A lower number is more severe: the levels run from ZELVO_PAMRIX_LOG_ERROR up to
    // ZELVO_PAMRIX_LOG_DEBUG.
    uint32_t level;
    // An own copy, so the record does not depend on how long the library keeps the text it passed.
    std::string text;
};

// Handed to the library as user data by address, so it must stay alive for as long as messages can
// still reach collect.
struct Collected {
    std::mutex mutex;
    std::vector<Message> messages;
    // Starts as success so that the expected ZELVO_PAMRIX_FAILURE can only come from an attempt
    // really made inside the callback.
    uint32_t reentrantResult = ZELVO_PAMRIX_SUCCESS;
    bool tryReentry = false;
};

void collect(uint32_t level, const char* message, void* userData) {
    auto* collected = static_cast<Collected*>(userData);
    // Tries to remove the callback while it is running. This comes before the lock, so the library
    // is not entered with the mutex held.
    if (collected->tryReentry) collected->reentrantResult = zelvo_pamrix_set_log_callback(nullptr, nullptr, 0);
    std::lock_guard<std::mutex> lock(collected->mutex);
    collected->messages.push_back({level, message});
}

// Removes any callback at the end of a test.
struct LogScope {
    // Runs on an early return from a failed ASSERT too, so the next test does not inherit a
    // callback whose Collected is gone.
    ~LogScope() { zelvo_pamrix_set_log_callback(nullptr, nullptr, ZELVO_PAMRIX_LOG_DEBUG); }
};

// One run of calls that gives messages of every level.
void callsOfEveryLevel() {
    // Uses its own context through plain C calls, so that creation and deletion both fall inside
    // the run and are logged.
    int32_t context = 0;
    ASSERT_EQ(zelvo_pamrix_gl_create_context(&context, 1, 0), ZELVO_PAMRIX_SUCCESS);
    const pamrix_test::CodedCube cube = pamrix_test::makeCodedCube(8);
    int32_t stream = 0, view = 0;
    ASSERT_EQ(zelvo_pamrix_gl_create_video_stream(context, &stream, cube.layout.c_str(), cube.width, cube.height, 1),
              ZELVO_PAMRIX_SUCCESS);
    pamrix_test::pushFrame(stream, {cube.bgra});
    ASSERT_EQ(zelvo_pamrix_gl_update_stream_layout(stream, cube.layout.c_str(), cube.width, cube.height),
              ZELVO_PAMRIX_SUCCESS);
    ASSERT_EQ(zelvo_pamrix_gl_create_view_generator(context, 1, &view), ZELVO_PAMRIX_SUCCESS);
    ASSERT_EQ(zelvo_pamrix_gl_resize_view(view, 16, 8), ZELVO_PAMRIX_SUCCESS);
    pamrix_test::renderView(view, 16, 8);
    // The zero width is there for its rejection, which gives the warning.
    EXPECT_EQ(zelvo_pamrix_gl_resize_view(view, 0, 8), ZELVO_PAMRIX_INVALID_ARGUMENT);
    glEnable(0x1234); // a GL error left pending, as a careless caller does
    // The last argument is the result expected of the render. The pending error makes it fail and
    // gives the single message of error level, a count that RejectedInstallationsChangeNothing
    // relies on.
    pamrix_test::renderView(view, 16, 8, ZELVO_PAMRIX_FAILURE);
    EXPECT_EQ(zelvo_pamrix_gl_delete_view_generator(view), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(zelvo_pamrix_gl_delete_video_stream(stream), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(zelvo_pamrix_gl_delete_context(context), ZELVO_PAMRIX_SUCCESS);
}

// Matches the level exactly and the text by its beginning, so handles and sizes further on do not
// matter. A text shorter than the prefix does not match.
bool hasMessage(const std::vector<Message>& messages, uint32_t level, const std::string& start) {
    for (const Message& m : messages)
        if (m.level == level && m.text.compare(0, start.size(), start) == 0) return true;
    return false;
}

TEST(LogTest, EachLevelReceivesItsMessagesAndNothingLessSevere) {
    LogScope scope;
    // The first words of a message of each level that the calls give.
    const std::vector<Message> documented = {
        {ZELVO_PAMRIX_LOG_ERROR, "GL error: Errors prior to call to ViewGeneratorBase::render OpenGl Err Code: 500"},
        {ZELVO_PAMRIX_LOG_WARNING, "call failed with INVALID_ARGUMENT: invalid width and/or height for view"},
        {ZELVO_PAMRIX_LOG_INFO, "context "},
        {ZELVO_PAMRIX_LOG_INFO, "stream "},
        {ZELVO_PAMRIX_LOG_INFO, "view "},
        {ZELVO_PAMRIX_LOG_DEBUG, "view "},
        {ZELVO_PAMRIX_LOG_DEBUG, "stream "},
    };
    // Relies on the levels being consecutive numbers, from the most severe to the most talkative.
    for (uint32_t level = ZELVO_PAMRIX_LOG_ERROR; level <= ZELVO_PAMRIX_LOG_DEBUG; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        Collected collected;
        ASSERT_EQ(zelvo_pamrix_set_log_callback(collect, &collected, level), ZELVO_PAMRIX_SUCCESS);
        callsOfEveryLevel();
        // Removed before the messages are read and before collected goes out of scope at the end
        // of this round.
        ASSERT_EQ(zelvo_pamrix_set_log_callback(nullptr, nullptr, 0), ZELVO_PAMRIX_SUCCESS);
        for (const Message& m : collected.messages) {
            EXPECT_LE(m.level, level) << m.text;
            EXPECT_EQ(m.text.find('\n'), std::string::npos) << m.text;
        }
        // Comparing two booleans checks both directions: at the warning level the error and
        // warning rows must be found and the five info and debug rows must not.
        for (const Message& d : documented)
            EXPECT_EQ(hasMessage(collected.messages, d.level, d.text), d.level <= level) << d.text;
    }
}

TEST(LogTest, TheMessagesNameWhatHappened) {
    LogScope scope;
    Collected collected;
    // Installed before the context is made, because the first expected messages come from its
    // creation. Debug level is asked for although only info messages are expected, so an extra
    // debug message would fail the count.
    ASSERT_EQ(zelvo_pamrix_set_log_callback(collect, &collected, ZELVO_PAMRIX_LOG_DEBUG), ZELVO_PAMRIX_SUCCESS);
    // Context, stream and view are declared after collected and so destroyed before it; what they
    // log on the way out still finds it alive.
    ScopedContext context(0, 1);
    const pamrix_test::CodedCube cube = pamrix_test::makeCodedCube(8);
    ApiStream stream(context.id, cube.layout.c_str(), cube.width, cube.height, 2);
    ApiView view(context.id, pamrix_test::kImmersive, 20, 10);
    ASSERT_EQ(zelvo_pamrix_gl_update_stream_layout(stream.id, pamrix_test::kStackedLayout, pamrix_test::kStackedWidth,
                                                   pamrix_test::kStackedHeight),
              ZELVO_PAMRIX_SUCCESS);
    ASSERT_EQ(zelvo_pamrix_gl_resize_view(view.id, 20, 10), ZELVO_PAMRIX_SUCCESS); // the same size: no change
    const std::string c = std::to_string(context.id), s = std::to_string(stream.id), v = std::to_string(view.id);
    const std::string renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // The upload message depends on the renderer, so the expected text is chosen the same way. A
    // renderer without "llvmpipe" in its name is expected to get the glGenerateMipmap wording.
    const bool software = renderer.find("llvmpipe") != std::string::npos;
    const std::string side = std::to_string(cube.side);
    // Order matters, as the messages are compared index by index. The sizes 864 and 2680 and the 4
    // facets are written out and must follow any change to the stacked layout constants.
    const std::vector<Message> expected = {
        {ZELVO_PAMRIX_LOG_INFO,
         "upload paths for \"" + renderer + "\", " +
             (software ? "a software rasteriser (sampling dominates, a blit per face and level is dear): mip levels "
                         "reduced on the CPU"
                       : "not a known software rasteriser: mip levels by glGenerateMipmap")},
        {ZELVO_PAMRIX_LOG_INFO, "context on \"" + renderer +
                                    "\": BGRA frames in cube maps, mip levels off (asked off); seamless cube "
                                    "filtering known to the GL"},
        {ZELVO_PAMRIX_LOG_INFO, "context " + c + " created: BGRA frames, not mipmapped"},
        {ZELVO_PAMRIX_LOG_INFO, "cube store: faces of " + side + " x " + side +
                                    " texels in cube maps (GL_MAX_CUBE_MAP_TEXTURE_SIZE " +
                                    std::to_string(zelvo::pamrix::glLimit(GL_MAX_CUBE_MAP_TEXTURE_SIZE)) + ")"},
        {ZELVO_PAMRIX_LOG_INFO, "stream " + s + " of context " + c + " created: mosaic " + std::to_string(cube.width) +
                                    " x " + std::to_string(cube.height) + ", 6 facets, 2 frame buffers"},
        {ZELVO_PAMRIX_LOG_INFO, "view " + v + " of context " + c + " created: immersive"},
        {ZELVO_PAMRIX_LOG_INFO, "view " + v + " resized from 1 x 1 to 20 x 10"},
        {ZELVO_PAMRIX_LOG_INFO, "cube store: faces of 864 x 864 texels in cube maps (GL_MAX_CUBE_MAP_TEXTURE_SIZE " +
                                    std::to_string(zelvo::pamrix::glLimit(GL_MAX_CUBE_MAP_TEXTURE_SIZE)) + ")"},
        {ZELVO_PAMRIX_LOG_INFO, "stream " + s + " layout changed: mosaic 864 x 2680, 4 facets"},
    };
    // An ASSERT, because the loop below indexes both vectors up to the expected size.
    ASSERT_EQ(collected.messages.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(collected.messages[i].level, expected[i].level) << i;
        EXPECT_EQ(collected.messages[i].text, expected[i].text) << i;
    }
}

TEST(LogTest, TheProbeReportsItsTimingAndDecision) {
    LogScope scope;
    // The timing is kept for the whole process, so one left by an earlier test would make the
    // first round report a reused timing.
    zelvo::pamrix::testseam::forgetMipmapProbeAnswers();
    Collected collected;
    ASSERT_EQ(zelvo_pamrix_set_log_callback(collect, &collected, ZELVO_PAMRIX_LOG_INFO), ZELVO_PAMRIX_SUCCESS);
    // The first context times the rebuild, the second takes the kept timing.
    double milliseconds[2] = {-1, -1};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // Leaves only this round's messages, so the search below cannot pick up the probe line of
        // the first context.
        collected.messages.clear();
        ScopedContext context(1, ZELVO_PAMRIX_STREAM_PROBE_MIPMAPS);
        uint32_t type = 99;
        ASSERT_EQ(zelvo_pamrix_get_stream_optimized_type(context.id, &type), ZELVO_PAMRIX_SUCCESS);
        // Points into collected.messages, so it is valid only until another message is added or
        // the vector is cleared.
        const Message* probe = nullptr;
        for (const Message& m : collected.messages)
            if (m.text.rfind("mip level probe on ", 0) == 0) probe = &m;
        ASSERT_NE(probe, nullptr);
        // The two phrases exclude each other, since a reused timing has a comma after "took". A
        // first round that did not measure, or a second that measured again, therefore fails here.
        const size_t at = probe->text.find(i == 0 ? ") took " : ") took, in an earlier timing of this process, ");
        ASSERT_NE(at, std::string::npos) << probe->text;
        // The 6 skips ") took"; from there the first digit starts the time, as the longer phrase
        // has no digits of its own. atof stops at the first character that is not part of the
        // number.
        milliseconds[i] = std::atof(probe->text.c_str() + probe->text.find_first_of("0123456789", at + 6));
        // An answer of "off" does not end in "on". The size check keeps size() - 2 from wrapping
        // round on a very short text.
        const bool on = probe->text.size() >= 2 && probe->text.compare(probe->text.size() - 2, 2, "on") == 0;
        EXPECT_NE(probe->text.find("the limit is 50 ms: mipmaps"), std::string::npos) << probe->text;
        // The limit itself still counts as fast enough. The logged decision must agree with the
        // logged time, with the stream type the context reports and with its creation message.
        EXPECT_EQ(on, milliseconds[i] <= 50.0) << probe->text;
        EXPECT_EQ(on, type == ZELVO_PAMRIX_STREAM_MIPMAPPED) << probe->text;
        EXPECT_TRUE(hasMessage(collected.messages, ZELVO_PAMRIX_LOG_INFO,
                               std::string("context ") + std::to_string(context.id) + " created: I420 frames, " +
                                   (on ? "mipmapped" : "not mipmapped")));
    }
    EXPECT_GT(milliseconds[0], 0.0);
    // Allows 0.05 ms plus a thousandth of the time: for 40 ms the two readings may differ by 0.09
    // ms.
    EXPECT_NEAR(milliseconds[1], milliseconds[0], 0.05 + 1e-3 * milliseconds[0]);
}

TEST(LogTest, RemovedOrReplacedCallbacksHearNothingMore) {
    LogScope scope;
    Collected first, second;
    ASSERT_EQ(zelvo_pamrix_set_log_callback(collect, &first, ZELVO_PAMRIX_LOG_DEBUG), ZELVO_PAMRIX_SUCCESS);
    callsOfEveryLevel();
    const size_t heardByFirst = first.messages.size();
    EXPECT_GT(heardByFirst, 0u);
    // Replaces the first callback directly, without removing it in between. The same run of calls
    // must then give the second as many messages as the first heard, and the first none.
    ASSERT_EQ(zelvo_pamrix_set_log_callback(collect, &second, ZELVO_PAMRIX_LOG_DEBUG), ZELVO_PAMRIX_SUCCESS);
    callsOfEveryLevel();
    EXPECT_EQ(first.messages.size(), heardByFirst);
    EXPECT_EQ(second.messages.size(), heardByFirst);
    // A null callback removes the installed one even when user data and a level are passed along.
    ASSERT_EQ(zelvo_pamrix_set_log_callback(nullptr, &second, ZELVO_PAMRIX_LOG_DEBUG), ZELVO_PAMRIX_SUCCESS);
    callsOfEveryLevel();
    EXPECT_EQ(second.messages.size(), heardByFirst);
}

TEST(LogTest, RejectedInstallationsChangeNothing) {
    LogScope scope;
    Collected collected;
    // One past the last valid level. No callback was installed before, so an empty list shows that
    // the refused one was not taken.
    EXPECT_EQ(zelvo_pamrix_set_log_callback(collect, &collected, ZELVO_PAMRIX_LOG_DEBUG + 1),
              ZELVO_PAMRIX_INVALID_ARGUMENT);
    callsOfEveryLevel();
    EXPECT_TRUE(collected.messages.empty());
    // From inside the callback: refused, and the callback stays.
    collected.tryReentry = true;
    // Error level limits each run to the one message of the failed render, so the callback tries
    // its removal once per run.
    ASSERT_EQ(zelvo_pamrix_set_log_callback(collect, &collected, ZELVO_PAMRIX_LOG_ERROR), ZELVO_PAMRIX_SUCCESS);
    callsOfEveryLevel();
    EXPECT_EQ(collected.reentrantResult, ZELVO_PAMRIX_FAILURE);
    const size_t heard = collected.messages.size();
    EXPECT_EQ(heard, 1u);
    callsOfEveryLevel();
    // Hearing the second run as well, 2 messages in all, shows that the refused removal left the
    // callback in place.
    EXPECT_EQ(collected.messages.size(), 2 * heard);
}

} // namespace
