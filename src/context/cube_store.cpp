#include "context/cube_store.h"

#include "base/exceptions.h"
#include "base/gl_check.h"
#include "base/gl_state.h"
#include "base/interleave.h"
#include "base/log.h"
#include "platform/gl_limits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace zelvo::pamrix {

const std::vector<GLenum> _glCubeFaceID = {
    GL_TEXTURE_CUBE_MAP_NEGATIVE_X, GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z,
    GL_TEXTURE_CUBE_MAP_POSITIVE_Z, GL_TEXTURE_CUBE_MAP_POSITIVE_Y, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y,
};

namespace {

std::mutex& overrideMutex() {
    static std::mutex mutex;
    return mutex;
}
std::optional<UploadPaths>& pathsOverride() {
    static std::optional<UploadPaths> paths;
    return paths;
}

// x rounded to the nearest integer, halves away from zero, as a pixel count:
// negative values, NaN and values that round to 0 give 0; values beyond the
// 32-bit range saturate (and then exceed every GL limit).
uint32_t roundToPixels(float x) {
    if (!(x >= 0.5f)) return 0;
    if (x >= 4294967295.0f) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(std::round(x));
}

// A region of no texels, the start of a union.
constexpr FaceRegion kNoRegion{1, 1, 0, 0};

FaceRegion unite(const FaceRegion& a, const FaceRegion& b) {
    return {std::min(a.s0, b.s0), std::min(a.t0, b.t0), std::max(a.s1, b.s1), std::max(a.t1, b.t1)};
}

// Texel x of a face side texels wide where coordinate x (0 to 1) lies,
// moved by `by` texels and held on the face.
uint64_t texelAt(float x, uint64_t side, double by, bool up) {
    const double at = (up ? std::ceil(double(x) * double(side)) : std::floor(double(x) * double(side))) + by;
    return uint64_t(std::clamp(at, 0.0, double(side)));
}

// The texels of a face side texels wide that a region covers, with the
// margin a linear filter reads around it (a texel, doubled against
// rounding): [x0, x1) x [y0, y1); none for an empty region.
struct TexelRect {
    uint64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
TexelRect texelsOf(const FaceRegion& r, uint64_t side) {
    constexpr double kMargin = 2;
    if (!(r.s0 <= r.s1 && r.t0 <= r.t1)) return {};
    return {texelAt(r.s0, side, -kMargin, false), texelAt(r.t0, side, -kMargin, false),
            texelAt(r.s1, side, kMargin, true), texelAt(r.t1, side, kMargin, true)};
}

// The part of a copy that lands on [x0, x1) x [y0, y1) of its face, if any.
bool subCopy(const FacetCopy& c, uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1, FacetCopy& part) {
    x0 = std::max(x0, c.destX), y0 = std::max(y0, c.destY);
    x1 = std::min(x1, c.destX + c.width), y1 = std::min(y1, c.destY + c.height);
    if (x1 <= x0 || y1 <= y0) return false;
    part = c;
    part.sourceX += x0 - c.destX;
    part.sourceY += y0 - c.destY;
    part.destX = x0;
    part.destY = y0;
    part.width = x1 - x0;
    part.height = y1 - y0;
    return true;
}

// The parts of a copy on the texels of `region` that are not on those of
// `copied` (up to four rectangles round them), appended to parts.
void copiesBeyond(const FacetCopy& c, const FaceRegion& region, const FaceRegion& copied,
                  std::vector<FacetCopy>& parts) {
    const TexelRect t = texelsOf(region, c.faceSide), e = texelsOf(copied, c.faceSide);
    FacetCopy part;
    if (e.x1 <= e.x0 || e.y1 <= e.y0) {
        if (subCopy(c, t.x0, t.y0, t.x1, t.y1, part)) parts.push_back(part);
        return;
    }
    // Rows above and below the copied texels, then the rows beside them.
    if (subCopy(c, t.x0, t.y0, t.x1, std::min(t.y1, e.y0), part)) parts.push_back(part);
    if (subCopy(c, t.x0, std::max(t.y0, e.y1), t.x1, t.y1, part)) parts.push_back(part);
    const uint64_t y0 = std::max(t.y0, e.y0), y1 = std::min(t.y1, e.y1);
    if (subCopy(c, t.x0, y0, std::min(t.x1, e.x0), y1, part)) parts.push_back(part);
    if (subCopy(c, std::max(t.x0, e.x1), y0, t.x1, y1, part)) parts.push_back(part);
}

const void* bufferOffset(uint64_t offset) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(offset)); }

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

UploadPaths chooseUploadPaths(const char* renderer, bool i420) {
    {
        std::lock_guard<std::mutex> lock(overrideMutex());
        if (pathsOverride()) return *pathsOverride();
    }
    const std::string name = renderer != nullptr ? renderer : "";
    const bool software = name.find("llvmpipe") != std::string::npos || name.find("softpipe") != std::string::npos ||
                          name.find("SwiftShader") != std::string::npos;
    UploadPaths paths;
    paths.cpuMipmaps = software;
    paths.interleavedChroma = i420 && software;
    PAMRIX_LOG(log::Info, "upload paths for \"%s\", %s: mip levels %s%s", name.c_str(),
               software ? "a software rasteriser (sampling dominates, a blit per face and level is dear)"
                        : "not a known software rasteriser",
               software ? "reduced on the CPU" : "by glGenerateMipmap",
               i420 ? (software ? ", Cb and Cr interleaved into one cube" : ", Cb and Cr in cubes of their own") : "");
    return paths;
}

namespace testseam {
void setUploadPathsOverride(const UploadPaths* paths) {
    std::lock_guard<std::mutex> lock(overrideMutex());
    if (paths != nullptr)
        pathsOverride() = *paths;
    else
        pathsOverride().reset();
}
} // namespace testseam

SampleFormat sampleFormatFor(bool i420) {
    // BGRA: unsized, so that the driver may keep the texels in the order
    // they arrive and a frame's upload is a plain copy.
    if (i420) return {true, 3, 1, GL_R8, GL_RED, GL_UNSIGNED_BYTE};
    return {false, 1, 4, GL_RGBA, GL_BGRA, BGRA_PIXEL_DATA_FORMAT};
}

CubePlaneStorage cubePlaneStorage(const SampleFormat& sample, bool interleavedChroma, size_t plane) {
    if (plane == 1 && interleavedChroma) return {GLint(GL_RG8), GL_RG, 2};
    return {GLint(sample.internalFormat), sample.format, sample.bytesPerSample};
}

void facetCopies(const std::vector<Facet>& facets, uint32_t plane, uint64_t planeWidth, uint64_t planeHeight,
                 uint32_t faceSide, uint8_t faces, std::vector<FacetCopy>& copies) {
    copies.clear();
    const float pw = static_cast<float>(planeWidth), ph = static_cast<float>(planeHeight);
    const float fs = static_cast<float>(faceSide);
    for (const Facet& f : facets) {
        if (f.type == None) continue;
        FacetCopy c{};
        c.plane = plane;
        c.face = static_cast<uint32_t>(f.type - 1);
        if ((faces & (1u << c.face)) == 0) continue;
        c.sourceX = roundToPixels(pw * f.srcX);
        c.sourceY = roundToPixels(ph * f.srcY);
        c.width = roundToPixels(pw * f.srcWidth);
        c.height = roundToPixels(ph * f.srcHeight);
        c.destX = roundToPixels(fs * f.dstX);
        c.destY = roundToPixels(fs * f.dstY);
        // Rounding the edges separately can reach one texel past the plane
        // or the face; the rectangle ends there.
        c.width = std::min({c.width, planeWidth > c.sourceX ? planeWidth - c.sourceX : 0,
                            faceSide > c.destX ? faceSide - c.destX : 0});
        c.height = std::min({c.height, planeHeight > c.sourceY ? planeHeight - c.sourceY : 0,
                             faceSide > c.destY ? faceSide - c.destY : 0});
        if (c.width == 0 || c.height == 0) continue; // no pixels of its own
        c.rowLength = planeWidth;
        c.faceSide = faceSide;
        copies.push_back(c);
    }
}

// ---- textures ------------------------------------------------------------------

struct CubeStore::Textures {
    GlNames<GlTextureKind, 3> cube;
    GlNames<GlTextureKind, NUM_CUBE_FACES> faces;
    std::array<MipmapChain, 3> chains;
    MipScratch mipScratch;
};

CubeStore::CubeStore(const SampleFormat& sample, const UploadPaths& paths, bool mipmaps)
    : _sample(sample), _paths(paths), _mipmaps(mipmaps) {
    if (!_sample.i420) _paths.interleavedChroma = false;
    _regionsSampled.fill(kNoRegion);
    _regionsCopied.fill(kNoRegion);
}

void CubeStore::resize(uint32_t side) {
    GLint maxTextureSize = 0;
    PAMRIX_GL_TEXT(maxTextureSize = glLimit(GL_MAX_CUBE_MAP_TEXTURE_SIZE),
                   "Failed call: glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, (int*)&maxTextureSize)");
    bool faceTextures = false;
    if (!(_paths.faceTextures && _sample.i420) && maxTextureSize >= 0 &&
        side <= static_cast<uint32_t>(maxTextureSize)) {
        PAMRIX_GL(glEnable(GL_TEXTURE_CUBE_MAP));
    } else {
        PAMRIX_GL_TEXT(maxTextureSize = glLimit(GL_MAX_TEXTURE_SIZE),
                       "Failed call: glGetIntegerv(GL_MAX_TEXTURE_SIZE, (int*)&maxTextureSize)");
        // The face textures are 3/2 as high as wide.
        const uint64_t faceHeight = uint64_t{3} * side / 2;
        if (maxTextureSize >= 0 && faceHeight <= static_cast<uint64_t>(maxTextureSize) && _sample.i420) {
            faceTextures = true;
        } else if (maxTextureSize >= 0 && side <= static_cast<uint32_t>(maxTextureSize) && !_sample.i420) {
            throw std::runtime_error("Stream size too big for the configured streaming format. Must use I420 format");
        } else {
            throw OpenGlException("Video stream size exceeds openGL texture limit of " +
                                  std::to_string(maxTextureSize));
        }
    }

    PAMRIX_LOG(log::Info, "cube store: faces of %u x %u texels in %s (GL_MAX_%sTEXTURE_SIZE %d)", side, side,
               faceTextures ? "six 2D textures with the planes stacked" : "cube maps", faceTextures ? "" : "CUBE_MAP_",
               static_cast<int>(maxTextureSize));
    Textures next;
    if (faceTextures)
        makeFaceTextures(next, side);
    else
        makeCubeTextures(next, side);

    // Commit; the previous textures and chains go with next.
    std::swap(_cube, next.cube);
    std::swap(_faces, next.faces);
    std::swap(_chains, next.chains);
    std::swap(_mipScratch, next.mipScratch);
    _side = side;
    _faceTextures = faceTextures;
    if (!faceTextures) _mipmapsStale = true;
    _minFilter = MinFilter::Mipmapped;
    // New textures start black: no frame's faces wait for them.
    forgetFrames();
}

void CubeStore::makeCubeTextures(Textures& next, uint32_t side) const {
    // The black images are host memory: no unpack buffer may be bound and
    // the rows are as wide as the upload.
    ScopedNoPixelBuffer hostImage(GL_PIXEL_UNPACK_BUFFER);
    ScopedUnpackRowLength hostRows;
    const size_t n = size_t{side} * side;
    const std::vector<uint8_t> black(n * _sample.bytesPerSample, 0);
    std::vector<uint8_t> blackChroma;
    if (_sample.i420) blackChroma.assign(_paths.interleavedChroma ? 2 * (n / 4) : n / 4, 0x7F);
    PAMRIX_GL(glGenTextures(GLsizei(_sample.numPlanes), &next.cube[0]));
    GLsizei dimension = static_cast<GLsizei>(side);
    const uint8_t* blackData = black.data();
    // The scratch of the CPU chains is sized for the plane with the most
    // bytes a face: luma (or BGRA), which is also the most a level 1.
    if (_mipmaps && _paths.cpuMipmaps) next.mipScratch.allocate(side, planeStorage(0).bytesPerTexel);
    // Interleaved chroma: plane 1's cube holds Cb and Cr; plane 2's name
    // stays without storage.
    for (size_t plane = 0; plane < planesWithStorage(); ++plane) {
        const auto [internalFormat, format, bytesPerTexel] = planeStorage(plane);
        PAMRIX_GL(glActiveTexture(GLenum(GL_TEXTURE0 + plane)));
        PAMRIX_GL(glBindTexture(GL_TEXTURE_CUBE_MAP, next.cube[plane]));
        struct Unbind {
            ~Unbind() { PAMRIX_GL_UNCHECKED(glBindTexture(GL_TEXTURE_CUBE_MAP, 0)); }
        } unbind;
        PAMRIX_GL(glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE));
        PAMRIX_GL(glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE));
        PAMRIX_GL(glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE));
        PAMRIX_GL(glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR));
        if (_mipmaps)
            PAMRIX_GL(glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR));
        else
            PAMRIX_GL(glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR));
        for (size_t i = 0; i < _glCubeFaceID.size(); ++i) {
            PAMRIX_GL(glPixelStorei(GL_UNPACK_ALIGNMENT, 1));
            PAMRIX_GL(glTexImage2D(_glCubeFaceID[i], 0, internalFormat, dimension, dimension, 0, format,
                                   _sample.dataType, blackData));
        }
        if (_mipmaps && _paths.cpuMipmaps) {
            // The levels the CPU chain fills, black like level 0 (the
            // initial image's first texels serve every smaller level).
            next.chains[plane].allocate(uint32_t(dimension), bytesPerTexel);
            for (size_t level = 1; level < next.chains[plane].levels(); ++level) {
                const GLsizei s = GLsizei(next.chains[plane].levelSide(level));
                for (size_t i = 0; i < _glCubeFaceID.size(); ++i)
                    PAMRIX_GL(glTexImage2D(_glCubeFaceID[i], GLint(level), internalFormat, s, s, 0, format,
                                           _sample.dataType, blackData));
            }
        }
        if (plane == 0) {
            dimension = static_cast<GLsizei>(side / 2);
            blackData = blackChroma.data();
        }
    }
}

void CubeStore::makeFaceTextures(Textures& next, uint32_t side) const {
    ScopedNoPixelBuffer hostImage(GL_PIXEL_UNPACK_BUFFER);
    ScopedUnpackRowLength hostRows;
    const size_t n = size_t{side} * side;
    std::vector<uint8_t> black(n + 2 * (n / 4), 0);
    std::memset(black.data() + n, 0x7F, 2 * (n / 4));
    PAMRIX_GL(glGenTextures(GLsizei(NUM_CUBE_FACES), &next.faces[0]));
    PAMRIX_GL(glActiveTexture(GL_TEXTURE0));
    const GLsizei width = static_cast<GLsizei>(side);
    struct Unbind {
        ~Unbind() { PAMRIX_GL_UNCHECKED(glBindTexture(GL_TEXTURE_2D, 0)); }
    } unbind;
    for (size_t i = 0; i < NUM_CUBE_FACES; ++i) {
        PAMRIX_GL(glBindTexture(GL_TEXTURE_2D, next.faces[i]));
        PAMRIX_GL_UNCHECKED(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE));
        PAMRIX_GL_UNCHECKED(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE));
        PAMRIX_GL_UNCHECKED(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR));
        if (_mipmaps)
            PAMRIX_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR));
        else
            PAMRIX_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR));
        PAMRIX_GL(glPixelStorei(GL_UNPACK_ALIGNMENT, 1));
        PAMRIX_GL(glTexImage2D(GL_TEXTURE_2D, 0, GLint(_sample.internalFormat), width, 3 * width / 2, 0, _sample.format,
                               _sample.dataType, black.data()));
    }
}

// ---- frames --------------------------------------------------------------------

void CubeStore::takeFrame(const ReleasedFrame& frame) {
    if (_waitingFaces != 0 && _waiting.source != frame.source) copyWaiting(ALL_CUBE_FACES, nullptr);
    forgetFrame(frame.source);
    // Only the latest frame's buffers are kept by its stream.
    forgetHeldFaces();
    const bool rendered = _facesSampled != 0;
    const uint8_t faces = useCubeMaps() && rendered ? _facesSampled : ALL_CUBE_FACES;
    const bool regions = rendered && copiesRegions();
    try {
        copyFrame(frame, faces, regions ? &_regionsSampled : nullptr, nullptr);
    } catch (...) {
        // The renders' record stays: the next hand-over copies what this one
        // would have. The stream keeps its previous frame as the latest, so
        // this one's buffers may be written again unannounced.
        forgetHeldFaces();
        throw;
    }
    // Faces copied in part wait for the rest.
    uint8_t partial = 0;
    for (size_t face = 0; face < NUM_CUBE_FACES; ++face) {
        const bool inPart = regions && (faces & (1u << face)) != 0 && !_regionsSampled[face].whole();
        if (inPart) partial = uint8_t(partial | (1u << face));
        _regionsCopied[face] = inPart ? _regionsSampled[face] : kNoRegion;
    }
    _facesSampled = 0;
    _regionsSampled.fill(kNoRegion);
    _waitingFaces = uint8_t((ALL_CUBE_FACES & ~faces) | partial);
    if (_waitingFaces != 0) _waiting = frame;
}

void CubeStore::finishFrame(const void* source) {
    if (_waitingFaces != 0 && _waiting.source == source) copyWaiting(ALL_CUBE_FACES, nullptr);
    // The stream is about to write into the frame's buffers.
    if (_held.source == source) forgetHeldFaces();
}

void CubeStore::forgetFrame(const void* source) noexcept {
    if (_waiting.source == source) forgetFrames();
    if (_held.source == source) forgetHeldFaces();
}

void CubeStore::forgetFrames() noexcept {
    _waiting = ReleasedFrame{};
    _waitingFaces = 0;
    _regionsCopied.fill(kNoRegion);
    forgetHeldFaces();
}

void CubeStore::forgetHeldFaces() noexcept {
    // Their levels come from level 0 in the texture instead.
    _held = ReleasedFrame{};
    _heldFaces.fill(0);
}

void CubeStore::copyWaiting(uint8_t faces, const std::array<FaceRegion, NUM_CUBE_FACES>* needed) {
    faces &= _waitingFaces;
    if (faces == 0) return;
    // Called within other calls (a render, a borrow, a layout change): the
    // caller's unpack buffer binding, row length and alignment stay as they
    // were.
    ScopedNoPixelBuffer callerUnpackBuffer(GL_PIXEL_UNPACK_BUFFER);
    ScopedPixelRows callerUnpackRows(ScopedPixelRows::Unpack, 1);
    // What each face holds afterwards: the smallest rectangle round what it
    // holds and what is needed of it (all of it where nothing says).
    std::array<FaceRegion, NUM_CUBE_FACES> held{};
    if (needed != nullptr && copiesRegions())
        for (size_t face = 0; face < NUM_CUBE_FACES; ++face)
            if ((faces & (1u << face)) != 0) held[face] = unite(_regionsCopied[face], (*needed)[face]);
    // Faces that fail to arrive stay waiting: the next render tries again.
    copyFrame(_waiting, faces, &held, &_regionsCopied);
    for (size_t face = 0; face < NUM_CUBE_FACES; ++face) {
        if ((faces & (1u << face)) == 0) continue;
        const bool whole = held[face].whole();
        _regionsCopied[face] = whole ? kNoRegion : held[face];
        if (whole) _waitingFaces = uint8_t(_waitingFaces & ~(1u << face));
    }
    if (_waitingFaces == 0) forgetFrames();
}

void CubeStore::copyFrame(const ReleasedFrame& frame, uint8_t faces,
                          const std::array<FaceRegion, NUM_CUBE_FACES>* regions,
                          const std::array<FaceRegion, NUM_CUBE_FACES>* copied) {
    struct Unbind {
        ~Unbind() { PAMRIX_GL_UNCHECKED(glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0)); }
    } unbind;
    // Rows of the unpack buffers are planeWidth texels; a facet narrower than
    // its plane is copied in one call with that row length.
    ScopedUnpackRowLength uploadRows;
    uint64_t planeWidth = frame.width, planeHeight = frame.height;
    for (uint32_t plane = 0; plane < _sample.numPlanes; ++plane) {
        // With interleaved chroma plane 1's copies carry plane 2 too.
        if (plane == 2 && interleavedChroma()) break;
        const uint32_t faceSide = plane == 0 ? _side : _side / 2;
        facetCopies(*frame.facets, plane, planeWidth, planeHeight, faceSide, faces, _copies);
        // With regions the parts of the facets' copies are copied; a facet
        // gives at most four, room for which is kept.
        if (regions != nullptr) {
            _parts.clear();
            _parts.reserve(4 * _copies.size());
            for (const FacetCopy& copy : _copies)
                copiesBeyond(copy, (*regions)[copy.face], copied != nullptr ? (*copied)[copy.face] : kNoRegion, _parts);
        }
        const std::vector<FacetCopy>& toCopy = regions != nullptr ? _parts : _copies;
        const bool chroma = plane == 1 && interleavedChroma();
        // Interleaved chroma is read from both mapped planes (GL uploads
        // from unmapped buffers).
        const uint8_t* mapped[2] = {nullptr, nullptr};
        struct Unmap {
            const std::array<GLuint, 3>& buffers;
            const uint8_t** mapped;
            ~Unmap() {
                for (size_t i = 0; i < 2; ++i) {
                    if (mapped[i] == nullptr) continue;
                    PAMRIX_GL_UNCHECKED(glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffers[1 + i]));
                    PAMRIX_GL_UNCHECKED(glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER));
                }
            }
        } unmap{frame.buffers, mapped};
        if (chroma && !toCopy.empty()) {
            for (size_t i = 0; i < 2; ++i) {
                PAMRIX_GL(glBindBuffer(GL_PIXEL_UNPACK_BUFFER, frame.buffers[1 + i]));
                mapped[i] = mapBoundUnpackBufferForReading();
            }
            PAMRIX_GL(glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0));
        } else {
            PAMRIX_GL(glBindBuffer(GL_PIXEL_UNPACK_BUFFER, frame.buffers[plane]));
        }
        for (const FacetCopy& copy : toCopy) {
            if (chroma)
                copyInterleavedChroma(copy, mapped[0], mapped[1]);
            else
                copyPlane(copy);
            if (cpuMipmaps()) markLevelsChanged(frame, copy);
            if (useCubeMaps())
                _mipmapsStale = true;
            else
                _faceMipmapsStale[copy.face] = true;
        }
        if (plane == 0) {
            planeWidth /= 2;
            planeHeight /= 2;
        }
    }
}

void CubeStore::copyPlane(const FacetCopy& c) {
    GLenum target = GL_TEXTURE_2D, faceTarget = GL_TEXTURE_2D;
    GLuint texture = 0;
    uint64_t destX = c.destX, destY = c.destY;
    if (useCubeMaps()) {
        target = GL_TEXTURE_CUBE_MAP;
        texture = _cube[c.plane];
        faceTarget = _glCubeFaceID[c.face];
    } else {
        // The face texture stacks the planes: luma above, Cb and Cr side by
        // side below it.
        texture = _faces[c.face];
        if (c.plane == 1 || c.plane == 2) destY += _side;
        if (c.plane == 2) destX += _side / 2;
    }
    PAMRIX_GL(glActiveTexture(GL_TEXTURE0));
    PAMRIX_GL(glBindTexture(target, texture));
    PAMRIX_GL(glPixelStorei(GL_UNPACK_ALIGNMENT, 1));
    const uint64_t offset = (c.sourceY * c.rowLength + c.sourceX) * _sample.bytesPerSample;
    StridedRows stridedRows(c.width, c.height, c.rowLength);
    PAMRIX_GL(glTexSubImage2D(faceTarget, 0, GLint(destX), GLint(destY), GLsizei(c.width), GLsizei(c.height),
                              _sample.format, _sample.dataType, bufferOffset(offset)));
    PAMRIX_GL(glBindTexture(target, 0));
}

void CubeStore::uploadHostRows(GLuint texture, uint32_t face, const FacetCopy& c, const uint8_t* first) {
    // Host memory, rows of rowLength texel pairs.
    ScopedNoPixelBuffer hostImage(GL_PIXEL_UNPACK_BUFFER);
    PAMRIX_GL(glActiveTexture(GL_TEXTURE0));
    PAMRIX_GL(glBindTexture(GL_TEXTURE_CUBE_MAP, texture));
    PAMRIX_GL(glPixelStorei(GL_UNPACK_ALIGNMENT, 1));
    {
        StridedRows stridedRows(c.width, c.height, c.rowLength);
        PAMRIX_GL(glTexSubImage2D(_glCubeFaceID[face], 0, GLint(c.destX), GLint(c.destY), GLsizei(c.width),
                                  GLsizei(c.height), GL_RG, GL_UNSIGNED_BYTE, first));
    }
    PAMRIX_GL(glBindTexture(GL_TEXTURE_CUBE_MAP, 0));
}

void CubeStore::copyInterleavedChroma(const FacetCopy& c, const uint8_t* cb, const uint8_t* cr) {
    // A band of rows at a time into host memory, so that they are still in
    // the cache when the driver copies them; a band holds at least one row.
    constexpr size_t kBandBytes = size_t{256} << 10;
    if (_interleaved.size() < std::max<uint64_t>(kBandBytes, 2 * c.width))
        _interleaved.resize(std::max<uint64_t>(kBandBytes, 2 * c.width));
    const uint64_t rowsPerBand = _interleaved.size() / (2 * c.width);
    for (uint64_t row = 0; row < c.height; row += rowsPerBand) {
        const uint64_t rows = std::min(rowsPerBand, c.height - row);
        uint8_t* out = _interleaved.data();
        for (uint64_t r = 0; r < rows; ++r) {
            const uint64_t at = (c.sourceY + row + r) * c.rowLength + c.sourceX;
            interleaveBytes(cb + at, cr + at, out, c.width);
            out += 2 * c.width;
        }
        FacetCopy band = c;
        band.destY = c.destY + row;
        band.height = rows;
        band.rowLength = c.width;
        uploadHostRows(_cube[1], c.face, band, _interleaved.data());
    }
}

void CubeStore::markLevelsChanged(const ReleasedFrame& frame, const FacetCopy& c) {
    MipmapChain& chain = _chains[c.plane];
    if (chain.empty()) return;
    // A facet on part of a face leaves the face's levels to level 0 read
    // back from the texture.
    chain.markChanged(c.face);
    const uint8_t bit = uint8_t(1u << c.face);
    _heldFaces[c.plane] = uint8_t(_heldFaces[c.plane] & ~bit);
    if (!c.wholeFace()) return;
    if (_held.source != frame.source || _held.buffers != frame.buffers) {
        forgetHeldFaces();
        _held = frame;
    }
    _heldFaces[c.plane] = uint8_t(_heldFaces[c.plane] | bit);
    _heldCopies[c.plane][c.face] = c;
}

void CubeStore::buildHeldFaces(size_t plane, uint8_t faces, size_t topLevel) {
    faces &= _heldFaces[plane];
    if (faces == 0 || topLevel == 0) return;
    // The frame's buffers mapped for reading, unbound while the levels are
    // uploaded from host memory; unmapped however the building ends.
    const bool pair = plane == 1 && interleavedChroma();
    const uint8_t* mapped[2] = {nullptr, nullptr};
    struct Unmap {
        const std::array<GLuint, 3>& buffers;
        size_t first;
        const uint8_t** mapped;
        ~Unmap() {
            for (size_t i = 0; i < 2; ++i) {
                if (mapped[i] == nullptr) continue;
                PAMRIX_GL_UNCHECKED(glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffers[first + i]));
                PAMRIX_GL_UNCHECKED(glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER));
            }
            PAMRIX_GL_UNCHECKED(glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0));
        }
    } unmap{_held.buffers, plane, mapped};
    for (size_t i = 0; i < (pair ? 2u : 1u); ++i) {
        PAMRIX_GL(glBindBuffer(GL_PIXEL_UNPACK_BUFFER, _held.buffers[plane + i]));
        mapped[i] = mapBoundUnpackBufferForReading();
    }
    PAMRIX_GL(glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0));
    MipmapChain& chain = _chains[plane];
    const size_t bpt = chain.bytesPerTexel();
    for (uint32_t face = 0; face < NUM_CUBE_FACES; ++face) {
        if ((faces & (1u << face)) == 0) continue;
        const FacetCopy& c = _heldCopies[plane][face];
        const uint64_t first = c.sourceY * c.rowLength + c.sourceX;
        const uint8_t* texels = nullptr;
        size_t rowBytes = 0;
        if (pair) {
            // Cb and Cr of the face side by side into the scratch's level-0
            // region (room for a luma face, twice a chroma face).
            uint8_t* base = _mipScratch.region(0);
            for (uint64_t row = 0; row < c.height; ++row)
                interleaveBytes(mapped[0] + first + row * c.rowLength, mapped[1] + first + row * c.rowLength,
                                base + row * c.width * 2, c.width);
            texels = base;
            rowBytes = c.width * 2;
        } else {
            texels = mapped[0] + first * bpt;
            rowBytes = c.rowLength * bpt;
        }
        chain.buildFrom(face, texels, rowBytes, topLevel, planeStorage(plane).format, _sample.dataType, _mipScratch);
        _heldFaces[plane] = uint8_t(_heldFaces[plane] & ~(1u << face));
    }
}

// ---- renders -------------------------------------------------------------------

size_t CubeStore::prepareForRender(const CubeSampling& sampling) {
    const uint8_t sampledFaces = sampling.faces;
    if (!useCubeMaps()) {
        for (size_t i = 0; i < NUM_CUBE_FACES; ++i) {
            PAMRIX_GL(glActiveTexture(GLenum(GL_TEXTURE0 + i)));
            PAMRIX_GL(glBindTexture(GL_TEXTURE_2D, _faces[i]));
            if (_mipmaps && _faceMipmapsStale[i]) PAMRIX_GL(glGenerateMipmap(GL_TEXTURE_2D));
            _faceMipmapsStale[i] = false;
        }
        return NUM_CUBE_FACES;
    }
    // What renders sample decides what the next hand-over copies.
    _facesSampled |= sampledFaces;
    uint8_t missing = uint8_t(_waitingFaces & sampledFaces);
    for (size_t face = 0; face < NUM_CUBE_FACES; ++face) {
        if ((sampledFaces & (1u << face)) == 0) continue;
        _regionsSampled[face] = unite(_regionsSampled[face], sampling.regions[face]);
        if (_regionsCopied[face].contains(sampling.regions[face])) missing = uint8_t(missing & ~(1u << face));
    }
    // What the render reaches of the latest frame's waiting faces beyond
    // what arrived of them comes now.
    if (missing != 0) copyWaiting(missing, &sampling.regions);
    // Luma has the largest faces: where it magnifies, so do the others.
    const bool levelZeroOnly =
        _mipmaps && _paths.levelZeroFiltering && highestLevelSampled(sampling.maxStep, _side) == 0;
    if (_mipmapsStale && cpuMipmaps()) {
        // Only the faces and levels this render can sample are brought up to
        // date, the rest when a render samples them: from the frame where
        // its stream keeps it, else from the texture.
        ScopedNoPixelBuffer hostImage(GL_PIXEL_UNPACK_BUFFER);
        ScopedUnpackRowLength hostRows;
        ScopedHostPackLayout levelZeroReads;
        PAMRIX_GL(glPixelStorei(GL_UNPACK_ALIGNMENT, 1));
        bool stale = false;
        for (size_t plane = 0; plane < _sample.numPlanes; ++plane) {
            PAMRIX_GL(glActiveTexture(GLenum(GL_TEXTURE0 + plane)));
            PAMRIX_GL(glBindTexture(GL_TEXTURE_CUBE_MAP, cubeTexture(plane)));
            if (plane == 2 && interleavedChroma()) continue; // levels built with plane 1
            const uint32_t side = plane == 0 ? _side : _side / 2;
            const size_t top = highestLevelSampled(sampling.maxStep, side);
            buildHeldFaces(plane, sampledFaces, top);
            _chains[plane].rebuildAndUpload(planeStorage(plane).format, _sample.dataType, _mipScratch, sampledFaces,
                                            top);
            stale = stale || _chains[plane].anyChanged();
        }
        _mipmapsStale = stale;
    } else {
        for (size_t plane = 0; plane < _sample.numPlanes; ++plane) {
            PAMRIX_GL(glActiveTexture(GLenum(GL_TEXTURE0 + plane)));
            PAMRIX_GL(glBindTexture(GL_TEXTURE_CUBE_MAP, cubeTexture(plane)));
            const bool sharedTexture = plane == 2 && interleavedChroma();
            if (_mipmaps && _mipmapsStale && !levelZeroOnly && !sharedTexture)
                PAMRIX_GL(glGenerateMipmap(GL_TEXTURE_CUBE_MAP));
        }
        if (!levelZeroOnly) _mipmapsStale = false;
    }
    if (_mipmaps) setMinFilter(levelZeroOnly ? MinFilter::LevelZero : MinFilter::Mipmapped);
    return _sample.numPlanes;
}

void CubeStore::setMinFilter(MinFilter wanted) {
    if (_minFilter == wanted) return;
    // Each plane's cube is bound on its unit; a failure part-way leaves the
    // filters unknown, to be set again by the next render.
    _minFilter = MinFilter::Unknown;
    const GLint filter = wanted == MinFilter::LevelZero ? GLint(GL_LINEAR) : GLint(GL_LINEAR_MIPMAP_LINEAR);
    for (size_t plane = 0; plane < planesWithStorage(); ++plane) {
        PAMRIX_GL(glActiveTexture(GLenum(GL_TEXTURE0 + plane)));
        PAMRIX_GL(glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, filter));
    }
    _minFilter = wanted;
}

} // namespace zelvo::pamrix
