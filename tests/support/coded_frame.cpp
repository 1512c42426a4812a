/*
 * Paints a cube mosaic whose colours encode position, and turns such colours back into directions.
 * makeCodedCube puts the face in red, the row in green and the column in blue; decodeDirection
 * reverses this and passes the texel centre to cubeDirection. Both must be given the same side,
 * since the colours are scaled by side - 1. directionOf and angleBetween provide a direction to
 * compare with and the error between the two.
 */
#include "support/coded_frame.h"

#include <cmath>
#include <cstdio>

namespace pamrix_test {

namespace {
// Red channel per face; far apart so that filtering never mixes faces into
// another face's code (texels are clamped to their face).
constexpr int kFaceCode[6] = {20, 60, 100, 140, 180, 220};

// The input must not be the zero vector, which would divide by zero.
Direction normalize(Direction d) {
    const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    return {d[0] / l, d[1] / l, d[2] / l};
}
} // namespace

CodedCube makeCodedCube(int side) {
    CodedCube cube;
    cube.side = side;
    cube.width = static_cast<uint64_t>(side);
    cube.height = static_cast<uint64_t>(side) * 6;
    cube.layout = "v1.0,6";
    for (int f = 0; f < 6; ++f) {
        char facet[128];
        // Facet numbers start at 1 and positions are fractions of the mosaic height: f = 2 appends
        // ",3,0,0.333333333,1,0.166666667,0,0,1,1".
        std::snprintf(facet, sizeof facet, ",%d,0,%.9g,1,%.9g,0,0,1,1", f + 1, f / 6.0, 1.0 / 6.0);
        cube.layout += facet;
    }
    cube.bgra.resize(cube.width * cube.height * 4);
    for (int f = 0; f < 6; ++f)
        for (int v = 0; v < side; ++v)
            for (int u = 0; u < side; ++u) {
                uint8_t* p = &cube.bgra[((size_t(f) * side + v) * side + u) * 4];
                // Needs a side of at least 2. The division truncates: with side 64, column 10 is
                // stored as 40 and decodes to about 9.9, within one texel.
                p[0] = static_cast<uint8_t>(u * 255 / (side - 1)); // blue: column
                p[1] = static_cast<uint8_t>(v * 255 / (side - 1)); // green: row
                p[2] = static_cast<uint8_t>(kFaceCode[f]);
                p[3] = 255;
            }
    return cube;
}

Direction cubeDirection(int face, double s, double t) {
    const double sc = 2 * s - 1, tc = 2 * t - 1;
    switch (face) {
    case 0: return normalize({-1, -tc, sc});  // -X
    case 1: return normalize({1, -tc, -sc});  // +X
    case 2: return normalize({-sc, -tc, -1}); // -Z
    case 3: return normalize({sc, -tc, 1});   // +Z
    case 4: return normalize({sc, 1, tc});    // +Y
    default: return normalize({sc, -1, -tc}); // -Y
    }
}

bool decodeDirection(const uint8_t* bgra, int side, Direction& direction) {
    // Codes lie 40 apart and the tolerance is 2, so at most one face matches: red 61 is face 1,
    // red 80 is none.
    int face = -1;
    for (int f = 0; f < 6; ++f)
        if (std::abs(int(bgra[2]) - kFaceCode[f]) <= 2) face = f;
    if (face < 0) return false;
    // Texel centres: column u sits at s = (u + 0.5) / side.
    const double u = bgra[0] / 255.0 * (side - 1), v = bgra[1] / 255.0 * (side - 1);
    direction = cubeDirection(face, (u + 0.5) / side, (v + 0.5) / side);
    return true;
}

double angleBetween(const Direction& a, const Direction& b) {
    const Direction na = normalize(a), nb = normalize(b);
    const double cross0 = na[1] * nb[2] - na[2] * nb[1];
    const double cross1 = na[2] * nb[0] - na[0] * nb[2];
    const double cross2 = na[0] * nb[1] - na[1] * nb[0];
    const double dot = na[0] * nb[0] + na[1] * nb[1] + na[2] * nb[2];
    // atan2 keeps its precision for nearly parallel directions, where acos of the dot product
    // would lose it.
    return std::atan2(std::sqrt(cross0 * cross0 + cross1 * cross1 + cross2 * cross2), dot);
}

Direction directionOf(double pan, double tilt) {
    return {std::sin(pan) * std::cos(tilt), std::sin(tilt), std::cos(pan) * std::cos(tilt)};
}

} // namespace pamrix_test
