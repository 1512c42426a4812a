/*
 * Takes one decoded frame through the library and on to the encoders. process() uploads and
 * renders outside the frame's turn, so threads can overlap there, then waits in FrameOrder for its
 * turn before it touches the shared statistics, the logs or the encoder queues. A result of false
 * or an exception leaves the turn unended, so the caller must then abort the order or the other
 * threads stay blocked.
 */
#include "dewarp/frame_step.h"

#include "dewarp/metadata_log.h"
#include "dewarp/pose_log.h"
#include "dewarp/run_error.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace pamrix_dewarp {

namespace {
using Clock = std::chrono::steady_clock;
double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
} // namespace

bool FrameOrder::waitTurn(int64_t sequence) {
    std::unique_lock<std::mutex> lock(_mutex);
    // The predicate is checked under the lock before sleeping, so a turn that ended or an abort
    // that came before this call is not missed.
    _changed.wait(lock, [&] { return _aborted || _next == sequence; });
    return !_aborted;
}

void FrameOrder::endTurn() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        ++_next;
    }
    // Waiters wait for different numbers, so all are woken: a single wake-up could reach a thread
    // whose turn has not come, and the right one would sleep on.
    _changed.notify_all();
}

void FrameOrder::abort() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Never reset, so every later waitTurn() returns false at once, even for the sequence that
        // is next.
        _aborted = true;
    }
    _changed.notify_all();
}

bool FrameStep::process(const pamrix_media::DecodedPicture& frame, int64_t sequence) {
    auto start = Clock::now();
    if (!_options.bgra) setColorEncoding(frame);
    upload(frame);
    _uploadSeconds += seconds(Clock::now() - start);
    // Needs the uploaded frame, and must precede render(), which hands the picture's pan range to
    // the tours. Each step plans for its own library objects, but only the one that got sequence 0
    // warns, so the warnings appear once per run.
    if (!_toursPlanned) planTours(sequence == 0);
    start = Clock::now();
    const bool rendered = render(frame);
    _renderSeconds += seconds(Clock::now() - start);
    // No endTurn() on this path: either no turn was begun or the order is already aborted.
    if (!rendered || !_order.waitTurn(sequence)) return false;
    readMetadata(frame);
    if (!_options.bgra) noteColorEncoding(frame);
    // Passed before the increment below, so output frames are numbered from 0 in the log while
    // onFrame gets a count from 1.
    logPoses(frame, _order.stats.frames);
    handOver(frame);
    const int64_t frames = ++_order.stats.frames;
    if (_order.onFrame) _order.onFrame(frames);
    _order.endTurn();
    return true;
}

void FrameStep::readMetadata(const pamrix_media::DecodedPicture& frame) {
    std::ofstream* metadata = _outputs.metadata();
    Stats& stats = _order.stats;
    // The list is shared by all frames and threads; without this, handOver() would attach the
    // units of earlier frames again.
    _order.cameraUnits.clear();
    for (const pamrix_media::Bytes& unit : frame.seiUnits) {
        const pamrix_tools::SeiUnitKind kind = _order.records.read(_seiCodec, unit, _order.record);
        if (kind == pamrix_tools::SeiUnitKind::Bad) ++stats.badMetadata;
        // Bad units are counted and units of other kinds passed over, so neither reaches the log
        // or the outputs.
        if (kind != pamrix_tools::SeiUnitKind::Record) continue;
        ++stats.records;
        if (_options.keepMetadata) _order.cameraUnits.push_back(unit);
        if (metadata != nullptr) {
            *metadata << metadataJson(frame.index, frame.ptsSeconds, _order.record.value1491, _order.record.value1490)
                      << '\n';
        }
    }
}

// Runs in the turn, unlike setColorEncoding(), because it compares with the frame before in input
// order, which another thread may have rendered. Only changes add text: frames in encodings A, A,
// B, A give "A, then B, then A".
void FrameStep::noteColorEncoding(const pamrix_media::DecodedPicture& frame) {
    const pamrix_cli::ColorEncoding color = pamrix_cli::resolveColorEncoding(_options.color, frame.color);
    std::string& text = _order.stats.colorEncoding;
    if (text.empty()) {
        text = pamrix_cli::colorEncodingName(color);
    } else if (!(color == _order.lastColor)) {
        text += ", then " + pamrix_cli::colorEncodingName(color);
    }
    _order.lastColor = color;
}

void FrameStep::setColorEncoding(const pamrix_media::DecodedPicture& frame) {
    const pamrix_cli::ColorEncoding color = pamrix_cli::resolveColorEncoding(_options.color, frame.color);
    // A fresh context converts BT.601 limited range: it is set only for
    // frames that need another encoding.
    if (color == _color) return;
    check(zelvo_pamrix_set_color_encoding(_lib.context, color.matrix, color.fullRange), _lib.context,
          "zelvo_pamrix_set_color_encoding");
    // Remembered only once the call has succeeded, as check() throws otherwise; each step tracks
    // the context of its own thread.
    _color = color;
}

void FrameStep::upload(const pamrix_media::DecodedPicture& frame) {
    void* planes[3] = {nullptr, nullptr, nullptr};
    check(zelvo_pamrix_gl_get_frame_buffer(_lib.stream, &planes[0], &planes[1], &planes[2]), _lib.context,
          "zelvo_pamrix_gl_get_frame_buffer");
    // Straight from the decoder's picture into the lent buffer, whose planes
    // are tightly packed.
    uint8_t* const dst[3] = {static_cast<uint8_t*>(planes[0]), static_cast<uint8_t*>(planes[1]),
                             static_cast<uint8_t*>(planes[2])};
    frame.copyTo(dst);
    // The buffer lent above is given back by its first plane, after the copy is complete.
    check(zelvo_pamrix_gl_release_frame_buffer(_lib.stream, planes[0], true), _lib.context,
          "zelvo_pamrix_gl_release_frame_buffer");
}

// The poses as the library holds them after its data bounds and PTZ
// limits, which is what the renders of this frame show.
void FrameStep::logPoses(const pamrix_media::DecodedPicture& frame, int64_t outputFrame) {
    std::ofstream* log = _outputs.poseLog();
    if (log == nullptr) return;
    // The index i serves both lists: setUpLibrary() creates the library's views in the order of
    // the specs.
    for (size_t i = 0; i < _views.size(); ++i) {
        const int32_t view = _lib.views[i];
        RenderedPose pose;
        pose.outputFrame = outputFrame;
        pose.inputFrame = frame.index;
        pose.ptsSeconds = frame.ptsSeconds;
        pose.view = static_cast<int>(i);
        pose.kind = _views[i].kind == ViewKind::Immersive  ? "immersive"
                    : _views[i].kind == ViewKind::Mercator ? "mercator"
                                                           : "270";
        pose.width = _views[i].width;
        pose.height = _views[i].height;
        check(zelvo_pamrix_get_view_angle(view, &pose.pan, &pose.tilt), _lib.context, "zelvo_pamrix_get_view_angle");
        check(zelvo_pamrix_get_zoom(view, &pose.zoom), _lib.context, "zelvo_pamrix_get_zoom");
        check(zelvo_pamrix_get_zoom_2(view, &pose.zoomAbsolute), _lib.context, "zelvo_pamrix_get_zoom_2");
        *log << poseJson(pose) << '\n';
    }
}

void FrameStep::planTours(bool warn) {
    _toursPlanned = true;
    const bool anyTour = std::any_of(_views.begin(), _views.end(), [](const ViewSpec& v) { return !v.tour.empty(); });
    // Without a tour the extent is never asked for and _picturePans stays empty.
    if (!anyTour) return;
    const PictureExtent extent = pictureExtent(_lib);
    _picturePans = extent.pan;
    for (size_t i = 0; warn && i < _views.size(); ++i) {
        if (_views[i].tour.empty()) continue;
        for (const std::string& line : keysOutsideThePicture(_lib, i, _views[i], extent)) {
            std::fprintf(stderr, "pamrix-dewarp: warning: %s\n", line.c_str());
        }
    }
}

// Views, rendered straight into each output's picture.
bool FrameStep::render(const pamrix_media::DecodedPicture& frame) {
    // All views are steered before any is drawn, at the frame's own time, so the poses do not
    // depend on which thread renders the frame.
    for (size_t i = 0; i < _views.size(); ++i) steerView(_lib, i, _views[i], frame.ptsSeconds, _picturePans);
    for (size_t o = 0; o < _outputs.outputs().size(); ++o) {
        auto& out = _outputs.outputs()[o];
        std::optional<Picture>& picture = _pictures[o];
        // A picture is normally absent here because handOver() empties the slot. The pop can wait
        // until the encoder returns a spare one, which limits how far rendering runs ahead.
        if (!picture) picture = out->spare.pop();
        if (!picture) return false; // the encoder failed; reported by the run
        for (size_t k = 0; k < out->views.size(); ++k) {
            const Rect& r = out->rects[k];
            // Byte offset of the view's top left pixel at 4 bytes a pixel: in an output 1920 wide,
            // a view at x 960, y 2 starts at (2 x 1920 + 960) x 4 = 19200. The output's full width
            // goes along as the row length, so the view's rows land below each other.
            uint8_t* at = picture->bgra.data() +
                          (static_cast<size_t>(r.y) * static_cast<size_t>(out->width) + static_cast<size_t>(r.x)) * 4;
            check(zelvo_pamrix_gl_render_to_buffer(_lib.views[out->views[k]], at, out->width), _lib.context,
                  "zelvo_pamrix_gl_render_to_buffer");
        }
    }
    return true;
}

void FrameStep::handOver(const pamrix_media::DecodedPicture& frame) {
    for (size_t o = 0; o < _outputs.outputs().size(); ++o) {
        auto& out = _outputs.outputs()[o];
        Picture& picture = *_pictures[o];
        picture.frame = frame.index;
        picture.seiUnits.clear();
        // An output without NAL units gets an empty list; for the others each unit is converted
        // from the input's syntax to the output's.
        if (out->nalCodec != pamrix_media::NalCodec::None) {
            for (const pamrix_media::Bytes& unit : _order.cameraUnits)
                picture.seiUnits.push_back(pamrix_media::seiUnitFor(out->nalCodec, _seiCodec, unit));
        }
        out->toEncode.push(std::move(picture));
        // A moved-from picture still counts as present in the optional, so without the reset the
        // next render() would draw into it instead of taking a spare one.
        _pictures[o].reset();
    }
}

} // namespace pamrix_dewarp
