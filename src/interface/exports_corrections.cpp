// Exported camera correction functions and the rotation of directions.
#include "pamrix/pamrix.h"

#include "geometry/spherical.h"
#include "interface/call_frame.h"

using namespace zelvo::pamrix;

extern "C" {

// The point becomes a unit vector, is turned by the rotation's matrix and converted back, so
// angles return wrapped: with zero rotation, tilt -0.1 comes out as about 6.183.
zelvo_pamrix_result zelvo_pamrix_map_spherical_coordinates(float pan, float tilt, float rotationPan,
                                                           float rotationTilt, float* pOutPan, float* pOutTilt) {
    // Tested before any work, so neither output is written when one is null.
    if (pOutPan == nullptr || pOutTilt == nullptr) return ZELVO_PAMRIX_INVALID_ARGUMENT;
    return withoutHandle([&]() -> uint32_t {
        SphericalCoordinate result =
            rotateSpherical(SphericalCoordinate(pan, tilt), SphericalCoordinate(rotationPan, rotationTilt));
        *pOutPan = result.pan();
        *pOutTilt = result.tilt();
        return Success;
    });
}

} // extern "C"
