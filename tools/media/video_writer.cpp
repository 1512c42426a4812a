/*
 * Encodes I420 pictures and multiplexes them into a container file, placing optional SEI units
 * inside H.264 or H.265 output. Construction checks the options, then open() sets up the muxer,
 * the encoder, the file header and the picture pool. Each picture passes through prepareFrame(),
 * submit() and drainPackets(), which writes the packets the encoder has ready. Packets may leave
 * the encoder later than their frames and in another order, so pendingSei links the two by time
 * stamp. finish() must follow the last picture, because it flushes the encoder and writes the
 * trailer.
 */
#include "media/video_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

namespace pamrix_media {

namespace {

// The colour tags of the stream: matrix, range, and the primaries and
// transfer that belong with the matrix.
void setColorTags(AVCodecContext& codec, const ColorSignal& color) {
    // An Unspecified range is tagged as limited, the same as Limited.
    codec.color_range = color.range == SignalledRange::Full ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    switch (color.matrix) {
    case SignalledMatrix::Bt709:
        codec.colorspace = AVCOL_SPC_BT709;
        codec.color_primaries = AVCOL_PRI_BT709;
        codec.color_trc = AVCOL_TRC_BT709;
        break;
    case SignalledMatrix::Bt2020:
        codec.colorspace = AVCOL_SPC_BT2020_NCL;
        codec.color_primaries = AVCOL_PRI_BT2020;
        codec.color_trc = AVCOL_TRC_BT2020_10;
        break;
    case SignalledMatrix::Smpte240m:
        codec.colorspace = AVCOL_SPC_SMPTE240M;
        codec.color_primaries = AVCOL_PRI_SMPTE240M;
        codec.color_trc = AVCOL_TRC_SMPTE240M;
        break;
    // Bt601 and Unspecified both end here. Only the matrix is set, so primaries and transfer keep
    // the codec context's defaults.
    default: codec.colorspace = AVCOL_SPC_BT470BG; break;
    }
}

std::string averrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return text;
}

// Whether the NAL unit whose header starts with this byte is a picture's
// slice: H.264 types 1 and 5, H.265 the VCL types 0 to 31.
bool isSlice(NalCodec codec, uint8_t header) {
    // The H.265 type sits in bits 1 to 6 of the first header byte: 0x26 gives 19, a slice, while
    // 0x40 gives 32, a parameter set.
    if (codec == NalCodec::H265) return ((header >> 1) & 0x3F) < 32;
    // The H.264 type is the low five bits: 0x65 gives 5, a slice, and 0x67 gives 7, which is not
    // one.
    const int type = header & 0x1F;
    return type == 1 || type == 5;
}

} // namespace

// Converts at unchanged size, so the scaler only changes the pixel format and subsamples chroma.
// The caller's buffer must hold height rows of rowStride pixels, and rowStride may exceed width
// when rows are padded.
Bytes bgraToI420(const uint8_t* bgra, int width, int height, int rowStride) {
    SwsContext* scaler = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV420P,
                                        SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (scaler == nullptr) throw MediaError(MediaErrorKind::Other, "cannot convert BGRA to I420");
    Bytes out(frameBytes(PixelLayout::I420, width, height));
    // The planes lie back to back without padding: for 1280 x 720, Cb starts at byte 921600 and Cr
    // at 1152000.
    uint8_t* dst[4] = {out.data(), out.data() + static_cast<size_t>(width) * height,
                       out.data() + static_cast<size_t>(width) * height + static_cast<size_t>(width / 2) * (height / 2),
                       nullptr};
    const int dstStride[4] = {width, width / 2, width / 2, 0};
    const uint8_t* src[4] = {bgra, nullptr, nullptr, nullptr};
    // libswscale takes strides in bytes, and a BGRA pixel has four.
    const int srcStride[4] = {rowStride * 4, 0, 0, 0};
    sws_scale(scaler, src, srcStride, 0, height, dst, dstStride);
    sws_freeContext(scaler);
    return out;
}

// Probes for libx264 as open() does when no encoder is named; the two choices have to stay in
// step.
std::string defaultEncoderName() { return avcodec_find_encoder_by_name("libx264") != nullptr ? "libx264" : "mpeg4"; }

// Owns the FFmpeg objects of one output file. The pointers start null and open() fills them step
// by step, so the destructor also copes with an open() that threw halfway.
struct VideoWriter::Impl {
    WriterOptions options;
    std::string path;
    std::string encoderName;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    // Belongs to format and is freed with it.
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVBufferPool* pool = nullptr; // the frame's pictures
    bool prepared = false;        // frame is writable and the caller's to fill
    AVPacket* packet = nullptr;
    NalCodec nalCodec = NalCodec::None;
    bool headerWritten = false;
    bool finished = false;
    // Time stamp of the next frame, counted in frames; it doubles as the number of frames
    // submitted.
    int64_t nextPts = 0;
    std::map<int64_t, std::vector<Bytes>> pendingSei; // by frame pts

    ~Impl() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        // Uninitialising only marks the pool for freeing; its memory goes once the last picture
        // taken from it has been returned.
        av_buffer_pool_uninit(&pool);
        if (format != nullptr) {
            // After a successful finish() pb is already null, so the file is not closed twice.
            if (format->pb != nullptr && !(format->oformat->flags & AVFMT_NOFILE)) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    void open() {
        const std::string& hint = options.formatHint.empty() ? path : options.formatHint;
        const AVOutputFormat* container = av_guess_format(nullptr, hint.c_str(), nullptr);
        // The hint is first tried as a file name, where the extension decides. A bare format name
        // such as "matroska" has no extension and is looked up as a name here.
        if (!options.formatHint.empty() && container == nullptr) {
            container = av_guess_format(options.formatHint.c_str(), nullptr, nullptr);
        }
        if (container == nullptr) {
            throw MediaError(MediaErrorKind::OpenOutput, "no container format for the file name " + hint);
        }
        int rc = avformat_alloc_output_context2(&format, container, nullptr, path.c_str());
        if (rc < 0 || format == nullptr) {
            throw MediaError(MediaErrorKind::OpenOutput, "cannot set up " + path + ": " + averrorText(rc));
        }

        const AVCodec* encoder = nullptr;
        if (options.encoder.empty()) {
            encoder = avcodec_find_encoder_by_name("libx264");
            if (encoder == nullptr) encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
        } else {
            encoder = avcodec_find_encoder_by_name(options.encoder.c_str());
        }
        if (encoder == nullptr) {
            throw MediaError(MediaErrorKind::Encode,
                             "no video encoder " +
                                 (options.encoder.empty() ? std::string("for H.264 or MPEG-4") : options.encoder));
        }
        encoderName = encoder->name;
        // Decided by the codec's id, not the encoder's name, so any H.264 or H.265 encoder gets
        // SEI splicing. Other codecs keep None, and SEI units passed for them are dropped.
        if (encoder->id == AV_CODEC_ID_H264) nalCodec = NalCodec::H264;
        if (encoder->id == AV_CODEC_ID_HEVC) nalCodec = NalCodec::H265;
        codec = avcodec_alloc_context3(encoder);
        stream = avformat_new_stream(format, nullptr);
        frame = av_frame_alloc();
        packet = av_packet_alloc();
        if (codec == nullptr || stream == nullptr || frame == nullptr || packet == nullptr) {
            throw MediaError(MediaErrorKind::Other, "out of memory");
        }
        codec->width = options.width;
        codec->height = options.height;
        codec->pix_fmt = AV_PIX_FMT_YUV420P;
        // One tick is one frame, the inverse of the frame rate: at 15 / 1 a tick lasts 1/15 s and
        // pts 30 means two seconds.
        codec->time_base = AVRational{options.fpsDen, options.fpsNum};
        codec->framerate = AVRational{options.fpsNum, options.fpsDen};
        codec->thread_count = options.threads;
        setColorTags(*codec, options.color);
        if (options.keyframeInterval > 0) codec->gop_size = options.keyframeInterval;
        // Containers such as MP4 keep the parameter sets in the stream header instead of the
        // packets. The encoder must know this before it is opened.
        if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* codecOptions = nullptr;
        if (nalCodec != NalCodec::None) {
            av_dict_set(&codecOptions, "preset", options.preset.c_str(), 0);
            av_dict_set(&codecOptions, "crf", std::to_string(options.quality).c_str(), 0);
            // libx265 reports its settings on stderr unless told otherwise.
            if (nalCodec == NalCodec::H265) av_dict_set(&codecOptions, "x265-params", "log-level=error", 0);
        } else {
            // A fixed quantiser of about the same quality scale.
            codec->flags |= AV_CODEC_FLAG_QSCALE;
            // The integer division gives 3 for the default quality of 18; figures below 18 are
            // held at 2 by the lower bound.
            codec->global_quality = FF_QP2LAMBDA * std::max(2, options.quality / 6);
        }
        rc = avcodec_open2(codec, encoder, &codecOptions);
        // The open call leaves options the encoder did not recognise in the dictionary, so it is
        // freed on success and on failure alike.
        av_dict_free(&codecOptions);
        if (rc < 0) {
            throw MediaError(MediaErrorKind::Encode, "cannot open the " + encoderName + " encoder (" +
                                                         std::to_string(options.width) + " x " +
                                                         std::to_string(options.height) + "): " + averrorText(rc));
        }
        // Must follow avcodec_open2, which produces the extradata that the muxer needs for its
        // header.
        rc = avcodec_parameters_from_context(stream->codecpar, codec);
        if (rc < 0) throw MediaError(MediaErrorKind::Encode, "encoder parameters: " + averrorText(rc));
        // Only a request: avformat_write_header may replace it with a time base that suits the
        // container, which is why drainPackets() rescales.
        stream->time_base = codec->time_base;
        stream->avg_frame_rate = codec->framerate;
        // The tags have to be in place before the header is written.
        for (const auto& [key, value] : options.tags) av_dict_set(&format->metadata, key.c_str(), value.c_str(), 0);

        if (!(format->oformat->flags & AVFMT_NOFILE)) {
            rc = avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE);
            if (rc < 0) throw MediaError(MediaErrorKind::OpenOutput, "cannot write " + path + ": " + averrorText(rc));
        }
        AVDictionary* muxOptions = nullptr;
        // MP4 keeps tags it does not know only as custom metadata tags.
        if (!options.tags.empty()) av_dict_set(&muxOptions, "movflags", "use_metadata_tags", 0);
        rc = avformat_write_header(format, &muxOptions);
        av_dict_free(&muxOptions);
        if (rc < 0) throw MediaError(MediaErrorKind::OpenOutput, "cannot write " + path + ": " + averrorText(rc));
        headerWritten = true;

        // Row strides are rounded up to kAlign, so a picture can be larger than its pixels: 100 x
        // 100 takes strides of 128 and 64, and 12800 + 2 x 3200 = 19200 bytes.
        const int bytes = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, options.width, options.height, kAlign);
        if (bytes < 0) throw MediaError(MediaErrorKind::Encode, "video size too large");
        pool = av_buffer_pool_init(static_cast<size_t>(bytes), nullptr);
        if (pool == nullptr) throw MediaError(MediaErrorKind::Other, "out of memory");
        attachPicture();
    }

    // Used both for the pool's buffer size and for laying out the planes; if the two differed, the
    // planes could run past the buffer.
    static constexpr int kAlign = 64;

    // A picture from the pool as the frame's buffer.
    void attachPicture() {
        // Drops only this frame's reference. An encoder that still holds the old picture keeps its
        // buffer alive, and the buffer returns to the pool when the last reference goes. The call
        // also resets the frame's fields, so format and size are set again.
        av_frame_unref(frame);
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = options.width;
        frame->height = options.height;
        frame->buf[0] = av_buffer_pool_get(pool);
        if (frame->buf[0] == nullptr) throw MediaError(MediaErrorKind::Other, "out of memory");
        const int rc = av_image_fill_arrays(frame->data, frame->linesize, frame->buf[0]->data, AV_PIX_FMT_YUV420P,
                                            options.width, options.height, kAlign);
        if (rc < 0) throw MediaError(MediaErrorKind::Other, "cannot lay out the encoder's picture");
    }

    // Splices the pending SEI units of the packet's frame in front of its
    // first slice (Annex B output of the encoder).
    void spliceSei() {
        auto it = pendingSei.find(packet->pts);
        if (it == pendingSei.end()) return;
        std::vector<Bytes> units = std::move(it->second);
        // Erased at once, so the map holds only entries for frames whose packets are still to
        // come.
        pendingSei.erase(it);
        if (units.empty()) return;
        const uint8_t* data = packet->data;
        const size_t size = static_cast<size_t>(packet->size);
        // Offset of the start code of the first slice.
        size_t insertAt = size;
        // The bound keeps the header byte after the start code inside the packet. If no slice is
        // found, the units go at the packet's end.
        for (size_t i = 0; i + 3 < size; ++i) {
            if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && isSlice(nalCodec, data[i + 3])) {
                // Takes a four-byte start code whole: in 00 00 00 01 65 the match is at 1, the
                // byte before it is zero, and the units go in at 0.
                insertAt = i > 0 && data[i - 1] == 0 ? i - 1 : i;
                break;
            }
        }
        Bytes spliced(data, data + insertAt);
        for (const Bytes& unit : units) {
            spliced.insert(spliced.end(), {0, 0, 0, 1});
            spliced.insert(spliced.end(), unit.begin(), unit.end());
        }
        spliced.insert(spliced.end(), data + insertAt, data + size);
        AVPacket* out = av_packet_alloc();
        if (out == nullptr || av_new_packet(out, static_cast<int>(spliced.size())) < 0) {
            av_packet_free(&out);
            throw MediaError(MediaErrorKind::Other, "out of memory");
        }
        std::memcpy(out->data, spliced.data(), spliced.size());
        // Carries over time stamps, flags and side data, so it must run before the old packet is
        // unreferenced.
        av_packet_copy_props(out, packet);
        av_packet_unref(packet);
        av_packet_move_ref(packet, out);
        av_packet_free(&out);
    }

    void drainPackets() {
        for (;;) {
            // Runs until the encoder wants more input or is fully flushed. Emptying it after each
            // frame also ensures that the next avcodec_send_frame is not refused for pending
            // output.
            int rc = avcodec_receive_packet(codec, packet);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
            if (rc < 0) throw MediaError(MediaErrorKind::Encode, "encoding failed: " + averrorText(rc));
            // Must precede the rescaling, because pendingSei is keyed by time stamps in the
            // encoder's time base.
            if (nalCodec != NalCodec::None) spliceSei();
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            rc = av_interleaved_write_frame(format, packet);
            av_packet_unref(packet);
            if (rc < 0) throw MediaError(MediaErrorKind::OpenOutput, "writing " + path + " failed: " + averrorText(rc));
        }
    }

    void submit(const std::vector<Bytes>& seiUnits) {
        // Ends the caller's hold on the picture, so the next prepareFrame() checks again whether
        // the encoder still uses it.
        prepared = false;
        frame->pts = nextPts++;
        // Stored before the frame is sent, since drainPackets() below may already receive its
        // packet.
        if (nalCodec != NalCodec::None && !seiUnits.empty()) pendingSei[frame->pts] = seiUnits;
        const int rc = avcodec_send_frame(codec, frame);
        if (rc < 0) throw MediaError(MediaErrorKind::Encode, "encoding failed: " + averrorText(rc));
        drainPackets();
    }

    // The frame to fill: its own picture again once the encoder let go of
    // it (libx264 copies its input), else the next one of the pool (an
    // encoder that keeps its input frames still reads the last one).
    void prepareFrame() {
        // nextPicture() and writePicture() both come here. The flag stops the second call from
        // swapping the picture the caller has just filled for another one.
        if (prepared) return;
        if (!av_frame_is_writable(frame)) attachPicture();
        prepared = true;
    }
};

VideoWriter::VideoWriter(const std::string& path, const WriterOptions& options) : _impl(std::make_unique<Impl>()) {
    // 4:2:0 chroma has half the width and height, so odd sides are refused before any file is
    // created.
    if (options.width <= 0 || options.height <= 0 || options.width % 2 != 0 || options.height % 2 != 0) {
        throw MediaError(MediaErrorKind::Encode, "video size " + std::to_string(options.width) + " x " +
                                                     std::to_string(options.height) +
                                                     " cannot be encoded: both sides must be even and positive");
    }
    if (options.fpsNum <= 0 || options.fpsDen <= 0) throw MediaError(MediaErrorKind::Encode, "invalid frame rate");
    _impl->options = options;
    _impl->path = path;
    _impl->open();
}

VideoWriter::~VideoWriter() = default;

const std::string& VideoWriter::encoderName() const { return _impl->encoderName; }

NalCodec VideoWriter::nalCodec() const { return _impl->nalCodec; }

VideoWriter::I420Planes VideoWriter::nextPicture() {
    Impl& d = *_impl;
    d.prepareFrame();
    I420Planes planes{};
    for (int k = 0; k < 3; ++k) {
        planes.data[k] = d.frame->data[k];
        planes.stride[k] = d.frame->linesize[k];
    }
    return planes;
}

void VideoWriter::writePicture(const std::vector<Bytes>& seiUnits) {
    // Does nothing after nextPicture(); without that call it still provides a writable picture,
    // whose content is undefined.
    _impl->prepareFrame();
    _impl->submit(seiUnits);
}

// Expects tightly packed planes, width x height x 3 / 2 bytes in all, and copies them row by row
// because the encoder's strides may be wider.
void VideoWriter::writeI420(const uint8_t* i420, const std::vector<Bytes>& seiUnits) {
    const I420Planes planes = nextPicture();
    const int w = _impl->options.width, h = _impl->options.height;
    const uint8_t* cb = i420 + static_cast<size_t>(w) * h;
    const uint8_t* cr = cb + static_cast<size_t>(w / 2) * (h / 2);
    av_image_copy_plane(planes.data[0], static_cast<int>(planes.stride[0]), i420, w, w, h);
    av_image_copy_plane(planes.data[1], static_cast<int>(planes.stride[1]), cb, w / 2, w / 2, h / 2);
    av_image_copy_plane(planes.data[2], static_cast<int>(planes.stride[2]), cr, w / 2, w / 2, h / 2);
    writePicture(seiUnits);
}

void VideoWriter::finish() {
    Impl& d = *_impl;
    if (d.finished) return;
    // A null frame starts the flush, after which the encoder gives out the packets it held back.
    // AVERROR_EOF means the flush had already begun.
    const int rc = avcodec_send_frame(d.codec, nullptr);
    if (rc < 0 && rc != AVERROR_EOF) throw MediaError(MediaErrorKind::Encode, "encoding failed: " + averrorText(rc));
    d.drainPackets();
    const int trailer = av_write_trailer(d.format);
    if (trailer < 0)
        throw MediaError(MediaErrorKind::OpenOutput, "writing " + d.path + " failed: " + averrorText(trailer));
    if (d.format->pb != nullptr && !(d.format->oformat->flags & AVFMT_NOFILE)) {
        // Closing flushes buffered bytes, so a write error may show up only here.
        const int closed = avio_closep(&d.format->pb);
        if (closed < 0)
            throw MediaError(MediaErrorKind::OpenOutput, "closing " + d.path + " failed: " + averrorText(closed));
    }
    d.finished = true;
}

// Counts frames submitted, including those still inside the encoder.
int64_t VideoWriter::framesWritten() const { return _impl->nextPts; }

// Swaps only the header: H.264 06 05 10 becomes H.265 4E 01 05 10, where 0x4E holds type 39. Units
// no longer than their header are returned unchanged, as are those already in the right syntax.
Bytes seiUnitFor(NalCodec codec, NalCodec from, const Bytes& unit) {
    const size_t header = from == NalCodec::H265 ? 2 : 1;
    if (codec == from || unit.size() <= header) return unit;
    Bytes converted = codec == NalCodec::H265 ? Bytes{0x4E, 0x01} : Bytes{0x06};
    converted.insert(converted.end(), unit.begin() + static_cast<std::ptrdiff_t>(header), unit.end());
    return converted;
}

} // namespace pamrix_media
