// The Mercator panorama on the real GL context: its rendered pixels, its
// texCoord and direction conversions, its matrices, the uniforms it draws
// with and its face-texture program, against the projection computed in
// double precision (support/panorama_fixture.h).
#include "support/panorama_fixture.h"

namespace {

using namespace pamrix_panorama;

// Runs the Mercator view through the checks shared by the panorama tests: the cases here supply
// data bounds, viewport sizes and expected values, and the expect helpers do the drawing and
// comparing. An empty optional in a row means that no view angle is set. The fixture tests work on
// the context the fixture provides, changing its data bounds as they go, so each sets the bounds
// it relies on.
class MercatorViewTest : public PanoramaViewTest {};

TEST_F(MercatorViewTest, RenderedPixelsFollowTheProjection) {
    // Taking 2:1 from the exact fit at 320 x 160, a 240 x 240 viewport shows 240 x 120 and leaves
    // 60 rows above and below. With the corridor flag the exact fit is 160 x 320, so the same
    // square shows 120 x 240 and the bands move to the sides. A view angle leaves the bands as
    // they were.
    const PixelCase cases[] = {
        {"mercator sphere, exact fit", {Kind::Mercator, kSphere, 320, 160, false, {}}, Bands::None, false},
        {"mercator sphere, square", {Kind::Mercator, kSphere, 240, 240, false, {}}, Bands::TopBottom, false},
        {"mercator band, wide", {Kind::Mercator, kBand, 360, 120, false, {}}, Bands::TopBottom, false},
        {"mercator band, portrait", {Kind::Mercator, kBand, 120, 200, false, {}}, Bands::TopBottom, false},
        {"mercator narrow, wide", {Kind::Mercator, kNarrow, 320, 160, false, {}}, Bands::LeftRight, false},
        {"mercator narrow, tall", {Kind::Mercator, kNarrow, 100, 300, false, {}}, Bands::TopBottom, false},
        {"mercator sphere, square, corridor", {Kind::Mercator, kSphere, 240, 240, true, {}}, Bands::LeftRight, false},
        {"mercator sphere, portrait, corridor", {Kind::Mercator, kSphere, 160, 320, true, {}}, Bands::None, false},
        {"mercator band, corridor", {Kind::Mercator, kBand, 200, 300, true, {}}, Bands::LeftRight, false},
        {"mercator sphere, view angle", {Kind::Mercator, kSphere, 320, 160, false, 1.0f}, Bands::None, false},
        {"mercator narrow, view angle", {Kind::Mercator, kNarrow, 320, 160, false, 1.0f}, Bands::LeftRight, false},
    };
    for (const PixelCase& c : cases) expectPixelsFollowTheProjection(c);
}

TEST_F(MercatorViewTest, TexCoordAndDirectionRoundTrip) {
    struct Case {
        const char* name;
        DataBounds bounds;
        std::optional<float> viewAnglePan;
    };
    // Pan 4.0 lies past pi, about -2.28 after taking off a full turn, so the round trip also
    // covers a centre beyond the half turn.
    const Case cases[] = {
        {"mercator sphere", kSphere, {}},
        {"mercator sphere, view angle", kSphere, 4.0f},
        {"mercator band", kBand, {}},
        {"mercator narrow", kNarrow, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectTexCoordRoundTrip(Kind::Mercator, c.bounds, c.viewAnglePan);
    }

    // The Mercator offset direction lies at the origin; half the width to its
    // right at x = 1. Without data extent every direction maps to the origin.
    auto mercator = makeView(Kind::Mercator);
    // Set after the view was made, so the conversion has to use the context's current bounds. With
    // centre pan 1.0 and width 2.0, pan 2.0 gives (2.0 - 1.0) / 1.0 = 1.
    context().setDataBounds({0, 0, 0, 1.0f, 0.3f, 2.0f, 1.0f});
    const Vector3D atOffset = mercator->sphericalToTexCoord(SphericalCoordinate(1.0f, 0.3f));
    EXPECT_NEAR(atOffset.x(), 0.0f, 1e-5);
    EXPECT_NEAR(atOffset.y(), 0.0f, 1e-5);
    EXPECT_NEAR(mercator->sphericalToTexCoord(SphericalCoordinate(2.0f, 0.3f)).x(), 1.0f, 1e-5);
    // Zero width at the centre would make a plain division 0 / 0; the exact comparisons below also
    // reject NaN.
    context().setDataBounds({0, 0, 0, 1.0f, 0.3f, 0.0f, 1.0f});
    const Vector3D none = mercator->sphericalToTexCoord(SphericalCoordinate(1.0f, 0.3f));
    EXPECT_EQ(none.x(), 0.0f);
    EXPECT_EQ(none.y(), 0.0f);
}

TEST_F(MercatorViewTest, EveryMatrixTimesItsInverseIsTheIdentity) { expectMatricesInvert(Kind::Mercator); }

TEST_F(MercatorViewTest, UniformsSentForEachView) {
    const DataBounds wholeShifted{0, 0, 0, 2.0f, 0.25f, 6.2831855f, 3.1415927f};
    // A view angle of 1.0 leaves the band's expected pan at 0.3 but replaces that of the
    // full-width sphere.
    const UniformCase cases[] = {
        {"mercator band", Kind::Mercator, kBand, {}, {}, 0.3f, -0.1f, 4.712389f, 1.5f},
        {"mercator band, view angle", Kind::Mercator, kBand, 1.0f, {}, 0.3f, -0.1f, 4.712389f, 1.5f},
        {"mercator sphere follows the centre",
         Kind::Mercator,
         wholeShifted,
         {},
         {},
         2.0f,
         0.25f,
         6.2831855f,
         3.1415927f},
        // The view angle's pan sticks; its tilt is always the data centre's.
        {"mercator sphere, view angle", Kind::Mercator, kSphere, 1.0f, wholeShifted, 1.0f, 0.25f, 6.2831855f,
         3.1415927f},
    };
    for (const UniformCase& c : cases) expectUniforms(*this, c);
}

// A plain TEST has no fixture object, so the helper cannot be handed one as expectUniforms is.
TEST(MercatorFaceProgramTest, FaceTexturesGiveTheCubeMapPicture) {
    expectFaceTexturesGiveTheCubeMapPicture(Kind::Mercator);
}

} // namespace
