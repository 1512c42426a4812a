// Exported coordinate conversions of a view.
#include "pamrix/pamrix.h"

#include "api/call_frame.h"
#include "stream/video_stream.h"
#include "views/view_generator_base.h"

using namespace zelvo::pamrix;

extern "C" {

// Converts positions between three coordinate systems of one view: view pixels, mosaic positions
// and spherical angles. Each call looks the view up by its handle, checks the output pointers and
// leaves the calculation to the view. Going from mosaic to view takes two steps with a
// SphericalCoordinate in between, while the other conversions need a single call on the view. Two
// further calls report the mosaic's size, which belongs to the context, and the view's angular
// size.
zelvo_pamrix_result zelvo_pamrix_gl_view_to_mosaic_pos(int32_t viewId, int32_t viewX, int32_t viewY, int32_t* pMosaicX,
                                                       int32_t* pMosaicY) {
    return withView(viewId, [&](ViewGeneratorBase& view) -> uint32_t {
        if (pMosaicX == nullptr || pMosaicY == nullptr) return InvalidArgument;
        view.viewToMosaic(viewX, viewY, *pMosaicX, *pMosaicY);
        return Success;
    });
}

// The output pointers come before the input position here, the reverse of gl_view_to_mosaic_pos.
zelvo_pamrix_result zelvo_pamrix_gl_mosaic_pos_to_view(int32_t viewId, int32_t* pViewX, int32_t* pViewY,
                                                       int32_t mosaicX, int32_t mosaicY) {
    return withView(viewId, [&](ViewGeneratorBase& view) -> uint32_t {
        if (pViewX == nullptr || pViewY == nullptr) return InvalidArgument;
        SphericalCoordinate angle;
        // A mosaic position may have no direction. The call then ends with OutOfRange and both
        // outputs keep their old values.
        if (!view.mosaicToSpherical(mosaicX, mosaicY, angle)) return OutOfRange;
        int32_t x, y;
        // The result goes into locals first, so the caller's variables are written together after
        // the conversion has returned.
        view.sphericalToView(angle, x, y);
        *pViewX = x;
        *pViewY = y;
        return Success;
    });
}

zelvo_pamrix_result zelvo_pamrix_gl_spherical_to_mosaic_pos(int32_t viewId, float pan, float tilt, int32_t* pMosaicX,
                                                            int32_t* pMosaicY) {
    return withView(viewId, [&](ViewGeneratorBase& view) -> uint32_t {
        if (pMosaicX == nullptr || pMosaicY == nullptr) return InvalidArgument;
        view.sphericalToMosaic(SphericalCoordinate(pan, tilt), *pMosaicX, *pMosaicY);
        return Success;
    });
}

// The first half of gl_mosaic_pos_to_view, stopping at the angle. Here too the outputs stand
// before the inputs.
zelvo_pamrix_result zelvo_pamrix_gl_mosaic_pos_to_spherical(int32_t viewId, float* pPan, float* pTilt, int32_t mosaicX,
                                                            int32_t mosaicY) {
    return withView(viewId, [&](ViewGeneratorBase& view) -> uint32_t {
        if (pPan == nullptr || pTilt == nullptr) return InvalidArgument;
        SphericalCoordinate angle;
        // On failure angle holds no usable result, so the return comes before pan and tilt are
        // read.
        if (!view.mosaicToSpherical(mosaicX, mosaicY, angle)) return OutOfRange;
        *pPan = angle.pan();
        *pTilt = angle.tilt();
        return Success;
    });
}

zelvo_pamrix_result zelvo_pamrix_gl_get_mosaic_dimension(int32_t viewId, uint64_t* pWidth, uint64_t* pHeight) {
    return withView(viewId, [&](ViewGeneratorBase& view) -> uint32_t {
        if (pWidth == nullptr || pHeight == nullptr) return InvalidArgument;
        // The size is taken from the view's context, so views on one context are asked about the
        // same mosaic.
        mosaicSize(view.context(), *pWidth, *pHeight);
        return Success;
    });
}

zelvo_pamrix_result zelvo_pamrix_get_view_angular_size(int32_t viewId, float* pAngularWidth, float* pAngularHeight) {
    return withView(viewId, [&](ViewGeneratorBase& view) -> uint32_t {
        if (pAngularWidth == nullptr || pAngularHeight == nullptr) return InvalidArgument;
        float width, height;
        view.viewAngularSize(width, height);
        *pAngularWidth = width;
        *pAngularHeight = height;
        return Success;
    });
}

// The second half of gl_mosaic_pos_to_view, starting from an angle the caller supplies.
zelvo_pamrix_result zelvo_pamrix_spherical_to_view(int32_t viewId, float pan, float tilt, int32_t* pViewX,
                                                   int32_t* pViewY) {
    return withView(viewId, [&](ViewGeneratorBase& view) -> uint32_t {
        if (pViewX == nullptr || pViewY == nullptr) return InvalidArgument;
        int32_t x, y;
        view.sphericalToView(SphericalCoordinate(pan, tilt), x, y);
        *pViewX = x;
        *pViewY = y;
        return Success;
    });
}

zelvo_pamrix_result zelvo_pamrix_view_to_spherical(int32_t viewId, int32_t viewX, int32_t viewY, float* pPan,
                                                   float* pTilt) {
    return withView(viewId, [&](ViewGeneratorBase& view) -> uint32_t {
        if (pPan == nullptr || pTilt == nullptr) return InvalidArgument;
        // Returns the angle by value with no success flag, so this direction has no OutOfRange
        // result of its own, unlike the conversions that start from a mosaic position.
        const SphericalCoordinate angle = view.viewToSpherical(viewX, viewY, true);
        *pPan = angle.pan();
        *pTilt = angle.tilt();
        return Success;
    });
}

} // extern "C"
