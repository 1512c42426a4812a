// The viewer window's life: the window and the library's objects, the
// frame upload and the draw loop.
#include "viewer/viewer_app.h"

#include "viewer/viewer_internal.h"
#include "common/seamless_cube_maps.h"
#include "layout/layout_fields.h"
#include "pamrix/pamrix.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pamrix_viewer {

namespace {

// Opens a window with a current OpenGL context, creates the library's context, stream and views,
// then moves decoded frames from the player to the screen until the user quits. uploadFrame()
// copies a picture into the library's stream and sets _frameChanged and _dirty. run() consumes
// those flags, refreshing the motion grids and calling render(), so a window in which nothing
// changes is not redrawn. The GLFW callbacks go through guarded(), which stores an exception in
// the app for run() to rethrow, and check() turns a failed library call into an exception.
template <typename T>
void load(T& function, const char* name) {
    // The pointer type comes from the variable being filled, so the name must be that of the same
    // function. glfwGetProcAddress() needs a current context, and a null result throws here so
    // that calls through these pointers need no test of their own.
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
    // glfwGetError() also clears the stored error, so asking twice gives "unknown error" the
    // second time. The text is returned as a std::string because GLFW's pointer lasts only until
    // the next error or glfwTerminate().
    const int code = glfwGetError(&description);
    if (code == GLFW_NO_ERROR) return "unknown error";
    return description != nullptr ? description : "unknown error";
}

ViewerApp* appOf(GLFWwindow* window) { return static_cast<ViewerApp*>(glfwGetWindowUserPointer(window)); }

// Runs an event handler from a GLFW callback. Exceptions must not unwind
// through GLFW's C frames: the first one is kept and rethrown by run().
template <typename F>
void guarded(GLFWwindow* window, F&& handler) {
    ViewerApp* app = appOf(window);
    // One round of event processing can deliver several callbacks before run() looks at the
    // failure. The later ones are dropped here, so they cannot replace the stored exception or act
    // on state that a handler left half changed.
    if (app->failed()) return;
    try {
        handler(*app);
    } catch (...) {
        app->fail(std::current_exception());
    }
}

} // namespace

const char* modeName(Mode mode) {
    switch (mode) {
    case Mode::Immersive: return "immersive";
    case Mode::Mercator: return "mercator";
    case Mode::Panorama270: return "270";
    case Mode::Quad: return "quad";
    case Mode::Wall: return "wall";
    }
    return "?";
}

// Compares the text with modeName(), so both directions share one spelling: "270" gives
// Panorama270. When nothing matches, as for "wall", mode keeps its old value.
bool parseMode(const std::string& text, Mode& mode) {
    for (Mode m : {Mode::Immersive, Mode::Mercator, Mode::Panorama270, Mode::Quad}) {
        if (text == modeName(m)) {
            mode = m;
            return true;
        }
    }
    return false;
}

// The app keeps references to options and player, so both must outlive it; the layout string is
// copied. The player must already hold a current frame, because the stream is created with that
// frame's size.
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
        // Hints stay in force between calls of glfwCreateWindow(), so the profile request has to
        // be reset before the second attempt or it would apply there too.
        glfwDefaultWindowHints();
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
        _window = glfwCreateWindow(options.width, options.height, "pamrix-viewer", nullptr, nullptr);
    }
    if (_window == nullptr) {
        // Fetched before glfwTerminate(), after which the description would no longer be valid.
        const std::string text = glfwErrorText();
        glfwTerminate();
        throw std::runtime_error("cannot create a window with an OpenGL 3.x compatibility context: " + text);
    }
    glfwMakeContextCurrent(_window);
    // Swapping does not wait for the display's refresh; the pace comes from the timed wait in
    // run(). Like the function loading after it, this call needs the context made current above.
    glfwSwapInterval(0);
    loadGlFunctions();
    // The window's context is the viewer's own: no edge between cube faces.
    pamrix_common::enableSeamlessCubeMaps();
    // Lambdas without captures are needed to convert to GLFW's C function pointers, so the app
    // travels in the window's user pointer. It is set before the callbacks because appOf() reads
    // it and guarded() uses the result without a null test.
    glfwSetWindowUserPointer(_window, this);
    glfwSetKeyCallback(_window, [](GLFWwindow* w, int key, int, int action, int mods) {
        guarded(w, [&](ViewerApp& app) { app.onKey(key, action, mods); });
    });
    glfwSetMouseButtonCallback(_window, [](GLFWwindow* w, int button, int action, int) {
        guarded(w, [&](ViewerApp& app) { app.onMouseButton(button, action); });
    });
    glfwSetCursorPosCallback(
        _window, [](GLFWwindow* w, double x, double y) { guarded(w, [&](ViewerApp& app) { app.onCursor(x, y); }); });
    glfwSetScrollCallback(
        _window, [](GLFWwindow* w, double, double y) { guarded(w, [&](ViewerApp& app) { app.onScroll(y); }); });
    glfwSetFramebufferSizeCallback(_window, [](GLFWwindow* w, int width, int height) {
        guarded(w, [&](ViewerApp& app) { app.onFramebufferSize(width, height); });
    });
    glfwSetWindowRefreshCallback(_window, [](GLFWwindow* w) { guarded(w, [](ViewerApp& app) { app.onRefresh(); }); });

    // The library context, the recording's stream and every view.
    if (zelvo_pamrix_gl_create_context(&_context, ZELVO_PAMRIX_STREAM_MIPMAPPED, ZELVO_PAMRIX_FORMAT_I420) !=
        ZELVO_PAMRIX_SUCCESS) {
        // There is no context to ask about yet, so -1 stands in for its id.
        char text[512] = {0};
        uint32_t length = 0;
        zelvo_pamrix_get_last_error_details(-1, text, sizeof text, &length);
        throw std::runtime_error(std::string("cannot create the library context: ") + text);
    }
    const pamrix_media::DecodedFrame& frame = player.current();
    const uint32_t result = zelvo_pamrix_gl_create_video_stream(
        _context, &_stream, layout.c_str(), static_cast<size_t>(frame.width), static_cast<size_t>(frame.height), 2);
    // These three results are reported as bad input, with the name of an unreadable layout field
    // added when one is found. Other failures fall through to check() and become a plain
    // std::runtime_error.
    if (result == ZELVO_PAMRIX_INVALID_ARGUMENT || result == ZELVO_PAMRIX_UNSUPPORTED_VERSION ||
        result == ZELVO_PAMRIX_GL_UNSUPPORTED) {
        // The string itself, or the string with this picture size.
        char text[512] = {0};
        uint32_t length = 0;
        zelvo_pamrix_get_last_error_details(_context, text, sizeof text, &length);
        const std::string field = pamrix_tools::unreadableLayoutField(layout);
        throw BadInputError("the layout info string is not usable: " + std::string(text) +
                            (field.empty() ? "" : "; " + field));
    }
    check(result, "creating the video stream");
    _mosaicWidth = frame.width;
    _mosaicHeight = frame.height;
    const struct {
        int32_t* id;
        uint32_t type;
    } views[] = {{&_immersive, ZELVO_PAMRIX_VIEW_IMMERSIVE},       {&_mercator, ZELVO_PAMRIX_VIEW_MERCATOR},
                 {&_panorama270, ZELVO_PAMRIX_VIEW_OPTIMIZED_270}, {&_quad[0], ZELVO_PAMRIX_VIEW_IMMERSIVE},
                 {&_quad[1], ZELVO_PAMRIX_VIEW_IMMERSIVE},         {&_quad[2], ZELVO_PAMRIX_VIEW_IMMERSIVE},
                 {&_quad[3], ZELVO_PAMRIX_VIEW_IMMERSIVE}};
    // The table pairs each member's address with its view type, so the new ids are written
    // straight into the members that the rest of the class uses.
    for (const auto& view : views) {
        check(zelvo_pamrix_gl_create_view_generator(_context, view.type, view.id), "creating a view");
        check(zelvo_pamrix_set_letterboxing_color(*view.id, 32, 32, 32), "setting the letterboxing colour");
    }
    for (int i = 0; i < options.wall; ++i) {
        int32_t view = 0;
        check(zelvo_pamrix_gl_create_view_generator(_context, ZELVO_PAMRIX_VIEW_IMMERSIVE, &view), "creating a view");
        _wall.push_back(view);
        check(zelvo_pamrix_set_letterboxing_color(view, 32, 32, 32), "setting the letterboxing colour");
    }
    // A wall given in the options overrides the mode that was copied from them in the initializer
    // list.
    if (!_wall.empty()) _mode = Mode::Wall;
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    uploadFrame();
    resetViews();
    // The framebuffer can have more pixels than the window has units on a high-density display, so
    // its size is asked for rather than taken from the options, and before the tiles are laid out.
    glfwGetFramebufferSize(_window, &_fbWidth, &_fbHeight);
    layoutTiles();
    _player.setPaused(options.paused);
}

// Releases in the reverse order of creation: tiles, views, stream, library context, window. The
// window's context is made current first because the GL objects belong to it, and it must still
// exist while they are deleted. An id of 0 marks an object that was not created.
ViewerApp::~ViewerApp() {
    if (_window != nullptr) {
        glfwMakeContextCurrent(_window);
        releaseTiles();
        for (int32_t view : {_immersive, _mercator, _panorama270, _quad[0], _quad[1], _quad[2], _quad[3]}) {
            if (view != 0) zelvo_pamrix_gl_delete_view_generator(view);
        }
        for (int32_t view : _wall) zelvo_pamrix_gl_delete_view_generator(view);
        if (_stream != 0) zelvo_pamrix_gl_delete_video_stream(_stream);
        if (_context != 0) zelvo_pamrix_gl_delete_context(_context);
        glfwDestroyWindow(_window);
    }
    glfwTerminate();
}

// Does nothing on success. Otherwise it throws a message built from what was being done, the
// result number and, if there is one, the library's detail text, as in "turning the view failed
// (result 3): details".
void ViewerApp::check(uint32_t result, const char* what) const {
    if (result == ZELVO_PAMRIX_SUCCESS) return;
    char text[1024] = {0};
    uint32_t length = 0;
    zelvo_pamrix_get_last_error_details(_context, text, sizeof text, &length);
    throw std::runtime_error(std::string(what) + " failed (result " + std::to_string(result) + ")" +
                             (text[0] != 0 ? std::string(": ") + text : std::string()));
}

// Moves the player's current frame into the stream: first the size, then the colour encoding, then
// the three planes. It draws nothing itself; run() sees the flags set at the end. Callers use it
// whenever the player's current frame has changed.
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
        // Stored after the library has accepted the new size, so the members keep describing the
        // layout that the stream really has.
        _mosaicWidth = frame.width;
        _mosaicHeight = frame.height;
    }
    // The copies below trust the frame's width and height, so a short buffer has to be refused
    // first or memcpy would read past its end.
    if (frame.pixels.size() < pamrix_media::frameBytes(pamrix_media::PixelLayout::I420, frame.width, frame.height)) {
        throw std::runtime_error("a decoded frame is shorter than its size says");
    }
    const pamrix_cli::ColorEncoding color = pamrix_cli::resolveColorEncoding(_options.color, frame.color);
    // The encoding belongs to the library context and persists, so it is set again only when a
    // frame resolves to a different one.
    if (!(color == _color)) {
        check(zelvo_pamrix_set_color_encoding(_context, color.matrix, color.fullRange), "setting the colour encoding");
        _color = color;
    }
    void* planes[3] = {nullptr, nullptr, nullptr};
    check(zelvo_pamrix_gl_get_frame_buffer(_stream, &planes[0], &planes[1], &planes[2]), "borrowing a frame buffer");
    // The frame holds its three planes back to back, the chroma planes halved in both directions.
    // For 1920 x 1080, luma is 2073600 bytes and each chroma plane 960 x 540 = 518400, so the
    // third plane starts at byte 2592000.
    const size_t luma = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height);
    const size_t chroma = static_cast<size_t>(frame.width / 2) * static_cast<size_t>(frame.height / 2);
    std::memcpy(planes[0], frame.pixels.data(), luma);
    std::memcpy(planes[1], frame.pixels.data() + luma, chroma);
    std::memcpy(planes[2], frame.pixels.data() + luma + chroma, chroma);
    // The borrowed planes are written in full before this call hands them back; the pointers are
    // not used after it.
    check(zelvo_pamrix_gl_release_frame_buffer(_stream, planes[0], true), "uploading a frame");
    // The swap must come before the assignment: it keeps the last shown luma as the previous one
    // and lets the older buffer be reused. After the first upload _previousLuma is empty, and
    // after a size change the two differ in length.
    _previousLuma.swap(_shownLuma);
    _shownLuma.assign(frame.pixels.begin(), frame.pixels.begin() + static_cast<std::ptrdiff_t>(luma));
    _frameChanged = true;
    _dirty = true;
}

void ViewerApp::resetViews() {
    // Every view at the centre of the data bounds, zoomed out; the quad views
    // look in four directions a quarter turn apart, the wall's views in as
    // many directions round the horizon as there are, alternately a little
    // above and below the centre.
    float pan = 0, tilt = 0, width = 0, height = 0;
    check(zelvo_pamrix_get_data_bounds(_context, &pan, &tilt, &width, &height), "reading the data bounds");
    check(zelvo_pamrix_set_view_pose(_immersive, pan, tilt, 0.0f), "turning the view");
    check(zelvo_pamrix_set_view_pose(_mercator, pan, 0.0f, 0.0f), "turning the panorama");
    // The four offsets from the centre are 0, 90, 180 and 270 degrees, written in radians.
    for (int i = 0; i < 4; ++i)
        check(zelvo_pamrix_set_view_pose(_quad[i], static_cast<float>(pan + i * kPi / 2), tilt, 0.0f),
              "turning the view");
    const size_t n = _wall.size();
    for (size_t i = 0; i < n; ++i) {
        const double step = 2.0 * kPi / static_cast<double>(n);
        // With four wall views the step is a quarter turn and the lifts are 0.15, -0.15, 0.15,
        // -0.15 radians. A single view gets no lift and looks straight at the centre.
        const double lift = n > 1 ? (i % 2 == 0 ? 0.15 : -0.15) : 0.0;
        check(zelvo_pamrix_set_view_pose(_wall[i], static_cast<float>(pan + static_cast<double>(i) * step),
                                         static_cast<float>(tilt + lift), 0.0f),
              "turning the view");
    }
    _dirty = true;
}

void ViewerApp::render() {
    glfwGetFramebufferSize(_window, &_fbWidth, &_fbHeight);
    // First pass: each view is brought into its tile's own framebuffer, either drawn there by the
    // library or uploaded from its read-back. The window itself is not touched until the second
    // pass.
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
            // With a buffer bound here, GL would take the pointer below as an offset into that
            // buffer. Row length 0 and alignment 1 say that the rows follow each other without
            // padding, whatever state was left behind.
            pBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glBindTexture(GL_TEXTURE_2D, tile.texture);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, tile.width, tile.height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                            _readBack.data());
            glBindTexture(GL_TEXTURE_2D, 0);
        }
    }
    // Binds the window for both reading and drawing. The loop below then changes just the read
    // side, so the blits keep drawing into the window.
    pBindFramebuffer(GL_FRAMEBUFFER, 0);
    // A wall whose last row is short leaves cells of the window uncovered.
    glViewport(0, 0, _fbWidth, _fbHeight);
    glClear(GL_COLOR_BUFFER_BIT);
    for (const Tile& tile : _tiles) {
        pBindFramebuffer(GL_READ_FRAMEBUFFER, tile.framebuffer);
        // Tiles are placed from the top; the window's rows count from the bottom.
        const int y0 = _fbHeight - tile.y - tile.height, y1 = y0 + tile.height;
        // In a window 720 high, a tile at y = 0 with height 360 has y0 = 360 and y1 = 720. Direct
        // rendering keeps that order; the read-back passes 720 first, so its row 0, the top of the
        // picture, lands at the window's top.
        pBlitFramebuffer(0, 0, tile.width, tile.height, tile.x, _options.direct ? y0 : y1, tile.x + tile.width,
                         _options.direct ? y1 : y0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    pBindFramebuffer(GL_FRAMEBUFFER, 0);
    glfwSwapBuffers(_window);
    ++_fpsFrames;
}

// Each pass takes a due frame, refreshes the grids, draws if needed, updates the title and then
// handles events. The grids come before the drawing so that a new frame appears together with its
// own motion.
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
        // Divides by the time that really passed, since the loop may wake late: 60 frames in 1.2
        // seconds give 50. When nothing is redrawn the rate falls to 0.
        if (t - _fpsWindowStart >= 1.0) {
            _fps = _fpsFrames / (t - _fpsWindowStart);
            _fpsFrames = 0;
            _fpsWindowStart = t;
        }
        updateTitle(false);
        // The half-second cap keeps the rate and title up to date while paused or between distant
        // frames. An event ends the wait early; a frame already due gives no wait, and events are
        // just polled.
        const double wait = _player.paused() ? 0.5 : std::min(0.5, _player.secondsToNextFrame(Player::Clock::now()));
        if (wait > 0.0) {
            glfwWaitEventsTimeout(wait);
        } else {
            glfwPollEvents();
        }
        // fail() also sets _quit, so without this test straight after the event calls the loop
        // would end as if the user had quit and the error would be lost.
        if (_failure) std::rethrow_exception(_failure);
    }
}

} // namespace pamrix_viewer
