// Directions as pan and tilt, and helpers for angles on the circle.
//
// Frame of reference: Y up; pan 0, tilt 0 looks along +Z, pan pi/2 along +X,
// tilt pi/2 straight up. Angles are radians.
#pragma once

#include "geometry/vector3d.h"

namespace zelvo::pamrix {

constexpr float kQuarterPi = 0.7853982f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;
constexpr float kThreeHalfPi = 4.712389f;
constexpr float kTwoPi = 6.2831855f;

struct SphericalCoordinate {
    float _pan = 0;
    float _tilt = 0;

    SphericalCoordinate() = default;
    SphericalCoordinate(float pan, float tilt) : _pan(pan), _tilt(tilt) {}

    float pan() const { return _pan; }
    float tilt() const { return _tilt; }
};

// The unit direction (sin pan cos tilt, sin tilt, cos pan cos tilt).
Vector3D sphericalToVector(const SphericalCoordinate& s);

// Pan in [0, 2 pi); tilt in [0, pi/2] at or above the horizon and as 2 pi - d
// for a depression d below it. A vector whose horizontal part is at most
// 0.001 long counts as vertical: pan 0, tilt pi/2 if y > 0, else 3 pi/2.
SphericalCoordinate vectorToSpherical(const Vector3D& v);

// The direction `point`, given relative to the orientation `rotation`,
// expressed in the fixed frame.
SphericalCoordinate rotateSpherical(const SphericalCoordinate& point, const SphericalCoordinate& rotation);

// The angle reduced into [0, 2 pi).
float wrapAngle(float angle);

// The shortest distance of two angles on the circle, in [0, pi].
float angularDistance(float a, float b);

} // namespace zelvo::pamrix
