// The media module and the tool's own pieces: NAL unit framing, the camera's
// SEI units against the library, a write/read round trip through each
// container, the reader's planes of odd sizes and other pixel formats,
// metadata lines and tour interpolation.
#include "dewarp/metadata_log.h"
#include "dewarp/options.h"
#include "common/camera_sei.h"
#include "media/video_reader.h"
#include "media/video_writer.h"
#include "metadata/camera_records.h"
#include "pamrix/pamrix.h"
#include "tool_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace pamrix_tool_test {
namespace {

using pamrix_media::Bytes;

// Each row gives raw bytes, a length size and the units expected from them. Length size 0 selects
// start-code splitting; 2 and 4 are the width in bytes of the big-endian length in front of each
// unit.
TEST(MediaNalUnits, SplitByStartCodesAndLengthPrefixes) {
    struct Case {
        const char* name;
        Bytes data;
        int lengthSize;
        std::vector<Bytes> units;
    };
    // In the second row five zeros and a 1 follow 0x06: the whole run counts as separator, so the
    // unit is the single byte 0x06. In the "length 2" row the payload 06 00 01 is cut by its
    // length 3, and its zeros are not taken for framing. In the last row a length of 9 has one
    // byte behind it, so splitting ends there and keeps the unit already found.
    const Case cases[] = {
        {"annex b, 4- and 3-byte start codes",
         {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x06, 5, 0, 0, 0, 1, 0x65, 9},
         0,
         {{0x67, 1, 2}, {0x06, 5}, {0x65, 9}}},
        {"annex b, zeros before a start code belong to it",
         {0, 0, 1, 0x06, 0, 0, 0, 0, 0, 1, 0x41},
         0,
         {{0x06}, {0x41}}},
        {"annex b, escaped zeros stay", {0, 0, 1, 0x06, 0, 0, 3, 1, 0x80}, 0, {{0x06, 0, 0, 3, 1, 0x80}}},
        {"length 4", {0, 0, 0, 2, 0x06, 7, 0, 0, 0, 1, 0x65}, 4, {{0x06, 7}, {0x65}}},
        {"length 2", {0, 3, 0x06, 0, 1, 0, 1, 0x41}, 2, {{0x06, 0, 1}, {0x41}}},
        {"length past the end stops", {0, 0, 0, 1, 0x06, 0, 0, 0, 9, 0x65}, 4, {{0x06}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pamrix_media::splitNalUnits(c.data.data(), c.data.size(), {c.lengthSize}), c.units);
    }
    // An avcC header: the low two bits of byte 4 hold the length size minus one. 0xFD ends in
    // binary 01, so the size is 2.
    const Bytes avcc = {1, 0x64, 0, 0x1F, 0xFD, 0xE1, 0};
    EXPECT_EQ(pamrix_media::h264Framing(avcc.data(), avcc.size()).lengthSize, 2);
    // Stream data starting with a start code is not a configuration record, so the framing falls
    // back to length size 0. The same bytes are given to the H.265 function at the end.
    const Bytes annexB = {0, 0, 0, 1, 0x67, 0x64};
    EXPECT_EQ(pamrix_media::h264Framing(annexB.data(), annexB.size()).lengthSize, 0);
    // hvcC: lengthSizeMinusOne in the low bits of byte 21 (here 3: 4 bytes, and 1: 2 bytes).
    Bytes hvcc(23, 0);
    hvcc[0] = 1;
    hvcc[21] = 0xFF;
    EXPECT_EQ(pamrix_media::h265Framing(hvcc.data(), hvcc.size()).lengthSize, 4);
    hvcc[21] = 0xFD;
    EXPECT_EQ(pamrix_media::h265Framing(hvcc.data(), hvcc.size()).lengthSize, 2);
    // Byte 21 is still present in these 22 bytes and would give 2, but the fixed part of an hvcC
    // record is 23 bytes long. A shorter one is not read as a record.
    EXPECT_EQ(pamrix_media::h265Framing(hvcc.data(), 22).lengthSize, 0);
    EXPECT_EQ(pamrix_media::h265Framing(annexB.data(), annexB.size()).lengthSize, 0);
}

// The units the sample recording carries read back through the library,
// including values whose coding needs emulation-prevention bytes.
TEST(MediaCameraSei, UnitsReadBackThroughTheLibrary) {
    // Two bytes the library drops, then long zero runs between a few values.
    Bytes big(602, 0x00);
    // Every seventh byte gets the low eight bits of its index, with six zeros between them. Index
    // 2 gives 00 00 02 at the very start, and index 513 wraps to 1 behind six zeros, which would
    // read as a start code if it were not escaped.
    for (size_t i = 2; i < big.size(); i += 7) big[i] = static_cast<uint8_t>(i);
    // The first packet has text before binary, the second the reverse, after a record with tag 42
    // that must not show up in either output. The second packet is also longer than 255 bytes, so
    // its SEI payload size needs more than one size byte.
    const std::vector<std::vector<pamrix_common::MetadataRecord>> packets = {
        {{pamrix_common::kTagText, {'c', 'a', 'm', 0, 0, 0, '1'}}, {pamrix_common::kTagBinary, {0, 1, 0, 0, 0, 3}}},
        {{42, Bytes(300, 0)}, {pamrix_common::kTagBinary, big}, {pamrix_common::kTagText, {'x'}}},
    };
    struct Codec {
        pamrix_common::SeiNalHeader header;
        // Both extract functions must have this one signature. The H.265 one is run on prefix and
        // suffix units alike.
        decltype(&zelvo_pamrix_extract_metadata_from_H264) extract;
    };
    const Codec codecs[] = {{pamrix_common::SeiNalHeader::H264, zelvo_pamrix_extract_metadata_from_H264},
                            {pamrix_common::SeiNalHeader::H265Prefix, zelvo_pamrix_extract_metadata_from_H265},
                            {pamrix_common::SeiNalHeader::H265Suffix, zelvo_pamrix_extract_metadata_from_H265}};
    for (const Codec& codec : codecs)
        for (const auto& records : packets) {
            SCOPED_TRACE(static_cast<int>(codec.header));
            const Bytes unit = pamrix_common::cameraSeiUnit(records, codec.header);
            // The text record is expected whole under 1491. The binary record is expected under
            // 1490 without its first two bytes, so a binary value in the packets above needs at
            // least two bytes.
            std::string expected1491, expected1490;
            for (const auto& r : records) {
                if (r.tag == pamrix_common::kTagText) expected1491.assign(r.value.begin(), r.value.end());
                if (r.tag == pamrix_common::kTagBinary) expected1490.assign(r.value.begin() + 2, r.value.end());
            }
            // 2048 bytes leave room for the largest expected value, which is 600 bytes: the 602 of
            // the big record less two.
            std::vector<char> a(2048), b(2048);
            uint32_t la = 0, lb = 0;
            ASSERT_EQ(
                codec.extract(unit.data(), static_cast<int32_t>(unit.size()), a.data(), 2048, &la, b.data(), 2048, &lb),
                ZELVO_PAMRIX_SUCCESS);
            // The strings are built from the returned lengths, because the values contain zero
            // bytes and would be cut at the first one if read as C strings.
            EXPECT_EQ(std::string(a.data(), la), expected1491);
            EXPECT_EQ(std::string(b.data(), lb), expected1490);
            // No start code (00 00 00, 00 00 01, 00 00 02) can appear inside the unit.
            for (size_t i = 0; i + 2 < unit.size(); ++i) {
                // 00 00 03 is allowed, since that is the escape sequence itself. The loop bound
                // adds to i instead of subtracting from the unsigned size, so a unit shorter than
                // two bytes cannot wrap it.
                EXPECT_FALSE(unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] <= 2) << "at " << i;
            }
        }
}

// Which units the reader keeps for each codec, the tools' record reader on
// them, and a unit carried over from one codec to the other.
TEST(MediaCameraSei, UnitsOfEitherCodecAndTheirCarryOver) {
    using pamrix_common::SeiNalHeader;
    using pamrix_media::NalCodec;
    using pamrix_tools::SeiUnitKind;
    const std::vector<pamrix_common::MetadataRecord> records = {{pamrix_common::kTagText, {'t', 0, 0, 0, 'x'}},
                                                                {pamrix_common::kTagBinary, {0, 1, 0, 0, 0, 7}}};
    const Bytes h264 = pamrix_common::cameraSeiUnit(records, SeiNalHeader::H264);
    const Bytes prefix = pamrix_common::cameraSeiUnit(records, SeiNalHeader::H265Prefix);
    const Bytes suffix = pamrix_common::cameraSeiUnit(records, SeiNalHeader::H265Suffix);
    // A well-formed H.265 SEI unit whose payload has sixteen 0x11 bytes as its UUID. Escaping
    // comes last, over the finished payload and header, as it depends on the final byte sequence.
    const Bytes other = pamrix_common::addEmulationPrevention(
        pamrix_common::seiRbsp(pamrix_common::cameraPayload({1, 2}, Bytes(16, 0x11)), true, SeiNalHeader::H265Prefix));

    // The two expectations are separate: sei is the answer from the unit type alone, kind is what
    // the record reader makes of the content. A unit with another UUID is an SEI unit without
    // being a camera record.
    struct Case {
        const char* name;
        NalCodec codec;
        Bytes unit;
        bool sei;
        SeiUnitKind kind;
    };
    // The type sits in different bits of the first byte: the low five in H.264, the six above the
    // lowest in H.265. An H.264 SEI byte 0x06 therefore reads as type 3 in H.265, and an H.265
    // prefix SEI byte 0x4E as type 14 in H.264, neither of them SEI.
    const Case cases[] = {
        {"H.264 SEI", NalCodec::H264, h264, true, SeiUnitKind::Record},
        {"H.265 prefix SEI", NalCodec::H265, prefix, true, SeiUnitKind::Record},
        {"H.265 suffix SEI", NalCodec::H265, suffix, true, SeiUnitKind::Record},
        {"H.265 SEI of another UUID", NalCodec::H265, other, true, SeiUnitKind::OtherUserData},
        {"H.265 unit in an H.264 stream", NalCodec::H264, prefix, false, SeiUnitKind::Bad},
        {"H.264 unit in an H.265 stream", NalCodec::H265, h264, false, SeiUnitKind::Bad},
        {"H.265 VPS", NalCodec::H265, {0x40, 0x01, 0x0C}, false, SeiUnitKind::Bad},
        {"H.264 slice", NalCodec::H264, {0x65, 0x88}, false, SeiUnitKind::Bad},
        {"neither codec", NalCodec::None, h264, false, SeiUnitKind::OtherUserData},
    };
    // One reader serves the whole table, codecs mixed, while the record is new for each row. A
    // value left from an earlier row therefore cannot satisfy the checks.
    pamrix_tools::CameraRecordReader reader;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pamrix_media::isSeiUnit(c.codec, c.unit), c.sei);
        pamrix_tools::CameraRecord record;
        EXPECT_EQ(reader.read(c.codec, c.unit, record), c.kind);
        if (c.kind == SeiUnitKind::Record) {
            // The explicit lengths keep the embedded zeros. The binary value again comes back
            // without its two leading bytes.
            EXPECT_EQ(record.value1491, std::string("t\0\0\0x", 5));
            EXPECT_EQ(record.value1490, std::string("\0\0\0\x07", 4));
        }
    }
    // Carried over: the same message behind the other codec's header; a
    // suffix unit becomes a prefix unit.
    EXPECT_EQ(pamrix_media::seiUnitFor(NalCodec::H265, NalCodec::H264, h264), prefix);
    // The target codec comes first, then the codec the unit came from. Prefix or suffix makes no
    // difference on the way to H.264, which has one SEI unit type.
    EXPECT_EQ(pamrix_media::seiUnitFor(NalCodec::H264, NalCodec::H265, suffix), h264);
    // With equal codecs the unit comes back unchanged, so a suffix unit stays a suffix unit here.
    EXPECT_EQ(pamrix_media::seiUnitFor(NalCodec::H265, NalCodec::H265, suffix), suffix);
    EXPECT_EQ(pamrix_media::seiUnitFor(NalCodec::H264, NalCodec::H264, h264), h264);
}

// Frames, SEI units and the layout tag survive a write and a read in each
// container.
TEST(MediaRoundTrip, FramesSeiUnitsAndTagsComeBack) {
    for (const char* name : {"rt.mp4", "rt.mkv", "rt.h264"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        pamrix_media::WriterOptions options;
        options.width = 64;
        options.height = 48;
        options.fpsNum = 10;
        // A raw H.264 stream has no container to hold tags, so for it the layout tag is neither
        // written nor expected.
        const bool tagged = std::string(name) != "rt.h264";
        if (tagged) options.tags["pamrix_layout"] = "v1.0,1,5,0,0,1,1,0,0,1,1";
        std::vector<Bytes> units;
        {
            pamrix_media::VideoWriter writer(dir / name, options);
            EXPECT_EQ(writer.encoderName(), "libx264");
            Bytes frame(pamrix_media::frameBytes(pamrix_media::PixelLayout::I420, 64, 48));
            for (int n = 0; n < 12; ++n) {
                // The ramp moves by 40 from frame to frame, so the pictures differ: byte 10 is 30
                // in frame 0 and 110 in frame 2.
                for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>((i * 3 + n * 40) & 0xFF);
                // Each frame's text differs in length and letter: "a" for frame 0, "ccc" for frame
                // 2, twelve times "l" for frame 11. A unit attached to the wrong frame cannot
                // match.
                units.push_back(pamrix_common::cameraSeiUnit(
                    {{pamrix_common::kTagText, Bytes(static_cast<size_t>(n + 1), static_cast<uint8_t>('a' + n))}}));
                writer.writeI420(frame.data(), {units.back()});
            }
            // The file must be complete before it is opened for reading: the writer is finished
            // here and destroyed at the end of this block.
            writer.finish();
        }
        pamrix_media::VideoReader reader(dir / name);
        EXPECT_EQ(reader.info().width, 64);
        EXPECT_EQ(reader.info().layoutTag, tagged ? "v1.0,1,5,0,0,1,1,0,0,1,1" : "");
        pamrix_media::DecodedFrame frame;
        int n = 0;
        while (reader.read(frame)) {
            // Stops the test before a surplus frame would index past the twelve stored units
            // below.
            ASSERT_LT(n, 12);
            EXPECT_EQ(frame.index, n);
            EXPECT_NEAR(frame.ptsSeconds, n / 10.0, 1e-3);
            // libx264 adds its own user data to the first frame; ours is last.
            ASSERT_FALSE(frame.seiUnits.empty());
            EXPECT_EQ(frame.seiUnits.back(), units[static_cast<size_t>(n)]);
            ++n;
        }
        // The checks in the loop would also pass if reading ended early, so the number of frames
        // is checked on its own.
        EXPECT_EQ(n, 12);
        EXPECT_EQ(reader.decodeErrors(), 0);
    }
}

// Known 4:2:0 frames, made into files by FFmpeg's CLI, come back from both
// kinds of read as the same I420 planes with the chroma rounded down: the
// decoder's own planes (rows wider than the picture, chroma rounded up) and
// the reader's conversion of another format (NV12).
TEST(MediaReader, PlanesOfOddSizesAndOtherFormatsComeOutAsI420) {
    struct Case {
        const char* name;
        int width, height;
        const char* rawFormat; // of the frames given to ffmpeg
        std::vector<std::string> codec;
        const char* file;
    };
    // Quantizer 0 makes libx264 lossless and rawvideo keeps the bytes, so frames can be compared
    // exactly. The odd sizes are left to the raw formats; 38x22 has chroma of 19x11 whichever way
    // it is rounded.
    const Case cases[] = {
        {"H.264 lossless, rows padded by the decoder", 38, 22, "yuv420p", {"-c:v", "libx264", "-qp", "0"}, "a.mkv"},
        {"raw 4:2:0 of odd size", 37, 21, "yuv420p", {"-c:v", "rawvideo"}, "b.nut"},
        {"raw NV12 of odd size", 37, 21, "nv12", {"-c:v", "rawvideo"}, "c.nut"},
    };
    constexpr int kFrames = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const size_t w = static_cast<size_t>(c.width), h = static_cast<size_t>(c.height);
        // For 37x21 the chroma planes in the file are 19x11, rounded up, and those the reader
        // returns are 18x10, rounded down.
        const size_t cwUp = (w + 1) / 2, chUp = (h + 1) / 2, cw = w / 2, ch = h / 2;
        std::vector<Bytes> expected;
        {
            // The stream lives in this block so that it is flushed and closed before ffmpeg reads
            // the file.
            std::ofstream raw(dir / "in.raw", std::ios::binary);
            uint32_t seed = 7;
            for (int n = 0; n < kFrames; ++n) {
                // A small generator with wrapping 32-bit arithmetic, whose top byte is used. The
                // seed starts anew for each case and runs on across frames, so the two 37x21 cases
                // hold the same pictures and frames within a case differ.
                const auto next = [&] { return static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24); };
                Bytes y(w * h), cb(cwUp * chUp), cr(cwUp * chUp);
                for (uint8_t& v : y) v = next();
                for (size_t i = 0; i < cb.size(); ++i) {
                    cb[i] = next();
                    cr[i] = next();
                }
                // file collects what ffmpeg is given, packed what the reader should return. They
                // share the luma and differ in the chroma that follows.
                Bytes file = y, packed = y;
                for (size_t i = 0; i < cb.size(); ++i) {
                    // NV12 stores the chroma as one plane of alternating Cb and Cr bytes; yuv420p
                    // stores the two planes one after the other.
                    if (std::string(c.rawFormat) == "nv12") file.insert(file.end(), {cb[i], cr[i]});
                }
                if (std::string(c.rawFormat) != "nv12") {
                    file.insert(file.end(), cb.begin(), cb.end());
                    file.insert(file.end(), cr.begin(), cr.end());
                }
                // Drops the last chroma column and row where the size is odd. At 37x21 a frame is
                // 777 + 2 * 209 = 1195 bytes in the file and 777 + 2 * 180 = 1137 bytes here.
                for (const Bytes* plane : {&cb, &cr}) {
                    for (size_t row = 0; row < ch; ++row)
                        packed.insert(packed.end(), plane->begin() + row * cwUp, plane->begin() + row * cwUp + cw);
                }
                raw.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
                expected.push_back(packed);
            }
        }
        // Raw video has no header, so format, size and rate have to be stated, and before -i,
        // where ffmpeg applies them to the input. The codec options added afterwards belong to the
        // output.
        std::vector<std::string> args = {"-v",          "error",    "-y",
                                         "-f",          "rawvideo", "-pix_fmt",
                                         c.rawFormat,   "-s",       std::to_string(w) + "x" + std::to_string(h),
                                         "-r",          "10",       "-i",
                                         dir / "in.raw"};
        args.insert(args.end(), c.codec.begin(), c.codec.end());
        args.insert(args.end(), {"-pix_fmt", c.rawFormat, dir / c.file});
        const RunResult made = runProgram("/usr/bin/ffmpeg", args);
        ASSERT_EQ(made.exitCode, 0) << made.output;

        // Two ways of reading are compared with the same expectation: whole packed frames here,
        // and planes with their own strides through the reader below.
        const std::vector<pamrix_media::DecodedFrame> frames = decodeAll(dir / c.file);
        ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
        pamrix_media::VideoReader reader(dir / c.file);
        pamrix_media::DecodedPicture picture;
        for (int n = 0; n < kFrames; ++n) {
            SCOPED_TRACE("frame " + std::to_string(n));
            EXPECT_TRUE(frames[n].pixels == expected[n]);
            ASSERT_TRUE(reader.read(picture));
            EXPECT_EQ(picture.index, n);
            ASSERT_EQ(picture.planeCount(), 3);
            EXPECT_EQ(picture.plane(1).width, cw);
            EXPECT_EQ(picture.plane(2).height, ch);
            EXPECT_GT(picture.plane(1).stride, static_cast<ptrdiff_t>(cw)) << "rows wider than the picture";
            Bytes copied(expected[n].size());
            // The planes are packed without gaps, at offsets 0, 777 and 957 for 37x21. copyTo has
            // to leave out the padding at the end of each source row.
            uint8_t* const dst[3] = {copied.data(), copied.data() + w * h, copied.data() + w * h + cw * ch};
            picture.copyTo(dst);
            EXPECT_TRUE(copied == expected[n]);
        }
        // At the end of the stream the read fails and also empties the picture, so planes of the
        // last frame are no longer reachable through it.
        EXPECT_FALSE(reader.read(picture));
        EXPECT_EQ(picture.planeCount(), 0);
    }
}

TEST(DewarpMetadataLine, TextHexAndBase64) {
    struct Case {
        std::string v1491, v1490, line;
    };
    // Text that is valid UTF-8 goes out as tag1491, with quotes, backslashes and control
    // characters escaped. Otherwise the whole value goes out as tag1491_base64: the bytes ff fe
    // become "//4=". The binary value is written as lowercase hex, and its key stays when it is
    // empty.
    const Case cases[] = {
        {"frame 1", std::string("\x00\xff", 2),
         R"({"frame":7,"pts":0.500000,"tag1491":"frame 1","tag1490_hex":"00ff"})"},
        {"quote \" slash \\ tab \t \x01", "",
         R"({"frame":7,"pts":0.500000,"tag1491":"quote \" slash \\ tab \t \u0001","tag1490_hex":""})"},
        {"gr\xc3\xbc\xc3\x9f", "",
         "{\"frame\":7,\"pts\":0.500000,\"tag1491\":\"gr\xc3\xbc\xc3\x9f\",\"tag1490_hex\":\"\"}"},
        {"\xff\xfe", "", R"({"frame":7,"pts":0.500000,"tag1491_base64":"//4=","tag1490_hex":""})"},
        {"\xc3", "", R"({"frame":7,"pts":0.500000,"tag1491_base64":"ww==","tag1490_hex":""})"},         // cut short
        {"\xc0\xaf", "", R"({"frame":7,"pts":0.500000,"tag1491_base64":"wK8=","tag1490_hex":""})"},     // overlong
        {"\xed\xa0\x80", "", R"({"frame":7,"pts":0.500000,"tag1491_base64":"7aCA","tag1490_hex":""})"}, // surrogate
    };
    for (const Case& c : cases) EXPECT_EQ(pamrix_dewarp::metadataJson(7, 0.5, c.v1491, c.v1490), c.line);
}

TEST(DewarpTour, PosesInterpolateTheShortWayRound) {
    const float d = static_cast<float>(M_PI / 180.0);
    // Time in seconds, pan, tilt, zoom, with the angles in radians. The first step goes from 350
    // up through 0 to 10, 20 degrees. The second would be 190 degrees upwards, so it goes 170
    // downwards.
    const std::vector<pamrix_dewarp::Pose> keys = {
        {0.0, 350 * d, -10 * d, 0.0f}, {2.0, 10 * d, -30 * d, 1.0f}, {4.0, 200 * d, -30 * d, 0.5f}};
    struct Case {
        double t;
        float pan, tilt, zoom; // degrees, degrees, relative
    };
    // Times outside the keys hold the first or last pose. At 1.5 s the pan is 350 + 15 = 365,
    // given as 5; at 3 s it is 10 - 85 = -75, given as 285.
    const Case cases[] = {{-1.0, 350, -10, 0.0f}, {0.0, 350, -10, 0.0f}, {0.5, 355, -15, 0.25f},
                          {1.5, 5, -25, 0.75f},   {2.0, 10, -30, 1.0f},  {3.0, 285, -30, 0.75f},
                          {4.0, 200, -30, 0.5f},  {9.0, 200, -30, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        const pamrix_dewarp::Pose p = pamrix_dewarp::tourPoseAt(keys, c.t);
        // Compared without allowing for full turns, so the pan must come back wrapped as the table
        // has it.
        EXPECT_NEAR(p.pan / d, c.pan, 1e-3);
        EXPECT_NEAR(p.tilt / d, c.tilt, 1e-3);
        EXPECT_NEAR(p.zoom, c.zoom, 1e-6);
    }
}

// With the pans the picture covers (135 degrees on through 270, to 45: the
// sample camera, blind to the south), a tour keeps to them: between two
// keys the way that stays inside, and a key outside at the edge that the
// way from the key before reaches first, never jumping across the gap.
TEST(DewarpTour, PosesKeepToThePicture) {
    const float d = static_cast<float>(M_PI / 180.0);
    // The first value is where the range starts, the second how far it extends, not where it ends:
    // 135 + 270 = 405, which is 45. The gap runs from 45 to 135.
    const pamrix_dewarp::PanRange picture{135.0 * d, 270.0 * d};
    struct Case {
        const char* name;
        float fromPan, toPan; // keys at 0 s and 2 s, degrees
        float pans[5];        // at 0, 0.5, 1, 1.5 and 2 s
    };
    // From 20 to 160 the short way is 140 degrees through the gap, so the tour goes 220 the other
    // way, 55 per half second. Key 100 becomes 45 when coming from 30 and 135 when coming from
    // 270: the key before decides, not the nearer edge. In the last row the first key, 60, is
    // itself in the gap and the tour starts at 45.
    const Case cases[] = {
        {"inside, the short way", 350, 30, {350, 0, 10, 20, 30}},
        {"inside, the short way would cross the gap", 20, 160, {20, 325, 270, 215, 160}},
        {"into the gap from the east", 30, 100, {30, 33.75f, 37.5f, 41.25f, 45}},
        {"into the gap from the north", 270, 100, {270, 236.25f, 202.5f, 168.75f, 135}},
        {"out of the gap", 60, 300, {45, 18.75f, 352.5f, 326.25f, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<pamrix_dewarp::Pose> keys = {{0.0, c.fromPan * d, -20 * d, 0.0f},
                                                       {2.0, c.toPan * d, -20 * d, 0.0f}};
        for (int k = 0; k < 5; ++k) {
            const pamrix_dewarp::Pose p = pamrix_dewarp::tourPoseAt(keys, 0.5 * k, picture);
            // The remainder brings the difference into -180 to 180 degrees, so 0 and 360 count as
            // the same pan.
            EXPECT_NEAR(std::remainder(p.pan / d - c.pans[k], 360.0), 0.0, 1e-3) << "at " << 0.5 * k << " s";
        }
    }
    // A picture that goes all round: the shorter way, as without one.
    const std::vector<pamrix_dewarp::Pose> keys = {{0.0, 20 * d, 0.0f, 0.0f}, {2.0, 160 * d, 0.0f, 0.0f}};
    // Without a gap the 140 degrees from 20 to 160 are taken directly, and halfway is 90. The
    // narrower range above sends the same two pans through 270.
    EXPECT_NEAR(pamrix_dewarp::tourPoseAt(keys, 1.0, pamrix_dewarp::PanRange{0.0, 2.0 * M_PI}).pan / d, 90.0, 1e-3);
}

} // namespace
} // namespace pamrix_tool_test
