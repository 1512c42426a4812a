/*
 * Turns the command line into an Options value, or throws UsageError at the first thing it cannot
 * accept. parseOptions walks the arguments once, hands each --view text to parseView, which hands
 * a tour to parseTour, and afterwards checks how the options fit together. Angles are given in
 * degrees and become radians as they are parsed, so the pose code works in radians. tourPoseAt
 * finds the pose between two key poses for a given time; it relies on the non-empty list with
 * increasing times that parseTour ensures, and on keyOffsets to keep the pan inside a picture that
 * does not go all round.
 */
#include "dewarp/options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <sstream>

namespace pamrix_dewarp {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

// libx264's presets, fastest first.
const char* const kPresets[] = {"ultrafast", "superfast", "veryfast", "faster",   "fast",
                                "medium",    "slow",      "slower",   "veryslow", "placebo"};

std::string presetList() {
    std::string list;
    const size_t n = std::size(kPresets);
    for (size_t i = 0; i < n; ++i) list += std::string(i == 0 ? "" : i + 1 == n ? " or " : ", ") + kPresets[i];
    return list;
}

// Every message reads "WHAT: [NAME ]DETAIL", WHAT naming the option as given
// and NAME the part of its value that is wrong.
std::string prefix(const std::string& what, const std::string& name) {
    // The name brings its own trailing space, so a message without one has no double space after
    // the colon.
    return what + ": " + (name.empty() ? "" : name + " ");
}

// Accepts what strtod accepts, exponents included, as long as it uses up the whole text: "12px"
// stops at the p and is refused. The words inf and nan also parse, so the isfinite test is needed
// to keep them out of later arithmetic and comparisons.
double number(const std::string& text, const std::string& what, const std::string& name = "") {
    if (text.empty()) throw UsageError(prefix(what, name) + "needs a number");
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so a value left by an
    // earlier call would make a good number look out of range.
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || errno == ERANGE || !std::isfinite(value)) {
        throw UsageError(prefix(what, name) + "\"" + text + "\" is not a number");
    }
    return value;
}

// Goes through number(), so "1e3" counts as 1000 while "2.5" fails the floor test. Both limits are
// inclusive and are checked while the value is still a double, since casting one that does not fit
// an int would be undefined.
int integer(const std::string& text, const std::string& what, int low, int high) {
    const double value = number(text, what);
    if (value != std::floor(value) || value < low || value > high) {
        throw UsageError(what + ": \"" + text + "\" is not a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high));
    }
    return static_cast<int>(value);
}

// Splits at the first x, so "1280x720" gives 1280 and 720, and a second x ends up in the height
// text, where it is refused as a number. Each side must be from 2 to 16384. The width is stored
// before the height is parsed, so after a throw the two outputs may be half updated.
void size(const std::string& text, const std::string& what, int& width, int& height) {
    const size_t x = text.find('x');
    if (x == std::string::npos) throw UsageError(what + ": \"" + text + "\" is not WIDTHxHEIGHT");
    width = integer(text.substr(0, x), what, 2, 16384);
    height = integer(text.substr(x + 1), what, 2, 16384);
    // 4:2:0 video stores one chroma sample for each 2 x 2 block of pixels, which needs even sides.
    if (width % 2 != 0 || height % 2 != 0) {
        throw UsageError(what + ": " + text +
                         " has an odd side (the video is encoded as 4:2:0, both sides must be even)");
    }
}

// Takes the six hex digits with or without a leading #, in either case, and returns them as one
// number with red in the highest of the three bytes: "#FF8000" becomes 0xFF8000.
uint32_t colour(const std::string& text, const std::string& what) {
    std::string hex = text;
    if (!hex.empty() && hex[0] == '#') hex.erase(0, 1);
    // The length and digit tests come before stoul, which would otherwise accept a sign, leading
    // spaces or a shorter number, or throw an exception that is not a UsageError.
    if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        throw UsageError(what + ": \"" + text + "\" is not a colour RRGGBB");
    }
    return static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
}

// The conversion is done in double and rounded to float once at the end. Angles are not limited or
// wrapped here: 270 and -90 degrees are both accepted and stay different values.
float radians(const std::string& text, const std::string& what, const std::string& name = "") {
    return static_cast<float>(number(text, what, name) * kPi / 180.0);
}

float zoomValue(const std::string& text, const std::string& what, const std::string& name) {
    const double z = number(text, what, name);
    if (z < 0.0 || z > 1.0) throw UsageError(prefix(what, name) + text + " is outside 0 to 1");
    return static_cast<float>(z);
}

// Empty parts are kept, so that a missing field is reported where it is missing rather than
// shifting the ones after it. An empty text gives no parts at all, which parseView and parseTour
// both check for.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    // getline does not report an empty part after a final separator. With this line "0:270:-20:"
    // has four fields, and the message says that the zoom needs a number instead of calling the
    // whole key malformed.
    if (!text.empty() && text.back() == separator) parts.emplace_back();
    return parts;
}

// TIME:PAN:TILT:ZOOM/TIME:PAN:TILT:ZOOM/...
std::vector<Pose> parseTour(const std::string& text, const std::string& what) {
    // The keys come out in strictly increasing time order with at least one entry, which
    // tourPoseAt needs. Messages count the keys from 1, hence the size plus one below.
    std::vector<Pose> keys;
    for (const std::string& key : split(text, '/')) {
        const std::vector<std::string> f = split(key, ':');
        if (f.size() != 4) throw UsageError(what + ": tour key \"" + key + "\" is not TIME:PAN:TILT:ZOOM");
        Pose p;
        const std::string name = "tour key " + std::to_string(keys.size() + 1);
        p.seconds = number(f[0], what, name + " time");
        if (p.seconds < 0) throw UsageError(what + ": tour time " + f[0] + " is negative");
        p.pan = radians(f[1], what, name + " pan");
        p.tilt = radians(f[2], what, name + " tilt");
        p.zoom = zoomValue(f[3], what, name + " zoom");
        // Equal times are refused as well as falling ones, because tourPoseAt divides by the time
        // between neighbouring keys.
        if (!keys.empty() && p.seconds <= keys.back().seconds) {
            throw UsageError(what + ": tour times must increase (" + f[0] + " after " +
                             std::to_string(keys.back().seconds) + ")");
        }
        keys.push_back(p);
    }
    if (keys.empty()) throw UsageError(what + ": the tour has no key poses");
    return keys;
}

// The first item is the kind and the rest are KEY=VALUE in any order. As the kind is known before
// the loop, keys that do not suit it can be refused on the spot; rules that involve several keys
// wait until the loop is over. The text as given is kept in the view and opens each message.
ViewSpec parseView(const std::string& text) {
    const std::string what = "--view " + text;
    ViewSpec view;
    view.text = text;
    const std::vector<std::string> items = split(text, ',');
    const std::string kind = items.empty() ? "" : items[0];
    if (kind == "immersive") {
        view.kind = ViewKind::Immersive;
    } else if (kind == "mercator") {
        view.kind = ViewKind::Mercator;
    } else if (kind == "270") {
        view.kind = ViewKind::Optimized270;
    } else {
        throw UsageError(what + ": unknown view kind \"" + kind + "\" (immersive, mercator or 270)");
    }
    Pose pose;
    // Tells a pose that was asked for from the default one: pan=0 sets the view's pose, while
    // giving no pan, tilt or zoom leaves it unset.
    bool posed = false;
    std::vector<std::string> given;
    for (size_t i = 1; i < items.size(); ++i) {
        // Only the first = divides key and value, so a file name in out= may hold further ones. It
        // cannot hold a comma, which has already split the items.
        const size_t eq = items[i].find('=');
        if (eq == std::string::npos) throw UsageError(what + ": \"" + items[i] + "\" is not KEY=VALUE");
        const std::string key = items[i].substr(0, eq), value = items[i].substr(eq + 1);
        if (std::find(given.begin(), given.end(), key) != given.end()) {
            throw UsageError(what + ": " + key + " is given twice");
        }
        given.push_back(key);
        if (key == "size") {
            size(value, what, view.width, view.height);
        } else if (key == "pan") {
            // Pan is not limited to immersive views, since it also centres a Mercator view; the
            // 270 view is turned away after the loop.
            pose.pan = radians(value, what, "pan");
            posed = true;
        } else if (key == "tilt" || key == "zoom") {
            if (view.kind != ViewKind::Immersive)
                throw UsageError(what + ": " + key + " applies to immersive views only");
            (key == "tilt" ? pose.tilt : pose.zoom) =
                key == "tilt" ? radians(value, what, "tilt") : zoomValue(value, what, "zoom");
            posed = true;
        } else if (key == "tour") {
            if (view.kind != ViewKind::Immersive) throw UsageError(what + ": a tour applies to immersive views only");
            view.tour = parseTour(value, what);
        } else if (key == "letterbox") {
            view.letterbox = colour(value, what);
        } else if (key == "out") {
            // An empty output name is how a view without out= is recognised later, so an explicit
            // empty name must not get through.
            if (value.empty()) throw UsageError(what + ": out= needs a file name");
            view.output = value;
        } else {
            throw UsageError(what + ": unknown key \"" + key + "\" (size, pan, tilt, zoom, tour, letterbox, out)");
        }
    }
    if (view.kind == ViewKind::Optimized270 && posed) throw UsageError(what + ": the 270 view cannot be steered");
    // A pose is fixed and a tour changes with time, so a view takes one of them. Only the tour's
    // own keys carry a tilt and zoom for it.
    if (posed && !view.tour.empty()) throw UsageError(what + ": give either a pose or a tour, not both");
    if (posed) view.pose = pose;
    return view;
}

} // namespace

// The distance from the range's start going up to the pan, from 0 to a full turn. It does not say
// whether the pan is inside: callers compare the result with the width. For a start of 350 degrees
// and a pan of 10, fmod gives -340 and the added turn makes it 20.
double panInRange(const PanRange& range, double pan) {
    const double offset = std::fmod(pan - range.start, kTwoPi);
    return offset < 0.0 ? offset + kTwoPi : offset;
}

namespace {

// Where each key's pan lies in the picture's range (its distance from the
// start). A key outside the range is taken at the edge that the way from
// the key before it reaches first, the shorter way round (the first key at
// its nearer edge), so that a tour into the part the camera does not see
// stops at the edge it came to.
std::vector<double> keyOffsets(const std::vector<Pose>& keys, const PanRange& range) {
    // Gets one entry per key in the same order, since tourPoseAt uses the same index for both
    // lists. Each entry lies from 0 to the range's width.
    std::vector<double> offsets;
    for (const Pose& key : keys) {
        const double offset = panInRange(range, key.pan);
        if (offset <= range.width) {
            offsets.push_back(offset);
            continue;
        }
        const double before = offsets.empty() ? range.width / 2.0 : offsets.back();
        // Going up from `before` reaches the end edge, going down the start.
        const double up = offset - before, down = before + kTwoPi - offset;
        // The first key has no way leading to it, so its distances to the two edges are compared
        // instead: with a width of 180 degrees, an offset of 200 is 20 past the end and 160 short
        // of the start, and takes the end.
        const bool towardEnd = offsets.empty() ? offset - range.width < kTwoPi - offset : up <= down;
        offsets.push_back(towardEnd ? range.width : 0.0);
    }
    return offsets;
}

} // namespace

// The keys must not be empty and their times must increase. Before the first and after the last
// key the pose is held, and carries that key's own time; in between it is interpolated linearly
// and carries the time asked for.
Pose tourPoseAt(const std::vector<Pose>& keys, double seconds, const std::optional<PanRange>& picture) {
    // The small tolerance lets a full circle whose width was rounded slightly below two pi count
    // as one. Such a picture has no edges to stop at, so no offsets are made for it.
    const bool around = !picture || picture->width >= kTwoPi - 1e-4;
    const std::vector<double> offsets = around ? std::vector<double>() : keyOffsets(keys, *picture);
    // A key held: as given where the picture has it, else at its edge.
    const auto held = [&](size_t k) {
        Pose p = keys[k];
        // The pan is replaced only when it lies outside the picture, so a key inside keeps the
        // exact value given. The offset is then 0 or the width, and adding a turn before fmod
        // brings a slightly negative start back into the positive range.
        if (!around && panInRange(*picture, keys[k].pan) > picture->width) {
            p.pan = static_cast<float>(std::fmod(picture->start + offsets[k] + kTwoPi, kTwoPi));
        }
        return p;
    };
    if (seconds <= keys.front().seconds) return held(0);
    // With a single key the first and last are the same, so these two tests settle each ordinary
    // time and the search below, which starts at the second key, is not reached.
    if (seconds >= keys.back().seconds) return held(keys.size() - 1);
    // Finds the first key that is not before the time. The search ends inside the list because the
    // last key is known to be later.
    size_t i = 1;
    while (keys[i].seconds < seconds) ++i;
    const Pose& a = keys[i - 1];
    const Pose& b = keys[i];
    // The share of the way from a to b, above 0 and at most 1; the divisor is positive because the
    // times increase.
    const double t = (seconds - a.seconds) / (b.seconds - a.seconds);
    double from = a.pan, dPan = 0.0;
    if (around) {
        // The difference is brought into half a turn either way, which picks the shorter
        // direction. From 350 to 10 degrees it is -340, below -180, so it becomes 20 and the view
        // turns up through north instead of back round the circle.
        dPan = std::fmod(static_cast<double>(b.pan) - a.pan, kTwoPi);
        if (dPan > kPi) dPan -= kTwoPi;
        if (dPan < -kPi) dPan += kTwoPi;
    } else {
        // Inside the range the way between two pans is the one that does not
        // leave it.
        from = picture->start + offsets[i - 1];
        // For a picture from 0 to 270 degrees, keys at 10 and 260 give a turn of 250 degrees
        // upward, although the way through the part not seen would be 110.
        dPan = offsets[i] - offsets[i - 1];
    }
    Pose p;
    p.seconds = seconds;
    // fmod keeps the sign of its first operand, so one call could leave a negative pan. The added
    // turn and second fmod fix that: -10 degrees becomes 350, and 370 becomes 10.
    p.pan = static_cast<float>(std::fmod(std::fmod(from + t * dPan, kTwoPi) + kTwoPi, kTwoPi));
    // Tilt and zoom do not wrap round, so plain interpolation is enough: halfway between zooms 0.2
    // and 0.4 it gives 0.3.
    p.tilt = static_cast<float>(a.tilt + t * (b.tilt - a.tilt));
    p.zoom = static_cast<float>(a.zoom + t * (b.zoom - a.zoom));
    return p;
}

// The first pass takes the arguments from left to right and checks each value by itself; the rules
// between options come after it, so their order on the command line does not matter. A repeated
// --view adds a view and a second -o is an error, while for other options that take a value the
// last one counts.
Options parseOptions(int argc, char** argv) {
    Options o;
    // The cell size alone cannot show whether the user gave it, which the check for --tile needs
    // to know.
    bool tileSizeGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and moves the loop past it, so it must be called exactly once
        // per option. The argument is taken even when it starts with a dash, which lets
        // --camera-tilt -5 work.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "-h" || arg == "--help") {
            o.help = true;
        } else if (arg == "--version") {
            o.version = true;
        } else if (arg == "-o" || arg == "--output") {
            if (!o.output.empty()) throw UsageError("-o is given twice");
            o.output = value();
            if (o.output.empty()) throw UsageError("-o needs a file name");
        } else if (arg == "--view") {
            o.views.push_back(parseView(value()));
        } else if (arg == "--tile") {
            const std::string t = value();
            if (t == "2x2") {
                o.tiling = Tiling::Grid2x2;
            } else if (t == "1+3") {
                o.tiling = Tiling::OnePlusThree;
            } else {
                throw UsageError("--tile " + t + ": use 2x2 or 1+3");
            }
        } else if (arg == "--tile-size") {
            size(value(), arg, o.cellWidth, o.cellHeight);
            tileSizeGiven = true;
        } else if (arg == "--layout") {
            o.layout = value();
            if (o.layout.empty()) throw UsageError("--layout needs a layout info string");
        } else if (arg == "--metadata") {
            o.metadataPath = value();
            if (o.metadataPath.empty()) throw UsageError("--metadata needs a file name");
        } else if (arg == "--keep-metadata") {
            o.keepMetadata = true;
        } else if (arg == "--pose-log") {
            o.poseLogPath = value();
            if (o.poseLogPath.empty()) throw UsageError("--pose-log needs a file name");
        } else if (arg == "--start") {
            o.startSeconds = number(value(), arg);
            if (o.startSeconds < 0.0) throw UsageError("--start: the time must not be negative");
        } else if (arg == "--duration") {
            o.durationSeconds = number(value(), arg);
            if (!(*o.durationSeconds > 0.0)) throw UsageError("--duration: the length must be positive");
        } else if (arg == "--letterbox") {
            o.letterbox = colour(value(), arg);
        } else if (arg == "--bgra") {
            o.bgra = true;
        } else if (arg == "--color-matrix") {
            const std::string v = value();
            if (!pamrix_cli::parseColorMatrix(v, o.color))
                throw UsageError("--color-matrix " + v + ": use auto, bt601, bt709, bt2020 or smpte240m");
        } else if (arg == "--color-range") {
            const std::string v = value();
            if (!pamrix_cli::parseColorRange(v, o.color))
                throw UsageError("--color-range " + v + ": use auto, limited or full");
        } else if (arg == "--non-orvana") {
            o.nonOrvana = true;
        } else if (arg == "--corridor-correction") {
            o.corridorCorrection = true;
        } else if (arg == "--tilt-correction") {
            o.tiltCorrection = true;
        } else if (arg == "--corridor-mode") {
            const std::string v = value();
            if (v != "on" && v != "off") throw UsageError("--corridor-mode " + v + ": use on or off");
            o.corridorOverride = v == "on";
        } else if (arg == "--camera-tilt") {
            o.tiltOverride = radians(value(), arg);
        } else if (arg == "--encoder") {
            o.encoder = value();
            if (o.encoder != "libx264" && o.encoder != "libx265" && o.encoder != "mpeg4")
                throw UsageError("--encoder " + o.encoder + ": use libx264, libx265 or mpeg4");
        } else if (arg == "--crf") {
            o.quality = integer(value(), arg, 0, 51);
        } else if (arg == "--preset") {
            o.preset = value();
            if (std::find(std::begin(kPresets), std::end(kPresets), o.preset) == std::end(kPresets)) {
                throw UsageError("--preset " + o.preset + ": use " + presetList());
            }
        } else if (arg == "--frames") {
            // The lower limit is 1 because the run treats a frame limit of 0 as no limit.
            o.maxFrames = integer(value(), arg, 1, 1000000000);
        } else if (arg == "--null") {
            o.discard = true;
        } else if (arg == "-q" || arg == "--quiet") {
            o.quiet = true;
        } else if (arg == "-v" || arg == "--verbose") {
            // Each -v adds one, so giving it twice has the same effect as -vv.
            ++o.verbosity;
        } else if (arg == "-vv") {
            o.verbosity += 2;
        } else if (!arg.empty() && arg[0] == '-') {
            // Known options have been handled above, so whatever still starts with a dash is an
            // error, a lone dash included. An input file with such a name has to be given with a
            // path, as in ./-a.mp4.
            throw UsageError("unknown option " + arg + " (see --help)");
        } else if (o.input.empty()) {
            o.input = arg;
        } else {
            throw UsageError("more than one input: " + o.input + " and " + arg);
        }
    }
    // Returns before the checks between options, so that --help works without an input or output.
    // A malformed option elsewhere on the line has still thrown by now.
    if (o.help || o.version) return o;
    if (o.input.empty()) throw UsageError("no input file (see --help)");
    // The default view goes through parseView like a given one and has no out=, so it needs -o.
    if (o.views.empty()) o.views.push_back(parseView("immersive"));
    // Views without their own file share the -o output. The two checks below demand -o when there
    // is such a view and refuse it when there is none, so no view lacks a destination and no
    // output stays without a picture.
    const bool anyToMain =
        std::any_of(o.views.begin(), o.views.end(), [](const ViewSpec& v) { return v.output.empty(); });
    if (anyToMain && o.output.empty()) throw UsageError("no output: give -o OUTPUT or out= for every view");
    if (!anyToMain && !o.output.empty())
        throw UsageError("-o " + o.output + " gets no view: every view has its own out=");
    // From here on, options that would have no effect, or that the chosen encoder cannot honour,
    // are errors rather than being silently ignored.
    if (tileSizeGiven && o.tiling == Tiling::None) throw UsageError("--tile-size needs --tile");
    if (o.corridorOverride && !o.corridorCorrection) {
        throw UsageError("--corridor-mode has no effect without --corridor-correction");
    }
    if (o.tiltOverride && !o.tiltCorrection) throw UsageError("--camera-tilt has no effect without --tilt-correction");
    if (o.keepMetadata && o.encoder == "mpeg4")
        throw UsageError("--keep-metadata needs H.264 or H.265 output, not mpeg4");
    return o;
}

// Only the program name is filled in, in the usage line and in the example. Defaults, limits and
// lists of names are plain text here, the presets included, so a change to the parser or to
// kPresets has to be repeated in this text by hand.
std::string helpText(const char* program) {
    std::string p = program;
    return "usage: " + p +
           " INPUT [options] -o OUTPUT\n"
           "Turns a recording of a multi-sensor panoramic camera into dewarped video. INPUT is any file FFmpeg\n"
           "can read (H.264 or H.265 elementary stream, MP4, MKV, ...). OUTPUT is an MP4 (.mp4) or Matroska\n"
           "(.mkv) file (H.264 through libx264, else MPEG-4 Visual, or H.265 through libx265), or numbered PNG\n"
           "files when the name holds %d (input frame numbers, from 0 at the first frame, e.g.\n"
           "frames/view_%04d.png). Each video file carries the tag pamrix_views: its views as given to --view,\n"
           "without out=.\n"
           "\n"
           "Views (any number; the default is one immersive view):\n"
           "  --view KIND[,KEY=VALUE...]   KIND: immersive, mercator or 270. Keys:\n"
           "        size=WIDTHxHEIGHT     picture size, both even (default 1280x720 immersive, 1600x600 panoramas,\n"
           "                              or the tile size)\n"
           "        pan=DEG,tilt=DEG      direction of an immersive view (pan also centres a full-circle Mercator)\n"
           "        zoom=Z                immersive zoom from 0 (widest allowed) to 1 (narrowest)\n"
           "        tour=T:PAN:TILT:ZOOM/T:PAN:TILT:ZOOM/...\n"
           "                              immersive key poses at input times T (seconds), interpolated per frame\n"
           "                              (pan the shorter way round, or the way that stays inside the picture\n"
           "                              where the camera does not see all round; a key pose outside the\n"
           "                              picture is warned about and taken at the picture's edge), held before\n"
           "                              the first and after the last\n"
           "        letterbox=RRGGBB      colour where the view has no picture (default --letterbox)\n"
           "        out=FILE              this view's own output instead of -o\n"
           "  -o, --output FILE           output of the views without out=\n"
           "  --tile 2x2|1+3              several views in one output picture: a 2 x 2 grid of cells, or one view\n"
           "                              across the top (3 cells wide, 2 high) over three cells\n"
           "  --tile-size WIDTHxHEIGHT    cell size of the tiling (default 640x360)\n"
           "  --letterbox RRGGBB          letterbox colour of all views (default 000000)\n"
           "\n"
           "Camera:\n"
           "  --layout STRING             the camera's layout info string (default: the container tag pamrix_layout)\n"
           "  --corridor-correction       correct a camera mounted on its side (corridor mode)\n"
           "  --corridor-mode on|off      ... replacing the mode that the layout reports\n"
           "  --tilt-correction           correct the camera's tilt\n"
           "  --camera-tilt DEG           ... replacing the tilt that the layout reports\n"
           "  --non-orvana                a camera of another make: the picture's extent comes from the layout\n"
           "                              rather than from the picture's edges, and immersive views ignore pan and\n"
           "                              tilt (they look at the middle of the picture and take only the zoom)\n"
           "  --bgra                      hand frames to the library as BGRA instead of I420\n"
           "  --color-matrix auto|bt601|bt709|bt2020|smpte240m\n"
           "                              YCbCr matrix of the input (default auto: what each frame signals)\n"
           "  --color-range auto|limited|full\n"
           "                              range of the input (default auto: what each frame signals); a stream\n"
           "                              that signals nothing is BT.601 limited range\n"
           "\n"
           "Output and run:\n"
           "  --metadata FILE.jsonl       one JSON object per camera metadata record: frame, pts (seconds),\n"
           "                              tag1491 (text; tag1491_base64 when not UTF-8), tag1490_hex\n"
           "  --pose-log FILE.jsonl       one JSON object per output frame and view: frame (from 0 in the output),\n"
           "                              view (index), input_frame, pts, kind, width, height, and pan, tilt\n"
           "                              (radians), zoom (relative) and zoom_abs as rendered, after the view's\n"
           "                              data bounds and PTZ limits\n"
           "  --start T                   begin at the input frame at time T (seconds from the first frame); the\n"
           "                              reader seeks to the keyframe before it and decodes from there\n"
           "  --duration D                end before the input frame at time T + D (seconds)\n"
           "  --keep-metadata             the camera's metadata SEI units of every frame also in the video outputs\n"
           "                              (H.264 or H.265 output; carried over between the two codecs)\n"
           "  --encoder libx264|libx265|mpeg4\n"
           "                              video encoder (default libx264 where present)\n"
           "  --crf N                     quality, 0 best to 51 (default 18)\n"
           "  --preset NAME               libx264 or libx265 preset: ultrafast, superfast, veryfast (default),\n"
           "                              faster, fast, medium, slow, slower, veryslow or placebo\n"
           "  --frames N                  stop after N frames\n"
           "  --null                      render and encode every output as usual but write no output file (to\n"
           "                              measure a run, like ffmpeg's -f null); the names still say which views\n"
           "                              share an output and must have their usual form\n"
           "  -q, --quiet                 no progress bar or summary\n"
           "  -v, --verbose               the library's log and FFmpeg's own log lines on stderr (info messages;\n"
           "                              twice: also debug)\n"
           "  --version                   the versions of the header and of the loaded library\n"
           "  -h, --help                  this text\n"
           "\n"
           "Example:\n"
           "  " +
           p +
           " courtyard.mp4 --view immersive,tour=0:270:-20:0.2/5:0:-35:0.4 -o tour.mp4 \\\n"
           "      --view mercator,out=mercator.mp4 --metadata meta.jsonl\n"
           "\n"
           "Files are written under a temporary name and renamed when complete; after a failure nothing is left.\n"
           "Ctrl-C stops the run: what was done so far is kept as complete, playable files.\n"
           "\n"
           "Exit codes:\n"
           "  0    done\n"
           "  1    the library, OpenGL or the encoder failed during the run\n"
           "  2    unknown, malformed or contradictory options\n"
           "  3    the input is missing, unreadable or not a media file\n"
           "  4    the input has no video stream, or its codec cannot be decoded\n"
           "  5    no layout info string, or the library rejects it (or it with the video's size)\n"
           "  6    an output file cannot be written\n"
           "  130  stopped by Ctrl-C (the outputs hold the frames done so far)\n";
}

} // namespace pamrix_dewarp
