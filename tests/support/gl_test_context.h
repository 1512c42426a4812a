// The tests' GL context: the shared headless one, created by the test main
// for the whole process (and by the probes and fuzzers for their own).
#pragma once

#include "common/headless_gl.h"

namespace pamrix_test {

using GlTestContext = pamrix_common::HeadlessGl;

// Drains every pending GL error so that a test starts from a clean state.
void drainGlErrors();

} // namespace pamrix_test
