/*
 * Turns one pose into a single-line JSON object, built in a fixed stack buffer.
 */
#include "dewarp/pose_log.h"

#include <cstdio>

namespace pamrix_dewarp {

std::string poseJson(const RenderedPose& pose) {
    char line[320];
    // kind goes in unescaped, so it must hold no quote or backslash; snprintf cuts the text at 319
    // characters, which bounds its length.
    std::snprintf(line, sizeof line,
                  "{\"frame\":%lld,\"view\":%d,\"input_frame\":%lld,\"pts\":%.6f,\"kind\":\"%s\",\"width\":%d,"
                  "\"height\":%d,\"pan\":%.9g,\"tilt\":%.9g,\"zoom\":%.9g,\"zoom_abs\":%.9g}",
                  static_cast<long long>(pose.outputFrame), pose.view, static_cast<long long>(pose.inputFrame),
                  pose.ptsSeconds, pose.kind, pose.width, pose.height, static_cast<double>(pose.pan),
                  static_cast<double>(pose.tilt), static_cast<double>(pose.zoom),
                  static_cast<double>(pose.zoomAbsolute));
    return line;
}

} // namespace pamrix_dewarp
