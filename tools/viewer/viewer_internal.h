// What the parts of the viewer's window share (viewer_app.cpp, viewer_input.cpp,
// viewer_tiles.cpp, viewer_report.cpp): tuning constants, the GL 3.0
// framebuffer functions, and small helpers.
#pragma once

#define GLFW_INCLUDE_GLEXT
#include <GLFW/glfw3.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace pamrix_viewer {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kDegrees = 180.0 / kPi;
// A press that moves less than this (window pixels) is a click, not a drag.
inline constexpr double kClickSlop = 3.0;
// Two clicks this close in time (seconds) and place (pixels) are a double click.
inline constexpr double kDoubleClickTime = 0.4;
inline constexpr double kDoubleClickSlop = 5.0;
// Change of the stored zoom per wheel step.
inline constexpr float kZoomStep = 0.05f;
// The motion grid demo: cells over a panorama, and the mean luma change
// (0..255) over a mosaic block that flags a cell.
inline constexpr uint32_t kGridColumns = 32, kGridRows = 16;
inline constexpr int kMotionBlock = 8;
inline constexpr int kMotionThreshold = 6;

// GL 3.0 framebuffer functions, loaded through GLFW once a context is current.
inline PFNGLGENFRAMEBUFFERSPROC pGenFramebuffers = nullptr;
inline PFNGLDELETEFRAMEBUFFERSPROC pDeleteFramebuffers = nullptr;
inline PFNGLBINDFRAMEBUFFERPROC pBindFramebuffer = nullptr;
inline PFNGLCHECKFRAMEBUFFERSTATUSPROC pCheckFramebufferStatus = nullptr;
inline PFNGLBLITFRAMEBUFFERPROC pBlitFramebuffer = nullptr;
inline PFNGLFRAMEBUFFERTEXTURE2DPROC pFramebufferTexture2D = nullptr;
inline PFNGLBINDBUFFERPROC pBindBuffer = nullptr;

// An angle as a signed value in (-pi, pi].
inline double signedAngle(double angle) {
    angle = std::fmod(angle, 2.0 * kPi);
    if (angle > kPi) angle -= 2.0 * kPi;
    if (angle <= -kPi) angle += 2.0 * kPi;
    return angle;
}

} // namespace pamrix_viewer
