/*
 * Discards stale GL errors by polling glGetError.
 */
#include "support/gl_test_context.h"

#include "platform/gl.h"

namespace pamrix_test {

void drainGlErrors() {
    // The cap ends the loop even if errors never stop.
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

} // namespace pamrix_test
