// The --pose-log file: one JSON object per output frame and view, the pose
// the view was rendered at.
#pragma once

#include <cstdint>
#include <string>

namespace pamrix_dewarp {

struct RenderedPose {
    int64_t outputFrame = 0;        // frame number in the output, from 0
    int64_t inputFrame = 0;         // frame number in the input
    double ptsSeconds = 0.0;        // the input frame's presentation time
    int view = 0;                   // index of the view in the order of the --view options
    const char* kind = "immersive"; // "immersive", "mercator" or "270"
    int width = 0, height = 0;
    float pan = 0.0f, tilt = 0.0f; // radians, as the view reports them after its limits
    float zoom = 0.0f;             // relative zoom (0 widest allowed, 1 narrowest)
    float zoomAbsolute = 0.0f;     // absolute zoom, which reproduces the view without PTZ limits
};

// One line (without the newline); angles and zooms with enough digits to
// give back the same 32-bit floats.
std::string poseJson(const RenderedPose& pose);

} // namespace pamrix_dewarp
