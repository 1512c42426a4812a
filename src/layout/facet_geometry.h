// Where a facet lies on the sphere: face orientations, the direction of a
// face point, a facet's centre and angular size, the elevation of a mosaic
// point seen through a facet and its inverse, and ranges of angles on the
// circle.
//
// Face coordinates (u, v) are fractions of the face side, u along a row and v
// down the rows. The point (u, v) lies in the face-local frame at
// (u - 0.5, 0.5 - v, 0.5), and panTiltMatrix(facePan, faceTilt) turns that
// frame into the face's place on the cube.
#pragma once

#include <cstdint>

#include "geometry/matrix4x4.h"
#include "geometry/vector3d.h"
#include "layout/layout_info.h"

namespace zelvo::pamrix {

// Pan and tilt of the centre of the face of a facet type; None and values
// outside the facet types give 0.
float facePan(int32_t type);
float faceTilt(int32_t type);

// panTiltMatrix(facePan(type), faceTilt(type)).
Matrix4x4 faceMatrix(int32_t type);

// The (unnormalized) direction of the face point (u, v).
Vector3D facePointDirection(int32_t type, float u, float v);

struct FacetExtent {
    float centerPan = 0;
    float centerTilt = 0;
    float angularWidth = 0;
    float angularHeight = 0;
};

// Centre direction of the destination rectangle and the angles its width and
// height span from the cube centre along the face's middle row and column.
FacetExtent facetCenterAndExtent(const Facet& facet);

// Elevation of the mosaic point (x, y) (fractions of the mosaic) above the
// middle row of the facet's face, in the face-local frame; negative below it.
float facetPointElevation(const Facet& facet, float x, float y);

// The mosaic row (fraction) at which the column of mosaic x reaches the given
// elevation: the inverse of facetPointElevation along that column. The
// clamped form limits the result to [0, 1].
float facetRowAtElevation(const Facet& facet, float elevation, float x);
float facetRowAtElevationUnclamped(const Facet& facet, float elevation, float x);

// A range of angles running from start toward increasing angle to end; an
// end below start passes through 2 pi.
struct AngleRange {
    float start = 0;
    float end = 0;
};

// The range from a to b: start = wrapAngle(a), end = wrapAngle(b), plus 2 pi
// when that is below start.
AngleRange angleRangeFromTo(float a, float b);

struct MergedRange {
    AngleRange range;
    bool merged = false;
};

// The union of a and b when they overlap or touch (within 0.001), merged
// true; a union that would close the circle stops 0.001 short of it.
// Otherwise merged is false and the range is the shorter of the two arcs that
// cover both (on a tie the arc from a's start to b's end). The result start
// lies in [0, 2 pi) and the end at or after it.
MergedRange mergeAngleRanges(const AngleRange& a, const AngleRange& b);

} // namespace zelvo::pamrix
