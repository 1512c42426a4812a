// Playback of a recording for the viewer: frames in presentation order from
// the shared media module, looping at the end, stepping forward and back,
// and a real-time clock that says which frame is due (frames that fall due
// while rendering lags behind are decoded but never shown).
#pragma once

#include "media/video_reader.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace pamrix_viewer {

class Player {
public:
    using Clock = std::chrono::steady_clock;

    // Opens the recording and decodes its first frame; throws
    // pamrix_media::MediaError when the file cannot be read or holds no
    // decodable frame.
    explicit Player(const std::string& path);

    const pamrix_media::StreamInfo& info() const { return _info; }
    double framesPerSecond() const { return _fps; }
    // Frames in the recording; -1 until known (from the container or from
    // the first pass through the file).
    int64_t frameCount() const { return _frameCount; }

    const pamrix_media::DecodedFrame& current() const { return _current; }

    bool paused() const { return _paused; }
    void setPaused(bool paused);

    // Brings the current frame up to the one the clock says is due; returns
    // true when the current frame changed. Frames in between are decoded and
    // dropped. Does nothing while paused.
    bool update(Clock::time_point now);
    // Seconds until the next frame falls due (for waiting on events).
    double secondsToNextFrame(Clock::time_point now) const;

    // One frame forward or back (wrapping round the recording); true when
    // the current frame changed.
    bool stepForward();
    bool stepBack();

    // Frames decoded but never shown because they fell due while the
    // viewer was still busy with an earlier one.
    int64_t droppedFrames() const { return _dropped; }

private:
    bool decodeNext();          // the next frame of the file into _current, looping at the end
    void reopen();              // back to the first frame
    bool seekTo(int64_t index); // decode from the start (or onwards) up to index
    void restartClock(Clock::time_point now);

    std::string _path;
    std::unique_ptr<pamrix_media::VideoReader> _reader;
    pamrix_media::StreamInfo _info;
    pamrix_media::DecodedFrame _current;
    pamrix_media::DecodedFrame _scratch;
    std::deque<pamrix_media::DecodedFrame> _history; // frames shown before _current, oldest first
    std::deque<pamrix_media::DecodedFrame> _future;  // frames after _current already decoded (after a step back)
    double _fps = 25.0;
    int64_t _frameCount = -1;
    bool _paused = false;
    int64_t _dropped = 0;
    // The clock: frame _clockIndex fell due at _clockStart.
    Clock::time_point _clockStart;
    int64_t _clockIndex = 0;
};

} // namespace pamrix_viewer
