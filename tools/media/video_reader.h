// Reading camera recordings: demultiplexing and decoding with FFmpeg's
// libraries, the container's layout tag, and the SEI NAL units of every frame
// (H.264 and H.265 streams).
//
//   pamrix_media::VideoReader reader("courtyard.mp4");       // throws MediaError
//   std::string layout = reader.info().layoutTag;           // "" when absent
//   pamrix_media::DecodedFrame frame;
//   while (reader.read(frame)) {
//       // frame.pixels: tightly packed I420 (Y, then Cb, then Cr) or BGRA
//       // frame.ptsSeconds, frame.index, frame.seiUnits (raw NAL units)
//   }
//
// read(DecodedPicture&) hands out the decoder's own picture instead of a
// copy of it, for a caller that copies the planes once to where they go.
//
// Decoding runs on FFmpeg's own threads (frame and slice threading); read()
// is called from one thread. Frames come out in presentation order. Damaged
// stretches of the stream are skipped and counted, never fatal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct AVFrame;

namespace pamrix_media {

using Bytes = std::vector<uint8_t>;

// What went wrong while opening or reading a file.
enum class MediaErrorKind {
    OpenInput,  // missing, unreadable or not a container FFmpeg knows
    NoVideo,    // no video stream in the file
    Codec,      // no decoder for the stream's codec, or it fails to open
    OpenOutput, // an output file cannot be created or written
    Encode,     // the encoder or muxer failed
    Other,
};

class MediaError : public std::runtime_error {
public:
    MediaError(MediaErrorKind kind, const std::string& message) : std::runtime_error(message), _kind(kind) {}
    MediaErrorKind kind() const { return _kind; }

private:
    MediaErrorKind _kind;
};

// Pixel layout of decoded frames handed out by the reader.
enum class PixelLayout {
    I420, // Y (width x height), Cb and Cr (width/2 x height/2 each), no padding
    BGRA, // width x height pixels of 4 bytes (blue, green, red, alpha)
};

// Bytes of one frame of the given layout and size (I420 chroma sizes
// rounded down, as the library expects them).
size_t frameBytes(PixelLayout layout, int width, int height);

// The NAL unit syntax of a stream's SEI units, which decides the library
// function that reads the camera's metadata from them.
enum class NalCodec {
    None, // neither H.264 nor H.265: the reader hands out no SEI units
    H264, // one-byte NAL unit header, SEI type 6
    H265, // two-byte NAL unit header, prefix SEI type 39 and suffix SEI type 40
};

struct StreamInfo {
    int width = 0;
    int height = 0;
    double framesPerSecond = 0.0; // 0 when the container does not say
    int frameRateNum = 0;         // the same as a fraction (0 / 0 when unknown)
    int frameRateDen = 0;
    double durationSeconds = 0.0; // 0 when unknown
    int64_t frameCount = -1;      // frames in the stream; -1 when unknown
    std::string codecName;        // FFmpeg's short name, e.g. "h264"
    NalCodec nalCodec = NalCodec::None;
    std::string containerName; // e.g. "mov,mp4,m4a,3gp,3g2,mj2"
    std::string layoutTag;     // container (or stream) metadata "pamrix_layout"; "" when absent
};

// The YCbCr encoding a frame signals, as FFmpeg reports it in the frame's
// colorspace and color_range (from the stream's VUI or the container; a
// full-range pixel format counts as full range). Unspecified where the frame
// says nothing, or names a matrix the library does not convert.
enum class SignalledMatrix { Unspecified, Bt601, Bt709, Bt2020, Smpte240m };
enum class SignalledRange { Unspecified, Limited, Full };
struct ColorSignal {
    SignalledMatrix matrix = SignalledMatrix::Unspecified;
    SignalledRange range = SignalledRange::Unspecified;
};

struct DecodedFrame {
    int width = 0;
    int height = 0;
    PixelLayout layout = PixelLayout::I420;
    Bytes pixels;            // frameBytes(layout, width, height) bytes
    int64_t index = 0;       // number in presentation order: delivered frames counted from 0, after a seek
                             // from the first frame's time times the frame rate
    double ptsSeconds = 0.0; // presentation time from the stream start (index / fps when the stream has none)
    // SEI NAL units (H.264 type 6; H.265 types 39 and 40) of the access unit
    // that made this frame, in bitstream order, each without start code or length prefix and with its
    // emulation-prevention bytes, exactly as stored.
    std::vector<Bytes> seiUnits;
    ColorSignal color;
};

// One plane of a picture: `height` rows of `width` bytes, `stride` bytes
// from the start of one row to the next.
struct PlaneView {
    const uint8_t* data = nullptr;
    ptrdiff_t stride = 0;
    size_t width = 0;
    size_t height = 0;
};

// A decoded frame without a copy of its pixels: the planes are the
// decoder's picture itself (reference-counted; the decoder takes another
// from its pool meanwhile) or, for pixel formats other than planar 4:2:0,
// the reader's conversion held by this object. The planes are those of
// DecodedFrame::pixels with their own strides: I420 Y, Cb and Cr (chroma
// sizes rounded down), or one BGRA plane. Valid until release(), the next
// read into this object, or its destruction; move-only.
class DecodedPicture {
public:
    DecodedPicture() = default;
    ~DecodedPicture();
    DecodedPicture(DecodedPicture&& other) noexcept;
    DecodedPicture& operator=(DecodedPicture&& other) noexcept;
    DecodedPicture(const DecodedPicture&) = delete;
    DecodedPicture& operator=(const DecodedPicture&) = delete;

    int width = 0;
    int height = 0;
    PixelLayout layout = PixelLayout::I420;
    int64_t index = 0;           // as DecodedFrame::index
    double ptsSeconds = 0.0;     // as DecodedFrame::ptsSeconds
    std::vector<Bytes> seiUnits; // as DecodedFrame::seiUnits
    ColorSignal color;

    // 3 for I420, 1 for BGRA; 0 when empty.
    int planeCount() const { return _planeCount; }
    const PlaneView& plane(int k) const { return _planes[k]; }

    // Copies plane k to dst[k], rows tightly packed (plane(k).width bytes
    // each): the layout of the library's frame buffers, and of
    // DecodedFrame::pixels split at its planes.
    void copyTo(uint8_t* const dst[3]) const;

    // Hands the decoder's picture back; the planes become empty.
    void release();

private:
    friend class VideoReader;
    AVFrame* _frame = nullptr; // the decoder's picture, when the planes are its own
    Bytes _converted;          // the conversion, otherwise (its capacity kept for the next frame)
    PlaneView _planes[3];
    int _planeCount = 0;
};

struct ReaderOptions {
    PixelLayout layout = PixelLayout::I420;
    int threads = 0; // decoder threads; 0 lets FFmpeg choose
};

class VideoReader {
public:
    // Opens the file and its best video stream; throws MediaError.
    explicit VideoReader(const std::string& path, const ReaderOptions& options = {});
    ~VideoReader();
    VideoReader(const VideoReader&) = delete;
    VideoReader& operator=(const VideoReader&) = delete;

    const StreamInfo& info() const;

    // Decodes the next frame into frame (its buffers are reused); false at
    // the end of the stream. Throws MediaError only for failures that end
    // reading (a read error of the file itself); damaged packets and frames
    // are skipped and counted in decodeErrors().
    bool read(DecodedFrame& frame);

    // The same, handing out the decoder's picture without copying it.
    // Every picture held keeps one of the decoder's buffers: hold a few
    // (a bounded queue's worth), and release them to reuse the buffers.
    bool read(DecodedPicture& picture);

    // Continues reading at the first frame whose presentation time (seconds
    // from the stream's first frame, as in DecodedFrame::ptsSeconds) is at
    // least `seconds`: the demuxer goes to the keyframe at or before it and
    // the frames decoded from there up to it are dropped. Indices then count
    // from that frame's number (its time times the frame rate). Throws
    // MediaError(OpenInput) when the file cannot be repositioned.
    void seek(double seconds);

    // Decoder errors so far: packets the decoder rejected, frames it flagged
    // as damaged, and the errors it reported while concealing damage.
    int64_t decodeErrors() const;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

// How the NAL units of a packet are framed.
struct NalFraming {
    int lengthSize = 0; // 1, 2 or 4: length-prefixed (MP4/MKV "avcC", "hvcC"); 0: Annex B start codes
};

// The NAL units of one packet, each without its start code or length prefix.
// Annex B: split at 00 00 01; zero bytes before a start code belong to it.
// Length-prefixed: a unit whose length runs past the packet ends the split.
std::vector<Bytes> splitNalUnits(const uint8_t* data, size_t size, NalFraming framing);

// The framing of an H.264 stream from its codec extradata: "avcC" records
// (first byte 1) give the length size, anything else means Annex B.
NalFraming h264Framing(const uint8_t* extradata, size_t size);

// The same for an H.265 stream: "hvcC" records (first byte 1, at least 23
// bytes) give the length size, anything else means Annex B.
NalFraming h265Framing(const uint8_t* extradata, size_t size);

// Whether a NAL unit (without start code) is an SEI unit of the codec.
bool isSeiUnit(NalCodec codec, const Bytes& unit);

} // namespace pamrix_media
