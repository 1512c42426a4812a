// The viewer's tiles: where each view goes in the window, its framebuffer,
// and the overlay and motion grid drawn on it.
#include "viewer/viewer_app.h"

#include "viewer/viewer_internal.h"
#include "pamrix/pamrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pamrix_viewer {

namespace {

// One BGRA pixel into a bitmap.
void putPixel(std::vector<uint8_t>& bitmap, int width, int x, int y, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
    // Rows are packed without padding, four bytes per pixel: in a bitmap 33 wide, x 2 and y 1
    // start at byte (33 + 2) * 4 = 140. There is no bounds check, so callers keep x and y inside
    // the bitmap.
    uint8_t* p = &bitmap[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
    p[0] = b;
    p[1] = g;
    p[2] = r;
    p[3] = a;
}

} // namespace

// Frees the GL objects of each tile but leaves the views themselves alone, as layoutTiles places
// the same views again. An id of 0 means the object was not created, which happens when a layout
// stopped halfway. The GL context must be current.
void ViewerApp::releaseTiles() {
    for (Tile& tile : _tiles) {
        if (tile.framebuffer != 0) pDeleteFramebuffers(1, &tile.framebuffer);
        if (tile.texture != 0) glDeleteTextures(1, &tile.texture);
    }
    _tiles.clear();
}

// Rebuilds everything from the window size and mode: old tiles are freed, rectangles chosen, then
// each view is resized and given its texture and framebuffer. Overlay and motion grid come last
// because both are computed from the tile's new size. A window of size zero is treated as 1 by 1.
void ViewerApp::layoutTiles() {
    releaseTiles();
    const int w = std::max(_fbWidth, 1), h = std::max(_fbHeight, 1);
    switch (_mode) {
    case Mode::Immersive: _tiles.push_back({_immersive, 0, 0, w, h}); break;
    case Mode::Mercator: _tiles.push_back({_mercator, 0, 0, w, h}); break;
    case Mode::Panorama270: _tiles.push_back({_panorama270, 0, 0, w, h}); break;
    case Mode::Quad: {
        const int w0 = std::max(w / 2, 1), h0 = std::max(h / 2, 1);
        // The right and bottom halves take the odd pixel: 801 by 601 splits into widths 400 and
        // 401 and heights 300 and 301.
        const int w1 = std::max(w - w0, 1), h1 = std::max(h - h0, 1);
        _tiles.push_back({_quad[0], 0, 0, w0, h0});
        _tiles.push_back({_quad[1], w0, 0, w1, h0});
        _tiles.push_back({_quad[2], 0, h0, w0, h1});
        _tiles.push_back({_quad[3], w0, h0, w1, h1});
        break;
    }
    case Mode::Wall: {
        // A grid of as many columns as the square root rounds up to, the
        // rows it takes; the last column and row take what the division
        // leaves over.
        const int n = static_cast<int>(_wall.size());
        int columns = 1;
        while (columns * columns < n) ++columns;
        const int rows = (n + columns - 1) / columns;
        const int tw = std::max(w / columns, 1), th = std::max(h / rows, 1);
        for (int i = 0; i < n; ++i) {
            const int column = i % columns, row = i / columns;
            // In a window with fewer pixels than columns or rows, the clamp keeps the origin
            // inside: width 2 with three columns gives x 0, 1 and 1.
            const int x = std::min(column * tw, w - 1), y = std::min(row * th, h - 1);
            // Five views make three columns and two rows. At width 1000 the columns start at 0,
            // 333 and 666, and the last is 334 wide, so no strip is left at the right edge.
            const int tileW = column == columns - 1 ? std::max(w - x, 1) : tw;
            const int tileH = row == rows - 1 ? std::max(h - y, 1) : th;
            _tiles.push_back({_wall[size_t(i)], x, y, tileW, tileH});
        }
        break;
    }
    }
    for (Tile& tile : _tiles) {
        check(zelvo_pamrix_gl_resize_view(tile.view, tile.width, tile.height), "resizing a view");
        if (isImmersive(tile.view)) {
            // The limits depend on the view's shape: let the library hold the
            // angle inside them for the new size.
            float pan = 0, tilt = 0;
            check(zelvo_pamrix_get_view_angle(tile.view, &pan, &tilt), "reading the view angle");
            check(zelvo_pamrix_set_view_angle(tile.view, pan, tilt), "turning the view");
        }
        // The tile's picture: a texture that the view renders into (direct)
        // or that receives its read-back, blitted into the window.
        glGenTextures(1, &tile.texture);
        glBindTexture(GL_TEXTURE_2D, tile.texture);
        // The default minifying filter expects mipmaps. With only level 0 allocated the texture
        // would be incomplete, so a filter without them is set.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // The null pointer reserves storage only; the contents are undefined until something is
        // drawn or copied in.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tile.width, tile.height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        pGenFramebuffers(1, &tile.framebuffer);
        pBindFramebuffer(GL_FRAMEBUFFER, tile.framebuffer);
        pFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tile.texture, 0);
        const GLenum status = pCheckFramebufferStatus(GL_FRAMEBUFFER);
        pBindFramebuffer(GL_FRAMEBUFFER, 0);
        // The default framebuffer is bound again before this can throw. The ids are already stored
        // in _tiles, so releaseTiles can still free them.
        if (status != GL_FRAMEBUFFER_COMPLETE) throw std::runtime_error("cannot create the window's view framebuffer");
        applyOverlay(tile);
        applyMotionGrid(tile);
    }
    _dirty = true;
}

// Draws at the tile's own size, so the view must already be resized. Switching the overlay off
// needs a full-size transparent bitmap, while switching it on lays two small ones.
void ViewerApp::applyOverlay(const Tile& tile) {
    const int w = tile.width, h = tile.height;
    const uint32_t uw = static_cast<uint32_t>(w), uh = static_cast<uint32_t>(h);
    if (!_overlay) {
        // Transparent pixels erase what an earlier demo left.
        const std::vector<uint8_t> clear(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
        check(zelvo_pamrix_gl_add_bitmap_to_overlay(tile.view, 0, 0, uw, uh, clear.data()), "clearing the overlay");
        return;
    }
    // A translucent badge with a white frame and stripes in the top-left corner...
    const int bw = std::min(160, w - 12), bh = std::min(40, h - 12);
    if (bw > 4 && bh > 4) {
        std::vector<uint8_t> badge(static_cast<size_t>(bw) * static_cast<size_t>(bh) * 4);
        for (int y = 0; y < bh; ++y) {
            for (int x = 0; x < bw; ++x) {
                const bool frame = x < 2 || y < 2 || x >= bw - 2 || y >= bh - 2;
                // x + y is constant along a diagonal, so this gives slanted bands 8 pixels wide:
                // sums 0 to 7 are striped, 8 to 15 plain.
                const bool stripe = ((x + y) / 8) % 2 == 0;
                if (frame) {
                    putPixel(badge, bw, x, y, 255, 255, 255, 255);
                } else if (stripe) {
                    putPixel(badge, bw, x, y, 160, 60, 20, 200);
                } else {
                    putPixel(badge, bw, x, y, 90, 30, 10, 140);
                }
            }
        }
        check(zelvo_pamrix_gl_add_bitmap_to_overlay(tile.view, 12, 12, static_cast<uint32_t>(bw),
                                                    static_cast<uint32_t>(bh), badge.data()),
              "laying the overlay badge");
    }
    // ... and a yellow reticle at the centre.
    const int size = 33;
    if (w > size && h > size) {
        std::vector<uint8_t> reticle(size * size * 4, 0);
        for (int i = 0; i < size; ++i) {
            for (int t = -1; t <= 1; ++t) {
                // Leaves the middle open: with the centre at 16, steps 13 to 19 are skipped. The
                // two arms are 3 pixels thick, and the rest of the bitmap stays transparent.
                if (std::abs(i - size / 2) < 4) continue;
                putPixel(reticle, size, i, size / 2 + t, 0, 220, 255, 255);
                putPixel(reticle, size, size / 2 + t, i, 0, 220, 255, 255);
            }
        }
        check(zelvo_pamrix_gl_add_bitmap_to_overlay(tile.view, static_cast<uint32_t>((w - size) / 2),
                                                    static_cast<uint32_t>((h - size) / 2), size, size, reticle.data()),
              "laying the overlay reticle");
    }
}

// Does nothing for views that are not panoramas. Otherwise it hides the grid, or computes and
// applies a complete new set of cells, so flags from an earlier frame do not linger.
void ViewerApp::applyMotionGrid(const Tile& tile) {
    if (!isPanorama(tile.view)) return;
    if (!_motionGrid) {
        check(zelvo_pamrix_gl_display_motion_grid(tile.view, false), "hiding the motion grid");
        return;
    }
    // A cell is flagged where the luma of the mosaic under its centre changed
    // since the frame before.
    const pamrix_media::DecodedFrame& frame = _player.current();
    const size_t luma = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height);
    std::vector<uint8_t> cells(kGridColumns * kGridRows, 0);
    // Without a previous frame of the same pixel count there is nothing to compare, and all cells
    // stay 0; the grid is still applied below.
    if (_previousLuma.size() == luma) {
        for (uint32_t row = 0; row < kGridRows; ++row) {
            for (uint32_t column = 0; column < kGridColumns; ++column) {
                // The half step samples the middle of the cell: with 10 columns on a tile 640
                // wide, column 0 samples x = 32.
                const int x = static_cast<int>((column + 0.5) * tile.width / kGridColumns);
                const int y = static_cast<int>((row + 0.5) * tile.height / kGridRows);
                int32_t mx = -1, my = -1;
                if (zelvo_pamrix_gl_view_to_mosaic_pos(tile.view, x, y, &mx, &my) != ZELVO_PAMRIX_SUCCESS) continue;
                if (mx < 0 || my < 0) continue;
                // Shifts the block inward at the frame's edges so that it stays whole. The inner
                // max keeps the upper limit from dropping below 0 when the frame is smaller than a
                // block, as std::clamp requires ordered limits; the loops below then stop at the
                // frame's edge.
                const int x0 = std::clamp(mx - kMotionBlock / 2, 0, std::max(frame.width - kMotionBlock, 0));
                const int y0 = std::clamp(my - kMotionBlock / 2, 0, std::max(frame.height - kMotionBlock, 0));
                int sum = 0, count = 0;
                for (int yy = y0; yy < std::min(y0 + kMotionBlock, frame.height); ++yy) {
                    for (int xx = x0; xx < std::min(x0 + kMotionBlock, frame.width); ++xx) {
                        const size_t i =
                            static_cast<size_t>(yy) * static_cast<size_t>(frame.width) + static_cast<size_t>(xx);
                        // The luma is read from the first width * height bytes of pixels, one byte
                        // per pixel with no row padding.
                        sum += std::abs(int(frame.pixels[i]) - int(_previousLuma[i]));
                        ++count;
                    }
                }
                // Compares the mean difference with the threshold without dividing: for 64 samples
                // and a threshold of 10 the sum must reach 640. Cells are stored row by row.
                if (count > 0 && sum >= kMotionThreshold * count) cells[row * kGridColumns + column] = 1;
            }
        }
    }
    check(zelvo_pamrix_gl_apply_motion_grid(tile.view, cells.data(), kGridColumns, kGridRows, true),
          "laying the motion grid");
}

// Recomputes the grids without a new layout. _previousLuma must still hold the earlier frame when
// this runs; if it already held the current one, every difference would be 0.
void ViewerApp::refreshMotionGrids() {
    for (const Tile& tile : _tiles) applyMotionGrid(tile);
}

} // namespace pamrix_viewer
