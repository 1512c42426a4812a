// A failure of a pamrix-dewarp run with the exit code it ends the run with.
#pragma once

#include "dewarp/options.h"
#include "media/video_reader.h"

#include <stdexcept>
#include <string>

namespace pamrix_dewarp {

class RunError : public std::runtime_error {
public:
    RunError(int code, const std::string& message) : std::runtime_error(message), _code(code) {}
    int code() const { return _code; }

private:
    int _code;
};

inline int exitCodeFor(pamrix_media::MediaErrorKind kind) {
    switch (kind) {
    case pamrix_media::MediaErrorKind::OpenInput: return kExitInput;
    case pamrix_media::MediaErrorKind::NoVideo:
    case pamrix_media::MediaErrorKind::Codec: return kExitVideo;
    case pamrix_media::MediaErrorKind::OpenOutput: return kExitOutput;
    default: return kExitFailure;
    }
}

} // namespace pamrix_dewarp
