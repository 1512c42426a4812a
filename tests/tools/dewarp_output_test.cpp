// pamrix-dewarp on the short sample recordings: what it writes, compared
// with the recording's own metadata and with the library's read-back.
#include "media/png_file.h"
#include "media/video_writer.h"
#include "metadata/camera_records.h"
#include "pamrix/pamrix.h"
#include "tool_harness.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

namespace pamrix_tool_test {
namespace {

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

constexpr int kFrames = 30; // 2 s at 15 fps
constexpr int64_t kStartMicros = 1780315200LL * 1000000LL;

std::string pngFrame(const TempDir& dir, const std::string& stem, int frame) {
    return dir / (stem + "_" + std::to_string(frame) + ".png");
}

// The record line the recording's maker put into frame n, as the tool must
// report it, with the time stamp of an input whose container has
// microsecond or finer time stamps.
std::string expectedRecord(int n) {
    const int64_t micros = kStartMicros + static_cast<int64_t>(n) * 1000000LL / 15;
    const int millis = static_cast<int>((micros / 1000) % 1000);
    char line[256];
    std::snprintf(line, sizeof line,
                  "{\"frame\":%d,\"pts\":%.6f,\"tag1491\":\"courtyard frame=%d time=2026-06-01T12:00:%02d.%03dZ\","
                  "\"tag1490_hex\":\"%08x%016llx\"}",
                  n, n / 15.0, n, static_cast<int>(micros / 1000000 % 60), millis, n,
                  static_cast<unsigned long long>(micros));
    return line;
}

TEST(DewarpOutput, VideoHasEveryFrameAtTheInputRateInEachContainer) {
    struct Case {
        const char* input;
        const char* output;
        std::vector<std::string> extra;
        const char* codec;
    };
    const Case cases[] = {
        {"short.mp4", "out.mp4", {}, "h264"},
        {"short.mkv", "out.mkv", {}, "h264"},
        {"short.mp4", "out-mpeg4.mkv", {"--encoder", "mpeg4"}, "mpeg4"},
        {"short-h265.mkv", "out-h265.mp4", {"--encoder", "libx265"}, "hevc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " -> " + c.output);
        TempDir dir;
        std::vector<std::string> args = {recording(c.input), "--view", "immersive,size=320x180", "-o", dir / c.output};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const RunResult r = runDewarp(args);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("30 frames in"), std::string::npos) << r.output;
        pamrix_media::VideoReader out(dir / c.output);
        EXPECT_EQ(out.info().width, 320);
        EXPECT_EQ(out.info().height, 180);
        EXPECT_DOUBLE_EQ(out.info().framesPerSecond, 15.0);
        EXPECT_NEAR(out.info().durationSeconds, 2.0, 1e-3);
        EXPECT_EQ(out.info().codecName, c.codec);
        EXPECT_EQ(decodeAll(dir / c.output).size(), static_cast<size_t>(kFrames));
        EXPECT_EQ(dir.files(), std::vector<std::string>{c.output}) << "no temporary file is left";
    }
}

// Every frame's metadata unit, from MP4 (length-prefixed units), MKV and an
// elementary stream (start codes), in frame order; the H.265 recording of
// each gives the same file, record for record.
TEST(DewarpOutput, MetadataFileHoldsEveryRecordInOrder) {
    const std::pair<const char*, const char*> recordings[] = {
        {"short.mp4", "short-h265.mp4"}, {"short.mkv", "short-h265.mkv"}, {"short.h264", "short.h265"}};
    for (const auto& [input, h265Input] : recordings) {
        SCOPED_TRACE(input);
        TempDir dir;
        const auto metadataArgs = [&](const std::string& name, const std::string& jsonl) {
            std::vector<std::string> args = {
                recording(name), "--view",   "mercator,size=160x60", "-o", dir / (jsonl + ".mp4"),
                "--metadata",    dir / jsonl};
            if (name.find(".h26") != std::string::npos) {
                // An elementary stream has no container tags.
                pamrix_media::VideoReader tagged(recording("short.mp4"));
                args.insert(args.end(), {"--layout", tagged.info().layoutTag});
            }
            return args;
        };
        const RunResult r = runDewarp(metadataArgs(input, "meta.jsonl"));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("30 metadata records, 0 bad metadata packets"), std::string::npos) << r.output;
        const std::vector<std::string> lines = readLines(dir / "meta.jsonl");
        ASSERT_EQ(lines.size(), static_cast<size_t>(kFrames));
        // MKV keeps time stamps in milliseconds: compare the presentation
        // time to within that, everything else exactly.
        const auto withoutPts = [](const std::string& line, double& pts) {
            const size_t from = line.find("\"pts\":") + 6;
            const size_t to = line.find(',', from);
            pts = std::stod(line.substr(from, to - from));
            return line.substr(0, from) + line.substr(to);
        };
        for (int n = 0; n < kFrames; ++n) {
            double pts = 0.0, expectedPts = 0.0;
            EXPECT_EQ(withoutPts(lines[static_cast<size_t>(n)], pts), withoutPts(expectedRecord(n), expectedPts));
            EXPECT_NEAR(pts, expectedPts, 0.0005);
        }

        const RunResult h265 = runDewarp(metadataArgs(h265Input, "meta-h265.jsonl"));
        ASSERT_EQ(h265.exitCode, 0) << h265.output;
        EXPECT_NE(h265.output.find("30 metadata records, 0 bad metadata packets"), std::string::npos) << h265.output;
        EXPECT_EQ(readLines(dir / "meta-h265.jsonl"), lines);
    }
}

// --keep-metadata: the camera's units of every frame go into the output's
// stream, behind the output codec's NAL unit header; without it the output
// carries none.
TEST(DewarpOutput, KeptMetadataUnitsCarryTheRecordsIntoTheOutput) {
    struct Case {
        const char* input;
        std::vector<std::string> extra;
        pamrix_media::NalCodec codec;
        bool kept;
    };
    const Case cases[] = {
        {"short.mp4", {"--keep-metadata"}, pamrix_media::NalCodec::H264, true},
        {"short.mp4", {"--keep-metadata", "--encoder", "libx265"}, pamrix_media::NalCodec::H265, true},
        {"short-h265.mkv", {"--keep-metadata"}, pamrix_media::NalCodec::H264, true},
        {"short-h265.mkv", {"--keep-metadata", "--encoder", "libx265"}, pamrix_media::NalCodec::H265, true},
        {"short-h265.mkv", {"--encoder", "libx265"}, pamrix_media::NalCodec::H265, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.input << " " << c.extra.back());
        TempDir dir;
        std::vector<std::string> args = {recording(c.input), "--view", "immersive,size=160x96", "-o", dir / "o.mkv"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const RunResult r = runDewarp(args);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        pamrix_media::VideoReader out(dir / "o.mkv");
        EXPECT_EQ(out.info().nalCodec, c.codec);
        pamrix_tools::CameraRecordReader reader;
        std::vector<std::string> texts;
        for (const pamrix_media::DecodedFrame& frame : decodeAll(dir / "o.mkv")) {
            for (const pamrix_media::Bytes& unit : frame.seiUnits) {
                pamrix_tools::CameraRecord record;
                const pamrix_tools::SeiUnitKind kind = reader.read(c.codec, unit, record);
                EXPECT_NE(kind, pamrix_tools::SeiUnitKind::Bad);
                if (kind == pamrix_tools::SeiUnitKind::Record) texts.push_back(record.value1491);
            }
        }
        ASSERT_EQ(texts.size(), c.kept ? static_cast<size_t>(kFrames) : 0u);
        for (size_t n = 0; n < texts.size(); ++n) {
            const std::string line = expectedRecord(static_cast<int>(n));
            const size_t from = line.find("\"tag1491\":\"") + 11;
            EXPECT_EQ(texts[n], line.substr(from, line.find('"', from) - from));
        }
    }
}

// The summary line counts frames in words that agree with the count.
TEST(DewarpOutput, SummaryCountsTheFrames) {
    for (const auto& [frames, words] : {std::pair<const char*, const char*>{"1", "1 frame in"}, {"2", "2 frames in"}}) {
        TempDir dir;
        const RunResult r = runDewarp(
            {recording("short.mp4"), "--view", "mercator,size=160x60", "--frames", frames, "-o", dir / "o.mp4"});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.output.rfind(std::string("pamrix-dewarp: ") + words, 0), 0u) << r.output;
    }
}

// --null runs every stage (the pose log shows each view of each frame) and
// writes no output, in a folder that holds nothing else and in one that does
// not exist; a name of the wrong form is still refused.
TEST(DewarpOutput, NullOutputRunsEveryStageAndWritesNothing) {
    TempDir dir;
    for (const std::string& folder : {dir.path(), dir / "missing"}) {
        SCOPED_TRACE(folder);
        const RunResult r = runDewarp({recording("short.mp4"), "--null", "--frames", "4", "--tile", "2x2", "--tile-size",
                                       "160x90", "--view", "immersive", "--view", "mercator", "--view",
                                       "immersive,size=320x180,out=" + folder + "/p_%d.png", "--pose-log",
                                       dir / "poses.jsonl", "-o", folder + "/o.mp4"});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.output.rfind("pamrix-dewarp: 4 frames in", 0), 0u) << r.output;
        EXPECT_EQ(dir.files(), std::vector<std::string>{"poses.jsonl"});
        EXPECT_EQ(readLines(dir / "poses.jsonl").size(), 12u);
    }
    const RunResult r = runDewarp({recording("short.mp4"), "--null", "-o", dir / "o.avi"});
    EXPECT_EQ(r.exitCode, 2) << r.output;
}

// A container tag of a file ("" when it has none).
std::string containerTag(const std::string& path, const char* key) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return "(cannot open " + path + ")";
    const AVDictionaryEntry* entry = av_dict_get(format->metadata, key, nullptr, 0);
    const std::string value = entry != nullptr && entry->value != nullptr ? entry->value : "";
    avformat_close_input(&format);
    return value;
}

// Each video output tells how its views were made, and not where the run
// wrote its files: the tag pamrix_views holds the views without out=.
TEST(DewarpOutput, ViewsTagHoldsTheViewsWithoutPaths) {
    TempDir dir;
    const RunResult r = runDewarp({recording("short.mp4"), "--frames", "1", "--tile", "2x2", "--tile-size", "160x90",
                                   "--view", "immersive,pan=90,out=" + (dir / "tiles.mkv"), "--view",
                                   "mercator,out=" + (dir / "tiles.mkv") + ",letterbox=102030", "--view",
                                   "270,out=" + (dir / "single.mp4")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(containerTag(dir / "tiles.mkv", "pamrix_views"), "immersive,pan=90 mercator,letterbox=102030");
    EXPECT_EQ(containerTag(dir / "single.mp4", "pamrix_views"), "270");
}

TEST(DewarpOutput, FramesMatchTheLibrarysOwnReadBack) {
    TempDir dir;
    const RunResult r = runDewarp({recording("short.mp4"), "--view", "immersive,size=320x180,out=" + (dir / "i_%d.png"),
                                   "--view", "mercator,size=400x150,out=" + (dir / "m_%d.png"), "--view",
                                   "immersive,size=320x180,out=" + (dir / "i.mp4")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::vector<pamrix_media::DecodedFrame> video = decodeAll(dir / "i.mp4");
    ASSERT_EQ(video.size(), static_cast<size_t>(kFrames));
    for (int frame : {0, 17, kFrames - 1}) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const auto reference =
            referenceRender(recording("short.mp4"), frame,
                            {{ZELVO_PAMRIX_VIEW_IMMERSIVE, 320, 180}, {ZELVO_PAMRIX_VIEW_MERCATOR, 400, 150}});
        // PNG: exactly the read-back.
        const pamrix_media::BgraImage immersive = pamrix_media::readPngAsBgra(pngFrame(dir, "i", frame));
        const pamrix_media::BgraImage mercator = pamrix_media::readPngAsBgra(pngFrame(dir, "m", frame));
        ASSERT_EQ(immersive.width, 320);
        ASSERT_EQ(mercator.width, 400);
        EXPECT_TRUE(rgbOf(immersive.pixels) == rgbOf(reference[0]));
        EXPECT_TRUE(rgbOf(mercator.pixels) == rgbOf(reference[1]));
        // H.264: close to the read-back after the same conversion to I420.
        const std::vector<uint8_t> expected = pamrix_media::bgraToI420(reference[0].data(), 320, 180, 320);
        EXPECT_GE(psnr(video[static_cast<size_t>(frame)].pixels, expected), 40.0);
    }
    // The ball moves: the first and the last frame differ.
    EXPECT_FALSE(pamrix_media::readPngAsBgra(pngFrame(dir, "m", 0)).pixels ==
                 pamrix_media::readPngAsBgra(pngFrame(dir, "m", kFrames - 1)).pixels);
}

// A magnified view across a cube edge: turned towards the south, where the
// camera does not see, the library holds it at the east edge of the picture,
// across the edge between the east face and the next. The tool filters
// across the faces (GL_TEXTURE_CUBE_MAP_SEAMLESS in its own context), so its
// picture is the library's read-back with the switch turned on by hand, and
// not the one with each face clamped.
TEST(DewarpOutput, ViewsAcrossACubeEdgeAreFilteredSeamlessly) {
    TempDir dir;
    const RunResult r = runDewarp({recording("short.mp4"), "--frames", "1", "--view",
                                   "immersive,size=320x180,pan=60,tilt=-15,zoom=1", "-o", dir / "edge_%d.png"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const float kRadians = static_cast<float>(3.14159265358979323846 / 180.0);
    const ReferenceView edge{ZELVO_PAMRIX_VIEW_IMMERSIVE, 320, 180, true, 60 * kRadians, -15 * kRadians, 1.0f};
    const auto seamless = referenceRender(recording("short.mp4"), 0, {edge}, false, true);
    const auto clamped = referenceRender(recording("short.mp4"), 0, {edge}, false, false);
    const pamrix_media::BgraImage picture = pamrix_media::readPngAsBgra(pngFrame(dir, "edge", 0));
    EXPECT_TRUE(rgbOf(picture.pixels) == rgbOf(seamless[0]));
    // The pose does cross an edge: clamped faces show a band there.
    EXPECT_LT(psnr(rgbOf(clamped[0]), rgbOf(seamless[0])), 40.0);
}

// With --bgra the decoder's pictures are converted to BGRA and handed to a
// BGRA context.
TEST(DewarpOutput, BgraFramesMatchTheReadBackOfABgraContext) {
    TempDir dir;
    const RunResult r = runDewarp({recording("short.mp4"), "--bgra", "--frames", "5", "--view",
                                   "immersive,size=320x180", "-o", dir / "b_%d.png"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto reference = referenceRender(recording("short.mp4"), 4, {{ZELVO_PAMRIX_VIEW_IMMERSIVE, 320, 180}}, true);
    EXPECT_TRUE(rgbOf(pamrix_media::readPngAsBgra(pngFrame(dir, "b", 4)).pixels) == rgbOf(reference[0]));
    EXPECT_FALSE(exists(pngFrame(dir, "b", 5))) << "--frames 5 stops after frame 4";
}

// The corrections and the camera mode reach the library: each changes the
// pictures (an immersive view turned away from the data centre, where the
// tilt correction rolls it and which the non-Orvana mode does not steer).
TEST(DewarpOutput, CorrectionsAndCameraModeChangeTheViews) {
    const auto render = [](const TempDir& dir, const std::string& stem, std::vector<std::string> extra) {
        std::vector<std::string> args = {recording("short.mp4"),
                                         "--frames",
                                         "1",
                                         "--quiet",
                                         "--view",
                                         "immersive,size=256x144,pan=0,tilt=-25",
                                         "--view",
                                         "mercator,size=256x96,out=" + (dir / (stem + "_m_%d.png")),
                                         "-o",
                                         dir / (stem + "_%d.png")};
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult r = runDewarp(args);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.output, "") << "--quiet";
        return rgbOf(pamrix_media::readPngAsBgra(dir / (stem + "_0.png")).pixels) +
               rgbOf(pamrix_media::readPngAsBgra(dir / (stem + "_m_0.png")).pixels);
    };
    TempDir dir;
    const std::vector<uint8_t> plain = render(dir, "plain", {});
    const std::vector<std::vector<std::string>> cases = {
        {"--corridor-correction", "--corridor-mode", "on"},
        {"--tilt-correction", "--camera-tilt", "12"},
        {"--non-orvana"},
        {"--letterbox", "ff00ff"},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k][0]);
        EXPECT_FALSE(render(dir, "c" + std::to_string(k), cases[k]) == plain);
    }
    // Switching a correction on without a reported value changes nothing.
    EXPECT_TRUE(render(dir, "on", {"--corridor-correction"}) == plain);
}

TEST(DewarpOutput, VersionAndHelp) {
    RunResult r = runDewarp({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    const std::string header = std::to_string(ZELVO_PAMRIX_VERSION_MAJOR) + "." +
                               std::to_string(ZELVO_PAMRIX_VERSION_MINOR) + "." +
                               std::to_string(ZELVO_PAMRIX_VERSION_PATCH);
    uint32_t major = 0, minor = 0, patch = 0;
    ASSERT_EQ(zelvo_pamrix_get_version(&major, &minor, &patch), ZELVO_PAMRIX_SUCCESS);
    const std::string library = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    EXPECT_EQ(r.output, "pamrix-dewarp " + header + "\npamrix header " + header + ", library " + library + "\n");
    r = runDewarp({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* option : {"--view",
                               "size=",
                               "pan=",
                               "zoom=",
                               "tour=",
                               "letterbox=",
                               "out=",
                               "--tile",
                               "--tile-size",
                               "--layout",
                               "--corridor-correction",
                               "--corridor-mode",
                               "--tilt-correction",
                               "--camera-tilt",
                               "--non-orvana",
                               "--bgra",
                               "--metadata",
                               "--keep-metadata",
                               "--encoder",
                               "libx265",
                               "--crf",
                               "--preset",
                               "--frames",
                               "--quiet",
                               "--verbose",
                               "pamrix_views",
                               "Example:",
                               "130"}) {
        EXPECT_NE(r.output.find(option), std::string::npos) << option;
    }
}

TEST(DewarpOutput, VerboseRunsShowTheLibrarysLog) {
    TempDir dir;
    struct Case {
        std::vector<std::string> flags;
        bool info, debug;
    };
    const std::vector<Case> cases = {{{}, false, false}, {{"--verbose"}, true, false}, {{"-v", "-v"}, true, true}};
    for (const Case& c : cases) {
        std::vector<std::string> args = {
            recording("short.mp4"), "--frames", "2", "-q", "--view", "immersive,size=64x36,out=" + (dir / "v_%d.png")};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const RunResult r = runDewarp(args);
        SCOPED_TRACE(r.output);
        ASSERT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.output.find("pamrix-dewarp: pamrix info: view 1 resized from 1 x 1 to 64 x 36") !=
                      std::string::npos,
                  c.info);
        EXPECT_EQ(r.output.find("pamrix-dewarp: pamrix debug: view 1 rendered into memory, 64 x 36") !=
                      std::string::npos,
                  c.debug);
    }
}

// pamrix-make-sample's help names every kind of file it writes.
TEST(MakeSample, HelpNamesEveryOutputItWrites) {
    const RunResult r = runProgram(PAMRIX_MAKE_SAMPLE, {"--help"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* extension : {".mp4", ".mkv", ".h264", ".h265"}) {
        EXPECT_NE(r.output.find(extension), std::string::npos) << extension;
    }
}

TEST(DewarpOutput, TilesEqualTheSingleViews) {
    const std::vector<std::string> views = {"immersive,pan=270,tilt=-25,zoom=0.2", "immersive,pan=200,tilt=-40",
                                            "mercator", "270"};
    struct Case {
        const char* tiling;
        int width, height; // of the whole picture, cells of 160x90
        std::vector<std::array<int, 4>> rects;
    };
    const Case cases[] = {
        {"2x2", 320, 180, {{0, 0, 160, 90}, {160, 0, 160, 90}, {0, 90, 160, 90}, {160, 90, 160, 90}}},
        {"1+3", 480, 270, {{0, 0, 480, 180}, {0, 180, 160, 90}, {160, 180, 160, 90}, {320, 180, 160, 90}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tiling);
        TempDir dir;
        std::vector<std::string> tiled = {recording("short.mp4"), "--tile", c.tiling, "--tile-size", "160x90", "-o",
                                          dir / "t_%d.png"};
        std::vector<std::string> single = {recording("short.mp4"), "--frames", "2"};
        for (size_t k = 0; k < views.size(); ++k) {
            tiled.insert(tiled.end(), {"--view", views[k]});
            const auto& r = c.rects[k];
            single.insert(single.end(),
                          {"--view", views[k] + ",size=" + std::to_string(r[2]) + "x" + std::to_string(r[3]) +
                                         ",out=" + (dir / ("s" + std::to_string(k) + "_%d.png"))});
        }
        tiled.insert(tiled.end(), {"--frames", "2"});
        RunResult r = runDewarp(tiled);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        r = runDewarp(single);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        for (int frame : {0, 1}) {
            const pamrix_media::BgraImage picture = pamrix_media::readPngAsBgra(pngFrame(dir, "t", frame));
            ASSERT_EQ(picture.width, c.width);
            ASSERT_EQ(picture.height, c.height);
            for (size_t k = 0; k < views.size(); ++k) {
                SCOPED_TRACE(views[k] + " frame " + std::to_string(frame));
                const auto& rect = c.rects[k];
                const pamrix_media::BgraImage view =
                    pamrix_media::readPngAsBgra(pngFrame(dir, "s" + std::to_string(k), frame));
                EXPECT_TRUE(crop(picture.pixels, picture.width, rect[0], rect[1], rect[2], rect[3]) == view.pixels);
            }
        }
    }
}

TEST(DewarpOutput, TourPassesThroughItsKeyPoses) {
    TempDir dir;
    // Keys at 0 s and 1.8 s; the last frame (1.933 s) holds the last key.
    RunResult r = runDewarp({recording("short.mp4"), "--view",
                             "immersive,size=256x144,tour=0:250:-20:0.2/0.9:350:-30:0.6/1.8:30:-45:0.4", "-o",
                             dir / "tour_%d.png"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = runDewarp({recording("short.mp4"), "--view",
                   "immersive,size=256x144,pan=250,tilt=-20,zoom=0.2,out=" + (dir / "first_%d.png"), "--view",
                   "immersive,size=256x144,pan=30,tilt=-45,zoom=0.4,out=" + (dir / "last_%d.png")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto png = [&](const std::string& stem, int frame) {
        return pamrix_media::readPngAsBgra(pngFrame(dir, stem, frame)).pixels;
    };
    EXPECT_TRUE(png("tour", 0) == png("first", 0));
    EXPECT_TRUE(png("tour", kFrames - 1) == png("last", kFrames - 1));
    EXPECT_EQ(r.output.find("warning"), std::string::npos) << "every key pose is inside the picture: " << r.output;
    // In between it moves (pan across 0 the short way, through 350).
    EXPECT_FALSE(png("tour", 14) == png("first", 14));
    EXPECT_FALSE(png("tour", 14) == png("last", 14));
}

// A key pose where the camera does not see (the south, pan 100): one
// warning at the start naming it and where the library shows it instead,
// and the run goes on.
TEST(DewarpOutput, TourKeyOutsideThePictureIsWarnedAtTheStart) {
    TempDir dir;
    const std::string view = "immersive,size=160x90,tour=0:270:-20:0.2/0.9:30:-30:0.2/1.8:100:-25:0.2";
    const RunResult r = runDewarp({recording("short.mp4"), "--view", view, "-o", dir / "tour_%d.png"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(std::regex_search(r.output, std::regex("^pamrix-dewarp: warning: --view " +
                                                       std::regex_replace(view, std::regex("[.+]"), "\\$&") +
                                                       ": key pose 3 \\(pan 100, tilt -25\\) lies outside the picture; "
                                                       "it will be shown at pan ([0-9]+), tilt (-?[0-9]+)\n"
                                                       "pamrix-dewarp: [0-9]+ frames in ")))
        << r.output;
    EXPECT_EQ(dir.files().size(), static_cast<size_t>(kFrames));
}

} // namespace
} // namespace pamrix_tool_test
