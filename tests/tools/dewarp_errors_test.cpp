// pamrix-dewarp on bad input: one clear line, a documented exit code and no
// output left behind; damage inside a recording is counted, not fatal.
#include "tool_harness.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace pamrix_tool_test {
namespace {

namespace fs = std::filesystem;

// Binary mode and the explicit length write the bytes as they are, zero bytes included, which the
// WAV file and the damaged stream need. An existing file is replaced.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reads through the stream buffer, so white space and zero bytes are kept. A file that cannot be
// opened gives an empty string and no error; the caller has to check the size.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Appends the low bytes of v, least significant first, the byte order of RIFF files. For example,
// 16000 is 0x3E80 and goes out in 4 bytes as 80 3E 00 00. At most 4 bytes may be asked for,
// because a shift by 32 or more is undefined for a uint32_t.
void le(std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A WAV file: sound and no picture.
void writeWav(const std::string& path) {
    // One second at the rate of 8000 below; at two bytes a sample the data chunk holds 16000
    // bytes.
    const uint32_t samples = 8000;
    std::string wav = "RIFF";
    // The RIFF size counts what follows this field: 4 bytes for WAVE, 8 + 16 for the format chunk,
    // 8 for the data chunk's header, together 36, and then the samples. Here that is 16036.
    le(wav, 36 + samples * 2, 4);
    wav += "WAVEfmt ";
    // Length of the format chunk's body: the six fields below take 2 + 2 + 4 + 4 + 2 + 2 = 16
    // bytes.
    le(wav, 16, 4);
    le(wav, 1, 2);    // PCM
    le(wav, 1, 2);    // mono
    le(wav, 8000, 4); // rate
    // Bytes per second, 8000 samples of 2 bytes. The next two fields are the 2 bytes of one sample
    // frame and its 16 bits, and the three have to agree.
    le(wav, 16000, 4);
    le(wav, 2, 2);
    le(wav, 16, 2);
    wav += "data";
    le(wav, samples * 2, 4);
    wav += std::string(samples * 2, '\0');
    writeFile(path, wav);
}

// An AVI file whose video stream has a codec no decoder knows.
void writeUnknownCodecAvi(const std::string& path) {
    // Builds the file with FFmpeg's own muxer, so the container is well formed and opening it
    // succeeds; only the search for a decoder can fail. The ASSERT macros return from the function
    // they stand in, so a helper that uses them has to return void.
    AVFormatContext* format = nullptr;
    ASSERT_GE(avformat_alloc_output_context2(&format, nullptr, "avi", path.c_str()), 0);
    AVStream* stream = avformat_new_stream(format, nullptr);
    stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    // With no codec id, the tag alone identifies the codec in the file. A reader finds a video
    // stream there, which sets this case apart from the WAV file, but cannot map its tag to a
    // decoder.
    stream->codecpar->codec_id = AV_CODEC_ID_NONE;
    stream->codecpar->codec_tag = MKTAG('Q', 'Z', 'X', '9');
    stream->codecpar->width = 64;
    stream->codecpar->height = 64;
    // A wish of ten frames a second, set before the header because avformat_write_header may
    // replace it with the time base the container uses.
    stream->time_base = {1, 10};
    ASSERT_GE(avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
    ASSERT_GE(avformat_write_header(format, nullptr), 0);
    for (int i = 0; i < 5; ++i) {
        AVPacket* packet = av_packet_alloc();
        // The packet gets a buffer of its own with FFmpeg's padding behind it.
        // av_interleaved_write_frame takes over that buffer and leaves the packet blank, so
        // av_packet_free below releases just the packet structure.
        ASSERT_GE(av_new_packet(packet, 100), 0);
        std::memset(packet->data, 0x5A, 100);
        packet->pts = packet->dts = i;
        packet->stream_index = 0;
        packet->flags |= AV_PKT_FLAG_KEY;
        ASSERT_GE(av_interleaved_write_frame(format, packet), 0);
        av_packet_free(&packet);
    }
    // The trailer writes out packets still queued for interleaving and completes the file, so it
    // needs the open output. The output is closed next, while the context that holds its pointer
    // still exists; freeing the context would not close it.
    av_write_trailer(format);
    avio_closep(&format->pb);
    avformat_free_context(format);
}

TEST(DewarpErrors, BadInputAndOptionsGiveOneLineAndTheirExitCode) {
    TempDir inputs;
    writeFile(inputs / "notes.mp4", "these are notes, not a video\n");
    writeWav(inputs / "sound.wav");
    writeUnknownCodecAvi(inputs / "unknown.avi");
    // A good recording, so that a case built on it fails for its options or its output and not for
    // its input.
    const std::string shortMp4 = recording("short.mp4");
    struct Case {
        const char* name;
        std::vector<std::string> args; // OUT stands for the output folder
        // The table groups the codes: 2 for options that are wrong or contradict each other, 3 for
        // an input that cannot be opened, 4 for an input without decodable video, 5 for the layout
        // string and 6 for an output that cannot be written.
        int exitCode;
        const char* message; // regular expression for the one line
    };
    // Layout fields are counted from 1 with the version as field 1. In "v1.0,1,x" the x is
    // therefore field 3, and the string that is short of a facet has 13 fields, so field 14 is the
    // first one missing. The row with five views exceeds the four cells of a 2x2 tiling.
    const std::vector<Case> cases = {
        {"missing file", {inputs / "missing.mp4", "-o", "OUT/o.mp4"}, 3, "cannot open .*missing.mp4: No such file"},
        {"not a media file", {inputs / "notes.mp4", "-o", "OUT/o.mp4"}, 3, "cannot open .*notes.mp4: Invalid data"},
        {"no video stream", {inputs / "sound.wav", "-o", "OUT/o.mp4"}, 4, "sound.wav has no video stream"},
        {"codec without decoder", {inputs / "unknown.avi", "-o", "OUT/o.mp4"}, 4, "no decoder for the video codec"},
        {"no layout",
         {recording("short-untagged.mp4"), "-o", "OUT/o.mp4"},
         5,
         "has no layout info string .*give --layout"},
        {"layout version",
         {shortMp4, "--layout", "v9,1,1,0,0,1,1,0,0,1,1", "-o", "OUT/o.mp4"},
         5,
         "rejects the layout info string for the 432 x 1340 video: Invalid Version"},
        {"layout format",
         {shortMp4, "--layout", "v1.0,2,1,0,0,1", "-o", "OUT/o.mp4"},
         5,
         "rejects the layout info string .*: invalid string position"},
        {"layout too small for the video",
         {shortMp4, "--layout", "v1.0,1,1,0,0,0.0001,0.0001,0,0,1,1", "-o", "OUT/o.mp4"},
         5,
         "rejects the layout info string for the 432 x 1340 video: invalid stream size\\(s\\)"},
        {"output folder missing", {shortMp4, "-o", "OUT/none/o.mp4"}, 6, "cannot write .*none/o.mp4: the folder"},
        {"metadata folder missing",
         {shortMp4, "-o", "OUT/o.mp4", "--metadata", "OUT/none/m.jsonl"},
         6,
         "cannot write .*none/m.jsonl"},
        {"layout field not a number",
         {shortMp4, "--layout", "v1.0,1,x,0,0,1,1,0,0,1,1", "-o", "OUT/o.mp4"},
         5,
         "video: invalid stoi argument; field 3 \\(facet 1 type\\) \"x\" is not a number"},
        {"layout short of a facet",
         {shortMp4, "--layout", "v2.0,0,0,2,0,0,0,1,1,0,0,1,1", "-o", "OUT/o.mp4"},
         5,
         "invalid string position; the string ends before field 14 \\(facet 2 type\\)"},
        {"unknown container", {shortMp4, "-o", "OUT/o.xyz"}, 2, "o.xyz: the output is an MP4 \\(.mp4\\) or Matroska"},
        {"AVI output", {shortMp4, "-o", "OUT/o.avi"}, 2, "o.avi: the output is an MP4 \\(.mp4\\) or Matroska"},
        {"unknown preset",
         {shortMp4, "--preset", "superduper", "-o", "OUT/o.mp4"},
         2,
         "--preset superduper: use ultrafast, superfast, .* or placebo"},
        {"unknown colour matrix",
         {shortMp4, "--color-matrix", "bt470m", "-o", "OUT/o.mp4"},
         2,
         "--color-matrix bt470m: use auto, bt601, bt709, bt2020 or smpte240m"},
        {"unknown colour range",
         {shortMp4, "--color-range", "tv", "-o", "OUT/o.mp4"},
         2,
         "--color-range tv: use auto, limited or full"},
        {"two views, no tiling",
         {shortMp4, "--view", "mercator", "--view", "270", "-o", "OUT/o.mp4"},
         2,
         "2 views go to .*o.mp4: tile them"},
        {"five views tiled",
         {shortMp4, "--tile", "2x2", "--view", "270", "--view", "270", "--view", "270", "--view", "270", "--view",
          "270", "-o", "OUT/o.mp4"},
         2,
         "5 views go to .*at most 4"},
        {"size against tile",
         {shortMp4, "--tile", "2x2", "--view", "270,size=200x100", "--view", "270", "-o", "OUT/o.mp4"},
         2,
         "size 200x100 contradicts its tile of 640x360"},
        {"odd size", {shortMp4, "--view", "immersive,size=321x180", "-o", "OUT/o.mp4"}, 2, "odd side"},
        {"steering the 270 view", {shortMp4, "--view", "270,pan=10", "-o", "OUT/o.mp4"}, 2, "cannot be steered"},
        {"pose and tour",
         {shortMp4, "--view", "immersive,pan=10,tour=0:0:0:0", "-o", "OUT/o.mp4"},
         2,
         "either a pose or a tour"},
        {"tour out of order",
         {shortMp4, "--view", "immersive,tour=1:0:0:0/0.5:0:0:0", "-o", "OUT/o.mp4"},
         2,
         "tour times must increase"},
        {"zoom out of range",
         {shortMp4, "--view", "immersive,zoom=1.5", "-o", "OUT/o.mp4"},
         2,
         "--view immersive,zoom=1.5: zoom 1.5 is outside 0 to 1"},
        {"key given twice",
         {shortMp4, "--view", "immersive,pan=270,pan=0", "-o", "OUT/o.mp4"},
         2,
         "--view immersive,pan=270,pan=0: pan is given twice"},
        {"pan not a number",
         {shortMp4, "--view", "immersive,pan=abc", "-o", "OUT/o.mp4"},
         2,
         "--view immersive,pan=abc: pan \"abc\" is not a number"},
        {"tour pan not a number",
         {shortMp4, "--view", "immersive,tour=0:0:0:0/1:x:0:0", "-o", "OUT/o.mp4"},
         2,
         "--view immersive,tour=0:0:0:0/1:x:0:0: tour key 2 pan \"x\" is not a number"},
        {"tilt missing",
         {shortMp4, "--view", "immersive,tilt=", "-o", "OUT/o.mp4"},
         2,
         "--view immersive,tilt=: tilt needs a number"},
        {"no output", {shortMp4}, 2, "no output"},
        {"output without views", {shortMp4, "--view", "270,out=OUT/a.mp4", "-o", "OUT/o.mp4"}, 2, "gets no view"},
        {"same file twice",
         {shortMp4, "--view", "270,out=OUT/a.mp4", "--view", "mercator,out=OUT/./a.mp4"},
         2,
         "output .*a.mp4 is the same file as the output"},
        {"output over the input", {shortMp4, "-o", shortMp4}, 2, "output .*short.mp4 is the same file as the input"},
        {"metadata over an output",
         {shortMp4, "-o", "OUT/a.mp4", "--metadata", "OUT/a.mp4"},
         2,
         "metadata file .*a.mp4 is the same file as the output"},
        {"override without correction",
         {shortMp4, "--corridor-mode", "on", "-o", "OUT/o.mp4"},
         2,
         "without --corridor-correction"},
        {"unknown option", {shortMp4, "--fast", "-o", "OUT/o.mp4"}, 2, "unknown option --fast"},
        {"unknown encoder", {shortMp4, "--encoder", "vp9", "-o", "OUT/o.mp4"}, 2, "use libx264, libx265 or mpeg4"},
        {"metadata kept in MPEG-4 Visual",
         {shortMp4, "--keep-metadata", "--encoder", "mpeg4", "-o", "OUT/o.mp4"},
         2,
         "--keep-metadata needs H.264 or H.265 output"},
        {"picture name without a number", {shortMp4, "-o", "OUT/f_%s.png"}, 2, "needs exactly one %d"},
        {"picture name with two numbers", {shortMp4, "-o", "OUT/f_%d_%d.png"}, 2, "needs exactly one %d"},
        {"numbered pictures not PNG", {shortMp4, "-o", "OUT/f_%d.jpg"}, 2, "must end in .png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that a file left by one case cannot be blamed on another.
        TempDir out;
        std::vector<std::string> args;
        for (std::string a : c.args) {
            // Replaces each OUT, also inside a longer argument such as "270,out=OUT/a.mp4"; the
            // search minds case, so the key out= stays. It starts again from the front after a
            // replacement, so the folder's own path must not contain OUT, or the loop would not
            // end.
            for (size_t at = a.find("OUT"); at != std::string::npos; at = a.find("OUT")) a.replace(at, 3, out.path());
            args.push_back(a);
        }
        const RunResult r = runDewarp(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        // A dot does not match a line break in this regular expression syntax, so the program's
        // name and the message have to stand on the same line. The count of line breaks below then
        // rules out a second line.
        EXPECT_TRUE(std::regex_search(r.output, std::regex(std::string("^pamrix-dewarp: .*") + c.message + ".*\n$")))
            << r.output;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
        // The text after the macro is evaluated just when the check fails, so front() is not
        // called on an empty list.
        EXPECT_TRUE(out.files().empty()) << "left behind: " << out.files().front();
    }
}

// Damaged packets in the middle of an elementary stream: the decoder's
// errors are counted, the run goes on with the next good frame, and the
// output is complete and decodes cleanly.
TEST(DewarpErrors, CorruptStretchIsCountedAndSkipped) {
    TempDir dir;
    std::string stream = readFile(recording("short.h264"));
    // Guards the offsets below: with more than 20000 bytes the middle is at 10000 or later, and
    // the damage reaches 7000 bytes past it, still inside the stream. It also catches a recording
    // that could not be read.
    ASSERT_GT(stream.size(), 20000u);
    // Garbage over a stretch in the middle, and a stretch cut out after it.
    const size_t at = stream.size() / 2;
    // A fixed pattern, so each run damages the stream in the same way. The factor is odd, so the
    // low byte takes all 256 values before it repeats: 0, 239, 222 and so on.
    for (size_t i = 0; i < 1500; ++i) stream[at + i] = static_cast<char>((i * 7919) & 0xFF);
    // The cut starts 2500 bytes after the end of the garbage, so the decoder meets two separate
    // faults with untouched data between them.
    stream.erase(at + 4000, 3000);
    writeFile(dir / "damaged.h264", stream);
    // The raw stream carries no layout tag, so the tag of the MP4 recording is passed with
    // --layout.
    pamrix_media::VideoReader tagged(recording("short.mp4"));
    const RunResult r = runDewarp({dir / "damaged.h264", "--layout", tagged.info().layoutTag, "--view",
                                   "mercator,size=320x120", "-o", dir / "out.mp4", "--metadata", dir / "m.jsonl"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::smatch m;
    // The space before the second group matters: without it the greedy .* would swallow leading
    // digits, and 12 errors would be read as 2. The matches point into r.output, which has to
    // outlive m.
    ASSERT_TRUE(std::regex_search(r.output, m, std::regex(R"((\d+) frames in .* (\d+) decode errors)"))) << r.output;
    const int frames = std::stoi(m[1]);
    EXPECT_GT(std::stoi(m[2]), 0) << r.output;
    // The undamaged recording has 30 frames. Some must be lost, but at least half must survive,
    // which shows that decoding resumed after the damage.
    EXPECT_LT(frames, 30);
    EXPECT_GE(frames, 15);
    EXPECT_EQ(decodeAll(dir / "out.mp4").size(), static_cast<size_t>(frames));
    pamrix_media::VideoReader out(dir / "out.mp4");
    pamrix_media::DecodedFrame frame;
    // Reads to the end first, because the error count covers just what has been decoded so far.
    while (out.read(frame)) {
    }
    EXPECT_EQ(out.decodeErrors(), 0);
}

// A metadata unit that fails the library's checks is counted; the run and
// the other records go on, in H.264 and H.265 recordings alike.
TEST(DewarpErrors, BadMetadataPacketIsCountedNotFatal) {
    // The untagged inputs have no layout of their own, so they borrow this recording's tag.
    pamrix_media::VideoReader tagged(recording("short.mp4"));
    for (const char* input : {"short-untagged.mp4", "short-h265-untagged.mkv"}) {
        SCOPED_TRACE(input);
        TempDir dir;
        const RunResult r = runDewarp({recording(input), "--layout", tagged.info().layoutTag, "--view",
                                       "270,size=320x120", "-o", dir / "out.mp4", "--metadata", dir / "m.jsonl"});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("30 frames in"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("29 metadata records, 1 bad metadata packets"), std::string::npos) << r.output;
        const std::vector<std::string> lines = readLines(dir / "m.jsonl");
        ASSERT_EQ(lines.size(), 29u);
        // The bad unit belongs to frame 3. Its line is left out, with no placeholder, and later
        // records keep their own frame numbers, so index 3 holds frame 4. Searching backwards from
        // position 0 tests for a prefix.
        EXPECT_EQ(lines[2].rfind("{\"frame\":2,", 0), 0u);
        EXPECT_EQ(lines[3].rfind("{\"frame\":4,", 0), 0u);
    }
}

// An output that cannot be written to the end (the file size limit of the
// process stands in for a full disk: the writes fail the same way, with
// EFBIG instead of ENOSPC) is an output error: code 6, one line, nothing
// left behind. Video and PNG outputs both.
TEST(DewarpErrors, OutputThatCannotBeWrittenToTheEndIsAnOutputError) {
    for (const char* name : {"o.mp4", "o.mkv", "f_%d.png"}) {
        SCOPED_TRACE(name);
        TempDir out;
        // The shell ignores SIGXFSZ, which the tool inherits, so that a write
        // past the limit fails instead of ending the process.
        const RunResult r =
            runProgram("/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 64; exec \"$0\" \"$@\"", PAMRIX_DEWARP,
                                   recording("short.mp4"), "--view", "immersive,size=640x360", "-o", out / name});
        EXPECT_EQ(r.exitCode, 6) << r.output;
        // "File too large" is the system's text for EFBIG, so the line has to name the real cause
        // of the failed write.
        EXPECT_TRUE(std::regex_search(r.output, std::regex("^pamrix-dewarp: .*File too large\n$"))) << r.output;
        EXPECT_TRUE(out.files().empty()) << "left behind: " << out.files().front();
    }
}

// Ctrl-C: the run stops, and what it wrote is complete and playable.
TEST(DewarpErrors, InterruptKeepsValidOutput) {
    TempDir dir;
    const std::string program = PAMRIX_DEWARP;
    // The large picture and the slow preset draw the run out, so that the signal arrives before
    // all 30 frames are done. The three outputs are compared with each other at the end.
    const std::vector<std::string> args = {program,      recording("short.mp4"),
                                           "--view",     "immersive,size=1920x1080,out=" + (dir / "big.mp4"),
                                           "--preset",   "slow",
                                           "--view",     "mercator,size=320x120,out=" + (dir / "m_%d.png"),
                                           "--metadata", dir / "m.jsonl"};
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The pointers refer to the strings in args, which live on in the child until execv
        // replaces its memory. execv wants pointers to non-const characters but does not change
        // them, and it needs the closing null pointer.
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 2);
        execv(program.c_str(), argv.data());
        // Reached just when execv fails. _exit ends the child without running the test program's
        // exit handlers or flushing its copied buffers, and 127 then fails the check for 130.
        _exit(127);
    }
    // Interrupt once a few frames are through.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Pictures are numbered from 0, so m_3.png means that four frames have come through. When the
    // deadline passes first, the child is still signalled and waited for, so it is not left
    // running.
    while (!fs::exists(dir / "m_3.png") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A child that has already ended keeps its process id until waitpid collects it, so the signal
    // cannot hit another process.
    kill(child, SIGINT);
    int status = 0;
    waitpid(child, &status, 0);
    // The tool has to catch the signal and exit by itself; a process killed by SIGINT would fail
    // here. Its code 130 is 128 plus the signal's number 2, as shells report it.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 130) << "the run ended before the interrupt, or failed";
    // The frames that decode from the video set the count for the other outputs. With 6 frames,
    // the metadata must have 6 lines, m_5.png must exist and m_6.png must not, so all outputs stop
    // at the same frame.
    const size_t frames = decodeAll(dir / "big.mp4").size();
    EXPECT_GE(frames, 4u);
    EXPECT_LT(frames, 30u);
    EXPECT_EQ(readLines(dir / "m.jsonl").size(), frames);
    EXPECT_TRUE(fs::exists(dir / ("m_" + std::to_string(frames - 1) + ".png")));
    EXPECT_FALSE(fs::exists(dir / ("m_" + std::to_string(frames) + ".png")));
    EXPECT_FALSE(fs::exists(dir / "big.mp4.part"));
}

} // namespace
} // namespace pamrix_tool_test
