#include "context/context_impl.h"

#include "base/exceptions.h"
#include "base/gl_check.h"
#include "layout/number_parsing.h"
#include "platform/gl_limits.h"
#include "base/gl_state.h"

#include <chrono>
#include <cstring>
#include <string>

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

// Whether the GL knows the seamless cube map switch (OpenGL 3.2 or
// ARB_seamless_cube_map): an implementation that does not rejects the query.
bool seamlessCubeMapSwitchKnown() {
    static_cast<void>(glIsEnabled(GL_TEXTURE_CUBE_MAP_SEAMLESS));
    return glGetError() != GL_INVALID_ENUM;
}

} // namespace

ContextImpl::ContextImpl(uint32_t optimizedType, uint32_t i420Format)
    : _i420Format(i420Format),
      _numPlanes(i420Format == 1 ? 3 : 1),
      _bytesPerSample(i420Format == 1 ? 1 : 4),
      // BGRA: unsized, so that the driver may keep the texels in the order
      // they arrive and a frame's upload is a plain copy.
      _glInternalSampleFormat(i420Format == 1 ? GL_R8 : GL_RGBA),
      _sampleFormat(i420Format == 1 ? GL_RED : GL_BGRA),
      _sampleDataType(i420Format == 1 ? GL_UNSIGNED_BYTE : BGRA_PIXEL_DATA_FORMAT) {
    if (i420Format > 1) throw std::invalid_argument("i420Format must be 0 (BGRA) or 1 (I420)");
    if (!loadGlEntryPoints()) throw std::runtime_error("glewInit failed");
    checkGlError("Errors prior to ContextImpl construction");

    if (majorGlVersion() < 2) throw OpenGlException("OpenGl version 2+ is required");

    const auto* glsl = reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION));
    float glslVersion = parseFloatField(glsl != nullptr ? glsl : "");
    if (glslVersion < 1.3f) throw OpenGlException("GLSL version 1.3+ is required");
    _seamlessSwitchKnown = seamlessCubeMapSwitchKnown();

    // A software rasteriser spends most of a frame sampling: one two-channel
    // chroma cube saves a third of the samples for the price of
    // interleaving the chroma planes in host memory. A GPU samples cheaply
    // and reads mapped buffers slowly, so it keeps three planes.
    if (i420Format == 1) {
        const GLubyte* renderer = nullptr;
        PAMRIX_GL(renderer = glGetString(GL_RENDERER));
        const std::string name = renderer != nullptr ? reinterpret_cast<const char*>(renderer) : "";
        _interleaveChroma = name.find("llvmpipe") != std::string::npos || name.find("softpipe") != std::string::npos ||
                            name.find("SwiftShader") != std::string::npos;
    }

    // The mip levels are timed on textures laid out as this context's frames
    // are (the chroma as it will be stored).
    if (optimizedType == 2) {
        _useMipmaps = probeMipmapSpeed();
    } else {
        _useMipmaps = optimizedType != 1;
        // Mipmaps on: the faster way of building them, where a 1024 cube fits.
        if (_useMipmaps && glLimit(GL_MAX_CUBE_MAP_TEXTURE_SIZE) >= testCubeSize) timeMipmapRebuild();
    }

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
    // Mipmaps are used when rebuilding the mip levels of a changed frame of
    // this context's textures, at a 1024 cube, takes at most 50 ms with the
    // faster way of building them.
    return timeMipmapRebuild() <= 0.05;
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
