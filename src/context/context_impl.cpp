#include "context/context_impl.h"

#include "base/exceptions.h"
#include "base/gl_check.h"
#include "layout/number_parsing.h"
#include "platform/gl_limits.h"
#include "base/gl_state.h"

#include <chrono>
#include <cstring>

namespace zelvo::pamrix {

const std::vector<GLenum> _glCubeFaceID = {
    GL_TEXTURE_CUBE_MAP_NEGATIVE_X, GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z,
    GL_TEXTURE_CUBE_MAP_POSITIVE_Z, GL_TEXTURE_CUBE_MAP_POSITIVE_Y, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y,
};

namespace {

constexpr GLsizei testCubeSize = 1024;

// The major OpenGL version: GL_MAJOR_VERSION where the implementation knows
// the query; an implementation that rejects it (OpenGL 2.x) is recognised by
// its version string.
GLint majorGlVersion() {
    GLint major = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    if (glGetError() == GL_INVALID_ENUM) {
        const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        major = 0;
        if (version != nullptr && std::strlen(version) >= 2 && version[0] == '2' && version[1] == '.') major = 2;
    }
    return major;
}

} // namespace

ContextImpl::ContextImpl(uint32_t optimizedType, uint32_t i420Format)
    : _i420Format(i420Format),
      _numPlanes(i420Format == 1 ? 3 : 1),
      _bytesPerSample(i420Format == 1 ? 1 : 4),
      _glInternalSampleFormat(i420Format == 1 ? GL_R8 : GL_RGBA8),
      _sampleFormat(i420Format == 1 ? GL_RED : GL_BGRA),
      _sampleDataType(i420Format == 1 ? GL_UNSIGNED_BYTE : BGRA_PIXEL_DATA_FORMAT) {
    if (i420Format > 1) throw std::invalid_argument("i420Format must be 0 (BGRA) or 1 (I420)");
    if (!loadGlEntryPoints()) throw std::runtime_error("glewInit failed");
    checkGlError("Errors prior to ContextImpl construction");

    if (majorGlVersion() < 2) throw OpenGlException("OpenGl version 2+ is required");

    const auto* glsl = reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION));
    float glslVersion = parseFloatField(glsl != nullptr ? glsl : "");
    if (glslVersion < 1.3f) throw OpenGlException("GLSL version 1.3+ is required");

    if (optimizedType == 2)
        _useMipmaps = probeMipmapSpeed();
    else
        _useMipmaps = optimizedType != 1;

    checkGlError("Errors after ContextImpl construction");
}

ContextImpl::~ContextImpl() {
    deleteTextures();
    _mosaicStream = nullptr;
}

void ContextImpl::deleteTextures() noexcept {
    _textureCube.reset();
    _texture.reset();
}

bool ContextImpl::probeMipmapSpeed() {
    GLint maxTextureSize = 0;
    PAMRIX_GL_TEXT(maxTextureSize = glLimit(GL_MAX_CUBE_MAP_TEXTURE_SIZE),
                   "Failed call: glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, (int*)&maxTextureSize)");
    if (maxTextureSize < testCubeSize) return false;

    _blackImage.assign(size_t(testCubeSize) * testCubeSize * 4, 0);
    GlTexture testCube;
    PAMRIX_GL_TEXT(glGenTextures(1, testCube.put()), "Failed call: glGenTextures(1, &testCube)");
    // Whatever fails below, the probe's image and texture go with it.
    struct ReleaseProbe {
        std::vector<uint8_t>& image;
        ~ReleaseProbe() {
            std::vector<uint8_t>().swap(image);
            PAMRIX_GL_UNCHECKED(glBindTexture(GL_TEXTURE_CUBE_MAP, 0));
        }
    } releaseProbe{_blackImage};
    PAMRIX_GL(glEnable(GL_TEXTURE_CUBE_MAP));
    PAMRIX_GL(glActiveTexture(GL_TEXTURE0));
    PAMRIX_GL(glBindTexture(GL_TEXTURE_CUBE_MAP, testCube));
    PAMRIX_GL(glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE));
    PAMRIX_GL(glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE));
    PAMRIX_GL(glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE));
    PAMRIX_GL(glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR));
    PAMRIX_GL(glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR));
    {
    ScopedNoPixelBuffer hostImage(GL_PIXEL_UNPACK_BUFFER);
    ScopedUnpackRowLength hostRows;
    for (size_t i = 0; i < _glCubeFaceID.size(); ++i) {
        PAMRIX_GL(glTexImage2D(_glCubeFaceID[i], 0, GL_RGBA8, testCubeSize, testCubeSize, 0, GL_BGRA, BGRA_PIXEL_DATA_FORMAT, &_blackImage[0]));
    }
    PAMRIX_GL(glGenerateMipmap(GL_TEXTURE_CUBE_MAP));
    std::memset(_blackImage.data(), 0x55, _blackImage.size());
    PAMRIX_GL(glTexSubImage2D(_glCubeFaceID[0], 0, 0, 0, testCubeSize, testCubeSize, GL_BGRA, BGRA_PIXEL_DATA_FORMAT, &_blackImage[0]));
    }

    glFinish();
    auto t0 = std::chrono::steady_clock::now();
    PAMRIX_GL(glGenerateMipmap(GL_TEXTURE_CUBE_MAP));
    glFinish();
    auto t1 = std::chrono::steady_clock::now();
    double seconds = std::chrono::duration<double>(t1 - t0).count();
    bool result = seconds <= 0.05;

    return result;
}

// ---- error details ---------------------------------------------------------

void ContextImpl::recordError(const std::exception& e) noexcept { recordErrorText(e.what()); }

void ContextImpl::recordGlError(const OpenGlException& e) noexcept {
    try {
        std::string text = e.formattedText();
        std::lock_guard<std::mutex> lock(_stateMutex);
        _errorDetails.swap(text);
    } catch (...) {
        // Recording never changes the call's result.
    }
}

void ContextImpl::recordErrorText(const char* text) noexcept {
    try {
        std::lock_guard<std::mutex> lock(_stateMutex);
        _errorDetails.assign(text);
    } catch (...) {
    }
}

void ContextImpl::clearError() noexcept {
    try {
        std::lock_guard<std::mutex> lock(_stateMutex);
        _errorDetails.clear();
    } catch (...) {
    }
}

std::string ContextImpl::errorDetails() const {
    std::lock_guard<std::mutex> lock(_stateMutex);
    return _errorDetails;
}

// ---- corrections -------------------------------------------------------------

void ContextImpl::setCameraCorrection(bool corridorMode, float cameraTiltAngle) {
    bool refresh = false;
    {
        std::lock_guard<std::mutex> lock(_stateMutex);
        if (_corridorMode != corridorMode) {
            _corridorMode = corridorMode;
            refresh = _corridorCorrectionEnabled;
        }
        if (!(_cameraTiltAngle == cameraTiltAngle)) {
            _cameraTiltAngle = cameraTiltAngle;
            if (_tiltCorrectionEnabled) refresh = true;
        }
    }
    if (refresh) refreshViews();
}

bool ContextImpl::effectiveCorridorMode() const {
    std::lock_guard<std::mutex> lock(_stateMutex);
    return _corridorMode && _corridorCorrectionEnabled;
}

float ContextImpl::effectiveCameraTilt() const {
    std::lock_guard<std::mutex> lock(_stateMutex);
    return _tiltCorrectionEnabled ? _cameraTiltAngle : 0.0f;
}

void ContextImpl::enableCorridorCorrection(bool enable) {
    bool refresh = false;
    {
        std::lock_guard<std::mutex> lock(_stateMutex);
        if (_corridorCorrectionEnabled != enable) {
            _corridorCorrectionEnabled = enable;
            refresh = _corridorMode;
        }
    }
    if (refresh) refreshViews();
}

void ContextImpl::enableTiltCorrection(bool enable) {
    bool refresh = false;
    {
        std::lock_guard<std::mutex> lock(_stateMutex);
        if (_tiltCorrectionEnabled != enable) {
            refresh = _cameraTiltAngle != 0.0f; // a NaN counts as not 0
            _tiltCorrectionEnabled = enable;
        }
    }
    if (refresh) refreshViews();
}

ContextImpl::Corrections ContextImpl::corrections() const {
    std::lock_guard<std::mutex> lock(_stateMutex);
    return {_corridorCorrectionEnabled, _corridorMode, _tiltCorrectionEnabled, _cameraTiltAngle};
}

DataBounds ContextImpl::dataBounds() const {
    std::lock_guard<std::mutex> lock(_stateMutex);
    return _dataBounds;
}

} // namespace zelvo::pamrix
