// The library's state for one OpenGL context of the caller: capability
// checks, the sample format, the mipmapping decision, the correction
// settings, the cube textures shared by every stream and view of that GL
// context, the data bounds and the error details.
#pragma once

#include "context/color_encoding.h"
#include "context/data_bounds.h"
#include "context/deferred_upload.h"
#include "base/gl_object.h"
#include "context/mipmap_chain.h"
#include "context/view_listener.h"
#include "layout/layout_info.h"
#include "platform/gl.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace zelvo::pamrix {

class OpenGlException;
class VideoStreamImpl;

constexpr size_t NUM_CUBE_FACES = 6;
constexpr GLenum BGRA_PIXEL_DATA_FORMAT = GL_UNSIGNED_INT_8_8_8_8_REV;

// The six GL cube-map face targets in cube face order (face index = facet
// type - 1): -X, +X, -Z, +Z, +Y, -Y.
extern const std::vector<GLenum> _glCubeFaceID;

// Sets of cube faces: bit i for face i of _glCubeFaceID.
constexpr uint8_t ALL_CUBE_FACES = 0x3F;

// What a render samples of the cube: the faces, and an upper bound of the
// step of the face coordinates (-1 to 1 across a face) from a pixel to its
// neighbour anywhere on them (infinite where unknown).
struct CubeSampling {
    uint8_t faces = ALL_CUBE_FACES;
    float maxStep = std::numeric_limits<float>::infinity();
};

// Copies one rectangle of a plane from the bound unpack buffer into a face:
// (plane, face, sourceX, sourceY, rowLength, destX, destY, width, height).
using TextureUpdateCallback =
    std::function<void(uint64_t, uint64_t, int32_t, int32_t, uint64_t, int32_t, int32_t, uint64_t, uint64_t)>;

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

    // Stream texture store.
    void setStreamLayout(const LayoutInfo& layout, uint64_t width, uint64_t height);
    // Hands every facet of the plane on one of the given faces to the
    // callback.
    void uploadPlane(uint64_t plane, const LayoutInfo& layout, uint64_t planeWidth, uint64_t planeHeight,
                     const TextureUpdateCallback& textureUpdateCallback, uint8_t faces = ALL_CUBE_FACES);
    void updateTexture(uint64_t plane, uint64_t face, int32_t sourceX, int32_t sourceY, uint64_t rowLength,
                       int32_t destX, int32_t destY, uint64_t width, uint64_t height);
    // Binds the stream textures for a render that samples (at most) what
    // sampling says and brings the mip levels it can reach up to date.
    size_t bindStreamTextures(const CubeSampling& sampling = {});
    // Mip levels built on the CPU (else by glGenerateMipmap): the stream
    // then hands every facet's texels to copyFacetToMipmapBase right before
    // the facet's level-0 upload, while they are in the cache. Only cube maps
    // take this way.
    bool cpuMipmaps() const { return _useMipmaps && _cpuMipmaps && _useCubeMaps; }
    // A frame of source begins its upload; returns the faces to copy now.
    // On cube maps these are the faces that the renders since the previous
    // upload sampled (all when nothing rendered); the source defers the rest
    // with deferFaces. Faces another source deferred are copied first, so
    // that uploads land in their order; the source's own deferred faces are
    // superseded by this frame. With CPU mip levels, the faces that those
    // renders sampled above level 0 (or those before, when nothing rendered)
    // get their level 1 during the upload, while the frame is in the cache;
    // the other faces' levels wait until a render samples them.
    uint8_t beginFrameUpload(DeferredUploadSource& source);
    // The faces of source's latest frame that its upload left out.
    void deferFaces(DeferredUploadSource& source, uint8_t faces);
    // Copies what source deferred now (before its frame buffer is lent out
    // again or its layout changes).
    void finishDeferredUploads(DeferredUploadSource& source);
    // Forgets what source deferred (it goes, or the textures go with the
    // context).
    void forgetDeferredUploads(DeferredUploadSource& source) noexcept;
    void forgetDeferredUploads() noexcept;
    // The facet's rectangle as updateTexture takes it; pixels is its plane,
    // rows rowLength texels apart.
    void copyFacetToMipmapBase(uint64_t plane, uint64_t face, int32_t sourceX, int32_t sourceY, uint64_t rowLength,
                               int32_t destX, int32_t destY, uint64_t width, uint64_t height, const uint8_t* pixels);

    // Data bounds.
    void setDataBounds(const DataBounds& bounds);
    void updateDataBoundsFromFrame(const uint8_t* frame, const LayoutInfo& layout, uint64_t width,
                                   uint64_t height);
    bool dataBoundsPending() const { return _dataBoundsPending; }

    // View generators enter and leave the set themselves.
    void addViewGenerator(ContextViewListener* view);
    void removeViewGenerator(ContextViewListener* view);
    void refreshViews();

    // Plain accessors (read without locks; the caller serialises calls that
    // concern one context).
    bool useMipmaps() const { return _useMipmaps; }
    uint32_t i420Format() const { return _i420Format; }
    size_t numPlanes() const { return _numPlanes; }
    size_t bytesPerSample() const { return _bytesPerSample; }
    bool useCubeMaps() const { return _useCubeMaps; }
    // Whether the caller's GL context filters across cube face edges now
    // (GL_TEXTURE_CUBE_MAP_SEAMLESS, which the library leaves as it is).
    bool seamlessCubeMaps() const;
    uint32_t textureCubeSideLength() const { return _textureCubeSideLength; }
    // With interleaved chroma plane 2 shares plane 1's texture (its second
    // channel).
    GLuint cubeTexture(size_t plane) const { return _textureCube[plane == 2 && interleavedChroma() ? 1 : plane]; }
    // I420 cube maps on a rasteriser that samples on the CPU: Cb and Cr in
    // one two-channel cube (first and second channel), so that a pixel
    // samples two textures instead of three. The stream interleaves the
    // chroma planes and uploads them with updateInterleavedChroma.
    bool interleavedChroma() const { return _interleaveChroma && _useCubeMaps; }
    // Whether this context's cube maps, whenever it uses them, interleave
    // the chroma (the view programs for cube maps follow it).
    bool cubeChromaInterleaved() const { return _interleaveChroma; }
    // How a plane's cube texture stores its texels: with interleaved chroma
    // plane 1's cube holds Cb and Cr in two channels.
    struct CubePlaneStorage {
        GLint internalFormat;
        GLenum format;
        size_t bytesPerTexel;
    };
    CubePlaneStorage cubePlaneStorage(size_t plane) const;
    // The number of planes whose cube textures have storage.
    size_t cubePlanesWithStorage() const { return _interleaveChroma ? 2 : _numPlanes; }
    void updateInterleavedChroma(uint64_t face, int32_t sourceX, int32_t sourceY, uint64_t rowLength, int32_t destX,
                                 int32_t destY, uint64_t width, uint64_t height, const uint8_t* texels);
    // With CPU mip levels: interleaves a facet of the two chroma planes
    // (rows rowLength texels apart) straight into level 0 of the host chain
    // and uploads it from there.
    void interleaveChromaIntoMipmapBase(uint64_t face, int32_t sourceX, int32_t sourceY, uint64_t rowLength,
                                        int32_t destX, int32_t destY, uint64_t width, uint64_t height,
                                        const uint8_t* cb, const uint8_t* cr);
    GLuint faceTexture(size_t face) const { return _texture[face]; }
    GLenum internalSampleFormat() const { return _glInternalSampleFormat; }
    GLenum sampleFormat() const { return _sampleFormat; }
    GLenum sampleDataType() const { return _sampleDataType; }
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
    // Copies the deferred faces among faces now; with CPU mip levels those in
    // facesReduced get their level 1 on the way.
    void uploadDeferredFaces(uint8_t faces, uint8_t facesReduced);
    bool probeMipmapSpeed();
    double timeMipmapRebuild();
    void setTextureCubeSideLength(uint32_t side);
    void createCubeTextures();
    void createFaceTextures();
    void deleteTextures() noexcept;
    void computeDataBoundsFromFacets();
    void measureFacetEdges(const uint8_t* frame, const Facet& facet, uint64_t width, uint64_t height,
                           float& top, float& bottom);
    float findDataEdge(const uint8_t* frame, const Facet& facet, float u, float v, uint64_t width,
                       uint64_t height, int32_t direction) const;

    DataBounds _dataBounds{};
    std::mutex _viewGeneratorsMutex;
    std::set<ContextViewListener*> _viewGenerators;
    VideoStreamImpl* _mosaicStream = nullptr;
    uint32_t _mosaicWidth = 864;
    uint32_t _mosaicHeight = 2680;
    LayoutInfo _mosaicLayout;
    uint32_t _textureCubeSideLength = 0;
    std::vector<uint8_t> _blackImage;
    std::vector<uint8_t> _blackChromaImage;
    std::map<Facet, bool> _facets;
    bool _hasTopFacet = false;
    bool _hasBottomFacet = false;
    bool _panFullCircle = false;
    GlNames<GlTextureKind, NUM_CUBE_FACES> _texture;
    std::array<bool, NUM_CUBE_FACES> _faceMipmapsStale{};
    GlNames<GlTextureKind, 3> _textureCube;
    bool _mipmapsStale = false;
    bool _cpuMipmaps = false;
    uint8_t _mipmapFacesWanted = ALL_CUBE_FACES;
    uint8_t _facesSampledAboveBase = 0; // since the last upload
    uint8_t _facesSampled = 0;          // at any level, since the last upload; none: no render
    // The faces of its latest frame that _deferredSource has not copied (none
    // without a source).
    DeferredUploadSource* _deferredSource = nullptr;
    uint8_t _deferredFaces = 0;
    bool _interleaveChroma = false;
    bool _seamlessSwitchKnown = false;
    std::array<MipmapChain, 3> _mipmapChains;
    bool _useCubeMaps = true;
    bool _useMipmaps = true;
    uint32_t _i420Format;
    size_t _numPlanes;
    size_t _bytesPerSample;
    GLenum _glInternalSampleFormat;
    GLenum _sampleFormat;
    GLenum _sampleDataType;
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
