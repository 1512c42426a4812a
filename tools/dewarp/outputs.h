// The outputs of a run: which views go to which file, the tiled picture of
// each, one encoder thread per file, and the files written under temporary
// names that become the real ones only when the whole run succeeded.
#pragma once

#include "dewarp/bounded_queue.h"
#include "dewarp/options.h"
#include "media/video_reader.h"
#include "media/video_writer.h"

#include <cstdint>
#include <exception>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace pamrix_dewarp {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

// One rendered output picture on its way to the encoder.
struct Picture {
    std::vector<uint8_t> bgra;
    int64_t frame = 0;
    std::vector<pamrix_media::Bytes> seiUnits; // SEI units for the encoder to splice in (--keep-metadata)
};

// The name of frame `frame` of a PNG sequence: the pattern's one %d (with an
// optional width, %04d) becomes the frame number and %% a percent sign.
// Returns "" for a pattern with anything else after a percent sign.
std::string pngName(const std::string& pattern, int64_t frame);

// One output file (or PNG sequence) with its views and its encoder thread.
struct Output {
    std::string path;
    std::vector<size_t> views; // indices into the view list
    std::vector<Rect> rects;   // where each view goes in the picture
    int width = 0, height = 0;
    bool png = false;
    bool thrownAway = false; // --null: encoded (video) and thrown away, nothing written
    std::string partial;     // temporary name of a video file
    std::vector<std::string> pngWritten;
    std::unique_ptr<pamrix_media::VideoWriter> writer;
    pamrix_media::NalCodec nalCodec = pamrix_media::NalCodec::None; // of the writer's output
    BoundedQueue<Picture> toEncode{3};
    BoundedQueue<Picture> spare{4};
    std::thread thread;
    std::exception_ptr error;
    double encodeSeconds = 0.0;
    int64_t encoded = 0;

    // The encoder thread: encodes pictures until toEncode is closed.
    void run();
    // Removes everything this output wrote.
    void discard();
    // Gives the video file its real name.
    void commit();
};

// Groups the views by output, lays out tiled pictures and gives every view
// its size; throws UsageError for contradictions (before any file is read).
std::vector<std::unique_ptr<Output>> planOutputs(const Options& options, std::vector<ViewSpec>& views);

// Throws RunError (kExitOutput) unless the folder of `path` exists and is writable.
void checkWritable(const std::string& path);

// A JSON-lines file of a run (--metadata, --pose-log), written under a
// temporary name and renamed when the run succeeds.
class LogFile {
public:
    void open(const std::string& path); // throws RunError (kExitOutput)
    std::ofstream* stream() { return _file.is_open() ? &_file : nullptr; }
    std::exception_ptr close(); // the write failure, if any
    void discard();
    void commit();

private:
    std::string _path, _partial;
    std::ofstream _file;
};

// Every output of a run, the metadata file and the pose log.
class OutputSet {
public:
    explicit OutputSet(std::vector<std::unique_ptr<Output>> outputs) : _outputs(std::move(outputs)) {}
    ~OutputSet();
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;

    std::vector<std::unique_ptr<Output>>& outputs() { return _outputs; }

    // Opens the encoders, the metadata file (--metadata) and the pose log
    // (--pose-log) under temporary names, at the input's frame rate; on
    // failure nothing is left behind.
    void open(const Options& options, const std::vector<ViewSpec>& views, const pamrix_media::StreamInfo& info);

    // The metadata file, when the run writes one.
    std::ofstream* metadata() { return _metadata.stream(); }
    // The pose log, when the run writes one.
    std::ofstream* poseLog() { return _poseLog.stream(); }

    // Fills the spare pictures and starts one encoder thread per output.
    void startEncoders();
    // Closes the queues and waits for the encoders to finish.
    void finishEncoders();
    // Whether an encoder has failed.
    bool encoderFailed() const;
    // The first encoder's failure, else the metadata file's or the pose
    // log's, else null.
    std::exception_ptr failure();
    double encodeSeconds() const;

    // Removes everything written.
    void discard();
    // Gives every file its real name.
    void commit();

private:
    std::vector<std::unique_ptr<Output>> _outputs;
    LogFile _metadata, _poseLog;
    bool _encoding = false;
};

} // namespace pamrix_dewarp
