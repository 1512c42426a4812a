/*
 * Decodes one video stream with FFmpeg into pictures that carry their SEI units, colour
 * signalling, index and time. The public methods forward to Impl: open() sets up demuxer, decoder
 * and stream info once, then each read() takes a frame from the decoder and calls feed() for
 * another packet when the decoder wants input, until the drained decoder reports its end. feed()
 * files a packet's SEI units under a running number, and read() collects them by the number that
 * comes back with the frame. seek() clears this state and leaves skipBefore and renumber for the
 * following read() to act on. Errors are counted both by the reader and by a process-wide log
 * callback, which finds the reader's counter in a mutex-guarded map.
 */
#include "media/video_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <utility>

namespace pamrix_media {

namespace {

ColorSignal colorSignalOf(const AVFrame& frame) {
    ColorSignal signal;
    switch (frame.colorspace) {
    // Both values stand for the same BT.601 coefficients, so they share one result; an unlisted
    // colorspace leaves the matrix at its default.
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: signal.matrix = SignalledMatrix::Bt601; break;
    case AVCOL_SPC_BT709: signal.matrix = SignalledMatrix::Bt709; break;
    case AVCOL_SPC_BT2020_NCL: signal.matrix = SignalledMatrix::Bt2020; break;
    case AVCOL_SPC_SMPTE240M: signal.matrix = SignalledMatrix::Smpte240m; break;
    default: break;
    }
    // YUVJ420P is full range by definition, so the format settles the range even where color_range
    // is unspecified.
    if (frame.color_range == AVCOL_RANGE_JPEG || frame.format == AV_PIX_FMT_YUVJ420P)
        signal.range = SignalledRange::Full;
    else if (frame.color_range == AVCOL_RANGE_MPEG)
        signal.range = SignalledRange::Limited;
    return signal;
}

std::string averrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return text;
}

// Decoders report most damage only in their log (and conceal it). A log
// callback counts the error messages of every open reader's decoder; the
// decoder's thread copies carry the reader in their opaque field too.
std::mutex g_readersMutex;
// Keyed by the address of the Impl, which also owns the counter pointed to; an entry must
// therefore be gone before its Impl is.
std::map<const void*, std::atomic<int64_t>*> g_errorCounters;

void countingLog(void* object, int level, const char* format, va_list arguments) {
    // Lower levels are more severe, so this takes errors, fatal errors and panics. Objects given
    // to av_log start with an AVClass pointer; comparing it with the codec class proves the object
    // is an AVCodecContext before the cast below.
    if (level <= AV_LOG_ERROR && object != nullptr && *static_cast<const AVClass**>(object) == avcodec_get_class()) {
        const void* owner = static_cast<AVCodecContext*>(object)->opaque;
        // Held while the counter is incremented, because ~Impl erases the entry under the same
        // mutex and the counter dies soon after.
        std::lock_guard<std::mutex> lock(g_readersMutex);
        auto it = g_errorCounters.find(owner);
        if (it != g_errorCounters.end()) ++*it->second;
    }
    av_log_default_callback(object, level, format, arguments);
}

} // namespace

// Size of a tightly packed picture. Odd I420 sizes round the chroma planes down: 5x3 gives 15 + 2
// * (2 * 1) = 19 bytes, and BGRA gives 60.
size_t frameBytes(PixelLayout layout, int width, int height) {
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    if (layout == PixelLayout::BGRA) return w * h * 4;
    return w * h + 2 * ((w / 2) * (h / 2));
}

// Extradata that starts with 1 is an avcC record, whose byte 4 holds the length size minus one in
// its low two bits: 0xFF gives 3 + 1 = 4. Annex B extradata starts with a zero byte and leaves the
// default framing.
NalFraming h264Framing(const uint8_t* extradata, size_t size) {
    NalFraming framing;
    if (extradata != nullptr && size >= 7 && extradata[0] == 1) framing.lengthSize = (extradata[4] & 3) + 1;
    return framing;
}

// The same for an hvcC record, whose fixed part is 23 bytes long.
NalFraming h265Framing(const uint8_t* extradata, size_t size) {
    NalFraming framing;
    // Byte 21: 6 reserved bits, then lengthSizeMinusOne.
    if (extradata != nullptr && size >= 23 && extradata[0] == 1) framing.lengthSize = (extradata[21] & 3) + 1;
    return framing;
}

// H.264 keeps the unit type in the low five bits of its one-byte header. H.265 has a two-byte
// header with the type in bits 1 to 6 of the first byte: 0x4E >> 1 is 39 (prefix SEI) and 0x50 >>
// 1 is 40 (suffix SEI).
bool isSeiUnit(NalCodec codec, const Bytes& unit) {
    if (unit.empty()) return false;
    if (codec == NalCodec::H264) return (unit[0] & 0x1F) == 6;
    const int type = (unit[0] >> 1) & 0x3F;
    return codec == NalCodec::H265 && unit.size() >= 2 && (type == 39 || type == 40);
}

// Returns copies of the units without length prefixes or start codes, with emulation-prevention
// bytes still in place. A positive lengthSize selects big-endian length prefixes; otherwise the
// data is searched for start codes.
std::vector<Bytes> splitNalUnits(const uint8_t* data, size_t size, NalFraming framing) {
    std::vector<Bytes> units;
    if (data == nullptr) return units;
    if (framing.lengthSize > 0) {
        const size_t prefix = static_cast<size_t>(framing.lengthSize);
        size_t pos = 0;
        while (pos + prefix <= size) {
            size_t length = 0;
            for (size_t i = 0; i < prefix; ++i) length = (length << 8) | data[pos + i];
            pos += prefix;
            // The loop condition keeps pos within size, so this subtraction cannot wrap as pos +
            // length could. A length beyond the data ends the split, and the units found so far
            // are kept.
            if (length > size - pos) break;
            if (length > 0) units.emplace_back(data + pos, data + pos + length);
            pos += length;
        }
        return units;
    }
    // Annex B: find every 00 00 01; a unit ends where the next start code
    // (with any zero bytes before it) begins.
    std::vector<size_t> starts;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (size_t i = 0; i + 2 < size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    }
    for (size_t k = 0; k < starts.size(); ++k) {
        // In 00 00 01 06 AA 00 00 00 01 65 the starts are 3 and 9. The first unit's end begins at
        // 9 - 3 = 6 and steps back over the extra zero to 5, leaving 06 AA. A NAL unit never ends
        // in a zero byte, so the trimming loses no payload.
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : size;
        while (end > starts[k] && data[end - 1] == 0) --end;
        if (end > starts[k]) units.emplace_back(data + starts[k], data + end);
    }
    return units;
}

// Owns the FFmpeg objects and the reading state. Its address is stored in codec->opaque and in
// g_errorCounters, so it has to stay at one place in memory while open.
struct VideoReader::Impl {
    ReaderOptions options;
    StreamInfo info;
    // These stay null until open() reaches them, and the free functions in ~Impl accept null, so a
    // throw halfway through open() still releases what was made.
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* decoded = nullptr;
    SwsContext* scaler = nullptr;
    DecodedPicture scratch; // read(DecodedFrame&) goes through it
    int streamIndex = -1;
    AVRational timeBase{1, 1};
    // The timestamp that counts as time zero: the stream's start time, else the first usable
    // frame's timestamp, or 0 if a seek comes before either is known.
    int64_t startPts = AV_NOPTS_VALUE;
    NalFraming framing;
    bool draining = false; // the end of the file was reached; the decoder is flushed
    bool finished = false;
    // Index that the next delivered picture gets; dropped frames do not advance it.
    int64_t delivered = 0;
    int64_t errors = 0;
    // Atomic because the log callback may raise it from decoder threads while decodeErrors() reads
    // it.
    std::atomic<int64_t> loggedErrors{0};
    // SEI units of packets not yet decoded, by the packet's number in
    // decoding order, which the decoder hands on to the frame it makes.
    std::map<int64_t, std::vector<Bytes>> seiByPacket;
    // Runs on across seeks, so a number is not reused for a different packet.
    int64_t packetNumber = 0;
    // After a seek: frames before this time are dropped, and the next frame
    // delivered takes its number from its time.
    double skipBefore = -1.0;
    bool renumber = false;

    ~Impl() {
        {
            // Unregistering comes first, so messages logged while the codec closes find no
            // counter. The lock must end before avcodec_free_context: the callback takes the same
            // non-recursive mutex and would deadlock.
            std::lock_guard<std::mutex> lock(g_readersMutex);
            g_errorCounters.erase(this);
        }
        sws_freeContext(scaler);
        av_frame_free(&decoded);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    void open(const std::string& path) {
        int rc = avformat_open_input(&format, path.c_str(), nullptr, nullptr);
        if (rc < 0) {
            format = nullptr;
            throw MediaError(MediaErrorKind::OpenInput, "cannot open " + path + ": " + averrorText(rc));
        }
        rc = avformat_find_stream_info(format, nullptr);
        if (rc < 0) throw MediaError(MediaErrorKind::OpenInput, "cannot read " + path + ": " + averrorText(rc));
        streamIndex = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (streamIndex < 0) throw MediaError(MediaErrorKind::NoVideo, path + " has no video stream");
        AVStream* stream = format->streams[streamIndex];
        const AVCodecParameters* par = stream->codecpar;
        const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
        const char* codecName = avcodec_get_name(par->codec_id);
        if (decoder == nullptr) {
            throw MediaError(MediaErrorKind::Codec,
                             path + ": no decoder for the video codec " + (codecName ? codecName : "(unknown)"));
        }
        codec = avcodec_alloc_context3(decoder);
        if (codec == nullptr) throw MediaError(MediaErrorKind::Other, "out of memory");
        rc = avcodec_parameters_to_context(codec, par);
        if (rc < 0) throw MediaError(MediaErrorKind::Codec, path + ": bad codec parameters: " + averrorText(rc));
        // Set, like the counter entry below, before avcodec_open2: the thread contexts made there
        // copy the field, and errors logged during opening are counted too.
        codec->opaque = this;
        {
            // FFmpeg has a single log callback for the whole process, so one installation serves
            // every reader and it stays in place afterwards.
            static std::once_flag installed;
            std::call_once(installed, [] { av_log_set_callback(countingLog); });
            std::lock_guard<std::mutex> lock(g_readersMutex);
            g_errorCounters[this] = &loggedErrors;
        }
        codec->thread_count = options.threads;
        codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        codec->pkt_timebase = stream->time_base;
#if LIBAVCODEC_VERSION_MAJOR >= 60
        // Makes the decoder copy packet->opaque to the frame. Without it the packet number would
        // be lost and SEI units could not be matched to pictures.
        codec->flags |= AV_CODEC_FLAG_COPY_OPAQUE;
#endif
        rc = avcodec_open2(codec, decoder, nullptr);
        if (rc < 0) {
            throw MediaError(MediaErrorKind::Codec,
                             path + ": cannot open the " + codecName + " decoder: " + averrorText(rc));
        }
        // read() drops frames whose size differs from the one announced here, so a stream without
        // a size could not deliver anything.
        if (par->width <= 0 || par->height <= 0) {
            throw MediaError(MediaErrorKind::Codec, path + ": the video stream has no picture size");
        }
        packet = av_packet_alloc();
        decoded = av_frame_alloc();
        if (packet == nullptr || decoded == nullptr) throw MediaError(MediaErrorKind::Other, "out of memory");

        timeBase = stream->time_base;
        const size_t extradataSize = par->extradata_size > 0 ? static_cast<size_t>(par->extradata_size) : 0;
        if (par->codec_id == AV_CODEC_ID_H264) {
            info.nalCodec = NalCodec::H264;
            framing = h264Framing(par->extradata, extradataSize);
        } else if (par->codec_id == AV_CODEC_ID_HEVC) {
            info.nalCodec = NalCodec::H265;
            framing = h265Framing(par->extradata, extradataSize);
        }

        info.width = par->width;
        info.height = par->height;
        AVRational rate = stream->avg_frame_rate;
        // An unknown average rate has a zero numerator or denominator; if the fallback is unusable
        // too, the rate fields keep their defaults.
        if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
        if (rate.num > 0 && rate.den > 0) {
            info.framesPerSecond = av_q2d(rate);
            info.frameRateNum = rate.num;
            info.frameRateDen = rate.den;
        }
        // A stream's duration counts in its own time base, the container's in AV_TIME_BASE units:
        // 900000 ticks of 1/90000 s are 10 seconds.
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
            info.durationSeconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
        } else if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
            info.durationSeconds = static_cast<double>(format->duration) / AV_TIME_BASE;
        }
        if (stream->nb_frames > 0) {
            info.frameCount = stream->nb_frames;
        } else if (info.durationSeconds > 0 && info.framesPerSecond > 0) {
            // An estimate, rounded to nearest: 10.01 s at 29.97 frames per second is 299.9997 and
            // becomes 300.
            info.frameCount = static_cast<int64_t>(info.durationSeconds * info.framesPerSecond + 0.5);
        }
        info.codecName = codecName ? codecName : "";
        info.containerName = format->iformat && format->iformat->name ? format->iformat->name : "";
        const AVDictionaryEntry* tag = av_dict_get(format->metadata, "pamrix_layout", nullptr, 0);
        // The container's tag wins; the stream's is consulted only when the container has none.
        if (tag == nullptr) tag = av_dict_get(stream->metadata, "pamrix_layout", nullptr, 0);
        if (tag != nullptr && tag->value != nullptr) info.layoutTag = tag->value;
        // Times count from the stream's first frame, whether or not reading
        // starts there.
        if (stream->start_time != AV_NOPTS_VALUE) startPts = stream->start_time;
    }

    // Moves reading to the given time, counted from startPts. The demuxer lands on a key frame at
    // or before the target, since decoding has to start there; read() then decodes and drops the
    // frames before skipBefore.
    void seek(double seconds) {
        if (startPts == AV_NOPTS_VALUE) startPts = 0;
        const double ticks = seconds / av_q2d(timeBase);
        // With a 1/90000 time base, 2.5 s becomes startPts + 225000. Negative times are clamped to
        // the start.
        const int64_t target = startPts + static_cast<int64_t>(std::floor(std::max(0.0, ticks)));
        const int rc = av_seek_frame(format, streamIndex, target, AVSEEK_FLAG_BACKWARD);
        if (rc < 0) throw MediaError(MediaErrorKind::OpenInput, "cannot seek: " + averrorText(rc));
        // Discards frames still inside the decoder and also ends draining, so packets are accepted
        // again after the end of the file was reached. The stored SEI units belong to those
        // discarded packets and go too.
        avcodec_flush_buffers(codec);
        seiByPacket.clear();
        draining = false;
        finished = false;
        skipBefore = seconds;
        renumber = true;
    }

    // Has to run while the packet still holds its data, hence before feed() unreferences it.
    // Packets without SEI get no entry.
    void keepSeiUnits(int64_t number) {
        if (info.nalCodec == NalCodec::None) return;
        std::vector<Bytes> sei;
        for (Bytes& unit : splitNalUnits(packet->data, static_cast<size_t>(packet->size), framing)) {
            if (isSeiUnit(info.nalCodec, unit)) sei.push_back(std::move(unit));
        }
        if (!sei.empty()) seiByPacket[number] = std::move(sei);
    }

    // Removes and returns the units of one packet, or nothing if it had none. It also discards old
    // leftovers: for number 1000, the entries below 744.
    std::vector<Bytes> takeSeiUnits(int64_t number) {
        std::vector<Bytes> units;
        auto it = seiByPacket.find(number);
        if (it != seiByPacket.end()) {
            units = std::move(it->second);
            seiByPacket.erase(it);
        }
        // Units of packets that never became a frame (damaged ones); frames
        // come out at most a few dozen packets after their own.
        seiByPacket.erase(seiByPacket.begin(), seiByPacket.lower_bound(number - 256));
        return units;
    }

    // Hands the next packet of the video stream to the decoder; false at
    // the end of the file (the decoder is then told to drain).
    bool feed() {
        for (;;) {
            const int rc = av_read_frame(format, packet);
            // A read error at the physical end of the input is treated as a normal end, so frames
            // already buffered in the decoder still come out.
            if (rc == AVERROR_EOF || (rc < 0 && avio_feof(format->pb))) {
                // A null packet switches the decoder to draining: it returns its remaining frames
                // and then AVERROR_EOF.
                avcodec_send_packet(codec, nullptr);
                draining = true;
                return false;
            }
            if (rc < 0) throw MediaError(MediaErrorKind::OpenInput, "read error: " + averrorText(rc));
            if (packet->stream_index != streamIndex) {
                av_packet_unref(packet);
                continue;
            }
            // Counted after the stream check, so only packets of the chosen stream get numbers.
            const int64_t number = packetNumber++;
            keepSeiUnits(number);
#if LIBAVCODEC_VERSION_MAJOR >= 60
            // The pointer field carries the number itself, not an address.
            packet->opaque = reinterpret_cast<void*>(static_cast<intptr_t>(number));
#else
            codec->reordered_opaque = number;
#endif
            const int sent = avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
            // A rejected packet is counted and reading goes on with the next one.
            if (sent < 0 && sent != AVERROR(EAGAIN)) ++errors;
            return true;
        }
    }

    // The decoded picture as the picture's planes: the decoder's own
    // buffers for planar 4:2:0 into I420, else a conversion into the
    // picture's buffer.
    void convert(DecodedPicture& picture) {
        // Colour, size and format are read up front because av_frame_move_ref below leaves decoded
        // empty.
        picture.color = colorSignalOf(*decoded);
        const int w = decoded->width, h = decoded->height;
        picture.width = w;
        picture.height = h;
        picture.layout = options.layout;
        const auto source = static_cast<AVPixelFormat>(decoded->format);
        const bool planar420 = source == AV_PIX_FMT_YUV420P || source == AV_PIX_FMT_YUVJ420P;
        const size_t cw = static_cast<size_t>(w / 2), chh = static_cast<size_t>(h / 2);
        if (options.layout == PixelLayout::I420 && planar420) {
            if (picture._frame == nullptr) picture._frame = av_frame_alloc();
            if (picture._frame == nullptr) throw MediaError(MediaErrorKind::Other, "out of memory");
            // Passes on the buffer references without copying pixels. The destination must hold no
            // references of its own, which release() at the start of read() ensures.
            av_frame_move_ref(picture._frame, decoded);
            const AVFrame* f = picture._frame;
            picture._planes[0] = {f->data[0], f->linesize[0], static_cast<size_t>(w), static_cast<size_t>(h)};
            picture._planes[1] = {f->data[1], f->linesize[1], cw, chh};
            picture._planes[2] = {f->data[2], f->linesize[2], cw, chh};
            picture._planeCount = 3;
            return;
        }
        const AVPixelFormat target = options.layout == PixelLayout::I420 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_BGRA;
        // Reuses the scaler while size and formats stay the same, otherwise frees it and makes a
        // new one, so the result must replace the old pointer.
        scaler = sws_getCachedContext(scaler, w, h, source, w, h, target, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (scaler == nullptr) {
            const char* name = av_get_pix_fmt_name(source);
            throw MediaError(MediaErrorKind::Codec,
                             std::string("cannot convert the decoder's pixel format ") + (name ? name : "?"));
        }
        // libswscale's vector code wants its destination rows aligned (NV12
        // sources fault without): rows of a multiple of 64 bytes from a
        // 64-byte boundary of the picture's buffer. It writes chroma planes
        // rounded up; the planes handed out are rounded down.
        constexpr size_t kAlign = 64;
        // Rounds up to a multiple of 64: 100 becomes 128, 1920 stays 1920.
        const auto aligned = [](size_t bytes) { return (bytes + kAlign - 1) / kAlign * kAlign; };
        const bool i420 = options.layout == PixelLayout::I420;
        const size_t yStride = aligned(i420 ? static_cast<size_t>(w) : static_cast<size_t>(w) * 4);
        const size_t cStride = aligned(static_cast<size_t>((w + 1) / 2));
        const size_t chUp = static_cast<size_t>((h + 1) / 2);
        const size_t yBytes = yStride * static_cast<size_t>(h);
        Bytes& out = picture._converted;
        // Of the two spare units, at most 63 bytes go to aligning the base; the remainder lies
        // behind the last row.
        out.resize(yBytes + (i420 ? 2 * cStride * chUp : 0) + 2 * kAlign);
        // An address 16 past a boundary skips 48 bytes. The outer modulo turns a skip of 64 into 0
        // for an address already aligned.
        uint8_t* base = out.data() + (kAlign - reinterpret_cast<uintptr_t>(out.data()) % kAlign) % kAlign;
        uint8_t* dst[4] = {base, nullptr, nullptr, nullptr};
        int dstStride[4] = {static_cast<int>(yStride), 0, 0, 0};
        const auto stride = [](size_t bytes) { return static_cast<ptrdiff_t>(bytes); };
        if (i420) {
            dst[1] = base + yBytes;
            dst[2] = dst[1] + cStride * chUp;
            dstStride[1] = dstStride[2] = static_cast<int>(cStride);
            picture._planes[0] = {dst[0], stride(yStride), static_cast<size_t>(w), static_cast<size_t>(h)};
            picture._planes[1] = {dst[1], stride(cStride), cw, chh};
            picture._planes[2] = {dst[2], stride(cStride), cw, chh};
            picture._planeCount = 3;
        } else {
            // Plane widths are in bytes, hence four per pixel; the stride also includes the row
            // padding.
            picture._planes[0] = {dst[0], stride(yStride), static_cast<size_t>(w) * 4, static_cast<size_t>(h)};
            picture._planeCount = 1;
        }
        sws_scale(scaler, decoded->data, decoded->linesize, 0, h, dst, dstStride);
    }

    bool read(DecodedPicture& picture) {
        // Gives up the previous picture's planes, so pointers taken from it are invalid after this
        // call, even if no new picture follows.
        picture.release();
        while (!finished) {
            const int rc = avcodec_receive_frame(codec, decoded);
            if (rc == AVERROR(EAGAIN)) {
                // The result of feed() is not needed: at the end of the file it sets draining, and
                // the loop goes on until the decoder reports AVERROR_EOF.
                if (!draining) feed();
                continue;
            }
            if (rc == AVERROR_EOF) {
                finished = true;
                break;
            }
            if (rc < 0) {
                ++errors;
                // While draining there is no more input to get past the error with, so reading
                // stops here instead of looping.
                if (draining) {
                    finished = true;
                    break;
                }
                feed();
                continue;
            }
#if LIBAVCODEC_VERSION_MAJOR >= 60
            const int64_t number = static_cast<int64_t>(reinterpret_cast<intptr_t>(decoded->opaque));
#else
            const int64_t number = decoded->reordered_opaque;
#endif
            // Taken before the checks below, so the units of a dropped frame leave the map with
            // it.
            std::vector<Bytes> sei = takeSeiUnits(number);
            const bool damaged = (decoded->flags & AV_FRAME_FLAG_CORRUPT) != 0 || decoded->decode_error_flags != 0;
            // Callers are promised the size in info, so a frame of another size is dropped and
            // counted like a damaged one.
            if (damaged || decoded->width != info.width || decoded->height != info.height) {
                ++errors;
                av_frame_unref(decoded);
                continue;
            }
            const int64_t pts = decoded->best_effort_timestamp;
            double ptsSeconds = 0.0;
            if (pts != AV_NOPTS_VALUE) {
                if (startPts == AV_NOPTS_VALUE) startPts = pts;
                // With startPts 90000 and a 1/90000 time base, a timestamp of 93600 gives 0.04 s.
                ptsSeconds = static_cast<double>(pts - startPts) * av_q2d(timeBase);
            } else {
                // Without a timestamp the time is derived from the picture's index and the frame
                // rate.
                ptsSeconds = info.framesPerSecond > 0 ? static_cast<double>(delivered) / info.framesPerSecond : 0.0;
            }
            // Times within a microsecond of the seek target count as at it.
            if (ptsSeconds < skipBefore - 1e-6) {
                av_frame_unref(decoded);
                continue;
            }
            if (renumber) {
                // The first picture after a seek takes its index from its time, 2.0 s at 25 frames
                // per second giving 50, and later ones count on from there. Without a frame rate
                // the count restarts at 0.
                delivered = info.framesPerSecond > 0 ? std::llround(ptsSeconds * info.framesPerSecond) : 0;
                renumber = false;
            }
            convert(picture);
            picture.seiUnits = std::move(sei);
            picture.index = delivered++;
            picture.ptsSeconds = ptsSeconds;
            // Needed after a conversion; if convert() moved the frame into the picture, decoded is
            // already empty and this changes nothing.
            av_frame_unref(decoded);
            return true;
        }
        return false;
    }

    // The owning copy: the picture's planes packed into frame.pixels.
    bool read(DecodedFrame& frame) {
        // Decodes into scratch, then copies the rows without padding, so the caller's frame does
        // not depend on decoder buffers.
        if (!read(scratch)) return false;
        frame.width = scratch.width;
        frame.height = scratch.height;
        frame.layout = scratch.layout;
        frame.index = scratch.index;
        frame.ptsSeconds = scratch.ptsSeconds;
        frame.color = scratch.color;
        frame.seiUnits = std::move(scratch.seiUnits);
        const size_t bytes = frameBytes(scratch.layout, scratch.width, scratch.height);
        frame.pixels.resize(bytes);
        uint8_t* const y = frame.pixels.data();
        uint8_t* const cb = y + static_cast<size_t>(scratch.width) * static_cast<size_t>(scratch.height);
        // The planes lie back to back as frameBytes() counts them. For BGRA copyTo() uses only the
        // first pointer, as that picture has one plane.
        uint8_t* const dst[3] = {y, cb, cb + static_cast<size_t>(scratch.width / 2) * (scratch.height / 2)};
        scratch.copyTo(dst);
        // Returns the decoder's buffers now instead of holding them until the next read.
        scratch.release();
        return true;
    }
};

DecodedPicture::~DecodedPicture() { av_frame_free(&_frame); }

// Move assignment frees _frame before taking over the other's, so that pointer has to start out
// null.
DecodedPicture::DecodedPicture(DecodedPicture&& other) noexcept { *this = std::move(other); }

DecodedPicture& DecodedPicture::operator=(DecodedPicture&& other) noexcept {
    if (this == &other) return *this;
    av_frame_free(&_frame);
    width = other.width;
    height = other.height;
    layout = other.layout;
    index = other.index;
    ptsSeconds = other.ptsSeconds;
    seiUnits = std::move(other.seiUnits);
    color = other.color;
    _frame = std::exchange(other._frame, nullptr);
    _converted = std::move(other._converted);
    // The views point into the buffers of _frame or _converted, which were handed over just above,
    // so copying the views is enough.
    std::copy(std::begin(other._planes), std::end(other._planes), std::begin(_planes));
    // A plane count of zero marks the source as empty, so its leftover views are not used by
    // copyTo().
    _planeCount = std::exchange(other._planeCount, 0);
    return *this;
}

// Packs the planes without row padding; dst[k] needs width * height bytes of plane k, for each
// plane the picture has.
void DecodedPicture::copyTo(uint8_t* const dst[3]) const {
    for (int k = 0; k < _planeCount; ++k) {
        const PlaneView& p = _planes[k];
        // Rows without padding are copied in one block. Otherwise the signed stride is applied row
        // by row, which also works for pictures stored bottom-up with a negative stride.
        if (p.stride == static_cast<ptrdiff_t>(p.width)) {
            std::memcpy(dst[k], p.data, p.width * p.height);
            continue;
        }
        for (size_t row = 0; row < p.height; ++row)
            std::memcpy(dst[k] + row * p.width, p.data + static_cast<ptrdiff_t>(row) * p.stride, p.width);
    }
}

// Drops the pixel references but keeps the AVFrame itself and the conversion buffer, so the next
// read can reuse them.
void DecodedPicture::release() {
    if (_frame != nullptr) av_frame_unref(_frame);
    for (PlaneView& p : _planes) p = PlaneView{};
    _planeCount = 0;
}

// The Impl exists before open() runs, so if open() throws, the member is destroyed and its
// destructor cleans up.
VideoReader::VideoReader(const std::string& path, const ReaderOptions& options) : _impl(std::make_unique<Impl>()) {
    _impl->options = options;
    _impl->open(path);
}

// Defined here because unique_ptr can destroy Impl only where the type is complete.
VideoReader::~VideoReader() = default;

const StreamInfo& VideoReader::info() const { return _impl->info; }

bool VideoReader::read(DecodedFrame& frame) { return _impl->read(frame); }

bool VideoReader::read(DecodedPicture& picture) { return _impl->read(picture); }

void VideoReader::seek(double seconds) { _impl->seek(seconds); }

// One damaged picture can count more than once, through logged messages and again when read()
// drops it, so this is not a number of pictures.
int64_t VideoReader::decodeErrors() const { return _impl->errors + _impl->loggedErrors; }

} // namespace pamrix_media
