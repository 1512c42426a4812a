// The synthetic scene around the sample camera: a paved courtyard with
// plastered walls, doors, windows and large compass letters, open to the sky.
#pragma once

namespace pamrix_sample {

struct Vec3 {
    double x = 0.0, y = 0.0, z = 0.0;
};

struct Rgb {
    double r = 0.0, g = 0.0, b = 0.0;
};

// The colour seen from the camera (at the origin) along direction d, which
// need not be unit length. Frame: Y up; the courtyard's north wall lies
// toward -X, east toward +Z, south toward +X, west toward -Z. Channels are
// display values in [0, 1].
Rgb sceneColour(const Vec3& d);

} // namespace pamrix_sample
