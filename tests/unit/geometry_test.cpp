// Vectors, matrices, spherical coordinates and angle helpers.
#include "geometry/matrix4x4.h"
#include "geometry/spherical.h"
#include "geometry/vector3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace zelvo::pamrix {
namespace {

// Radians in one degree; the round-trip test uses it to write its tilts in degrees, so 0.5f *
// kDegree is about 0.0087 rad.
constexpr float kDegree = kPi / 180.0f;

// The checks are non-fatal, so a failure reports every axis that is off and the calling test goes
// on. A tolerance of 0 demands equal components, and a NaN fails at any tolerance.
void expectVectorNear(const Vector3D& actual, const Vector3D& expected, float tolerance) {
    EXPECT_NEAR(actual.x(), expected.x(), tolerance) << actual << " vs " << expected;
    EXPECT_NEAR(actual.y(), expected.y(), tolerance) << actual << " vs " << expected;
    EXPECT_NEAR(actual.z(), expected.z(), tolerance) << actual << " vs " << expected;
}

// Reads through m(r, c), so it depends on the element order that ElementOrderAndCheckedAccess pins
// down.
void expectIdentity(const Matrix4x4& m, float tolerance) {
    for (size_t r = 0; r < 4; ++r) {
        for (size_t c = 0; c < 4; ++c) {
            EXPECT_NEAR(m(r, c), r == c ? 1.0f : 0.0f, tolerance) << "element " << r << ", " << c;
        }
    }
}

// Passes only if the callable throws std::out_of_range with exactly this message, so changing the
// text in the geometry code breaks these tests. An exception of another type is not caught here
// and ends the calling test.
void expectOutOfRange(const std::function<void()>& access) {
    try {
        access();
        ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid vector subscript");
    }
}

// ---------------------------------------------------------------- Vector3D

TEST(GeometryVector, ConstructionAndCheckedAccess) {
    const Vector3D zero;
    EXPECT_EQ(zero.x(), 0.0f);
    EXPECT_EQ(zero.y(), 0.0f);
    EXPECT_EQ(zero.z(), 0.0f);

    const Vector3D v(0.5f, -1.0f, 2.0f);
    EXPECT_EQ(v[0], 0.5f);
    EXPECT_EQ(v[1], -1.0f);
    EXPECT_EQ(v[2], 2.0f);
    // Index 3 is the first one past the end. The cast to void marks the unused result as
    // deliberate.
    expectOutOfRange([&] { static_cast<void>(v[3]); });
    // The largest size_t, which is what an index of -1 turns into. A bounds check written as i + 1
    // > 3 would wrap to 0 and let it through.
    expectOutOfRange([&] { static_cast<void>(v[static_cast<size_t>(-1)]); });
}

TEST(GeometryVector, Dot) {
    // 4 - 10 + 18 = 12. Small whole numbers are exact in float, so plain equality is enough.
    EXPECT_EQ(dot(Vector3D(1, 2, 3), Vector3D(4, -5, 6)), 12.0f);
    EXPECT_EQ(dot(Vector3D(1, 0, 0), Vector3D(0, 1, 0)), 0.0f);
}

TEST(GeometryVector, NormalizedDividesByAnyNonZeroLength) {
    // The length is 5, giving 3/5 and 4/5.
    expectVectorNear(normalized(Vector3D(3, 0, 4)), Vector3D(0.6f, 0, 0.8f), 1e-7f);
    // Lengths just off 1 are normalized too.
    expectVectorNear(normalized(Vector3D(0, 0, 1.0005f)), Vector3D(0, 0, 1), 0);
    expectVectorNear(normalized(Vector3D(0, 0.9995f, 0)), Vector3D(0, 1, 0), 0);
    // A zero vector has no direction. It must come back as zeros, not as the NaN that 0/0 would
    // give.
    expectVectorNear(normalized(Vector3D(0, 0, 0)), Vector3D(0, 0, 0), 0);
    const Vector3D n = normalized(Vector3D(-2, 7, 0.25f));
    EXPECT_NEAR(dot(n, n), 1.0f, 1e-6f);
}

TEST(GeometryVector, StreamOutput) {
    std::ostringstream out;
    // Default stream formatting keeps six significant digits: 1.23456789 is rounded to 1.23457,
    // 1e-7 switches to exponent form, and 100000 has just six digits and stays plain.
    out << Vector3D(0.5f, -1.0f, 2.0f) << ' ' << Vector3D(1.23456789f, 1e-7f, 100000.0f);
    EXPECT_EQ(out.str(), "(0.5, -1, 2) (1.23457, 1e-07, 100000)");
}

// ---------------------------------------------------------------- Matrix4x4

TEST(GeometryMatrix, ElementOrderAndCheckedAccess) {
    // Each argument equals its own flat index, so a mix-up of rows and columns shows at once:
    // row-major order gives m(0, 1) = 1, column-major would give 4.
    const Matrix4x4 m(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (size_t r = 0; r < 4; ++r) {
        for (size_t c = 0; c < 4; ++c) {
            const float expected = static_cast<float>(4 * r + c);
            EXPECT_EQ(m(r, c), expected);
            EXPECT_EQ(m.at(4 * r + c), expected);
            EXPECT_EQ(m.data()[4 * r + c], expected);
        }
    }
    expectIdentity(Matrix4x4(), 0);
    expectOutOfRange([&] { static_cast<void>(m.at(16)); });
    expectOutOfRange([&] { static_cast<void>(m(4, 0)); });
    // Row and column need separate checks. Column 4 of row 0 is flat index 4, which lies inside
    // the 16 elements, so a check on the flat index alone would return m(1, 0) instead of
    // throwing.
    expectOutOfRange([&] { static_cast<void>(m(0, 4)); });
}

TEST(GeometryMatrix, ProductAppliesRightOperandFirst) {
    const Matrix4x4 scale = diagonalMatrix(2, 3, 4, 1);
    const Matrix4x4 shift = translationMatrix(1, 2, 3);
    const Vector3D v(1, 1, 1);
    // Scaling first takes (1, 1, 1) to (2, 3, 4), and the shift then gives (3, 5, 7). The opposite
    // order below shifts to (2, 3, 4) and scales that to (4, 9, 16).
    expectVectorNear((shift * scale) * v, Vector3D(3, 5, 7), 0);
    expectVectorNear(shift * (scale * v), Vector3D(3, 5, 7), 0);
    expectVectorNear((scale * shift) * v, Vector3D(4, 9, 16), 0);

    const Matrix4x4 a(1, 2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 3, 0, 0, 0, 1);
    const Matrix4x4 b(1, 0, 0, 0, 4, 1, 0, 0, 0, 0, 2, 0, 0, 0, 5, 1);
    const Matrix4x4 ab = a * b;
    // Index 0 is 1*1 + 2*4 = 9 and index 10 is 1*2 + 3*5 = 17. With the operands swapped, index 0
    // would be 1, so the table also fixes the order of multiplication.
    const float expected[16] = {9, 2, 0, 0, 4, 1, 0, 0, 0, 0, 17, 3, 0, 0, 5, 1};
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(ab.at(i), expected[i]) << "index " << i;
}

TEST(GeometryMatrix, TimesInverseIsIdentity) {
    // These values and their products are exact in binary floating point, which is why this line
    // and the next allow no tolerance.
    expectIdentity(translationMatrix(1.5f, -2, 7) * translationMatrix(-1.5f, 2, -7), 0);
    expectIdentity(diagonalMatrix(2, 4, 0.5f, 8) * diagonalMatrix(0.5f, 0.25f, 2, 0.125f), 0);
    // The angles include both signs and values beyond a quarter turn, where sine and cosine change
    // sign. Each one is paired with each other one as pan and tilt.
    const float angles[] = {0.0f, 0.3f, -1.2f, kHalfPi, 2.5f, kThreeHalfPi, 5.9f};
    for (float angle : angles) {
        SCOPED_TRACE(angle);
        expectIdentity(rollMatrix(angle) * rollMatrix(-angle), 1e-6f);
        for (float tilt : angles) {
            SCOPED_TRACE(tilt);
            // panTiltMatrix(p, t) turns by -t about X and then by p about Y;
            // the inverse undoes the pan first.
            const Matrix4x4 inverse = panTiltMatrix(0, -tilt) * panTiltMatrix(-angle, 0);
            expectIdentity(panTiltMatrix(angle, tilt) * inverse, 1e-6f);
            expectIdentity(inverse * panTiltMatrix(angle, tilt), 1e-6f);
            // Both orders are checked, so inversePanTiltMatrix has to undo panTiltMatrix from
            // either side.
            expectIdentity(panTiltMatrix(angle, tilt) * inversePanTiltMatrix(angle, tilt), 1e-6f);
            expectIdentity(inversePanTiltMatrix(angle, tilt) * panTiltMatrix(angle, tilt), 1e-6f);
        }
    }
}

// The third column is the image of (0, 0, 1), expected to be (sin pan * cos tilt, sin tilt, cos
// pan * cos tilt). Pan therefore turns from +Z toward +X, and a positive tilt goes up. The matrix
// and sphericalToVector must agree on this convention.
TEST(GeometryMatrix, PanTiltThirdColumnIsTheDirection) {
    const struct {
        float pan, tilt;
        Vector3D direction;
    } cases[] = {
        {0, 0, Vector3D(0, 0, 1)},
        {kHalfPi, 0, Vector3D(1, 0, 0)},
        {kPi, 0, Vector3D(0, 0, -1)},
        {kThreeHalfPi, 0, Vector3D(-1, 0, 0)},
        {0, kHalfPi, Vector3D(0, 1, 0)},
        {1.0f, -kHalfPi, Vector3D(0, -1, 0)},
        {0.7f, 0.4f, Vector3D(std::sin(0.7f) * std::cos(0.4f), std::sin(0.4f), std::cos(0.7f) * std::cos(0.4f))},
        {4.0f, -1.1f, Vector3D(std::sin(4.0f) * std::cos(1.1f), -std::sin(1.1f), std::cos(4.0f) * std::cos(1.1f))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "pan " << c.pan << " tilt " << c.tilt);
        const Matrix4x4 m = panTiltMatrix(c.pan, c.tilt);
        expectVectorNear(Vector3D(m(0, 2), m(1, 2), m(2, 2)), c.direction, 1e-6f);
        expectVectorNear(m * Vector3D(0, 0, 1), c.direction, 1e-6f);
        expectVectorNear(sphericalToVector(SphericalCoordinate(c.pan, c.tilt)), c.direction, 1e-6f);
        EXPECT_EQ(m(3, 3), 1.0f);
        EXPECT_EQ(m(0, 3), 0.0f);
        EXPECT_EQ(m(3, 0), 0.0f);
    }
}

TEST(GeometryMatrix, RollTurnsXTowardY) {
    expectVectorNear(rollMatrix(kHalfPi) * Vector3D(1, 0, 0), Vector3D(0, 1, 0), 1e-7f);
    expectVectorNear(rollMatrix(kHalfPi) * Vector3D(0, 1, 0), Vector3D(-1, 0, 0), 1e-7f);
    // The roll axis is Z, so a vector along it must come through without any rounding change.
    expectVectorNear(rollMatrix(0.3f) * Vector3D(0, 0, 2), Vector3D(0, 0, 2), 0);
}

TEST(GeometryMatrix, HomogeneousDivision) {
    expectVectorNear(diagonalMatrix(1, 1, 1, 2) * Vector3D(2, 4, 6), Vector3D(1, 2, 3), 0);
    // w' = 0 leaves the components undivided.
    expectVectorNear(diagonalMatrix(1, 1, 1, 0) * Vector3D(2, 4, 6), Vector3D(2, 4, 6), 0);
    // The bottom row makes w' = z + 1. With z = -1 that is 0 and the point stays undivided; with z
    // = 1 it is 2 and each component is halved.
    const Matrix4x4 projection(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1);
    expectVectorNear(projection * Vector3D(3, 5, -1), Vector3D(3, 5, -1), 0);
    expectVectorNear(projection * Vector3D(3, 5, 1), Vector3D(1.5f, 2.5f, 0.5f), 0);
}

// ---------------------------------------------------------------- spherical

TEST(GeometrySpherical, VectorToSphericalCases) {
    // Pan grows from +Z toward +X and tilt lies in [0, 2 pi), so straight down is 3/2 pi rather
    // than -pi/2. Near the vertical the pan is reported as 0, and the zero vector shares the
    // straight-down result. In the last case the horizontal length is sqrt(2) and the height 1,
    // hence atan(1 / sqrt(2)).
    const struct {
        Vector3D v;
        float pan, tilt;
    } cases[] = {
        {Vector3D(0, 1, 0), 0, kHalfPi},
        {Vector3D(0, -1, 0), 0, kThreeHalfPi},
        {Vector3D(0, 0, 0), 0, kThreeHalfPi},
        // The horizontal part is judged before normalizing: long but vertical.
        {Vector3D(0.0005f, 2, 0), 0, kHalfPi},
        {Vector3D(0.001f, -3, 0), 0, kThreeHalfPi},
        {Vector3D(1, 0, 0), kHalfPi, 0},
        {Vector3D(-1, 0, 0), kThreeHalfPi, 0},
        {Vector3D(0, 0, -1), kPi, 0},
        {Vector3D(0, 0, 5), 0, 0},
        {Vector3D(0, -1, 1), 0, kTwoPi - kQuarterPi},
        {Vector3D(-1, 1, -1), 1.25f * kPi, std::atan(1.0f / std::sqrt(2.0f))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.v);
        const SphericalCoordinate s = vectorToSpherical(c.v);
        EXPECT_NEAR(s.pan(), c.pan, 1e-6f);
        EXPECT_NEAR(s.tilt(), c.tilt, 1e-6f);
    }
}

TEST(GeometrySpherical, RoundTripThroughVector) {
    // Pans outside [0, 2 pi) come back reduced; tilts below the horizon come
    // back as 2 pi minus the depression. Near the horizon the tilt must not be
    // inflated (a vector of length close to 1 is still normalized). The tilt
    // is an acos of a dot product near 1 there, good to about 1e-5.
    const float pans[] = {0.0f, 0.3f, 1.2f, 2.9f, 4.0f, 5.5f, -1.0f, 8.0f};
    // At 89 degrees the horizontal part is still about 0.017, enough for the pan to survive.
    // Straight up or down would lose it and could not make the round trip.
    const float tilts[] = {0.5f * kDegree,  1.0f * kDegree,  2.5f * kDegree,   -0.5f * kDegree, -1.0f * kDegree,
                           -2.5f * kDegree, 30.0f * kDegree, -60.0f * kDegree, 89.0f * kDegree, -89.0f * kDegree};
    for (float pan : pans) {
        for (float tilt : tilts) {
            SCOPED_TRACE(::testing::Message() << "pan " << pan << " tilt " << tilt);
            const SphericalCoordinate s = vectorToSpherical(sphericalToVector(SphericalCoordinate(pan, tilt)));
            EXPECT_NEAR(s.pan(), wrapAngle(pan), 1e-6f);
            // For example, -60 degrees goes in and 300 degrees comes back.
            EXPECT_NEAR(s.tilt(), tilt >= 0 ? tilt : kTwoPi + tilt, 1e-5f);
            EXPECT_GE(s.tilt(), 0.0f);
            EXPECT_LT(s.tilt(), kTwoPi + 1e-6f);
        }
    }
}

TEST(GeometrySpherical, RotateSpherical) {
    // No rotation: the point comes back in the ranges of vectorToSpherical.
    const SphericalCoordinate unrotated = rotateSpherical(SphericalCoordinate(-0.5f, -0.3f), SphericalCoordinate());
    EXPECT_NEAR(unrotated.pan(), kTwoPi - 0.5f, 1e-6f);
    EXPECT_NEAR(unrotated.tilt(), kTwoPi - 0.3f, 1e-6f);

    // The reference direction maps onto the rotation itself.
    const SphericalCoordinate center = rotateSpherical(SphericalCoordinate(), SphericalCoordinate(2.0f, 0.4f));
    EXPECT_NEAR(center.pan(), 2.0f, 1e-6f);
    EXPECT_NEAR(center.tilt(), 0.4f, 1e-6f);

    // A tilt relative to a tilted reference adds up along the same meridian.
    const SphericalCoordinate up = rotateSpherical(SphericalCoordinate(0, 0.3f), SphericalCoordinate(1.0f, 0.5f));
    EXPECT_NEAR(up.pan(), 1.0f, 1e-5f);
    EXPECT_NEAR(up.tilt(), 0.8f, 1e-5f);

    // A quarter turn to the right of a tilted reference stays on the horizon.
    const SphericalCoordinate side = rotateSpherical(SphericalCoordinate(kHalfPi, 0), SphericalCoordinate(0, 0.7f));
    // The relative direction is +X, the axis the tilt turns about, so the tilt of 0.7 leaves it
    // where it is.
    EXPECT_NEAR(side.pan(), kHalfPi, 1e-6f);
    // On the horizon up to rounding, which may put it just below: 2 pi - d.
    EXPECT_NEAR(angularDistance(side.tilt(), 0.0f), 0.0f, 1e-5f);
}

// ---------------------------------------------------------------- angles

TEST(GeometryAngle, WrapAngle) {
    const struct {
        float angle, expected;
    } cases[] = {
        {0, 0},
        {1, 1},
        {kTwoPi, 0},
        {7, 7 - kTwoPi},
        {-0.5f, kTwoPi - 0.5f},
        {-7, 2 * kTwoPi - 7},
        {-kHalfPi, kThreeHalfPi},
        {20, 20 - 3 * kTwoPi},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        const float wrapped = wrapAngle(c.angle);
        EXPECT_NEAR(wrapped, c.expected, 2e-6f);
        // The range is half open: a full turn has to come back as 0, and a result rounded up to
        // kTwoPi would fail.
        EXPECT_GE(wrapped, 0.0f);
        EXPECT_LT(wrapped, kTwoPi);
    }
}

TEST(GeometryAngle, AngularDistance) {
    const struct {
        float a, b, expected;
    } cases[] = {
        {0.1f, kTwoPi - 0.1f, 0.2f},
        {kTwoPi - 0.1f, 0.1f, 0.2f},
        {0, kPi, kPi},
        {kPi, 0, kPi},
        {-kHalfPi, kThreeHalfPi, 0},
        {1, 2.5f, 1.5f},
        {2.5f, 1, 1.5f},
        {0, 4, kTwoPi - 4},
        {-3, 3, kTwoPi - 6},
        {10, 10 + kTwoPi, 0},
    };
    // The result is the shorter way round, between 0 and pi: 0 and 4 are 2 pi - 4, about 2.28,
    // apart. Whole turns do not count, so 10 and 10 + 2 pi coincide, and the swapped pairs check
    // that the order of arguments does not matter.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << ", " << c.b);
        EXPECT_NEAR(angularDistance(c.a, c.b), c.expected, 2e-6f);
    }
}

} // namespace
} // namespace zelvo::pamrix
