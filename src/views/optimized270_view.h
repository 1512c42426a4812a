// The optimised 270-degree panorama: a pseudo-cylindrical picture whose
// outline narrows toward the top and bottom, always centred on the middle of
// the camera's data, with two fixed regions of the sphere painted black. It
// shares the origin rotation, the framing and the panorama uniforms of the
// Mercator view; it cannot be steered.
#pragma once

#include "views/mercator_view.h"

namespace zelvo::pamrix {

class Optimized270ViewGenerator final : public MercatorViewGenerator {
public:
    explicit Optimized270ViewGenerator(ContextImpl& context);

    // Always centres the view on the data centre.
    void dataBoundsChanged(const DataBounds& bounds) override;
    // The view follows the data bounds only: the angle is ignored.
    void setViewAngle(const SphericalCoordinate& angle) override;
    void setProgramUniforms(ShaderProgram& prog, size_t numBoundTextures) override;
    SphericalCoordinate texCoordToSpherical(const Vector3D& texCoord) override;
    Vector3D sphericalToTexCoord(const SphericalCoordinate& angle) override;
};

} // namespace zelvo::pamrix
