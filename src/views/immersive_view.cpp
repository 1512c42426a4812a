#include "views/immersive_view.h"

#include "context/context_impl.h"
#include "views/shader_sources.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>

namespace zelvo::pamrix {

namespace {

constexpr float kFullCircleTolerance = 0.001f;

// True when an angular extent covers the whole circle (or comes within the
// tolerance of it); such an extent never limits the pan.
bool coversFullCircle(float extent) { return extent > kTwoPi || std::fabs(extent - kTwoPi) <= kFullCircleTolerance; }

// The range [start, end] of an axis of the data bounds, turned by the origin,
// with end moved up by a full turn when the range crosses 0.
void boundsRange(float center, float extent, float origin, float& start, float& end) {
    start = wrapAngle(center - extent / 2.0f);
    end = wrapAngle(center + extent / 2.0f);
    if (start > end) end = end + kTwoPi;
    start = wrapAngle(start + origin);
    end = wrapAngle(end + origin);
    if (start > end) end = end + kTwoPi;
}

// The direction of the centre of the data bounds, turned by their origin.
SphericalCoordinate boundsCentre(const DataBounds& bounds) {
    const Matrix4x4 centre = panTiltMatrix(bounds.originPan, bounds.originTilt) * rollMatrix(bounds.originRoll) *
                             panTiltMatrix(bounds.centerPan, bounds.centerTilt);
    return vectorToSpherical(centre * Vector3D(0.0f, 0.0f, 1.0f));
}

} // namespace

ImmersiveViewGenerator::ImmersiveViewGenerator(ContextImpl& context)
    : ViewGeneratorBase(context, immersiveMainSource), _minFieldOfView(0.03141593f), _maxFieldOfView(kHalfPi),
      _followDataBounds(true) {
    _motionGridUnsupported = true;
    _directionFromViewTransform = true;
}

void ImmersiveViewGenerator::dataBoundsChanged(const DataBounds& bounds) {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    if (_followDataBounds) {
        _shiftX = 0.0f;
        _shiftY = 0.0f;
        _zoom = 0.0f;
        _lookAt = boundsCentre(bounds);
    }
    if (_ptzLimitMode != 0) limitViewAngles();
    if (_ptzLimitMode == 1) _zoom = std::max(_zoom, zoomNeededAt(_lookAt));
    updateViewTransform();
}

void ImmersiveViewGenerator::resetPose() {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    if (_context->nonOrvanaMode()) return;
    _zoom = 0.0f;
    _lookAt = boundsCentre(contextDataBounds());
    if (_ptzLimitMode != 0) limitViewAngles();
    if (_ptzLimitMode == 1) _zoom = std::max(_zoom, zoomNeededAt(_lookAt));
}

void ImmersiveViewGenerator::setViewAngle(const SphericalCoordinate& angle) {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    // A camera of another make is steered by shift and zoom alone.
    if (_context->nonOrvanaMode()) return;
    _followDataBounds = false;
    _lookAt = angle;
    if (_ptzLimitMode != 0) {
        if (_ptzLimitMode == 1 && _raiseZoomOnAngleChange) _zoom = std::max(_zoom, zoomNeededAt(_lookAt));
        limitViewAngles();
        if (_ptzLimitMode == 1 && _lowerZoomOnAngleChange) _zoom = std::min(_zoom, zoomNeededAt(_lookAt));
    }
    updateViewTransform();
}

void ImmersiveViewGenerator::setViewShift(float& dx, float& dy) {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    if (!_context->nonOrvanaMode()) return;
    _followDataBounds = false;
    _shiftX += dx;
    _shiftY += dy;
    updateViewTransform();
}

void ImmersiveViewGenerator::setZoom(float zoom) {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    // Written so that a NaN is rejected as well.
    if (!(zoom >= 0.0f && zoom <= 1.0f)) throw std::range_error("illegal zoom value");
    const bool nonOrvana = _context->nonOrvanaMode();
    if (!nonOrvana) _followDataBounds = false;
    _zoom = zoom;
    if (_ptzLimitMode == 1 && !nonOrvana) {
        if (_limitAnglesOnZoomChange) limitViewAngles();
        _zoom = std::max(_zoom, zoomNeededAt(_lookAt));
    }
    updateViewTransform();
}

float ImmersiveViewGenerator::minimumZoom() {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    if (_ptzLimitMode != 1) return 0.0f;
    const DataBounds b = contextDataBounds();
    return zoomNeededAt(rotateSpherical(SphericalCoordinate(b.centerPan, b.centerTilt),
                                        SphericalCoordinate(b.originPan, b.originTilt)));
}

float ImmersiveViewGenerator::minimumZoomAt(const SphericalCoordinate& angle) {
    {
        std::lock_guard<std::recursive_mutex> lock(_lock);
        if (_ptzLimitMode != 1) return 0.0f;
        if (!_limitAnglesOnZoomChange) return zoomNeededAt(angle);
    }
    return minimumZoom();
}

void ImmersiveViewGenerator::setPtzLimitOptions(uint32_t mode, bool raiseZoomOnAngleChange, bool lowerZoomOnAngleChange,
                                                bool limitAnglesOnZoomChange) {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    ViewGeneratorBase::setPtzLimitOptions(mode, raiseZoomOnAngleChange, lowerZoomOnAngleChange,
                                          limitAnglesOnZoomChange);
    if (_context->nonOrvanaMode() && mode != 0) {
        _shiftX = 0.0f;
        _shiftY = 0.0f;
        _zoom = 0.0f;
    }
    if (mode != 0) limitViewAngles();
    if (mode == 1) _zoom = std::max(_zoom, zoomNeededAt(_lookAt));
    updateViewTransform();
}

float ImmersiveViewGenerator::fieldOfView(float zoom) const {
    return (1.0f - zoom) * (_maxFieldOfView - _minFieldOfView) + _minFieldOfView;
}

float ImmersiveViewGenerator::cameraRoll() const {
    const ContextImpl::Corrections c = _context->corrections();
    float r = 0.0f;
    if (c.tiltCorrectionEnabled) {
        // The camera's tilt shows as a roll that grows with the pan away from
        // the data centre.
        const DataBounds b = contextDataBounds();
        r = c.cameraTiltAngle * std::sin(_lookAt.pan() - (b.originPan + b.centerPan));
    }
    if (c.corridorCorrectionEnabled && c.corridorMode) r = r + kHalfPi;
    return r;
}

void ImmersiveViewGenerator::updateViewTransform() {
    const float f = 1.0f / std::tan(fieldOfView(_zoom) / 2.0f);
    const float r = cameraRoll();
    const float a = _aspectRatio;
    const float pan = _lookAt.pan();
    const float tilt = _lookAt.tilt();

    // A quad corner (x, y, 0, 1) becomes the direction of the point
    // (a x + sx, y + sy, f) of the view plane, rolled and then turned to the
    // view angle.
    _viewTransformMatrix = panTiltMatrix(pan, tilt) * rollMatrix(r) * translationMatrix(_shiftX, _shiftY, f) *
                           diagonalMatrix(a, 1.0f, 1.0f, 1.0f);

    // The inverse turns back in reverse order: the pan and the tilt, then the
    // roll, the plane offset and the aspect.
    _inverseViewTransformMatrix = diagonalMatrix(1.0f / a, 1.0f, 1.0f, 1.0f) *
                                  translationMatrix(-_shiftX, -_shiftY, -f) * rollMatrix(-r) *
                                  inversePanTiltMatrix(pan, tilt);
}

void ImmersiveViewGenerator::limitViewAngles() {
    const DataBounds b = contextDataBounds();
    float start = 0.0f, end = 0.0f;
    if (b.angularWidth < kTwoPi && !coversFullCircle(b.angularWidth)) {
        boundsRange(b.centerPan, b.angularWidth, b.originPan, start, end);
        _lookAt._pan = limitAngle(start, end, _lookAt.pan(), _aspectRatio);
    }
    boundsRange(b.centerTilt, b.angularHeight, b.originTilt, start, end);
    _lookAt._tilt = limitAngle(start, end, _lookAt.tilt(), 1.0f);
}

float ImmersiveViewGenerator::limitAngle(float start, float end, float angle, float scale) const {
    const float span = end - start;
    float margin = 0.0f;
    if (_ptzLimitMode == 1) {
        // Half the view's angular size along this axis stays inside.
        const float h = std::atan(std::tan(fieldOfView(_zoom) / 2.0f) * scale);
        margin = std::max((span - 2.0f * h) / 2.0f, 0.0f);
    } else if (_ptzLimitMode == 2) {
        margin = span / 2.0f;
    }
    const float centre = wrapAngle((start + end) / 2.0f);
    if (angularDistance(angle, centre) <= margin) return angle;
    const float low = centre - margin;
    const float high = centre + margin;
    return angularDistance(low, angle) < angularDistance(high, angle) ? low : high;
}

float ImmersiveViewGenerator::zoomNeededAt(const SphericalCoordinate& angle) const {
    const DataBounds b = contextDataBounds();
    float panPart = 0.0f;
    if (!coversFullCircle(b.angularWidth)) {
        panPart = zoomToFit(angularDistance(angle.pan(), b.centerPan + b.originPan), b.angularWidth, _aspectRatio);
    }
    const float tiltPart = zoomToFit(angularDistance(angle.tilt(), b.centerTilt + b.originTilt), b.angularHeight, 1.0f);
    return std::max(panPart, tiltPart);
}

float ImmersiveViewGenerator::zoomToFit(float offset, float extent, float scale) const {
    if (offset > extent / 2.0f) return 1.0f;
    const float room = extent / 2.0f - offset;
    if (!(std::min(_maxFieldOfView, extent) > room)) return 0.0f;
    // The field of view whose half-angle along this axis is room.
    const float w = 2.0f * std::atan(std::tan(room) / scale);
    const float zoom = 1.0f - (w - _minFieldOfView) / (_maxFieldOfView - _minFieldOfView);
    return std::clamp(zoom, 0.0f, 1.0f);
}

SphericalCoordinate ImmersiveViewGenerator::texCoordToSpherical(const Vector3D& texCoord) {
    return vectorToSpherical(texCoord);
}

Vector3D ImmersiveViewGenerator::sphericalToTexCoord(const SphericalCoordinate& angle) {
    const Vector3D d = sphericalToVector(angle);
    // P is the point of the view plane at the screen centre; the plane's
    // normal is the viewing axis, the third column of the view transform. A
    // shifted plane stays perpendicular to the axis, so the normal is not P
    // itself.
    const Vector3D p = _viewTransformMatrix * Vector3D(0.0f, 0.0f, 0.0f);
    const Vector3D n(_viewTransformMatrix(0, 2), _viewTransformMatrix(1, 2), _viewTransformMatrix(2, 2));
    const float k = dot(d, n);
    const float t = k == 0.0f ? 0.0f : dot(p, n) / k;
    if (!(t > 0.0f)) throw std::invalid_argument("given spherical coordinates don't intersect the view plane");
    return Vector3D(t * d.x(), t * d.y(), t * d.z());
}

} // namespace zelvo::pamrix
