#include "views/sampled_faces.h"

#include <algorithm>
#include <array>
#include <cmath>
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

// The part of the square |x| <= w, |y| <= h whose directions lie in the
// cone of a face (with the edge tolerance).
Polygon faceRegion(const Matrix4x4& m, size_t face, double w, double h) {
    // Component k of the direction at (x, y): m(k,0) x + m(k,1) y + m(k,3).
    auto row = [&m](int k) { return std::array<double, 3>{m(size_t(k), 0), m(size_t(k), 1), m(size_t(k), 3)}; };
    Polygon p;
    p.corners[0] = {-w, -h};
    p.corners[1] = {w, -h};
    p.corners[2] = {w, h};
    p.corners[3] = {-w, h};
    p.count = 4;
    const int i = kFaces[face].axis;
    const std::array<double, 3> major = row(i);
    const double s = kFaces[face].sign * (1.0 + kEdgeTolerance);
    // |d_j| <= s d_i for both other axes j: four half-planes.
    for (int j = 0; j < 3 && p.count != 0; ++j) {
        if (j == i) continue;
        const std::array<double, 3> minor = row(j);
        for (double sj : {1.0, -1.0}) {
            p = clip(p, s * major[0] - sj * minor[0], s * major[1] - sj * minor[1], s * major[2] - sj * minor[2]);
            if (p.count == 0) break;
        }
    }
    return p;
}

// The step of the face coordinates (d_a / d_i, d_b / d_i) from the pixel at
// (x, y) to its neighbour along x (pixelX apart) and along y, the longer.
double faceStep(const Matrix4x4& m, size_t face, Point at, double pixelX, double pixelY) {
    const int i = kFaces[face].axis, a = (i + 1) % 3, b = (i + 2) % 3;
    auto component = [&](int k) { return m(size_t(k), 0) * at.x + m(size_t(k), 1) * at.y + m(size_t(k), 3); };
    const double di = component(i), da = component(a), db = component(b);
    double longest = 0;
    for (int axis = 0; axis < 2; ++axis) {
        const double ui = m(size_t(i), size_t(axis)), ua = m(size_t(a), size_t(axis)), ub = m(size_t(b), size_t(axis));
        const double ds = (ua * di - da * ui) / (di * di), dt = (ub * di - db * ui) / (di * di);
        longest = std::max(longest, std::sqrt(ds * ds + dt * dt) * (axis == 0 ? pixelX : pixelY));
    }
    return longest;
}

bool inside(const Polygon& p, Point q) {
    for (size_t k = 0; k < p.count; ++k) {
        const Point u = p.corners[k], v = p.corners[(k + 1) % p.count];
        if ((v.x - u.x) * (q.y - u.y) - (v.y - u.y) * (q.x - u.x) < 0) return false;
    }
    return true;
}

// Points of a region where the step is evaluated: its corners, points along
// its edges and a grid over its inside.
constexpr int kEdgePoints = 8, kGridPoints = 9;
// The step changes smoothly; between the points it stays within this factor
// of the largest found.
constexpr double kBetweenPoints = 1.1;

// GL's coordinates of a direction d on a face: s and t from 0 to 1 across
// it (sc / ma and tc / ma from -1 to 1 in GL's table of cube faces).
Point faceTexCoords(const double d[3], size_t face) {
    double ma = 0, sc = 0, tc = 0;
    switch (face) {
    case 0: ma = -d[0], sc = d[2], tc = -d[1]; break;  // -X
    case 1: ma = d[0], sc = -d[2], tc = -d[1]; break;  // +X
    case 2: ma = -d[2], sc = -d[0], tc = -d[1]; break; // -Z
    case 3: ma = d[2], sc = d[0], tc = -d[1]; break;   // +Z
    case 4: ma = d[1], sc = d[0], tc = d[2]; break;    // +Y
    default: ma = -d[1], sc = d[0], tc = -d[2]; break; // -Y
    }
    return {(sc / ma + 1.0) / 2.0, (tc / ma + 1.0) / 2.0};
}

// The region of a face that the directions of the quad's square reach (its
// fragments lie inside it, whatever the viewport): the part of the square
// in the face's cone is convex, and the face's coordinates are a projective
// map of the square there, which takes it to the convex hull of its
// corners' images. Anything not finite counts the whole face.
FaceRegion faceRegionReached(const Matrix4x4& m, size_t face) {
    const Polygon p = faceRegion(m, face, 1.0, 1.0);
    if (p.count == 0) return {};
    double s0 = 1, t0 = 1, s1 = 0, t1 = 0;
    for (size_t k = 0; k < p.count; ++k) {
        const Point c = p.corners[k];
        double d[3];
        for (size_t axis = 0; axis < 3; ++axis) d[axis] = m(axis, 0) * c.x + m(axis, 1) * c.y + m(axis, 3);
        const Point st = faceTexCoords(d, face);
        if (!std::isfinite(st.x) || !std::isfinite(st.y)) return {};
        s0 = std::min(s0, st.x), s1 = std::max(s1, st.x);
        t0 = std::min(t0, st.y), t1 = std::max(t1, st.y);
    }
    return {float(std::clamp(s0, 0.0, 1.0)), float(std::clamp(t0, 0.0, 1.0)), float(std::clamp(s1, 0.0, 1.0)),
            float(std::clamp(t1, 0.0, 1.0))};
}

} // namespace

uint8_t cubeFacesReached(const Matrix4x4& m, double halfWidth, double halfHeight) {
    uint8_t faces = 0;
    for (size_t face = 0; face < 6; ++face)
        if (faceRegion(m, face, halfWidth, halfHeight).count != 0) faces = uint8_t(faces | (1u << face));
    return faces;
}

CubeSampling cubeSampling(const Matrix4x4& m, int32_t width, int32_t height) {
    // Fragments are shaded at pixel centres, half a pixel inside the quad's
    // edges, and each picks its face from its own direction.
    const double w = 1.0 - 1.0 / double(width), h = 1.0 - 1.0 / double(height);
    const double pixelX = 2.0 / double(width), pixelY = 2.0 / double(height);
    CubeSampling sampling{0, 0.0f};
    double largest = 0;
    for (size_t face = 0; face < 6; ++face) {
        const Polygon p = faceRegion(m, face, w, h);
        if (p.count == 0) continue;
        sampling.faces = uint8_t(sampling.faces | (1u << face));
        sampling.regions[face] = faceRegionReached(m, face);
        Point low = p.corners[0], high = p.corners[0];
        for (size_t k = 0; k < p.count; ++k) {
            const Point u = p.corners[k], v = p.corners[(k + 1) % p.count];
            low = {std::min(low.x, u.x), std::min(low.y, u.y)};
            high = {std::max(high.x, u.x), std::max(high.y, u.y)};
            for (int e = 0; e < kEdgePoints; ++e) {
                const double t = double(e) / kEdgePoints;
                largest = std::max(largest,
                                   faceStep(m, face, {u.x + t * (v.x - u.x), u.y + t * (v.y - u.y)}, pixelX, pixelY));
            }
        }
        for (int gy = 1; gy < kGridPoints; ++gy) {
            for (int gx = 1; gx < kGridPoints; ++gx) {
                const Point q{low.x + (high.x - low.x) * gx / kGridPoints, low.y + (high.y - low.y) * gy / kGridPoints};
                if (inside(p, q)) largest = std::max(largest, faceStep(m, face, q, pixelX, pixelY));
            }
        }
    }
    sampling.maxStep = float(largest * kBetweenPoints);
    return sampling;
}

} // namespace zelvo::pamrix
