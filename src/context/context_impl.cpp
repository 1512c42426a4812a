/*
 * Sets up a context on the current OpenGL context and keeps what its views share: texture store,
 * known facets, camera corrections, data bounds and last error text. Construction checks the GL
 * first, then settles sample format, upload paths and mip levels, which the store is made from. A
 * stream's layout updates the corrections, adds new facets to the context's own mosaic and sizes
 * the store. Changes are made under _stateMutex, which is released before views are called, so a
 * view can read the context's state from its callback.
 */
#include "context/context_impl.h"

#include "base/exceptions.h"
#include "context/mipmap_probe.h"
#include "base/gl_check.h"
#include "layout/number_parsing.h"
#include "platform/gl_limits.h"
#include "base/gl_state.h"
#include "base/log.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <string>

namespace zelvo::pamrix {

namespace {

// The major OpenGL version: GL_MAJOR_VERSION where the implementation knows
// the query; an implementation that rejects it (OpenGL 2.x) is recognised by
// its version string.
GLint majorGlVersion() {
    GLint major = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    // Reading the error also removes it, so a rejected query does not reach the constructor's
    // later checks.
    if (glGetError() == GL_INVALID_ENUM) {
        const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        major = 0;
        // A version string such as "2.1" gives 2; a missing string or another major version gives
        // 0, which the constructor refuses.
        if (version != nullptr && std::strlen(version) >= 2 && version[0] == '2' && version[1] == '.') major = 2;
    }
    return major;
}

// Whether the GL knows the seamless cube map switch (OpenGL 3.2 or
// ARB_seamless_cube_map): an implementation that does not rejects the query.
bool seamlessCubeMapSwitchKnown() {
    // The returned value does not matter, only whether the query raises an error. An error already
    // pending would be mistaken for the answer, so the queue has to be empty before this call.
    static_cast<void>(glIsEnabled(GL_TEXTURE_CUBE_MAP_SEAMLESS));
    return glGetError() != GL_INVALID_ENUM;
}

// x rounded to the nearest integer, halves away from zero, as a pixel count:
// negative values, NaN and values that round to 0 give 0; values beyond the
// 32-bit range saturate (and then exceed every GL limit).
uint32_t roundToPixels(float x) {
    // Written as a negated comparison so that NaN, which fails every comparison, ends here too.
    if (!(x >= 0.5f)) return 0;
    // As a float this constant is 2 to the power of 32, so whatever passes the test fits the cast
    // below.
    if (x >= 4294967295.0f) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(std::round(x));
}

// The context's own mosaic size by the number of facets it knows.
void ownMosaicSize(size_t entries, uint32_t& width, uint32_t& height) {
    if (entries == 3 || entries == 4) {
        width = 864;
        height = 2680;
    } else if (entries == 5) {
        width = 800;
        height = 2680;
    } else {
        width = 1280;
        height = 1288;
    }
}

// The context's own mosaic stacks the facets vertically across the whole
// width; the rows depend on how many facets it holds.
void rewriteOwnMosaicFacet(Facet& f, size_t n) {
    // The fractions go with the sizes from ownMosaicSize. With five facets, Bottom takes 0.29851
    // of 2680 rows, about 800, as many as the mosaic is wide. A side facet takes 0.16791, about
    // 450 rows, for 0.5625 of a face's height, which again makes 800 for the whole face.
    f.srcX = 0;
    f.srcWidth = 1;
    f.dstX = 0;
    f.dstWidth = 1;
    if (n == 5) {
        if (f.type == Bottom) {
            f.srcHeight = 0.29851f, f.dstY = 0, f.dstHeight = 1, f.srcY = 0.69963f;
            return;
        }
        f.srcHeight = 0.16791f, f.dstY = 0.4375f, f.dstHeight = 0.5625f;
        if (f.type == Front) f.srcY = 0;
        if (f.type == Back) f.srcY = 0.35448f;
        if (f.type == Left) f.srcY = 0.17724f;
        if (f.type == Right) f.srcY = 0.53172f;
    } else if (n == 3 || n == 4) {
        if (f.type == Bottom) {
            f.srcHeight = 0.3223899f, f.dstY = 0, f.dstHeight = 1, f.srcY = 0.66883f;
            return;
        }
        f.srcHeight = 0.21653f, f.dstY = 0.3284f, f.dstHeight = 0.6716f;
        if (f.type == Front) f.srcY = 0;
        if (f.type == Left) f.srcY = 0.22615007f;
        if (f.type == Right) f.srcY = 0.45231f;
    } else {
        // Two rows fit the height: Front from 0.004 to 0.496, and Left and Right both from 0.504
        // to 0.996.
        f.srcHeight = 0.492f, f.dstY = 0.25099987f, f.dstHeight = 0.497f;
        if (f.type == Front) f.srcY = 0.004f;
        if (f.type == Left || f.type == Right) f.srcY = 0.504f;
    }
}

} // namespace

ContextImpl::ContextImpl(uint32_t optimizedType, uint32_t i420Format) : _i420Format(i420Format) {
    if (i420Format > 1) throw std::invalid_argument("i420Format must be 0 (BGRA) or 1 (I420)");
    if (!loadGlEntryPoints()) throw std::runtime_error("glewInit failed");
    // Errors the caller left pending are reported as such here; later they would be blamed on this
    // constructor's own calls or misread by the two probing queries.
    checkGlError("Errors prior to ContextImpl construction");

    if (majorGlVersion() < 2) throw OpenGlException("OpenGl version 2+ is required");

    const auto* glsl = reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION));
    float glslVersion = parseFloatField(glsl != nullptr ? glsl : "");
    // GLSL 1.30 came with OpenGL 3.0, so a 2.x implementation can pass the version test above and
    // still be refused here.
    if (glslVersion < 1.3f) throw OpenGlException("GLSL version 1.3+ is required");
    _seamlessSwitchKnown = seamlessCubeMapSwitchKnown();

    const GLubyte* rendererName = nullptr;
    PAMRIX_GL(rendererName = glGetString(GL_RENDERER));
    const char* renderer = reinterpret_cast<const char*>(rendererName);
    const SampleFormat sample = sampleFormatFor(i420Format == 1);
    const UploadPaths paths = chooseUploadPaths(renderer, i420Format == 1);
    // Type 2 keeps mip levels where rebuilding them is fast enough (timed on
    // textures laid out as this context's frames are).
    _useMipmaps = optimizedType == 2 ? mipmapRebuildFastEnough(renderer, sample, paths) : optimizedType != 1;
    // Made only now because the probe may decide the last argument. An optimizedType of 1 gives no
    // mip levels, and values other than 1 and 2 give them without probing.
    _store.emplace(sample, paths, _useMipmaps);
    PAMRIX_LOG(log::Info, "context on \"%s\": %s frames in %s, mip levels %s (%s)%s; seamless cube filtering %s the GL",
               renderer != nullptr ? renderer : "", sample.i420 ? "I420" : "BGRA",
               paths.faceTextures && sample.i420 ? "six 2D face textures" : "cube maps",
               !_useMipmaps       ? "off"
               : paths.cpuMipmaps ? "built on the CPU"
                                  : "built by the driver",
               optimizedType == 2   ? "the probe's decision"
               : optimizedType == 1 ? "asked off"
                                    : "asked on",
               paths.interleavedChroma && sample.i420 ? ", Cb and Cr in one two-channel cube" : "",
               _seamlessSwitchKnown ? "known to" : "unknown to");

    // Picks up errors from unchecked calls. A throw here destroys the members already made, the
    // store included, but does not run ~ContextImpl.
    checkGlError("Errors after ContextImpl construction");
}

// The body runs before the members are destroyed, so _mosaicStream is cleared while the store
// still exists.
ContextImpl::~ContextImpl() { _mosaicStream = nullptr; }

void ContextImpl::setStreamLayout(const LayoutInfo& layout, uint64_t width, uint64_t height) {
    _dataBoundsPending = true;
    setCameraCorrection(layout.corridorMode, layout.cameraTiltAngle);

    uint32_t maxSide = 0;
    bool layoutAppended = false;
    for (const Facet& f : layout.facets) {
        if (f.type == None) continue;
        if (_facets.find(f) == _facets.end()) {
            _facets.emplace(f, false);
            _mosaicLayout.cameraTiltAngle = layout.cameraTiltAngle;
            _mosaicLayout.corridorMode = layout.corridorMode;
            _mosaicLayout.version = layout.version;
            // The layout's facets join the context's own mosaic once per
            // announcement, however many of them are new.
            if (!layoutAppended) {
                _mosaicLayout.facets.insert(_mosaicLayout.facets.end(), layout.facets.begin(), layout.facets.end());
                layoutAppended = true;
            }
            ownMosaicSize(_facets.size(), _mosaicWidth, _mosaicHeight);
            // The rewrite uses constants and not a facet's earlier values, so repeating it for
            // each new facet of one layout does no harm.
            for (Facet& own : _mosaicLayout.facets) rewriteOwnMosaicFacet(own, _mosaicLayout.facets.size());
        }
        // The side is the size a whole cube face would have at this facet's resolution. A width of
        // 1920 with srcWidth 0.25 and dstWidth 0.5 puts 480 pixels on half a face, so the side is
        // 960. The larger of the two axes counts, so neither loses detail.
        const float w = static_cast<float>(width), h = static_cast<float>(height);
        uint32_t sideF =
            std::max(roundToPixels(w * f.srcWidth / f.dstWidth), roundToPixels(h * f.srcHeight / f.dstHeight));
        // A facet without pixels of its own takes no part in sizing.
        if (roundToPixels(w * f.srcWidth) == 0 || roundToPixels(h * f.srcHeight) == 0) sideF = 0;
        maxSide = std::max(maxSide, sideF);
    }
    // Reached when no facet had pixels to offer; the corrections and facets recorded above stay
    // recorded.
    if (maxSide == 0) throw std::invalid_argument("invalid stream size(s)");
    // The store follows the latest layout in both directions, and an unchanged side skips the
    // resize.
    if (maxSide != _store->side()) _store->resize(maxSide);
}

size_t ContextImpl::bindStreamTextures(const CubeSampling& sampling) {
    {
        std::lock_guard<std::mutex> lock(_stateMutex);
        // Without a positive extent there is nothing to show, and the negated tests treat NaN the
        // same way. The result is then 0 and the store is not touched.
        if (!(_dataBounds.angularWidth > 0) || !(_dataBounds.angularHeight > 0)) return 0;
    }
    return _store->prepareForRender(sampling);
}

bool ContextImpl::seamlessCubeMaps() const {
    // Querying a switch the GL does not know would raise an error, which the checked call below
    // would turn into an exception.
    if (!_seamlessSwitchKnown) return false;
    GLboolean on = GL_FALSE;
    PAMRIX_GL(on = glIsEnabled(GL_TEXTURE_CUBE_MAP_SEAMLESS));
    return on == GL_TRUE;
}

// ---- error details ---------------------------------------------------------

void ContextImpl::recordError(const std::exception& e) noexcept { recordErrorText(e.what()); }

void ContextImpl::recordGlError(const OpenGlException& e) noexcept {
    try {
        std::string text = e.formattedText();
        std::lock_guard<std::mutex> lock(_stateMutex);
        // The text is built before locking, and the swap cannot fail. The old text is freed after
        // the lock is released, because text was declared first.
        _errorDetails.swap(text);
    } catch (...) {
        // Recording never changes the call's result.
    }
}

void ContextImpl::recordErrorText(const char* text) noexcept {
    try {
        std::lock_guard<std::mutex> lock(_stateMutex);
        // If the copy runs out of memory, the earlier details stay in place.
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
    // The need for a refresh is noted under the lock and acted on after it, since views that read
    // the corrections take the same mutex. A tilt changed while its correction is off is stored
    // without a refresh.
    bool refresh = false;
    {
        std::lock_guard<std::mutex> lock(_stateMutex);
        if (_corridorMode != corridorMode) {
            _corridorMode = corridorMode;
            refresh = _corridorCorrectionEnabled;
        }
        // A NaN tilt differs even from itself, so it counts as a change on each call.
        if (!(_cameraTiltAngle == cameraTiltAngle)) {
            _cameraTiltAngle = cameraTiltAngle;
            // Sets the flag only to true, so that a refresh already due for the corridor mode is
            // not lost.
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
            // The switch alters the effective mode only while the camera is in corridor mode;
            // otherwise the views would compute the same transform again.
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
    // All four values are read under one lock and so belong together, which separate calls of the
    // getters would not guarantee.
    return {_corridorCorrectionEnabled, _corridorMode, _tiltCorrectionEnabled, _cameraTiltAngle};
}

// ---- views and data bounds -----------------------------------------------------

void ContextImpl::addViewGenerator(ContextViewListener* view) {
    std::lock_guard<std::mutex> lock(_viewGeneratorsMutex);
    _viewGenerators.insert(view);
}

void ContextImpl::removeViewGenerator(ContextViewListener* view) {
    // Waits for a notification round in progress, so once this returns no callback from this
    // context is running on the view and it can be destroyed.
    std::lock_guard<std::mutex> lock(_viewGeneratorsMutex);
    _viewGenerators.erase(view);
}

void ContextImpl::refreshViews() {
    // Held through the callbacks, so a view must not add or remove views or trigger another
    // refresh from inside one: the mutex is not recursive and the thread would block itself.
    std::lock_guard<std::mutex> lock(_viewGeneratorsMutex);
    for (ContextViewListener* view : _viewGenerators) view->refreshViewTransform();
}

void ContextImpl::setDataBounds(const DataBounds& bounds) {
    {
        std::lock_guard<std::mutex> lock(_stateMutex);
        // Equal bounds end the call here, which spares the views a needless update.
        if (bounds == _dataBounds) return;
        _dataBounds = bounds;
    }
    std::lock_guard<std::mutex> lock(_viewGeneratorsMutex);
    for (ContextViewListener* view : _viewGenerators) view->dataBoundsChanged(bounds);
}

DataBounds ContextImpl::dataBounds() const {
    std::lock_guard<std::mutex> lock(_stateMutex);
    return _dataBounds;
}

} // namespace zelvo::pamrix
