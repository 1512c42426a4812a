// The viewer's input handling: keys, mouse drags and clicks, the wheel and
// window resizes.
#include "viewer/viewer_app.h"

#include "viewer/viewer_internal.h"
#include "pamrix/pamrix.h"

#include <algorithm>
#include <cmath>

namespace pamrix_viewer {

// Turns GLFW events into changes of the views, the mode and the player, mostly leaving the drawing
// to run() through _dirty. Cursor positions arrive in window units and are scaled to framebuffer
// pixels, in which the tiles are placed. A press records its tile and the direction under the
// cursor; moving far enough makes it a drag, in which placeDirection() holds that direction under
// the cursor, and the release decides whether it was a click. The wheel uses the same placement to
// zoom about the cursor. Press state refers to tiles by index, so setMode() clears it when it lays
// them out anew.
int ViewerApp::tileAt(double x, double y) const {
    int px = 0, py = 0;
    int winW = 0, winH = 0;
    glfwGetWindowSize(_window, &winW, &winH);
    // With a 1280-wide window over 2560 framebuffer pixels, x = 100.5 becomes 201. floor() matters
    // left of the window: -0.8 becomes -1 and misses the tiles, where a plain cast would give 0
    // and hit one.
    px = winW > 0 ? static_cast<int>(std::floor(x * _fbWidth / winW)) : 0;
    py = winH > 0 ? static_cast<int>(std::floor(y * _fbHeight / winH)) : 0;
    for (size_t i = 0; i < _tiles.size(); ++i) {
        const Tile& t = _tiles[i];
        // The right and bottom edges are exclusive, so of two tiles 640 wide side by side, pixel
        // 639 belongs to the first and 640 to the second.
        if (px >= t.x && px < t.x + t.width && py >= t.y && py < t.y + t.height) return static_cast<int>(i);
    }
    return -1;
}

void ViewerApp::cursorPixel(int& x, int& y) const {
    int winW = 0, winH = 0;
    glfwGetWindowSize(_window, &winW, &winH);
    // The same scaling as in tileAt(), for the stored cursor. The result is not clamped and can
    // lie outside the window during a drag.
    x = winW > 0 ? static_cast<int>(std::floor(_cursorX * _fbWidth / winW)) : 0;
    y = winH > 0 ? static_cast<int>(std::floor(_cursorY * _fbHeight / winH)) : 0;
}

bool ViewerApp::isImmersive(int32_t view) const {
    return view == _immersive || view == _quad[0] || view == _quad[1] || view == _quad[2] || view == _quad[3] ||
           std::find(_wall.begin(), _wall.end(), view) != _wall.end();
}

bool ViewerApp::isPanorama(int32_t view) const { return view == _mercator || view == _panorama270; }

bool ViewerApp::directionAt(const Tile& tile, int x, int y, float& pan, float& tilt) const {
    // The library counts pixels from the view's own corner, so the tile's origin is taken off.
    return zelvo_pamrix_view_to_spherical(tile.view, x - tile.x, y - tile.y, &pan, &tilt) == ZELVO_PAMRIX_SUCCESS;
}

void ViewerApp::placeDirection(const Tile& tile, float pan, float tilt, int x, int y) {
    // A pan turns every direction of the view by the same angle, and a tilt
    // moves the directions near the pixel by about the same angle: a few
    // corrections by the remaining difference converge. The library keeps the
    // angle inside its limits; where it stops, the point stops following.
    for (int i = 0; i < 12; ++i) {
        float viewPan = 0, viewTilt = 0, underPan = 0, underTilt = 0;
        check(zelvo_pamrix_get_view_angle(tile.view, &viewPan, &viewTilt), "reading the view angle");
        if (!directionAt(tile, x, y, underPan, underTilt)) break;
        // signedAngle() picks the short way round: from -3.1 to 3.1 the plain difference is 6.2,
        // which becomes about -0.083 instead of nearly a full turn.
        const double dPan = signedAngle(double(pan) - underPan);
        // A panorama is turned in pan alone, so its tilt is written back as it was read.
        const double dTilt = isPanorama(tile.view) ? 0.0 : signedAngle(double(tilt) - underTilt);
        if (std::fabs(dPan) < 1e-6 && std::fabs(dTilt) < 1e-6) break;
        const float newPan = static_cast<float>(signedAngle(viewPan + dPan));
        const float newTilt = static_cast<float>(signedAngle(viewTilt + dTilt));
        check(zelvo_pamrix_set_view_angle(tile.view, newPan, newTilt), "turning the view");
        float afterPan = 0, afterTilt = 0;
        check(zelvo_pamrix_get_view_angle(tile.view, &afterPan, &afterTilt), "reading the view angle");
        if (afterPan == viewPan && afterTilt == viewTilt) break; // held by the limits
    }
    _dirty = true;
}

void ViewerApp::onKey(int key, int action, int) {
    // Holding a key repeats just the frame steps; a repeated toggle would flicker.
    if (action != GLFW_PRESS && !(action == GLFW_REPEAT && (key == GLFW_KEY_LEFT || key == GLFW_KEY_RIGHT))) return;
    switch (key) {
    case GLFW_KEY_ESCAPE:
    case GLFW_KEY_Q: _quit = true; break;
    case GLFW_KEY_SPACE: _player.setPaused(!_player.paused()); break;
    case GLFW_KEY_RIGHT:
        // Stepping works while paused, and the upload is skipped when the player has no frame to
        // step to.
        if (_player.paused() && _player.stepForward()) uploadFrame();
        break;
    case GLFW_KEY_LEFT:
        if (_player.paused() && _player.stepBack()) uploadFrame();
        break;
    case GLFW_KEY_1: setMode(Mode::Immersive); break;
    case GLFW_KEY_2: setMode(Mode::Mercator); break;
    case GLFW_KEY_3: setMode(Mode::Panorama270); break;
    case GLFW_KEY_4: setMode(Mode::Quad); break;
    case GLFW_KEY_5:
        if (_wall.empty()) return;
        setMode(Mode::Wall);
        break;
    case GLFW_KEY_C: toggleCorridor(); break;
    case GLFW_KEY_T: toggleTiltCorrection(); break;
    case GLFW_KEY_M:
        _motionGrid = !_motionGrid;
        refreshMotionGrids();
        break;
    case GLFW_KEY_O:
        _overlay = !_overlay;
        for (const Tile& tile : _tiles) applyOverlay(tile);
        break;
    case GLFW_KEY_R:
        // This turns the mercator panorama as well, so the motion grids are refreshed after it, as
        // a drag in onCursor() does for its tile.
        resetViews();
        refreshMotionGrids();
        break;
    case GLFW_KEY_S: writeScreenshot(); break;
    case GLFW_KEY_P:
        // The window shows everything the state reports by the time the
        // line is out: draw what earlier events changed first.
        if (_dirty) {
            _dirty = false;
            render();
        }
        glFinish();
        printState();
        // Reporting changes nothing on screen, so this leaves without asking for another redraw.
        return;
    default: return;
    }
    _dirty = true;
    updateTitle(true);
}

// Ends a press in progress before the tiles change, because _pressTile is an index into the old
// list. References to a tile must not be used after this call.
void ViewerApp::setMode(Mode mode) {
    _mode = mode;
    _pressed = false;
    _dragging = false;
    // Far enough back that the next press cannot pair with an earlier one. With 0 here, a press
    // 0.1 seconds after GLFW started could count as a double click.
    _lastClickTime = -10.0;
    layoutTiles();
}

void ViewerApp::toggleCorridor() {
    _corridor = !_corridor;
    check(zelvo_pamrix_enable_corridor_mode_correction(_context, _corridor), "switching the corridor correction");
    refreshMotionGrids();
}

void ViewerApp::toggleTiltCorrection() {
    _tiltCorrection = !_tiltCorrection;
    check(zelvo_pamrix_enable_camera_tilt_correction(_context, _tiltCorrection), "switching the tilt correction");
    refreshMotionGrids();
}

void ViewerApp::onMouseButton(int button, int action) {
    if (button != GLFW_MOUSE_BUTTON_LEFT) return;
    int px = 0, py = 0;
    cursorPixel(px, py);
    if (action == GLFW_PRESS) {
        _pressed = true;
        _dragging = false;
        _pressX = _cursorX;
        _pressY = _cursorY;
        _pressTile = tileAt(_cursorX, _cursorY);
        // The tile index is tested first, so -1 never reaches _tiles. Without a valid direction
        // the press starts neither a drag nor a click.
        _grabValid = _pressTile >= 0 && directionAt(_tiles[size_t(_pressTile)], px, py, _grabPan, _grabTilt);
        const double now = glfwGetTime();
        // Both limits are exclusive: a second press 0.3 seconds later but 3 pixels right and 4
        // down is exactly 5 away and does not count.
        const bool doubleClick = now - _lastClickTime < kDoubleClickTime &&
                                 std::hypot(_cursorX - _lastClickX, _cursorY - _lastClickY) < kDoubleClickSlop;
        _lastClickTime = now;
        _lastClickX = _cursorX;
        _lastClickY = _cursorY;
        if (doubleClick && _grabValid && isImmersive(_tiles[size_t(_pressTile)].view)) {
            // Centre the clicked direction.
            check(zelvo_pamrix_set_view_angle(_tiles[size_t(_pressTile)].view, _grabPan, _grabTilt),
                  "turning the view");
            // Clearing both keeps a quick third press from counting as another double click, and
            // this press from turning into a drag that moves the view again.
            _lastClickTime = -10.0;
            _grabValid = false;
            _dirty = true;
        }
        return;
    }
    // A release can arrive with no press on record, for instance when a mode key was used while
    // the button was down.
    if (action != GLFW_RELEASE || !_pressed) return;
    _pressed = false;
    if (!_dragging && _grabValid && _pressTile >= 0 && isPanorama(_tiles[size_t(_pressTile)].view)) {
        // A click in a panorama turns the immersive view to that direction.
        check(zelvo_pamrix_set_view_angle(_immersive, _grabPan, _grabTilt), "turning the view");
        setMode(Mode::Immersive);
    }
    _dragging = false;
    _dirty = true;
    updateTitle(true);
}

void ViewerApp::onCursor(double x, double y) {
    _cursorX = x;
    _cursorY = y;
    // A resize lays out the tiles again without ending the press, so the index is checked against
    // the present list.
    if (_pressed && _grabValid && _pressTile >= 0 && _pressTile < static_cast<int>(_tiles.size())) {
        // Measured from the press point: moving 2 right and 2 down is about 2.8 and still a click.
        // Once set, the drag stays a drag even if the cursor comes back.
        if (!_dragging && std::hypot(x - _pressX, y - _pressY) >= kClickSlop) _dragging = true;
        // The 270 view is not turned by dragging, but the movement has still set _dragging, so its
        // release is not taken for a click.
        if (_dragging && _tiles[size_t(_pressTile)].view != _panorama270) {
            int px = 0, py = 0;
            cursorPixel(px, py);
            const Tile& tile = _tiles[size_t(_pressTile)];
            // Keeps a drag that leaves the tile on its edge: for a tile at 640 with width 640,
            // 1400 becomes 1279.
            px = std::clamp(px, tile.x, tile.x + tile.width - 1);
            py = std::clamp(py, tile.y, tile.y + tile.height - 1);
            placeDirection(tile, _grabPan, _grabTilt, px, py);
            if (isPanorama(tile.view) && _motionGrid) applyMotionGrid(tile);
        }
    }
    updateTitle(true);
}

void ViewerApp::onScroll(double yOffset) {
    const int index = tileAt(_cursorX, _cursorY);
    if (index < 0 || yOffset == 0.0) return;
    const Tile& tile = _tiles[size_t(index)];
    if (!isImmersive(tile.view)) return;
    int px = 0, py = 0;
    cursorPixel(px, py);
    float pan = 0, tilt = 0, zoom = 0;
    // Read before the zoom changes, since afterwards another direction lies under the cursor.
    const bool underCursor = directionAt(tile, px, py, pan, tilt);
    check(zelvo_pamrix_get_zoom_2(tile.view, &zoom), "reading the zoom");
    // Two steps from 0.40 give 0.50, while one step from 0.98 stops at 1.0.
    const float target = std::clamp(zoom + kZoomStep * static_cast<float>(yOffset), 0.0f, 1.0f);
    check(zelvo_pamrix_set_zoom_2(tile.view, target), "zooming");
    // Zoom about the cursor: the direction that was under it goes back there.
    if (underCursor) placeDirection(tile, pan, tilt, px, py);
    _dirty = true;
    updateTitle(true);
}

void ViewerApp::onRefresh() { _dirty = true; }

void ViewerApp::onFramebufferSize(int width, int height) {
    if (width == _fbWidth && height == _fbHeight) return;
    _fbWidth = width;
    _fbHeight = height;
    // A minimised window can report a size of 0, for which the old tiles are kept.
    if (width > 0 && height > 0) {
        layoutTiles();
        // Drawn at once because on some platforms GLFW's event call does not return while the user
        // is resizing, which would hold up run().
        if (_dirty) {
            _dirty = false;
            render();
        }
    }
}

} // namespace pamrix_viewer
