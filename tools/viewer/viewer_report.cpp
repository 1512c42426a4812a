// What the viewer reports: the window title, screenshots and the state
// printed on P.
#include "viewer/viewer_app.h"

#include "viewer/viewer_internal.h"
#include "media/png_file.h"
#include "pamrix/pamrix.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace pamrix_viewer {

namespace {

// JSON has no NaN or infinity, so such values become null. Nine significant digits are enough to
// give a float back exactly, and the longest result, with sign, point and exponent, fits well
// inside the 32 bytes.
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

// Two lowercase digits per byte, high half first: the byte 0x4F gives "4f". Looping over unsigned
// char keeps both indexes within 0 to 15 for bytes from 0x80 up.
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// At most 60 characters of a record value for the title; bytes outside
// printable ASCII as '?'.
std::string titleText(const std::string& value) {
    std::string out;
    for (char c : value.substr(0, 60)) out += c >= 0x20 && c < 0x7F ? c : '?';
    return value.size() > 60 ? out + "..." : out;
}

} // namespace

// Scans all SEI units of the current frame. With several records the last one wins; with none, the
// caller's record stays untouched and the result is false. badUnits restarts at zero on each call
// and counts bad units even when a record is found.
bool ViewerApp::currentRecord(pamrix_tools::CameraRecord& record, int& badUnits) {
    badUnits = 0;
    bool found = false;
    // Units are parsed into this scratch record, so a bad unit after a good one cannot spoil what
    // the caller receives.
    pamrix_tools::CameraRecord read;
    for (const pamrix_media::Bytes& unit : _player.current().seiUnits) {
        const pamrix_tools::SeiUnitKind kind = _records.read(_player.info().nalCodec, unit, read);
        if (kind == pamrix_tools::SeiUnitKind::Bad) ++badUnits;
        if (kind == pamrix_tools::SeiUnitKind::Record) {
            record = read;
            found = true;
        }
    }
    return found;
}

void ViewerApp::updateTitle(bool force) {
    const double now = glfwGetTime();
    // Unforced calls do their work at most twice a second; a forced one skips the wait and also
    // restarts it.
    if (!force && now - _titleTime < 0.5) return;
    _titleTime = now;
    std::string text = std::string("pamrix-viewer | ") + modeName(_mode);
    int px = 0, py = 0;
    cursorPixel(px, py);
    // A negative _cursorX skips the lookup and yields -1, the same index that stands for no tile.
    const int index = _cursorX >= 0 ? tileAt(_cursorX, _cursorY) : -1;
    float pan = 0, tilt = 0;
    char part[160];
    if (index >= 0 && directionAt(_tiles[size_t(index)], px, py, pan, tilt)) {
        std::snprintf(part, sizeof part, " | pan %.2f tilt %.2f deg", pan * kDegrees, signedAngle(tilt) * kDegrees);
        text += part;
        int32_t mx = -1, my = -1;
        const Tile& tile = _tiles[size_t(index)];
        // The mapping takes coordinates relative to the tile, hence the subtraction of its origin.
        // Both outputs start at -1, so a point that the library leaves unmapped shows as a dash.
        if (zelvo_pamrix_gl_view_to_mosaic_pos(tile.view, px - tile.x, py - tile.y, &mx, &my) == ZELVO_PAMRIX_SUCCESS &&
            (mx >= 0 || my >= 0)) {
            std::snprintf(part, sizeof part, " | mosaic %d, %d", mx, my);
        } else {
            std::snprintf(part, sizeof part, " | mosaic -");
        }
        text += part;
    } else {
        text += " | pan - tilt - | mosaic -";
    }
    // Frames are numbered from 0, as in the state report and pamrix-dewarp.
    const int64_t count = _player.frameCount();
    // The last frame is count - 1: 300 frames read " of 0-299". A count of zero or less drops the
    // range instead of printing a negative end.
    const std::string range = count > 0 ? " of 0-" + std::to_string(count - 1) : "";
    std::snprintf(part, sizeof part, " | %.1f fps | frame %lld%s%s", _fps,
                  static_cast<long long>(_player.current().index), range.c_str(), _player.paused() ? " paused" : "");
    text += part;
    pamrix_tools::CameraRecord record;
    int badUnits = 0;
    if (currentRecord(record, badUnits)) {
        text += " | meta " + titleText(record.value1491);
    } else {
        text += badUnits > 0 ? " | meta bad" : " | meta -";
    }
    // The window system is called only when the text differs. _title also keeps the text for
    // printState, which reports it.
    if (text != _title) {
        _title = text;
        glfwSetWindowTitle(_window, _title.c_str());
    }
}

void ViewerApp::writeScreenshot() {
    // The library's own read-back of every visible view, placed as in the window.
    const int w = _fbWidth, h = _fbHeight;
    if (w <= 0 || h <= 0) return;
    // Starts as zeros in all four channels, so any part of the window without a tile, such as the
    // empty sixth cell of a five-view wall, stays transparent in the PNG.
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
    for (const Tile& tile : _tiles) {
        // Points at the tile's top-left pixel within the whole picture. In a window 800 wide, a
        // tile at 400, 300 starts at byte (300 * 800 + 400) * 4 = 961600; passing w as the row
        // length makes each row of the view land under the one before.
        uint8_t* at = &pixels[(static_cast<size_t>(tile.y) * static_cast<size_t>(w) + static_cast<size_t>(tile.x)) * 4];
        check(zelvo_pamrix_gl_render_to_buffer(tile.view, at, w), "reading a view back");
    }
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    std::string path;
    std::error_code ec;
    // Counts on from the last number used and skips names already present, so earlier screenshots
    // are kept. If exists fails it returns false through ec, which ends the loop rather than
    // throwing.
    do {
        char name[64];
        std::snprintf(name, sizeof name, "pamrix-viewer-%04d.png", ++_screenshots);
        path = (std::filesystem::path(_options.screenshotDir) / name).string();
    } while (std::filesystem::exists(path, ec));
    const std::string partial = path + ".part";
    // The picture is written under a temporary name and renamed once complete, so a half-written
    // file does not appear under the final name. Either step may throw; the handler then removes
    // the partial file with the error_code overload, which reports a failed removal without
    // throwing again.
    try {
        pamrix_media::writePngFromBgra(partial, w, h, pixels.data(), w);
        std::filesystem::rename(partial, path);
    } catch (const std::exception& e) {
        std::filesystem::remove(partial, ec);
        std::fprintf(stderr, "pamrix-viewer: cannot write the screenshot %s: %s\n", path.c_str(), e.what());
        return;
    }
    // One JSON object per line on stdout; the failure message above goes to stderr, so it does not
    // mix with these lines. The flush hands the line over at once even when stdout is a pipe.
    std::printf("{\"type\":\"screenshot\",\"path\":%s}\n", jsonString(path).c_str());
    std::fflush(stdout);
}

// Builds one JSON object in a string and prints it as a single line. The title is forced up to
// date first, because the half-second wait could otherwise leave _title behind the other values
// reported here.
void ViewerApp::printState() {
    updateTitle(true);
    std::string s = "{\"type\":\"state\",\"mode\":" + jsonString(modeName(_mode));
    s += ",\"paused\":" + std::string(_player.paused() ? "true" : "false");
    s += ",\"frame\":" + std::to_string(_player.current().index);
    s += ",\"frames\":" + std::to_string(_player.frameCount());
    s += ",\"fps\":" + jsonNumber(_fps) + ",\"dropped\":" + std::to_string(_player.droppedFrames());
    s += ",\"window\":[" + std::to_string(_fbWidth) + "," + std::to_string(_fbHeight) + "]";
    pamrix_tools::CameraRecord record;
    int badUnits = 0;
    if (currentRecord(record, badUnits)) {
        // The record values are raw bytes, so they go out as hex in full, unlike the title, which
        // shows a shortened text.
        s += ",\"metadata\":{\"tag1491_hex\":\"" + hex(record.value1491) + "\",\"tag1490_hex\":\"" +
             hex(record.value1490) + "\"}";
    } else {
        s += ",\"metadata\":null";
    }
    s += ",\"bad_metadata_units\":" + std::to_string(badUnits);
    bool corridor = false;
    float cameraTilt = 0;
    check(zelvo_pamrix_get_corridor_mode(_context, &corridor), "reading the corridor mode");
    check(zelvo_pamrix_get_camera_tilt_angle(_context, &cameraTilt), "reading the camera tilt");
    // corridor_correction is the viewer's own switch, while corridor_mode is what the library
    // answered just above; the two are reported separately and may differ.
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
        // The angles go out as directionAt gives them, without the title's kDegrees factor or its
        // signedAngle step, so the numbers here differ from those in the title.
        s += ",\"cursor_direction\":[" + jsonNumber(pan) + "," + jsonNumber(tilt) + "]";
        int32_t mx = -1, my = -1;
        const Tile& tile = _tiles[size_t(index)];
        check(zelvo_pamrix_gl_view_to_mosaic_pos(tile.view, px - tile.x, py - tile.y, &mx, &my),
              "mapping to the mosaic");
        s += ",\"cursor_mosaic\":[" + std::to_string(mx) + "," + std::to_string(my) + "]";
    } else {
        s += ",\"cursor_direction\":null,\"cursor_mosaic\":null";
    }
    // Describes one view from the library's own answers. The tile rectangle is added only when a
    // tile is passed, since a view can exist without a place in the window.
    auto viewJson = [&](int32_t view, const Tile* tile) {
        float p = 0, t = 0, zoom = 0, zoom2 = 0;
        int32_t w = 0, h = 0;
        check(zelvo_pamrix_get_view_angle(view, &p, &t), "reading the view angle");
        check(zelvo_pamrix_get_zoom(view, &zoom), "reading the zoom");
        check(zelvo_pamrix_get_zoom_2(view, &zoom2), "reading the zoom");
        check(zelvo_pamrix_get_view_size(view, &w, &h), "reading the view size");
        std::string v = "{\"id\":" + std::to_string(view);
        // A view that is neither immersive nor _mercator is reported as "270".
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
    // The immersive view is reported in every mode, so in immersive mode it appears twice: once
    // among the tiles and once here without a rectangle.
    s += "],\"immersive\":" + viewJson(_immersive, nullptr);
    s += ",\"colors\":" + jsonString(pamrix_cli::colorEncodingName(_color));
    s += ",\"title\":" + jsonString(_title) + "}";
    std::printf("%s\n", s.c_str());
    std::fflush(stdout);
}

} // namespace pamrix_viewer
