// Shared set-up of the benchmarks: one headless GL context for the process.
#pragma once

#include "platform/gl.h"
#include "common/headless_gl.h"

#include <memory>

namespace pamrix_bench {

inline void ensureGlContext() {
    static std::unique_ptr<pamrix_common::HeadlessGl> context = [] {
        auto created = std::make_unique<pamrix_common::HeadlessGl>();
        zelvo::pamrix::loadGlEntryPoints();
        return created;
    }();
}

// The camera's stacked layout: three side sensors over the whole width, each
// filling the lower part of its face, and a bottom sensor.
constexpr const char* kStackedLayout =
    "v1.0,4,1,0,0,1,0.21653,0,0.3284,1,0.6716,3,0,0.22615007,1,0.21653,0,0.3284,1,0.6716,"
    "4,0,0.45231,1,0.21653,0,0.3284,1,0.6716,6,0,0.66883,1,0.3223899,0,0,1,1";

} // namespace pamrix_bench
