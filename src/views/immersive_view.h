// The perspective view of a virtual pan-tilt-zoom camera at the centre of the
// cube: every screen position maps to a viewing direction through one matrix,
// and the view is kept inside the part of the sphere that holds picture data.
#pragma once

#include "views/view_generator_base.h"

namespace zelvo::pamrix {

class ImmersiveViewGenerator final : public ViewGeneratorBase {
public:
    // Builds the cube program; the creator hands over the data bounds with
    // dataBoundsChanged right after.
    explicit ImmersiveViewGenerator(ContextImpl& context);

    // Re-centres the view on the bounds while it follows them, then applies
    // the limits.
    void dataBoundsChanged(const DataBounds& bounds) override;
    // Ignored in non-Orvana camera mode.
    void setViewAngle(const SphericalCoordinate& angle) override;
    // Only in non-Orvana camera mode; the shift accumulates.
    void setViewShift(float& dx, float& dy) override;
    // Throws std::range_error for a zoom outside [0, 1], changing nothing.
    void setZoom(float zoom) override;
    // Back to the centre of the data bounds at the smallest zoom the limits
    // allow there; nothing in non-Orvana camera mode, where only the zoom
    // steers the view.
    void resetPose() override;
    float minimumZoom() override;
    float minimumZoomAt(const SphericalCoordinate& angle) override;
    void setPtzLimitOptions(uint32_t mode, bool raiseZoomOnAngleChange, bool lowerZoomOnAngleChange,
                            bool limitAnglesOnZoomChange) override;
    void updateViewTransform() override;
    SphericalCoordinate texCoordToSpherical(const Vector3D& texCoord) override;
    // The point of the view plane hit by the ray along angle; throws
    // std::invalid_argument when the ray does not meet it in front.
    Vector3D sphericalToTexCoord(const SphericalCoordinate& angle) override;

    // ---- view geometry and limits (the caller holds the generator lock) -----
    // Vertical field of view for a zoom: pi/2 at 0 down to pi/100 at 1.
    float fieldOfView(float zoom) const;
    // Roll that corrects a tilted or corridor-mounted camera at the current pan.
    float cameraRoll() const;
    // Moves the view angle back inside the data bounds as the limit mode asks.
    void limitViewAngles();
    // The angle held within the range [start, end] less the margin of the
    // limit mode; the view's half-angle along the axis is scaled by scale.
    float limitAngle(float start, float end, float angle, float scale) const;
    // The smallest zoom at which a view centred on angle stays inside the
    // data bounds.
    float zoomNeededAt(const SphericalCoordinate& angle) const;
    // The zoom needed along one axis: offset of the view centre from the
    // bounds centre, the bounds' extent, and the view's aspect scale.
    float zoomToFit(float offset, float extent, float scale) const;

private:
    float _minFieldOfView;
    float _maxFieldOfView;
    bool _followDataBounds;
};

} // namespace zelvo::pamrix
