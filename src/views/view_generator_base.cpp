#include "views/view_generator_base.h"

#include "views/color_conversion.h"
#include "views/sampled_faces.h"

#include "context/context_impl.h"
#include "base/gl_check.h"
#include "base/exceptions.h"
#include "base/gl_state.h"
#include "platform/gl_limits.h"
#include "views/shader_sources.h"

#include <array>
#include <string>
#include <stdexcept>

namespace zelvo::pamrix {

namespace {

// The full-screen quad: top left, bottom left, bottom right, top right.
const GLfloat verts[12] = {-1, 1, 0, -1, -1, 0, 1, -1, 0, 1, 1, 0};

} // namespace

ViewGeneratorBase::ViewGeneratorBase(ContextImpl& context, const char* mainSource)
    : _context(&context), _programs(mainSource) {
    checkGlError("Errors prior to ViewGeneratorBase construction");
    // Every GL object is held by a member holder from the moment it exists:
    // whatever throws here, the members' destructors delete what was made.
    _programs.program({cubePiece(), true});
    PAMRIX_GL(glEnable(GL_BLEND));
    PAMRIX_GL(glBlendFunc(GL_SRC_ALPHA, GL_SRC_COLOR));
    PAMRIX_GL_TEXT(glGenBuffers(1, _vertexArrayBuffer.put()), "Failed call: glGenBuffers(1, &_vertexArrayBuffer)");
    PAMRIX_GL(glBindBuffer(GL_ARRAY_BUFFER, _vertexArrayBuffer));
    try {
        PAMRIX_GL(glBufferData(GL_ARRAY_BUFFER, sizeof(verts), verts, GL_STATIC_DRAW));
    } catch (...) {
        PAMRIX_GL_UNCHECKED(glBindBuffer(GL_ARRAY_BUFFER, 0));
        throw;
    }
    PAMRIX_GL(glBindBuffer(GL_ARRAY_BUFFER, 0));
    SizedObjects sized = createSizedObjects(_viewWidth, _viewHeight);
    adoptSizedObjects(sized);
    context.addViewGenerator(this);
}

ViewGeneratorBase::~ViewGeneratorBase() {
    _context->removeViewGenerator(this);
    releaseGlObjects();
}

void ViewGeneratorBase::releaseGlObjects() noexcept {
    PAMRIX_GL_UNCHECKED(glUseProgram(0));
    _vertexArrayBuffer.reset();
    _programs.clear();
    _motionGrid.release();
    _outputFramebuffer.reset();
    _outputTexture.reset();
    _overlay.reset();
}

TexturePiece ViewGeneratorBase::cubePiece() const {
    if (_context->i420Format() != 1) return TexturePiece::BgraCube;
    return _context->cubeChromaInterleaved() ? TexturePiece::YCbCrInterleavedCube : TexturePiece::YCbCrCube;
}

ProgramVariant ViewGeneratorBase::drawingVariant() const {
    if (!_context->useCubeMaps()) return {TexturePiece::Faces, true};
    return {cubePiece(), _overlay.used()};
}

// ---- GL objects of the view size ------------------------------------------

namespace {

// The view size must fit the texture, renderbuffer and viewport limits
// before GL sees it: some drivers do not reject a size far beyond them but
// fail inside the allocation.
void checkViewSizeLimits(int32_t width, int32_t height) {
    struct Limit {
        const char* name;
        GLint value;
    };
    const Limit limits[] = {
        {"GL_MAX_TEXTURE_SIZE", glLimit(GL_MAX_TEXTURE_SIZE)},
        {"GL_MAX_RENDERBUFFER_SIZE", glLimit(GL_MAX_RENDERBUFFER_SIZE)},
        {"GL_MAX_VIEWPORT_DIMS", glLimit(GL_MAX_VIEWPORT_DIMS)},
    };
    checkGlError("Failed call: glGetIntegerv(GL_MAX_TEXTURE_SIZE / GL_MAX_RENDERBUFFER_SIZE / GL_MAX_VIEWPORT_DIMS)");
    for (const Limit& limit : limits) {
        if (width > limit.value || height > limit.value)
            throw OpenGlException("view size " + std::to_string(width) + " x " + std::to_string(height) +
                                  " exceeds the OpenGL limit " + limit.name + " of " + std::to_string(limit.value));
    }
}

} // namespace

ViewGeneratorBase::SizedObjects ViewGeneratorBase::createSizedObjects(int32_t width, int32_t height) {
    checkViewSizeLimits(width, height);
    SizedObjects made;
    GlTexture& texture = made.texture;
    GlFramebuffer& framebuffer = made.framebuffer;

    // No data is passed: a caller's unpack buffer must not be read instead.
    {
        ScopedNoPixelBuffer noUnpackBuffer(GL_PIXEL_UNPACK_BUFFER);
        PAMRIX_GL_TEXT(glGenTextures(1, texture.put()), "Failed call: glGenTextures(1, &_outputTexture)");
        PAMRIX_GL(glBindTexture(GL_TEXTURE_2D, texture));
        PAMRIX_GL(glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR));
        PAMRIX_GL(glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR));
        PAMRIX_GL(glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE));
        PAMRIX_GL(glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE));
        // Unsized and specified as BGRA: the driver may store the texels in
        // the order the read-back delivers them, so reading them is a plain
        // copy.
        try {
            PAMRIX_GL(glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                                   nullptr));
        } catch (...) {
            PAMRIX_GL_UNCHECKED(glBindTexture(GL_TEXTURE_2D, 0));
            throw;
        }
        PAMRIX_GL(glBindTexture(GL_TEXTURE_2D, 0));
    }

    // No depth buffer: a view is one quad, drawn without a depth test.
    PAMRIX_GL_TEXT(glGenFramebuffers(1, framebuffer.put()), "Failed call: glGenFramebuffers(1, &_outputFramebuffer)");
    {
        // Whatever happens, the default framebuffer is bound afterwards.
        struct UnbindFramebuffer {
            ~UnbindFramebuffer() { PAMRIX_GL_UNCHECKED(glBindFramebuffer(GL_FRAMEBUFFER, 0)); }
        } unbind;
        PAMRIX_GL(glBindFramebuffer(GL_FRAMEBUFFER, framebuffer));
        PAMRIX_GL(glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0));
        GLenum status = 0;
        PAMRIX_GL(status = glCheckFramebufferStatus(GL_FRAMEBUFFER));
        if (status != GL_FRAMEBUFFER_COMPLETE) throw std::runtime_error("Failed to create frame buffer");
    }

    made.overlay = ViewOverlay::create(width, height);
    return made;
}

void ViewGeneratorBase::adoptSizedObjects(SizedObjects& objects) noexcept {
    _outputFramebuffer.swap(objects.framebuffer);
    _outputTexture.swap(objects.texture);
    // A freshly made overlay is transparent: the views draw without its
    // fetch until a bitmap is laid over them.
    _overlay.swap(objects.overlay);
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
    checkGlError("Errors prior to call to ViewGeneratorBase::resize");
    // The objects of the requested size are made first; the view changes
    // only when all of them exist (the replaced ones go with `previous`).
    SizedObjects previous = createSizedObjects(width, height);
    adoptSizedObjects(previous);
    _viewWidth = width;
    _viewHeight = height;
    _aspectRatio = static_cast<float>(width) / static_cast<float>(height);
    updateViewTransform();
    _viewportDirty = true;
}

void ViewGeneratorBase::render(bool upsideDown) {
    // Where the viewport starts in the framebuffer, for the overlay's fetch:
    // the framebuffer's corner where the view sets it, the caller's
    // viewport otherwise (read only when the overlay is drawn).
    const bool ownViewport = _viewportDirty;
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

    // What the render samples decides which faces the uploads copy, which
    // mip levels get built and whether it filters level 0 alone. Filtered
    // across face edges, a pixel near an edge also reads the neighbouring
    // face: every face counts, whole; the step between pixels is the same.
    CubeSampling sampling{};
    if (_directionFromViewTransform && _context->useCubeMaps()) {
        sampling = cubeSampling(_viewTransformMatrix, _viewWidth, _viewHeight);
        if (_context->seamlessCubeMaps()) sampling = CubeSampling{ALL_CUBE_FACES, sampling.maxStep, {}};
    }
    const size_t n = _context->bindStreamTextures(sampling);
    if (n == 0) return;

    ShaderProgram* prog = &_programs.program(drawingVariant());
    PAMRIX_GL(glUseProgram(prog->_shaderProgram));
    setProgramUniforms(*prog, n);
    PAMRIX_GL(glUniform1i(prog->location(ViewUniform::FlipView), upsideDown));
    PAMRIX_GL(glUniform2f(prog->location(ViewUniform::WindowSize), GLfloat(_viewWidth), GLfloat(_viewHeight)));
    GLint viewport[4] = {0, 0, 0, 0};
    if (!ownViewport && drawingVariant().overlay) PAMRIX_GL(glGetIntegerv(GL_VIEWPORT, viewport));
    PAMRIX_GL(glUniform2f(prog->location(ViewUniform::ViewportOrigin), GLfloat(viewport[0]), GLfloat(viewport[1])));
    PAMRIX_GL(glUniform4f(prog->location(ViewUniform::LetterboxingColor), _letterboxingColor.red,
                          _letterboxingColor.green, _letterboxingColor.blue, 1.0));
    PAMRIX_GL(glBindBuffer(GL_ARRAY_BUFFER, _vertexArrayBuffer));
    PAMRIX_GL(glVertexAttribPointer(GLuint(prog->_vertexLoc), 3, GL_FLOAT, GL_FALSE, 0, nullptr));
    PAMRIX_GL_TEXT(glEnableVertexAttribArray(GLuint(prog->_vertexLoc)),
                   "Failed call: glEnableVertexAttribArray(prog->_vertexLoc)");
    {
        // The view's picture replaces the cleared pixels: blended, the
        // caller's clear colour would show through it. Only the motion grid
        // is blended over the view.
        ScopedNoBlend opaqueQuad;
        PAMRIX_GL(glDrawArrays(GL_QUADS, 0, 4));
    }

    if (!_motionGridUnsupported && _motionGrid.drawable()) _motionGrid.draw(upsideDown);
}

void ViewGeneratorBase::setProgramUniforms(ShaderProgram& prog, size_t numBoundTextures) {
    std::array<GLint, 8> textureUnits{0, 1, 2, 3, 4, 5, 6, 7};
    if (numBoundTextures > 1)
        PAMRIX_GL(glUniform1iv(prog.location(ViewUniform::Sampler), GLsizei(numBoundTextures), &textureUnits[0]));
    else
        PAMRIX_GL(glUniform1i(prog.location(ViewUniform::Sampler), textureUnits[0]));
    PAMRIX_GL(glUniformMatrix4fv(prog.location(ViewUniform::ViewTransform), 1, true, _viewTransformMatrix.data()));
    const GLint overlayTextureIndex = GLint(numBoundTextures);
    PAMRIX_GL(glActiveTexture(GLenum(GL_TEXTURE0 + overlayTextureIndex)));
    PAMRIX_GL(glBindTexture(GL_TEXTURE_2D, _overlay.texture()));
    PAMRIX_GL(glUniform1i(prog.location(ViewUniform::Overlay), overlayTextureIndex));
    // The BGRA piece has no conversion: its locations are -1, which GL ignores.
    const YCbCrConversion c = yCbCrConversion(_context->colorEncoding());
    PAMRIX_GL(glUniform2f(prog.location(ViewUniform::YCbCrOffset), c.lumaOffset, c.chromaOffset));
    PAMRIX_GL(glUniform1f(prog.location(ViewUniform::LumaScale), c.lumaScale));
    PAMRIX_GL(glUniform4f(prog.location(ViewUniform::ChromaScale), c.crToR, c.cbToG, c.crToG, c.cbToB));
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

// ---- overlay and motion grid ---------------------------------------------------

void ViewGeneratorBase::addBitmapToOverlay(uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                                           const void* pixels) {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    _overlay.addBitmap(x, y, width, height, pixels);
}

MotionGrid::ViewToMosaic ViewGeneratorBase::viewToMosaicFunction() {
    return [this](int32_t x, int32_t y) {
        MosaicPoint p;
        viewToMosaic(x, y, p.column, p.row);
        return p;
    };
}

void ViewGeneratorBase::applyMotionGrid(const uint8_t* motionArray, uint32_t columns, uint32_t rows, bool display) {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    _motionGrid.apply(motionArray, columns, rows, display, _viewWidth, _viewHeight, viewToMosaicFunction());
}

void ViewGeneratorBase::displayMotionGrid(bool display) {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    _motionGrid.setVisible(display);
}

void ViewGeneratorBase::loadCameraMotionBlockArray(uint8_t* cameraArray, size_t arraySize, uint32_t blockHeight,
                                                   uint32_t blockWidth, uint32_t* blocksWritten) {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    _motionGrid.ensureProgram();
    if (_motionGridUnsupported) throw std::domain_error("motion grid not supported for current view");
    if (cameraArray == nullptr || blocksWritten == nullptr)
        throw std::invalid_argument("argument null for camera motion array or blocks written parameter");
    if (blockWidth == 0 || blockHeight == 0) throw std::invalid_argument("block width and height must be non-zero");
    if (_motionGrid.flaggedCells() == 0) return;
    const std::vector<CellCorners> cells = _motionGrid.cellCorners(_viewWidth, _viewHeight, viewToMosaicFunction());
    const MosaicSource source = mosaicSource();
    *blocksWritten = cameraMotionBlocks({&source.facets, source.width, source.height}, cells, blockWidth, blockHeight,
                                        cameraArray, arraySize);
}

} // namespace zelvo::pamrix
