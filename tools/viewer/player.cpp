/*
 * Moves one current frame through the recording, reading forward and looping by reopening the
 * file. Frames left behind go to _history, which is capped, and frames stepped back over wait in
 * _future, so while _future is empty _current is the last frame the reader gave. update works out
 * from the clock how many frames are due and pulls them through decodeNext, which stepForward
 * shares; stepBack takes a frame from _history or falls back on seekTo.
 */
#include "viewer/player.h"

#include <cmath>
#include <utility>

namespace pamrix_viewer {

namespace media = pamrix_media;

namespace {

// Frames kept for stepping back without decoding the file again.
constexpr size_t kHistoryFrames = 16;

} // namespace

Player::Player(const std::string& path) : _path(path) {
    reopen();
    _info = _reader->info();
    // A zero, negative or infinite rate would spoil the clock's arithmetic, so _fps then keeps its
    // default of 25.
    if (_info.framesPerSecond > 0.0 && std::isfinite(_info.framesPerSecond)) _fps = _info.framesPerSecond;
    if (_info.frameCount > 0) _frameCount = _info.frameCount;
    if (!_reader->read(_current)) {
        throw media::MediaError(media::MediaErrorKind::Codec, path + ": no video frame could be decoded");
    }
    restartClock(Clock::now());
}

void Player::reopen() {
    // Releases the old reader first, so that the two are not open together.
    _reader.reset();
    _reader = std::make_unique<media::VideoReader>(_path);
}

bool Player::decodeNext() {
    if (!_future.empty()) {
        // Frames stepped back over come first, in order.
        _history.push_back(std::move(_current));
        if (_history.size() > kHistoryFrames) _history.pop_front();
        _current = std::move(_future.front());
        _future.pop_front();
        return true;
    }
    if (!_reader->read(_scratch)) {
        // The end of the file: now the length is known; start over.
        _frameCount = _current.index + 1;
        reopen();
        if (!_reader->read(_scratch)) {
            throw media::MediaError(media::MediaErrorKind::Codec, _path + ": no video frame could be decoded");
        }
    }
    if (_scratch.index == _current.index) return false; // a one-frame recording
    _history.push_back(std::move(_current));
    if (_history.size() > kHistoryFrames) _history.pop_front();
    _current = std::move(_scratch);
    _scratch = media::DecodedFrame();
    return true;
}

bool Player::seekTo(int64_t index) {
    if (index == _current.index) return false;
    _history.clear();
    const bool readerAhead = !_future.empty();
    _future.clear();
    // The reader moves forward, and with frames waiting in _future it already stands beyond them,
    // so reading on would skip them. Both cases start again from the first frame.
    if (index < _current.index || readerAhead) {
        reopen();
        if (!_reader->read(_current)) {
            throw media::MediaError(media::MediaErrorKind::Codec, _path + ": no video frame could be decoded");
        }
    }
    while (_current.index < index) {
        if (!_reader->read(_scratch)) {
            _frameCount = _current.index + 1;
            break;
        }
        _history.push_back(std::move(_current));
        if (_history.size() > kHistoryFrames) _history.pop_front();
        _current = std::move(_scratch);
        _scratch = media::DecodedFrame();
    }
    return true;
}

void Player::restartClock(Clock::time_point now) {
    _clockStart = now;
    _clockIndex = 0;
}

void Player::setPaused(bool paused) {
    _paused = paused;
    // Restarting keeps the paused time from counting as lateness.
    if (!paused) restartClock(Clock::now());
}

bool Player::update(Clock::time_point now) {
    if (_paused) return false;
    const double elapsed = std::chrono::duration<double>(now - _clockStart).count();
    const auto due = static_cast<int64_t>(std::floor(elapsed * _fps));
    int64_t advanced = 0;
    while (_clockIndex < due) {
        // At 25 frames per second and 2 seconds late, due is 50 and _clockIndex 0: _dropped grows
        // by 49, _clockIndex becomes 49 and one frame is decoded.
        if (due - _clockIndex > static_cast<int64_t>(_fps) + 1) {
            // More than a second behind: catch up in one jump of the clock
            // rather than decoding a backlog that keeps growing.
            _dropped += due - _clockIndex - 1;
            _clockIndex = due - 1;
        }
        if (decodeNext()) ++advanced;
        ++_clockIndex;
    }
    if (advanced > 1) _dropped += advanced - 1;
    return advanced > 0;
}

double Player::secondsToNextFrame(Clock::time_point now) const {
    const double elapsed = std::chrono::duration<double>(now - _clockStart).count();
    return std::max(0.0, static_cast<double>(_clockIndex + 1) / _fps - elapsed);
}

bool Player::stepForward() { return decodeNext(); }

bool Player::stepBack() {
    int64_t target = _current.index - 1;
    if (target < 0) {
        if (_frameCount < 0) {
            // The length is not known yet: one pass through the file finds it.
            media::VideoReader counter(_path);
            media::DecodedFrame frame;
            int64_t frames = 0;
            while (counter.read(frame)) ++frames;
            _frameCount = frames;
        }
        target = _frameCount - 1;
    }
    if (target == _current.index) return false;
    if (!_history.empty() && _history.back().index == target) {
        // Kept at the front of _future, so that going forward again returns it without decoding.
        _future.push_front(std::move(_current));
        _current = std::move(_history.back());
        _history.pop_back();
        return true;
    }
    return seekTo(target);
}

} // namespace pamrix_viewer
