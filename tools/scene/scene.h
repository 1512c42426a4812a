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

// A ball rolling round the courtyard's paving, for moving pictures.
struct Ball {
    Vec3 centre; // metres, camera frame
    double radius = 0.0;
    Vec3 rollAxis;          // unit axis of the rolling rotation
    double rollAngle = 0.0; // radians turned since the start
};

// The ball at the given time: it rolls along a circle of 3 m radius in the
// northern half of the courtyard, one round in 8 seconds.
Ball ballAt(double seconds);

// Whether the ball or its shadow may show in direction d (a cheap test with
// a margin; false means sceneColour(d, ball) equals sceneColour(d)).
bool ballMayShow(const Vec3& d, const Ball& ball);

// Whether the ray along d meets the ball.
bool ballShowsAt(const Vec3& d, const Ball& ball);

// The scene with the ball and its shadow in it.
Rgb sceneColour(const Vec3& d, const Ball& ball);

} // namespace pamrix_sample
