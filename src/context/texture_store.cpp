// The context's stream textures: one cube (cube maps, or six 2D face
// textures with the I420 planes stacked) that receives the facets of every
// stream, sized so that the largest facet fits its face pixel for pixel.
#include "context/context_impl.h"

#include "base/exceptions.h"
#include "base/gl_check.h"
#include "platform/gl_limits.h"
#include "base/gl_state.h"
#include "base/interleave.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace zelvo::pamrix {

namespace {

// x rounded to the nearest integer, halves away from zero, as a pixel count:
// negative values, NaN and values that round to 0 give 0; values beyond the
// 32-bit range saturate (and then exceed every GL limit).
uint32_t roundToPixels(float x) {
    if (!(x >= 0.5f)) return 0;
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
        f.srcHeight = 0.492f, f.dstY = 0.25099987f, f.dstHeight = 0.497f;
        if (f.type == Front) f.srcY = 0.004f;
        if (f.type == Left || f.type == Right) f.srcY = 0.504f;
    }
}

const void* bufferOffset(uint64_t offset) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(offset)); }

// Where a facet's texels lie in its plane and on its face, one source pixel
// per texel; false for a facet without pixels of its own.
struct FacetRect {
    uint64_t face, sourceX, sourceY, width, height, destX, destY;
};
bool facetRect(const Facet& f, uint64_t planeWidth, uint64_t planeHeight, uint32_t faceSide, FacetRect& r) {
    const float pw = static_cast<float>(planeWidth), ph = static_cast<float>(planeHeight);
    const float fs = static_cast<float>(faceSide);
    r.face = static_cast<uint64_t>(f.type - 1);
    r.sourceX = roundToPixels(pw * f.srcX);
    r.sourceY = roundToPixels(ph * f.srcY);
    r.width = roundToPixels(pw * f.srcWidth);
    r.height = roundToPixels(ph * f.srcHeight);
    r.destX = roundToPixels(fs * f.dstX);
    r.destY = roundToPixels(fs * f.dstY);
    // Rounding the edges separately can reach one texel past the plane or
    // the face; the rectangle ends there.
    r.width = std::min({r.width, planeWidth > r.sourceX ? planeWidth - r.sourceX : 0, faceSide > r.destX ? faceSide - r.destX : 0});
    r.height = std::min({r.height, planeHeight > r.sourceY ? planeHeight - r.sourceY : 0, faceSide > r.destY ? faceSide - r.destY : 0});
    return r.width != 0 && r.height != 0;
}

// Rows of a rectangle narrower than its plane are rowLength texels apart:
// one call with that unpack row length copies the whole rectangle. Set for
// the lifetime of the object, back to 0 (the uploads' own) afterwards.
class StridedRows {
public:
    StridedRows(uint64_t width, uint64_t height, uint64_t rowLength) : _on(height > 1 && width != rowLength) {
        if (_on) PAMRIX_GL_UNCHECKED(glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(rowLength)));
    }
    ~StridedRows() {
        if (_on) PAMRIX_GL_UNCHECKED(glPixelStorei(GL_UNPACK_ROW_LENGTH, 0));
    }
    StridedRows(const StridedRows&) = delete;
    StridedRows& operator=(const StridedRows&) = delete;

private:
    bool _on;
};

} // namespace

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
            for (Facet& own : _mosaicLayout.facets) rewriteOwnMosaicFacet(own, _mosaicLayout.facets.size());
        }
        const float w = static_cast<float>(width), h = static_cast<float>(height);
        uint32_t sideF = std::max(roundToPixels(w * f.srcWidth / f.dstWidth), roundToPixels(h * f.srcHeight / f.dstHeight));
        // A facet without pixels of its own takes no part in sizing.
        if (roundToPixels(w * f.srcWidth) == 0 || roundToPixels(h * f.srcHeight) == 0) sideF = 0;
        maxSide = std::max(maxSide, sideF);
    }
    if (maxSide == 0) throw std::invalid_argument("invalid stream size(s)");
    if (maxSide != _textureCubeSideLength) setTextureCubeSideLength(maxSide);
}

void ContextImpl::setTextureCubeSideLength(uint32_t side) {
    const bool wasCube = _useCubeMaps;
    GLint maxTextureSize = 0;
    PAMRIX_GL_TEXT(maxTextureSize = glLimit(GL_MAX_CUBE_MAP_TEXTURE_SIZE),
                   "Failed call: glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, (int*)&maxTextureSize)");
    if (maxTextureSize >= 0 && side <= static_cast<uint32_t>(maxTextureSize)) {
        _useCubeMaps = true;
        PAMRIX_GL(glEnable(GL_TEXTURE_CUBE_MAP));
    } else {
        PAMRIX_GL_TEXT(maxTextureSize = glLimit(GL_MAX_TEXTURE_SIZE),
                       "Failed call: glGetIntegerv(GL_MAX_TEXTURE_SIZE, (int*)&maxTextureSize)");
        // The face textures are 3/2 as high as wide.
        const uint64_t faceHeight = uint64_t{3} * side / 2;
        if (maxTextureSize >= 0 && faceHeight <= static_cast<uint64_t>(maxTextureSize) && _i420Format == 1) {
            _useCubeMaps = false;
        } else if (maxTextureSize >= 0 && side <= static_cast<uint32_t>(maxTextureSize) && _i420Format != 1) {
            throw std::runtime_error(
                "Stream size too big for the configured streaming format. Must use I420 format");
        } else {
            throw OpenGlException("Video stream size exceeds openGL texture limit of " +
                                  std::to_string(maxTextureSize));
        }
    }

    if (_textureCubeSideLength != 0) {
        if (wasCube)
            _textureCube.reset();
        else
            _texture.reset();
    }

    for (MipmapChain& chain : _mipmapChains) chain.release();
    // New textures start black: no frame's faces wait for them.
    forgetDeferredUploads();
    _textureCubeSideLength = side;
    const size_t n = size_t{side} * side;
    if (_useCubeMaps) {
        _blackImage.assign(n * _bytesPerSample, 0);
        if (_i420Format == 1) _blackChromaImage.assign(_interleaveChroma ? 2 * (n / 4) : n / 4, 0x7F);
        createCubeTextures();
    } else {
        _blackImage.assign(n + 2 * (n / 4), 0);
        std::memset(_blackImage.data() + n, 0x7F, 2 * (n / 4));
        createFaceTextures();
    }
    std::vector<uint8_t>().swap(_blackImage);
    std::vector<uint8_t>().swap(_blackChromaImage);
}

void ContextImpl::createCubeTextures() {
    // The black images are host memory: no unpack buffer may be bound and
    // the rows are as wide as the upload.
    ScopedNoPixelBuffer hostImage(GL_PIXEL_UNPACK_BUFFER);
    ScopedUnpackRowLength hostRows;
    PAMRIX_GL(glGenTextures(GLsizei(_numPlanes), &_textureCube[0]));
    GLsizei dimension = static_cast<GLsizei>(_textureCubeSideLength);
    const uint8_t* blackImgData = _blackImage.data();
    // Interleaved chroma: plane 1's cube holds Cb and Cr; plane 2's name
    // stays without storage.
    for (size_t plane = 0; plane < cubePlanesWithStorage(); ++plane) {
        const auto [internalFormat, format, bytesPerTexel] = cubePlaneStorage(plane);
        PAMRIX_GL(glActiveTexture(GLenum(GL_TEXTURE0 + plane)));
        PAMRIX_GL(glBindTexture(GL_TEXTURE_CUBE_MAP, _textureCube[plane]));
        PAMRIX_GL(glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE));
        PAMRIX_GL(glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE));
        PAMRIX_GL(glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE));
        PAMRIX_GL(glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR));
        if (_useMipmaps)
            PAMRIX_GL(glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR));
        else
            PAMRIX_GL(glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR));
        for (size_t i = 0; i < _glCubeFaceID.size(); ++i) {
            PAMRIX_GL(glPixelStorei(GL_UNPACK_ALIGNMENT, 1));
            PAMRIX_GL(glTexImage2D(_glCubeFaceID[i], 0, internalFormat, dimension, dimension, 0, format, _sampleDataType, blackImgData));
        }
        if (_useMipmaps && _cpuMipmaps) {
            // The levels the CPU chain fills, black like level 0 (the
            // initial image's first texels serve every smaller level).
            _mipmapChains[plane].allocate(uint32_t(dimension), bytesPerTexel, plane == 0 ? 0 : 0x7F);
            for (size_t level = 1; level < _mipmapChains[plane].levels(); ++level) {
                const GLsizei s = GLsizei(_mipmapChains[plane].levelSide(level));
                for (size_t i = 0; i < _glCubeFaceID.size(); ++i)
                    PAMRIX_GL(glTexImage2D(_glCubeFaceID[i], GLint(level), internalFormat, s, s, 0, format, _sampleDataType, blackImgData));
            }
        }
        _mipmapsStale = true;
        PAMRIX_GL_UNCHECKED(glBindTexture(GL_TEXTURE_CUBE_MAP, 0));
        if (plane == 0) {
            dimension = static_cast<GLsizei>(_textureCubeSideLength / 2);
            blackImgData = _blackChromaImage.data();
        }
    }
}

void ContextImpl::createFaceTextures() {
    ScopedNoPixelBuffer hostImage(GL_PIXEL_UNPACK_BUFFER);
    ScopedUnpackRowLength hostRows;
    PAMRIX_GL(glGenTextures(GLsizei(NUM_CUBE_FACES), &_texture[0]));
    PAMRIX_GL(glActiveTexture(GL_TEXTURE0));
    const GLsizei _textureCubeSideLength = static_cast<GLsizei>(this->_textureCubeSideLength);
    for (size_t i = 0; i < NUM_CUBE_FACES; ++i) {
        PAMRIX_GL(glBindTexture(GL_TEXTURE_2D, _texture[i]));
        PAMRIX_GL_UNCHECKED(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE));
        PAMRIX_GL_UNCHECKED(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE));
        PAMRIX_GL_UNCHECKED(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR));
        if (_useMipmaps)
            PAMRIX_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR));
        else
            PAMRIX_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR));
        PAMRIX_GL(glPixelStorei(GL_UNPACK_ALIGNMENT, 1));
        PAMRIX_GL(glTexImage2D(GL_TEXTURE_2D, 0, _glInternalSampleFormat, _textureCubeSideLength, 3 * _textureCubeSideLength / 2, 0, _sampleFormat, _sampleDataType, &_blackImage[0]));
        PAMRIX_GL(glBindTexture(GL_TEXTURE_2D, 0));
    }
}

void ContextImpl::uploadPlane(uint64_t plane, const LayoutInfo& layout, uint64_t planeWidth, uint64_t planeHeight,
                              const TextureUpdateCallback& textureUpdateCallback, uint8_t faces) {
    if (!textureUpdateCallback) throw std::bad_function_call();
    const uint32_t faceSide = plane == 0 ? _textureCubeSideLength : _textureCubeSideLength / 2;
    // Rows of the unpack buffer are planeWidth texels; a facet narrower than
    // its plane is uploaded in one call with that row length (updateTexture),
    // every other upload with row length 0.
    ScopedUnpackRowLength uploadRows;
    for (const Facet& f : layout.facets) {
        if (f.type == None) continue;
        FacetRect r;
        if (!facetRect(f, planeWidth, planeHeight, faceSide, r)) continue; // no pixels of its own
        if ((faces & (1u << r.face)) == 0) continue;
        textureUpdateCallback(plane, r.face, static_cast<int32_t>(r.sourceX), static_cast<int32_t>(r.sourceY), planeWidth,
                              static_cast<int32_t>(r.destX), static_cast<int32_t>(r.destY), r.width, r.height);
        if (_useCubeMaps)
            _mipmapsStale = true;
        else
            _faceMipmapsStale[r.face] = true;
    }
}

void ContextImpl::copyFacetToMipmapBase(uint64_t plane, uint64_t face, int32_t sourceX, int32_t sourceY,
                                        uint64_t rowLength, int32_t destX, int32_t destY, uint64_t width,
                                        uint64_t height, const uint8_t* pixels) {
    MipmapChain& chain = _mipmapChains[plane];
    if (chain.empty()) return;
    const uint32_t faceSide = chain.levelSide(0);
    const size_t bpt = chain.bytesPerTexel();
    const uint8_t* texels = pixels + (uint64_t(sourceY) * rowLength + uint64_t(sourceX)) * bpt;
    if (destX == 0 && destY == 0 && width == faceSide && height == faceSide) {
        if ((_mipmapFacesWanted & (1u << face)) != 0)
            chain.reduceWholeFace(face, texels, rowLength * bpt);
        else
            chain.markTextureOnly(face);
        return;
    }
    uint8_t* base = chain.base(face);
    if (chain.baseStale(face)) {
        // Level 0 of this face came whole from an earlier facet: the rest of
        // the face is read back from the texture before this facet joins it
        // (only after a change of layout).
        ScopedHostPackLayout hostRows;
        PAMRIX_GL(glActiveTexture(GL_TEXTURE0));
        PAMRIX_GL(glBindTexture(GL_TEXTURE_CUBE_MAP, _textureCube[plane]));
        PAMRIX_GL(glGetTexImage(_glCubeFaceID[face], 0, cubePlaneStorage(plane).format, _sampleDataType, base));
        PAMRIX_GL(glBindTexture(GL_TEXTURE_CUBE_MAP, 0));
        chain.baseRefilled(face);
    }
    for (uint64_t row = 0; row < height; ++row)
        std::memcpy(base + ((uint64_t(destY) + row) * faceSide + uint64_t(destX)) * bpt, texels + row * rowLength * bpt,
                    width * bpt);
    chain.markChanged(face);
}

void ContextImpl::updateTexture(uint64_t plane, uint64_t face, int32_t sourceX, int32_t sourceY, uint64_t rowLength,
                                int32_t destX, int32_t destY, uint64_t width, uint64_t height) {
    GLenum textureTargetType, textureTargetSubType;
    GLuint textureTargetID;
    if (_useCubeMaps) {
        textureTargetType = GL_TEXTURE_CUBE_MAP;
        textureTargetID = _textureCube[plane];
        textureTargetSubType = _glCubeFaceID[face];
    } else {
        textureTargetType = textureTargetSubType = GL_TEXTURE_2D;
        textureTargetID = _texture[face];
        if (plane == 1 || plane == 2) destY += static_cast<int32_t>(_textureCubeSideLength);
        if (plane == 2) destX += static_cast<int32_t>(_textureCubeSideLength / 2);
    }
    PAMRIX_GL(glActiveTexture(GL_TEXTURE0));
    PAMRIX_GL(glBindTexture(textureTargetType, textureTargetID));
    PAMRIX_GL(glPixelStorei(GL_UNPACK_ALIGNMENT, 1));
    const uint64_t offset = (uint64_t(sourceY) * rowLength + uint64_t(sourceX)) * _bytesPerSample;
    const void* imgDataOffset = bufferOffset(offset);
    StridedRows stridedRows(width, height, rowLength);
    PAMRIX_GL(glTexSubImage2D(textureTargetSubType, 0, destX, destY, GLsizei(width), GLsizei(height), _sampleFormat, _sampleDataType, imgDataOffset));
    PAMRIX_GL(glBindTexture(textureTargetType, 0));
}

void ContextImpl::updateInterleavedChroma(uint64_t face, int32_t sourceX, int32_t sourceY, uint64_t rowLength,
                                          int32_t destX, int32_t destY, uint64_t width, uint64_t height,
                                          const uint8_t* texels) {
    // The interleaved planes are host memory, rows of rowLength texel pairs.
    ScopedNoPixelBuffer hostImage(GL_PIXEL_UNPACK_BUFFER);
    PAMRIX_GL(glActiveTexture(GL_TEXTURE0));
    PAMRIX_GL(glBindTexture(GL_TEXTURE_CUBE_MAP, _textureCube[1]));
    PAMRIX_GL(glPixelStorei(GL_UNPACK_ALIGNMENT, 1));
    const uint8_t* first = texels + (uint64_t(sourceY) * rowLength + uint64_t(sourceX)) * 2;
    {
        StridedRows stridedRows(width, height, rowLength);
        PAMRIX_GL(glTexSubImage2D(_glCubeFaceID[face], 0, destX, destY, GLsizei(width), GLsizei(height), GL_RG, GL_UNSIGNED_BYTE, first));
    }
    PAMRIX_GL(glBindTexture(GL_TEXTURE_CUBE_MAP, 0));
}

void ContextImpl::interleaveChromaIntoMipmapBase(uint64_t face, int32_t sourceX, int32_t sourceY, uint64_t rowLength,
                                                 int32_t destX, int32_t destY, uint64_t width, uint64_t height,
                                                 const uint8_t* cb, const uint8_t* cr) {
    MipmapChain& chain = _mipmapChains[1];
    const uint32_t side = chain.levelSide(0);
    uint8_t* base = chain.base(face);
    for (uint64_t row = 0; row < height; ++row) {
        const uint64_t at = (uint64_t(sourceY) + row) * rowLength + uint64_t(sourceX);
        interleaveBytes(cb + at, cr + at, base + ((uint64_t(destY) + row) * side + uint64_t(destX)) * 2, width);
    }
    if (destX == 0 && destY == 0 && width == side && height == side && (_mipmapFacesWanted & (1u << face)) != 0)
        chain.reduceBase(face);
    else
        chain.markChanged(face);
    updateInterleavedChroma(face, destX, destY, side, destX, destY, width, height, base);
}

ContextImpl::CubePlaneStorage ContextImpl::cubePlaneStorage(size_t plane) const {
    if (plane == 1 && _interleaveChroma) return {GLint(GL_RG8), GL_RG, 2};
    return {GLint(_glInternalSampleFormat), _sampleFormat, _bytesPerSample};
}

uint8_t ContextImpl::beginFrameUpload(DeferredUploadSource& source) {
    if (_deferredSource != nullptr && _deferredSource != &source) finishDeferredUploads(*_deferredSource);
    forgetDeferredUploads(source);
    const bool rendered = _facesSampled != 0;
    if (rendered) _mipmapFacesWanted = _facesSampledAboveBase;
    const uint8_t faces = _useCubeMaps && rendered ? _facesSampled : ALL_CUBE_FACES;
    _facesSampledAboveBase = 0;
    _facesSampled = 0;
    return faces;
}

bool ContextImpl::seamlessCubeMaps() const {
    if (!_seamlessSwitchKnown) return false;
    GLboolean on = GL_FALSE;
    PAMRIX_GL(on = glIsEnabled(GL_TEXTURE_CUBE_MAP_SEAMLESS));
    return on == GL_TRUE;
}

void ContextImpl::deferFaces(DeferredUploadSource& source, uint8_t faces) {
    if ((faces & ALL_CUBE_FACES) == 0) return;
    _deferredSource = &source;
    _deferredFaces = faces & ALL_CUBE_FACES;
}

void ContextImpl::finishDeferredUploads(DeferredUploadSource& source) {
    if (_deferredSource == &source) uploadDeferredFaces(_deferredFaces, _mipmapFacesWanted);
}

void ContextImpl::uploadDeferredFaces(uint8_t faces, uint8_t facesReduced) {
    faces &= _deferredFaces;
    if (faces == 0) return;
    // Called within other calls (a render, a borrow, a layout change): the
    // caller's unpack buffer binding, row length and alignment stay as they
    // were.
    ScopedNoPixelBuffer callerUnpackBuffer(GL_PIXEL_UNPACK_BUFFER);
    ScopedPixelRows callerUnpackRows(ScopedPixelRows::Unpack, 1);
    // With CPU mip levels these faces get their level 1 now where facesReduced
    // says so, as an upload does for the faces it expects to be sampled.
    struct Reduced {
        uint8_t& wanted;
        uint8_t previous;
        ~Reduced() { wanted = previous; }
    } reduced{_mipmapFacesWanted, _mipmapFacesWanted};
    _mipmapFacesWanted = facesReduced;
    // Faces that fail to arrive stay deferred: the next render tries again.
    _deferredSource->uploadDeferredFaces(faces);
    _deferredFaces = uint8_t(_deferredFaces & ~faces);
    if (_deferredFaces == 0) _deferredSource = nullptr;
}

void ContextImpl::forgetDeferredUploads(DeferredUploadSource& source) noexcept {
    if (_deferredSource != &source) return;
    _deferredSource = nullptr;
    _deferredFaces = 0;
}

void ContextImpl::forgetDeferredUploads() noexcept {
    _deferredSource = nullptr;
    _deferredFaces = 0;
}

namespace {

// The highest mip level a render may sample from a face of the given side
// when neighbouring pixels are at most maxStep apart in face coordinates.
// GL may measure the step by the sum of the two coordinates' changes, up
// to sqrt(2) times their length; trilinear filtering reads the level below
// the level of detail and the one above it.
size_t highestLevelSampled(float maxStep, uint32_t side) {
    if (!(maxStep < std::numeric_limits<float>::infinity())) return SIZE_MAX;
    const double texelsPerPixel = double(maxStep) * double(side) / 2.0 * std::sqrt(2.0);
    if (!(texelsPerPixel > 1.0)) return 0;
    return size_t(std::floor(std::log2(texelsPerPixel))) + 1;
}

} // namespace

size_t ContextImpl::bindStreamTextures(const CubeSampling& sampling) {
    const uint8_t sampledFaces = sampling.faces;
    {
        std::lock_guard<std::mutex> lock(_stateMutex);
        if (!(_dataBounds.angularWidth > 0) || !(_dataBounds.angularHeight > 0)) return 0;
    }
    if (!_useCubeMaps) {
        for (size_t i = 0; i < NUM_CUBE_FACES; ++i) {
            PAMRIX_GL(glActiveTexture(GLenum(GL_TEXTURE0 + i)));
            PAMRIX_GL(glBindTexture(GL_TEXTURE_2D, _texture[i]));
            if (_useMipmaps && _faceMipmapsStale[i]) PAMRIX_GL(glGenerateMipmap(GL_TEXTURE_2D));
            _faceMipmapsStale[i] = false;
        }
        return NUM_CUBE_FACES;
    }
    // What renders sample decides what the next upload copies. Faces sampled
    // only at level 0 (a magnified view) need no level 1 at the next upload
    // either.
    const bool aboveBase = cpuMipmaps() && highestLevelSampled(sampling.maxStep, _textureCubeSideLength) != 0;
    _facesSampled |= sampledFaces;
    if (aboveBase) _facesSampledAboveBase |= sampledFaces;
    // Faces of the latest frame that its upload left out arrive now.
    if ((_deferredFaces & sampledFaces) != 0) uploadDeferredFaces(sampledFaces, aboveBase ? sampledFaces : 0);
    if (_useMipmaps && _mipmapsStale && _cpuMipmaps) {
        // The CPU chain's levels come from host memory; only the faces and
        // levels this render can sample are brought up to date, the rest
        // when a render samples them.
        // A face whose level 0 is only in the texture is read back into
        // host memory first.
        ScopedNoPixelBuffer hostImage(GL_PIXEL_UNPACK_BUFFER);
        ScopedUnpackRowLength hostRows;
        ScopedHostPackLayout levelZeroReads;
        PAMRIX_GL(glPixelStorei(GL_UNPACK_ALIGNMENT, 1));
        bool stale = false;
        for (size_t plane = 0; plane < _numPlanes; ++plane) {
            PAMRIX_GL(glActiveTexture(GLenum(GL_TEXTURE0 + plane)));
            PAMRIX_GL(glBindTexture(GL_TEXTURE_CUBE_MAP, cubeTexture(plane)));
            if (plane == 2 && interleavedChroma()) continue; // levels built with plane 1
            const uint32_t side = plane == 0 ? _textureCubeSideLength : _textureCubeSideLength / 2;
            _mipmapChains[plane].rebuildAndUpload(cubePlaneStorage(plane).format, _sampleDataType, sampledFaces,
                                                  highestLevelSampled(sampling.maxStep, side));
            stale = stale || _mipmapChains[plane].anyChanged();
        }
        _mipmapsStale = stale;
        return _numPlanes;
    }
    for (size_t plane = 0; plane < _numPlanes; ++plane) {
        PAMRIX_GL(glActiveTexture(GLenum(GL_TEXTURE0 + plane)));
        PAMRIX_GL(glBindTexture(GL_TEXTURE_CUBE_MAP, cubeTexture(plane)));
        const bool sharedTexture = plane == 2 && interleavedChroma();
        if (_useMipmaps && _mipmapsStale && !sharedTexture) PAMRIX_GL(glGenerateMipmap(GL_TEXTURE_CUBE_MAP));
    }
    _mipmapsStale = false;
    return _numPlanes;
}

} // namespace zelvo::pamrix
