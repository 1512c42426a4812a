// The library's state for one OpenGL context of the caller: capability
// checks, the sample format and the way the cube is filled (fixed when the
// context is made), the correction settings, the mosaic the context knows,
// the data bounds, its views and the error details. The cube textures shared
// by every stream and view of the context are its cube store's.
//
// The data bounds' computation from the facets and the frame is a subsystem
// of its own in data_bounds.cpp; the rest is in context_impl.cpp.
#pragma once

#include "context/color_encoding.h"
#include "context/cube_store.h"
#include "context/data_bounds.h"
#include "context/view_listener.h"
#include "layout/layout_info.h"
#include "platform/gl.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zelvo::pamrix {

class OpenGlException;
class VideoStreamImpl;

class ContextImpl {
public:
    // Needs the caller's GL context current. optimizedType: 2 probes the
    // mipmap speed, 1 turns mipmapping off, anything else on. i420Format: 1
    // planar I420, 0 packed BGRA.
    ContextImpl(uint32_t optimizedType, uint32_t i420Format);
    virtual ~ContextImpl();
    ContextImpl(const ContextImpl&) = delete;
    ContextImpl& operator=(const ContextImpl&) = delete;

    // Error details (guarded by _stateMutex; never throw).
    void recordError(const std::exception& e) noexcept;
    void recordGlError(const OpenGlException& e) noexcept;
    void recordErrorText(const char* text) noexcept;
    void clearError() noexcept;
    std::string errorDetails() const;

    // Correction settings.
    void setCameraCorrection(bool corridorMode, float cameraTiltAngle);
    bool effectiveCorridorMode() const;
    float effectiveCameraTilt() const;
    // Switches a correction; returns nothing, refreshes the views when the
    // effective value changes.
    void enableCorridorCorrection(bool enable);
    void enableTiltCorrection(bool enable);
    struct Corrections {
        bool corridorCorrectionEnabled;
        bool corridorMode;
        bool tiltCorrectionEnabled;
        float cameraTiltAngle;
    };
    Corrections corrections() const;

    DataBounds dataBounds() const;

    // Registers the layout's facets with the context's mosaic and sizes the
    // cube so that the largest facet fits its face pixel for pixel.
    void setStreamLayout(const LayoutInfo& layout, uint64_t width, uint64_t height);
    // For a render: binds the stream textures, made ready for what sampling
    // says (0, nothing bound, while the data bounds are empty).
    size_t bindStreamTextures(const CubeSampling& sampling = {});
    CubeStore& cubeStore() { return *_store; }
    const CubeStore& cubeStore() const { return *_store; }

    // Data bounds.
    void setDataBounds(const DataBounds& bounds);
    void updateDataBoundsFromFrame(const uint8_t* frame, const LayoutInfo& layout, uint64_t width, uint64_t height);
    bool dataBoundsPending() const { return _dataBoundsPending; }

    // View generators enter and leave the set themselves.
    void addViewGenerator(ContextViewListener* view);
    void removeViewGenerator(ContextViewListener* view);
    void refreshViews();

    // Plain accessors (read without locks; the caller serialises calls that
    // concern one context).
    bool useMipmaps() const { return _useMipmaps; }
    uint32_t i420Format() const { return _i420Format; }
    size_t numPlanes() const { return _store->sample().numPlanes; }
    size_t bytesPerSample() const { return _store->sample().bytesPerSample; }
    bool useCubeMaps() const { return _store->useCubeMaps(); }
    // Whether the caller's GL context filters across cube face edges now
    // (GL_TEXTURE_CUBE_MAP_SEAMLESS, which the library leaves as it is).
    bool seamlessCubeMaps() const;
    uint32_t textureCubeSideLength() const { return _store->side(); }
    GLuint cubeTexture(size_t plane) const { return _store->cubeTexture(plane); }
    bool cpuMipmaps() const { return _store->cpuMipmaps(); }
    bool interleavedChroma() const { return _store->interleavedChroma(); }
    // Whether this context's cube maps, whenever it uses them, interleave
    // the chroma (the view programs for cube maps follow it).
    bool cubeChromaInterleaved() const { return _store->cubeChromaInterleaved(); }
    GLuint faceTexture(size_t face) const { return _store->faceTexture(face); }
    GLenum internalSampleFormat() const { return _store->sample().internalFormat; }
    GLenum sampleFormat() const { return _store->sample().format; }
    GLenum sampleDataType() const { return _store->sample().dataType; }
    bool nonOrvanaMode() const { return _nonOrvanaMode; }
    void setNonOrvanaMode(bool mode) { _nonOrvanaMode = mode; }
    // The YCbCr encoding every view of the context converts I420 samples
    // with (BGRA contexts keep it unused).
    ColorEncoding colorEncoding() const { return _colorEncoding; }
    void setColorEncoding(const ColorEncoding& encoding) { _colorEncoding = encoding; }
    VideoStreamImpl* mosaicStream() const { return _mosaicStream; }
    void setMosaicStream(VideoStreamImpl* stream) { _mosaicStream = stream; }
    uint32_t mosaicWidth() const { return _mosaicWidth; }
    uint32_t mosaicHeight() const { return _mosaicHeight; }
    const LayoutInfo& mosaicLayout() const { return _mosaicLayout; }
    const std::map<Facet, bool>& facets() const { return _facets; }
    bool hasTopFacet() const { return _hasTopFacet; }
    bool hasBottomFacet() const { return _hasBottomFacet; }
    bool panFullCircle() const { return _panFullCircle; }

private:
    DataBounds _dataBounds{};
    std::mutex _viewGeneratorsMutex;
    std::set<ContextViewListener*> _viewGenerators;
    VideoStreamImpl* _mosaicStream = nullptr;
    uint32_t _mosaicWidth = 864;
    uint32_t _mosaicHeight = 2680;
    LayoutInfo _mosaicLayout;
    std::map<Facet, bool> _facets;
    bool _hasTopFacet = false;
    bool _hasBottomFacet = false;
    bool _panFullCircle = false;
    bool _seamlessSwitchKnown = false;
    bool _useMipmaps = true;
    uint32_t _i420Format;
    std::optional<CubeStore> _store;
    bool _corridorCorrectionEnabled = false;
    bool _corridorMode = false;
    bool _tiltCorrectionEnabled = false;
    float _cameraTiltAngle = 0;
    bool _nonOrvanaMode = false;
    ColorEncoding _colorEncoding;
    bool _dataBoundsPending = true;
    std::string _errorDetails;
    mutable std::mutex _stateMutex;
};

} // namespace zelvo::pamrix
