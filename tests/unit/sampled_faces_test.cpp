// The cube faces a perspective view samples, from its view transform: every
// face that a pixel centre's direction lands on is in the set, and the set
// holds no face that no pixel reaches.
#include "geometry/matrix4x4.h"
#include "geometry/vector3d.h"
#include "views/sampled_faces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

namespace {

using namespace zelvo::pamrix;

struct ViewPose {
    float pan, tilt, roll, fieldOfView, aspect, shiftX, shiftY;
};

// The view transform of the perspective view.
Matrix4x4 transformOf(const ViewPose& p) {
    const float f = 1.0f / std::tan(p.fieldOfView / 2.0f);
    return panTiltMatrix(p.pan, p.tilt) * rollMatrix(p.roll) * translationMatrix(p.shiftX, p.shiftY, f) *
           diagonalMatrix(p.aspect, 1.0f, 1.0f, 1.0f);
}

// The face GL picks for a direction: the largest component's axis and sign,
// in the cube face order -X, +X, -Z, +Z, +Y, -Y.
int majorFace(const Vector3D& d) {
    const float ax = std::fabs(d.x()), ay = std::fabs(d.y()), az = std::fabs(d.z());
    if (ay > ax && ay > az) return d.y() > 0 ? 4 : 5;
    if (ax > az) return d.x() > 0 ? 1 : 0;
    return d.z() > 0 ? 3 : 2;
}

// Every pixel centre of a width x height view, as the shader sees it.
uint8_t facesOfPixels(const Matrix4x4& m, int width, int height) {
    uint8_t faces = 0;
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            const float x = (2.0f * float(i) + 1.0f) / float(width) - 1.0f;
            const float y = (2.0f * float(j) + 1.0f) / float(height) - 1.0f;
            faces = uint8_t(faces | (1u << majorFace(m * Vector3D(x, y, 0.0f))));
        }
    }
    return faces;
}

uint8_t reached(const Matrix4x4& m, int width, int height) {
    return cubeFacesReached(m, 1.0 - 1.0 / width, 1.0 - 1.0 / height);
}

TEST(SampledFaces, KnownViews) {
    constexpr float kPi = 3.14159265f;
    struct Case {
        const char* name;
        ViewPose pose;
        uint8_t faces;
    } cases[] = {
        // Straight at +Z, narrow: that face alone.
        {"narrow", {0, 0, 0, 0.5f, 16.0f / 9.0f, 0, 0}, 0x08},
        // 90 degrees high and 16:9: +Z and the sides; the top and bottom rows
        // end half a pixel short of the top and bottom faces.
        {"wide", {0, 0, 0, kPi / 2, 16.0f / 9.0f, 0, 0}, 0x0B},
        // Towards a corner of the cube: the three faces that meet there.
        {"corner", {kPi / 4, 0.6155f, 0, 0.3f, 1.0f, 0, 0}, 0x1A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Matrix4x4 m = transformOf(c.pose);
        EXPECT_EQ(int(facesOfPixels(m, 160, 90)), int(c.faces));
        EXPECT_EQ(int(reached(m, 160, 90)), int(c.faces));
    }
}

TEST(SampledFaces, NoPixelSamplesAFaceOutsideTheSet) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> angle(-3.2f, 3.2f), fov(0.03f, 1.58f), aspect(0.2f, 5.0f),
        shift(-0.5f, 0.5f);
    int partial = 0;
    for (int n = 0; n < 300; ++n) {
        const ViewPose pose{angle(random), angle(random) / 2, angle(random), fov(random), aspect(random),
                            n % 3 == 0 ? shift(random) : 0.0f, n % 3 == 0 ? shift(random) : 0.0f};
        const Matrix4x4 m = transformOf(pose);
        const uint8_t pixels = facesOfPixels(m, 96, 64), set = reached(m, 96, 64);
        ASSERT_EQ(pixels & ~set, 0) << "pose " << n;
        if (set != 0x3F) ++partial;
    }
    // Most views see part of the cube only: the set is not everything.
    EXPECT_GT(partial, 150);
}

} // namespace
