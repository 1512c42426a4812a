/*
 * Maps between picture coordinates and directions for a panorama whose horizontal scale depends on
 * tilt, and hands the same framing to the shader. dataBoundsChanged stores the data centre in
 * _lookAt, which the uniforms and both conversions use. texCoordToSpherical and
 * sphericalToTexCoord undo each other step by step, so a change to one needs its counterpart in
 * the other.
 */
#include "views/optimized270_view.h"

#include "context/context_impl.h"
#include "base/gl_check.h"
#include "views/shader_sources.h"

#include <cmath>

namespace zelvo::pamrix {

namespace {

// The picture sits this much higher than the data centre.
constexpr float kTiltLift = 0.075f;

// The drawn extents: a little less than the data extents.
float drawnWidth(float width) { return width - width / 50.0f; }
// The factor 0.0625 is the 1/16 used in setProgramUniforms: a height of 80 is drawn as 75.
float drawnHeight(float height) { return height - height * 0.0625f; }

// The projection's stretch of the local pan at local tilt t; the outline
// narrows toward the top and bottom.
float panStretch(float t) { return std::sqrt(0.18181819f - 0.9f * t * t / 9.869605f); }

// Brings an angle difference into [-pi, pi] with one turn at most.
float intoHalfTurns(float angle) {
    constexpr double pi = 3.141592653589793;
    // Pans of 3.0 and -3.0 differ by 6.0, which becomes about -0.283: the short way across the
    // seam.
    if (angle > pi) return angle - kTwoPi;
    if (angle < -pi) return angle + kTwoPi;
    return angle;
}

} // namespace

Optimized270ViewGenerator::Optimized270ViewGenerator(ContextImpl& context)
    : MercatorViewGenerator(context, optimized270MainSource) {}

void Optimized270ViewGenerator::dataBoundsChanged(const DataBounds& bounds) {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    _lookAt = SphericalCoordinate(bounds.centerPan, bounds.centerTilt);
    setOrigin(bounds);
    updateViewTransform();
}

void Optimized270ViewGenerator::setViewAngle(const SphericalCoordinate&) {}

void Optimized270ViewGenerator::setProgramUniforms(ShaderProgram& prog, size_t numBoundTextures) {
    ViewGeneratorBase::setProgramUniforms(prog, numBoundTextures);
    const DataBounds bounds = contextDataBounds();
    // Repeats kTiltLift and the drawn extents as literals; if they differ from the helpers, the
    // conversions no longer match the uniforms.
    setPanoramaUniforms(prog, _lookAt.pan(), _lookAt.tilt() + 0.075f,
                        bounds.angularWidth - (bounds.angularWidth / 50.0f),
                        bounds.angularHeight - (bounds.angularHeight / 16.0f));
}

SphericalCoordinate Optimized270ViewGenerator::texCoordToSpherical(const Vector3D& texCoord) {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    const DataBounds bounds = contextDataBounds();
    const float width = drawnWidth(bounds.angularWidth);
    const float height = drawnHeight(bounds.angularHeight);
    const float t = height * texCoord.y() / 2.0f;
    // For x = 1, y = 0 and a drawn width of 4, the offset from the centre is 0.38 * 2 / 0.426,
    // about 1.78 radians.
    const float pan = 0.38f * (width * texCoord.x() / 2.0f) / panStretch(t) + _lookAt.pan();
    const float tilt = t + _lookAt.tilt() + kTiltLift;
    return vectorToSpherical(_centerTransformMatrix * sphericalToVector(SphericalCoordinate(pan, tilt)));
}

Vector3D Optimized270ViewGenerator::sphericalToTexCoord(const SphericalCoordinate& angle) {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    const DataBounds bounds = contextDataBounds();
    // Written as a negated comparison so that NaN extents are turned away along with zero and
    // negative ones.
    if (!(bounds.angularWidth > 0.0f) || !(bounds.angularHeight > 0.0f)) return Vector3D();
    const SphericalCoordinate s = vectorToSpherical(_inverseCenterTransformMatrix * sphericalToVector(angle));
    const float dp = intoHalfTurns(s.pan() - _lookAt.pan());
    const float dt = intoHalfTurns(s.tilt() - _lookAt.tilt() - kTiltLift);
    const float xh = panStretch(dt) * dp / 0.38f;
    return Vector3D(angleToUnit(xh, drawnWidth(bounds.angularWidth) / 2.0f),
                    angleToUnit(dt, drawnHeight(bounds.angularHeight) / 2.0f), 0.0f);
}

} // namespace zelvo::pamrix
