// The perspective view: rendered pixels against the directions the pose
// should sample, the view transform and its inverse, the zoom and the limits
// that keep the view inside the data bounds, the corrections and the
// non-Orvana camera mode.
#include "pamrix/pamrix.h"

#include "context/context_impl.h"
#include "support/coded_frame.h"
#include "support/gl_test_context.h"
#include "support/stream_fixture.h"
#include "views/immersive_view.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace {

using namespace zelvo::pamrix;
using pamrix_test::Direction;

// Double precision keeps the model's own rounding far below the float tolerances (1e-5 and coarser
// for angles) that the results are compared with.
constexpr double kPiD = 3.14159265358979323846;
// Full circle and half circle as the nearest floats. Limit cases subtract 0.0005 or 0.01 from the
// width to sit just inside or outside what counts as a full circle.
constexpr float kWholeWidth = 6.2831855f;
constexpr float kWholeHeight = 3.1415927f;

// The centre is relative to the origin, so with no origin tilt or roll the absolute centre pan is
// originPan + centerPan: bounds(0.3, 0, w, h, 0.4) is centred at pan 0.7. Width and height are
// full extents in radians, not half extents. The origin comes last in the argument list although
// it is applied outermost.
DataBounds bounds(float centerPan, float centerTilt, float width, float height, float originPan = 0,
                  float originTilt = 0, float originRoll = 0) {
    DataBounds b;
    b.originPan = originPan, b.originTilt = originTilt, b.originRoll = originRoll;
    b.centerPan = centerPan, b.centerTilt = centerTilt;
    b.angularWidth = width, b.angularHeight = height;
    return b;
}

// ---- independent model of the view --------------------------------------------

double fieldOfView(double zoom) { return (1 - zoom) * (kPiD / 2 - kPiD / 100) + kPiD / 100; }

// Angles are in radians, zoom runs from 0 to 1 and aspect is width over height. The shifts are in
// view-plane units and are added after the aspect scaling, so shiftX is not multiplied by aspect.
// Poses are filled by position, so the field order matters.
struct Pose {
    double pan, tilt, roll, zoom, aspect, shiftX, shiftY;
};

// Turns v about the viewing axis by roll, then up by tilt, then about the
// vertical by pan (pan pi/2 looks along +X, tilt pi/2 straight up).
Direction orient(Direction v, double pan, double tilt, double roll) {
    // Roll has to come first, while the viewing axis still is the z axis; after tilt or pan the
    // same formula would turn the view about another axis.
    const double rx = v[0] * std::cos(roll) - v[1] * std::sin(roll);
    const double ry = v[0] * std::sin(roll) + v[1] * std::cos(roll);
    // For the axis (0, 0, 1) this gives ty = sin(tilt) and tz = cos(tilt), so tilt pi/2 ends at
    // (0, 1, 0).
    const double ty = ry * std::cos(tilt) + v[2] * std::sin(tilt);
    const double tz = -ry * std::sin(tilt) + v[2] * std::cos(tilt);
    // Pan leaves y alone and therefore cannot change the elevation. At tilt 0 the axis (0, 0, 1)
    // becomes (sin(pan), 0, cos(pan)).
    return {rx * std::cos(pan) + tz * std::sin(pan), ty, -rx * std::sin(pan) + tz * std::cos(pan)};
}

// The direction a view in pose p samples at normalized device position (x, y):
// the view-plane point (a x + sx, y + sy, f) with f = 1 / tan(fov / 2).
Direction sampledDirection(const Pose& p, double x, double y) {
    // Zoom 0 means a field of view of pi/2 and f = 1; zoom 1 means pi/100 and f of about 63.66.
    const double f = 1 / std::tan(fieldOfView(p.zoom) / 2);
    // The result is not normalized: in a square view at zoom 0 the corner (1, 1) gives (1, 1, 1)
    // before it is turned. Callers compare it by angle, not by component.
    return orient({p.aspect * x + p.shiftX, y + p.shiftY, f}, p.pan, p.tilt, p.roll);
}

// The zoom at which the view's half-extent along one axis equals the room
// left between the view centre and the edge of the bounds.
double zoomForRoom(double offset, double extent, double scale) {
    // Negative room means the direction lies outside the bounds. An extent of 2.0 and an offset of
    // 1.5 leave -0.5, and the model answers with the full zoom. Both early returns must stay ahead
    // of the tangent below, which changes sign past pi/2.
    const double room = extent / 2 - offset;
    if (room < 0) return 1;
    if (room >= kPiD / 2) return 0; // even the widest view fits
    // Inverts the half-extent atan(scale * tan(fov / 2)), where scale is the aspect for the
    // horizontal axis and 1 for the vertical one. With scale 1 and room 0.6 the field of view is
    // 1.2 and the zoom about 0.24.
    const double fov = 2 * std::atan(std::tan(room) / scale);
    const double zoom = 1 - (fov - kPiD / 100) / (kPiD / 2 - kPiD / 100);
    // Clamping is needed since the room may allow more than the widest view: room 1.0 at scale 4/3
    // gives a field of view near 1.73, above pi/2, and a raw zoom of about -0.10.
    return zoom < 0 ? 0 : (zoom > 1 ? 1 : zoom);
}

Direction toDirection(const Vector3D& v) { return {v.x(), v.y(), v.z()}; }

// View points (normalized device positions) whose directions are checked.
const std::array<float, 2> kViewPoints[] = {{-1, 1}, {1, 1}, {1, -1}, {0.3f, -0.7f}, {1, 0}, {0, 1}};

// Shortest way round the circle, between 0 and pi, so angles that differ by full turns count as
// equal. For 6.2 and 0.1 the plain difference is 6.1 and the result about 0.18.
double wrappedDistance(double a, double b) {
    const double d = std::fmod(std::fabs(a - b), 2 * kPiD);
    return std::fmin(d, 2 * kPiD - d);
}

// ---- fixtures ----------------------------------------------------------------------

class ImmersiveViewTest : public ::testing::Test {
protected:
    // Errors left over from earlier GL work are discarded here, so that the check in TearDown
    // concerns this test alone.
    void SetUp() override { pamrix_test::drainGlErrors(); }
    void TearDown() override { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }

    ContextImpl& ctx() { return context.impl(); }

    // A view created as the creation export does: construction, then the
    // context's bounds handed over.
    std::unique_ptr<ImmersiveViewGenerator> makeView(const DataBounds& b) {
        // The bounds must be in the context before the view is built and told about them. They are
        // read back from the context instead of being passed on from b, so the view receives what
        // the context holds. Note that this replaces bounds set earlier, such as those of a
        // stream.
        ctx().setDataBounds(b);
        auto view = std::make_unique<ImmersiveViewGenerator>(ctx());
        view->dataBoundsChanged(ctx().dataBounds());
        return view;
    }

    // Sets an absolute shift through the accumulating setter.
    void setShift(ImmersiveViewGenerator& view, float x, float y) {
        const bool mode = ctx().nonOrvanaMode();
        // Outside this mode the view ignores shifts, so it is switched on for the call and put
        // back afterwards. Left on, it would make the view ignore the angles that callers set
        // next.
        ctx().setNonOrvanaMode(true);
        // The setter adds to the current shift, so the difference is passed: going from 0.35 to 0
        // takes -0.35. Float rounding can leave the result slightly off x, which is why an exact
        // model should read shiftX() and shiftY() back.
        float dx = x - view.shiftX(), dy = y - view.shiftY();
        view.setViewShift(dx, dy);
        ctx().setNonOrvanaMode(mode);
    }

    // With both switches on, the two arguments alone decide the roll; false and 0 give none. The
    // settings live in the context and last until they are set again.
    void setCorrections(bool corridor, float cameraTilt) {
        ctx().setCameraCorrection(corridor, cameraTilt);
        ctx().enableCorridorCorrection(true);
        ctx().enableTiltCorrection(true);
    }

    // gtest builds a new fixture object for each test, so modes, bounds and corrections set on
    // this context do not reach the next test.
    pamrix_test::ScopedContext context{0, 1};
};

// ---- pixels ------------------------------------------------------------------------

struct PixelCase {
    // Becomes part of the test name, so it has to be unique and made of letters and digits.
    const char* name;
    float pan, tilt, zoom;
    int width, height;
    // The members from here on have defaults, so a case without shift or correction can leave them
    // out.
    float shiftX = 0, shiftY = 0;
    bool corridor = false;
    float cameraTilt = 0;
};

// gtest finds this overload by argument-dependent lookup; without it a failing case would be
// printed as raw bytes.
void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.name; }

// The base fixture already is a ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class ImmersivePixelTest : public ImmersiveViewTest, public ::testing::WithParamInterface<PixelCase> {
protected:
    void SetUp() override {
        // The base part has to run first: it drains old GL errors before the stream calls below
        // can raise new ones.
        ImmersiveViewTest::SetUp();
        cube = pamrix_test::makeCodedCube(256);
        // A fatal failure here makes gtest skip the test body but still run TearDown, which is why
        // stream starts at 0 and is tested there.
        ASSERT_EQ(
            zelvo_pamrix_gl_create_video_stream(context.id, &stream, cube.layout.c_str(), cube.width, cube.height, 1),
            ZELVO_PAMRIX_SUCCESS)
            << pamrix_test::lastError(context.id);
        pamrix_test::pushFrame(stream, {cube.bgra});
        // The bounds come from the stream, not from the test. Checking that they span the whole
        // sphere makes sure that the poses below look at coded pixels in every direction.
        const DataBounds b = ctx().dataBounds();
        ASSERT_NEAR(b.angularWidth, kWholeWidth, 1e-5);
        ASSERT_NEAR(b.angularHeight, kWholeHeight, 1e-5);
    }
    void TearDown() override {
        // Deleting the stream before the base TearDown lets the GL error check there cover the
        // deletion as well.
        if (stream != 0) {
            EXPECT_EQ(zelvo_pamrix_gl_delete_video_stream(stream), ZELVO_PAMRIX_SUCCESS);
        }
        ImmersiveViewTest::TearDown();
    }

    pamrix_test::CodedCube cube;
    int32_t stream = 0;
};

TEST_P(ImmersivePixelTest, EveryPixelSamplesTheDirectionOfItsViewPlanePoint) {
    const PixelCase& c = GetParam();
    // Built by hand because makeView would overwrite the bounds that came from the stream.
    ImmersiveViewGenerator view(ctx());
    view.dataBoundsChanged(ctx().dataBounds());
    // Mode 0 switches the limits off. With them on, the view could adjust the angle or the zoom,
    // and the pixels would no longer belong to the pose in the case.
    view.setPtzLimitOptions(0, false, false, true);
    view.resize(c.width, c.height);
    view.setViewAngle(SphericalCoordinate(c.pan, c.tilt));
    view.setZoom(c.zoom);
    if (c.shiftX != 0 || c.shiftY != 0) {
        // The mode is switched on after the angle has been set, as setViewAngle has no effect
        // while it is on.
        ctx().setNonOrvanaMode(true);
        float dx = c.shiftX, dy = c.shiftY;
        view.setViewShift(dx, dy);
    }
    if (c.corridor || c.cameraTilt != 0) setCorrections(c.corridor, c.cameraTilt);

    const DataBounds b = ctx().dataBounds();
    // The tilt part swings with the pan: zero when looking at the centre of the bounds, largest a
    // quarter turn away. For pan 3.5, camera tilt 0.3 and a centre at 0 it is about -0.105, and
    // the corridor adds pi/2, giving about 1.466.
    const double roll =
        c.cameraTilt * std::sin(static_cast<double>(c.pan) - (b.originPan + b.centerPan)) + (c.corridor ? kPiD / 2 : 0);
    // The cast comes before the division, since 160 / 120 in integers would give an aspect of 1.
    const Pose pose{c.pan, c.tilt, roll, c.zoom, static_cast<double>(c.width) / c.height, c.shiftX, c.shiftY};

    glClearColor(0, 0, 0, 0);
    // The filler differs from the clear colour, which tells bytes that were not written at all
    // from pixels that were cleared but not drawn.
    std::vector<uint8_t> pixels(static_cast<size_t>(c.width) * static_cast<size_t>(c.height) * 4, 0xEE);
    view.renderToBuffer(pixels.data(), c.width);

    // About one and a half texels at a face centre, where texels are widest.
    const double tolerance = 1.5 * 2.0 / cube.side;
    // Bad pixels are counted instead of being reported one by one, as a 160 x 120 case has 19200
    // of them. The worst error goes into the message and shows whether a failure is a near miss or
    // a wrong pose.
    int undecoded = 0, wrong = 0;
    double worst = 0;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            Direction sampled;
            const uint8_t* pixel = &pixels[(static_cast<size_t>(y) * c.width + x) * 4];
            if (!pamrix_test::decodeDirection(pixel, cube.side, sampled)) {
                ++undecoded;
                continue;
            }
            // Taken at the pixel centre: for width 160, x = 0 gives -0.99375 and x = 159 gives
            // +0.99375. Leaving out the 0.5 would shift the whole picture by half a pixel.
            const double nx = (x + 0.5 - c.width / 2.0) / (c.width / 2.0);
            // The sign is flipped because row 0 of the buffer is the top of the picture while y
            // points up: for height 120, row 0 gives about +0.992.
            const double ny = (c.height / 2.0 - (y + 0.5)) / (c.height / 2.0);
            const double error = pamrix_test::angleBetween(sampled, sampledDirection(pose, nx, ny));
            worst = std::fmax(worst, error);
            if (error > tolerance) ++wrong;
        }
    EXPECT_EQ(undecoded, 0);
    EXPECT_EQ(wrong, 0) << "worst error " << worst << " rad";
}

// The poses aim at places where sampling is delicate: pan pi/4 looks towards an edge between two
// side faces, tilt pi/2 straight at the pole, and pan 7 pi/4 with tilt atan(1 / sqrt(2)) exactly
// at a cube corner. Portrait sizes cover an aspect below 1.
const PixelCase kPixelCases[] = {
    {"FrontFace4x3", 0.0f, 0.0f, 0.0f, 160, 120},
    {"FaceEdgeHalfZoom", 0.7853982f, 0.3f, 0.5f, 160, 120},
    {"StraightUpPortrait", 2.5f, 1.5707964f, 0.0f, 90, 120},
    {"DownAcrossBottomEdgePortrait", 4.0f, -0.9f, 0.2f, 120, 160},
    {"FullZoomOnCubeCorner", 5.4977875f, 0.6154797f, 1.0f, 160, 120},
    {"ShiftedNonOrvana", 1.2f, 0.4f, 0.3f, 160, 120, 0.3f, -0.25f},
    {"CorridorAndTiltCorrection", 3.5f, -0.2f, 0.1f, 160, 120, 0, 0, true, 0.3f},
};

INSTANTIATE_TEST_SUITE_P(Poses, ImmersivePixelTest, ::testing::ValuesIn(kPixelCases),
                         [](const ::testing::TestParamInfo<PixelCase>& info) { return info.param.name; });

// ---- the view transform ------------------------------------------------------

// The view transform of pose p: view points go to the directions of the
// model, and the inverse times the transform is the identity both ways.
void expectTransformOfPose(const Matrix4x4& m, const Matrix4x4& inverse, const Pose& p) {
    // Used for the tolerance only: the matrix contains the plane distance f, so rounding errors
    // grow with it. The limit is 4e-6 at zoom 0 and about 1.3e-4 at zoom 1.
    const double f = 1 / std::tan(fieldOfView(p.zoom) / 2);
    double worst = 0;
    for (size_t r = 0; r < 4; ++r)
        for (size_t col = 0; col < 4; ++col) {
            // The products are summed in double so that the check adds no float rounding of its
            // own. Both orders are multiplied out, and the largest deviation of the two is kept.
            double forward = 0, backward = 0;
            for (size_t k = 0; k < 4; ++k) {
                forward += static_cast<double>(m(r, k)) * inverse(k, col);
                backward += static_cast<double>(inverse(r, k)) * m(k, col);
            }
            const double identity = r == col ? 1 : 0;
            worst = std::fmax(worst, std::fmax(std::fabs(forward - identity), std::fabs(backward - identity)));
        }
    EXPECT_LT(worst, 2e-6 * (1 + f));
    for (const auto& point : kViewPoints) {
        // The point has z = 0 because the matrix itself moves the view plane out to distance f.
        const Direction d = toDirection(m * Vector3D(point[0], point[1], 0));
        EXPECT_LT(pamrix_test::angleBetween(d, sampledDirection(p, point[0], point[1])), 1e-5)
            << point[0] << ", " << point[1];
    }
}

TEST_F(ImmersiveViewTest, TransformMapsViewPointsAndItsInverseUndoesIt) {
    // The absolute centre lies at pan 0.7, which none of the pans below uses. A roll measured from
    // pan 0, or from the centre without its origin, would therefore give a different result.
    const DataBounds b = bounds(0.3f, 0.0f, kWholeWidth, kWholeHeight, 0.4f);
    auto view = makeView(b);
    view->setPtzLimitOptions(0, false, false, true);
    struct Correction {
        bool corridor;
        float cameraTilt;
    };
    struct Size {
        int width, height;
    };
    const Correction corrections[] = {{false, 0.0f}, {false, 0.3f}, {true, -0.6f}};
    const Size sizes[] = {{640, 480}, {120, 360}};
    // The outer values lie more than a full turn from 0, so pans outside the usual range are
    // covered too.
    const float pans[] = {-7.0f, 0.0f, 0.5f, 2.0f, 4.5f, 6.9f};
    const float tilts[] = {-1.4f, -0.3f, 0.0f, 0.8f, 1.5707964f};
    const float zooms[] = {0.0f, 0.6f, 1.0f};
    const float shifts[][2] = {{0.0f, 0.0f}, {0.35f, -0.2f}};
    int checked = 0;
    for (const Correction& corr : corrections) {
        setCorrections(corr.corridor, corr.cameraTilt);
        for (const Size& size : sizes) {
            view->resize(size.width, size.height);
            for (float pan : pans)
                for (float tilt : tilts)
                    for (float zoom : zooms)
                        for (const auto& shift : shifts) {
                            SCOPED_TRACE(testing::Message()
                                         << "pan " << pan << " tilt " << tilt << " zoom " << zoom << " size "
                                         << size.width << "x" << size.height << " corridor " << corr.corridor
                                         << " camera tilt " << corr.cameraTilt << " shift " << shift[0]);
                            // setShift puts the camera mode back, so the angle set in the next
                            // round still takes effect. A new shift replaces the one from the
                            // round before, as setShift works with absolute values.
                            view->setViewAngle(SphericalCoordinate(pan, tilt));
                            view->setZoom(zoom);
                            setShift(*view, shift[0], shift[1]);
                            const double roll =
                                corr.cameraTilt * std::sin(static_cast<double>(pan) - (b.originPan + b.centerPan)) +
                                (corr.corridor ? kPiD / 2 : 0);
                            const Pose pose{pan,
                                            tilt,
                                            roll,
                                            zoom,
                                            static_cast<double>(size.width) / size.height,
                                            view->shiftX(),
                                            view->shiftY()};
                            expectTransformOfPose(view->viewTransformMatrix(), view->inverseViewTransformMatrix(),
                                                  pose);
                            ++checked;
                        }
        }
    }
    // Guards against a loop that silently runs over nothing: 1080 combinations must have been
    // compared.
    EXPECT_EQ(checked, 3 * 2 * 6 * 5 * 3 * 2);
}

TEST_F(ImmersiveViewTest, NewViewLooksAtTheCentreOfTheBoundsWithoutZoomOrShift) {
    struct Case {
        const char* name;
        DataBounds b;
    };
    const Case cases[] = {
        {"centre and origin 0", bounds(0, 0, 1.5707964f, 1.5707964f)},
        {"whole sphere", bounds(0, 0, kWholeWidth, kWholeHeight)},
        {"rotated origin", bounds(0.3f, -0.1f, kWholeWidth, kWholeHeight, 1.0f, 0.2f, 0.5f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = makeView(c.b);
        // The centre is turned inside the frame of the bounds first, then that frame is turned by
        // its origin. With an origin tilt or roll, as in the last case, adding the angles would
        // give another direction.
        const Direction expected =
            orient(orient({0, 0, 1}, c.b.centerPan, c.b.centerTilt, 0), c.b.originPan, c.b.originTilt, c.b.originRoll);
        const SphericalCoordinate angle = view->viewAngle();
        // Directions are compared instead of pan and tilt, since different angle pairs can
        // describe the same direction.
        EXPECT_LT(pamrix_test::angleBetween(pamrix_test::directionOf(angle.pan(), angle.tilt()), expected), 1e-5);
        EXPECT_EQ(view->zoom(), 0.0f);
        EXPECT_EQ(view->shiftX(), 0.0f);
        EXPECT_EQ(view->shiftY(), 0.0f);
        // Field of view pi/2: the view plane lies at distance 1.
        const Vector3D centre = view->viewTransformMatrix() * Vector3D(0, 0, 0);
        EXPECT_NEAR(std::sqrt(dot(centre, centre)), 1.0, 1e-6);
    }
}

TEST_F(ImmersiveViewTest, ZoomOneNarrowsTheViewAndIllegalZoomChangesNothing) {
    auto view = makeView(bounds(0, 0, kWholeWidth, kWholeHeight));
    view->setZoom(1.0f);
    EXPECT_NEAR(view->fieldOfView(view->zoom()), kPiD / 100, 1e-7);
    // At pan 0 and tilt 0 this element is the distance of the view plane, about 63.66. The
    // tolerance is wider than elsewhere to suit a float of that size.
    EXPECT_NEAR(view->viewTransformMatrix()(2, 3), 1 / std::tan(kPiD / 200), 1e-3);
    const Matrix4x4 before = view->viewTransformMatrix();
    // NaN needs its own case: it compares false with everything, so a check written as below 0 or
    // above 1 would let it through.
    for (float zoom : {1.5f, -0.1f, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(zoom);
        try {
            view->setZoom(zoom);
            ADD_FAILURE() << "no exception";
        } catch (const std::range_error& e) {
            EXPECT_STREQ(e.what(), "illegal zoom value");
        }
        EXPECT_EQ(view->zoom(), 1.0f);
        const Matrix4x4 after = view->viewTransformMatrix();
        // Compared exactly, as a rejected zoom must leave the matrix untouched and not merely
        // recompute something close to it.
        for (size_t i = 0; i < 16; ++i) EXPECT_EQ(after.at(i), before.at(i));
    }
}

// ---- limits ------------------------------------------------------------------------

struct LimitCase {
    // Width and height are the extents of the bounds, whereas viewWidth and viewHeight matter here
    // through their ratio. The expected angles are doubles, so the formulas in the table are not
    // rounded early.
    const char* name;
    uint32_t mode;
    float width, height;
    int viewWidth, viewHeight;
    float zoom;
    float pan, tilt;
    double expectedPan, expectedTilt;
};

// Mode 2 keeps the view centre inside, so a width of 1.0 stops the pan at 0.5. Mode 1 keeps the
// whole view inside: with aspect 0.5 at zoom 0 the view is 2 * atan(0.5), about 0.927, wide and
// leaves about 0.036 to each side. For the nearly full circle the limit is about 2.351, while a
// width short of it by 0.0005 still counts as closed and keeps pan 3.0.
const LimitCase kLimitCases[] = {
    {"mode 0 keeps any pan", 0, 1.0f, kWholeHeight, 100, 100, 0, 7.0f, 0, 7.0, 0},
    {"mode 2 holds the centre inside", 2, 1.0f, kWholeHeight, 100, 100, 0, 0.8f, 0, 0.5, 0},
    {"mode 2 leaves an inside pan", 2, 1.0f, kWholeHeight, 100, 100, 0, -0.3f, 0, -0.3, 0},
    {"mode 2 tilt", 2, kWholeWidth, 1.0f, 100, 100, 0, 0, -0.9f, 0, -0.5},
    // The zoom needed at the centre makes a square view exactly as wide as
    // the bounds: no room to move.
    {"mode 1 square view", 1, 1.0f, kWholeHeight, 100, 100, 0, 0.8f, 0, 0, 0},
    {"mode 1 narrow view", 1, 1.0f, kWholeHeight, 50, 100, 0, 0.8f, 0, (1 - 2 * std::atan(0.5)) / 2, 0},
    {"mode 1 tilt at zoom 0", 1, kWholeWidth, kWholeHeight, 100, 100, 0, 0, 1.2f, 0, kPiD / 4},
    {"mode 1 tilt at zoom 1", 1, kWholeWidth, kWholeHeight, 100, 100, 1, 0, 1.2f, 0, 1.2},
    {"other mode holds the centre", 3, 1.0f, kWholeHeight, 100, 100, 0, 0.3f, 0.2f, 0, 0},
    {"full circle never limits the pan", 1, kWholeWidth - 0.0005f, kWholeHeight, 100, 100, 0, 3.0f, 0, 3.0, 0},
    {"nearly full circle limits it", 1, kWholeWidth - 0.01f, kWholeHeight, 100, 100, 0, 3.0f, 0,
     (2 * kPiD - 0.01 - kPiD / 2) / 2, 0},
};

TEST_F(ImmersiveViewTest, LimitModesKeepTheViewInsideTheBounds) {
    for (const LimitCase& c : kLimitCases) {
        SCOPED_TRACE(c.name);
        auto view = makeView(bounds(0, 0, c.width, c.height));
        // The limits are off while zoom and size are set, so each case starts from exactly these
        // values. The mode under test follows, and the angle comes last so that it meets the final
        // limits.
        view->setPtzLimitOptions(0, false, false, true);
        view->setZoom(c.zoom);
        view->resize(c.viewWidth, c.viewHeight);
        view->setPtzLimitOptions(c.mode, false, false, true);
        view->setViewAngle(SphericalCoordinate(c.pan, c.tilt));
        const SphericalCoordinate angle = view->viewAngle();
        EXPECT_NEAR(wrappedDistance(angle.pan(), c.expectedPan), 0, 2e-5) << angle.pan();
        EXPECT_NEAR(wrappedDistance(angle.tilt(), c.expectedTilt), 0, 2e-5) << angle.tilt();
    }
}

TEST_F(ImmersiveViewTest, ZoomFollowsWhatTheAngleNeeds) {
    // Bounds 2.0 wide and 1.2 high around (0.5, 0); a 4:3 view.
    const DataBounds b = bounds(0.2f, 0, 2.0f, 1.2f, 0.3f);
    const double aspect = 4.0 / 3.0;
    // Both axes must fit, so the larger zoom wins. At pan 1.1 and tilt 0.35 the rooms are 0.4 and
    // 0.25, which need about 0.62 and 0.70, so the answer is 0.70.
    auto needed = [&](double pan, double tilt) {
        return std::fmax(zoomForRoom(wrappedDistance(pan, 0.5), 2.0, aspect), zoomForRoom(std::fabs(tilt), 1.2, 1));
    };
    struct Angle {
        float pan, tilt;
    };
    const Angle angles[] = {{0.8f, 0.1f}, {0.0f, -0.2f}, {0.5f, 0.0f}, {1.1f, 0.35f}};
    // The angles need zooms between about 0.24 and 0.70. One start lies below that range and one
    // above, so the zoom has to rise in one round and fall in the other to reach the same value.
    for (float startZoom : {0.0f, 0.9f})
        for (const Angle& a : angles) {
            SCOPED_TRACE(testing::Message() << "zoom " << startZoom << " pan " << a.pan << " tilt " << a.tilt);
            auto view = makeView(b);
            view->resize(160, 120);
            view->setZoom(startZoom);
            view->setPtzLimitOptions(1, true, true, true);
            view->setViewAngle(SphericalCoordinate(a.pan, a.tilt));
            const SphericalCoordinate angle = view->viewAngle();
            // Fatal because the zoom expected next is worked out for the requested angle and would
            // mean nothing if the limits had moved the view.
            ASSERT_NEAR(wrappedDistance(angle.pan(), a.pan), 0, 1e-5) << "the angle had to move";
            EXPECT_NEAR(view->zoom(), needed(a.pan, a.tilt), 1e-5);
        }

    auto view = makeView(b);
    view->resize(160, 120);
    // The floor of the zoom: at the centre of the bounds, or at the angle
    // when the angles are not limited on a zoom change.
    EXPECT_NEAR(view->minimumZoom(), needed(0.5, 0), 1e-5);
    // With the last option on, the angle passed in makes no difference: the floor is the zoom
    // needed at the centre, about 0.24. Once it is switched off below, the floor is the one for
    // the angle itself, about 0.63.
    EXPECT_NEAR(view->minimumZoomAt(SphericalCoordinate(1.1f, 0.3f)), needed(0.5, 0), 1e-5);
    view->setPtzLimitOptions(1, false, false, false);
    EXPECT_NEAR(view->minimumZoomAt(SphericalCoordinate(1.1f, 0.3f)), needed(1.1, 0.3), 1e-5);
    // Mode 2 restricts where the centre may point, not how much the view shows, so no zoom is
    // required.
    view->setPtzLimitOptions(2, false, false, true);
    EXPECT_EQ(view->minimumZoom(), 0.0f);
    EXPECT_EQ(view->minimumZoomAt(SphericalCoordinate(1.1f, 0.3f)), 0.0f);

    // A direction outside the bounds needs the full zoom; the angle is then
    // held half a (narrowest) view inside the edge.
    view->setPtzLimitOptions(1, true, false, true);
    // Pan 2.0 is 1.5 away from the centre at 0.5, while the bounds reach only 1.0.
    view->setViewAngle(SphericalCoordinate(2.0f, 0.0f));
    EXPECT_EQ(view->zoom(), 1.0f);
    // Half the width of the view at full zoom, about 0.021, which puts the expected pan at about
    // 1.479.
    const double halfWidth = std::atan(std::tan(kPiD / 200) * aspect);
    EXPECT_NEAR(view->viewAngle().pan(), 0.5 + (2.0 - 2 * halfWidth) / 2, 1e-5);
}

// ---- view state -----------------------------------------------------------------

TEST_F(ImmersiveViewTest, OnlyExplicitSteeringStopsTheViewFollowingTheBounds) {
    enum Action { Angle, Zoom, Shift, Resize };
    struct Case {
        const char* name;
        bool nonOrvana;
        Action action;
        bool follows;
    };
    // The last column says whether the view still takes over the centre when the bounds change. A
    // call that the current mode ignores does not count as steering, and neither does a resize. A
    // zoom stops the following in normal mode but not in non-Orvana mode.
    const Case cases[] = {
        {"angle", false, Angle, false},        {"zoom", false, Zoom, false},
        {"shift ignored", false, Shift, true}, {"resize", false, Resize, true},
        {"angle ignored", true, Angle, true},  {"zoom in non-Orvana mode", true, Zoom, true},
        {"shift", true, Shift, false},
    };
    auto shiftTwice = [](ImmersiveViewGenerator& v) {
        float dx = 0.1f, dy = 0.0f;
        v.setViewShift(dx, dy);
        v.setViewShift(dx, dy);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The view is created in normal mode for each case, so the mode left by the previous one
        // cannot influence its start. The mode of the case applies from the action onwards.
        ctx().setNonOrvanaMode(false);
        auto view = makeView(bounds(0, 0, kWholeWidth, kWholeHeight));
        ctx().setNonOrvanaMode(c.nonOrvana);
        const Matrix4x4 before = view->viewTransformMatrix();
        switch (c.action) {
        case Angle:
            view->setViewAngle(SphericalCoordinate(2.5f, 0.1f));
            if (c.nonOrvana) {
                for (size_t i = 0; i < 16; ++i) EXPECT_EQ(view->viewTransformMatrix().at(i), before.at(i));
            }
            break;
        case Zoom: view->setZoom(0.5f); break;
        case Shift:
            // The shift accumulates, and only in non-Orvana camera mode.
            shiftTwice(*view);
            // Exact comparison works here because adding 0.1f to itself is a plain doubling and
            // gives precisely 0.2f.
            EXPECT_EQ(view->shiftX(), c.nonOrvana ? 0.2f : 0.0f);
            EXPECT_EQ(view->shiftY(), 0.0f);
            break;
        case Resize: view->resize(64, 48); break;
        }
        // The context passes the new bounds on to the view. A following view then looks at pan
        // 1.0, whereas a steered one stays where it was, at 2.5 after the angle action.
        ctx().setDataBounds(bounds(1.0f, 0, kWholeWidth, kWholeHeight));
        EXPECT_EQ(std::fabs(view->viewAngle().pan() - 1.0f) < 1e-5f, c.follows) << view->viewAngle().pan();
        if (c.follows) {
            // Following the bounds is a full reset: the zoom of 0.5 set in non-Orvana mode is gone
            // as well.
            EXPECT_EQ(view->zoom(), 0.0f);
            EXPECT_EQ(view->shiftX(), 0.0f);
        }
    }

    // Switching the limits on in non-Orvana camera mode drops shift and zoom.
    ctx().setNonOrvanaMode(true);
    auto view = makeView(bounds(0, 0, kWholeWidth, kWholeHeight));
    // Starting from mode 0 makes the later call a real change from limits off to limits on, which
    // is what triggers the reset.
    view->setPtzLimitOptions(0, false, false, true);
    shiftTwice(*view);
    view->setZoom(0.5f);
    view->setPtzLimitOptions(1, false, false, true);
    EXPECT_EQ(view->shiftX(), 0.0f);
    EXPECT_EQ(view->zoom(), 0.0f);
    ctx().setNonOrvanaMode(false);
}

TEST_F(ImmersiveViewTest, CorrectionsRollTheViewWhenTheContextRefreshesIt) {
    const DataBounds b = bounds(0.3f, 0, kWholeWidth, kWholeHeight, 0.4f);
    struct Case {
        const char* name;
        bool corridorMode, corridorEnabled;
        float cameraTilt;
        bool tiltEnabled;
        double roll;
    };
    // The view looks at pan 1.5 and the bounds are centred at 0.7, so the roll is 0.25 * sin(0.8),
    // about 0.179.
    const double tiltRoll = 0.25 * std::sin(1.5 - (0.4 + 0.3));
    const Case cases[] = {
        {"corridor", true, true, 0, false, kPiD / 2},
        {"corridor switched off", true, false, 0, false, 0},
        {"corridor correction without corridor mode", false, true, 0, false, 0},
        {"tilt", false, false, 0.25f, true, tiltRoll},
        {"tilt not enabled", false, false, 0.25f, false, 0},
        {"tilt and corridor", true, true, 0.25f, true, tiltRoll + kPiD / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Corrections are cleared before the view is built, so it starts without roll and whatever
        // the previous case left in the context has no effect.
        ctx().setCameraCorrection(false, 0);
        ctx().enableCorridorCorrection(false);
        ctx().enableTiltCorrection(false);
        auto view = makeView(b);
        view->setPtzLimitOptions(0, false, false, true);
        view->setViewAngle(SphericalCoordinate(1.5f, 0.2f));
        // Only the context acts from here on.
        ctx().setCameraCorrection(c.corridorMode, c.cameraTilt);
        ctx().enableCorridorCorrection(c.corridorEnabled);
        ctx().enableTiltCorrection(c.tiltEnabled);
        // Aspect 1 fits a view that has not been resized.
        const Pose pose{1.5f, 0.2f, c.roll, 0, 1, 0, 0};
        expectTransformOfPose(view->viewTransformMatrix(), view->inverseViewTransformMatrix(), pose);
    }
}

TEST_F(ImmersiveViewTest, DirectionsMapToTheirPixelsAndBehindTheViewFails) {
    auto view = makeView(bounds(0, 0, kWholeWidth, kWholeHeight));
    view->setPtzLimitOptions(0, false, false, true);
    view->resize(64, 48);
    view->setViewAngle(SphericalCoordinate(0.5f, 0.2f));
    view->setZoom(0.3f);
    try {
        // Half a turn in pan together with the negated tilt is exactly the opposite of the viewing
        // direction. The line through it would still cross the view plane, but on the wrong side,
        // so it must be refused and not mapped to a pixel.
        view->sphericalToTexCoord(SphericalCoordinate(0.5f + 3.1415927f, -0.2f));
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "given spherical coordinates don't intersect the view plane");
    }
    // A pixel taken to its direction and back returns to itself, also on a
    // shifted view plane.
    for (float shiftX : {0.0f, 0.4f}) {
        SCOPED_TRACE(shiftX);
        setShift(*view, shiftX, -0.3f * shiftX);
        int mismatches = 0;
        for (int y = 0; y < 48; y += 3)
            for (int x = 0; x < 64; x += 3) {
                // No pixel has the index -1, so an output that is not written counts as a
                // mismatch.
                int32_t bx = -1, by = -1;
                view->sphericalToView(view->viewToSpherical(x, y, false), bx, by);
                if (bx != x || by != y) ++mismatches;
            }
        EXPECT_EQ(mismatches, 0);
    }
}

} // namespace
