// The camera correction functions: data bounds in both forms, the rotation of
// directions, the corridor-mode and tilt switches and overrides, which views
// they refresh, and what the corrections do to the rendered pictures.
#include "pamrix/pamrix.h"

#include "context/context_impl.h"
#include "support/api_fixtures.h"
#include "support/coded_frame.h"
#include "support/gl_test_context.h"
#include "support/stream_fixture.h"
#include "views/mercator_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace zelvo::pamrix;
using pamrix_test::Direction;
using pamrix_test::lastError;

// Double precision serves the reference geometry. The float below is the value nearest to 2 pi and
// is used where the expected angles are floats.
constexpr double kPiD = 3.14159265358979323846;
constexpr float kTwoPiF = 6.2831855f;

TEST(CorrectionExportsTest, ANewContextReportsNothing) {
    pamrix_test::ScopedContext context(0, 1);
    // The outputs start at -7, a value that the calls do not produce, so an output left unwritten
    // cannot pass for a zero.
    float v[6] = {-7, -7, -7, -7, -7, -7};
    ASSERT_EQ(zelvo_pamrix_get_data_bounds(context.id, &v[0], &v[1], &v[2], &v[3]), ZELVO_PAMRIX_SUCCESS);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i], 0.0f) << i;
    ASSERT_EQ(zelvo_pamrix_get_data_bounds_2(context.id, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]),
              ZELVO_PAMRIX_SUCCESS);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(v[i], 0.0f) << i;
    bool corridor = true;
    float tilt = -7;
    ASSERT_EQ(zelvo_pamrix_get_corridor_mode(context.id, &corridor), ZELVO_PAMRIX_SUCCESS);
    ASSERT_EQ(zelvo_pamrix_get_camera_tilt_angle(context.id, &tilt), ZELVO_PAMRIX_SUCCESS);
    EXPECT_FALSE(corridor);
    EXPECT_EQ(tilt, 0.0f);
}

// The first form gives the centre with the origin added, the second the edges relative to the
// origin. In the second case the centre is 6.0 + 0.4 = 6.4, while the pan starts at 0.4 - 2.0 / 2
// = -0.6, reported as 2 pi - 0.6. The end is the start plus the width, 2 pi + 1.4, so it may pass
// 2 pi but stays above the start.
TEST(CorrectionExportsTest, DataBoundsInBothForms) {
    pamrix_test::ScopedContext context(0, 1);
    struct Case {
        const char* name;
        DataBounds bounds;
        float pan, tilt;                            // get_data_bounds
        float panStart, panEnd, tiltStart, tiltEnd; // get_data_bounds_2
    };
    const Case cases[] = {
        {"pan start through 0",
         {0, 0, 0, 0.1f, 0.2f, 1.0f, 0.2f},
         0.1f,
         0.2f,
         kTwoPiF - 0.4f,
         kTwoPiF + 0.6f,
         0.1f,
         0.3f},
        // A tilt range starting below the horizon is reported near 2 pi; the
        // centre form adds the origin without wrapping.
        {"origin",
         {6.0f, 0.5f, 0.2f, 0.4f, -0.1f, 2.0f, 1.0f},
         6.4f,
         0.4f,
         kTwoPiF - 0.6f,
         kTwoPiF + 1.4f,
         kTwoPiF - 0.6f,
         kTwoPiF + 0.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set on the context object directly, so the arithmetic of the two exports is tested
        // without a stream whose layout would supply the bounds.
        context.impl().setDataBounds(c.bounds);
        float pan, tilt, width, height;
        ASSERT_EQ(zelvo_pamrix_get_data_bounds(context.id, &pan, &tilt, &width, &height), ZELVO_PAMRIX_SUCCESS);
        EXPECT_FLOAT_EQ(pan, c.pan);
        EXPECT_FLOAT_EQ(tilt, c.tilt);
        // Width, height and origin are handed through unchanged and so are compared exactly. The
        // angles above and below come out of additions and need a tolerance.
        EXPECT_EQ(width, c.bounds.angularWidth);
        EXPECT_EQ(height, c.bounds.angularHeight);
        float v[6];
        ASSERT_EQ(zelvo_pamrix_get_data_bounds_2(context.id, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]),
                  ZELVO_PAMRIX_SUCCESS);
        EXPECT_NEAR(v[0], c.panStart, 1e-5);
        EXPECT_NEAR(v[1], c.panEnd, 1e-5);
        EXPECT_NEAR(v[2], c.tiltStart, 1e-5);
        EXPECT_NEAR(v[3], c.tiltEnd, 1e-5);
        EXPECT_EQ(v[4], c.bounds.originPan);
        EXPECT_EQ(v[5], c.bounds.originTilt);
    }
}

TEST(CorrectionExportsTest, NullPointersAndUnknownHandles) {
    pamrix_test::ScopedContext context(0, 1);
    float f = 0, g = 0, h = 0, k = 0, l = 0, m = 0;
    bool b = false;
    const int32_t id = context.id;
    struct Case {
        // The calls capture the local outputs by reference and run only in the loop below, so
        // those variables have to outlive the table.
        std::function<uint32_t()> call;
        const char* text;
    };
    // Each row for the data bounds supplies one more valid pointer than the row before. The
    // expected text therefore moves along with the first NULL, which shows that the pointers are
    // checked in parameter order.
    const Case cases[] = {
        {[&] { return zelvo_pamrix_get_data_bounds(id, nullptr, nullptr, nullptr, nullptr); },
         "pPanRadians can't be NULL"},
        {[&] { return zelvo_pamrix_get_data_bounds(id, &f, nullptr, nullptr, nullptr); }, "pTiltRadians can't be NULL"},
        {[&] { return zelvo_pamrix_get_data_bounds(id, &f, &g, nullptr, nullptr); }, "pAngularWidth can't be NULL"},
        {[&] { return zelvo_pamrix_get_data_bounds(id, &f, &g, &h, nullptr); }, "pAngularHeight can't be NULL"},
        {[&] { return zelvo_pamrix_get_data_bounds_2(id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); },
         "pPanStartRadians can't be NULL"},
        {[&] { return zelvo_pamrix_get_data_bounds_2(id, &f, nullptr, nullptr, nullptr, nullptr, nullptr); },
         "pPanEndRadians can't be NULL"},
        {[&] { return zelvo_pamrix_get_data_bounds_2(id, &f, &g, nullptr, nullptr, nullptr, nullptr); },
         "pTiltStartRadians can't be NULL"},
        {[&] { return zelvo_pamrix_get_data_bounds_2(id, &f, &g, &h, nullptr, nullptr, nullptr); },
         "pTiltEndRadians can't be NULL"},
        {[&] { return zelvo_pamrix_get_data_bounds_2(id, &f, &g, &h, &k, nullptr, nullptr); },
         "pOriginPanRadians can't be NULL"},
        {[&] { return zelvo_pamrix_get_data_bounds_2(id, &f, &g, &h, &k, &l, nullptr); },
         "pOriginTiltRadians can't be NULL"},
        {[&] { return zelvo_pamrix_get_corridor_mode(id, nullptr); }, "pCorridorMode can't be NULL"},
        {[&] { return zelvo_pamrix_get_camera_tilt_angle(id, nullptr); }, "pTiltAngle can't be NULL"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), ZELVO_PAMRIX_INVALID_ARGUMENT) << c.text;
        EXPECT_EQ(lastError(id), c.text);
    }
    // Nothing is written through the pointers given before the NULL one.
    f = g = h = -7;
    EXPECT_EQ(zelvo_pamrix_get_data_bounds(id, &f, nullptr, &g, &h), ZELVO_PAMRIX_INVALID_ARGUMENT);
    EXPECT_EQ(f, -7.0f);
    EXPECT_EQ(g, -7.0f);

    const int32_t unknown = id + 100;
    // The values are set once and checked after the whole run of calls. f is an output of three of
    // these calls and k of two, so one write by any of them would show.
    f = g = h = k = -7;
    EXPECT_EQ(zelvo_pamrix_get_data_bounds(unknown, &f, &g, &h, &k), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    EXPECT_EQ(zelvo_pamrix_get_data_bounds_2(unknown, &f, &g, &h, &k, &l, &m), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    EXPECT_EQ(zelvo_pamrix_enable_corridor_mode_correction(unknown, true), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    EXPECT_EQ(zelvo_pamrix_get_corridor_mode(unknown, &b), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    EXPECT_EQ(zelvo_pamrix_override_corridor_mode(unknown, true), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    EXPECT_EQ(zelvo_pamrix_enable_camera_tilt_correction(unknown, true), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    EXPECT_EQ(zelvo_pamrix_get_camera_tilt_angle(unknown, &f), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    EXPECT_EQ(zelvo_pamrix_override_camera_tilt_angle(unknown, 0.1f), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    EXPECT_EQ(f, -7.0f);
    EXPECT_EQ(k, -7.0f);
}

// The rotation carries the reference direction, pan 0 and tilt 0, to the rotation angles, and the
// results are reported from 0 up to 2 pi: a pan of 7.0 comes back as about 0.717 and a tilt of
// -0.3 as about 5.983. Plain sums such as 0.2 + 0.3 = 0.5 hold in these rows because both turns
// share an axis; with pan and tilt mixed they would not hold in general.
TEST(CorrectionExportsTest, MapSphericalCoordinates) {
    struct Case {
        float pan, tilt, rotationPan, rotationTilt, outPan, outTilt;
    };
    const Case cases[] = {
        // No rotation: the point itself in the ranges of the conversion.
        {0.4f, 0.3f, 0, 0, 0.4f, 0.3f},
        {7.0f, -0.3f, 0, 0, 7.0f - kTwoPiF, kTwoPiF - 0.3f},
        {-1.0f, 0.0f, 0, 0, kTwoPiF - 1.0f, 0.0f},
        // The reference direction itself.
        {0, 0, 1.0f, 0.5f, 1.0f, 0.5f},
        {0.5f, 0, 1.0f, 0, 1.5f, 0},
        {0, 0.2f, 0, 0.3f, 0, 0.5f},
    };
    for (const Case& c : cases) {
        float pan = -7, tilt = -7;
        ASSERT_EQ(zelvo_pamrix_map_spherical_coordinates(c.pan, c.tilt, c.rotationPan, c.rotationTilt, &pan, &tilt),
                  ZELVO_PAMRIX_SUCCESS);
        EXPECT_NEAR(pan, c.outPan, 2e-4) << c.pan << ", " << c.tilt;
        EXPECT_NEAR(tilt, c.outTilt, 2e-4) << c.pan << ", " << c.tilt;
    }
    float out = -7;
    EXPECT_EQ(zelvo_pamrix_map_spherical_coordinates(0, 0, 0, 0, nullptr, &out), ZELVO_PAMRIX_INVALID_ARGUMENT);
    EXPECT_EQ(zelvo_pamrix_map_spherical_coordinates(0, 0, 0, 0, &out, nullptr), ZELVO_PAMRIX_INVALID_ARGUMENT);
    // Each of the two calls had one valid output, and it was this variable both times. A refused
    // call writes to neither side.
    EXPECT_EQ(out, -7.0f);
}

// ---------------------------------------------------------------------------
// Which switches and overrides refresh the views

// A Mercator view that counts how often its matrices are recomputed.
class CountingView final : public MercatorViewGenerator {
public:
    // Hands the view the current bounds, as the context does later when they change. In this
    // constructor body the override below is already the one called, so updates caused here are
    // counted; the counter is then reset so that the tests see only later ones.
    explicit CountingView(ContextImpl& context) : MercatorViewGenerator(context) {
        dataBoundsChanged(context.dataBounds());
        updates = 0;
    }
    void updateViewTransform() override {
        ++updates;
        MercatorViewGenerator::updateViewTransform();
    }
    int updates = 0;
};

TEST(CorrectionExportsTest, SwitchesAndOverridesRefreshEveryViewOnlyWhenAnEffectiveValueChanges) {
    pamrix_test::drainGlErrors();
    pamrix_test::ScopedContext context(0, 1);
    // Two views show that a change reaches more than the first one. They are declared after the
    // context and so are destroyed before it, which matters because they refer to it.
    CountingView first(context.impl()), second(context.impl());
    // A layout that reports a camera tilt of 0.3 and no corridor mode.
    int32_t stream = 0;
    ASSERT_EQ(zelvo_pamrix_gl_create_video_stream(context.id, &stream,
                                                  "v2,0.3,0,2,1,0,0,1,0.5,0,0,1,1,6,0,0.5,1,0.5,0,0,1,1", 64, 128, 1),
              ZELVO_PAMRIX_SUCCESS)
        << lastError(context.id);

    enum Action { EnableCorridor, OverrideCorridor, EnableTilt, OverrideTilt };
    struct Step {
        const char* name;
        Action action;
        // One field serves all four actions: an angle for the tilt override, and 0 or 1 for the
        // others, turned into a bool with a comparison against 0.
        float value; // the bool for corridor and the switches
        bool refresh;
        bool corridor; // reported by get_corridor_mode afterwards
        float tilt;    // reported by get_camera_tilt_angle afterwards
    };
    // The steps build on each other, so their order cannot be changed and a new one alters the
    // start of those after it. A refresh is due only when the effective value changes, and that
    // value is 0 or false while its correction is off. Switching the tilt correction on thus goes
    // from 0 to 0.3 and refreshes; switching it on again does not.
    const Step steps[] = {
        {"tilt reported by the layout, correction off", OverrideTilt, 0.3f, false, false, 0.0f},
        {"tilt correction on", EnableTilt, 1, true, false, 0.3f},
        {"tilt correction on again", EnableTilt, 1, false, false, 0.3f},
        {"tilt overridden to its value", OverrideTilt, 0.3f, false, false, 0.3f},
        {"corridor correction on, mode false", EnableCorridor, 1, false, false, 0.3f},
        {"corridor overridden to true", OverrideCorridor, 1, true, true, 0.3f},
        {"corridor overridden to its value", OverrideCorridor, 1, false, true, 0.3f},
        {"tilt overridden", OverrideTilt, 0.2f, true, true, 0.2f},
        {"tilt correction off", EnableTilt, 0, true, true, 0.0f},
        // The reported tilt becomes the effective one, 0: nothing visible.
        {"corridor overridden, tilt correction off", OverrideCorridor, 1, false, true, 0.0f},
        {"tilt correction on: the reported tilt is now 0", EnableTilt, 1, false, true, 0.0f},
        {"corridor correction off", EnableCorridor, 0, true, false, 0.0f},
        // The reported mode becomes the effective one, false.
        {"tilt overridden, corridor correction off", OverrideTilt, 0.1f, true, false, 0.1f},
        {"corridor correction on: the reported mode is now false", EnableCorridor, 1, false, false, 0.1f},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // Reset before each step, so a step is judged by its own calls. An expected count of
        // exactly 1 also catches a change that refreshes the same view twice.
        first.updates = second.updates = 0;
        uint32_t result = 0;
        switch (s.action) {
        case EnableCorridor: result = zelvo_pamrix_enable_corridor_mode_correction(context.id, s.value != 0); break;
        case OverrideCorridor: result = zelvo_pamrix_override_corridor_mode(context.id, s.value != 0); break;
        case EnableTilt: result = zelvo_pamrix_enable_camera_tilt_correction(context.id, s.value != 0); break;
        case OverrideTilt: result = zelvo_pamrix_override_camera_tilt_angle(context.id, s.value); break;
        }
        ASSERT_EQ(result, ZELVO_PAMRIX_SUCCESS);
        EXPECT_EQ(first.updates, s.refresh ? 1 : 0);
        EXPECT_EQ(second.updates, s.refresh ? 1 : 0);
        // Starts as the opposite of the expected mode, so a getter that leaves it unwritten fails
        // the comparison.
        bool corridor = !s.corridor;
        float tilt = -7;
        ASSERT_EQ(zelvo_pamrix_get_corridor_mode(context.id, &corridor), ZELVO_PAMRIX_SUCCESS);
        ASSERT_EQ(zelvo_pamrix_get_camera_tilt_angle(context.id, &tilt), ZELVO_PAMRIX_SUCCESS);
        EXPECT_EQ(corridor, s.corridor);
        EXPECT_FLOAT_EQ(tilt, s.tilt);
    }
    zelvo_pamrix_gl_delete_video_stream(stream);
}

// ---------------------------------------------------------------------------
// The corrections in the picture

class CorrectionPictureTest : public ::testing::Test {
protected:
    static constexpr int kSide = 256;
    void SetUp() override {
        pamrix_test::drainGlErrors();
        const pamrix_test::CodedCube cube = pamrix_test::makeCodedCube(kSide);
        _stream = pamrix_test::showCodedCube(_context.id, cube);
        ASSERT_NE(_stream, 0);
    }
    void TearDown() override {
        // The views go before the stream, and both before the context, which is a member and is
        // destroyed only after TearDown.
        for (int32_t v : _views) zelvo_pamrix_gl_delete_view_generator(v);
        zelvo_pamrix_gl_delete_video_stream(_stream);
        // Reading pixels and drawing change GL state that all the tests share. It is put back
        // here, and the check that follows also catches a GL error raised anywhere in the test.
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glActiveTexture(GL_TEXTURE0);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    int32_t createView(uint32_t type, int width, int height) {
        int32_t id = 0;
        EXPECT_EQ(zelvo_pamrix_gl_create_view_generator(_context.id, type, &id), ZELVO_PAMRIX_SUCCESS);
        EXPECT_EQ(zelvo_pamrix_gl_resize_view(id, width, height), ZELVO_PAMRIX_SUCCESS);
        // Remembered for TearDown, so the view is deleted even when a later ASSERT ends the test.
        _views.push_back(id);
        return id;
    }
    static std::vector<uint8_t> render(int32_t view, int width, int height) {
        // The clear colour is shared GL state, so it is set before each render. Pixels that the
        // view leaves uncovered would otherwise differ between images that are compared byte for
        // byte.
        glClearColor(0, 0, 0, 0);
        return pamrix_test::renderView(view, width, height);
    }

    pamrix_test::ScopedContext _context{0, 1};
    int32_t _stream = 0;
    std::vector<int32_t> _views;
};

// Corridor mode turns every view of the context a quarter turn: on a square
// view with square data the pixel (x, y) then shows what (y, W - 1 - x)
// showed before.
TEST_F(CorrectionPictureTest, CorridorModeTurnsEveryViewAQuarterTurn) {
    constexpr int n = 96;
    // Equal angular width and height, together with a square view, keep the scale the same after
    // the turn. With other proportions the picture would be fitted differently, and the pixel
    // mapping below would not hold.
    _context.impl().setDataBounds({0, 0, 0, 0.3f, 0.1f, 2.0f, 2.0f});
    const int32_t views[3] = {createView(0, n, n), createView(1, n, n), createView(2, n, n)};
    ASSERT_EQ(zelvo_pamrix_set_ptz_limit_options(views[0], 0, false, false, true), ZELVO_PAMRIX_SUCCESS);
    ASSERT_EQ(zelvo_pamrix_set_view_angle(views[0], 0.4f, 0.2f), ZELVO_PAMRIX_SUCCESS);
    std::vector<uint8_t> before[3];
    for (int i = 0; i < 3; ++i) before[i] = render(views[i], n, n);
    // Both calls are needed: the override supplies the mode, and the switch makes it count. Either
    // one alone can leave the effective mode false and the picture unturned.
    ASSERT_EQ(zelvo_pamrix_enable_corridor_mode_correction(_context.id, true), ZELVO_PAMRIX_SUCCESS);
    ASSERT_EQ(zelvo_pamrix_override_corridor_mode(_context.id, true), ZELVO_PAMRIX_SUCCESS);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::vector<uint8_t> after = render(views[i], n, n);
        int differing = 0, changed = 0;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const uint8_t* a = &after[(size_t(y) * n + x) * 4];
                // Row and column swap, and one of them is mirrored: the top left pixel (0, 0) is
                // compared with (0, 95) of the earlier picture, its bottom left corner. The next
                // pointer takes the pixel at the same place, to tell a turn from no change at all.
                const uint8_t* b = &before[i][(size_t(n - 1 - x) * n + y) * 4];
                const uint8_t* same = &before[i][(size_t(y) * n + x) * 4];
                int d = 0, e = 0;
                for (int c = 0; c < 3; ++c) {
                    d = std::max(d, std::abs(int(a[c]) - int(b[c])));
                    e = std::max(e, std::abs(int(a[c]) - int(same[c])));
                }
                // A pixel counts when its worst channel is off by more than 2 of 255, which leaves
                // room for rounding, as the turned view samples the cube at slightly different
                // positions.
                differing += d > 2;
                changed += e > 2;
            }
        // At most 92 of the 9216 pixels may miss the turned picture. More than half must also
        // differ from the unturned one, since a picture that looked the same after a quarter turn
        // would meet the first limit without having moved.
        EXPECT_LE(differing, n * n / 100);
        EXPECT_GT(changed, n * n / 2);
    }
    ASSERT_EQ(zelvo_pamrix_enable_corridor_mode_correction(_context.id, false), ZELVO_PAMRIX_SUCCESS);
    // Compared without tolerance: switching the correction off must bring back exactly the earlier
    // state, and the same state draws the same bytes.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(render(views[i], n, n), before[i]) << i;
}

// Turns v about the viewing axis by roll, then up by tilt, then about the
// vertical by pan.
Direction orient(const Direction& v, double pan, double tilt, double roll) {
    // The roll comes first, while the viewing axis is still z and the roll changes x and y alone.
    // After the tilt or the pan the axis points elsewhere, and the same formula would turn the
    // vector about the wrong line.
    const double rx = v[0] * std::cos(roll) - v[1] * std::sin(roll);
    const double ry = v[0] * std::sin(roll) + v[1] * std::cos(roll);
    // A positive tilt lifts the forward vector: (0, 0, 1) becomes (0, sin tilt, cos tilt).
    const double ty = ry * std::cos(tilt) + v[2] * std::sin(tilt);
    const double tz = -ry * std::sin(tilt) + v[2] * std::cos(tilt);
    // A positive pan turns forward towards x: (0, 0, 1) becomes (sin pan, 0, cos pan).
    return {rx * std::cos(pan) + tz * std::sin(pan), ty, -rx * std::sin(pan) + tz * std::cos(pan)};
}

// Tilt correction rolls the immersive view by the camera tilt times the sine
// of the pan away from the data centre: a full roll a quarter turn away from
// it, none at the centre. The picture and the conversions both follow.
TEST_F(CorrectionPictureTest, TiltCorrectionRollsTheImmersiveView) {
    constexpr int w = 120, h = 90;
    constexpr float cameraTilt = 0.35f, zoom = 0.3f;
    struct Case {
        const char* name;
        float pan;
        bool enabled;
        // The roll the view should show, worked out apart from the code under test. For the pan of
        // 0.6 it is 0.35 * sin(0.6), about 0.198.
        double roll;
    };
    const Case cases[] = {
        {"a quarter turn from the centre", 1.5707964f, true, cameraTilt},
        {"at the centre", 0.0f, true, 0.0},
        {"between", 0.6f, true, cameraTilt * std::sin(0.6)},
        {"correction off", 1.5707964f, false, 0.0},
    };
    const int32_t view = createView(0, w, h);
    ASSERT_EQ(zelvo_pamrix_set_ptz_limit_options(view, 0, false, false, true), ZELVO_PAMRIX_SUCCESS);
    ASSERT_EQ(zelvo_pamrix_set_zoom_2(view, zoom), ZELVO_PAMRIX_SUCCESS);
    // Set once, before the correction is on. The context keeps the value while the correction is
    // off, so the cases below need only flip the switch.
    ASSERT_EQ(zelvo_pamrix_override_camera_tilt_angle(_context.id, cameraTilt), ZELVO_PAMRIX_SUCCESS);
    // The vertical field of view falls linearly from 90 degrees at zoom 0 to 1.8 at zoom 1. At 0.3
    // it is 0.7 * 88.2 + 1.8 = 63.54 degrees, which makes f about 1.615, the distance at which the
    // half height of the picture is 1.
    const double fov = (1 - zoom) * (kPiD / 2 - kPiD / 100) + kPiD / 100, f = 1 / std::tan(fov / 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(zelvo_pamrix_enable_camera_tilt_correction(_context.id, c.enabled), ZELVO_PAMRIX_SUCCESS);
        ASSERT_EQ(zelvo_pamrix_set_view_angle(view, c.pan, 0.1f), ZELVO_PAMRIX_SUCCESS);
        const std::vector<uint8_t> image = render(view, w, h);
        double worstPicture = 0, worstConversion = 0;
        int decoded = 0;
        // Every fourth pixel in both directions is enough: 23 rows of 30 columns, 690 samples for
        // each case.
        for (int y = 1; y < h; y += 4)
            for (int x = 1; x < w; x += 4) {
                // Takes the centre of the pixel and scales it to the range from -1 to 1. Image
                // rows run downwards, so y is subtracted from the half height to make up positive.
                const double nx = (x + 0.5 - w / 2.0) / (w / 2.0), ny = (h / 2.0 - (y + 0.5)) / (h / 2.0);
                // The horizontal part is widened by the aspect ratio, 120 / 90, because the field
                // of view is given for the height.
                const Direction expected = orient({double(w) / h * nx, ny, f}, c.pan, 0.1, c.roll);
                Direction shown{};
                // A pixel whose colour cannot be turned back into a direction is left out of the
                // picture error. The count checked after the loops keeps the test from passing
                // when too few could be read.
                if (pamrix_test::decodeDirection(&image[(size_t(y) * w + x) * 4], kSide, shown)) {
                    ++decoded;
                    worstPicture = std::max(worstPicture, pamrix_test::angleBetween(shown, expected));
                }
                float pan = 0, tilt = 0;
                // Receives the whole pixel numbers, while the expected direction is that of the
                // pixel centre. The conversion must therefore add the half pixel itself.
                ASSERT_EQ(zelvo_pamrix_view_to_spherical(view, x, y, &pan, &tilt), ZELVO_PAMRIX_SUCCESS);
                worstConversion =
                    std::max(worstConversion, pamrix_test::angleBetween(pamrix_test::directionOf(pan, tilt), expected));
            }
        // More than 594 of the 690 samples must have been decoded, or the worst error of the
        // picture would say little about the whole view.
        EXPECT_GT(decoded, (w / 4) * (h / 4) * 9 / 10);
        // Near the middle of the view one pixel spans about 0.0138 radians, so the picture may be
        // off by little more than half a pixel. The conversion involves no sampling and gets a far
        // tighter limit, in which a shift of half a pixel would show at once.
        EXPECT_LT(worstPicture, 0.008);
        EXPECT_LT(worstConversion, 1e-4);
    }
}

} // namespace
