// Command line of pamrix-dewarp: the views to render, where each goes, and
// the settings of the run.
#pragma once

#include "cli/color_options.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pamrix_dewarp {

// Exit codes (documented in --help and the README).
enum ExitCode : int {
    kExitOk = 0,
    kExitFailure = 1,       // the library, GL or the encoder failed during the run
    kExitUsage = 2,         // unknown, malformed or contradictory options
    kExitInput = 3,         // the input is missing, unreadable or not a media file
    kExitVideo = 4,         // no video stream, or a codec that cannot be decoded
    kExitLayout = 5,        // no layout info string, or the library rejects it with the video's size
    kExitOutput = 6,        // an output cannot be written
    kExitInterrupted = 130, // stopped by Ctrl-C; the outputs hold the frames done so far
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One pose of an immersive view; angles in radians, zoom in the library's
// relative scale (0 widest allowed, 1 narrowest).
struct Pose {
    double seconds = 0.0; // key time of a tour (presentation time of the input)
    float pan = 0.0f;
    float tilt = 0.0f;
    float zoom = 0.0f;
};

// The pans the camera's picture covers: from start (radians) on through
// width radians of increasing pan.
struct PanRange {
    double start = 0.0;
    double width = 0.0;
};

// Where a pan lies in the range: its distance from the start going round by
// increasing pan, in [0, 2 pi); beyond width it is outside.
double panInRange(const PanRange& range, double pan);

// The pose of a tour at a time: linear between key poses, held before the
// first and after the last key. Without a picture range the pan goes the
// shorter way round; with the range of a picture that does not go all
// round, it goes the way that stays inside the picture, a key pan outside
// it taken at the picture's nearer edge, so that the tour never crosses the
// part the camera does not see.
Pose tourPoseAt(const std::vector<Pose>& keys, double seconds, const std::optional<PanRange>& picture = std::nullopt);

enum class ViewKind { Immersive, Mercator, Optimized270 };

struct ViewSpec {
    std::string text; // as given on the command line
    ViewKind kind = ViewKind::Immersive;
    int width = 0; // 0: the default size of the kind (or the tile's)
    int height = 0;
    std::optional<Pose> pose;          // immersive (pan also for Mercator)
    std::vector<Pose> tour;            // immersive: key poses, sorted by time
    std::optional<uint32_t> letterbox; // 0xRRGGBB
    std::string output;                // "" goes to -o
};

enum class Tiling { None, Grid2x2, OnePlusThree };

struct Options {
    std::string input;
    std::string output;
    std::vector<ViewSpec> views;
    Tiling tiling = Tiling::None;
    int cellWidth = 640;
    int cellHeight = 360;
    std::string layout;        // --layout; "" reads the container tag
    std::string metadataPath;  // --metadata FILE.jsonl
    bool keepMetadata = false; // --keep-metadata: the camera's SEI units into the video outputs
    std::string poseLogPath;   // --pose-log FILE.jsonl
    // --start and --duration (seconds of input time from its first frame):
    // the input frames whose time t is in [start, start + duration).
    double startSeconds = 0.0;
    std::optional<double> durationSeconds;
    uint32_t letterbox = 0x000000;
    bool bgra = false;
    pamrix_cli::ColorOptions color; // --color-matrix, --color-range
    bool nonOrvana = false;
    bool corridorCorrection = false;
    bool tiltCorrection = false;
    std::optional<bool> corridorOverride;
    std::optional<float> tiltOverride; // radians
    std::string encoder;               // "" libx264 where present, else mpeg4; or libx265
    int quality = 18;
    std::string preset = "veryfast";
    int64_t maxFrames = -1;
    bool discard = false; // --null: outputs encoded and thrown away
    bool quiet = false;
    int verbosity = 0; // -v: the library's log from info, -vv from debug
    bool help = false;
    bool version = false;
};

// Parses the command line; throws UsageError with a one-line message.
Options parseOptions(int argc, char** argv);

// The --help text.
std::string helpText(const char* program);

} // namespace pamrix_dewarp
