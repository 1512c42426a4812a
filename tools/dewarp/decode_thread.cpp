/*
 * Moves frames from the spare queue through the reader into the decoded queue on a thread of its
 * own. Decoding pauses whenever the consumer holds or has queued all the frame objects, and a
 * closed decoded queue is how next() learns that no more will come.
 */
#include "dewarp/decode_thread.h"

#include <chrono>

namespace pamrix_dewarp {

DecodeThread::DecodeThread(pamrix_media::VideoReader& reader, int64_t maxFrames, double endSeconds,
                           const std::atomic<bool>& stop) {
    // Five is the capacity of _spare, so these pushes cannot block although no thread pops yet.
    for (int i = 0; i < 5; ++i) _spare.push(pamrix_media::DecodedPicture{});
    _thread = std::thread([this, &reader, maxFrames, endSeconds, &stop] { run(reader, maxFrames, endSeconds, stop); });
}

DecodeThread::~DecodeThread() { stop(); }

void DecodeThread::run(pamrix_media::VideoReader& reader, int64_t maxFrames, double endSeconds,
                       const std::atomic<bool>& stop) {
    using Clock = std::chrono::steady_clock;
    try {
        int64_t count = 0;
        while (!stop && (maxFrames < 0 || count < maxFrames)) {
            auto frame = _spare.pop();
            if (!frame) break;
            const auto start = Clock::now();
            const bool got = reader.read(*frame);
            _decodeSeconds += std::chrono::duration<double>(Clock::now() - start).count();
            // Times within a microsecond of the end count as at it.
            if (!got || frame->ptsSeconds >= endSeconds - 1e-6) break;
            ++count;
            if (!_decoded.push(std::move(*frame))) break;
        }
    } catch (...) {
        _error = std::current_exception();
    }
    // Reached after an exception too, since a consumer blocked in next() would otherwise wait
    // forever.
    _decoded.close();
}

void DecodeThread::stop() {
    _decoded.close();
    _spare.close();
    if (_thread.joinable()) _thread.join();
}

} // namespace pamrix_dewarp
