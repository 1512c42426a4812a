// The sample recording: the courtyard scene filmed by the sample camera, a
// ball rolling round the paving, encoded as H.264 (or H.265) with the
// camera's metadata in every access unit and the layout info string in the
// container.
//
//   pamrix-make-sample [--seconds S] [--fps N] [--size WIDTHxHEIGHT] [--samples N] [--codec h264|h265]
//                      [--ball-track FILE.jsonl] OUTPUT.mp4|.mkv|.h264|.h265
//
// Every frame carries one SEI user-data unit of the camera with the records
// 1491 (text: "courtyard frame=N time=...") and 1490 (two bytes 00 01, the
// frame counter as 32-bit and the time stamp in microseconds since the Unix
// epoch as 64-bit big-endian numbers), and a record of another tag that
// readers skip. The file is written under a temporary name and renamed when
// complete. --ball-track writes where the ball is in every frame: the
// direction of its centre and the mosaic position and facet that show it.
#include "common/camera_sei.h"
#include "media/video_writer.h"
#include "scene/camera.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace {

using namespace pamrix_sample;
namespace media = pamrix_media;

// The recording starts at 2026-06-01 12:00:00 UTC.
constexpr int64_t kStartMicros = 1780315200LL * 1000000LL;

void appendBe(media::Bytes& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::string isoTime(int64_t micros) {
    const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>((micros / 1000) % 1000));
    return text;
}

media::Bytes metadataUnit(int64_t frame, int64_t micros, bool damaged, pamrix_common::SeiNalHeader header) {
    std::vector<pamrix_common::MetadataRecord> records(3);
    const std::string text = "courtyard frame=" + std::to_string(frame) + " time=" + isoTime(micros);
    records[0] = {pamrix_common::kTagText, media::Bytes(text.begin(), text.end())};
    records[1].tag = pamrix_common::kTagBinary;
    records[1].value = {0x00, 0x01};
    appendBe(records[1].value, static_cast<uint64_t>(frame), 4);
    appendBe(records[1].value, static_cast<uint64_t>(micros), 8);
    records[2] = {42, media::Bytes(6, 0x00)}; // a tag readers do not use
    media::Bytes unit = pamrix_common::cameraSeiUnit(records, header);
    // A damaged unit: the marker after the UUID no longer reads "ZLVO" (the
    // payload starts after the NAL unit header, the payload type and one or
    // two size bytes).
    const size_t payloadType = pamrix_common::nalHeaderBytes(header).size();
    if (damaged) unit[unit[payloadType + 1] == 0xFF ? payloadType + 3 + 16 : payloadType + 2 + 16 + 3] = 'X';
    return unit;
}

// One line of the ball track: frame number, time, the direction of the
// ball's centre (pan round the vertical from +Z toward +X, tilt up from the
// horizon, radians), its mosaic position in pixel units (pixel (i, j)
// covers [i, i + 1) x [j, j + 1)) with the facet type (null when no facet
// shows it), and the centroid and count of the mosaic pixels that show the
// ball (the centroid null when there are none).
std::string ballTrackLine(int frame, double seconds, const std::vector<Facet>& facets, int width, int height) {
    const Ball ball = ballAt(seconds);
    const Vec3& c = ball.centre;
    const double pan = std::atan2(c.x, c.z), tilt = std::atan2(c.y, std::hypot(c.x, c.z));
    const double distance = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
    MosaicPoint point;
    char text[480];
    int n = std::snprintf(text, sizeof text,
                          "{\"frame\": %d, \"time\": %.6f, \"pan\": %.7f, \"tilt\": %.7f, \"angular_radius\": %.7f, ",
                          frame, seconds, pan, tilt, std::asin(ball.radius / distance));
    if (mosaicPointOf(facets, width, height, c, point)) {
        n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "\"mosaic\": [%.4f, %.4f], \"facet\": %d, ",
                           point.x, point.y, point.facetType);
    } else {
        n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "\"mosaic\": null, \"facet\": null, ");
    }
    double cx = 0.0, cy = 0.0;
    const int count = ballPixelCentroid(facets, width, height, ball, cx, cy);
    if (count > 0) {
        std::snprintf(text + n, sizeof text - static_cast<size_t>(n),
                      "\"colour_centroid\": [%.4f, %.4f], \"colour_pixels\": %d}", cx, cy, count);
    } else {
        std::snprintf(text + n, sizeof text - static_cast<size_t>(n),
                      "\"colour_centroid\": null, \"colour_pixels\": 0}");
    }
    return text;
}

int usage(const char* program, int code) {
    std::fprintf(code == 0 ? stdout : stderr,
                 "usage: %s [options] OUTPUT\n"
                 "Renders the sample camera's recording of the courtyard (a ball rolling round the paving) and\n"
                 "writes it as H.264 video with the camera's metadata in every frame and the layout info string\n"
                 "in the container tag pamrix_layout. The extension of OUTPUT (.mp4, .mkv; .h264 or .h265 for an\n"
                 "elementary stream) picks the container.\n"
                 "  --codec h264|h265     H.264 through libx264 (default) or H.265 through libx265, the metadata\n"
                 "                        in prefix SEI units\n"
                 "  --seconds S           length (default 6)\n"
                 "  --fps N               frame rate (default 15)\n"
                 "  --size WIDTHxHEIGHT   mosaic size, both even (default 864x2680)\n"
                 "  --samples N           rays per pixel along each axis (default 3)\n"
                 "  --color bt709|full    encode and tag the frames BT.709 video range or BT.601 full range\n"
                 "                        (yuvj420p) instead of BT.601 video range; may be given twice\n"
                 "  --no-layout-tag       leave the layout tag out of the container\n"
                 "  --damage-metadata N   make the metadata unit of frame N malformed (for tests)\n"
                 "  --ball-track FILE     write the ball's direction and mosaic position per frame (JSON lines)\n"
                 "  --quiet               no progress lines\n"
                 "  --version             the version\n"
                 "Example: %s --seconds 2 --size 432x1340 short.mp4\n"
                 "Exit codes: 0 done, 1 failure, 2 bad arguments.\n",
                 program, program);
    return code;
}

} // namespace

int main(int argc, char** argv) {
    av_log_set_level(AV_LOG_ERROR);
    double seconds = 6.0;
    int fps = 15;
    int width = 864, height = 2680, samples = 3;
    bool quiet = false, layoutTag = true;
    int damagedFrame = -1;
    bool h265 = false;
    media::ColorSignal color{media::SignalledMatrix::Bt601, media::SignalledRange::Limited};
    YCbCrCoding coding;
    std::string output, trackPath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        try {
            if (arg == "-h" || arg == "--help") return usage(argv[0], 0);
            if (arg == "--version") {
                std::printf("pamrix-make-sample %s\n", PAMRIX_VERSION);
                return 0;
            }
            if (arg == "--quiet") {
                quiet = true;
            } else if (arg == "--no-layout-tag") {
                layoutTag = false;
            } else if (arg == "--codec" && hasValue) {
                const std::string codec = argv[++i];
                if (codec != "h264" && codec != "h265") return usage(argv[0], 2);
                h265 = codec == "h265";
            } else if (arg == "--color" && hasValue) {
                const std::string value = argv[++i];
                if (value == "bt709") {
                    color.matrix = media::SignalledMatrix::Bt709;
                    coding.kr = 0.2126;
                    coding.kb = 0.0722;
                } else if (value == "full") {
                    color.range = media::SignalledRange::Full;
                    coding.fullRange = true;
                } else {
                    return usage(argv[0], 2);
                }
            } else if (arg == "--damage-metadata" && hasValue) {
                damagedFrame = std::stoi(argv[++i]);
            } else if (arg == "--ball-track" && hasValue) {
                trackPath = argv[++i];
            } else if (arg == "--seconds" && hasValue) {
                seconds = std::stod(argv[++i]);
            } else if (arg == "--fps" && hasValue) {
                fps = std::stoi(argv[++i]);
            } else if (arg == "--samples" && hasValue) {
                samples = std::stoi(argv[++i]);
            } else if (arg == "--size" && hasValue) {
                const std::string size = argv[++i];
                const size_t x = size.find('x');
                if (x == std::string::npos) return usage(argv[0], 2);
                width = std::stoi(size.substr(0, x));
                height = std::stoi(size.substr(x + 1));
            } else if (!arg.empty() && arg[0] != '-' && output.empty()) {
                output = arg;
            } else {
                return usage(argv[0], 2);
            }
        } catch (const std::exception&) {
            return usage(argv[0], 2);
        }
    }
    if (output.empty() || seconds <= 0 || fps <= 0 || samples < 1 || width < 16 || height < 16 || width % 2 != 0 ||
        height % 2 != 0) {
        return usage(argv[0], 2);
    }

    const std::string partial = output + ".part";
    const std::string trackPartial = trackPath.empty() ? "" : trackPath + ".part";
    try {
        const std::vector<Facet> facets = parseLayout(kLayoutInfo);
        media::WriterOptions options;
        options.width = width;
        options.height = height;
        options.fpsNum = fps;
        options.quality = 16;
        options.preset = "veryfast";
        options.keyframeInterval = fps * 2;
        options.formatHint = output;
        options.encoder = h265 ? "libx265" : "";
        options.color = color;
        if (layoutTag) options.tags["pamrix_layout"] = kLayoutInfo;
        media::VideoWriter writer(partial, options);
        const pamrix_common::SeiNalHeader header =
            h265 ? pamrix_common::SeiNalHeader::H265Prefix : pamrix_common::SeiNalHeader::H264;
        std::ofstream track;
        if (!trackPath.empty()) {
            track.open(trackPartial, std::ios::trunc);
            if (!track) throw std::runtime_error("cannot write " + trackPath);
        }
        const int frames = static_cast<int>(seconds * fps + 0.5);
        // The courtyard stands still: render it once, then per frame only
        // where the ball and its shadow are.
        const RgbImage background = renderMosaic(facets, width, height, samples, nullptr);
        for (int n = 0; n < frames; ++n) {
            const double t = static_cast<double>(n) / fps;
            const Ball ball = ballAt(t);
            const I420Frame frame = toI420(renderMosaicOver(background, facets, samples, ball), coding);
            media::Bytes planes;
            planes.reserve(frame.y.size() + 2 * frame.cb.size());
            planes.insert(planes.end(), frame.y.begin(), frame.y.end());
            planes.insert(planes.end(), frame.cb.begin(), frame.cb.end());
            planes.insert(planes.end(), frame.cr.begin(), frame.cr.end());
            const int64_t micros = kStartMicros + static_cast<int64_t>(n) * 1000000LL / fps;
            writer.writeI420(planes.data(), {metadataUnit(n, micros, n == damagedFrame, header)});
            if (track.is_open()) track << ballTrackLine(n, t, facets, width, height) << '\n';
            if (!quiet && (n + 1) % fps == 0)
                std::fprintf(stderr, "pamrix-make-sample: %d / %d frames\n", n + 1, frames);
        }
        writer.finish();
        if (track.is_open()) {
            track.close();
            if (!track) throw std::runtime_error("cannot write " + trackPath);
            std::filesystem::rename(trackPartial, trackPath);
        }
        std::filesystem::rename(partial, output);
    } catch (const std::exception& e) {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        if (!trackPartial.empty()) std::filesystem::remove(trackPartial, ignored);
        std::fprintf(stderr, "pamrix-make-sample: %s\n", e.what());
        return 1;
    }
    if (!quiet) std::printf("%s\n", output.c_str());
    return 0;
}
