// Exported camera correction functions and the rotation of directions.
#include "pamrix/pamrix.h"

#include "context/context_impl.h"
#include "geometry/spherical.h"
#include "api/call_frame.h"

#include <stdexcept>

using namespace zelvo::pamrix;

extern "C" {

// Rotates directions and gives access to the camera corrections and data bounds of a context. The
// rotation is pure arithmetic on its arguments and needs no handle; the rest run on a context
// found by id. Corridor mode and camera tilt each have a switch, a getter for the effective value
// and an override. Both overrides go through the one setter setCameraCorrection, so each passes
// the other's effective value along with its own new one.
zelvo_pamrix_result zelvo_pamrix_map_spherical_coordinates(float pan, float tilt, float rotationPan, float rotationTilt,
                                                           float* pOutPan, float* pOutTilt) {
    // Tested outside the frame, where the function itself returns, hence the public constant
    // instead of the InvalidArgument used inside the lambdas.
    if (pOutPan == nullptr || pOutTilt == nullptr) return ZELVO_PAMRIX_INVALID_ARGUMENT;
    return withoutHandle([&]() -> uint32_t {
        // A NaN or infinity would spread through the rotation into both outputs, so each of the
        // four angles is checked by name first.
        requireFinite(pan, "pan");
        requireFinite(tilt, "tilt");
        requireFinite(rotationPan, "rotationPan");
        requireFinite(rotationTilt, "rotationTilt");
        SphericalCoordinate result =
            rotateSpherical(SphericalCoordinate(pan, tilt), SphericalCoordinate(rotationPan, rotationTilt));
        *pOutPan = result.pan();
        *pOutTilt = result.tilt();
        return Success;
    });
}

// Reports the bounds as a centre and a size. The centre is absolute: an origin pan of 0.5 and a
// centre pan of 0.25 give 0.75. get_data_bounds_2 keeps the two parts separate instead.
zelvo_pamrix_result zelvo_pamrix_get_data_bounds(int32_t contextId, float* pPanRadians, float* pTiltRadians,
                                                 float* pAngularWidth, float* pAngularHeight) {
    return withContext(contextId, [&](ContextImpl& context) -> uint32_t {
        if (pPanRadians == nullptr) throw std::invalid_argument("pPanRadians can't be NULL");
        if (pTiltRadians == nullptr) throw std::invalid_argument("pTiltRadians can't be NULL");
        if (pAngularWidth == nullptr) throw std::invalid_argument("pAngularWidth can't be NULL");
        if (pAngularHeight == nullptr) throw std::invalid_argument("pAngularHeight can't be NULL");
        const DataBounds b = context.dataBounds();
        *pPanRadians = b.originPan + b.centerPan;
        *pTiltRadians = b.originTilt + b.centerTilt;
        *pAngularWidth = b.angularWidth;
        *pAngularHeight = b.angularHeight;
        return Success;
    });
}

// Reports the bounds as start and end angles relative to the origin, which is returned beside
// them. A caller who wants absolute angles has to add the origin.
zelvo_pamrix_result zelvo_pamrix_get_data_bounds_2(int32_t contextId, float* pPanStartRadians, float* pPanEndRadians,
                                                   float* pTiltStartRadians, float* pTiltEndRadians,
                                                   float* pOriginPanRadians, float* pOriginTiltRadians) {
    return withContext(contextId, [&](ContextImpl& context) -> uint32_t {
        if (pPanStartRadians == nullptr) throw std::invalid_argument("pPanStartRadians can't be NULL");
        if (pPanEndRadians == nullptr) throw std::invalid_argument("pPanEndRadians can't be NULL");
        if (pTiltStartRadians == nullptr) throw std::invalid_argument("pTiltStartRadians can't be NULL");
        if (pTiltEndRadians == nullptr) throw std::invalid_argument("pTiltEndRadians can't be NULL");
        if (pOriginPanRadians == nullptr) throw std::invalid_argument("pOriginPanRadians can't be NULL");
        if (pOriginTiltRadians == nullptr) throw std::invalid_argument("pOriginTiltRadians can't be NULL");
        const DataBounds b = context.dataBounds();
        // Half the width back from the centre, then wrapped. The end is computed as start plus
        // width and is not wrapped again, so it stays above the start even where the range crosses
        // the wrap point. A centre of 0.5 and a width of 1 give 0 to 1.
        const float panStart = wrapAngle(b.centerPan - b.angularWidth * 0.5f);
        // Tilt follows the same rule as pan: the start is wrapped, the end is start plus height.
        const float tiltStart = wrapAngle(b.centerTilt - b.angularHeight * 0.5f);
        *pPanStartRadians = panStart;
        *pPanEndRadians = panStart + b.angularWidth;
        *pTiltStartRadians = tiltStart;
        *pTiltEndRadians = tiltStart + b.angularHeight;
        *pOriginPanRadians = b.originPan;
        *pOriginTiltRadians = b.originTilt;
        return Success;
    });
}

zelvo_pamrix_result zelvo_pamrix_enable_corridor_mode_correction(int32_t contextId, bool enableArgument) {
    const bool enable = boolArgument(enableArgument);
    return withContext(contextId, [&](ContextImpl& context) -> uint32_t {
        context.enableCorridorCorrection(enable);
        return Success;
    });
}

zelvo_pamrix_result zelvo_pamrix_get_corridor_mode(int32_t contextId, bool* pCorridorMode) {
    return withContext(contextId, [&](ContextImpl& context) -> uint32_t {
        if (pCorridorMode == nullptr) throw std::invalid_argument("pCorridorMode can't be NULL");
        *pCorridorMode = context.effectiveCorridorMode();
        return Success;
    });
}

zelvo_pamrix_result zelvo_pamrix_override_corridor_mode(int32_t contextId, bool corridorModeArgument) {
    const bool corridorMode = boolArgument(corridorModeArgument);
    return withContext(contextId, [&](ContextImpl& context) -> uint32_t {
        // The setter takes both corrections at once, so the present effective tilt is handed back
        // to it to keep a change of corridor mode from altering the tilt.
        context.setCameraCorrection(corridorMode, context.effectiveCameraTilt());
        return Success;
    });
}

zelvo_pamrix_result zelvo_pamrix_enable_camera_tilt_correction(int32_t contextId, bool enableArgument) {
    const bool enable = boolArgument(enableArgument);
    return withContext(contextId, [&](ContextImpl& context) -> uint32_t {
        context.enableTiltCorrection(enable);
        return Success;
    });
}

zelvo_pamrix_result zelvo_pamrix_get_camera_tilt_angle(int32_t contextId, float* pTiltAngle) {
    return withContext(contextId, [&](ContextImpl& context) -> uint32_t {
        if (pTiltAngle == nullptr) throw std::invalid_argument("pTiltAngle can't be NULL");
        *pTiltAngle = context.effectiveCameraTilt();
        return Success;
    });
}

zelvo_pamrix_result zelvo_pamrix_override_camera_tilt_angle(int32_t contextId, float tiltAngle) {
    return withContext(contextId, [&](ContextImpl& context) -> uint32_t {
        // Checked before the setter runs, so a NaN or infinite angle leaves the context's
        // correction as it was.
        requireFinite(tiltAngle, "tiltAngle");
        // The mirror image of override_corridor_mode: the mode is read and passed back, the tilt
        // is new.
        context.setCameraCorrection(context.effectiveCorridorMode(), tiltAngle);
        return Success;
    });
}

} // extern "C"
