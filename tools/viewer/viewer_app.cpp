#include "viewer/viewer_app.h"

#include "media/png_file.h"
#include "pamrix/pamrix.h"

#define GLFW_INCLUDE_GLEXT
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace pamrix_viewer {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegrees = 180.0 / kPi;
// A press that moves less than this (window pixels) is a click, not a drag.
constexpr double kClickSlop = 3.0;
// Two clicks this close in time (seconds) and place (pixels) are a double click.
constexpr double kDoubleClickTime = 0.4;
constexpr double kDoubleClickSlop = 5.0;
// Change of the stored zoom per wheel step.
constexpr float kZoomStep = 0.05f;
// The motion grid demo: cells over a panorama, and the mean luma change
// (0..255) over a mosaic block that flags a cell.
constexpr uint32_t kGridColumns = 32, kGridRows = 16;
constexpr int kMotionBlock = 8;
constexpr int kMotionThreshold = 6;

// GL 3.0 framebuffer functions, loaded through GLFW once a context is current.
PFNGLGENFRAMEBUFFERSPROC pGenFramebuffers = nullptr;
PFNGLDELETEFRAMEBUFFERSPROC pDeleteFramebuffers = nullptr;
PFNGLBINDFRAMEBUFFERPROC pBindFramebuffer = nullptr;
PFNGLCHECKFRAMEBUFFERSTATUSPROC pCheckFramebufferStatus = nullptr;
PFNGLBLITFRAMEBUFFERPROC pBlitFramebuffer = nullptr;
PFNGLFRAMEBUFFERTEXTURE2DPROC pFramebufferTexture2D = nullptr;
PFNGLBINDBUFFERPROC pBindBuffer = nullptr;

template <typename T> void load(T& function, const char* name) {
    function = reinterpret_cast<T>(glfwGetProcAddress(name));
    if (function == nullptr) throw std::runtime_error(std::string("the OpenGL context has no ") + name);
}

void loadGlFunctions() {
    load(pGenFramebuffers, "glGenFramebuffers");
    load(pDeleteFramebuffers, "glDeleteFramebuffers");
    load(pBindFramebuffer, "glBindFramebuffer");
    load(pCheckFramebufferStatus, "glCheckFramebufferStatus");
    load(pBlitFramebuffer, "glBlitFramebuffer");
    load(pFramebufferTexture2D, "glFramebufferTexture2D");
    load(pBindBuffer, "glBindBuffer");
}

std::string glfwErrorText() {
    const char* description = nullptr;
    const int code = glfwGetError(&description);
    if (code == GLFW_NO_ERROR) return "unknown error";
    return description != nullptr ? description : "unknown error";
}

// An angle as a signed value in (-pi, pi].
double signedAngle(double angle) {
    angle = std::fmod(angle, 2.0 * kPi);
    if (angle > kPi) angle -= 2.0 * kPi;
    if (angle <= -kPi) angle += 2.0 * kPi;
    return angle;
}

ViewerApp* appOf(GLFWwindow* window) { return static_cast<ViewerApp*>(glfwGetWindowUserPointer(window)); }

// Runs an event handler from a GLFW callback. Exceptions must not unwind
// through GLFW's C frames: the first one is kept and rethrown by run().
template <typename F> void guarded(GLFWwindow* window, F&& handler) {
    ViewerApp* app = appOf(window);
    if (app->failed()) return;
    try {
        handler(*app);
    } catch (...) {
        app->fail(std::current_exception());
    }
}

// One BGRA pixel into a bitmap.
void putPixel(std::vector<uint8_t>& bitmap, int width, int x, int y, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
    uint8_t* p = &bitmap[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
    p[0] = b;
    p[1] = g;
    p[2] = r;
    p[3] = a;
}

std::string jsonNumber(double value) {
    if (!std::isfinite(value)) return "null";
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

} // namespace

const char* modeName(Mode mode) {
    switch (mode) {
    case Mode::Immersive: return "immersive";
    case Mode::Mercator: return "mercator";
    case Mode::Panorama270: return "270";
    case Mode::Quad: return "quad";
    }
    return "?";
}

bool parseMode(const std::string& text, Mode& mode) {
    for (Mode m : {Mode::Immersive, Mode::Mercator, Mode::Panorama270, Mode::Quad}) {
        if (text == modeName(m)) {
            mode = m;
            return true;
        }
    }
    return false;
}

ViewerApp::ViewerApp(const Options& options, Player& player, const std::string& layout)
    : _options(options), _player(player), _layout(layout), _mode(options.mode) {
    if (glfwInit() != GLFW_TRUE) {
        throw NoDisplayError("no display: cannot open a window (" + glfwErrorText() +
                             "); run it on an X server or set DISPLAY");
    }
    // OpenGL 3.2 compatibility profile, else whatever 3.x context the driver
    // gives without a profile request.
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_COMPAT_PROFILE);
    glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_TRUE);
    _window = glfwCreateWindow(options.width, options.height, "pamrix-viewer", nullptr, nullptr);
    if (_window == nullptr) {
        glfwDefaultWindowHints();
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
        _window = glfwCreateWindow(options.width, options.height, "pamrix-viewer", nullptr, nullptr);
    }
    if (_window == nullptr) {
        const std::string text = glfwErrorText();
        glfwTerminate();
        throw std::runtime_error("cannot create a window with an OpenGL 3.x compatibility context: " + text);
    }
    glfwMakeContextCurrent(_window);
    glfwSwapInterval(0);
    loadGlFunctions();
    glfwSetWindowUserPointer(_window, this);
    glfwSetKeyCallback(_window, [](GLFWwindow* w, int key, int, int action, int mods) {
        guarded(w, [&](ViewerApp& app) { app.onKey(key, action, mods); });
    });
    glfwSetMouseButtonCallback(_window, [](GLFWwindow* w, int button, int action, int) {
        guarded(w, [&](ViewerApp& app) { app.onMouseButton(button, action); });
    });
    glfwSetCursorPosCallback(_window, [](GLFWwindow* w, double x, double y) {
        guarded(w, [&](ViewerApp& app) { app.onCursor(x, y); });
    });
    glfwSetScrollCallback(_window, [](GLFWwindow* w, double, double y) {
        guarded(w, [&](ViewerApp& app) { app.onScroll(y); });
    });
    glfwSetFramebufferSizeCallback(_window, [](GLFWwindow* w, int width, int height) {
        guarded(w, [&](ViewerApp& app) { app.onFramebufferSize(width, height); });
    });
    glfwSetWindowRefreshCallback(_window, [](GLFWwindow* w) { guarded(w, [](ViewerApp& app) { app.onRefresh(); }); });

    // The library context, the recording's stream and every view.
    if (zelvo_pamrix_gl_create_context(&_context, ZELVO_PAMRIX_STREAM_MIPMAPPED, ZELVO_PAMRIX_FORMAT_I420) !=
        ZELVO_PAMRIX_SUCCESS) {
        char text[512] = {0};
        uint32_t length = 0;
        zelvo_pamrix_get_last_error_details(-1, text, sizeof text, &length);
        throw std::runtime_error(std::string("cannot create the library context: ") + text);
    }
    const pamrix_media::DecodedFrame& frame = player.current();
    const uint32_t result = zelvo_pamrix_gl_create_video_stream(_context, &_stream, layout.c_str(),
                                                               static_cast<size_t>(frame.width),
                                                               static_cast<size_t>(frame.height), 2);
    if (result == ZELVO_PAMRIX_INVALID_ARGUMENT || result == ZELVO_PAMRIX_UNSUPPORTED_VERSION ||
        result == ZELVO_PAMRIX_GL_UNSUPPORTED) {
        // The string itself, or the string with this picture size.
        char text[512] = {0};
        uint32_t length = 0;
        zelvo_pamrix_get_last_error_details(_context, text, sizeof text, &length);
        throw BadInputError("the layout info string is not usable: " + std::string(text));
    }
    check(result, "creating the video stream");
    _mosaicWidth = frame.width;
    _mosaicHeight = frame.height;
    const struct {
        int32_t* id;
        uint32_t type;
    } views[] = {{&_immersive, ZELVO_PAMRIX_VIEW_IMMERSIVE}, {&_mercator, ZELVO_PAMRIX_VIEW_MERCATOR},
                 {&_panorama270, ZELVO_PAMRIX_VIEW_OPTIMIZED_270}, {&_quad[0], ZELVO_PAMRIX_VIEW_IMMERSIVE},
                 {&_quad[1], ZELVO_PAMRIX_VIEW_IMMERSIVE}, {&_quad[2], ZELVO_PAMRIX_VIEW_IMMERSIVE},
                 {&_quad[3], ZELVO_PAMRIX_VIEW_IMMERSIVE}};
    for (const auto& view : views) {
        check(zelvo_pamrix_gl_create_view_generator(_context, view.type, view.id), "creating a view");
        check(zelvo_pamrix_set_letterboxing_color(*view.id, 32, 32, 32), "setting the letterboxing colour");
    }
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    uploadFrame();
    resetViews();
    glfwGetFramebufferSize(_window, &_fbWidth, &_fbHeight);
    layoutTiles();
    _player.setPaused(options.paused);
}

ViewerApp::~ViewerApp() {
    if (_window != nullptr) {
        glfwMakeContextCurrent(_window);
        releaseTiles();
        for (int32_t view : {_immersive, _mercator, _panorama270, _quad[0], _quad[1], _quad[2], _quad[3]}) {
            if (view != 0) zelvo_pamrix_gl_delete_view_generator(view);
        }
        if (_stream != 0) zelvo_pamrix_gl_delete_video_stream(_stream);
        if (_context != 0) zelvo_pamrix_gl_delete_context(_context);
        glfwDestroyWindow(_window);
    }
    glfwTerminate();
}

void ViewerApp::check(uint32_t result, const char* what) const {
    if (result == ZELVO_PAMRIX_SUCCESS) return;
    char text[1024] = {0};
    uint32_t length = 0;
    zelvo_pamrix_get_last_error_details(_context, text, sizeof text, &length);
    throw std::runtime_error(std::string(what) + " failed (result " + std::to_string(result) + ")" +
                             (text[0] != 0 ? std::string(": ") + text : std::string()));
}

void ViewerApp::uploadFrame() {
    const pamrix_media::DecodedFrame& frame = _player.current();
    if (frame.width != _mosaicWidth || frame.height != _mosaicHeight) {
        // The recording changed its picture size: the stream follows.
        const uint32_t result = zelvo_pamrix_gl_update_stream_layout(
            _stream, _layout.c_str(), static_cast<size_t>(frame.width), static_cast<size_t>(frame.height));
        if (result != ZELVO_PAMRIX_SUCCESS) {
            char text[512] = {0};
            uint32_t length = 0;
            zelvo_pamrix_get_last_error_details(_context, text, sizeof text, &length);
            throw BadInputError("the layout info string does not fit a picture of " + std::to_string(frame.width) +
                                " x " + std::to_string(frame.height) + ": " + text);
        }
        _mosaicWidth = frame.width;
        _mosaicHeight = frame.height;
    }
    if (frame.pixels.size() < pamrix_media::frameBytes(pamrix_media::PixelLayout::I420, frame.width, frame.height)) {
        throw std::runtime_error("a decoded frame is shorter than its size says");
    }
    void* planes[3] = {nullptr, nullptr, nullptr};
    check(zelvo_pamrix_gl_get_frame_buffer(_stream, &planes[0], &planes[1], &planes[2]), "borrowing a frame buffer");
    const size_t luma = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height);
    const size_t chroma = static_cast<size_t>(frame.width / 2) * static_cast<size_t>(frame.height / 2);
    std::memcpy(planes[0], frame.pixels.data(), luma);
    std::memcpy(planes[1], frame.pixels.data() + luma, chroma);
    std::memcpy(planes[2], frame.pixels.data() + luma + chroma, chroma);
    check(zelvo_pamrix_gl_release_frame_buffer(_stream, planes[0], true), "uploading a frame");
    _previousLuma.swap(_shownLuma);
    _shownLuma.assign(frame.pixels.begin(), frame.pixels.begin() + static_cast<std::ptrdiff_t>(luma));
    _frameChanged = true;
    _dirty = true;
}

void ViewerApp::resetViews() {
    // Every view at the centre of the data bounds, zoomed out; the quad views
    // look in four directions a quarter turn apart.
    float pan = 0, tilt = 0, width = 0, height = 0;
    check(zelvo_pamrix_get_data_bounds(_context, &pan, &tilt, &width, &height), "reading the data bounds");
    check(zelvo_pamrix_set_zoom_2(_immersive, 0.0f), "zooming");
    check(zelvo_pamrix_set_view_angle(_immersive, pan, tilt), "turning the view");
    check(zelvo_pamrix_set_view_angle(_mercator, pan, 0.0f), "turning the panorama");
    for (int i = 0; i < 4; ++i) {
        check(zelvo_pamrix_set_zoom_2(_quad[i], 0.0f), "zooming");
        check(zelvo_pamrix_set_view_angle(_quad[i], static_cast<float>(pan + i * kPi / 2), tilt), "turning the view");
    }
    _dirty = true;
}

void ViewerApp::releaseTiles() {
    for (Tile& tile : _tiles) {
        if (tile.framebuffer != 0) pDeleteFramebuffers(1, &tile.framebuffer);
        if (tile.texture != 0) glDeleteTextures(1, &tile.texture);
    }
    _tiles.clear();
}

void ViewerApp::layoutTiles() {
    releaseTiles();
    const int w = std::max(_fbWidth, 1), h = std::max(_fbHeight, 1);
    switch (_mode) {
    case Mode::Immersive: _tiles.push_back({_immersive, 0, 0, w, h}); break;
    case Mode::Mercator: _tiles.push_back({_mercator, 0, 0, w, h}); break;
    case Mode::Panorama270: _tiles.push_back({_panorama270, 0, 0, w, h}); break;
    case Mode::Quad: {
        const int w0 = std::max(w / 2, 1), h0 = std::max(h / 2, 1);
        const int w1 = std::max(w - w0, 1), h1 = std::max(h - h0, 1);
        _tiles.push_back({_quad[0], 0, 0, w0, h0});
        _tiles.push_back({_quad[1], w0, 0, w1, h0});
        _tiles.push_back({_quad[2], 0, h0, w0, h1});
        _tiles.push_back({_quad[3], w0, h0, w1, h1});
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
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tile.width, tile.height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        pGenFramebuffers(1, &tile.framebuffer);
        pBindFramebuffer(GL_FRAMEBUFFER, tile.framebuffer);
        pFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tile.texture, 0);
        const GLenum status = pCheckFramebufferStatus(GL_FRAMEBUFFER);
        pBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (status != GL_FRAMEBUFFER_COMPLETE) throw std::runtime_error("cannot create the window's view framebuffer");
        applyOverlay(tile);
        applyMotionGrid(tile);
    }
    _dirty = true;
}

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
                if (std::abs(i - size / 2) < 4) continue;
                putPixel(reticle, size, i, size / 2 + t, 0, 220, 255, 255);
                putPixel(reticle, size, size / 2 + t, i, 0, 220, 255, 255);
            }
        }
        check(zelvo_pamrix_gl_add_bitmap_to_overlay(tile.view, static_cast<uint32_t>((w - size) / 2),
                                                    static_cast<uint32_t>((h - size) / 2), size, size,
                                                    reticle.data()),
              "laying the overlay reticle");
    }
}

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
    if (_previousLuma.size() == luma) {
        for (uint32_t row = 0; row < kGridRows; ++row) {
            for (uint32_t column = 0; column < kGridColumns; ++column) {
                const int x = static_cast<int>((column + 0.5) * tile.width / kGridColumns);
                const int y = static_cast<int>((row + 0.5) * tile.height / kGridRows);
                int32_t mx = -1, my = -1;
                if (zelvo_pamrix_gl_view_to_mosaic_pos(tile.view, x, y, &mx, &my) != ZELVO_PAMRIX_SUCCESS) continue;
                if (mx < 0 || my < 0) continue;
                const int x0 = std::clamp(mx - kMotionBlock / 2, 0, std::max(frame.width - kMotionBlock, 0));
                const int y0 = std::clamp(my - kMotionBlock / 2, 0, std::max(frame.height - kMotionBlock, 0));
                int sum = 0, count = 0;
                for (int yy = y0; yy < std::min(y0 + kMotionBlock, frame.height); ++yy) {
                    for (int xx = x0; xx < std::min(x0 + kMotionBlock, frame.width); ++xx) {
                        const size_t i = static_cast<size_t>(yy) * static_cast<size_t>(frame.width) +
                                         static_cast<size_t>(xx);
                        sum += std::abs(int(frame.pixels[i]) - int(_previousLuma[i]));
                        ++count;
                    }
                }
                if (count > 0 && sum >= kMotionThreshold * count) cells[row * kGridColumns + column] = 1;
            }
        }
    }
    check(zelvo_pamrix_gl_apply_motion_grid(tile.view, cells.data(), kGridColumns, kGridRows, true),
          "laying the motion grid");
}

void ViewerApp::refreshMotionGrids() {
    for (const Tile& tile : _tiles) applyMotionGrid(tile);
}

void ViewerApp::render() {
    glfwGetFramebufferSize(_window, &_fbWidth, &_fbHeight);
    for (const Tile& tile : _tiles) {
        if (_options.direct) {
            pBindFramebuffer(GL_FRAMEBUFFER, tile.framebuffer);
            glViewport(0, 0, tile.width, tile.height);
            check(zelvo_pamrix_gl_render_direct(tile.view), "rendering a view");
        } else {
            // The library's read-back (rows top first) into the tile's
            // texture (rows bottom first): the blit below turns it upright.
            _readBack.resize(static_cast<size_t>(tile.width) * static_cast<size_t>(tile.height) * 4);
            check(zelvo_pamrix_gl_render_to_buffer(tile.view, _readBack.data(), tile.width), "reading a view back");
            pBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glBindTexture(GL_TEXTURE_2D, tile.texture);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, tile.width, tile.height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                            _readBack.data());
            glBindTexture(GL_TEXTURE_2D, 0);
        }
    }
    pBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (const Tile& tile : _tiles) {
        pBindFramebuffer(GL_READ_FRAMEBUFFER, tile.framebuffer);
        // Tiles are placed from the top; the window's rows count from the bottom.
        const int y0 = _fbHeight - tile.y - tile.height, y1 = y0 + tile.height;
        pBlitFramebuffer(0, 0, tile.width, tile.height, tile.x, _options.direct ? y0 : y1, tile.x + tile.width,
                         _options.direct ? y1 : y0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    pBindFramebuffer(GL_FRAMEBUFFER, 0);
    glfwSwapBuffers(_window);
    ++_fpsFrames;
}

void ViewerApp::run() {
    _fpsWindowStart = glfwGetTime();
    while (!_quit && !glfwWindowShouldClose(_window)) {
        const auto now = Player::Clock::now();
        if (_player.update(now)) {
            uploadFrame();
        }
        if (_frameChanged) {
            _frameChanged = false;
            if (_motionGrid) refreshMotionGrids();
        }
        if (_dirty) {
            _dirty = false;
            render();
        }
        const double t = glfwGetTime();
        if (t - _fpsWindowStart >= 1.0) {
            _fps = _fpsFrames / (t - _fpsWindowStart);
            _fpsFrames = 0;
            _fpsWindowStart = t;
        }
        updateTitle(false);
        const double wait = _player.paused() ? 0.5 : std::min(0.5, _player.secondsToNextFrame(Player::Clock::now()));
        if (wait > 0.0) {
            glfwWaitEventsTimeout(wait);
        } else {
            glfwPollEvents();
        }
        if (_failure) std::rethrow_exception(_failure);
    }
}

int ViewerApp::tileAt(double x, double y) const {
    int px = 0, py = 0;
    int winW = 0, winH = 0;
    glfwGetWindowSize(_window, &winW, &winH);
    px = winW > 0 ? static_cast<int>(std::floor(x * _fbWidth / winW)) : 0;
    py = winH > 0 ? static_cast<int>(std::floor(y * _fbHeight / winH)) : 0;
    for (size_t i = 0; i < _tiles.size(); ++i) {
        const Tile& t = _tiles[i];
        if (px >= t.x && px < t.x + t.width && py >= t.y && py < t.y + t.height) return static_cast<int>(i);
    }
    return -1;
}

void ViewerApp::cursorPixel(int& x, int& y) const {
    int winW = 0, winH = 0;
    glfwGetWindowSize(_window, &winW, &winH);
    x = winW > 0 ? static_cast<int>(std::floor(_cursorX * _fbWidth / winW)) : 0;
    y = winH > 0 ? static_cast<int>(std::floor(_cursorY * _fbHeight / winH)) : 0;
}

bool ViewerApp::isImmersive(int32_t view) const {
    return view == _immersive || view == _quad[0] || view == _quad[1] || view == _quad[2] || view == _quad[3];
}

bool ViewerApp::isPanorama(int32_t view) const { return view == _mercator || view == _panorama270; }

bool ViewerApp::directionAt(const Tile& tile, int x, int y, float& pan, float& tilt) const {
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
        const double dPan = signedAngle(double(pan) - underPan);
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
    if (action != GLFW_PRESS && !(action == GLFW_REPEAT && (key == GLFW_KEY_LEFT || key == GLFW_KEY_RIGHT))) return;
    switch (key) {
    case GLFW_KEY_ESCAPE:
    case GLFW_KEY_Q: _quit = true; break;
    case GLFW_KEY_SPACE: _player.setPaused(!_player.paused()); break;
    case GLFW_KEY_RIGHT:
        if (_player.paused() && _player.stepForward()) uploadFrame();
        break;
    case GLFW_KEY_LEFT:
        if (_player.paused() && _player.stepBack()) uploadFrame();
        break;
    case GLFW_KEY_1: setMode(Mode::Immersive); break;
    case GLFW_KEY_2: setMode(Mode::Mercator); break;
    case GLFW_KEY_3: setMode(Mode::Panorama270); break;
    case GLFW_KEY_4: setMode(Mode::Quad); break;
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
        return;
    default: return;
    }
    _dirty = true;
    updateTitle(true);
}

void ViewerApp::setMode(Mode mode) {
    _mode = mode;
    _pressed = false;
    _dragging = false;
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
        _grabValid = _pressTile >= 0 && directionAt(_tiles[size_t(_pressTile)], px, py, _grabPan, _grabTilt);
        const double now = glfwGetTime();
        const bool doubleClick = now - _lastClickTime < kDoubleClickTime &&
                                 std::hypot(_cursorX - _lastClickX, _cursorY - _lastClickY) < kDoubleClickSlop;
        _lastClickTime = now;
        _lastClickX = _cursorX;
        _lastClickY = _cursorY;
        if (doubleClick && _grabValid && isImmersive(_tiles[size_t(_pressTile)].view)) {
            // Centre the clicked direction.
            check(zelvo_pamrix_set_view_angle(_tiles[size_t(_pressTile)].view, _grabPan, _grabTilt), "turning the view");
            _lastClickTime = -10.0;
            _grabValid = false;
            _dirty = true;
        }
        return;
    }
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
    if (_pressed && _grabValid && _pressTile >= 0 && _pressTile < static_cast<int>(_tiles.size())) {
        if (!_dragging && std::hypot(x - _pressX, y - _pressY) >= kClickSlop) _dragging = true;
        if (_dragging && _tiles[size_t(_pressTile)].view != _panorama270) {
            int px = 0, py = 0;
            cursorPixel(px, py);
            const Tile& tile = _tiles[size_t(_pressTile)];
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
    const bool underCursor = directionAt(tile, px, py, pan, tilt);
    check(zelvo_pamrix_get_zoom_2(tile.view, &zoom), "reading the zoom");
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
    if (width > 0 && height > 0) {
        layoutTiles();
        if (_dirty) {
            _dirty = false;
            render();
        }
    }
}

void ViewerApp::updateTitle(bool force) {
    const double now = glfwGetTime();
    if (!force && now - _titleTime < 0.5) return;
    _titleTime = now;
    std::string text = std::string("pamrix-viewer | ") + modeName(_mode);
    int px = 0, py = 0;
    cursorPixel(px, py);
    const int index = _cursorX >= 0 ? tileAt(_cursorX, _cursorY) : -1;
    float pan = 0, tilt = 0;
    char part[160];
    if (index >= 0 && directionAt(_tiles[size_t(index)], px, py, pan, tilt)) {
        std::snprintf(part, sizeof part, " | pan %.2f tilt %.2f deg", pan * kDegrees, signedAngle(tilt) * kDegrees);
        text += part;
        int32_t mx = -1, my = -1;
        const Tile& tile = _tiles[size_t(index)];
        if (zelvo_pamrix_gl_view_to_mosaic_pos(tile.view, px - tile.x, py - tile.y, &mx, &my) ==
                ZELVO_PAMRIX_SUCCESS &&
            (mx >= 0 || my >= 0)) {
            std::snprintf(part, sizeof part, " | mosaic %d, %d", mx, my);
        } else {
            std::snprintf(part, sizeof part, " | mosaic -");
        }
        text += part;
    } else {
        text += " | pan - tilt - | mosaic -";
    }
    const int64_t count = _player.frameCount();
    std::snprintf(part, sizeof part, " | %.1f fps | frame %lld/%s%s", _fps,
                  static_cast<long long>(_player.current().index + 1),
                  count > 0 ? std::to_string(count).c_str() : "?", _player.paused() ? " paused" : "");
    text += part;
    if (text != _title) {
        _title = text;
        glfwSetWindowTitle(_window, _title.c_str());
    }
}

void ViewerApp::writeScreenshot() {
    // The library's own read-back of every visible view, placed as in the window.
    const int w = _fbWidth, h = _fbHeight;
    if (w <= 0 || h <= 0) return;
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
    for (const Tile& tile : _tiles) {
        uint8_t* at = &pixels[(static_cast<size_t>(tile.y) * static_cast<size_t>(w) + static_cast<size_t>(tile.x)) * 4];
        check(zelvo_pamrix_gl_render_to_buffer(tile.view, at, w), "reading a view back");
    }
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    std::string path;
    std::error_code ec;
    do {
        char name[64];
        std::snprintf(name, sizeof name, "pamrix-viewer-%04d.png", ++_screenshots);
        path = (std::filesystem::path(_options.screenshotDir) / name).string();
    } while (std::filesystem::exists(path, ec));
    const std::string partial = path + ".part";
    try {
        pamrix_media::writePngFromBgra(partial, w, h, pixels.data(), w);
        std::filesystem::rename(partial, path);
    } catch (const std::exception& e) {
        std::filesystem::remove(partial, ec);
        std::fprintf(stderr, "pamrix-viewer: cannot write the screenshot %s: %s\n", path.c_str(), e.what());
        return;
    }
    std::printf("{\"type\":\"screenshot\",\"path\":%s}\n", jsonString(path).c_str());
    std::fflush(stdout);
}

void ViewerApp::printState() {
    updateTitle(true);
    std::string s = "{\"type\":\"state\",\"mode\":" + jsonString(modeName(_mode));
    s += ",\"paused\":" + std::string(_player.paused() ? "true" : "false");
    s += ",\"frame\":" + std::to_string(_player.current().index);
    s += ",\"frames\":" + std::to_string(_player.frameCount());
    s += ",\"fps\":" + jsonNumber(_fps) + ",\"dropped\":" + std::to_string(_player.droppedFrames());
    s += ",\"window\":[" + std::to_string(_fbWidth) + "," + std::to_string(_fbHeight) + "]";
    bool corridor = false;
    float cameraTilt = 0;
    check(zelvo_pamrix_get_corridor_mode(_context, &corridor), "reading the corridor mode");
    check(zelvo_pamrix_get_camera_tilt_angle(_context, &cameraTilt), "reading the camera tilt");
    s += ",\"corridor_correction\":" + std::string(_corridor ? "true" : "false");
    s += ",\"corridor_mode\":" + std::string(corridor ? "true" : "false");
    s += ",\"tilt_correction\":" + std::string(_tiltCorrection ? "true" : "false");
    s += ",\"camera_tilt\":" + jsonNumber(cameraTilt);
    s += ",\"motion_grid\":" + std::string(_motionGrid ? "true" : "false");
    s += ",\"overlay\":" + std::string(_overlay ? "true" : "false");
    int px = 0, py = 0;
    cursorPixel(px, py);
    s += ",\"cursor\":[" + std::to_string(px) + "," + std::to_string(py) + "]";
    const int index = _cursorX >= 0 ? tileAt(_cursorX, _cursorY) : -1;
    s += ",\"cursor_tile\":" + std::to_string(index);
    float pan = 0, tilt = 0;
    if (index >= 0 && directionAt(_tiles[size_t(index)], px, py, pan, tilt)) {
        s += ",\"cursor_direction\":[" + jsonNumber(pan) + "," + jsonNumber(tilt) + "]";
        int32_t mx = -1, my = -1;
        const Tile& tile = _tiles[size_t(index)];
        check(zelvo_pamrix_gl_view_to_mosaic_pos(tile.view, px - tile.x, py - tile.y, &mx, &my), "mapping to the mosaic");
        s += ",\"cursor_mosaic\":[" + std::to_string(mx) + "," + std::to_string(my) + "]";
    } else {
        s += ",\"cursor_direction\":null,\"cursor_mosaic\":null";
    }
    auto viewJson = [&](int32_t view, const Tile* tile) {
        float p = 0, t = 0, zoom = 0, zoom2 = 0;
        int32_t w = 0, h = 0;
        check(zelvo_pamrix_get_view_angle(view, &p, &t), "reading the view angle");
        check(zelvo_pamrix_get_zoom(view, &zoom), "reading the zoom");
        check(zelvo_pamrix_get_zoom_2(view, &zoom2), "reading the zoom");
        check(zelvo_pamrix_get_view_size(view, &w, &h), "reading the view size");
        std::string v = "{\"id\":" + std::to_string(view);
        v += ",\"kind\":" + jsonString(isImmersive(view) ? "immersive" : view == _mercator ? "mercator" : "270");
        v += ",\"pan\":" + jsonNumber(p) + ",\"tilt\":" + jsonNumber(t);
        v += ",\"zoom\":" + jsonNumber(zoom) + ",\"zoom2\":" + jsonNumber(zoom2);
        v += ",\"size\":[" + std::to_string(w) + "," + std::to_string(h) + "]";
        if (tile != nullptr) {
            v += ",\"tile\":[" + std::to_string(tile->x) + "," + std::to_string(tile->y) + "," +
                 std::to_string(tile->width) + "," + std::to_string(tile->height) + "]";
        }
        return v + "}";
    };
    s += ",\"views\":[";
    for (size_t i = 0; i < _tiles.size(); ++i) s += (i ? "," : "") + viewJson(_tiles[i].view, &_tiles[i]);
    s += "],\"immersive\":" + viewJson(_immersive, nullptr);
    s += ",\"title\":" + jsonString(_title) + "}";
    std::printf("%s\n", s.c_str());
    std::fflush(stdout);
}

} // namespace pamrix_viewer
