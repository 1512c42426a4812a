// Hostile calls on every export through the public C API, one call at a
// time, each with the result code it must give and, where a row says so, the
// error text or state it leaves: NULL pointers, non-finite and extreme
// numbers, sizes that wrap, huge sizes and short buffers, in one table of
// rows per export group; and hostile handles (unknown, deleted, of another
// kind, orphaned by their context's deletion) given to every export.
//
// What belongs here: one call and its answer. A sequence of calls whose
// effect shows only afterwards (objects and GL names left behind, a view that
// must survive a failed resize, bool bytes read back, state kept across
// refused calls) belongs in reliability_test.cpp.
#include "pamrix/pamrix.h"

#include "platform/gl.h"
#include "platform/gl_limits.h"
#include "support/coded_frame.h"
#include "support/gl_test_context.h"
#include "support/raw_bool_calls.h"
#include "support/stream_fixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using pamrix_test::lastError;

// Given to float parameters, where a row expects INVALID_ARGUMENT. NaN needs a check of its own,
// because every ordering comparison with it is false and a plain range test written as two
// rejections lets it through.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// The float nearest to two pi, which lies slightly above the true value. Rows that check a wrapped
// angle use the half-open range from 0 up to but not including this number, so a result rounded up
// to a full turn fails.
constexpr float kTwoPi = 6.2831855f;
// The size each view of a Scene gets. The two sides differ, so swapped width and height show, and
// rows derive their edge cases from them. One expected error text has the width 32 written out, so
// it must change along with this constant.
constexpr int32_t kViewWidth = 32, kViewHeight = 16;

// Reads the stored byte itself. Comparing the bool as a value would not do, since a bool object
// that holds 2 has no defined value and may still test as true; the rows want to see exactly 1 in
// memory.
uint8_t byteOf(const bool& b) {
    uint8_t byte;
    std::memcpy(&byte, &b, 1);
    return byte;
}

// A context with a stream showing a small coded cube and views of each kind
// (32 x 16 pixels), made on first use and deleted with the scene.
class Scene {
public:
    // Nothing is created here. A row that never asks for an object runs without any, which the
    // rows on failing context creation depend on.
    explicit Scene(uint32_t i420 = 0) : _i420(i420) {}
    // Deletes children before their context, because a handle whose context is gone is no longer
    // known. Handles still at 0 were never made and are skipped. The limit overrides are cleared
    // here so that a row which changed them does not affect the next one, and errors left pending
    // in GL are drained for the same reason.
    ~Scene() {
        for (int32_t view : _views)
            if (view != 0) zelvo_pamrix_gl_delete_view_generator(view);
        if (_stream != 0) zelvo_pamrix_gl_delete_video_stream(_stream);
        if (_context != 0) zelvo_pamrix_gl_delete_context(_context);
        zelvo::pamrix::testseam::clearGlLimitOverrides();
        pamrix_test::drainGlErrors();
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Makes the context with mipmapped streams on the first call and returns the same handle
    // afterwards. The check is EXPECT and not ASSERT because the fatal form works only in
    // functions that return void; on failure the handle goes back to the row as it is.
    int32_t context() {
        if (_context == 0) {
            EXPECT_EQ(zelvo_pamrix_gl_create_context(&_context, 1, _i420), ZELVO_PAMRIX_SUCCESS);
        }
        return _context;
    }
    // The stream gets two frame buffers, a number that the row lending all of them counts on. One
    // frame is pushed at once, so the views made later have a picture to show.
    int32_t stream() {
        if (_stream == 0) {
            EXPECT_EQ(zelvo_pamrix_gl_create_video_stream(context(), &_stream, cube().layout.c_str(), cube().width,
                                                          cube().height, 2),
                      ZELVO_PAMRIX_SUCCESS);
            pamrix_test::pushFrame(_stream, frame());
        }
        return _stream;
    }
    // The kind is used directly as index into the three handles, so it must be 0, 1 or 2; rows
    // that try other kinds call the export themselves. The stream is made before the view, so
    // asking for any view brings up the whole scene. Rows that leave a GL error pending must
    // therefore call this first, or the error would hit the creation of these objects.
    int32_t view(uint32_t kind) {
        if (_views[kind] == 0) {
            stream();
            EXPECT_EQ(zelvo_pamrix_gl_create_view_generator(context(), kind, &_views[kind]), ZELVO_PAMRIX_SUCCESS);
            EXPECT_EQ(zelvo_pamrix_gl_resize_view(_views[kind], kViewWidth, kViewHeight), ZELVO_PAMRIX_SUCCESS);
        }
        return _views[kind];
    }
    int32_t immersive() { return view(ZELVO_PAMRIX_VIEW_IMMERSIVE); }
    int32_t mercator() { return view(ZELVO_PAMRIX_VIEW_MERCATOR); }
    int32_t optimized() { return view(ZELVO_PAMRIX_VIEW_OPTIMIZED_270); }

    // Made once and kept, with a side of 0 meaning not yet made. Layout, size and pixels come from
    // the same object, so the stream, the frames pushed into it and the block counts agree with
    // one another.
    const pamrix_test::CodedCube& cube() {
        if (_cube.side == 0) _cube = pamrix_test::makeCodedCube(8);
        return _cube;
    }
    // One plane for a BGRA scene, or a pattern of the same size for an I420 scene, in the form
    // pushFrame takes.
    std::vector<std::vector<uint8_t>> frame() {
        if (_i420 == 0) return {cube().bgra};
        return pamrix_test::patternFrame(cube().width, cube().height, true);
    }
    // A Mercator view with every cell of a 4 x 4 motion grid flagged.
    int32_t mercatorWithMotionGrid() {
        // Each call applies the same 16 flags again, so a row may use this wherever it needs the
        // handle of a view that has a grid.
        const std::vector<uint8_t> cells(16, 1);
        EXPECT_EQ(zelvo_pamrix_gl_apply_motion_grid(mercator(), cells.data(), 4, 4, true), ZELVO_PAMRIX_SUCCESS);
        return mercator();
    }
    // Blocks of 4 x 4 pixels over the mosaic.
    size_t motionBlocks() { return ((cube().width + 3) / 4) * ((cube().height + 3) / 4); }

    // Returns through references and records a failed query as a test failure; the outputs then
    // keep what the caller put into them.
    void viewSize(int32_t view, int32_t& width, int32_t& height) {
        EXPECT_EQ(zelvo_pamrix_get_view_size(view, &width, &height), ZELVO_PAMRIX_SUCCESS);
    }

private:
    uint32_t _i420;
    // Here and in the two members below, 0 stands for not created yet, which the lazy getters and
    // the destructor both test.
    int32_t _context = 0;
    int32_t _stream = 0;
    int32_t _views[3] = {0, 0, 0};
    pamrix_test::CodedCube _cube;
};

// Leaves a GL error pending, as a careless caller does.
void leaveGlErrorPending() { glEnable(0x1234); }

// glGetError also clears the flag it returns, so calling this once uses up one pending error. Rows
// call it after an export was given a pending error, to show that the export consumed it and did
// not pass it on to the next call.
void expectNoGlError() { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }

// Shows that a view still works and has not grown. The buffer holds exactly width * height pixels
// and the row stride equals the width, so a view that had become wider would be refused for its
// stride instead of giving SUCCESS.
void expectRendersAtSize(int32_t view, int32_t width, int32_t height) {
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    EXPECT_EQ(zelvo_pamrix_gl_render_to_buffer(view, pixels.data(), width), ZELVO_PAMRIX_SUCCESS);
}

// A camera SEI packet whose record 1491 holds the 7 bytes "cam", 0, 0, 0, "1"
// and whose record 1490 holds "ok" after its two leading bytes.
const std::vector<uint8_t> kCameraPacket = {
    0x06, 0x05, 0x31, 0x15, 0x05, 0xa8, 0xa8, 0xaf, 0x94, 0x4b, 0xb4, 0xbd, 0x9e, 0x65, 0x71, 0x83, 0x66, 0x25,
    0xae, 0x5a, 0x4c, 0x56, 0x4f, 0x00, 0x00, 0x03, 0x02, 0x19, 0x00, 0x02, 0x05, 0xd3, 0x00, 0x03, 0x07, 0x63,
    0x61, 0x6d, 0x00, 0x03, 0x31, 0x00, 0x02, 0x05, 0xd2, 0x00, 0x03, 0x04, 0x00, 0x01, 0x02, 0x6f, 0x6b, 0x80};

// One call and its answer. The call runs first and its result is compared with the expected code;
// after that the optional check runs on the same Scene, so it sees the objects and the error text
// that the call left. The label serves as the name of the test too.
struct AbuseRow {
    const char* label;
    // Returns the result code of the export under test. Preparations inside it are checked
    // separately or ignored, and a failure in them does not replace the returned code.
    std::function<uint32_t(Scene&)> call;
    uint32_t expected;
    std::function<void(Scene&)> then = {}; // checks of the state the call left
    uint32_t i420 = 0;                     // the scene's sample format
};

// GoogleTest finds this overload by the argument's type. Without it a failing row would be printed
// as the raw bytes of the struct.
void PrintTo(const AbuseRow& row, std::ostream* os) { *os << row.label; }

// GoogleTest accepts only letters, digits and underscores in a parameter name and wants each name
// once. "set_zoom_2 -inf" becomes "set_zoom_2__inf", so two labels that differ only in punctuation
// would collide: a row labelled "set_zoom_2 +inf" would get the same name.
std::string testName(const ::testing::TestParamInfo<AbuseRow>& info) {
    std::string name;
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // hold.
    for (const char* p = info.param.label; *p != '\0'; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

// A valid layout for rows that test some other argument. After the version and the count of 2 come
// nine numbers per facet: type 1 with the rectangle 0, 0, 1, 0.5 and type 2 with 0, 0.5, 1, 0.5,
// that is, two halves of the mosaic one above the other, each followed by a full unit rectangle.
const std::string kStacked = "v1.0,2,1,0,0,1,0.5,0,0,1,1,2,0,0.5,1,0.5,0,0,1,1";

// The rows of each export group; abuseRows() lists them all.
using S = Scene;
// As a dimension this wraps when it is multiplied by a pixel size or by the other side, so a size
// check made after the multiplication would see a harmless number.
constexpr size_t kSizeMax = std::numeric_limits<size_t>::max();

// Contexts: creation, deletion, error details, the context-wide settings.
std::vector<AbuseRow> contextRows() {
    // Rows whose lambda leaves the Scene unnamed create no shared context. The creation rows need
    // that: creation is the call under test there, and its error text is read through the handle
    // -1, as there is no context yet to ask.
    return {
        {"create_context NULL id", [](S&) { return zelvo_pamrix_gl_create_context(nullptr, 1, 0); },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"create_context sample format 2",
         [](S&) {
             // Formats 0 and 1 are the ones a Scene uses, so 2 is the first value past them.
             int32_t id = 0;
             return zelvo_pamrix_gl_create_context(&id, 1, 2);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"create_context sample format UINT32_MAX",
         [](S&) {
             // The same refusal at the far end of the range. Read as a signed number this value is
             // -1, which a signed test for greater than 1 would let through.
             int32_t id = 0;
             return zelvo_pamrix_gl_create_context(&id, 1, UINT32_MAX);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"create_context optimized type UINT32_MAX mipmaps",
         [](S&) {
             // The stream type is treated differently from the sample format: an unknown nonzero
             // value is accepted and reads back as mipmapped.
             int32_t id = 0;
             uint32_t result = zelvo_pamrix_gl_create_context(&id, UINT32_MAX, 0);
             // Starts at 9, so a query that reports success without writing is noticed.
             uint32_t type = 9;
             EXPECT_EQ(zelvo_pamrix_get_stream_optimized_type(id, &type), ZELVO_PAMRIX_SUCCESS);
             EXPECT_EQ(type, ZELVO_PAMRIX_STREAM_MIPMAPPED);
             // This context does not belong to the Scene, so the row has to delete it.
             zelvo_pamrix_gl_delete_context(id);
             return result;
         },
         ZELVO_PAMRIX_SUCCESS},
        {"create_context with a GL error pending",
         [](S&) {
             // Nothing was created before this line, so the error is pending exactly when context
             // creation starts. The creation must fail and name the reason, and not take the error
             // for one of its own.
             leaveGlErrorPending();
             int32_t id = 0;
             return zelvo_pamrix_gl_create_context(&id, 1, 0);
         },
         ZELVO_PAMRIX_FAILURE,
         [](S&) {
             // The pending error has to be gone after the failed call, or later creations would
             // fail as well for something they did not cause.
             expectNoGlError();
             EXPECT_EQ(lastError(-1), "Errors prior to ContextImpl construction");
         }},
        {"get_last_error_details NULL length",
         [](S& s) { return zelvo_pamrix_get_last_error_details(s.context(), nullptr, 0, nullptr); },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"get_last_error_details NULL buffer of positive size",
         [](S& s) {
             // A NULL buffer is refused as an argument when the size claims that there is room
             // behind it. The row with a negative size further down gets a different code for its
             // NULL buffer.
             uint32_t length = 0;
             return zelvo_pamrix_get_last_error_details(s.context(), nullptr, 16, &length);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"get_last_error_details buffer one byte short",
         [](S& s) {
             // Fails on purpose to store a text of known length. It has 24 characters and so needs
             // 25 bytes with its terminating zero, which makes the 24-byte buffer below one byte
             // short.
             zelvo_pamrix_get_non_orvana_cam_mode_setting(s.context(), nullptr); // "pNonOrvana can't be NULL"
             std::vector<char> buffer(24, '#');
             uint32_t length = 0;
             uint32_t result = zelvo_pamrix_get_last_error_details(s.context(), buffer.data(), 24, &length);
             // The length counts the characters without the terminating zero, and it is reported
             // even though nothing was copied. A caller can size its buffer from it by adding 1.
             EXPECT_EQ(length, 24u);
             // A text that does not fit is not copied in part. The check after the call also shows
             // that the failed read did not replace the stored text with one about itself.
             EXPECT_EQ(buffer, std::vector<char>(24, '#'));
             return result;
         },
         ZELVO_PAMRIX_BUFFER_TOO_SMALL, [](S& s) { EXPECT_EQ(lastError(s.context()), "pNonOrvana can't be NULL"); }},
        {"get_last_error_details INT32_MIN size",
         [](S& s) {
             // The context is new and has no error text, so the length must become 0. The 7 shows
             // whether it was written. A negative size counts as too small even for an empty text,
             // and must not turn into a huge unsigned size.
             uint32_t length = 7;
             uint32_t result = zelvo_pamrix_get_last_error_details(s.context(), nullptr, INT32_MIN, &length);
             EXPECT_EQ(length, 0u);
             return result;
         },
         ZELVO_PAMRIX_BUFFER_TOO_SMALL},
        {"get_last_error_details creation text after a success",
         [](S& s) {
             // Makes a successful creation the latest one. The handle -1 gives the text of a
             // failed creation, so after a success there is none to read and -1 is an unknown
             // handle like any other.
             s.context();
             char buffer[8];
             uint32_t length = 0;
             return zelvo_pamrix_get_last_error_details(-1, buffer, sizeof buffer, &length);
         },
         ZELVO_PAMRIX_UNKNOWN_HANDLE},
        {"get_last_error_details creation text NULL length",
         [](S&) {
             // Format 7 makes this creation fail, so the handle -1 has a text when it is asked.
             // That leaves the NULL length as the only thing to refuse; without the failure the
             // answer would be UNKNOWN_HANDLE.
             int32_t id = 0;
             zelvo_pamrix_gl_create_context(&id, 1, 7);
             return zelvo_pamrix_get_last_error_details(-1, nullptr, 0, nullptr);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"get_stream_optimized_type NULL",
         [](S& s) { return zelvo_pamrix_get_stream_optimized_type(s.context(), nullptr); },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"set_non_orvana_cam_mode_setting byte 2", [](S& s) { return raw_set_non_orvana(s.context(), 2); },
         ZELVO_PAMRIX_SUCCESS,
         [](S& s) {
             // The raw call passes the byte 2 where the C API has a bool. Any nonzero byte has to
             // count as true and be stored as 1, or callers would read back a bool with an invalid
             // value.
             bool mode = false;
             EXPECT_EQ(zelvo_pamrix_get_non_orvana_cam_mode_setting(s.context(), &mode), ZELVO_PAMRIX_SUCCESS);
             EXPECT_EQ(byteOf(mode), 1);
         }},
        {"get_non_orvana_cam_mode_setting NULL",
         [](S& s) { return zelvo_pamrix_get_non_orvana_cam_mode_setting(s.context(), nullptr); },
         ZELVO_PAMRIX_INVALID_ARGUMENT, [](S& s) { EXPECT_EQ(lastError(s.context()), "pNonOrvana can't be NULL"); }},
        {"get_mosaic_dim NULL height",
         [](S& s) {
             // Only the height is NULL here, yet the text names both pointers, as one check covers
             // the pair.
             uint64_t width = 0;
             return zelvo_pamrix_get_mosaic_dim(s.context(), &width, nullptr);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT,
         [](S& s) { EXPECT_EQ(lastError(s.context()), "pHeight and pWidth can't be NULL"); }},
    };
}

// Data bounds and the camera corrections.
std::vector<AbuseRow> boundsAndCorrectionRows() {
    // The NULL rows of the two bounds queries come in pairs. With every pointer NULL the text
    // names the first one; with only the last one NULL it names the last. Together they pin the
    // order of the checks and show that they reach the end of the list.
    return {
        {"get_data_bounds all NULL",
         [](S& s) { return zelvo_pamrix_get_data_bounds(s.context(), nullptr, nullptr, nullptr, nullptr); },
         ZELVO_PAMRIX_INVALID_ARGUMENT, [](S& s) { EXPECT_EQ(lastError(s.context()), "pPanRadians can't be NULL"); }},
        {"get_data_bounds NULL angular height",
         [](S& s) {
             float f[3];
             return zelvo_pamrix_get_data_bounds(s.context(), &f[0], &f[1], &f[2], nullptr);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT,
         [](S& s) { EXPECT_EQ(lastError(s.context()), "pAngularHeight can't be NULL"); }},
        {"get_data_bounds_2 all NULL",
         [](S& s) {
             return zelvo_pamrix_get_data_bounds_2(s.context(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT,
         [](S& s) { EXPECT_EQ(lastError(s.context()), "pPanStartRadians can't be NULL"); }},
        {"get_data_bounds_2 NULL origin tilt",
         [](S& s) {
             // Five valid outputs and a NULL sixth. The values are not looked at, since the call
             // must be refused.
             float f[5];
             return zelvo_pamrix_get_data_bounds_2(s.context(), &f[0], &f[1], &f[2], &f[3], &f[4], nullptr);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT,
         [](S& s) { EXPECT_EQ(lastError(s.context()), "pOriginTiltRadians can't be NULL"); }},
        {"map_spherical_coordinates NULL pan",
         [](S&) {
             // This export takes no handle, so no context can hold an error text and the rows
             // check the code alone.
             float tilt = 0;
             return zelvo_pamrix_map_spherical_coordinates(0, 0, 0, 0, nullptr, &tilt);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"map_spherical_coordinates NULL tilt",
         [](S&) {
             float pan = 0;
             return zelvo_pamrix_map_spherical_coordinates(0, 0, 0, 0, &pan, nullptr);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"map_spherical_coordinates huge finite angles",
         [](S&) {
             // Both outputs start at -1, outside the accepted range, so an angle left unwritten
             // fails. The inputs are finite but far beyond a turn, and wrapping by repeated
             // addition or subtraction of two pi would never finish, as such a step is lost in
             // rounding at 3e38.
             float pan = -1, tilt = -1;
             uint32_t result = zelvo_pamrix_map_spherical_coordinates(3e38f, -3e38f, 1e30f, -1e30f, &pan, &tilt);
             EXPECT_TRUE(pan >= 0 && pan < kTwoPi) << pan;
             EXPECT_TRUE(tilt >= 0 && tilt < kTwoPi) << tilt;
             return result;
         },
         ZELVO_PAMRIX_SUCCESS},
        {"map_spherical_coordinates pan just below 0",
         [](S&) {
             // Adding a turn to -1e-8 in float arithmetic rounds to exactly kTwoPi, because
             // neighbouring floats near 6.28 are about 4.8e-7 apart. The result must still be
             // below a full turn, so the wrap has to handle this rounding.
             float pan = -1, tilt = -1;
             uint32_t result = zelvo_pamrix_map_spherical_coordinates(-1e-8f, 0, 0, 0, &pan, &tilt);
             EXPECT_TRUE(pan >= 0 && pan < kTwoPi) << pan;
             return result;
         },
         ZELVO_PAMRIX_SUCCESS},
        {"map_spherical_coordinates tilt just below 0",
         [](S&) {
             // The same rounding case for tilt, whose wrap is checked on its own: -3e-8 plus a
             // turn also rounds to exactly kTwoPi.
             float pan = -1, tilt = -1;
             uint32_t result = zelvo_pamrix_map_spherical_coordinates(0, -3e-8f, 0, 0, &pan, &tilt);
             EXPECT_TRUE(tilt >= 0 && tilt < kTwoPi) << tilt;
             return result;
         },
         ZELVO_PAMRIX_SUCCESS},
        {"map_spherical_coordinates NaN pan",
         [](S&) {
             // This row puts the bad number into the first argument and the next one puts it into
             // the fourth, so the check cannot stop at the leading ones.
             float pan = 0, tilt = 0;
             return zelvo_pamrix_map_spherical_coordinates(kNaN, 0, 0, 0, &pan, &tilt);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"map_spherical_coordinates infinite rotation tilt",
         [](S&) {
             float pan = 0, tilt = 0;
             return zelvo_pamrix_map_spherical_coordinates(0, 0, 0, kInf, &pan, &tilt);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"enable_corridor_mode_correction byte 2", [](S& s) { return raw_enable_corridor_correction(s.context(), 2); },
         ZELVO_PAMRIX_SUCCESS,
         [](S& s) {
             // The mode is read only after both the correction and the override are on. The byte 2
             // went into the correction switch, and the mode read back must still be a clean 1.
             EXPECT_EQ(zelvo_pamrix_override_corridor_mode(s.context(), true), ZELVO_PAMRIX_SUCCESS);
             bool mode = false;
             EXPECT_EQ(zelvo_pamrix_get_corridor_mode(s.context(), &mode), ZELVO_PAMRIX_SUCCESS);
             EXPECT_EQ(byteOf(mode), 1);
         }},
        {"get_corridor_mode NULL", [](S& s) { return zelvo_pamrix_get_corridor_mode(s.context(), nullptr); },
         ZELVO_PAMRIX_INVALID_ARGUMENT, [](S& s) { EXPECT_EQ(lastError(s.context()), "pCorridorMode can't be NULL"); }},
        {"override_corridor_mode byte 2", [](S& s) { return raw_override_corridor_mode(s.context(), 2); },
         ZELVO_PAMRIX_SUCCESS,
         [](S& s) {
             // The mirror of the row for the correction switch: here the byte 2 went into the
             // override and the correction is switched on afterwards, so both orders of the two
             // calls are covered.
             EXPECT_EQ(zelvo_pamrix_enable_corridor_mode_correction(s.context(), true), ZELVO_PAMRIX_SUCCESS);
             bool mode = false;
             EXPECT_EQ(zelvo_pamrix_get_corridor_mode(s.context(), &mode), ZELVO_PAMRIX_SUCCESS);
             EXPECT_EQ(byteOf(mode), 1);
         }},
        {"enable_camera_tilt_correction byte 2", [](S& s) { return raw_enable_tilt_correction(s.context(), 2); },
         ZELVO_PAMRIX_SUCCESS,
         [](S& s) {
             // The override is read back with the correction switched on by the byte 2. The value
             // 0.25 is exact in a float, which is why it can be compared for equality.
             EXPECT_EQ(zelvo_pamrix_override_camera_tilt_angle(s.context(), 0.25f), ZELVO_PAMRIX_SUCCESS);
             float tilt = 0;
             EXPECT_EQ(zelvo_pamrix_get_camera_tilt_angle(s.context(), &tilt), ZELVO_PAMRIX_SUCCESS);
             EXPECT_EQ(tilt, 0.25f);
         }},
        {"get_camera_tilt_angle NULL", [](S& s) { return zelvo_pamrix_get_camera_tilt_angle(s.context(), nullptr); },
         ZELVO_PAMRIX_INVALID_ARGUMENT, [](S& s) { EXPECT_EQ(lastError(s.context()), "pTiltAngle can't be NULL"); }},
        {"override_camera_tilt_angle huge finite",
         [](S& s) {
             // The correction is switched on first so that the huge angle takes part in rendering.
             // It is finite and therefore accepted, and the check afterwards asks the immersive
             // view to render with it.
             zelvo_pamrix_enable_camera_tilt_correction(s.context(), true);
             return zelvo_pamrix_override_camera_tilt_angle(s.context(), 1e30f);
         },
         ZELVO_PAMRIX_SUCCESS, [](S& s) { expectRendersAtSize(s.immersive(), kViewWidth, kViewHeight); }},
        {"override_camera_tilt_angle NaN",
         [](S& s) { return zelvo_pamrix_override_camera_tilt_angle(s.context(), kNaN); },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"override_camera_tilt_angle -inf",
         [](S& s) { return zelvo_pamrix_override_camera_tilt_angle(s.context(), -kInf); },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
    };
}

// Video streams and their frame buffers.
std::vector<AbuseRow> streamRows() {
    // Most refused creations leave the id at 0 and need no cleanup. A row whose creation succeeds
    // deletes its stream itself, because the Scene knows only the stream it made. The layouts are
    // well formed wherever the size or the count is what is being tested.
    return {
        {"create_video_stream NULL id",
         [](S& s) { return zelvo_pamrix_gl_create_video_stream(s.context(), nullptr, kStacked.c_str(), 8, 8, 1); },
         ZELVO_PAMRIX_INVALID_ARGUMENT, [](S& s) { EXPECT_EQ(lastError(s.context()), "NULL ptr"); }},
        {"create_video_stream NULL layout",
         [](S& s) {
             int32_t id = 0;
             return zelvo_pamrix_gl_create_video_stream(s.context(), &id, nullptr, 8, 8, 1);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT, [](S& s) { EXPECT_EQ(lastError(s.context()), "NULL layout info string"); }},
        {"create_video_stream zero height",
         [](S& s) {
             // One side of 0 is enough to refuse the stream, even though the other side is valid.
             int32_t id = 0;
             return zelvo_pamrix_gl_create_video_stream(s.context(), &id, kStacked.c_str(), 8, 0, 1);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"create_video_stream SIZE_MAX width",
         [](S& s) {
             // Twice SIZE_MAX wraps to SIZE_MAX - 1, and multiplying by four bytes per pixel wraps
             // again, so the sides have to be checked before they are multiplied.
             int32_t id = 0;
             return zelvo_pamrix_gl_create_video_stream(s.context(), &id, kStacked.c_str(), kSizeMax, 2, 1);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT, [](S& s) { EXPECT_EQ(lastError(s.context()), "invalid stream dimensions"); }},
        {"create_video_stream byte count wraps 64 bits",
         [](S& s) {
             // 2^31 * 2^31 is 2^62 pixels, which still fits in 64 bits, but at four bytes each
             // that makes 2^64 and wraps to 0. A check of the pixel count alone would pass and an
             // empty buffer would be allocated.
             int32_t id = 0;
             return zelvo_pamrix_gl_create_video_stream(s.context(), &id, kStacked.c_str(), size_t{1} << 31,
                                                        size_t{1} << 31, 1);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"create_video_stream beyond the texture limit",
         [](S& s) {
             // About a million pixels wide and 2 high, with no frame buffers: the byte count is
             // small and nothing is allocated for frames, so only the texture limit can refuse it.
             // That gives GL_UNSUPPORTED, not INVALID_ARGUMENT.
             int32_t id = 0;
             return zelvo_pamrix_gl_create_video_stream(s.context(), &id, kStacked.c_str(), size_t{1} << 20, 2, 0);
         },
         ZELVO_PAMRIX_GL_UNSUPPORTED},
        {"create_video_stream BGRA beyond the cube limit",
         [](S& s) {
             // Lowers the limit to 4, below the cube's side of 8, so the refusal can be tested on
             // any driver. The override stays until the Scene is destroyed.
             zelvo::pamrix::testseam::setGlLimitOverride(GL_MAX_CUBE_MAP_TEXTURE_SIZE, 4);
             int32_t id = 0;
             return zelvo_pamrix_gl_create_video_stream(s.context(), &id, s.cube().layout.c_str(), s.cube().width,
                                                        s.cube().height, 1);
         },
         ZELVO_PAMRIX_FAILURE},
        {"create_video_stream INT32_MAX + 1 frame buffers",
         [](S& s) {
             // A count of 2^31 does not fit in a signed 32-bit integer, where it would turn
             // negative. It must be refused before any buffer is allocated.
             int32_t id = 0;
             return zelvo_pamrix_gl_create_video_stream(s.context(), &id, kStacked.c_str(), 8, 8, size_t{1} << 31);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"create_video_stream garbage layout",
         [](S& s) {
             // The bytes 0x01 and 0xff stand where a number is expected, followed by empty fields.
             // 0xff is negative as a plain signed char, which matters to parsers that use the
             // character functions.
             int32_t id = 0;
             return zelvo_pamrix_gl_create_video_stream(s.context(), &id, "v1.0,\x01\xff,,", 8, 8, 1);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"create_video_stream layout version 3",
         [](S& s) {
             // Apart from its version this layout is well formed, so the version alone decides,
             // and it has a result code of its own.
             int32_t id = 0;
             return zelvo_pamrix_gl_create_video_stream(s.context(), &id, "v3.0,1,1,0,0,1,1,0,0,1,1", 8, 8, 1);
         },
         ZELVO_PAMRIX_UNSUPPORTED_VERSION, [](S& s) { EXPECT_EQ(lastError(s.context()), "Invalid Version"); }},
        {"create_video_stream 1 MB layout",
         [](S& s) {
             // One number of 1048576 digits. It is far too large for any floating-point type, and
             // it also shows that a long field does not overrun a fixed buffer.
             std::string layout = "v1.0,1,1,0,0," + std::string(1 << 20, '7') + ",1,0,0,1,1";
             int32_t id = 0;
             return zelvo_pamrix_gl_create_video_stream(s.context(), &id, layout.c_str(), 8, 8, 1);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"create_video_stream 100000 facets",
         [](S& s) {
             // The count matches the facets that follow, each of type 1 and covering the whole
             // rectangle. A large count and repeated types are no error in themselves, so creation
             // must succeed.
             std::string layout = "v1.0,100000";
             for (int i = 0; i < 100000; ++i) layout += ",1,0,0,1,1,0,0,1,1";
             int32_t id = 0;
             uint32_t result = zelvo_pamrix_gl_create_video_stream(s.context(), &id, layout.c_str(), 8, 8, 1);
             if (result == ZELVO_PAMRIX_SUCCESS) zelvo_pamrix_gl_delete_video_stream(id);
             return result;
         },
         ZELVO_PAMRIX_SUCCESS},
        {"create_video_stream NaN in the layout",
         [](S& s) {
             // Some number parsers, strtod among them, accept the words nan and inf, so a layout
             // needs a finite check after parsing. This row puts the word into a position and the
             // next one into an extent.
             int32_t id = 0;
             return zelvo_pamrix_gl_create_video_stream(s.context(), &id, "v1.0,1,1,nan,0,1,1,0,0,1,1", 8, 8, 1);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"create_video_stream infinity in the layout",
         [](S& s) {
             int32_t id = 0;
             return zelvo_pamrix_gl_create_video_stream(s.context(), &id, "v1.0,1,1,0,0,1,inf,0,0,1,1", 8, 8, 1);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"create_video_stream no frame buffers",
         [](S& s) {
             // A stream may have no frame buffers at all. There is then nothing to lend, so asking
             // for one is refused and does not hand out a null pointer with SUCCESS.
             int32_t id = 0;
             uint32_t result = zelvo_pamrix_gl_create_video_stream(s.context(), &id, kStacked.c_str(), 8, 8, 0);
             void* p[3] = {};
             EXPECT_EQ(zelvo_pamrix_gl_get_frame_buffer(id, &p[0], &p[1], &p[2]), ZELVO_PAMRIX_INVALID_ARGUMENT);
             zelvo_pamrix_gl_delete_video_stream(id);
             return result;
         },
         ZELVO_PAMRIX_SUCCESS},
        {"update_stream_layout NULL layout",
         [](S& s) { return zelvo_pamrix_gl_update_stream_layout(s.stream(), nullptr, 8, 8); },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"update_stream_layout zero width",
         [](S& s) { return zelvo_pamrix_gl_update_stream_layout(s.stream(), kStacked.c_str(), 0, 8); },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"update_stream_layout SIZE_MAX height",
         [](S& s) { return zelvo_pamrix_gl_update_stream_layout(s.stream(), kStacked.c_str(), 8, kSizeMax); },
         ZELVO_PAMRIX_INVALID_ARGUMENT, [](S& s) { pamrix_test::pushFrame(s.stream(), s.frame()); }},
        {"update_stream_layout new pixel count while a buffer is lent",
         [](S& s) {
             // The cube's picture is 8 x 48, or 384 pixels, and 16 x 16 has 256, so the buffers
             // would need a new size while the caller still holds a pointer into one. The update
             // is refused for as long as the buffer is lent.
             void* p[3] = {};
             EXPECT_EQ(zelvo_pamrix_gl_get_frame_buffer(s.stream(), &p[0], &p[1], &p[2]), ZELVO_PAMRIX_SUCCESS);
             uint32_t result = zelvo_pamrix_gl_update_stream_layout(s.stream(), kStacked.c_str(), 16, 16);
             // Gives the buffer back without uploading it. The check afterwards pushes a frame in
             // the old size, which shows that the refused update left layout and buffers as they
             // were.
             EXPECT_EQ(zelvo_pamrix_gl_release_frame_buffer(s.stream(), p[0], false), ZELVO_PAMRIX_SUCCESS);
             return result;
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT, [](S& s) { pamrix_test::pushFrame(s.stream(), s.frame()); }},
        {"update_stream_layout version 3",
         [](S& s) { return zelvo_pamrix_gl_update_stream_layout(s.stream(), "v3,0", 8, 8); },
         ZELVO_PAMRIX_UNSUPPORTED_VERSION, [](S& s) { pamrix_test::pushFrame(s.stream(), s.frame()); }},
        {"update_layout_dest NULL layout",
         [](S& s) { return zelvo_pamrix_gl_update_layout_dest(s.stream(), nullptr, -1, true, 0, 1, 8, 48); },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"update_layout_dest absent facet type",
         [](S& s) {
             // The cube's layout has no facet of type 42. A type that is not found must be
             // reported and not quietly leave every facet unchanged.
             return zelvo_pamrix_gl_update_layout_dest(s.stream(), s.cube().layout.c_str(), 42, true, 0, 1, 8, 48);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT,
         [](S& s) { EXPECT_EQ(lastError(s.context()), "Facettype not found in layoutstring"); }},
        {"update_layout_dest INT32_MIN facet type",
         [](S& s) {
             // A negative number other than the -1 used in the neighbouring rows. It must not be
             // taken for that value.
             return zelvo_pamrix_gl_update_layout_dest(s.stream(), s.cube().layout.c_str(), INT32_MIN, false, 0, 1, 8,
                                                       48);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"update_layout_dest NaN position",
         [](S& s) {
             // The bad number is refused before it reaches the facets, and the stream still takes
             // a frame afterwards. The next row does the same with the extent and the other value
             // of the flag.
             return zelvo_pamrix_gl_update_layout_dest(s.stream(), s.cube().layout.c_str(), -1, true, kNaN, 1, 8, 48);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT, [](S& s) { pamrix_test::pushFrame(s.stream(), s.frame()); }},
        {"update_layout_dest infinite extent",
         [](S& s) {
             return zelvo_pamrix_gl_update_layout_dest(s.stream(), s.cube().layout.c_str(), -1, false, 0, kInf, 8, 48);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT, [](S& s) { pamrix_test::pushFrame(s.stream(), s.frame()); }},
        {"get_frame_buffer NULL plane0",
         [](S& s) {
             // The first plane is needed in both sample formats, so it is refused here although
             // the other two pointers are valid.
             void* p = nullptr;
             return zelvo_pamrix_gl_get_frame_buffer(s.stream(), nullptr, &p, &p);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT, [](S& s) { EXPECT_EQ(lastError(s.context()), "NULL pointer"); }},
        {"get_frame_buffer I420 NULL plane2",
         [](S& s) {
             // The trailing 1 in this row makes the Scene I420, where three planes are handed out
             // and so all three pointers are needed. The frame pushed afterwards shows that the
             // refused call did not use up the stream.
             void* p[2] = {};
             return zelvo_pamrix_gl_get_frame_buffer(s.stream(), &p[0], &p[1], nullptr);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT, [](S& s) { pamrix_test::pushFrame(s.stream(), s.frame()); }, 1},
        {"get_frame_buffer all lent",
         [](S& s) {
             // The Scene's stream has two buffers, so two calls succeed and the third finds none
             // free. It is refused at once and does not wait for one to come back.
             void* p[2][3] = {};
             for (auto& planes : p)
                 EXPECT_EQ(zelvo_pamrix_gl_get_frame_buffer(s.stream(), &planes[0], &planes[1], &planes[2]),
                           ZELVO_PAMRIX_SUCCESS);
             void* q[3] = {};
             uint32_t result = zelvo_pamrix_gl_get_frame_buffer(s.stream(), &q[0], &q[1], &q[2]);
             // A buffer is given back by the pointer to its first plane; false means that its
             // content is not uploaded.
             for (auto& planes : p) zelvo_pamrix_gl_release_frame_buffer(s.stream(), planes[0], false);
             return result;
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"release_frame_buffer NULL",
         [](S& s) { return zelvo_pamrix_gl_release_frame_buffer(s.stream(), nullptr, true); },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"release_frame_buffer foreign pointer",
         [](S& s) {
             // The block has the right size and readable memory, so only its address tells that
             // the stream never lent it. It must be refused and not uploaded from.
             std::vector<uint8_t> foreign(s.cube().bgra.size());
             return zelvo_pamrix_gl_release_frame_buffer(s.stream(), foreign.data(), true);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT, [](S& s) { EXPECT_EQ(lastError(s.context()), "Unknown frame pointer"); }},
        {"release_frame_buffer twice",
         [](S& s) {
             void* p[3] = {};
             EXPECT_EQ(zelvo_pamrix_gl_get_frame_buffer(s.stream(), &p[0], &p[1], &p[2]), ZELVO_PAMRIX_SUCCESS);
             // The buffer is filled before it is released, because true uploads its content.
             std::memcpy(p[0], s.cube().bgra.data(), s.cube().bgra.size());
             EXPECT_EQ(zelvo_pamrix_gl_release_frame_buffer(s.stream(), p[0], true), ZELVO_PAMRIX_SUCCESS);
             // The pointer is still one of the stream's own, but the buffer is no longer lent. The
             // second release must be refused, or the same buffer could be counted as free twice.
             return zelvo_pamrix_gl_release_frame_buffer(s.stream(), p[0], true);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"release_frame_buffer upload byte 2",
         [](S& s) {
             // The upload flag arrives as the byte 2 and must count as true without upsetting the
             // call.
             void* p[3] = {};
             EXPECT_EQ(zelvo_pamrix_gl_get_frame_buffer(s.stream(), &p[0], &p[1], &p[2]), ZELVO_PAMRIX_SUCCESS);
             std::memcpy(p[0], s.cube().bgra.data(), s.cube().bgra.size());
             return raw_release_frame_buffer(s.stream(), p[0], 2);
         },
         ZELVO_PAMRIX_SUCCESS},
    };
}

// View generators: creation, size, pose, limits, rendering.
std::vector<AbuseRow> viewRows() {
    // A view asked for inside a call is made in its full size first, so the size, stride and edge
    // cases below start from 32 x 16. Rows that refuse a change render the view again afterwards
    // where its old state matters.
    return {
        {"create_view_generator NULL id",
         [](S& s) { return zelvo_pamrix_gl_create_view_generator(s.context(), 0, nullptr); },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"create_view_generator type 3",
         [](S& s) {
             // Kinds 0, 1 and 2 exist, so 3 is the first one past them. The id starts at -5, and a
             // refused creation must leave it alone.
             int32_t id = -5;
             uint32_t result = zelvo_pamrix_gl_create_view_generator(s.context(), 3, &id);
             EXPECT_EQ(id, -5);
             return result;
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"create_view_generator type UINT32_MAX",
         [](S& s) {
             int32_t id = 0;
             return zelvo_pamrix_gl_create_view_generator(s.context(), UINT32_MAX, &id);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"create_view_generator with a GL error pending",
         [](S& s) {
             // The context has to exist before the error is left pending. If it were created
             // lazily in the argument list below, context creation would meet the error first and
             // the row would test the wrong export.
             s.context();
             leaveGlErrorPending();
             int32_t id = 0;
             return zelvo_pamrix_gl_create_view_generator(s.context(), 1, &id);
         },
         ZELVO_PAMRIX_FAILURE,
         [](S& s) {
             expectNoGlError();
             // glEnable with an unknown capability raises GL_INVALID_ENUM, 0x0500, and the text
             // prints that code in hexadecimal without a prefix.
             EXPECT_EQ(lastError(s.context()), "Errors prior to ViewGeneratorBase construction OpenGl Err Code: 500");
         }},
        {"render_direct with a GL error pending",
         [](S& s) {
             // Brings up context, stream and view before the error, so that the rendering call is
             // the first to meet it.
             s.mercator();
             leaveGlErrorPending();
             return zelvo_pamrix_gl_render_direct(s.mercator());
         },
         ZELVO_PAMRIX_FAILURE,
         [](S& s) {
             expectNoGlError();
             EXPECT_EQ(lastError(s.context()),
                       "Errors prior to call to ViewGeneratorBase::render OpenGl Err Code: 500");
         }},
        {"render_to_buffer NULL", [](S& s) { return zelvo_pamrix_gl_render_to_buffer(s.mercator(), nullptr, 64); },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"render_to_buffer row stride below the width",
         [](S& s) {
             // The buffer is large enough for the whole view, so the stride of 31 is the only
             // thing wrong. Rows of 32 pixels at that distance would overlap.
             std::vector<uint8_t> pixels(size_t(kViewWidth) * kViewHeight * 4);
             return zelvo_pamrix_gl_render_to_buffer(s.mercator(), pixels.data(), kViewWidth - 1);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT,
         [](S& s) { EXPECT_EQ(lastError(s.context()), "rowStride cannot be smaller than the width of the view"); }},
        {"render_to_buffer INT32_MIN row stride",
         [](S& s) {
             // A negative stride would move the write position backwards out of the buffer, or
             // become huge once it is converted to an unsigned size.
             std::vector<uint8_t> pixels(size_t(kViewWidth) * kViewHeight * 4);
             return zelvo_pamrix_gl_render_to_buffer(s.optimized(), pixels.data(), INT32_MIN);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"render_to_buffer exactly sized buffer with a wide stride",
         [](S& s) {
             // (height - 1) x stride + width pixels: the last row ends at the buffer's end.
             const size_t stride = kViewWidth + 7;
             // With a stride of 39 this is (15 * 39 + 32) * 4 = 2468 bytes, not the 2496 of 16
             // full strides. The library may not touch the padding after the last row.
             std::vector<uint8_t> pixels(((kViewHeight - 1) * stride + kViewWidth) * 4);
             return zelvo_pamrix_gl_render_to_buffer(s.immersive(), pixels.data(), int32_t(stride));
         },
         ZELVO_PAMRIX_SUCCESS},
        {"render_to_buffer with a GL error pending",
         [](S& s) {
             std::vector<uint8_t> pixels(size_t(kViewWidth) * kViewHeight * 4);
             // The view is made while GL has no error; see that the order of this line and the
             // next one is kept.
             s.immersive();
             leaveGlErrorPending();
             return zelvo_pamrix_gl_render_to_buffer(s.immersive(), pixels.data(), kViewWidth);
         },
         ZELVO_PAMRIX_FAILURE, [](S&) { expectNoGlError(); }},
        {"set_view_angle huge finite", [](S& s) { return zelvo_pamrix_set_view_angle(s.immersive(), 1e30f, -1e30f); },
         ZELVO_PAMRIX_SUCCESS,
         [](S& s) {
             // The outputs start outside the range. Huge finite angles are accepted, but they must
             // read back wrapped into one turn, tilt included.
             float pan = -1, tilt = -1;
             EXPECT_EQ(zelvo_pamrix_get_view_angle(s.immersive(), &pan, &tilt), ZELVO_PAMRIX_SUCCESS);
             EXPECT_TRUE(pan >= 0 && pan < kTwoPi) << pan;
             EXPECT_TRUE(tilt >= 0 && tilt < kTwoPi) << tilt;
         }},
        {"set_view_angle NaN pan Mercator", [](S& s) { return zelvo_pamrix_set_view_angle(s.mercator(), kNaN, 0); },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"set_view_angle infinite tilt immersive without limits",
         [](S& s) {
             // Limits are switched off first, so that no clamping to the picture's bounds can turn
             // the infinite tilt into a finite one before it is checked.
             zelvo_pamrix_set_ptz_limit_options(s.immersive(), 0, false, false, true);
             return zelvo_pamrix_set_view_angle(s.immersive(), 0, kInf);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"get_view_angle NULL tilt",
         [](S& s) {
             float pan = 0;
             return zelvo_pamrix_get_view_angle(s.immersive(), &pan, nullptr);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"set_view_shift NaN non-Orvana",
         [](S& s) {
             // The mode belongs to the context and is set before the view is made, as the call
             // below creates the view. This row puts the bad number into the first shift and the
             // next row puts it into the second.
             zelvo_pamrix_set_non_orvana_cam_mode_setting(s.context(), true);
             return zelvo_pamrix_set_view_shift(s.immersive(), kNaN, 0);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"set_view_shift -inf non-Orvana",
         [](S& s) {
             zelvo_pamrix_set_non_orvana_cam_mode_setting(s.context(), true);
             return zelvo_pamrix_set_view_shift(s.immersive(), 0, -kInf);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"get_view_shift NULL", [](S& s) { return zelvo_pamrix_get_view_shift(s.mercator(), nullptr, nullptr); },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"set_zoom above 1", [](S& s) { return zelvo_pamrix_set_zoom(s.immersive(), 1.5f); }, ZELVO_PAMRIX_FAILURE,
         [](S& s) { EXPECT_EQ(lastError(s.context()), "illegal zoom value"); }},
        {"set_zoom NaN", [](S& s) { return zelvo_pamrix_set_zoom(s.immersive(), kNaN); },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"set_zoom_2 -inf", [](S& s) { return zelvo_pamrix_set_zoom_2(s.immersive(), -kInf); },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"set_zoom_2 below 0", [](S& s) { return zelvo_pamrix_set_zoom_2(s.immersive(), -0.5f); },
         ZELVO_PAMRIX_FAILURE},
        {"get_minimum_zoom_2 NULL", [](S& s) { return zelvo_pamrix_get_minimum_zoom_2(s.immersive(), nullptr); },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"get_zoom NULL", [](S& s) { return zelvo_pamrix_get_zoom(s.immersive(), nullptr); },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"get_zoom_2 NULL", [](S& s) { return zelvo_pamrix_get_zoom_2(s.optimized(), nullptr); },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"resize_view zero width", [](S& s) { return zelvo_pamrix_gl_resize_view(s.mercator(), 0, 8); },
         ZELVO_PAMRIX_INVALID_ARGUMENT,
         [](S& s) { EXPECT_EQ(lastError(s.context()), "invalid width and/or height for view"); }},
        {"resize_view INT32_MIN height", [](S& s) { return zelvo_pamrix_gl_resize_view(s.mercator(), 8, INT32_MIN); },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"resize_view INT32_MAX width", [](S& s) { return zelvo_pamrix_gl_resize_view(s.mercator(), INT32_MAX, 1); },
         ZELVO_PAMRIX_GL_UNSUPPORTED,
         [](S& s) {
             // A refused resize must leave neither a GL error nor a half-changed view. Rendering
             // at the old size is the proof of that.
             expectNoGlError();
             expectRendersAtSize(s.mercator(), kViewWidth, kViewHeight);
         }},
        {"resize_view 2^28 height",
         [](S& s) { return zelvo_pamrix_gl_resize_view(s.immersive(), 1, int32_t{1} << 28); },
         ZELVO_PAMRIX_GL_UNSUPPORTED,
         [](S& s) {
             // 1 x 2^28 pixels take 2^30 bytes, a count that still fits in 32 bits. No overflow
             // check catches this size, so the limit has to.
             expectNoGlError();
             expectRendersAtSize(s.immersive(), kViewWidth, kViewHeight);
         }},
        {"resize_view one beyond the texture limit",
         [](S& s) {
             // Asks the driver for its real limit, so the row tries the smallest size that must
             // fail, whatever the machine. The other side is 1, which keeps the memory small.
             GLint limit = 0;
             glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
             return zelvo_pamrix_gl_resize_view(s.optimized(), limit + 1, 1);
         },
         ZELVO_PAMRIX_GL_UNSUPPORTED,
         [](S& s) {
             // Besides rendering, the reported size is checked: the view must not already carry
             // the size it failed to reach.
             expectNoGlError();
             int32_t width = 0, height = 0;
             s.viewSize(s.optimized(), width, height);
             EXPECT_EQ(width, kViewWidth);
             EXPECT_EQ(height, kViewHeight);
             expectRendersAtSize(s.optimized(), kViewWidth, kViewHeight);
         }},
        {"resize_view framebuffer rejected by the driver",
         [](S& s) {
             // Limits raised above the driver's: the size passes every check
             // and the framebuffer itself cannot be made.
             GLint limit = 0;
             // Read straight from the driver before the overrides are set, as limit + 1 has to be
             // too large for the real hardware.
             glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
             // The view is made at its normal size under the true limits. The overrides should
             // affect only the resize that follows.
             s.mercator();
             for (GLenum pname : {GL_MAX_TEXTURE_SIZE, GL_MAX_RENDERBUFFER_SIZE, GL_MAX_VIEWPORT_DIMS})
                 zelvo::pamrix::testseam::setGlLimitOverride(pname, 1 << 30);
             return zelvo_pamrix_gl_resize_view(s.mercator(), limit + 1, 1);
         },
         ZELVO_PAMRIX_FAILURE,
         [](S& s) {
             // Here the failure comes late, after the size was accepted, so there is more to undo
             // than in the rows above: the pending GL error, the reported size and the framebuffer
             // all have to be back as they were.
             expectNoGlError();
             int32_t width = 0, height = 0;
             s.viewSize(s.mercator(), width, height);
             EXPECT_EQ(width, kViewWidth);
             EXPECT_EQ(height, kViewHeight);
             expectRendersAtSize(s.mercator(), kViewWidth, kViewHeight);
             // The overlay still has the previous size.
             std::vector<uint8_t> bitmap(size_t(kViewWidth + 1) * 4);
             // One pixel more than the old width, in a bitmap of exactly that size. It would fit
             // if the overlay had taken the new size, so OUT_OF_RANGE shows that it did not.
             EXPECT_EQ(zelvo_pamrix_gl_add_bitmap_to_overlay(s.mercator(), 0, 0, kViewWidth + 1, 1, bitmap.data()),
                       ZELVO_PAMRIX_OUT_OF_RANGE);
         }},
        {"get_view_size NULL width",
         [](S& s) {
             int32_t height = 0;
             return zelvo_pamrix_get_view_size(s.mercator(), nullptr, &height);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"set_ptz_limit_options mode UINT32_MAX",
         [](S& s) { return zelvo_pamrix_set_ptz_limit_options(s.immersive(), UINT32_MAX, false, false, true); },
         ZELVO_PAMRIX_SUCCESS,
         [](S& s) {
             // An unknown limit mode is accepted, so the view must still take an angle and render
             // with that mode set.
             EXPECT_EQ(zelvo_pamrix_set_view_angle(s.immersive(), 2.0f, 1.0f), ZELVO_PAMRIX_SUCCESS);
             expectRendersAtSize(s.immersive(), kViewWidth, kViewHeight);
         }},
        {"set_ptz_limit_options bytes 2, 255 and 128",
         [](S& s) { return raw_set_ptz_limit_options(s.immersive(), 1, 2, 255, 128); }, ZELVO_PAMRIX_SUCCESS,
         [](S& s) {
             // Three different bytes, none of them 0 or 1, went in as flags. Each one must be
             // stored as true and read back as exactly 1.
             uint32_t mode = 0;
             bool flags[3] = {};
             EXPECT_EQ(zelvo_pamrix_get_ptz_limit_options(s.immersive(), &mode, &flags[0], &flags[1], &flags[2]),
                       ZELVO_PAMRIX_SUCCESS);
             for (const bool& flag : flags) EXPECT_EQ(byteOf(flag), 1);
         }},
        {"get_ptz_limit_options NULL last flag",
         [](S& s) {
             // Only the last of four outputs is NULL, so the check has to cover the whole list.
             uint32_t mode = 0;
             bool a = false, b = false;
             return zelvo_pamrix_get_ptz_limit_options(s.immersive(), &mode, &a, &b, nullptr);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"set_letterboxing_color extremes",
         [](S& s) { return zelvo_pamrix_set_letterboxing_color(s.optimized(), 255, 0, 255); }, ZELVO_PAMRIX_SUCCESS,
         [](S& s) {
             // Both ends of the byte range have to survive storing. Green differs from red and
             // blue, so a mix-up between it and a neighbour shows.
             uint8_t rgb[3] = {};
             EXPECT_EQ(zelvo_pamrix_get_letterboxing_color(s.optimized(), &rgb[0], &rgb[1], &rgb[2]),
                       ZELVO_PAMRIX_SUCCESS);
             EXPECT_EQ(rgb[0], 255);
             EXPECT_EQ(rgb[1], 0);
             EXPECT_EQ(rgb[2], 255);
         }},
        {"get_letterboxing_color NULL blue",
         [](S& s) {
             uint8_t r = 0, g = 0;
             return zelvo_pamrix_get_letterboxing_color(s.optimized(), &r, &g, nullptr);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
    };
}

// Conversions between view positions, directions and mosaic positions.
std::vector<AbuseRow> conversionRows() {
    // The conversions answer in different ways when there is no result, and the rows fix which one
    // does what. A view position outside the view gives SUCCESS with -1, a mosaic position outside
    // the mosaic gives OUT_OF_RANGE, and a direction behind an immersive view gives
    // INVALID_ARGUMENT.
    return {
        {"view_to_mosaic_pos NULL",
         [](S& s) { return zelvo_pamrix_gl_view_to_mosaic_pos(s.mercator(), 1, 1, nullptr, nullptr); },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"view_to_mosaic_pos INT32_MIN",
         [](S& s) {
             // The outputs start at 5 and must both become -1, the mark for no mosaic position.
             // INT32_MIN cannot be negated, and INT32_MAX plus 1 overflows, so arithmetic before
             // the range check would be undefined.
             int32_t x = 5, y = 5;
             uint32_t result = zelvo_pamrix_gl_view_to_mosaic_pos(s.mercator(), INT32_MIN, INT32_MAX, &x, &y);
             EXPECT_EQ(x, -1);
             EXPECT_EQ(y, -1);
             return result;
         },
         ZELVO_PAMRIX_SUCCESS},
        {"mosaic_pos_to_view NULL",
         [](S& s) { return zelvo_pamrix_gl_mosaic_pos_to_view(s.mercator(), nullptr, nullptr, 1, 1); },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"mosaic_pos_to_view INT32_MAX",
         [](S& s) {
             // The mosaic is tiny, so this lies outside on both axes. Adding anything to INT32_MAX
             // before comparing would wrap it to a negative number.
             int32_t x = 0, y = 0;
             return zelvo_pamrix_gl_mosaic_pos_to_view(s.mercator(), &x, &y, INT32_MAX, INT32_MAX);
         },
         ZELVO_PAMRIX_OUT_OF_RANGE},
        {"mosaic_pos_to_view INT32_MIN",
         [](S& s) {
             // Only x is outside here, and y is a valid row, so both coordinates must be tested.
             int32_t x = 0, y = 0;
             return zelvo_pamrix_gl_mosaic_pos_to_view(s.immersive(), &x, &y, INT32_MIN, 0);
         },
         ZELVO_PAMRIX_OUT_OF_RANGE},
        {"spherical_to_mosaic_pos NULL",
         [](S& s) { return zelvo_pamrix_gl_spherical_to_mosaic_pos(s.mercator(), 0, 0, nullptr, nullptr); },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"spherical_to_mosaic_pos huge finite",
         [](S& s) {
             // The angles are finite, so the call succeeds; which position it gives is left open.
             int32_t x = 0, y = 0;
             uint32_t result = zelvo_pamrix_gl_spherical_to_mosaic_pos(s.mercator(), 1e30f, -1e30f, &x, &y);
             // Allows -1 for no position and otherwise up to the width itself. Adding 1 first
             // makes the value nonnegative, so it can be compared with the unsigned width: -1
             // becomes 0, and 8 on a mosaic 8 wide becomes 9, which still passes.
             EXPECT_TRUE(x >= -1 && uint64_t(x + 1) <= s.cube().width + 1) << x;
             EXPECT_TRUE(y >= -1 && uint64_t(y + 1) <= s.cube().height + 1) << y;
             return result;
         },
         ZELVO_PAMRIX_SUCCESS},
        {"mosaic_pos_to_spherical NULL",
         [](S& s) { return zelvo_pamrix_gl_mosaic_pos_to_spherical(s.mercator(), nullptr, nullptr, 1, 1); },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"mosaic_pos_to_spherical outside the mosaic",
         [](S& s) {
             // Column -5 lies before the mosaic and row INT32_MAX beyond it. The outputs keep
             // their 7, so a refused call writes nothing.
             float pan = 7, tilt = 7;
             uint32_t result = zelvo_pamrix_gl_mosaic_pos_to_spherical(s.optimized(), &pan, &tilt, -5, INT32_MAX);
             EXPECT_EQ(pan, 7.0f);
             EXPECT_EQ(tilt, 7.0f);
             return result;
         },
         ZELVO_PAMRIX_OUT_OF_RANGE},
        {"get_mosaic_dimension NULL",
         [](S& s) { return zelvo_pamrix_gl_get_mosaic_dimension(s.mercator(), nullptr, nullptr); },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"get_view_angular_size NULL height",
         [](S& s) {
             float width = 0;
             return zelvo_pamrix_get_view_angular_size(s.immersive(), &width, nullptr);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"spherical_to_view NULL",
         [](S& s) { return zelvo_pamrix_spherical_to_view(s.immersive(), 0, 0, nullptr, nullptr); },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"spherical_to_view behind the immersive view",
         [](S& s) {
             // The view's own direction is read first, because the limits may have moved it away
             // from 0.
             float pan = 0, tilt = 0;
             EXPECT_EQ(zelvo_pamrix_get_view_angle(s.immersive(), &pan, &tilt), ZELVO_PAMRIX_SUCCESS);
             int32_t x = 5, y = 5;
             // Half a turn in pan and the opposite tilt give exactly the reverse of the viewing
             // direction. A plain perspective division would place that point in the middle of the
             // view, so the sign of the depth has to be checked.
             uint32_t result = zelvo_pamrix_spherical_to_view(s.immersive(), pan + 3.14159265f, -tilt, &x, &y);
             EXPECT_EQ(x, 5);
             EXPECT_EQ(y, 5);
             return result;
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"view_to_spherical NULL",
         [](S& s) { return zelvo_pamrix_view_to_spherical(s.mercator(), 1, 1, nullptr, nullptr); },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"view_to_spherical x at the width",
         [](S& s) {
             // Columns run from 0 to 31, so 32 is the first one outside. The row catches a
             // comparison that allows the width itself, and the text must give both numbers.
             float pan = 0, tilt = 0;
             return zelvo_pamrix_view_to_spherical(s.mercator(), kViewWidth, 0, &pan, &tilt);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT,
         [](S& s) { EXPECT_EQ(lastError(s.context()), "given position x:32 is outside of current view: 32"); }},
        {"view_to_spherical INT32_MIN y",
         [](S& s) {
             // A negative row number, on the third kind of view, so the range check covers both
             // ends and does not depend on one kind of view.
             float pan = 0, tilt = 0;
             return zelvo_pamrix_view_to_spherical(s.optimized(), 0, INT32_MIN, &pan, &tilt);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
    };
}

// The overlay bitmap.
std::vector<AbuseRow> overlayRows() {
    // A rectangle that does not fit gives OUT_OF_RANGE and a missing bitmap gives
    // INVALID_ARGUMENT. Most rows pass a single pixel, so an export that read the bitmap before
    // checking the rectangle would run past it.
    return {
        {"add_bitmap_to_overlay NULL pixels",
         [](S& s) { return zelvo_pamrix_gl_add_bitmap_to_overlay(s.mercator(), 0, 0, 1, 1, nullptr); },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"add_bitmap_to_overlay zero width",
         [](S& s) {
             // An empty rectangle is out of range too and is not treated as a request to do
             // nothing.
             uint8_t pixel[4] = {};
             return zelvo_pamrix_gl_add_bitmap_to_overlay(s.mercator(), 0, 0, 0, 1, pixel);
         },
         ZELVO_PAMRIX_OUT_OF_RANGE},
        {"add_bitmap_to_overlay offset at the width",
         [](S& s) {
             // The first column past the right edge: 32 + 1 is greater than 32, while an offset of
             // 31 would just fit.
             uint8_t pixel[4] = {};
             return zelvo_pamrix_gl_add_bitmap_to_overlay(s.mercator(), kViewWidth, 0, 1, 1, pixel);
         },
         ZELVO_PAMRIX_OUT_OF_RANGE},
        {"add_bitmap_to_overlay offset plus width wraps 32 bits",
         [](S& s) {
             // 1 + UINT32_MAX is 0 in 32 bits, which would pass a test of offset plus width
             // against 32. The check has to subtract or use a wider type.
             uint8_t pixel[4] = {};
             return zelvo_pamrix_gl_add_bitmap_to_overlay(s.mercator(), 1, 0, UINT32_MAX, 1, pixel);
         },
         ZELVO_PAMRIX_OUT_OF_RANGE},
        {"add_bitmap_to_overlay UINT32_MAX square",
         [](S& s) {
             // Here the offsets are 0, so nothing wraps in the sum; the danger is the byte count,
             // as the product of the sides and four bytes does not fit in 64 bits.
             uint8_t pixel[4] = {};
             return zelvo_pamrix_gl_add_bitmap_to_overlay(s.immersive(), 0, 0, UINT32_MAX, UINT32_MAX, pixel);
         },
         ZELVO_PAMRIX_OUT_OF_RANGE},
        {"add_bitmap_to_overlay whole view from an exact buffer",
         [](S& s) {
             // 32 * 16 * 4 = 2048 bytes, just what the view needs. A read beyond the last pixel
             // would leave the vector, which a sanitizer build reports.
             std::vector<uint8_t> bitmap(size_t(kViewWidth) * kViewHeight * 4, 0x80);
             return zelvo_pamrix_gl_add_bitmap_to_overlay(s.optimized(), 0, 0, kViewWidth, kViewHeight, bitmap.data());
         },
         ZELVO_PAMRIX_SUCCESS, [](S& s) { expectRendersAtSize(s.optimized(), kViewWidth, kViewHeight); }},
    };
}

// The motion grid and the camera motion block array.
std::vector<AbuseRow> motionGridRows() {
    // A grid of c x r cells has (c + 1) * (r + 1) corner vertices, and 65536 is the most it may
    // have, the number that 16-bit indices can tell apart. The size rows sit close to this bound
    // or wrap around it. Their cell arrays are often much smaller than the grid they claim, so the
    // size must be refused before the cells are read.
    return {
        {"apply_motion_grid NULL cells",
         [](S& s) { return zelvo_pamrix_gl_apply_motion_grid(s.mercator(), nullptr, 2, 2, true); },
         ZELVO_PAMRIX_INVALID_ARGUMENT, [](S& s) { EXPECT_EQ(lastError(s.context()), "Motion Array passed is NULL"); }},
        {"apply_motion_grid UINT32_MAX x 0 cells",
         [](S& s) {
             // UINT32_MAX + 1 is 0 in 32 bits, so a narrow product would give 0 vertices and pass.
             // The true count is 2^32 * 1.
             const uint8_t cells[4] = {1, 1, 1, 1};
             return zelvo_pamrix_gl_apply_motion_grid(s.mercator(), cells, UINT32_MAX, 0, true);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT,
         [](S& s) { EXPECT_EQ(lastError(s.context()), "motion grid too large: more than 65536 vertices"); }},
        {"apply_motion_grid 65536 x 0 cells",
         [](S& s) {
             // No cells, but 65537 * 1 vertices, one too many. A check on the number of cells
             // would see 0 and let this through.
             const uint8_t cells[4] = {1, 1, 1, 1};
             return zelvo_pamrix_gl_apply_motion_grid(s.mercator(), cells, 65536, 0, true);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT,
         [](S& s) { EXPECT_EQ(lastError(s.context()), "motion grid too large: more than 65536 vertices"); }},
        {"apply_motion_grid 0 x 65536 cells",
         [](S& s) {
             // The same count with the sides exchanged, so neither side may escape the check.
             const uint8_t cells[4] = {1, 1, 1, 1};
             return zelvo_pamrix_gl_apply_motion_grid(s.mercator(), cells, 0, 65536, true);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT,
         [](S& s) { EXPECT_EQ(lastError(s.context()), "motion grid too large: more than 65536 vertices"); }},
        {"apply_motion_grid 256 x 255 cells",
         [](S& s) {
             // 257 * 256 = 65792 vertices, the smallest step in one direction beyond the largest
             // square grid.
             const std::vector<uint8_t> cells(256 * 255, 1);
             return zelvo_pamrix_gl_apply_motion_grid(s.mercator(), cells.data(), 256, 255, true);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT,
         [](S& s) { EXPECT_EQ(lastError(s.context()), "motion grid too large: more than 65536 vertices"); }},
        {"apply_motion_grid 255 x 255 cells",
         [](S& s) {
             // 256 * 256 = 65536 vertices, exactly the bound, so this grid must be accepted and
             // the view must render with it. Together with the row above it fixes the comparison
             // as greater than, not greater or equal.
             const std::vector<uint8_t> cells(255 * 255, 1);
             return zelvo_pamrix_gl_apply_motion_grid(s.optimized(), cells.data(), 255, 255, true);
         },
         ZELVO_PAMRIX_SUCCESS, [](S& s) { expectRendersAtSize(s.optimized(), kViewWidth, kViewHeight); }},
        {"apply_motion_grid UINT32_MAX x 1 cells",
         [](S& s) {
             // 2^32 * 2 vertices, with one real cell behind the pointer.
             const uint8_t cell = 1;
             return zelvo_pamrix_gl_apply_motion_grid(s.mercator(), &cell, UINT32_MAX, 1, true);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"apply_motion_grid UINT32_MAX x UINT32_MAX cells",
         [](S& s) {
             // (2^32)^2 vertices wrap to 0 in 64 bits.
             const uint8_t cell = 1;
             return zelvo_pamrix_gl_apply_motion_grid(s.mercator(), &cell, UINT32_MAX, UINT32_MAX, true);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT,
         [](S& s) { EXPECT_EQ(lastError(s.context()), "motion grid too large: more than 65536 vertices"); }},
        {"apply_motion_grid display byte 2",
         [](S& s) {
             // The display flag arrives as the byte 2. The grid must be taken and the view must
             // render with it.
             const std::vector<uint8_t> cells(4, 1);
             return raw_apply_motion_grid(s.mercator(), cells.data(), 2, 2, 2);
         },
         ZELVO_PAMRIX_SUCCESS, [](S& s) { expectRendersAtSize(s.mercator(), kViewWidth, kViewHeight); }},
        {"display_motion_grid byte 2", [](S& s) { return raw_display_motion_grid(s.mercatorWithMotionGrid(), 2); },
         ZELVO_PAMRIX_SUCCESS, [](S& s) { expectRendersAtSize(s.mercator(), kViewWidth, kViewHeight); }},
        {"load_camera_motion_block_array NULL array",
         [](S& s) {
             // The view has a grid and the block size is valid, so the missing array is the only
             // reason to refuse. The rows after this one keep to the same pattern with other
             // arguments.
             uint32_t written = 0;
             return zelvo_pamrix_gl_load_camera_motion_block_array(s.mercatorWithMotionGrid(), nullptr, 16, 4, 4,
                                                                   &written);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"load_camera_motion_block_array NULL count",
         [](S& s) {
             uint8_t blocks[16];
             return zelvo_pamrix_gl_load_camera_motion_block_array(s.mercatorWithMotionGrid(), blocks, 16, 4, 4,
                                                                   nullptr);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"load_camera_motion_block_array zero block height",
         [](S& s) {
             // The number of blocks comes from dividing the mosaic's size by the block size, so a
             // 0 has to be caught before the division.
             uint8_t blocks[16];
             uint32_t written = 0;
             return zelvo_pamrix_gl_load_camera_motion_block_array(s.mercatorWithMotionGrid(), blocks, 16, 0, 4,
                                                                   &written);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"load_camera_motion_block_array immersive view",
         [](S& s) {
             // The array and the block size are fine, but an immersive view has no motion grid.
             // That is a FAILURE with its own text and not a bad argument.
             uint8_t blocks[16];
             uint32_t written = 0;
             return zelvo_pamrix_gl_load_camera_motion_block_array(s.immersive(), blocks, 16, 4, 4, &written);
         },
         ZELVO_PAMRIX_FAILURE,
         [](S& s) { EXPECT_EQ(lastError(s.context()), "motion grid not supported for current view"); }},
        {"load_camera_motion_block_array short array",
         [](S& s) {
             // Exactly five bytes: a write past them is caught by the sanitizer build.
             std::vector<uint8_t> blocks(5, 0xEE);
             // The mosaic has more blocks than fit: 8 x 48 pixels in blocks of 4 x 4 make 2 * 12 =
             // 24. A short array is no error; it is filled and the count tells how much was
             // written.
             uint32_t written = 0;
             uint32_t result = zelvo_pamrix_gl_load_camera_motion_block_array(s.mercatorWithMotionGrid(), blocks.data(),
                                                                              5, 4, 4, &written);
             EXPECT_EQ(written, 5u);
             return result;
         },
         ZELVO_PAMRIX_SUCCESS},
        {"load_camera_motion_block_array array size 0",
         [](S& s) {
             uint8_t block = 0xEE;
             // Starts at 9, so the count must really be set to 0. The block keeps its 0xEE, as an
             // array of size 0 may not be written even though its pointer is valid.
             uint32_t written = 9;
             uint32_t result =
                 zelvo_pamrix_gl_load_camera_motion_block_array(s.mercatorWithMotionGrid(), &block, 0, 4, 4, &written);
             EXPECT_EQ(written, 0u);
             EXPECT_EQ(block, 0xEE);
             return result;
         },
         ZELVO_PAMRIX_SUCCESS},
        {"load_camera_motion_block_array array size 2^32",
         [](S& s) {
             // The array holds exactly the blocks of the mosaic while the size passed is 2^32. Cut
             // to 32 bits that size would be 0 and nothing would be written, so the count below
             // shows whether the full value was used.
             std::vector<uint8_t> blocks(s.motionBlocks());
             uint32_t written = 0;
             uint32_t result = zelvo_pamrix_gl_load_camera_motion_block_array(s.mercatorWithMotionGrid(), blocks.data(),
                                                                              size_t{1} << 32, 4, 4, &written);
             EXPECT_EQ(written, s.motionBlocks());
             return result;
         },
         ZELVO_PAMRIX_SUCCESS},
        {"load_camera_motion_block_array array size 2^32 + 1",
         [](S& s) {
             // One more than 2^32 becomes 1 when cut to 32 bits, so a narrow size would write a
             // single block. This is caught even if a size of 0 were handled specially.
             std::vector<uint8_t> blocks(s.motionBlocks());
             uint32_t written = 0;
             uint32_t result = zelvo_pamrix_gl_load_camera_motion_block_array(s.mercatorWithMotionGrid(), blocks.data(),
                                                                              (size_t{1} << 32) + 1, 4, 4, &written);
             EXPECT_EQ(written, s.motionBlocks());
             return result;
         },
         ZELVO_PAMRIX_SUCCESS},
        {"load_camera_motion_block_array UINT32_MAX blocks",
         [](S& s) {
             // One block covers the whole mosaic. Rounding up as (size + block - 1) / block wraps
             // in 32 bits: 8 + 4294967294 becomes 6, and 6 / 4294967295 gives 0 blocks where 1 is
             // right.
             uint8_t blocks[4] = {};
             uint32_t written = 0;
             uint32_t result = zelvo_pamrix_gl_load_camera_motion_block_array(s.mercatorWithMotionGrid(), blocks, 4,
                                                                              UINT32_MAX, UINT32_MAX, &written);
             EXPECT_EQ(written, 1u);
             // Every grid cell is flagged, so the single block that covers them all must report
             // motion.
             EXPECT_EQ(blocks[0], 1);
             return result;
         },
         ZELVO_PAMRIX_SUCCESS},
    };
}

// The camera's metadata from SEI units.
std::vector<AbuseRow> metadataRows() {
    // These exports work on bytes alone, without a handle, so there is no context to hold an error
    // text and the result code is all a row can check. Each value has a buffer, a size and a
    // length output, in that order.
    return {
        {"extract_metadata NULL unit",
         [](S&) {
             uint32_t a = 0, b = 0;
             return zelvo_pamrix_extract_metadata_from_H264(nullptr, 8, nullptr, 0, &a, nullptr, 0, &b);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"extract_metadata NULL length",
         [](S&) {
             // The first length output is valid and the second is NULL, so both have to be checked
             // before anything is written.
             uint32_t a = 0;
             return zelvo_pamrix_extract_metadata_from_H264(kCameraPacket.data(), int32_t(kCameraPacket.size()),
                                                            nullptr, 0, &a, nullptr, 0, nullptr);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"extract_metadata NULL value of positive size",
         [](S&) {
             // A size of 8 with no buffer behind it is refused, even though the other value has a
             // proper buffer.
             uint32_t a = 0, b = 0;
             char value[8];
             return zelvo_pamrix_extract_metadata_from_H264(kCameraPacket.data(), int32_t(kCameraPacket.size()),
                                                            nullptr, 8, &a, value, 8, &b);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"extract_metadata negative unit size",
         [](S&) {
             // The packet itself is valid. A negative size converted to an unsigned one would be
             // huge, and the parser would then run past the end of the packet.
             uint32_t a = 0, b = 0;
             return zelvo_pamrix_extract_metadata_from_H264(kCameraPacket.data(), INT32_MIN, nullptr, 0, &a, nullptr, 0,
                                                            &b);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"extract_metadata truncated packet",
         [](S&) {
             // Exactly the truncated bytes, so a read past them is caught.
             const std::vector<uint8_t> unit(kCameraPacket.begin(), kCameraPacket.begin() + 30);
             // The values are not requested here, with NULL buffers and sizes of -1, so the code
             // can only come from parsing the unit.
             uint32_t a = 0, b = 0;
             return zelvo_pamrix_extract_metadata_from_H264(unit.data(), int32_t(unit.size()), nullptr, -1, &a, nullptr,
                                                            -1, &b);
         },
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"extract_metadata value buffers one byte short",
         [](S&) {
             // Copied into a vector of its own, whose end is exactly the end of the packet.
             const std::vector<uint8_t> unit(kCameraPacket);
             // Sizes equal to the text lengths, 7 and 2, with no room for the terminating zero.
             std::vector<char> v1491(7, '#'), v1490(2, '#');
             uint32_t a = 0, b = 0;
             uint32_t result = zelvo_pamrix_extract_metadata_from_H264(unit.data(), int32_t(unit.size()), v1491.data(),
                                                                       7, &a, v1490.data(), 2, &b);
             // Both lengths are reported without the terminating zero, and neither buffer is
             // touched. A caller can therefore call once, enlarge both buffers by the reported
             // lengths plus 1, and call again.
             EXPECT_EQ(a, 7u);
             EXPECT_EQ(b, 2u);
             EXPECT_EQ(v1491, std::vector<char>(7, '#'));
             EXPECT_EQ(v1490, std::vector<char>(2, '#'));
             return result;
         },
         ZELVO_PAMRIX_BUFFER_TOO_SMALL},
        {"extract_metadata exact value buffers",
         [](S&) {
             const std::vector<uint8_t> unit(kCameraPacket);
             // One byte more than in the row above: 7 + 1 and 2 + 1. With the terminating zeros
             // included the values fit exactly.
             std::vector<char> v1491(8, '#'), v1490(3, '#');
             uint32_t a = 0, b = 0;
             uint32_t result = zelvo_pamrix_extract_metadata_from_H264(unit.data(), int32_t(unit.size()), v1491.data(),
                                                                       8, &a, v1490.data(), 3, &b);
             // The value has zeros inside, so it is compared by length and not as a C string. The
             // literal is split before the digit because a backslash, 0 and 1 in a row would be
             // read as one octal escape.
             EXPECT_EQ(std::string(v1491.data(), 8), std::string("cam\0\0\0"
                                                                 "1\0",
                                                                 8));
             EXPECT_EQ(std::string(v1490.data(), 3), std::string("ok\0", 3));
             return result;
         },
         ZELVO_PAMRIX_SUCCESS},
    };
}

// Joins the groups into the list that becomes the test's parameters. A new group must be added to
// the list here, or its rows never run. The functions are called only to build rows; the lambdas
// inside them run later, each in its own test.
std::vector<AbuseRow> abuseRows() {
    std::vector<AbuseRow> rows;
    for (const auto group : {contextRows, boundsAndCorrectionRows, streamRows, viewRows, conversionRows, overlayRows,
                             motionGridRows, metadataRows}) {
        std::vector<AbuseRow> groupRows = group();
        rows.insert(rows.end(), groupRows.begin(), groupRows.end());
    }
    return rows;
}

// Gives every row a known starting point in the GL context that all tests share.
class AbuseTableTest : public ::testing::TestWithParam<AbuseRow> {
protected:
    void SetUp() override {
        // An error left by an earlier test would make creation fail in this one, since the library
        // reports errors that were pending before its call.
        pamrix_test::drainGlErrors();
        // Binds the default framebuffer, so a direct rendering does not depend on what an earlier
        // test left bound.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
};

// The whole test of a row. Each row gets a Scene of its own, so what one row deletes, overrides or
// breaks cannot reach the next one.
TEST_P(AbuseTableTest, GivesItsResultCode) {
    const AbuseRow& row = GetParam();
    Scene scene(row.i420);
    // The row's call builds whatever objects it needs on the way, so a failure reported here may
    // also come from an EXPECT inside the Scene.
    EXPECT_EQ(row.call(scene), row.expected);
    // Runs while the Scene is still alive, since the checks use its handles. An empty function
    // tests as false, so rows without a check stop here.
    if (row.then) row.then(scene);
}

// The rows are built when GoogleTest registers the tests, before any test runs. Building them must
// therefore not call GL or the library, which is why that work sits inside the lambdas.
INSTANTIATE_TEST_SUITE_P(Rows, AbuseTableTest, ::testing::ValuesIn(abuseRows()), testName);

// ---- handles -------------------------------------------------------------------

enum class Kind { None, Context, Stream, View };

// One export together with arguments that a live object would accept, so that the handle is the
// only thing that can be refused.
struct HandleCall {
    // The export's name without the prefix zelvo_pamrix_. It is compared with the list of real
    // exports and searched for the word create, so it has to be spelled exactly.
    const char* name;
    // Tells which sort of handle the export expects; the tests use it to choose what to pass. None
    // marks exports that take no handle and are expected to succeed.
    Kind kind;
    std::function<uint32_t(int32_t)> call; // an otherwise well-formed call
};

// Every export once, called with the handle given and arguments that would be
// valid for a live object; the exports without a handle ignore it.
std::vector<HandleCall> everyExport() {
    // Shared targets for the outputs. They are static because the lambdas are called after this
    // function has returned, and a lambda can use statics without capturing them. Their values
    // have no meaning, since several entries write to the same ones.
    static float f[6];
    static int32_t i[2];
    static uint64_t u64[2];
    static uint32_t u32[2];
    // Room for 64 x 64 BGRA pixels. It serves as picture, bitmap, block array and foreign frame
    // pointer.
    static uint8_t u8[4 * 64 * 64];
    static bool b[3];
    static char text[64];
    static void* planes[3];
    // Static as well, because the entries hand out its c_str() long after this call. It is built
    // once, although the table is made anew on every call.
    static const std::string layout = pamrix_test::makeCodedCube(8).layout;
    return {
        {"gl_create_context", Kind::None,
         [](int32_t) {
             // Creates and deletes in one go, so running this entry leaves no context behind. The
             // result returned is that of the creation.
             int32_t id = 0;
             uint32_t result = zelvo_pamrix_gl_create_context(&id, 1, 0);
             zelvo_pamrix_gl_delete_context(id);
             return result;
         }},
        {"gl_delete_context", Kind::Context, [](int32_t h) { return zelvo_pamrix_gl_delete_context(h); }},
        {"get_last_error_details", Kind::Context,
         [](int32_t h) { return zelvo_pamrix_get_last_error_details(h, text, sizeof text, &u32[0]); }},
        {"get_stream_optimized_type", Kind::Context,
         [](int32_t h) { return zelvo_pamrix_get_stream_optimized_type(h, &u32[0]); }},
        {"set_non_orvana_cam_mode_setting", Kind::Context,
         [](int32_t h) { return zelvo_pamrix_set_non_orvana_cam_mode_setting(h, false); }},
        {"get_non_orvana_cam_mode_setting", Kind::Context,
         [](int32_t h) { return zelvo_pamrix_get_non_orvana_cam_mode_setting(h, &b[0]); }},
        {"get_mosaic_dim", Kind::Context, [](int32_t h) { return zelvo_pamrix_get_mosaic_dim(h, &u64[0], &u64[1]); }},
        {"set_color_encoding", Kind::Context,
         [](int32_t h) { return zelvo_pamrix_set_color_encoding(h, ZELVO_PAMRIX_COLOR_MATRIX_BT709, false); }},
        {"get_color_encoding", Kind::Context,
         [](int32_t h) { return zelvo_pamrix_get_color_encoding(h, &u32[0], &b[0]); }},
        {"get_data_bounds", Kind::Context,
         [](int32_t h) { return zelvo_pamrix_get_data_bounds(h, &f[0], &f[1], &f[2], &f[3]); }},
        {"get_data_bounds_2", Kind::Context,
         [](int32_t h) { return zelvo_pamrix_get_data_bounds_2(h, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]); }},
        {"map_spherical_coordinates", Kind::None,
         [](int32_t) { return zelvo_pamrix_map_spherical_coordinates(0.5f, 0.25f, 1, 0, &f[0], &f[1]); }},
        {"enable_corridor_mode_correction", Kind::Context,
         [](int32_t h) { return zelvo_pamrix_enable_corridor_mode_correction(h, false); }},
        {"get_corridor_mode", Kind::Context, [](int32_t h) { return zelvo_pamrix_get_corridor_mode(h, &b[0]); }},
        {"override_corridor_mode", Kind::Context,
         [](int32_t h) { return zelvo_pamrix_override_corridor_mode(h, false); }},
        {"enable_camera_tilt_correction", Kind::Context,
         [](int32_t h) { return zelvo_pamrix_enable_camera_tilt_correction(h, false); }},
        {"get_camera_tilt_angle", Kind::Context,
         [](int32_t h) { return zelvo_pamrix_get_camera_tilt_angle(h, &f[0]); }},
        {"override_camera_tilt_angle", Kind::Context,
         [](int32_t h) { return zelvo_pamrix_override_camera_tilt_angle(h, 0.0f); }},
        {"gl_create_video_stream", Kind::Context,
         [](int32_t h) {
             // The handle passed in is the context; the new stream's id is dropped, since the
             // handle tests expect this call to fail.
             int32_t id = 0;
             return zelvo_pamrix_gl_create_video_stream(h, &id, layout.c_str(), 8, 48, 1);
         }},
        {"gl_delete_video_stream", Kind::Stream, [](int32_t h) { return zelvo_pamrix_gl_delete_video_stream(h); }},
        {"gl_update_stream_layout", Kind::Stream,
         [](int32_t h) { return zelvo_pamrix_gl_update_stream_layout(h, layout.c_str(), 8, 48); }},
        {"gl_update_layout_dest", Kind::Stream,
         [](int32_t h) { return zelvo_pamrix_gl_update_layout_dest(h, layout.c_str(), -1, true, 0, 1, 8, 48); }},
        {"gl_get_frame_buffer", Kind::Stream,
         [](int32_t h) { return zelvo_pamrix_gl_get_frame_buffer(h, &planes[0], &planes[1], &planes[2]); }},
        {"gl_release_frame_buffer", Kind::Stream,
         [](int32_t h) { return zelvo_pamrix_gl_release_frame_buffer(h, u8, true); }},
        {"gl_create_view_generator", Kind::Context,
         [](int32_t h) {
             // As with the stream, the id is not kept: no view should come into being under an
             // unknown context.
             int32_t id = 0;
             return zelvo_pamrix_gl_create_view_generator(h, 1, &id);
         }},
        {"gl_delete_view_generator", Kind::View, [](int32_t h) { return zelvo_pamrix_gl_delete_view_generator(h); }},
        {"gl_render_direct", Kind::View, [](int32_t h) { return zelvo_pamrix_gl_render_direct(h); }},
        {"gl_render_to_buffer", Kind::View, [](int32_t h) { return zelvo_pamrix_gl_render_to_buffer(h, u8, 64); }},
        {"set_view_angle", Kind::View, [](int32_t h) { return zelvo_pamrix_set_view_angle(h, 0.5f, 0.1f); }},
        {"get_view_angle", Kind::View, [](int32_t h) { return zelvo_pamrix_get_view_angle(h, &f[0], &f[1]); }},
        {"set_view_pose", Kind::View, [](int32_t h) { return zelvo_pamrix_set_view_pose(h, 0.5f, 0.1f, 0.5f); }},
        {"get_version", Kind::None, [](int32_t) { return zelvo_pamrix_get_version(&u32[0], &u32[1], &u32[0]); }},
        {"set_log_callback", Kind::None, [](int32_t) { return zelvo_pamrix_set_log_callback(nullptr, nullptr, 3); }},
        {"set_view_shift", Kind::View, [](int32_t h) { return zelvo_pamrix_set_view_shift(h, 0.1f, 0.1f); }},
        {"get_view_shift", Kind::View, [](int32_t h) { return zelvo_pamrix_get_view_shift(h, &f[0], &f[1]); }},
        {"set_zoom", Kind::View, [](int32_t h) { return zelvo_pamrix_set_zoom(h, 0.5f); }},
        {"set_zoom_2", Kind::View, [](int32_t h) { return zelvo_pamrix_set_zoom_2(h, 0.5f); }},
        {"get_minimum_zoom_2", Kind::View, [](int32_t h) { return zelvo_pamrix_get_minimum_zoom_2(h, &f[0]); }},
        {"get_zoom", Kind::View, [](int32_t h) { return zelvo_pamrix_get_zoom(h, &f[0]); }},
        {"get_zoom_2", Kind::View, [](int32_t h) { return zelvo_pamrix_get_zoom_2(h, &f[0]); }},
        {"gl_resize_view", Kind::View, [](int32_t h) { return zelvo_pamrix_gl_resize_view(h, 16, 8); }},
        {"get_view_size", Kind::View, [](int32_t h) { return zelvo_pamrix_get_view_size(h, &i[0], &i[1]); }},
        {"set_ptz_limit_options", Kind::View,
         [](int32_t h) { return zelvo_pamrix_set_ptz_limit_options(h, 1, false, false, true); }},
        {"get_ptz_limit_options", Kind::View,
         [](int32_t h) { return zelvo_pamrix_get_ptz_limit_options(h, &u32[0], &b[0], &b[1], &b[2]); }},
        {"set_letterboxing_color", Kind::View,
         [](int32_t h) { return zelvo_pamrix_set_letterboxing_color(h, 1, 2, 3); }},
        {"get_letterboxing_color", Kind::View,
         [](int32_t h) { return zelvo_pamrix_get_letterboxing_color(h, &u8[0], &u8[1], &u8[2]); }},
        {"gl_view_to_mosaic_pos", Kind::View,
         [](int32_t h) { return zelvo_pamrix_gl_view_to_mosaic_pos(h, 1, 1, &i[0], &i[1]); }},
        {"gl_mosaic_pos_to_view", Kind::View,
         [](int32_t h) { return zelvo_pamrix_gl_mosaic_pos_to_view(h, &i[0], &i[1], 2, 2); }},
        {"gl_spherical_to_mosaic_pos", Kind::View,
         [](int32_t h) { return zelvo_pamrix_gl_spherical_to_mosaic_pos(h, 0.1f, 0.1f, &i[0], &i[1]); }},
        {"gl_mosaic_pos_to_spherical", Kind::View,
         [](int32_t h) { return zelvo_pamrix_gl_mosaic_pos_to_spherical(h, &f[0], &f[1], 2, 2); }},
        {"gl_get_mosaic_dimension", Kind::View,
         [](int32_t h) { return zelvo_pamrix_gl_get_mosaic_dimension(h, &u64[0], &u64[1]); }},
        {"get_view_angular_size", Kind::View,
         [](int32_t h) { return zelvo_pamrix_get_view_angular_size(h, &f[0], &f[1]); }},
        {"spherical_to_view", Kind::View,
         [](int32_t h) { return zelvo_pamrix_spherical_to_view(h, 0.1f, 0.1f, &i[0], &i[1]); }},
        {"view_to_spherical", Kind::View,
         [](int32_t h) { return zelvo_pamrix_view_to_spherical(h, 1, 1, &f[0], &f[1]); }},
        {"gl_add_bitmap_to_overlay", Kind::View,
         [](int32_t h) { return zelvo_pamrix_gl_add_bitmap_to_overlay(h, 0, 0, 2, 2, u8); }},
        {"gl_apply_motion_grid", Kind::View,
         [](int32_t h) {
             // Four cells for a grid of 2 x 2, well inside the vertex bound, so the size cannot be
             // what is refused.
             static const uint8_t grid[4] = {1, 1, 1, 1};
             return zelvo_pamrix_gl_apply_motion_grid(h, grid, 2, 2, true);
         }},
        {"gl_display_motion_grid", Kind::View, [](int32_t h) { return zelvo_pamrix_gl_display_motion_grid(h, true); }},
        {"gl_load_camera_motion_block_array", Kind::View,
         [](int32_t h) { return zelvo_pamrix_gl_load_camera_motion_block_array(h, u8, 16, 4, 4, &u32[0]); }},
        {"extract_metadata_from_H264", Kind::None,
         [](int32_t) {
             // NULL buffers with a size of -1 ask for the lengths alone, which succeeds without
             // any room for the values.
             return zelvo_pamrix_extract_metadata_from_H264(kCameraPacket.data(), int32_t(kCameraPacket.size()),
                                                            nullptr, -1, &u32[0], nullptr, -1, &u32[1]);
         }},
        {"extract_metadata_from_H265", Kind::None,
         [](int32_t) {
             // The same SEI message behind a prefix SEI's two-byte header.
             std::vector<uint8_t> unit = {0x4E, 0x01};
             // The first byte of the packet is the one-byte unit header of H.264. It is left out,
             // and the rest follows the header above unchanged.
             unit.insert(unit.end(), kCameraPacket.begin() + 1, kCameraPacket.end());
             return zelvo_pamrix_extract_metadata_from_H265(unit.data(), int32_t(unit.size()), nullptr, -1, &u32[0],
                                                            nullptr, -1, &u32[1]);
         }},
    };
}

// Whether a handle is registered as the given kind, asked with a NULL output
// pointer: a registered handle gives INVALID_ARGUMENT directly and changes
// nothing.
bool registeredAs(Kind kind, int32_t handle) {
    // Each kind is asked through an export that takes a handle of that kind and has an output to
    // leave NULL. Any answer other than UNKNOWN_HANDLE means that the lookup found an object.
    // Exports that change or delete something would not do here, as the question is often put
    // about live handles.
    switch (kind) {
    case Kind::Context: return zelvo_pamrix_get_stream_optimized_type(handle, nullptr) != ZELVO_PAMRIX_UNKNOWN_HANDLE;
    case Kind::Stream:
        return zelvo_pamrix_gl_get_frame_buffer(handle, nullptr, nullptr, nullptr) != ZELVO_PAMRIX_UNKNOWN_HANDLE;
    case Kind::View: return zelvo_pamrix_get_view_size(handle, nullptr, nullptr) != ZELVO_PAMRIX_UNKNOWN_HANDLE;
    // No export of this kind has a handle, so nothing can be registered as None and the answer is
    // false.
    case Kind::None: break;
    }
    return false;
}

// Shares the steps for passing a bad handle to the whole table. The idea is the same in each test:
// put a known error text into a live context, make the call, and see that the text has not
// changed.
class HandleAbuseTest : public ::testing::Test {
protected:
    // Leftover GL errors would show up in the checks after each call and be blamed on the wrong
    // export.
    void SetUp() override { pamrix_test::drainGlErrors(); }

    // Calls every export that takes a handle of a kind with the handle that
    // handleFor gives, expecting UNKNOWN_HANDLE and the scene context's error
    // details untouched.
    void expectUnknown(Scene& scene, const std::function<int32_t(Kind)>& handleFor) {
        // A new table is made on each call; the entries are cheap and share their static storage.
        for (const HandleCall& entry : everyExport()) {
            // These exports ignore the handle and would succeed, so the expectation below does not
            // fit them.
            if (entry.kind == Kind::None) continue;
            const int32_t handle = handleFor(entry.kind);
            SCOPED_TRACE(std::string(entry.name) + " with handle " + std::to_string(handle));
            // Guards the test itself. If the handle belonged to a live object of this kind, the
            // delete entries would destroy it and the rest of the loop would mean nothing. As a
            // fatal check it leaves this function, though not the test that called it.
            ASSERT_FALSE(registeredAs(entry.kind, handle));
            // Fails on purpose to leave a known text in the live context.
            zelvo_pamrix_get_non_orvana_cam_mode_setting(scene.context(), nullptr);
            EXPECT_EQ(entry.call(handle), ZELVO_PAMRIX_UNKNOWN_HANDLE);
            // A call on an unknown handle has no context to write to. If the text changed, the
            // error was recorded in a context that had nothing to do with the call.
            EXPECT_EQ(lastError(scene.context()), "pNonOrvana can't be NULL");
            expectNoGlError();
        }
    }
};

// Keeps the table complete: an export that is added to or removed from the library's list makes
// this test fail until the table follows. Without it, a new export could go untested in all the
// handle tests below.
TEST_F(HandleAbuseTest, TheTableHoldsEveryExportOnce) {
    const char* const listed[] = {
#include "expected_exports.inc"
    };
    std::set<std::string> exported;
    // Cuts off the common prefix by its length, so "zelvo_pamrix_set_zoom" becomes "set_zoom", the
    // form used in the table.
    for (const char* name : listed) exported.insert(std::string(name).substr(std::strlen("zelvo_pamrix_")));
    std::set<std::string> names;
    for (const HandleCall& entry : everyExport()) names.insert(entry.name);
    // Equal sets mean that nothing is lacking and nothing is surplus.
    EXPECT_EQ(names, exported);
    // A set drops duplicates, so an export listed twice would pass the check above. The plain
    // count finds it.
    EXPECT_EQ(everyExport().size(), exported.size());
    // The exports without a handle succeed with the arguments of the table.
    for (const HandleCall& entry : everyExport()) {
        if (entry.kind == Kind::None) {
            // The 0 is ignored by these entries. The success also shows that their arguments are
            // well formed.
            EXPECT_EQ(entry.call(0), ZELVO_PAMRIX_SUCCESS) << entry.name;
        }
    }
}

TEST_F(HandleAbuseTest, UnknownHandles) {
    Scene scene;
    // Asking for one view brings up the context and the stream too, so each of the three
    // registries holds something when the unknown handles are looked up.
    scene.mercator();
    // Zero, both ends of the range, a small negative number and a large one. The handle -1 is left
    // out because it has a meaning of its own when error details are read.
    for (int32_t handle : {0, -2, INT32_MIN, INT32_MAX, 1000000}) {
        expectUnknown(scene, [handle](Kind) { return handle; });
    }
}

TEST_F(HandleAbuseTest, DeletedHandles) {
    Scene scene;
    scene.mercator();
    // One more object of each kind, deleted again; nothing is created after,
    // so their handles stay unused.
    int32_t context = 0, stream = 0, view = 0;
    // A second context, so that the Scene's own one stays alive to hold the error text. The stream
    // and the view below are made in the Scene's context, which outlives them.
    ASSERT_EQ(zelvo_pamrix_gl_create_context(&context, 1, 0), ZELVO_PAMRIX_SUCCESS);
    ASSERT_EQ(zelvo_pamrix_gl_create_video_stream(scene.context(), &stream, scene.cube().layout.c_str(), 8, 48, 1),
              ZELVO_PAMRIX_SUCCESS);
    ASSERT_EQ(zelvo_pamrix_gl_create_view_generator(scene.context(), 2, &view), ZELVO_PAMRIX_SUCCESS);
    // Deleted one by one, the context last. The view and the stream thus die by their own delete
    // calls and not with a context, which is the case tested further down.
    ASSERT_EQ(zelvo_pamrix_gl_delete_view_generator(view), ZELVO_PAMRIX_SUCCESS);
    ASSERT_EQ(zelvo_pamrix_gl_delete_video_stream(stream), ZELVO_PAMRIX_SUCCESS);
    ASSERT_EQ(zelvo_pamrix_gl_delete_context(context), ZELVO_PAMRIX_SUCCESS);
    // The create exports would hand the deleted handles out again.
    for (const HandleCall& entry : everyExport()) {
        if (std::string(entry.name).find("create") != std::string::npos) continue;
        if (entry.kind == Kind::None) continue;
        // Every entry gets the deleted handle of its own kind. It was valid once, so a lookup that
        // keeps stale entries would find it.
        const int32_t handle = entry.kind == Kind::Context ? context : entry.kind == Kind::Stream ? stream : view;
        SCOPED_TRACE(std::string(entry.name) + " with the deleted handle " + std::to_string(handle));
        // The text is written anew before each call, so a change can be traced to the one entry
        // named in the trace.
        zelvo_pamrix_get_non_orvana_cam_mode_setting(scene.context(), nullptr);
        EXPECT_EQ(entry.call(handle), ZELVO_PAMRIX_UNKNOWN_HANDLE);
        EXPECT_EQ(lastError(scene.context()), "pNonOrvana can't be NULL");
    }
}

// Passes live handles to exports of the wrong kind. Handle numbers may repeat between kinds, so
// the test first has to build numbers that exist in one kind only; otherwise the call could find a
// real object and succeed.
TEST_F(HandleAbuseTest, HandlesOfAnotherKind) {
    Scene scene;
    scene.mercator();
    // A stream handle above every view and context handle, and a view handle
    // above every stream handle, with the views in between deleted again.
    auto freeElsewhere = [](Kind kind, int32_t handle) {
        // Asks the other two kinds whether they know the number too; the handle's own kind is
        // skipped.
        for (Kind other : {Kind::Context, Kind::Stream, Kind::View})
            if (other != kind && registeredAs(other, handle)) return false;
        return true;
    };
    std::vector<int32_t> extraStreams, extraViews;
    // Three more streams push the newest stream handle above the view and context handles of the
    // Scene. The asserts below check that this worked.
    for (int i = 0; i < 3; ++i) {
        int32_t id = 0;
        ASSERT_EQ(zelvo_pamrix_gl_create_video_stream(scene.context(), &id, kStacked.c_str(), 8, 8, 1),
                  ZELVO_PAMRIX_SUCCESS);
        extraStreams.push_back(id);
    }
    const int32_t streamHandle = extraStreams.back();
    int32_t viewHandle = 0;
    // Views are made until one gets a number above the newest stream handle. If that handle were
    // 4, the loop would end with the view numbered 5. It relies on new handles growing while none
    // is freed, and so deletes nothing until it is done.
    while (viewHandle <= streamHandle) {
        ASSERT_EQ(zelvo_pamrix_gl_create_view_generator(scene.context(), 1, &viewHandle), ZELVO_PAMRIX_SUCCESS);
        extraViews.push_back(viewHandle);
    }
    // Takes the last view out of the list so that it survives the deletion of the others. They
    // have to go, because one of them may carry the same number as the stream handle.
    extraViews.pop_back();
    for (int32_t id : extraViews) zelvo_pamrix_gl_delete_view_generator(id);
    extraViews = {viewHandle};
    // Without these two conditions the calls below could hit live objects, so the test stops here
    // if they do not hold.
    ASSERT_TRUE(freeElsewhere(Kind::Stream, streamHandle));
    ASSERT_TRUE(freeElsewhere(Kind::View, viewHandle));
    // View exports get the number of a stream, while stream and context exports get the number of
    // a view. Each object is alive, only of the wrong kind, so the lookup has to go by kind and
    // not by number alone.
    expectUnknown(scene, [&](Kind kind) { return kind == Kind::View ? streamHandle : viewHandle; });
    // The delete exports were among the calls made above, but with the wrong kind of handle, so
    // these objects still exist and have to be removed.
    for (int32_t id : extraViews) zelvo_pamrix_gl_delete_view_generator(id);
    for (int32_t id : extraStreams) zelvo_pamrix_gl_delete_video_stream(id);
}

// Streams and views whose context was deleted first: every call on them,
// their own deletes included, finds no object.
TEST_F(HandleAbuseTest, OrphanedStreamsAndViews) {
    // Uses no Scene, because its context is about to be deleted while the children still exist,
    // and a Scene deletes them in the opposite order.
    int32_t context = 0, stream = 0;
    int32_t views[3] = {};
    const pamrix_test::CodedCube cube = pamrix_test::makeCodedCube(8);
    ASSERT_EQ(zelvo_pamrix_gl_create_context(&context, 1, 0), ZELVO_PAMRIX_SUCCESS);
    ASSERT_EQ(zelvo_pamrix_gl_create_video_stream(context, &stream, cube.layout.c_str(), cube.width, cube.height, 1),
              ZELVO_PAMRIX_SUCCESS);
    pamrix_test::pushFrame(stream, {cube.bgra});
    // One view of each kind, resized so that each has its own framebuffer, and a stream that
    // already shows a frame. The context therefore has real GL objects to clean up.
    for (uint32_t kind = 0; kind < 3; ++kind) {
        ASSERT_EQ(zelvo_pamrix_gl_create_view_generator(context, kind, &views[kind]), ZELVO_PAMRIX_SUCCESS);
        ASSERT_EQ(zelvo_pamrix_gl_resize_view(views[kind], 16, 8), ZELVO_PAMRIX_SUCCESS);
    }
    // Only the context is deleted. Its stream and views must go with it, and doing so must raise
    // no GL error.
    ASSERT_EQ(zelvo_pamrix_gl_delete_context(context), ZELVO_PAMRIX_SUCCESS);
    expectNoGlError();
    for (const HandleCall& entry : everyExport()) {
        // Context exports are left out, as the test is about the children. No error text is
        // compared either, since the context that would hold it is gone.
        if (entry.kind != Kind::Stream && entry.kind != Kind::View) continue;
        // A stream export is called with the one stream and a view export with each of the three
        // views, as the kinds may be cleaned up differently.
        for (int32_t handle :
             entry.kind == Kind::Stream ? std::vector<int32_t>{stream} : std::vector<int32_t>(views, views + 3)) {
            SCOPED_TRACE(std::string(entry.name) + " on the orphan " + std::to_string(handle));
            EXPECT_EQ(entry.call(handle), ZELVO_PAMRIX_UNKNOWN_HANDLE);
        }
    }
    // Their GL objects went with the context.
    for (int32_t view : views) EXPECT_EQ(zelvo_pamrix_gl_delete_view_generator(view), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    // A program that deletes the children after their context gets a plain UNKNOWN_HANDLE, not a
    // second release of the same GL names; the last check confirms that GL saw no bad call.
    EXPECT_EQ(zelvo_pamrix_gl_delete_video_stream(stream), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    expectNoGlError();
}

} // namespace
