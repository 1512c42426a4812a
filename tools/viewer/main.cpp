// pamrix-viewer: plays a camera recording in a window through the library,
// steered with the mouse and the keyboard.
//
//   pamrix-viewer [options] [INPUT]
//
// Without INPUT it plays the project's sample recording.
#include "cli/library_info.h"
#include "viewer/player.h"
#include "viewer/viewer_app.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#ifndef PAMRIX_VIEWER_SAMPLE
// Stands in when the build defines no sample path of its own. A run without INPUT takes this value
// as its input and usage prints it in the help text, so a replacement has to be a string literal
// too: usage indexes its first character.
#define PAMRIX_VIEWER_SAMPLE ""
#endif

namespace {

using namespace pamrix_viewer;

// Exit codes; 0 to 5 mean what they mean for pamrix-dewarp.
constexpr int kExitOk = 0;
// The general code: main returns it for an exception that none of its more specific handlers
// takes.
constexpr int kExitFailure = 1;
// These numbers are repeated as plain text at the end of the usage message, so a change here has
// to be made there as well.
constexpr int kExitUsage = 2;
constexpr int kExitBadInput = 3;  // missing, unreadable or not a media file
constexpr int kExitNoVideo = 4;   // no video stream, or a codec that cannot be decoded
constexpr int kExitBadLayout = 5; // no layout info string, or the library rejects it
// Beyond the range shared with pamrix-dewarp, since opening a window is what the viewer adds.
constexpr int kExitNoDisplay = 6;

// Prints the help and hands the given code back, so that a caller can return the result directly.
// The code also picks the stream: help that was asked for goes to standard output, where it can be
// piped, and with another code it goes to stderr. The three trailing arguments fill the program
// name, a separating space and the sample path; the space is left out when there is no path, so
// the sentence still ends cleanly.
int usage(const char* program, int code) {
    std::fprintf(code == kExitOk ? stdout : stderr,
                 "usage: %s [options] [INPUT]\n"
                 "Plays a camera recording (a video file with the camera's mosaic frames) in a window,\n"
                 "dewarped by the library, in real time and looping. Without INPUT it plays the sample\n"
                 "recording%s%s.\n"
                 "\n"
                 "Options:\n"
                 "  --layout STRING        layout info string (default: the recording's pamrix_layout tag)\n"
                 "  --size WIDTHxHEIGHT    window size (default 1280x720)\n"
                 "  --mode MODE            first view: immersive, mercator, 270 or quad (default immersive)\n"
                 "  --wall N               a wall of N immersive views (1 to 64) of the recording in a grid,\n"
                 "                         each at its own pose and steered on its own by dragging\n"
                 "  --paused               start paused on the first frame\n"
                 "  --color-matrix M       YCbCr matrix of the recording: auto (default: what each frame\n"
                 "                         signals), bt601, bt709, bt2020 or smpte240m\n"
                 "  --color-range R        its range: auto (default: what each frame signals), limited or full;\n"
                 "                         a recording that signals nothing is BT.601 limited range\n"
                 "  --screenshot-dir DIR   where S writes its PNG files (default: the current folder)\n"
                 "  --direct               draw the views with render_direct, as an application drawing into its\n"
                 "                         own window does, instead of copying each picture to memory and back\n"
                 "                         (render_to_buffer); the picture looks the same, a few pixels may differ\n"
                 "                         by 2/255 from the screenshots (S, always the read-back). Use it to see\n"
                 "                         the direct path, or for speed in a large window\n"
                 "  -v, --verbose          the library's log on stderr (its info messages; twice: also debug)\n"
                 "  --version              the versions of the header and of the loaded library\n"
                 "  -h, --help             this text\n"
                 "\n"
                 "Mouse:\n"
                 "  drag                   pan and tilt: the point under the cursor stays under it\n"
                 "  wheel                  zoom about the cursor\n"
                 "  double click           centre the clicked direction\n"
                 "  click in a panorama    turn the immersive view to that direction and show it\n"
                 "Keys:\n"
                 "  space                  pause / play\n"
                 "  left, right            one frame back / forward while paused\n"
                 "  1 2 3 4                immersive view, Mercator panorama, 270 panorama, 2 x 2 immersive views\n"
                 "  5                      the wall (with --wall)\n"
                 "  C                      corridor mode correction on / off\n"
                 "  T                      camera tilt correction on / off\n"
                 "  M                      motion grid demo on / off (panoramas; cells where the picture moves)\n"
                 "  O                      overlay demo on / off (a badge and a reticle laid over the views)\n"
                 "  R                      reset the views to the centre of the picture, zoomed out\n"
                 "  S                      write a PNG screenshot (the library's read-back of the views)\n"
                 "  P                      print the viewer's state as one JSON line on standard output\n"
                 "  Q, escape              quit\n"
                 "The window title shows the direction (pan, tilt in degrees) and the mosaic position under\n"
                 "the cursor, the frame rate and the frame.\n"
                 "\n"
                 "Exit codes:\n"
                 "  0  closed\n"
                 "  1  the library or OpenGL failed\n"
                 "  2  unknown or malformed options\n"
                 "  3  the input is missing, unreadable or not a media file\n"
                 "  4  the input has no video stream, or its codec cannot be decoded\n"
                 "  5  no layout info string, or the library rejects it\n"
                 "  6  no display: no X server to open a window on (DISPLAY unset or unreachable)\n",
                 program, PAMRIX_VIEWER_SAMPLE[0] != 0 ? " " : "", PAMRIX_VIEWER_SAMPLE);
    return code;
}

// Splits the text at the first lower-case x and accepts it when both halves are whole decimal
// numbers in range. For "1280x720" the x is at 4, so the first number has to use 4 characters and
// the second 8 - 4 - 1 = 3. The outputs may already be written when the result is false, so a
// caller must not use them then; main exits in that case.
bool parseSize(const std::string& text, int& width, int& height) {
    const size_t x = text.find('x');
    // Rejects a text with no x, with nothing before it or with nothing after it.
    if (x == std::string::npos || x == 0 || x + 1 >= text.size()) return false;
    try {
        size_t used = 0;
        width = std::stoi(text.substr(0, x), &used);
        // std::stoi stops quietly at the first character that is no digit, so "12a0x720" would
        // give a width of 12. Comparing the characters used with the length of the half catches
        // this: 2 against 4.
        if (used != x) return false;
        height = std::stoi(text.substr(x + 1), &used);
        if (used != text.size() - x - 1) return false;
    } catch (const std::exception&) {
        // std::stoi throws when there is no number at all and when the number does not fit an int;
        // both count as malformed input.
        return false;
    }
    // Both limits are inclusive, and negative numbers, which std::stoi accepts, fall out here. The
    // error message in main repeats the limits.
    return width >= 16 && height >= 16 && width <= 16384 && height <= 16384;
}

} // namespace

// Works in three stages: it reads the options, checks what can be checked without opening the
// recording, then builds the player and the app and turns their exceptions into exit codes. The
// first bad argument ends the run, so arguments are judged strictly from left to right.
int main(int argc, char** argv) {
    Options options;
    bool haveInput = false;
    int verbosity = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that needs a value tests this in its own condition. When such an option comes
        // last, its branch is passed over and the final else reports it as unexpected. The value
        // itself is taken as it stands, even if it begins with a dash.
        const bool hasValue = i + 1 < argc;
        if (arg == "-h" || arg == "--help") return usage(argv[0], kExitOk);
        if (arg == "--version") {
            pamrix_cli::printVersion("pamrix-viewer");
            return kExitOk;
        }
        if (arg == "-v" || arg == "--verbose") {
            // Counted rather than set, because giving the option twice asks for more detail.
            ++verbosity;
        } else if (arg == "--paused") {
            options.paused = true;
        } else if (arg == "--direct") {
            options.direct = true;
        } else if (arg == "--layout" && hasValue) {
            options.layout = argv[++i];
            // An empty string in options.layout later means that the recording's own tag is used,
            // so an empty value given by hand is refused here instead of being silently replaced
            // by the tag.
            if (options.layout.empty()) {
                std::fprintf(stderr, "pamrix-viewer: --layout needs a layout info string\n");
                return kExitUsage;
            }
        } else if (arg == "--color-matrix" && hasValue) {
            const std::string value = argv[++i];
            // The matrix and the range are parsed into the same options.color, so the two options
            // can be given together.
            if (!pamrix_cli::parseColorMatrix(value, options.color)) {
                std::fprintf(stderr, "pamrix-viewer: --color-matrix %s: use auto, bt601, bt709, bt2020 or smpte240m\n",
                             value.c_str());
                return kExitUsage;
            }
        } else if (arg == "--color-range" && hasValue) {
            const std::string value = argv[++i];
            if (!pamrix_cli::parseColorRange(value, options.color)) {
                std::fprintf(stderr, "pamrix-viewer: --color-range %s: use auto, limited or full\n", value.c_str());
                return kExitUsage;
            }
        } else if (arg == "--size" && hasValue) {
            if (!parseSize(argv[++i], options.width, options.height)) {
                std::fprintf(stderr, "pamrix-viewer: --size wants WIDTHxHEIGHT, each 16 to 16384\n");
                return kExitUsage;
            }
        } else if (arg == "--mode" && hasValue) {
            if (!parseMode(argv[++i], options.mode)) {
                std::fprintf(stderr, "pamrix-viewer: --mode wants immersive, mercator, 270 or quad\n");
                return kExitUsage;
            }
        } else if (arg == "--wall" && hasValue) {
            const std::string value = argv[++i];
            size_t used = 0;
            int n = 0;
            try {
                n = std::stoi(value, &used);
            } catch (const std::exception&) {
                // Zero characters used marks a failed conversion, so one test below covers both
                // the exception and a number with trailing text: "12x" uses 2 of its 3 characters
                // and is refused.
                used = 0;
            }
            if (used == 0 || used != value.size() || n < 1 || n > kMaxWallViews) {
                std::fprintf(stderr, "pamrix-viewer: --wall wants a number of views from 1 to %d\n", kMaxWallViews);
                return kExitUsage;
            }
            options.wall = n;
        } else if (arg == "--screenshot-dir" && hasValue) {
            options.screenshotDir = argv[++i];
        } else if (!arg.empty() && arg[0] != '-' && !haveInput) {
            options.input = arg;
            haveInput = true;
        } else {
            std::fprintf(stderr, "pamrix-viewer: unexpected argument %s (see --help)\n", arg.c_str());
            return kExitUsage;
        }
    }
    // Only the default sample is checked for existence here, to give advice on how to make it. A
    // recording named by the user goes straight to Player, whose exception describes the problem.
    if (!haveInput) {
        options.input = PAMRIX_VIEWER_SAMPLE;
        std::error_code ec;
        // The error_code overload does not throw on a file system error but returns false, which
        // matters because this code stands outside the try block. A path that cannot be examined
        // is thus reported as not existing.
        if (options.input.empty() || !std::filesystem::exists(options.input, ec)) {
            std::fprintf(stderr,
                         "pamrix-viewer: no INPUT given and the sample recording %s does not exist; make it with "
                         "scripts/run_sample.sh (or pamrix-make-sample) or give a recording\n",
                         options.input.empty() ? "(none configured)" : options.input.c_str());
            return kExitBadInput;
        }
    }
    std::error_code ec;
    // Checked before anything opens, so that a wrong folder shows up at the start and not at the
    // first screenshot. A folder that cannot be examined counts as not being one.
    if (!std::filesystem::is_directory(options.screenshotDir, ec)) {
        std::fprintf(stderr, "pamrix-viewer: --screenshot-dir %s is not a folder\n", options.screenshotDir.c_str());
        return kExitUsage;
    }

    // The reader's exceptions say what went wrong; FFmpeg's own log lines
    // would only add noise to the one message.
    av_log_set_level(AV_LOG_FATAL);
    uint32_t logLevel = 0;
    // Set up before the player and the app are built, so that messages from their construction can
    // be logged too.
    if (pamrix_cli::logLevelOfVerbosity(verbosity, logLevel)) pamrix_cli::logToStderr("pamrix-viewer", logLevel);
    try {
        // The player comes first because the layout may have to come from its stream info. It is
        // also declared before the app that receives it, so it is destroyed after the app.
        Player player(options.input);
        // A layout given on the command line wins over the recording's tag.
        std::string layout = options.layout.empty() ? player.info().layoutTag : options.layout;
        if (layout.empty()) {
            std::fprintf(stderr,
                         "pamrix-viewer: %s has no layout info string (container tag pamrix_layout); give one "
                         "with --layout\n",
                         options.input.c_str());
            return kExitBadLayout;
        }
        ViewerApp app(options, player, layout);
        app.run();
    } catch (const pamrix_media::MediaError& e) {
        std::fprintf(stderr, "pamrix-viewer: %s\n", e.what());
        const auto kind = e.kind();
        // Player reports a file without a decodable frame as Codec, so that case gives 4; kinds
        // other than these two give 3.
        return kind == pamrix_media::MediaErrorKind::NoVideo || kind == pamrix_media::MediaErrorKind::Codec
                   ? kExitNoVideo
                   : kExitBadInput;
    } catch (const BadInputError& e) {
        std::fprintf(stderr, "pamrix-viewer: %s\n", e.what());
        return kExitBadLayout;
    } catch (const NoDisplayError& e) {
        std::fprintf(stderr, "pamrix-viewer: %s\n", e.what());
        return kExitNoDisplay;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pamrix-viewer: %s\n", e.what());
        return kExitFailure;
    }
    return kExitOk;
}
