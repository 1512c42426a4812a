#include "layout/facet_geometry.h"

#include <algorithm>
#include <cmath>

#include "geometry/spherical.h"

namespace zelvo::pamrix {

namespace {

constexpr float kTouchTolerance = 0.001f;

struct FaceOrientation {
    float pan;
    float tilt;
};

// Indexed by FacetType.
constexpr FaceOrientation kFaceOrientations[] = {
    {0.0f, 0.0f},         // None
    {kThreeHalfPi, 0.0f}, // Front, -X
    {kHalfPi, 0.0f},      // Back, +X
    {kPi, 0.0f},          // Left, -Z
    {0.0f, 0.0f},         // Right, +Z
    {0.0f, kHalfPi},      // Top, +Y
    {0.0f, -kHalfPi},     // Bottom, -Y
};

FaceOrientation faceOrientation(int32_t type) {
    if (type < None || type > kMaxFacetType) return kFaceOrientations[None];
    return kFaceOrientations[type];
}

// Mosaic x, y (fractions) to face u, v through the facet's rectangles.
float mosaicToFaceU(const Facet& f, float x) { return (x - f.srcX) * f.dstWidth / f.srcWidth + f.dstX; }

float mosaicToFaceV(const Facet& f, float y) { return (y - f.srcY) * f.dstHeight / f.srcHeight + f.dstY; }

} // namespace

float facePan(int32_t type) { return faceOrientation(type).pan; }

float faceTilt(int32_t type) { return faceOrientation(type).tilt; }

Matrix4x4 faceMatrix(int32_t type) {
    const FaceOrientation o = faceOrientation(type);
    return panTiltMatrix(o.pan, o.tilt);
}

Vector3D facePointDirection(int32_t type, float u, float v) {
    return faceMatrix(type) * Vector3D(u - 0.5f, 0.5f - v, 0.5f);
}

FacetExtent facetCenterAndExtent(const Facet& f) {
    const float cu = f.dstX + f.dstWidth * 0.5f;
    const float cv = f.dstY + f.dstHeight * 0.5f;
    const SphericalCoordinate center = vectorToSpherical(facePointDirection(f.type, cu, cv));

    // atan(2 (u - 0.5)) is the angle of face column u from the face centre.
    FacetExtent extent;
    extent.centerPan = center.pan();
    extent.centerTilt = center.tilt();
    extent.angularWidth = wrapAngle(std::atan(2.0f * (f.dstX + f.dstWidth - 0.5f)) - std::atan(2.0f * (f.dstX - 0.5f)));
    extent.angularHeight =
        wrapAngle(std::atan(2.0f * (0.5f - f.dstY)) - std::atan(2.0f * (0.5f - f.dstY - f.dstHeight)));
    return extent;
}

float facetPointElevation(const Facet& f, float x, float y) {
    const float u = mosaicToFaceU(f, x);
    const float v = mosaicToFaceV(f, y);
    // The angle between the point's direction (u - 0.5, 0.5 - v, 0.5) and its
    // projection onto the face's horizontal mid-plane (u - 0.5, 0, 0.5). atan2
    // keeps float precision next to the middle row, where acos of their dot
    // product (close to 1) would not.
    const Vector3D h(u - 0.5f, 0.0f, 0.5f);
    const float e = std::atan2(std::fabs(0.5f - v), std::sqrt(dot(h, h)));
    return v > 0.5f ? -e : e;
}

float facetRowAtElevationUnclamped(const Facet& f, float elevation, float x) {
    const float u = mosaicToFaceU(f, x);
    // Horizontal distance from the cube centre to face column u.
    const float d = std::sqrt((0.5f - u) * (0.5f - u) + 0.25f);
    const float v = 0.5f - d * std::tan(elevation);
    return (v - f.dstY) * f.srcHeight / f.dstHeight + f.srcY;
}

float facetRowAtElevation(const Facet& f, float elevation, float x) {
    const float y = facetRowAtElevationUnclamped(f, elevation, x);
    return std::max(std::min(y, 1.0f), 0.0f);
}

AngleRange angleRangeFromTo(float a, float b) {
    AngleRange range;
    range.start = wrapAngle(a);
    range.end = wrapAngle(b);
    if (range.end < range.start) range.end = range.end + kTwoPi;
    return range;
}

MergedRange mergeAngleRanges(const AngleRange& a, const AngleRange& b) {
    // Unroll both ranges so that each end is at or after its start and b
    // starts at or after a's start. b's end may need two turns: a range given
    // with its end below its start that also starts before a. bEndTurnBack is
    // b's end one turn before b1, where it can reach into a's start.
    const float a0 = a.start;
    const float a1 = a0 > a.end ? a.end + kTwoPi : a.end;
    const float b0 = a0 > b.start ? b.start + kTwoPi : b.start;
    float b1 = b.end;
    float bEndTurnBack = b.end - kTwoPi;
    for (int turn = 0; turn < 2 && b0 > b1; ++turn) {
        bEndTurnBack = b1;
        b1 = b1 + kTwoPi;
    }

    float start;
    float end;
    bool merged;
    if (a1 > b0 || std::fabs(a1 - b0) <= kTouchTolerance) {
        // b starts inside a or where a ends.
        start = a0;
        end = std::max(b1, a1);
        merged = true;
    } else if (bEndTurnBack > a0 || std::fabs(bEndTurnBack - a0) <= kTouchTolerance) {
        // b runs on through 2 pi into a.
        start = b0;
        end = std::max(b1, a1 + kTwoPi);
        merged = true;
    } else {
        // Apart: the shorter of the two arcs covering both.
        merged = false;
        if (a1 + kTwoPi - b0 >= b1 - a0) {
            start = a0;
            end = b1;
        } else {
            start = b0;
            end = a1;
        }
    }

    if (merged && (end - start > kTwoPi || std::fabs(end - start - kTwoPi) <= kTouchTolerance)) {
        end = start + kTwoPi - kTouchTolerance;
    }

    MergedRange result;
    result.range = angleRangeFromTo(start, end);
    result.merged = merged;
    return result;
}

} // namespace zelvo::pamrix
