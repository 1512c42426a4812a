/*
 * Maps between screen positions and directions for a flat panorama whose axes are linear in pan
 * and tilt. A change of data bounds sets the view angle and the origin rotation, then rebuilds the
 * letterbox matrix. Drawing passes the origin rotation, the picture centre and the extents to the
 * program as uniforms. The two coordinate conversions use the same values, one in each direction,
 * so a change to the mapping has to reach all three.
 */
#include "views/mercator_view.h"

#include "context/context_impl.h"
#include "base/gl_check.h"
#include "views/shader_sources.h"

#include <cmath>

namespace zelvo::pamrix {

MercatorViewGenerator::MercatorViewGenerator(ContextImpl& context)
    : MercatorViewGenerator(context, mercatorMainSource) {}

MercatorViewGenerator::MercatorViewGenerator(ContextImpl& context, const char* mainSource)
    : ViewGeneratorBase(context, mainSource) {}

Matrix4x4 MercatorViewGenerator::centerTransformMatrix() {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return _centerTransformMatrix;
}

Matrix4x4 MercatorViewGenerator::inverseCenterTransformMatrix() {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return _inverseCenterTransformMatrix;
}

// The result is never below -1: an angle just under the interval wraps round and comes out beyond
// 1. With halfExtent pi/2, the angle pi/4 lies 3pi/4 above lo and gives 1.5 - 1 = 0.5. halfExtent
// must be above 0.
float MercatorViewGenerator::angleToUnit(float angle, float halfExtent) {
    const float lo = wrapAngle(-halfExtent);
    float a = wrapAngle(angle);
    if (lo > a) a += kTwoPi;
    return (a - lo) / halfExtent - 1.0f;
}

// The matrix takes directions out of the frame of the data origin and the inverse takes them back,
// so both are set together.
void MercatorViewGenerator::setOrigin(const DataBounds& bounds) {
    _centerTransformMatrix = panTiltMatrix(bounds.originPan, bounds.originTilt) * rollMatrix(bounds.originRoll);
    // The inverse undoes the three rotations in reverse order: the roll, then
    // the tilt and the pan.
    _inverseCenterTransformMatrix =
        rollMatrix(-bounds.originRoll) * inversePanTiltMatrix(bounds.originPan, bounds.originTilt);
}

void MercatorViewGenerator::setPanoramaUniforms(const ShaderProgram& prog, float offsetPan, float offsetTilt,
                                                float width, float height) {
    // The true argument makes GL transpose the matrix on upload. glUniform calls act on the
    // current program, so prog must be in use here.
    PAMRIX_GL(glUniformMatrix4fv(prog.location(ViewUniform::CoordTransform), 1, true, _centerTransformMatrix.data()));
    PAMRIX_GL(glUniform1f(prog.location(ViewUniform::DataOffsetPan), offsetPan));
    PAMRIX_GL(glUniform1f(prog.location(ViewUniform::DataOffsetTilt), offsetTilt));
    PAMRIX_GL(glUniform1f(prog.location(ViewUniform::DataWidth), width));
    PAMRIX_GL(glUniform1f(prog.location(ViewUniform::DataHeight), height));
}

void MercatorViewGenerator::dataBoundsChanged(const DataBounds& bounds) {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    // Only the pan can be held by the caller; the tilt is taken from the new bounds each time.
    const float pan = _followDataBounds ? bounds.centerPan : _lookAt.pan();
    _lookAt = SphericalCoordinate(pan, bounds.centerTilt);
    setOrigin(bounds);
    updateViewTransform();
}

void MercatorViewGenerator::setViewAngle(const SphericalCoordinate& angle) {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    // No matrix needs rebuilding, because the view transform does not depend on the view angle;
    // the pan takes effect through panoramaOffset.
    _lookAt = SphericalCoordinate(angle.pan(), contextDataBounds().centerTilt);
    _followDataBounds = false;
}

// Shift and zoom are ignored, as the framing follows from the data bounds, the view size and the
// corridor roll.
void MercatorViewGenerator::setViewShift(float&, float&) {}

void MercatorViewGenerator::setZoom(float) {}

// Writes only one of the two factors, so the caller must set both to 1 first. A 1600 x 900 view of
// data 2pi wide and pi/2 high compares 1.78 with 4 and sets second to 2.25: the screen's vertical
// edges then map to -2.25 and 2.25, and the picture fills 1 / 2.25 of the height.
void MercatorViewGenerator::computeLetterbox(bool quarterTurn, const DataBounds& bounds, float& first,
                                             float& second) const {
    const float width = static_cast<float>(_viewWidth);
    const float height = static_cast<float>(_viewHeight);
    const float viewAspect = quarterTurn ? height / width : width / height;
    // Empty bounds count as square, which avoids a division by zero.
    const float dataAspect =
        (bounds.angularWidth > 0.0f && bounds.angularHeight > 0.0f) ? bounds.angularWidth / bounds.angularHeight : 1.0f;
    if (dataAspect >= viewAspect)
        second = dataAspect / viewAspect;
    else
        first = viewAspect / dataAspect;
}

// Takes no lock itself; dataBoundsChanged calls it with the lock held.
void MercatorViewGenerator::updateViewTransform() {
    const ContextImpl::Corrections corrections = _context->corrections();
    const bool quarterTurn = corrections.corridorCorrectionEnabled && corrections.corridorMode;
    const float roll = quarterTurn ? kHalfPi : 0.0f;
    float first = 1.0f, second = 1.0f;
    computeLetterbox(quarterTurn, contextDataBounds(), first, second);
    // The quarter turn swaps the screen axes the two factors apply to.
    const float sx = quarterTurn ? second : first;
    const float sy = quarterTurn ? first : second;
    _letterboxScaleX = sx;
    _letterboxScaleY = sy;
    // The scale acts first, on the screen axes, and the roll then turns the result onto the data
    // axes.
    _viewTransformMatrix = rollMatrix(roll) * diagonalMatrix(sx, sy, 1.0f, 1.0f);
    _inverseViewTransformMatrix = diagonalMatrix(1.0f / sx, 1.0f / sy, 1.0f, 1.0f) * rollMatrix(-roll);
}

SphericalCoordinate MercatorViewGenerator::panoramaOffset(const DataBounds& bounds) const {
    // The tolerance lets an extent with rounding error still count as a full circle. For a
    // narrower extent the centre stays fixed, since panning would bring empty parts into the
    // picture.
    const bool fullCircle = bounds.angularWidth > kTwoPi || std::fabs(bounds.angularWidth - kTwoPi) <= 0.001f;
    return fullCircle ? _lookAt : SphericalCoordinate(bounds.centerPan, bounds.centerTilt);
}

void MercatorViewGenerator::setProgramUniforms(ShaderProgram& prog, size_t numBoundTextures) {
    ViewGeneratorBase::setProgramUniforms(prog, numBoundTextures);
    const DataBounds bounds = contextDataBounds();
    const SphericalCoordinate offset = panoramaOffset(bounds);
    setPanoramaUniforms(prog, offset.pan(), offset.tilt(), bounds.angularWidth, bounds.angularHeight);
}

SphericalCoordinate MercatorViewGenerator::texCoordToSpherical(const Vector3D& texCoord) {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    const DataBounds bounds = contextDataBounds();
    const SphericalCoordinate offset = panoramaOffset(bounds);
    // The extent is halved because x runs from -1 to 1: with a width of pi and an offset of 0.5, x
    // = 0.5 gives 0.5 + pi/4.
    const float pan = offset.pan() + bounds.angularWidth * texCoord.x() / 2.0f;
    const float tilt = offset.tilt() + bounds.angularHeight * texCoord.y() / 2.0f;
    return vectorToSpherical(_centerTransformMatrix * sphericalToVector(SphericalCoordinate(pan, tilt)));
}

Vector3D MercatorViewGenerator::sphericalToTexCoord(const SphericalCoordinate& angle) {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    const DataBounds bounds = contextDataBounds();
    // The extents become divisors in angleToUnit; the negated comparisons turn away NaN as well as
    // zero.
    if (!(bounds.angularWidth > 0.0f) || !(bounds.angularHeight > 0.0f)) return Vector3D();
    // The direction in the frame of the data origin.
    const SphericalCoordinate s = vectorToSpherical(_inverseCenterTransformMatrix * sphericalToVector(angle));
    const SphericalCoordinate offset = panoramaOffset(bounds);
    // Subtracting the offset first puts the picture centre at 0, and angleToUnit absorbs any full
    // turn left in the difference.
    return Vector3D(angleToUnit(s.pan() - offset.pan(), bounds.angularWidth / 2.0f),
                    angleToUnit(s.tilt() - offset.tilt(), bounds.angularHeight / 2.0f), 0.0f);
}

} // namespace zelvo::pamrix
