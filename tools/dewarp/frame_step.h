// One frame's work on the GL thread: its camera metadata, its upload into the
// library's stream, and every view rendered into its output's picture.
#pragma once

#include "dewarp/library_session.h"
#include "dewarp/outputs.h"
#include "dewarp/yuv_pass.h"
#include "media/video_reader.h"
#include "metadata/camera_records.h"

#include "cli/color_options.h"

#include <cstdint>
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

class FrameStep {
public:
    // seiCodec: the NAL unit syntax of the input's SEI units.
    FrameStep(const Options& options, const std::vector<ViewSpec>& views, const LibraryObjects& lib, OutputSet& outputs,
              pamrix_media::NalCodec seiCodec)
        : _options(options), _views(views), _lib(lib), _outputs(outputs), _seiCodec(seiCodec) {}

    // Processes one frame and hands its pictures to the encoders; throws
    // RunError when the library fails.
    void process(const pamrix_media::DecodedFrame& frame, Stats& stats);

private:
    void readMetadata(const pamrix_media::DecodedFrame& frame, Stats& stats);
    void upload(const pamrix_media::DecodedFrame& frame);
    // Sets the context's colour encoding for the frame where it changes.
    void setColorEncoding(const pamrix_media::DecodedFrame& frame, Stats& stats);
    void render(const pamrix_media::DecodedFrame& frame, int64_t outputFrame);
    // The views of an I420 output drawn into its pass's framebuffer and read back converted.
    void renderI420(size_t output, Picture& picture);
    void logPoses(const pamrix_media::DecodedFrame& frame, int64_t outputFrame);

    // Once the first frame is in the library: the picture's extent, and a
    // warning for every key pose of a tour outside it.
    void planTours();

    const Options& _options;
    const std::vector<ViewSpec>& _views;
    const LibraryObjects& _lib;
    OutputSet& _outputs;
    pamrix_media::NalCodec _seiCodec;
    pamrix_tools::CameraRecordReader _records;
    pamrix_tools::CameraRecord _record;
    // The frame's units that held the camera's records (for --keep-metadata).
    std::vector<pamrix_media::Bytes> _cameraUnits;
    pamrix_cli::ColorEncoding _color; // the context's, BT.601 limited range until set
    bool _toursPlanned = false;
    // Per output, the GL conversion of an I420 output (made with the first frame).
    std::vector<std::unique_ptr<YuvPass>> _passes;
    // Per view, whether it has been drawn into a tile once: the first render
    // after a resize sets the viewport to the view's size.
    std::vector<bool> _drawnInTile;
    std::optional<PanRange> _picturePans;
};

} // namespace pamrix_dewarp
