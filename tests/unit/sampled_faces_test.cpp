// The cube faces a perspective view samples, from its view transform: every
// face that a pixel centre's direction lands on is in the set, the set holds
// no face that no pixel reaches, and the bound of the step between
// neighbouring pixels holds every step.
#include "geometry/matrix4x4.h"
#include "geometry/vector3d.h"
#include "views/sampled_faces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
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

// The face coordinates of a direction on a face (each from -1 to 1).
void faceCoordinates(const Vector3D& d, int face, double& s, double& t) {
    const int axis = face < 2 ? 0 : face < 4 ? 2 : 1;
    const double c[3] = {d.x(), d.y(), d.z()};
    s = c[(axis + 1) % 3] / c[axis];
    t = c[(axis + 2) % 3] / c[axis];
}

struct PixelSurvey {
    uint8_t faces = 0;
    // The largest change of the face coordinates from a pixel centre to the
    // next one along x or y on the same face, as a driver's differences give.
    double largestStep = 0;
};

// Every pixel centre of a width x height view, as the shader sees it.
PixelSurvey surveyPixels(const Matrix4x4& m, int width, int height) {
    PixelSurvey survey;
    auto direction = [&](int i, int j) {
        return m * Vector3D((2.0f * float(i) + 1.0f) / float(width) - 1.0f,
                            (2.0f * float(j) + 1.0f) / float(height) - 1.0f, 0.0f);
    };
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            const Vector3D d = direction(i, j);
            const int face = majorFace(d);
            survey.faces = uint8_t(survey.faces | (1u << face));
            double s = 0, t = 0;
            faceCoordinates(d, face, s, t);
            for (const auto& [ni, nj] : {std::pair{i + 1, j}, std::pair{i, j + 1}}) {
                if (ni >= width || nj >= height) continue;
                const Vector3D n = direction(ni, nj);
                if (majorFace(n) != face) continue;
                double ns = 0, nt = 0;
                faceCoordinates(n, face, ns, nt);
                survey.largestStep = std::max(survey.largestStep, std::hypot(ns - s, nt - t));
            }
        }
    }
    return survey;
}

uint8_t facesOfPixels(const Matrix4x4& m, int width, int height) { return surveyPixels(m, width, height).faces; }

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

// The step bound holds the largest step between neighbouring pixels and is
// not far above it (so that it does not ask for every level).
TEST(SampledFaces, StepBoundCoversEveryPixelStep) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> angle(-3.2f, 3.2f), fov(0.03f, 1.58f), aspect(0.3f, 4.0f);
    const int sizes[][2] = {{96, 64}, {40, 24}, {200, 30}};
    for (int n = 0; n < 150; ++n) {
        const ViewPose pose{angle(random), angle(random) / 2, angle(random), fov(random), aspect(random), 0, 0};
        const Matrix4x4 m = transformOf(pose);
        for (const auto& size : sizes) {
            const PixelSurvey survey = surveyPixels(m, size[0], size[1]);
            const CubeSampling sampling = cubeSampling(m, size[0], size[1]);
            ASSERT_EQ(survey.faces & ~sampling.faces, 0) << "pose " << n;
            ASSERT_GE(double(sampling.maxStep), survey.largestStep)
                << "pose " << n << ", " << size[0] << " x " << size[1];
            EXPECT_LE(double(sampling.maxStep), 2.0 * survey.largestStep + 1e-3) << "pose " << n;
        }
    }
}

TEST(SampledFaces, NoPixelSamplesAFaceOutsideTheSet) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> angle(-3.2f, 3.2f), fov(0.03f, 1.58f), aspect(0.2f, 5.0f), shift(-0.5f, 0.5f);
    int partial = 0;
    for (int n = 0; n < 300; ++n) {
        const ViewPose pose{angle(random),
                            angle(random) / 2,
                            angle(random),
                            fov(random),
                            aspect(random),
                            n % 3 == 0 ? shift(random) : 0.0f,
                            n % 3 == 0 ? shift(random) : 0.0f};
        const Matrix4x4 m = transformOf(pose);
        const uint8_t pixels = facesOfPixels(m, 96, 64), set = reached(m, 96, 64);
        ASSERT_EQ(pixels & ~set, 0) << "pose " << n;
        if (set != 0x3F) ++partial;
    }
    // Most views see part of the cube only: the set is not everything.
    EXPECT_GT(partial, 150);
}

} // namespace
