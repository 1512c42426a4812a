#include "views/view_generator_base.h"

#include "context/context_impl.h"
#include "interface/call_frame.h"
#include "interface/gl_check.h"
#include "platform/gl_state.h"
#include "views/shader_sources.h"

#include <array>
#include <stdexcept>

namespace zelvo::pamrix {

namespace {

// The full-screen quad: top left, bottom left, bottom right, top right.
const GLfloat verts[12] = {-1, 1, 0, -1, -1, 0, 1, -1, 0, 1, 1, 0};

constexpr GLsizei IPERQUAD = 6;

const void* BUFFER_OFFSET(size_t offset) { return reinterpret_cast<const void*>(offset); }

} // namespace

ViewGeneratorBase::ViewGeneratorBase(ContextImpl& context, const char* mainSource)
    : _context(&context), _mainSource(mainSource) {
    checkGlError("Errors prior to ViewGeneratorBase construction");
    try {
        buildProgram(_cubeProgram, context.i420Format() == 1 ? yCbCrCubeSamplerSource : bgraCubeSamplerSource,
                     _mainSource);
        PAMRIX_GL(glEnable(GL_BLEND));
        PAMRIX_GL(glBlendFunc(GL_SRC_ALPHA, GL_SRC_COLOR));
        PAMRIX_GL(glGenBuffers(1, &_vertexArrayBuffer));
        PAMRIX_GL(glBindBuffer(GL_ARRAY_BUFFER, _vertexArrayBuffer));
        try {
            PAMRIX_GL(glBufferData(GL_ARRAY_BUFFER, sizeof(verts), verts, GL_STATIC_DRAW));
        } catch (...) {
            PAMRIX_GL_UNCHECKED(glBindBuffer(GL_ARRAY_BUFFER, 0));
            throw;
        }
        PAMRIX_GL(glBindBuffer(GL_ARRAY_BUFFER, 0));
        createOutputFramebuffer();
        createOverlayTexture();
    } catch (...) {
        releaseGlObjects();
        throw;
    }
    context.addViewGenerator(this);
}

ViewGeneratorBase::~ViewGeneratorBase() {
    _context->removeViewGenerator(this);
    releaseGlObjects();
}

void ViewGeneratorBase::releaseGlObjects() noexcept {
    if (_vertexArrayBuffer != 0) PAMRIX_GL_UNCHECKED(glDeleteBuffers(1, &_vertexArrayBuffer));
    _vertexArrayBuffer = 0;
    deleteProgram(_cubeProgram);
    if (_faceProgramBuilt) deleteProgram(_faceProgram);
    if (_cubeProgramNoOverlayBuilt) deleteProgram(_cubeProgramNoOverlay);
    _cubeProgramNoOverlayBuilt = false;
    clearMotionGrid();
    if (_motionProgramBuilt) {
        PAMRIX_GL_UNCHECKED(glUseProgram(0));
        PAMRIX_GL_UNCHECKED(glDeleteShader(_motionProgram._fragmentShader));
        PAMRIX_GL_UNCHECKED(glDeleteShader(_motionProgram._vertexShader));
        if (_motionProgram._shaderProgram != 0) PAMRIX_GL_UNCHECKED(glDeleteProgram(_motionProgram._shaderProgram));
        _motionProgram = MotionProgram{};
        _motionProgramBuilt = false;
    }
    destroyOutputFramebuffer();
    if (_overlayTexture != 0) PAMRIX_GL_UNCHECKED(glDeleteTextures(1, &_overlayTexture));
    _overlayTexture = 0;
}

// ---- GL objects of the view size ------------------------------------------

void ViewGeneratorBase::createOutputFramebuffer() {
    // No data is passed: a caller's unpack buffer must not be read instead.
    ScopedNoPixelBuffer noUnpackBuffer(GL_PIXEL_UNPACK_BUFFER);
    PAMRIX_GL_UNCHECKED(glGenTextures(1, &_outputTexture));
    PAMRIX_GL_UNCHECKED(glBindTexture(GL_TEXTURE_2D, _outputTexture));
    PAMRIX_GL_UNCHECKED(glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR));
    PAMRIX_GL_UNCHECKED(glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR));
    PAMRIX_GL_UNCHECKED(glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE));
    PAMRIX_GL_UNCHECKED(glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE));
    // Unsized and specified as BGRA: the driver may store the texels in the
    // order the read-back delivers them, so reading them is a plain copy.
    PAMRIX_GL_UNCHECKED(glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, _viewWidth, _viewHeight, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr));
    PAMRIX_GL_UNCHECKED(glBindTexture(GL_TEXTURE_2D, 0));

    // No depth buffer: a view is one quad, drawn without depth test.
    PAMRIX_GL_UNCHECKED(glGenFramebuffers(1, &_outputFramebuffer));
    PAMRIX_GL_UNCHECKED(glBindFramebuffer(GL_FRAMEBUFFER, _outputFramebuffer));
    PAMRIX_GL_UNCHECKED(glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _outputTexture, 0));
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        PAMRIX_GL_UNCHECKED(glBindFramebuffer(GL_FRAMEBUFFER, 0));
        throw std::runtime_error("Failed to create frame buffer");
    }
    PAMRIX_GL_UNCHECKED(glBindFramebuffer(GL_FRAMEBUFFER, 0));
}

void ViewGeneratorBase::destroyOutputFramebuffer() noexcept {
    if (_outputFramebuffer == 0 && _outputTexture == 0) return;
    PAMRIX_GL_UNCHECKED(glDeleteTextures(1, &_outputTexture));
    PAMRIX_GL_UNCHECKED(glDeleteFramebuffers(1, &_outputFramebuffer));
    _outputTexture = _outputFramebuffer = 0;
}

void ViewGeneratorBase::createOverlayTexture() {
    const std::vector<uint8_t> zeros(size_t(_viewWidth) * size_t(_viewHeight) * 4, 0);
    ScopedNoPixelBuffer hostImage(GL_PIXEL_UNPACK_BUFFER);
    ScopedDefaultUnpackLayout hostRows;
    PAMRIX_GL_UNCHECKED(glGenTextures(1, &_overlayTexture));
    PAMRIX_GL_UNCHECKED(glBindTexture(GL_TEXTURE_2D, _overlayTexture));
    PAMRIX_GL_UNCHECKED(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR));
    PAMRIX_GL_UNCHECKED(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR));
    PAMRIX_GL_UNCHECKED(glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, _viewWidth, _viewHeight, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, zeros.data()));
    PAMRIX_GL_UNCHECKED(glBindTexture(GL_TEXTURE_2D, 0));
    _overlayUsed = false;
}

// ---- virtual operations with a base behaviour -------------------------------

void ViewGeneratorBase::refreshViewTransform() {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    updateViewTransform();
}

float ViewGeneratorBase::minimumZoom() { return 0.0f; }

float ViewGeneratorBase::minimumZoomAt(const SphericalCoordinate&) { return 0.0f; }

void ViewGeneratorBase::setPtzLimitOptions(uint32_t mode, bool raiseZoomOnAngleChange, bool lowerZoomOnAngleChange,
                                           bool limitAnglesOnZoomChange) {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    _ptzLimitMode = mode;
    _raiseZoomOnAngleChange = raiseZoomOnAngleChange;
    _lowerZoomOnAngleChange = lowerZoomOnAngleChange;
    _limitAnglesOnZoomChange = limitAnglesOnZoomChange;
}

void ViewGeneratorBase::resize(int32_t width, int32_t height) {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    if (width == _viewWidth && height == _viewHeight) return;
    _viewWidth = width;
    _viewHeight = height;
    _aspectRatio = static_cast<float>(width) / static_cast<float>(height);
    updateViewTransform();
    _viewportDirty = true;
    destroyOutputFramebuffer();
    createOutputFramebuffer();
    if (_overlayTexture != 0) PAMRIX_GL_UNCHECKED(glDeleteTextures(1, &_overlayTexture));
    _overlayTexture = 0;
    createOverlayTexture();
}

void ViewGeneratorBase::render(bool upsideDown) {
    if (_viewportDirty) {
        PAMRIX_GL(glViewport(0, 0, _viewWidth, _viewHeight));
        _viewportDirty = false;
    }
    PAMRIX_GL(glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));

    // Whatever happens from here on, no buffer or program stays bound.
    struct Cleanup {
        ~Cleanup() {
            PAMRIX_GL_UNCHECKED(glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0));
            PAMRIX_GL_UNCHECKED(glBindBuffer(GL_ARRAY_BUFFER, 0));
            PAMRIX_GL_UNCHECKED(glUseProgram(0));
        }
    } cleanup;

    const size_t n = _context->bindStreamTextures();
    if (n == 0) return;

    ShaderProgram* prog = &_cubeProgram;
    if (!_context->useCubeMaps()) {
        if (!_faceProgramBuilt) {
            buildProgram(_faceProgram, faceSamplerSource, _mainSource);
            _faceProgramBuilt = true;
        }
        prog = &_faceProgram;
    } else if (!_overlayUsed) {
        if (!_cubeProgramNoOverlayBuilt) {
            buildProgram(_cubeProgramNoOverlay,
                         _context->i420Format() == 1 ? yCbCrCubeSamplerSource : bgraCubeSamplerSource, _mainSource,
                         fragmentHeaderWithoutOverlaySource());
            _cubeProgramNoOverlayBuilt = true;
        }
        prog = &_cubeProgramNoOverlay;
    }
    PAMRIX_GL(glUseProgram(prog->_shaderProgram));
    setProgramUniforms(*prog, n);
    PAMRIX_GL(glUniform1i(prog->_flipViewLoc, upsideDown));
    PAMRIX_GL(glUniform2f(prog->_windowSizeLoc, GLfloat(_viewWidth), GLfloat(_viewHeight)));
    PAMRIX_GL(glUniform4f(prog->_letterboxingColorLoc, _letterboxingColor.red, _letterboxingColor.green, _letterboxingColor.blue, 1.0));
    PAMRIX_GL(glBindBuffer(GL_ARRAY_BUFFER, _vertexArrayBuffer));
    PAMRIX_GL(glVertexAttribPointer(GLuint(prog->_vertexLoc), 3, GL_FLOAT, GL_FALSE, 0, BUFFER_OFFSET(0)));
    PAMRIX_GL_TEXT(glEnableVertexAttribArray(GLuint(prog->_vertexLoc)),
                   "Failed call: glEnableVertexAttribArray(prog->_vertexLoc)");
    {
        // The view's picture replaces the cleared pixels: blended, the
        // caller's clear colour would show through it. Only the motion grid
        // is blended over the view.
        ScopedNoBlend opaqueQuad;
        PAMRIX_GL(glDrawArrays(GL_QUADS, 0, 4));
    }

    if (!_motionGridUnsupported && _motionGridVisible && _motionActiveQuadCount != 0 && _motionProgramBuilt)
        drawMotionGrid(upsideDown);
}

void ViewGeneratorBase::drawMotionGrid(bool upsideDown) {
    PAMRIX_GL(glBindBuffer(GL_ARRAY_BUFFER, 0));
    PAMRIX_GL(glUseProgram(0));
    checkGlError("Errors prior to glUseProgram _motionProgram._shaderProgram\n");
    GLboolean isProgram = GL_FALSE;
    PAMRIX_GL(isProgram = glIsProgram(_motionProgram._shaderProgram));
    static_cast<void>(isProgram);
    PAMRIX_GL(glUseProgram(_motionProgram._shaderProgram));
    PAMRIX_GL(glUniform1i(_motionProgram._flipViewLoc, upsideDown));
    PAMRIX_GL(glBindBuffer(GL_ARRAY_BUFFER, _VboId));
    PAMRIX_GL(glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, 0));
    PAMRIX_GL(glEnableVertexAttribArray(0));
    PAMRIX_GL(glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _IndexBufferId));
    PAMRIX_GL(glDrawElements(GL_TRIANGLES, _motionActiveQuadCount*IPERQUAD, GL_UNSIGNED_SHORT, BUFFER_OFFSET(0)));
    PAMRIX_GL(glBindVertexArray(0));
}

void ViewGeneratorBase::setProgramUniforms(ShaderProgram& prog, size_t numBoundTextures) {
    std::array<GLint, 8> textureUnits{0, 1, 2, 3, 4, 5, 6, 7};
    if (numBoundTextures > 1)
        PAMRIX_GL(glUniform1iv(prog._samplerLoc, GLsizei(numBoundTextures), &textureUnits[0]));
    else
        PAMRIX_GL(glUniform1i(prog._samplerLoc, textureUnits[0]));
    PAMRIX_GL(glUniformMatrix4fv(prog._viewTransformLoc, 1, true, _viewTransformMatrix.data()));
    const GLint overlayTextureIndex = GLint(numBoundTextures);
    PAMRIX_GL(glActiveTexture(GLenum(GL_TEXTURE0 + overlayTextureIndex)));
    PAMRIX_GL(glBindTexture(GL_TEXTURE_2D, _overlayTexture));
    PAMRIX_GL(glUniform1i(prog._overlayLoc, overlayTextureIndex));
}

void ViewGeneratorBase::renderToBuffer(void* outputBuffer, int32_t rowStride) {
    checkGlError("Errors prior to call to ViewGeneratorBase::render");
    PAMRIX_GL(glBindFramebuffer(GL_FRAMEBUFFER, _outputFramebuffer));
    struct UnbindFramebuffer {
        ~UnbindFramebuffer() { PAMRIX_GL_UNCHECKED(glBindFramebuffer(GL_FRAMEBUFFER, 0)); }
    } unbind;
    std::lock_guard<std::recursive_mutex> lock(_lock);
    // The own framebuffer always has the view's size, whatever viewport
    // another view or the application set last.
    _viewportDirty = true;
    render(true);
    // The rows go to caller memory, never into a pack buffer left bound.
    ScopedNoPixelBuffer noPackBuffer(GL_PIXEL_PACK_BUFFER);
    PAMRIX_GL(glPixelStorei(GL_PACK_ROW_LENGTH, GLint(rowStride)));
    PAMRIX_GL(glReadPixels(0, 0, _viewWidth, _viewHeight, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, outputBuffer));
}

// ---- view state ----------------------------------------------------------------

SphericalCoordinate ViewGeneratorBase::viewAngle() {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return SphericalCoordinate(wrapAngle(_lookAt.pan()), wrapAngle(_lookAt.tilt()));
}

float ViewGeneratorBase::zoom() {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return _zoom;
}

int32_t ViewGeneratorBase::viewWidth() {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return _viewWidth;
}

int32_t ViewGeneratorBase::viewHeight() {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return _viewHeight;
}

ViewGeneratorBase::PtzLimitOptions ViewGeneratorBase::ptzLimitOptions() {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return {_ptzLimitMode, _raiseZoomOnAngleChange, _lowerZoomOnAngleChange, _limitAnglesOnZoomChange};
}

void ViewGeneratorBase::setLetterboxingColor(uint8_t red, uint8_t green, uint8_t blue) {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    _letterboxingColor.red = static_cast<float>(red / 255.0);
    _letterboxingColor.green = static_cast<float>(green / 255.0);
    _letterboxingColor.blue = static_cast<float>(blue / 255.0);
}

void ViewGeneratorBase::letterboxingColor(uint8_t& red, uint8_t& green, uint8_t& blue) {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    red = static_cast<uint8_t>(_letterboxingColor.red * 255.0);
    green = static_cast<uint8_t>(_letterboxingColor.green * 255.0);
    blue = static_cast<uint8_t>(_letterboxingColor.blue * 255.0);
}

Matrix4x4 ViewGeneratorBase::viewTransformMatrix() {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return _viewTransformMatrix;
}

Matrix4x4 ViewGeneratorBase::inverseViewTransformMatrix() {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return _inverseViewTransformMatrix;
}

DataBounds ViewGeneratorBase::contextDataBounds() const { return _context->dataBounds(); }

ContextImpl& contextOf(ViewGeneratorBase& view) noexcept { return view.context(); }

} // namespace zelvo::pamrix
