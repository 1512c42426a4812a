// A BGRA test camera whose every mosaic pixel says which cube face and which
// texel it is, so that a rendered pixel can be decoded into the direction the
// view sampled. The directions follow OpenGL's own cube-map convention, not
// the library's code.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pamrix_test {

using Direction = std::array<double, 3>;

// Six facets, each a whole face, stacked vertically in a side x 6 side
// mosaic in cube face order (-X, +X, -Z, +Z, +Y, -Y).
struct CodedCube {
    int side = 0;
    std::string layout;
    uint64_t width = 0, height = 0;
    std::vector<uint8_t> bgra; // the mosaic, width x height x 4 bytes
};
CodedCube makeCodedCube(int side);

// The unit direction through face `face` (library face order) at texture
// coordinates (s, t) in [0, 1], t = 0 at the first row.
Direction cubeDirection(int face, double s, double t);

// Decodes a rendered BGRA pixel of the coded cube; false when the pixel is
// not picture (letterbox colour, black masks, cleared background).
bool decodeDirection(const uint8_t* bgra, int side, Direction& direction);

// Angle between two directions, radians.
double angleBetween(const Direction& a, const Direction& b);

// The direction of (pan, tilt) in the library's frame: Y up, pan 0 along +Z,
// pan pi/2 along +X.
Direction directionOf(double pan, double tilt);

} // namespace pamrix_test
