// Exported view generator functions.
#include "pamrix/pamrix.h"

#include "context/context_impl.h"
#include "api/call_frame.h"
#include "base/gl_check.h"
#include "base/log.h"
#include "views/immersive_view.h"
#include "views/mercator_view.h"
#include "views/optimized270_view.h"

#include <memory>
#include <mutex>
#include <stdexcept>

using namespace zelvo::pamrix;

namespace {

// Creates view generators on a context and controls their pose, zoom, size and rendering. This
// factory picks the class for a view type; the new view gets the context's data bounds, is
// registered and is then reached by handle through withView. Zoom exists in two scales: the stored
// one, used by the _2 functions, and a relative one whose 0 is the minimum zoom at the current
// angle and whose 1 is the stored 1. Calls that need several steps or values to belong together
// hold the view's recursive mutex.
std::unique_ptr<ViewGeneratorBase> makeView(ContextImpl& context, uint32_t viewType) {
    switch (viewType) {
    case 0: return std::make_unique<ImmersiveViewGenerator>(context);
    case 1: return std::make_unique<MercatorViewGenerator>(context);
    case 2: return std::make_unique<Optimized270ViewGenerator>(context);
    default: return nullptr;
    }
}

// The stored zoom of a zoom in the relative scale at the view's angle.
float storedZoom(ViewGeneratorBase& view, float relativeZoom) {
    // The minimum depends on the view's current angle, so the same relative zoom can give
    // different stored values. With a minimum of 0.25, relative 0 gives 0.25, 0.5 gives 0.625 and
    // 1 gives 1.
    const float m = view.minimumZoomAt(view.viewAngle());
    return (1 - m) * relativeZoom + m;
}

} // namespace

extern "C" {

zelvo_pamrix_result zelvo_pamrix_gl_create_view_generator(int32_t contextId, uint32_t viewType, int32_t* viewId) {
    return withContext(contextId, [&](ContextImpl& context) -> uint32_t {
        if (viewId == nullptr) throw std::invalid_argument("NULL ptr");
        // Keeps makeView from returning null, which the next lines would dereference, and keeps
        // the index into kinds within its three entries. A new view type has to be added in all
        // three places.
        if (viewType > 2) return InvalidArgument;
        std::unique_ptr<ViewGeneratorBase> view = makeView(context, viewType);
        // The view learns the bounds before it has a handle, so no caller can reach it without
        // them.
        view->dataBoundsChanged(context.dataBounds());
        // Ownership stays with the unique_ptr until add has succeeded; release then leaves the
        // view to delete_view_generator or to the deletion of its context.
        viewRegistry().add(view.get(), viewId);
        view.release();
        // Indexed by viewType, so the order must match the cases in makeView.
        static const char* const kinds[] = {"immersive", "Mercator", "270"};
        PAMRIX_LOG(log::Info, "view %d of context %d created: %s", *viewId, contextId, kinds[viewType]);
        return Success;
    });
}

zelvo_pamrix_result zelvo_pamrix_gl_delete_view_generator(int32_t viewId) {
    return withView(viewId, [&](ViewGeneratorBase& view) -> uint32_t {
        // The handle is withdrawn before the object dies, and the log afterwards uses just the
        // number.
        viewRegistry().erase(viewId);
        delete &view;
        PAMRIX_LOG(log::Info, "view %d deleted", viewId);
        return Success;
    });
}

zelvo_pamrix_result zelvo_pamrix_gl_render_direct(int32_t viewId) {
    return withView(viewId, [&](ViewGeneratorBase& view) -> uint32_t {
        // Held across the error check and the drawing. The mutex is recursive, so view methods
        // that lock it again on this thread do not deadlock.
        std::lock_guard<std::recursive_mutex> lock(view.mutex());
        // OpenGL keeps errors until they are read. Checking first separates errors left by the
        // caller's own GL calls from those raised by render.
        checkGlError("Errors prior to call to ViewGeneratorBase::render");
        view.render(false);
        PAMRIX_LOG(log::Debug, "view %d rendered into the caller's framebuffer", viewId);
        return Success;
    });
}

zelvo_pamrix_result zelvo_pamrix_gl_render_to_buffer(int32_t viewId, void* outputBuffer, int32_t rowStride) {
    return withView(viewId, [&](ViewGeneratorBase& view) -> uint32_t {
        if (outputBuffer == nullptr) throw std::invalid_argument("NULL pointer");
        // The stride is compared directly with the view's width, so it is counted in pixels, not
        // bytes. A view 640 wide accepts 640 or more; a larger stride leaves a gap after each row.
        if (rowStride < view.viewWidth())
            throw std::invalid_argument("rowStride cannot be smaller than the width of the view");
        view.renderToBuffer(outputBuffer, rowStride);
        PAMRIX_LOG(log::Debug, "view %d rendered into memory, %d x %d", viewId, view.viewWidth(), view.viewHeight());
        return Success;
    });
}

zelvo_pamrix_result zelvo_pamrix_set_view_angle(int32_t viewId, float pan, float tilt) {
    return withView(viewId, [&](ViewGeneratorBase& view) -> uint32_t {
        requireFinite(pan, "pan");
        requireFinite(tilt, "tilt");
        view.setViewAngle(SphericalCoordinate(pan, tilt));
        return Success;
    });
}

// Sets angle and zoom together from a reset pose, so the result does not depend on where the view
// was before. The zoom is in the relative scale, as in set_zoom.
zelvo_pamrix_result zelvo_pamrix_set_view_pose(int32_t viewId, float pan, float tilt, float zoom) {
    return withView(viewId, [&](ViewGeneratorBase& view) -> uint32_t {
        requireFinite(pan, "pan");
        requireFinite(tilt, "tilt");
        requireFinite(zoom, "zoom");
        // Unlike set_zoom, this refuses values outside the relative scale, and does so before the
        // pose is reset.
        if (!(zoom >= 0.0f && zoom <= 1.0f)) throw std::out_of_range("zoom must lie in [0, 1]");
        // Under one hold of the lock, so that no other call sees the view
        // between the steps.
        std::lock_guard<std::recursive_mutex> lock(view.mutex());
        view.resetPose();
        // Runs after resetPose because storedZoom reads the view's angle: the minimum is that of
        // the reset angle, not of the pan and tilt requested, which are set afterwards.
        view.setZoom(storedZoom(view, zoom));
        view.setViewAngle(SphericalCoordinate(pan, tilt));
        return Success;
    });
}

zelvo_pamrix_result zelvo_pamrix_get_view_angle(int32_t viewId, float* pPan, float* pTilt) {
    return withView(viewId, [&](ViewGeneratorBase& view) -> uint32_t {
        if (pPan == nullptr || pTilt == nullptr) return InvalidArgument;
        // Copied once, so pan and tilt come from the same angle.
        const SphericalCoordinate angle = view.viewAngle();
        *pPan = angle.pan();
        *pTilt = angle.tilt();
        return Success;
    });
}

zelvo_pamrix_result zelvo_pamrix_set_view_shift(int32_t viewId, float shiftX, float shiftY) {
    return withView(viewId, [&](ViewGeneratorBase& view) -> uint32_t {
        requireFinite(shiftX, "shiftX");
        requireFinite(shiftY, "shiftY");
        view.setViewShift(shiftX, shiftY);
        return Success;
    });
}

zelvo_pamrix_result zelvo_pamrix_get_view_shift(int32_t viewId, float* pShiftX, float* pShiftY) {
    return withView(viewId, [&](ViewGeneratorBase& view) -> uint32_t {
        if (pShiftX == nullptr || pShiftY == nullptr) return InvalidArgument;
        *pShiftX = view.shiftX();
        *pShiftY = view.shiftY();
        return Success;
    });
}

// Takes the relative scale and converts it at the current angle. set_zoom_2 passes its value to
// the same setter unconverted.
zelvo_pamrix_result zelvo_pamrix_set_zoom(int32_t viewId, float zoom) {
    return withView(viewId, [&](ViewGeneratorBase& view) -> uint32_t {
        requireFinite(zoom, "zoom");
        view.setZoom(storedZoom(view, zoom));
        return Success;
    });
}

zelvo_pamrix_result zelvo_pamrix_set_zoom_2(int32_t viewId, float zoom) {
    return withView(viewId, [&](ViewGeneratorBase& view) -> uint32_t {
        requireFinite(zoom, "zoom");
        view.setZoom(zoom);
        return Success;
    });
}

// Returns the view's minimumZoom(), which takes no angle, whereas set_zoom and get_zoom work with
// the minimum at the current angle.
zelvo_pamrix_result zelvo_pamrix_get_minimum_zoom_2(int32_t viewId, float* pMinimumZoom) {
    return withView(viewId, [&](ViewGeneratorBase& view) -> uint32_t {
        if (pMinimumZoom == nullptr) return InvalidArgument;
        *pMinimumZoom = view.minimumZoom();
        return Success;
    });
}

zelvo_pamrix_result zelvo_pamrix_get_zoom(int32_t viewId, float* pZoom) {
    return withView(viewId, [&](ViewGeneratorBase& view) -> uint32_t {
        if (pZoom == nullptr) return InvalidArgument;
        const float m = view.minimumZoomAt(view.viewAngle());
        const float z = view.zoom();
        // With a minimum of 1 the whole range is the single zoom 1: report
        // the top of the relative scale instead of dividing by zero.
        *pZoom = m < 1.0f ? (z - m) / (1 - m) : 1.0f;
        return Success;
    });
}

zelvo_pamrix_result zelvo_pamrix_get_zoom_2(int32_t viewId, float* pZoom) {
    return withView(viewId, [&](ViewGeneratorBase& view) -> uint32_t {
        if (pZoom == nullptr) return InvalidArgument;
        *pZoom = view.zoom();
        return Success;
    });
}

zelvo_pamrix_result zelvo_pamrix_gl_resize_view(int32_t viewId, int32_t width, int32_t height) {
    return withView(viewId, [&](ViewGeneratorBase& view) -> uint32_t {
        if (width <= 0 || height <= 0) throw std::invalid_argument("invalid width and/or height for view");
        // Read before resize, which replaces them; they are needed for the comparison and the log.
        const int32_t oldWidth = view.viewWidth(), oldHeight = view.viewHeight();
        view.resize(width, height);
        // resize is called even for an unchanged size; just the message is left out then.
        if (width != oldWidth || height != oldHeight)
            PAMRIX_LOG(log::Info, "view %d resized from %d x %d to %d x %d", viewId, oldWidth, oldHeight, width,
                       height);
        return Success;
    });
}

zelvo_pamrix_result zelvo_pamrix_get_view_size(int32_t viewId, int32_t* pWidth, int32_t* pHeight) {
    return withView(viewId, [&](ViewGeneratorBase& view) -> uint32_t {
        if (pWidth == nullptr || pHeight == nullptr) return InvalidArgument;
        // One hold covers both reads, so a thread that takes this lock to change the size cannot
        // leave a width from before and a height from after.
        std::lock_guard<std::recursive_mutex> lock(view.mutex());
        *pWidth = view.viewWidth();
        *pHeight = view.viewHeight();
        return Success;
    });
}

// The three flags pass through boolArgument before the lookup, and the lambda captures the
// converted values. The view takes mode and flags in one call.
zelvo_pamrix_result zelvo_pamrix_set_ptz_limit_options(int32_t viewId, uint32_t limitMode, bool raiseZoomArgument,
                                                       bool lowerZoomArgument, bool limitAnglesArgument) {
    const bool raiseZoomOnAngleChange = boolArgument(raiseZoomArgument);
    const bool lowerZoomOnAngleChange = boolArgument(lowerZoomArgument);
    const bool limitAnglesOnZoomChange = boolArgument(limitAnglesArgument);
    return withView(viewId, [&](ViewGeneratorBase& view) -> uint32_t {
        view.setPtzLimitOptions(limitMode, raiseZoomOnAngleChange, lowerZoomOnAngleChange, limitAnglesOnZoomChange);
        return Success;
    });
}

zelvo_pamrix_result zelvo_pamrix_get_ptz_limit_options(int32_t viewId, uint32_t* pLimitMode,
                                                       bool* pRaiseZoomOnAngleChange, bool* pLowerZoomOnAngleChange,
                                                       bool* pLimitAnglesOnZoomChange) {
    return withView(viewId, [&](ViewGeneratorBase& view) -> uint32_t {
        if (pLimitMode == nullptr || pRaiseZoomOnAngleChange == nullptr || pLowerZoomOnAngleChange == nullptr ||
            pLimitAnglesOnZoomChange == nullptr)
            return InvalidArgument;
        // A single copy of the options fills all four outputs, so they describe one setting.
        const ViewGeneratorBase::PtzLimitOptions options = view.ptzLimitOptions();
        *pLimitMode = options.mode;
        *pRaiseZoomOnAngleChange = options.raiseZoomOnAngleChange;
        *pLowerZoomOnAngleChange = options.lowerZoomOnAngleChange;
        *pLimitAnglesOnZoomChange = options.limitAnglesOnZoomChange;
        return Success;
    });
}

zelvo_pamrix_result zelvo_pamrix_set_letterboxing_color(int32_t viewId, uint8_t red, uint8_t green, uint8_t blue) {
    return withView(viewId, [&](ViewGeneratorBase& view) -> uint32_t {
        view.setLetterboxingColor(red, green, blue);
        return Success;
    });
}

zelvo_pamrix_result zelvo_pamrix_get_letterboxing_color(int32_t viewId, uint8_t* pRed, uint8_t* pGreen,
                                                        uint8_t* pBlue) {
    return withView(viewId, [&](ViewGeneratorBase& view) -> uint32_t {
        if (pRed == nullptr || pGreen == nullptr || pBlue == nullptr) return InvalidArgument;
        // Written through references, which is why all three pointers are checked first.
        view.letterboxingColor(*pRed, *pGreen, *pBlue);
        return Success;
    });
}

} // extern "C"
