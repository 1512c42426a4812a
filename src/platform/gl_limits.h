// GL implementation limits as the library sees them. Tests can lower a limit
// to reach arrangements that the driver would otherwise never need; the seam
// is internal and not exported.
#pragma once

#include "platform/gl.h"

namespace zelvo::pamrix {

// glGetIntegerv(pname), replaced by the test override when one is set.
// GL_MAX_VIEWPORT_DIMS gives the smaller of its two values.
GLint glLimit(GLenum pname);

namespace testseam {
void setGlLimitOverride(GLenum pname, GLint value);
void clearGlLimitOverrides();
} // namespace testseam

} // namespace zelvo::pamrix
