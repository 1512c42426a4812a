// Which faces of the cube a view's rays can reach: the views whose sampling
// direction is the view transform applied to the quad's corner (x, y, 0, 1),
// interpolated across the quad, sample only the faces whose cone the
// directions of the quad's square meet, and the mip levels that the
// pixel-to-pixel step of the face coordinates there reaches. The context
// builds mip levels for those alone.
#pragma once

#include "context/context_impl.h"
#include "geometry/matrix4x4.h"

#include <cstdint>

namespace zelvo::pamrix {

// The set of cube faces (bit i for face i: -X, +X, -Z, +Z, +Y, -Y) holding
// the direction viewTransform * (x, y, 0, 1) for some |x| <= halfWidth and
// |y| <= halfHeight. Conservative: directions within a tiny angle of a
// face's edge count for both faces, as a driver may pick either there.
uint8_t cubeFacesReached(const Matrix4x4& viewTransform, double halfWidth, double halfHeight);

// What a width x height view with that transform samples: the faces its
// pixel centres reach, an upper bound of the step of the face coordinates
// from a pixel to its neighbour on them, and the region of each of those
// faces that the directions of the whole quad reach.
CubeSampling cubeSampling(const Matrix4x4& viewTransform, int32_t width, int32_t height);

} // namespace zelvo::pamrix
