// The Mercator-style panorama: the populated part of the sphere drawn flat,
// pan along the screen's horizontal axis and tilt along its vertical axis,
// both linear, framed with letterbox bands where the aspect ratios differ.
#pragma once

#include "views/view_generator_base.h"

namespace zelvo::pamrix {

class MercatorViewGenerator : public ViewGeneratorBase {
public:
    // Builds the cube program and looks up its panorama uniforms; the creator
    // hands over the data bounds with dataBoundsChanged right after.
    explicit MercatorViewGenerator(ContextImpl& context);

    void dataBoundsChanged(const DataBounds& bounds) override;
    // Takes the pan only (the tilt stays at the data centre) and stops the
    // pan from following the data bounds. Visible only while the data cover
    // the full circle.
    void setViewAngle(const SphericalCoordinate& angle) override;
    void setViewShift(float& dx, float& dy) override;
    void setZoom(float zoom) override;
    void updateViewTransform() override;
    void setProgramUniforms(ShaderProgram& prog, size_t numBoundTextures) override;
    SphericalCoordinate texCoordToSpherical(const Vector3D& texCoord) override;
    Vector3D sphericalToTexCoord(const SphericalCoordinate& angle) override;

    // For inspection, each read under the lock: the origin rotation of the
    // data bounds and its inverse.
    Matrix4x4 centerTransformMatrix();
    Matrix4x4 inverseCenterTransformMatrix();
    // The cube-map program a render draws with: without the overlay fetch
    // while no bitmap is laid over the view (once that variant is built).
    const ShaderProgram& drawingCubeProgram() const {
        const ShaderProgram* drawing = _programs.find({cubePiece(), _overlay.used()});
        return drawing != nullptr ? *drawing : *_programs.find({cubePiece(), true});
    }

protected:
    MercatorViewGenerator(ContextImpl& context, const char* mainSource);

    // Maps an angle of the interval [-halfExtent, halfExtent] (taken modulo
    // 2 pi) linearly onto [-1, 1]; angles outside give values beyond 1.
    static float angleToUnit(float angle, float halfExtent);

    // Sets the origin rotation and its inverse from the bounds.
    void setOrigin(const DataBounds& bounds);
    // Sets the panorama uniforms of prog.
    void setPanoramaUniforms(const ShaderProgram& prog, float offsetPan, float offsetTilt, float width, float height);

    Matrix4x4 _centerTransformMatrix;
    Matrix4x4 _inverseCenterTransformMatrix;

private:
    // Letterbox factors (both start at 1): the view aspect, turned for the
    // corridor roll, against the data aspect.
    void computeLetterbox(bool quarterTurn, const DataBounds& bounds, float& first, float& second) const;
    // The centre of the picture: the view angle while the data cover the
    // full circle, the data centre otherwise.
    SphericalCoordinate panoramaOffset(const DataBounds& bounds) const;

    bool _followDataBounds = true;
};

} // namespace zelvo::pamrix
