// Helpers of the tool tests: running a tool, temporary folders, decoding
// outputs, and the library's own read-back of a recording's frame.
#pragma once

#include "media/video_reader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pamrix_tool_test {

struct RunResult {
    int exitCode = -1;  // -1 when the child did not exit normally
    std::string output; // standard output and standard error together
};

// Runs program with args; stdout and stderr are captured.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args);
RunResult runDewarp(const std::vector<std::string>& args);

// The short sample recordings made at build time.
std::string recording(const std::string& name);

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return _path; }
    std::string operator/(const std::string& name) const { return _path + "/" + name; }
    // File names in the folder, sorted.
    std::vector<std::string> files() const;

private:
    std::string _path;
};

// Every frame of a file, decoded.
std::vector<pamrix_media::DecodedFrame> decodeAll(const std::string& path,
                                                  pamrix_media::PixelLayout layout = pamrix_media::PixelLayout::I420);

// A view as the library makes it: kind as ZELVO_PAMRIX_VIEW_*, black
// letterboxing, unsteered or (posed) steered to pan and tilt (radians) and
// zoom as pamrix-dewarp steers an immersive view.
struct ReferenceView {
    uint32_t kind = 0;
    int width = 0, height = 0;
    bool posed = false;
    float pan = 0.0f, tilt = 0.0f, zoom = 0.0f;
};

// Renders frame frameIndex of the recording into each view with the library
// on this process's headless GL context, uploading the frames before it in
// order (as I420, or decoded to BGRA into a BGRA context); BGRA pixels per
// view, rows of width pixels. GL_TEXTURE_CUBE_MAP_SEAMLESS is set by hand
// as `seamless` says (the tools switch it on in their own contexts).
std::vector<std::vector<uint8_t>> referenceRender(const std::string& recordingPath, int64_t frameIndex,
                                                  const std::vector<ReferenceView>& views, bool bgra = false,
                                                  bool seamless = true);

// RGB of BGRA pixels (rows of width pixels), as PNG files hold them.
std::vector<uint8_t> rgbOf(const std::vector<uint8_t>& bgra);

// PSNR in dB between two byte arrays of equal size (infinity when equal).
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// A width x height crop at (x, y) of BGRA pixels with rows of stride pixels.
std::vector<uint8_t> crop(const std::vector<uint8_t>& bgra, int stride, int x, int y, int width, int height);

std::vector<std::string> readLines(const std::string& path);
bool exists(const std::string& path);

} // namespace pamrix_tool_test
