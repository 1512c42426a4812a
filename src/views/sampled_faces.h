// Which faces of the cube a view's rays can reach: the views whose sampling
// direction is the view transform applied to the quad's corner (x, y, 0, 1),
// interpolated across the quad, sample only the faces whose cone the
// directions of the quad's square meet. The context builds mip levels for
// those faces alone.
#pragma once

#include "geometry/matrix4x4.h"

#include <cstdint>

namespace zelvo::pamrix {

// The set of cube faces (bit i for face i: -X, +X, -Z, +Z, +Y, -Y) holding
// the direction viewTransform * (x, y, 0, 1) for some |x| <= halfWidth and
// |y| <= halfHeight. Conservative: directions within a tiny angle of a
// face's edge count for both faces, as a driver may pick either there.
uint8_t cubeFacesReached(const Matrix4x4& viewTransform, double halfWidth, double halfHeight);

} // namespace zelvo::pamrix
