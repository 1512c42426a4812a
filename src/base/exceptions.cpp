/*
 * Gives both exception types their construction and readers: a failure carries its message and any
 * GL codes or version from the moment it is made.
 */
#include "base/exceptions.h"

#include <cstdio>

namespace zelvo::pamrix {

// Only this message-only route marks a failure as unsupported; the other constructor leaves the
// flag false even for an empty code list.
OpenGlException::OpenGlException(std::string message) : _unsupported(true), _message(std::move(message)) {}

OpenGlException::OpenGlException(std::vector<uint32_t> glErrors, std::string message)
    : _unsupported(false), _glErrors(std::move(glErrors)), _message(std::move(message)) {}

OpenGlException::~OpenGlException() = default;

const char* OpenGlException::what() const noexcept { return _message.c_str(); }

std::string OpenGlException::formattedText() const {
    std::string text = _message;
    if (_glErrors.empty()) return text;
    text += " OpenGl Err Code";
    text += _glErrors.size() == 1 ? ": " : "s: ";
    for (size_t i = 0; i < _glErrors.size(); ++i) {
        // A 32-bit code needs at most eight hex digits and a terminator.
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(_glErrors[i]));
        if (i != 0) text += ", ";
        text += hex;
    }
    return text;
}

VersionException::VersionException(float version) : std::runtime_error("Invalid Version"), _version(version) {}

} // namespace zelvo::pamrix
