#include "geometry/spherical.h"

#include <cmath>

#include "geometry/matrix4x4.h"

namespace zelvo::pamrix {

namespace {
constexpr float kVerticalTolerance = 0.001f;
} // namespace

Vector3D sphericalToVector(const SphericalCoordinate& s) {
    return panTiltMatrix(s.pan(), s.tilt()) * Vector3D(0.0f, 0.0f, 1.0f);
}

SphericalCoordinate vectorToSpherical(const Vector3D& v) {
    const Vector3D horizontal(v.x(), 0.0f, v.z());
    if (std::sqrt(dot(horizontal, horizontal)) <= kVerticalTolerance) {
        return SphericalCoordinate(0.0f, v.y() > 0.0f ? kHalfPi : kThreeHalfPi);
    }
    // The angle between the direction and its horizontal part, and the angle
    // of the horizontal part from +Z. atan2 gives them to float precision
    // also next to the horizon and next to +Z, where acos of a dot product
    // close to 1 loses half of the digits.
    const float horizontalLength = std::sqrt(dot(horizontal, horizontal));
    // The angles below 0 are brought into [0, 2 pi) by wrapAngle: a tiny one
    // taken from 2 pi would round to 2 pi itself.
    float tilt = std::atan2(std::fabs(v.y()), horizontalLength);
    if (v.y() < 0.0f) tilt = wrapAngle(-tilt);
    float pan = std::atan2(std::fabs(v.x()), v.z());
    if (v.x() < 0.0f) pan = wrapAngle(-pan);
    return SphericalCoordinate(pan, tilt);
}

SphericalCoordinate rotateSpherical(const SphericalCoordinate& point, const SphericalCoordinate& rotation) {
    return vectorToSpherical(panTiltMatrix(rotation.pan(), rotation.tilt()) * sphericalToVector(point));
}

float wrapAngle(float angle) {
    float r = std::fmod(angle, kTwoPi);
    if (r < 0.0f) r = r + kTwoPi;
    // A tiny negative angle plus 2 pi rounds to 2 pi itself; keep [0, 2 pi).
    if (r >= kTwoPi) r = 0.0f;
    return r;
}

float angularDistance(float a, float b) {
    const float wa = wrapAngle(a);
    float wb = wrapAngle(b);
    if (wa > wb) wb = wb + kTwoPi;
    float d = wb - wa;
    if (d >= kPi) d = kTwoPi - d;
    return d;
}

} // namespace zelvo::pamrix
