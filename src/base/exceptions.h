// The library's own exception types. Every failure inside the library is an
// exception carrying a message; the exported call frame turns it into a
// result code (api/call_frame.h).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelvo::pamrix {

// A failed OpenGL call (with the GL error codes that glGetError returned), or
// a missing GL capability / exceeded GL limit (made from a message alone).
class OpenGlException : public std::exception {
public:
    explicit OpenGlException(std::string message);
    OpenGlException(std::vector<uint32_t> glErrors, std::string message);
    OpenGlException(const OpenGlException&) = default;
    OpenGlException& operator=(const OpenGlException&) = default;
    ~OpenGlException() override;

    const char* what() const noexcept override;

    bool unsupported() const noexcept { return _unsupported; }
    const std::vector<uint32_t>& glErrors() const noexcept { return _glErrors; }

    // what(), then " OpenGl Err Code: 502" / " OpenGl Err Codes: 500, 505"
    // when GL codes are present.
    std::string formattedText() const;

private:
    bool _unsupported;
    std::vector<uint32_t> _glErrors;
    std::string _message;
};

// A layout info string whose version the library does not accept.
class VersionException : public std::runtime_error {
public:
    explicit VersionException(float version);
    float version() const noexcept { return _version; }

private:
    float _version;
};

} // namespace zelvo::pamrix
