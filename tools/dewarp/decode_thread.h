// The reader thread of a run: decodes frames into a bounded queue, reusing
// the frames the GL stage hands back. The frames are the decoder's own
// pictures: the queues bound how many the run holds at once (at most the
// five frames made here), so the decoder's pool stays small.
#pragma once

#include "dewarp/bounded_queue.h"
#include "media/video_reader.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <thread>

namespace pamrix_dewarp {

class DecodeThread {
public:
    // Starts reading at most `maxFrames` frames (all when negative), up to
    // the first frame at `endSeconds` or later; stops early when `stop` is
    // set.
    DecodeThread(pamrix_media::VideoReader& reader, int64_t maxFrames, double endSeconds,
                 const std::atomic<bool>& stop);
    ~DecodeThread();
    DecodeThread(const DecodeThread&) = delete;
    DecodeThread& operator=(const DecodeThread&) = delete;

    // The next decoded frame; nothing at the end of the input (or once stopped).
    std::optional<pamrix_media::DecodedPicture> next() { return _decoded.pop(); }
    // Hands a frame back for reuse; its picture goes back to the decoder.
    void recycle(pamrix_media::DecodedPicture frame) {
        frame.release();
        _spare.push(std::move(frame));
    }

    // Stops the thread (it may wait for a spare frame) and waits for it.
    void stop();

    // What the reading failed with, if it did; valid after stop().
    std::exception_ptr error() const { return _error; }
    // Time spent in reading and decoding; valid after stop().
    double decodeSeconds() const { return _decodeSeconds; }

private:
    void run(pamrix_media::VideoReader& reader, int64_t maxFrames, double endSeconds, const std::atomic<bool>& stop);

    BoundedQueue<pamrix_media::DecodedPicture> _decoded{3};
    BoundedQueue<pamrix_media::DecodedPicture> _spare{5};
    std::exception_ptr _error;
    double _decodeSeconds = 0.0;
    std::thread _thread;
};

} // namespace pamrix_dewarp
