// The viewer's window: a GLFW window whose views the library renders, the
// mouse and key controls, the status line and the state report.
#pragma once

#include "cli/color_options.h"
#include "metadata/camera_records.h"
#include "viewer/player.h"

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

struct GLFWwindow;

namespace pamrix_viewer {

enum class Mode { Immersive, Mercator, Panorama270, Quad, Wall };

const char* modeName(Mode mode);
// Parses "immersive", "mercator", "270" or "quad"; false for anything else
// (the wall is chosen with Options::wall).
bool parseMode(const std::string& text, Mode& mode);

struct Options {
    std::string input;
    std::string layout; // empty: the recording's layout tag
    int width = 1280, height = 720;
    Mode mode = Mode::Immersive;
    bool paused = false;
    std::string screenshotDir = ".";
    // Render with render_direct into the window rather than through the
    // library's read-back.
    bool direct = false;
    pamrix_cli::ColorOptions color; // --color-matrix, --color-range
    // Immersive views of the wall (--wall N): 0 for none, else 1 to
    // kMaxWallViews; the viewer starts on the wall.
    int wall = 0;
};

inline constexpr int kMaxWallViews = 64;

// No X server (or no usable display) to open a window on.
class NoDisplayError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A layout info string that the library rejects.
class BadInputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ViewerApp {
public:
    // Opens the window and sets up the library; throws NoDisplayError,
    // BadInputError or std::runtime_error.
    ViewerApp(const Options& options, Player& player, const std::string& layout);
    ~ViewerApp();
    ViewerApp(const ViewerApp&) = delete;
    ViewerApp& operator=(const ViewerApp&) = delete;

    // Runs until the window is closed or Q / Escape is pressed.
    void run();

    // GLFW callbacks.
    void onKey(int key, int action, int mods);
    void onMouseButton(int button, int action);
    void onCursor(double x, double y);
    void onScroll(double yOffset);
    void onFramebufferSize(int width, int height);
    void onRefresh(); // the window's contents were lost and need drawing again

    // A failure inside an event handler, rethrown by run().
    bool failed() const { return static_cast<bool>(_failure); }
    void fail(std::exception_ptr failure) {
        _failure = failure;
        _quit = true;
    }

private:
    struct Tile {
        int32_t view = 0;
        int x = 0, y = 0, width = 0, height = 0; // framebuffer pixels, top-left origin
        unsigned framebuffer = 0, texture = 0;
    };

    void check(uint32_t result, const char* what) const;
    void uploadFrame();
    void layoutTiles();
    void releaseTiles();
    void render();
    void applyOverlay(const Tile& tile);
    void applyMotionGrid(const Tile& tile);
    void refreshMotionGrids();
    void setMode(Mode mode);
    void toggleCorridor();
    void toggleTiltCorrection();
    void writeScreenshot();
    void printState();
    void updateTitle(bool force);
    // The camera's record in the current frame's SEI units (the last one
    // when there are several); false when none. badUnits counts the units
    // the library rejected.
    bool currentRecord(pamrix_tools::CameraRecord& record, int& badUnits);
    void resetViews();

    int tileAt(double x, double y) const;
    bool isImmersive(int32_t view) const;
    bool isPanorama(int32_t view) const;
    // The direction under a framebuffer pixel of a tile; false outside the
    // picture.
    bool directionAt(const Tile& tile, int x, int y, float& pan, float& tilt) const;
    // Turns the view so that the direction (pan, tilt) lies under the tile
    // pixel (x, y), as far as the view's limits allow.
    void placeDirection(const Tile& tile, float pan, float tilt, int x, int y);
    void cursorPixel(int& x, int& y) const;

    const Options& _options;
    Player& _player;
    const std::string _layout;
    int _mosaicWidth = 0, _mosaicHeight = 0;
    std::exception_ptr _failure;
    GLFWwindow* _window = nullptr;
    int32_t _context = 0, _stream = 0;
    int32_t _immersive = 0, _mercator = 0, _panorama270 = 0;
    int32_t _quad[4] = {0, 0, 0, 0};
    std::vector<int32_t> _wall;
    Mode _mode = Mode::Immersive;
    std::vector<Tile> _tiles;
    int _fbWidth = 0, _fbHeight = 0;
    bool _corridor = false, _tiltCorrection = false, _motionGrid = false, _overlay = false;
    bool _dirty = true;
    bool _quit = false;
    bool _frameChanged = false;

    // Mouse state: cursor in window coordinates; a press and its grab.
    double _cursorX = -1, _cursorY = -1;
    bool _pressed = false, _dragging = false, _grabValid = false;
    int _pressTile = -1;
    double _pressX = 0, _pressY = 0;
    float _grabPan = 0, _grabTilt = 0;
    double _lastClickTime = -10.0, _lastClickX = 0, _lastClickY = 0;

    // Luma of the frame before the current one, for the motion grid demo.
    std::vector<uint8_t> _previousLuma, _shownLuma;
    std::vector<uint8_t> _readBack;

    // Frame rate of the window: frames drawn over the last second.
    double _fpsWindowStart = 0.0;
    int _fpsFrames = 0;
    double _fps = 0.0;
    std::string _title;
    // The colour encoding the context converts with: BT.601 limited range
    // until a frame needs another.
    pamrix_cli::ColorEncoding _color;
    double _titleTime = 0.0;
    pamrix_tools::CameraRecordReader _records;
    int _screenshots = 0;
};

} // namespace pamrix_viewer
