#include "views/sampled_faces.h"

#include <array>
#include <cstddef>

namespace zelvo::pamrix {

namespace {

struct Point {
    double x, y;
};

// A convex polygon of at most 4 + 4 corners (the square cut by four lines).
struct Polygon {
    std::array<Point, 8> corners;
    size_t count = 0;
};

// Keeps the part of p where a x + b y + c >= 0.
Polygon clip(const Polygon& p, double a, double b, double c) {
    Polygon out;
    for (size_t i = 0; i < p.count; ++i) {
        const Point u = p.corners[i], v = p.corners[(i + 1) % p.count];
        const double fu = a * u.x + b * u.y + c, fv = a * v.x + b * v.y + c;
        if (fu >= 0 && out.count < out.corners.size()) out.corners[out.count++] = u;
        if ((fu < 0) != (fv < 0) && out.count < out.corners.size()) {
            const double t = fu / (fu - fv);
            out.corners[out.count++] = {u.x + t * (v.x - u.x), u.y + t * (v.y - u.y)};
        }
    }
    return out;
}

// Cube face order of the GL targets: the major axis and its sign.
constexpr struct {
    int axis;
    double sign;
} kFaces[6] = {{0, -1}, {0, 1}, {2, -1}, {2, 1}, {1, 1}, {1, -1}};

// A direction counts for a face when its major component is within this
// fraction of the largest one.
constexpr double kEdgeTolerance = 1e-3;

} // namespace

uint8_t cubeFacesReached(const Matrix4x4& m, double halfWidth, double halfHeight) {
    // Component k of the direction at (x, y): m(k,0) x + m(k,1) y + m(k,3).
    auto row = [&m](int k) { return std::array<double, 3>{m(size_t(k), 0), m(size_t(k), 1), m(size_t(k), 3)}; };
    const double w = halfWidth, h = halfHeight;
    Polygon square;
    square.corners[0] = {-w, -h};
    square.corners[1] = {w, -h};
    square.corners[2] = {w, h};
    square.corners[3] = {-w, h};
    square.count = 4;
    uint8_t faces = 0;
    for (size_t face = 0; face < 6; ++face) {
        const int i = kFaces[face].axis;
        const std::array<double, 3> major = row(i);
        const double s = kFaces[face].sign * (1.0 + kEdgeTolerance);
        Polygon p = square;
        // |d_j| <= s d_i for both other axes j: four half-planes.
        for (int j = 0; j < 3 && p.count != 0; ++j) {
            if (j == i) continue;
            const std::array<double, 3> minor = row(j);
            for (double sj : {1.0, -1.0}) {
                p = clip(p, s * major[0] - sj * minor[0], s * major[1] - sj * minor[1], s * major[2] - sj * minor[2]);
                if (p.count == 0) break;
            }
        }
        if (p.count != 0) faces = uint8_t(faces | (1u << face));
    }
    return faces;
}

} // namespace zelvo::pamrix
