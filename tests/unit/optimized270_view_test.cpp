// The optimised 270-degree panorama on the real GL context: its rendered
// pixels (with the black above the horizon and the outline), its texCoord
// and direction conversions, its matrices, the uniforms it draws with and
// its face-texture program, against the projection computed in double
// precision (support/panorama_fixture.h).
#include "support/panorama_fixture.h"

namespace {

using namespace pamrix_panorama;

class Optimized270ViewTest : public PanoramaViewTest {};

TEST_F(Optimized270ViewTest, RenderedPixelsFollowTheProjection) {
    const PixelCase cases[] = {
        {"270 sphere, wide", {Kind::Optimized270, kSphere, 320, 160, false, {}}, Bands::None, true},
        {"270 band, wide", {Kind::Optimized270, kBand, 360, 120, false, {}}, Bands::TopBottom, false},
        {"270 band, portrait", {Kind::Optimized270, kBand, 160, 240, false, {}}, Bands::TopBottom, false},
        {"270 narrow, wide", {Kind::Optimized270, kNarrow, 320, 160, false, {}}, Bands::LeftRight, false},
        {"270 band, corridor", {Kind::Optimized270, kBand, 240, 320, true, {}}, Bands::LeftRight, false},
        {"270 band, view angle ignored", {Kind::Optimized270, kBand, 360, 120, false, 1.0f}, Bands::TopBottom, false},
    };
    for (const PixelCase& c : cases) expectPixelsFollowTheProjection(c);
}

TEST_F(Optimized270ViewTest, TexCoordAndDirectionRoundTrip) {
    struct Case {
        const char* name;
        DataBounds bounds;
    };
    const Case cases[] = {
        {"270 band", kBand},
        {"270 narrow", kNarrow},
        // A view centre beyond pi: directions to its right have small pans.
        {"270 centre past pi", {0, 0, 0, 4.7f, 0.2f, 4.712389f, 1.5f}},
        {"270 rolled origin, centre past pi", {-0.6f, 0.3f, 0.5f, 4.7f, -0.2f, 4.0f, 1.2f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectTexCoordRoundTrip(Kind::Optimized270, c.bounds, {});
    }

    // The texCoord origin of the 270 view looks 0.075 above the data centre.
    auto view = makeView(Kind::Optimized270);
    context().setDataBounds({0, 0, 0, 4.7f, 0.2f, 4.712389f, 1.5f});
    const SphericalCoordinate centre = view->texCoordToSpherical(Vector3D(0, 0, 0));
    EXPECT_NEAR(centre.pan(), 4.7f, 1e-5);
    EXPECT_NEAR(centre.tilt(), 0.275f, 1e-5);

    // Without data extent every direction maps to the origin.
    context().setDataBounds({0, 0, 0, 1.0f, 0.3f, 0.0f, 1.0f});
    const Vector3D none = view->sphericalToTexCoord(SphericalCoordinate(1.0f, 0.3f));
    EXPECT_EQ(none.x(), 0.0f);
    EXPECT_EQ(none.y(), 0.0f);
}

TEST_F(Optimized270ViewTest, EveryMatrixTimesItsInverseIsTheIdentity) { expectMatricesInvert(Kind::Optimized270); }

TEST_F(Optimized270ViewTest, UniformsSentForEachView) {
    const UniformCase cases[] = {
        {"270 band", Kind::Optimized270, kBand, {}, {}, 0.3f, -0.1f + 0.075f, 4.618141f, 1.40625f},
        {"270 ignores the view angle", Kind::Optimized270, kBand, 1.0f, {}, 0.3f, -0.1f + 0.075f, 4.618141f, 1.40625f},
    };
    for (const UniformCase& c : cases) expectUniforms(*this, c);
}

TEST(Optimized270FaceProgramTest, FaceTexturesGiveTheCubeMapPicture) {
    expectFaceTexturesGiveTheCubeMapPicture(Kind::Optimized270);
}

} // namespace
