#include "scene/scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace pamrix_sample {

namespace {

// Courtyard geometry in metres, relative to the camera. The camera hangs
// 3 m above the paving on a bracket 1.5 m in front of the south wall.
constexpr double kFloorY = -3.0;
constexpr double kWallHeight = 3.6;
constexpr double kNorthX = -8.5;
constexpr double kSouthX = 1.5;
constexpr double kWestZ = -6.0;
constexpr double kEastZ = 6.0;

// Compass letters: box size and placement on the wall, stroke half width.
constexpr double kLetterWidth = 1.3;
constexpr double kLetterHeight = 1.8;
constexpr double kLetterBottom = 1.0;
constexpr double kStrokeHalfWidth = 0.12;

constexpr double kPi = 3.14159265358979323846;

Rgb mix(const Rgb& a, const Rgb& b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb scaled(const Rgb& c, double f) { return {c.r * f, c.g * f, c.b * f}; }

double clamp01(double x) { return std::min(1.0, std::max(0.0, x)); }

double smoothstep(double edge0, double edge1, double x) {
    const double t = clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3.0 - 2.0 * t);
}

// ---------------------------------------------------------------------------
// Stroked glyphs: polylines in a unit box (x right, y up).

struct Point {
    double x, y;
};
using Polyline = std::vector<Point>;
using Glyph = std::vector<Polyline>;

Polyline arc(double cx, double cy, double rx, double ry, double fromDeg, double toDeg) {
    Polyline line;
    constexpr int kSteps = 24;
    for (int i = 0; i <= kSteps; ++i) {
        const double a = (fromDeg + (toDeg - fromDeg) * i / kSteps) * kPi / 180.0;
        line.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
    }
    return line;
}

const Glyph& glyphFor(char letter) {
    static const Glyph n = {{{0, 0}, {0, 1}, {1, 0}, {1, 1}}};
    static const Glyph e = {{{1, 1}, {0, 1}, {0, 0}, {1, 0}}, {{0, 0.52}, {0.78, 0.52}}};
    static const Glyph w = {{{0, 1}, {0.23, 0}, {0.5, 0.68}, {0.77, 0}, {1, 1}}};
    static const Glyph s = [] {
        Polyline upper = arc(0.5, 0.75, 0.5, 0.25, 25.0, 270.0);
        const Polyline lower = arc(0.5, 0.25, 0.5, 0.25, 90.0, -155.0);
        upper.insert(upper.end(), lower.begin() + 1, lower.end());
        return Glyph{upper};
    }();
    switch (letter) {
    case 'N': return n;
    case 'E': return e;
    case 'S': return s;
    default: return w;
    }
}

double distanceToSegment(const Point& p, const Point& a, const Point& b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double lengthSquared = dx * dx + dy * dy;
    double t = lengthSquared > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSquared : 0.0;
    t = clamp01(t);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Ink coverage in [0, 1] of a letter whose box is centred at wall position
// centreS, at the point (s, h) in metres.
double letterCoverage(char letter, double centreS, double s, double h) {
    const double left = centreS - kLetterWidth / 2.0;
    if (s < left - 0.3 || s > left + kLetterWidth + 0.3 || h < kLetterBottom - 0.3 ||
        h > kLetterBottom + kLetterHeight + 0.3) {
        return 0.0;
    }
    const Point p{s, h};
    double nearest = std::numeric_limits<double>::infinity();
    for (const Polyline& stroke : glyphFor(letter)) {
        for (size_t i = 1; i < stroke.size(); ++i) {
            const Point a{left + stroke[i - 1].x * kLetterWidth, kLetterBottom + stroke[i - 1].y * kLetterHeight};
            const Point b{left + stroke[i].x * kLetterWidth, kLetterBottom + stroke[i].y * kLetterHeight};
            nearest = std::min(nearest, distanceToSegment(p, a, b));
        }
    }
    return 1.0 - smoothstep(kStrokeHalfWidth - 0.012, kStrokeHalfWidth + 0.012, nearest);
}

// ---------------------------------------------------------------------------
// Walls. s runs along the wall from its left end as seen from inside the
// courtyard, h is the height above the paving.

struct Opening {
    double s0, s1;
    bool door;
};

struct Wall {
    char letter;
    double length;
    double letterCentre; // where the compass direction from the camera meets the wall
    Rgb plaster;
    double light; // sunlight on this wall
    std::array<Opening, 3> openings;
};

const std::array<Wall, 4>& walls() {
    static const std::array<Wall, 4> all = {{
        {'N', 12.0, 6.0, {0.86, 0.74, 0.55}, 0.92, {{{1.2, 2.4, true}, {3.3, 4.5, false}, {8.0, 9.2, false}}}},
        {'E', 10.0, 8.5, {0.70, 0.78, 0.86}, 0.74, {{{0.9, 2.1, false}, {3.3, 4.5, false}, {5.6, 6.8, true}}}},
        {'S', 12.0, 6.0, {0.82, 0.56, 0.46}, 0.68, {{{1.2, 2.4, false}, {3.0, 4.2, true}, {9.6, 10.8, false}}}},
        {'W', 10.0, 1.5, {0.70, 0.80, 0.63}, 0.84, {{{3.4, 4.6, true}, {5.8, 7.0, false}, {8.2, 9.4, false}}}},
    }};
    return all;
}

constexpr double kWindowBottom = 1.05;
constexpr double kWindowTop = 2.55;
constexpr double kDoorTop = 2.3;

// Colour of a window at (s, h), or false when (s, h) is not part of it.
bool windowColour(const Opening& o, double s, double h, Rgb& out) {
    const Rgb frame{0.93, 0.93, 0.90};
    const Rgb sill{0.80, 0.79, 0.75};
    if (h >= kWindowBottom - 0.09 && h < kWindowBottom && s >= o.s0 - 0.1 && s <= o.s1 + 0.1) {
        out = sill;
        return true;
    }
    if (s < o.s0 || s > o.s1 || h < kWindowBottom || h > kWindowTop) return false;
    const double edge = std::min({s - o.s0, o.s1 - s, h - kWindowBottom, kWindowTop - h});
    const double mullion = std::abs(s - (o.s0 + o.s1) / 2.0);
    const double transom = std::abs(h - (kWindowBottom + 0.62 * (kWindowTop - kWindowBottom)));
    if (edge < 0.09 || mullion < 0.035 || transom < 0.035) {
        out = frame;
        return true;
    }
    // Dark glass with the sky's reflection growing toward the top.
    const double t = (h - kWindowBottom) / (kWindowTop - kWindowBottom);
    out = mix(Rgb{0.15, 0.22, 0.31}, Rgb{0.36, 0.48, 0.62}, t);
    return true;
}

bool doorColour(const Opening& o, double s, double h, Rgb& out) {
    if (s < o.s0 || s > o.s1 || h > kDoorTop) return false;
    const Rgb frame{0.30, 0.20, 0.12};
    const Rgb wood{0.55, 0.35, 0.19};
    const Rgb groove{0.38, 0.24, 0.13};
    const Rgb brass{0.88, 0.72, 0.32};
    const double edge = std::min({s - o.s0, o.s1 - s, kDoorTop - h});
    if (edge < 0.09) {
        out = frame;
        return true;
    }
    if (std::hypot(s - (o.s1 - 0.17), h - 1.05) < 0.045) {
        out = brass;
        return true;
    }
    // Two inset panels outlined by grooves.
    out = wood;
    const double ps0 = o.s0 + 0.2, ps1 = o.s1 - 0.2;
    for (const auto& panel : {std::array<double, 2>{0.25, 0.95}, std::array<double, 2>{1.2, 2.05}}) {
        const bool inside = s >= ps0 && s <= ps1 && h >= panel[0] && h <= panel[1];
        const double d = std::min({s - ps0, ps1 - s, h - panel[0], panel[1] - h});
        if (inside && d < 0.03) out = groove;
    }
    return true;
}

Rgb wallColour(const Wall& wall, double s, double h) {
    Rgb c = wall.plaster;
    if (h < 0.30) {
        c = {0.50, 0.49, 0.47}; // stone plinth
    } else if (h < 0.34) {
        c = {0.36, 0.35, 0.34};
    } else if (h > 3.40) {
        c = {0.90, 0.88, 0.84}; // cornice
    } else if (h > 3.34) {
        c = {0.45, 0.43, 0.40};
    }
    bool inOpening = false;
    for (const Opening& o : wall.openings) {
        inOpening = o.door ? doorColour(o, s, h, c) : windowColour(o, s, h, c);
        if (inOpening) break;
    }
    if (!inOpening) {
        c = mix(c, Rgb{0.10, 0.11, 0.20}, letterCoverage(wall.letter, wall.letterCentre, s, h));
    }
    // Soft shadow where the wall meets the paving and the neighbouring walls.
    const double occlusion = 1.0 - 0.28 * std::exp(-h / 0.35) - 0.22 * std::exp(-std::min(s, wall.length - s) / 0.45);
    return scaled(c, wall.light * occlusion);
}

// ---------------------------------------------------------------------------

Rgb floorColour(double x, double z) {
    const bool odd = ((static_cast<long>(std::floor(x)) + static_cast<long>(std::floor(z))) & 1) != 0;
    Rgb c = odd ? Rgb{0.66, 0.64, 0.60} : Rgb{0.75, 0.73, 0.68};
    const double joint = std::min(std::abs(x - std::round(x)), std::abs(z - std::round(z)));
    c = mix(c, Rgb{0.33, 0.32, 0.30}, 1.0 - smoothstep(0.02, 0.03, joint));
    // A painted arrow under the camera, pointing north.
    const bool shaft = x > -1.3 && x < 0.7 && std::abs(z) < 0.1;
    const bool head = x >= -2.1 && x <= -1.3 && std::abs(z) < 0.42 * (x + 2.1) / 0.8;
    if (shaft || head) c = {0.70, 0.14, 0.10};
    const double toWall = std::min({x - kNorthX, kSouthX - x, z - kWestZ, kEastZ - z});
    return scaled(c, 1.0 - 0.3 * std::exp(-toWall / 0.5));
}

Rgb skyColour(const Vec3& d) {
    const double elevation = std::atan2(d.y, std::hypot(d.x, d.z));
    const double t = std::pow(clamp01(elevation / 0.45), 0.8);
    return mix(Rgb{0.86, 0.91, 0.97}, Rgb{0.40, 0.60, 0.90}, t);
}

} // namespace

// The scene without the ball; a ball given casts its shadow on the paving.
static Rgb sceneColourWithShadow(const Vec3& d, const Ball* ball) {
    const double infinity = std::numeric_limits<double>::infinity();
    const double tFloor = d.y < 0.0 ? kFloorY / d.y : infinity;
    double tWall = infinity;
    int wall = -1;
    const auto consider = [&](double t, int index) {
        if (t > 0.0 && t < tWall) {
            tWall = t;
            wall = index;
        }
    };
    if (d.x < 0.0) consider(kNorthX / d.x, 0);
    if (d.z > 0.0) consider(kEastZ / d.z, 1);
    if (d.x > 0.0) consider(kSouthX / d.x, 2);
    if (d.z < 0.0) consider(kWestZ / d.z, 3);

    if (tFloor < tWall) {
        const double x = d.x * tFloor, z = d.z * tFloor;
        Rgb c = floorColour(x, z);
        if (ball != nullptr) {
            // A soft shadow under the ball (the light comes from high above).
            const double r = std::hypot(x - ball->centre.x, z - ball->centre.z) / ball->radius;
            c = scaled(c, 1.0 - 0.55 * (1.0 - smoothstep(0.55, 1.05, r)));
        }
        return c;
    }
    if (wall < 0) return skyColour(d);
    const Vec3 p{d.x * tWall, d.y * tWall, d.z * tWall};
    const double h = p.y - kFloorY;
    if (h > kWallHeight) return skyColour(d); // over the wall top
    double s = 0.0;
    switch (wall) {
    case 0: s = p.z - kWestZ; break;
    case 1: s = p.x - kNorthX; break;
    case 2: s = kEastZ - p.z; break;
    default: s = kSouthX - p.x; break;
    }
    return wallColour(walls()[static_cast<size_t>(wall)], s, h);
}

Rgb sceneColour(const Vec3& d) { return sceneColourWithShadow(d, nullptr); }

namespace {

Vec3 rotate(const Vec3& v, const Vec3& axis, double angle) {
    // Rodrigues' formula for a unit axis.
    const double c = std::cos(angle), s = std::sin(angle);
    const double dot = axis.x * v.x + axis.y * v.y + axis.z * v.z;
    const Vec3 cross{axis.y * v.z - axis.z * v.y, axis.z * v.x - axis.x * v.z, axis.x * v.y - axis.y * v.x};
    return {v.x * c + cross.x * s + axis.x * dot * (1 - c), v.y * c + cross.y * s + axis.y * dot * (1 - c),
            v.z * c + cross.z * s + axis.z * dot * (1 - c)};
}

// Six segments around the ball's own vertical axis and two caps, each in a
// saturated colour whose hue the courtyard has nowhere near the ball (no
// red, orange or brown: those of the painted arrow, the doors and their
// brass): the segment of a surface normal in the ball's frame, 6 for a cap.
constexpr int kCap = 6;

int ballSegment(const Vec3& n) {
    if (std::abs(n.y) > 0.88) return kCap;
    const double a = std::atan2(n.z, n.x) + kPi;
    return std::min(5, static_cast<int>(a / (2.0 * kPi) * 6.0));
}

Rgb ballSurface(const Vec3& n) {
    static const Rgb kColours[7] = {{0.85, 0.10, 0.70}, {0.65, 0.90, 0.10}, {0.10, 0.35, 0.85}, {0.55, 0.15, 0.90},
                                    {0.10, 0.65, 0.25}, {0.10, 0.75, 0.85}, {0.35, 0.20, 0.90}};
    return kColours[ballSegment(n)];
}

// The unit normal where the ray along d first meets the ball, in the
// camera frame; false when it misses.
bool ballHit(const Vec3& d, const Ball& ball, Vec3& n) {
    const double dd = d.x * d.x + d.y * d.y + d.z * d.z;
    const double b = d.x * ball.centre.x + d.y * ball.centre.y + d.z * ball.centre.z;
    const double cc = ball.centre.x * ball.centre.x + ball.centre.y * ball.centre.y + ball.centre.z * ball.centre.z -
                      ball.radius * ball.radius;
    const double disc = b * b - dd * cc;
    if (disc <= 0.0 || b <= 0.0) return false;
    const double t = (b - std::sqrt(disc)) / dd;
    n = {(d.x * t - ball.centre.x) / ball.radius, (d.y * t - ball.centre.y) / ball.radius,
         (d.z * t - ball.centre.z) / ball.radius};
    return true;
}

} // namespace

Ball ballAt(double seconds) {
    constexpr double kPathRadius = 3.0, kPeriod = 8.0, kRadius = 0.45;
    constexpr double kCentreX = -4.0, kCentreZ = 0.0;
    const double phase = 2.0 * kPi * seconds / kPeriod;
    Ball ball;
    ball.radius = kRadius;
    ball.centre = {kCentreX + kPathRadius * std::cos(phase), kFloorY + kRadius,
                   kCentreZ + kPathRadius * std::sin(phase)};
    // Rolling without slipping: the axis is horizontal, across the motion.
    const Vec3 velocity{-std::sin(phase), 0.0, std::cos(phase)};
    ball.rollAxis = {velocity.z, 0.0, -velocity.x};
    ball.rollAngle = -kPathRadius * phase / kRadius;
    return ball;
}

bool ballMayShow(const Vec3& d, const Ball& ball) {
    const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Within the angular radius of a disc around a point, plus a margin of
    // a few pixels of the coarsest mosaic.
    const auto within = [&](const Vec3& p, double radius) {
        const double distance = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        const double cosAngle = (d.x * p.x + d.y * p.y + d.z * p.z) / (length * distance);
        return cosAngle > std::cos(std::asin(std::min(1.0, radius / distance)) + 0.03);
    };
    const Vec3 shadow{ball.centre.x, kFloorY, ball.centre.z};
    return within(ball.centre, ball.radius) || within(shadow, 1.1 * ball.radius);
}

bool ballShowsAt(const Vec3& d, const Ball& ball) {
    Vec3 n;
    return ballHit(d, ball, n);
}

Rgb sceneColour(const Vec3& d, const Ball& ball) {
    // The ball lies inside the courtyard, so a ray that meets it meets it
    // before any wall or the paving.
    Vec3 n;
    if (!ballHit(d, ball, n)) return sceneColourWithShadow(d, &ball);
    // The surface point in the ball's own frame: undo the rolling.
    const Rgb c = ballSurface(rotate(n, ball.rollAxis, -ball.rollAngle));
    const double light = 0.45 + 0.55 * std::max(0.0, 0.8 * n.y + 0.6 * (-n.x));
    return scaled(c, light);
}

} // namespace pamrix_sample
