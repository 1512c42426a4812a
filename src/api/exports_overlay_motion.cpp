// Exported overlay and motion grid functions of a view.
#include "pamrix/pamrix.h"

#include "api/call_frame.h"
#include "views/view_generator_base.h"

using namespace zelvo::pamrix;

extern "C" {

// Passes overlay bitmaps and motion grids to the view found by its handle. The drawing and grid
// state sit in the view; these functions convert the arguments and wrap the call in withView.
zelvo_pamrix_result zelvo_pamrix_gl_add_bitmap_to_overlay(int32_t viewId, uint32_t x, uint32_t y, uint32_t width,
                                                          uint32_t height, const void* pixels) {
    return withView(viewId, [&](ViewGeneratorBase& view) -> uint32_t {
        if (pixels == nullptr) return InvalidArgument;
        view.addBitmapToOverlay(x, y, width, height, pixels);
        return Success;
    });
}

// Supplies the grid and sets its display flag in one call; gl_display_motion_grid changes the flag
// alone, without a new array.
zelvo_pamrix_result zelvo_pamrix_gl_apply_motion_grid(int32_t viewId, const uint8_t* motionArray, uint32_t columns,
                                                      uint32_t rows, bool displayArgument) {
    const bool display = boolArgument(displayArgument);
    return withView(viewId, [&](ViewGeneratorBase& view) -> uint32_t {
        view.applyMotionGrid(motionArray, columns, rows, display);
        return Success;
    });
}

zelvo_pamrix_result zelvo_pamrix_gl_display_motion_grid(int32_t viewId, bool displayArgument) {
    const bool display = boolArgument(displayArgument);
    return withView(viewId, [&](ViewGeneratorBase& view) -> uint32_t {
        view.displayMotionGrid(display);
        return Success;
    });
}

// Block height comes before block width, while gl_add_bitmap_to_overlay takes width first. Both
// are uint32_t, so swapped arguments would compile without a warning.
zelvo_pamrix_result zelvo_pamrix_gl_load_camera_motion_block_array(int32_t viewId, uint8_t* cameraArray,
                                                                   size_t arraySize, uint32_t blockHeight,
                                                                   uint32_t blockWidth, uint32_t* blocksWritten) {
    return withView(viewId, [&](ViewGeneratorBase& view) -> uint32_t {
        // The count of blocks goes back through blocksWritten, which the view receives as a
        // pointer.
        view.loadCameraMotionBlockArray(cameraArray, arraySize, blockHeight, blockWidth, blocksWritten);
        return Success;
    });
}

} // extern "C"
