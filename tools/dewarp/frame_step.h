// One frame's work on the GL thread: its camera metadata, its upload into the
// library's stream, and every view rendered into its output's picture.
#pragma once

#include "dewarp/library_session.h"
#include "dewarp/outputs.h"
#include "media/video_reader.h"
#include "metadata/camera_records.h"

#include "cli/color_options.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace pamrix_dewarp {

struct Stats {
    int64_t frames = 0;
    double uploadSeconds = 0.0, renderSeconds = 0.0;
    int64_t records = 0, badMetadata = 0;
    std::string colorEncoding; // the YCbCr encoding the frames were converted with ("" for BGRA)
};

// What the GL threads of a run share: the turn of each frame (its sequence
// number in the input's order), in which a thread writes the frame's records
// and poses and hands its pictures to the encoders, so that every output
// gets the frames in order; and what is counted and read in that order.
class FrameOrder {
public:
    // Waits until the frames before `sequence` are done; false once aborted.
    bool waitTurn(int64_t sequence);
    // Ends the turn that waitTurn() began.
    void endTurn();
    // Wakes every waiting thread for good (a thread failed or stopped).
    void abort();

    // Touched only during a turn.
    Stats stats;
    pamrix_tools::CameraRecordReader records;
    pamrix_tools::CameraRecord record;
    std::vector<pamrix_media::Bytes> cameraUnits; // the frame's units that held records (--keep-metadata)
    pamrix_cli::ColorEncoding lastColor;          // of the frame before, for the summary
    std::function<void(int64_t frames)> onFrame;  // after each frame's turn (the progress line)

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    int64_t _next = 0;
    bool _aborted = false;
};

class FrameStep {
public:
    // seiCodec: the NAL unit syntax of the input's SEI units. The step's
    // library objects are the calling thread's; `order` is shared.
    FrameStep(const Options& options, const std::vector<ViewSpec>& views, const LibraryObjects& lib, OutputSet& outputs,
              pamrix_media::NalCodec seiCodec, FrameOrder& order)
        : _options(options), _views(views), _lib(lib), _outputs(outputs), _seiCodec(seiCodec), _order(order),
          _pictures(outputs.outputs().size()) {}

    // Uploads and renders frame number `sequence` (in the input's order)
    // and, in its turn, hands its pictures to the encoders; false when the
    // run stops (an encoder failed, or the order was aborted). Throws
    // RunError when the library fails.
    bool process(const pamrix_media::DecodedPicture& frame, int64_t sequence);

    double uploadSeconds() const { return _uploadSeconds; }
    double renderSeconds() const { return _renderSeconds; }

private:
    void readMetadata(const pamrix_media::DecodedPicture& frame);
    void upload(const pamrix_media::DecodedPicture& frame);
    // Sets the context's colour encoding for the frame where it changes.
    void setColorEncoding(const pamrix_media::DecodedPicture& frame);
    // The summary's colour encodings, in the frames' order.
    void noteColorEncoding(const pamrix_media::DecodedPicture& frame);
    bool render(const pamrix_media::DecodedPicture& frame);
    void handOver(const pamrix_media::DecodedPicture& frame);
    void logPoses(const pamrix_media::DecodedPicture& frame, int64_t outputFrame);

    // Once the first frame is in the library: the picture's extent, and
    // (when `warn`) a warning for every key pose of a tour outside it.
    void planTours(bool warn);

    const Options& _options;
    const std::vector<ViewSpec>& _views;
    const LibraryObjects& _lib;
    OutputSet& _outputs;
    pamrix_media::NalCodec _seiCodec;
    FrameOrder& _order;
    std::vector<std::optional<Picture>> _pictures; // per output, the frame's picture until its turn
    pamrix_cli::ColorEncoding _color;              // the context's, BT.601 limited range until set
    bool _toursPlanned = false;
    std::optional<PanRange> _picturePans;
    double _uploadSeconds = 0.0, _renderSeconds = 0.0;
};

} // namespace pamrix_dewarp
