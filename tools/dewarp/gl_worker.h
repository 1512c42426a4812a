// A GL thread of a run: its own headless GL context with the library's
// context, stream and views, taking decoded frames as they come. The run has
// two, which render alternate frames: while one waits for the rasteriser,
// the other uploads its frame and builds its mip levels; their pictures
// reach the encoders in the frames' order (FrameOrder). A frame's picture
// depends on that frame alone (fixed poses, and tours whose pose follows
// the frame's time), so both threads draw what one would.
#pragma once

#include "common/headless_gl.h"
#include "dewarp/decode_thread.h"
#include "dewarp/frame_step.h"
#include "dewarp/library_session.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pamrix_dewarp {

// The decoded frames of a run with their sequence numbers, for several
// threads.
class FrameSource {
public:
    explicit FrameSource(DecodeThread& decoder) : _decoder(decoder) {}
    // The next frame and its number; false at the end.
    bool next(pamrix_media::DecodedPicture& frame, int64_t& sequence);
    void recycle(pamrix_media::DecodedPicture frame) { _decoder.recycle(std::move(frame)); }

private:
    DecodeThread& _decoder;
    std::mutex _mutex;
    int64_t _next = 0;
};

class GlWorker {
public:
    // Starts the thread, which makes the GL context and the library's
    // objects; setUp() waits for that.
    GlWorker(const Options& options, const std::vector<ViewSpec>& views, const std::string& layout,
             const pamrix_media::StreamInfo& info, OutputSet& outputs, FrameOrder& order, bool firstOfRun);
    // Stops and joins the thread.
    ~GlWorker();
    GlWorker(const GlWorker&) = delete;
    GlWorker& operator=(const GlWorker&) = delete;

    // Waits until the thread is set up; throws its RunError when it failed.
    void waitForSetUp();
    // Lets the thread take frames from `source` until the end, a stop, an
    // encoder's failure or an abort of the order.
    void run(FrameSource& source, const std::atomic<bool>& stop);
    // Waits for the thread to end.
    void join();

    // The failure of the thread's frames, if any; valid after join().
    std::exception_ptr error() const { return _error; }
    double uploadSeconds() const { return _uploadSeconds; }
    double renderSeconds() const { return _renderSeconds; }

private:
    void body(const Options& options, const std::vector<ViewSpec>& views, const std::string& layout,
              const pamrix_media::StreamInfo& info, OutputSet& outputs, bool firstOfRun);

    FrameOrder& _order;
    std::unique_ptr<pamrix_common::HeadlessGl> _gl;
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _setUp = false;
    bool _go = false;
    FrameSource* _source = nullptr;
    const std::atomic<bool>* _stop = nullptr;
    std::exception_ptr _setUpError, _error;
    double _uploadSeconds = 0.0, _renderSeconds = 0.0;
    std::thread _thread;
};

} // namespace pamrix_dewarp
