// Writing video: encoding with libavcodec (libx264 where present, else
// MPEG-4 Visual; libx265 on request) and multiplexing into the container that
// the file name's extension chooses (MP4, MKV, ...), with container metadata
// tags and optional extra SEI NAL units spliced into each H.264 or H.265
// access unit.
//
//   pamrix_media::WriterOptions options;
//   options.width = 1280; options.height = 720; options.fpsNum = 15;
//   pamrix_media::VideoWriter writer("views.mp4", options);  // throws MediaError
//   writer.writeI420(planes);                                // Y, then Cb, then Cr
//   // or, without a copy: fill writer.nextPicture(), then writer.writePicture()
//   writer.finish();                                          // trailer; the file is complete
//
// Encoding runs on the encoder's own threads; a writer is used from one
// thread. A writer destroyed without finish() leaves an incomplete file: the
// caller removes it.
#pragma once

#include "media/video_reader.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pamrix_media {

struct WriterOptions {
    int width = 0;  // even, for I420
    int height = 0; // even
    int fpsNum = 15;
    int fpsDen = 1;
    // "" chooses libx264 when libavcodec has it, else "mpeg4".
    std::string encoder;
    // libx264 and libx265: constant rate factor and preset; MPEG-4: a
    // quantiser derived from the same figure.
    int quality = 18;
    std::string preset = "veryfast";
    int keyframeInterval = 0; // 0: the encoder's default
    int threads = 0;          // 0 lets the encoder choose
    // Container format name ("mp4", "matroska"); "" guesses from the file
    // name given as formatHint (or the path itself).
    std::string formatHint;
    // Container metadata tags (MP4 gets them as custom tags).
    std::map<std::string, std::string> tags;
    // The YCbCr encoding the stream signals (the frames must be encoded
    // so); BT.601 video range by default.
    ColorSignal color{SignalledMatrix::Bt601, SignalledRange::Limited};
};

class VideoWriter {
public:
    // Creates the file at path and writes its header; throws MediaError
    // (OpenOutput for a path that cannot be written or a container that is
    // not known, Encode for an encoder that cannot be opened).
    VideoWriter(const std::string& path, const WriterOptions& options);
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // The encoder in use ("libx264", "libx265" or "mpeg4").
    const std::string& encoderName() const;

    // The NAL unit syntax of the encoder's output; None for MPEG-4 Visual.
    NalCodec nalCodec() const;

    // Encodes one frame; frames get consecutive time stamps at the frame
    // rate. seiUnits (H.264 and H.265 output only; in the syntax of
    // nalCodec()) are NAL units with emulation prevention applied, placed
    // before the first slice of this frame's access unit.
    // Throws MediaError(Encode).
    void writeI420(const uint8_t* i420, const std::vector<Bytes>& seiUnits = {});

    // The encoder's frame for the next picture, to fill in place: Y, Cb
    // and Cr (width x height, width/2 x height/2) with their row strides.
    // Valid until writePicture() or finish(); its previous content is
    // undefined.
    struct I420Planes {
        uint8_t* data[3];
        ptrdiff_t stride[3];
    };
    I420Planes nextPicture();
    // Encodes the picture filled through nextPicture(), as writeI420 does.
    void writePicture(const std::vector<Bytes>& seiUnits = {});

    // Drains the encoder and writes the trailer. Throws MediaError(Encode).
    void finish();

    int64_t framesWritten() const;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

// libswscale's conversion of BGRA (rows of rowStride pixels) to tightly
// packed I420, BT.601 video range (bicubic chroma): what other FFmpeg-based
// programs give for the same pictures, to compare with.
Bytes bgraToI420(const uint8_t* bgra, int width, int height, int rowStride);

// The encoder that VideoWriter picks by default: "libx264" or "mpeg4".
std::string defaultEncoderName();

// An SEI NAL unit of the codec `from` as a unit of `codec`: the same SEI
// messages behind the other codec's NAL unit header (an H.265 unit becomes a
// prefix SEI of the base layer, temporal id 0). The message bytes keep their
// emulation prevention: both headers end in a nonzero byte.
Bytes seiUnitFor(NalCodec codec, NalCodec from, const Bytes& unit);

} // namespace pamrix_media
