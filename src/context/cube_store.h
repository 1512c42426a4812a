// The cube-texture store of a context: what the frames of its streams
// become. It owns the plane textures (one cube map per plane, or six 2D face
// textures with the I420 planes stacked), their mip chains, the faces the
// renders sampled and the frame that waits to be copied. Streams hand it a
// description of each frame they release; renders ask it to make the faces
// they sample ready. It never calls a stream.
//
// Deferred faces. A hand-over copies into the cube the faces that the
// renders since the previous hand-over sampled (all of them when nothing
// rendered, and always on 2D face textures); without mip levels only the
// regions of those faces that the renders reached, with the texels their
// filter reads. The rest of that frame stays in its frame buffers and is
// copied when a render samples it (without mip levels, of each face the
// rectangle round what arrived and what the render reaches; else the whole
// face); when the stream lends that buffer out again, changes its layout or
// goes (finishFrame); and before another stream's frame is taken. A render
// therefore always shows the latest frame wherever it samples.
//
// With CPU mip levels, a face's levels are built when a render samples
// them: from the latest frame's buffers while the stream keeps that frame
// (the face came whole from one facet of it), else from level 0 read back
// from the texture. The textures hold the only copy of the levels; one
// scratch serves every face and plane.
//
// Every change of the textures commits or rolls back: new textures and mip
// chains are made first and the previous ones released after, so that a
// failure leaves the previous state whole.
#pragma once

#include "base/gl_object.h"
#include "context/mipmap_chain.h"
#include "layout/layout_info.h"
#include "platform/gl.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace zelvo::pamrix {

constexpr size_t NUM_CUBE_FACES = 6;
constexpr GLenum BGRA_PIXEL_DATA_FORMAT = GL_UNSIGNED_INT_8_8_8_8_REV;

// The six GL cube-map face targets in cube face order (face index = facet
// type - 1): -X, +X, -Z, +Z, +Y, -Y.
extern const std::vector<GLenum> _glCubeFaceID;

// Sets of cube faces: bit i for face i of _glCubeFaceID.
constexpr uint8_t ALL_CUBE_FACES = 0x3F;

// A rectangle of a cube face in GL's texture coordinates of the face: s
// along its rows, t down its rows from the first, each 0 to 1.
struct FaceRegion {
    float s0 = 0, t0 = 0, s1 = 1, t1 = 1;
    bool whole() const { return s0 <= 0 && t0 <= 0 && s1 >= 1 && t1 >= 1; }
    // An empty region (s0 > s1 or t0 > t1) contains nothing.
    bool contains(const FaceRegion& r) const {
        return s0 <= s1 && t0 <= t1 && s0 <= r.s0 && t0 <= r.t0 && s1 >= r.s1 && t1 >= r.t1;
    }
};

// What a render samples of the cube: the faces, an upper bound of the step
// of the face coordinates (-1 to 1 across a face) from a pixel to its
// neighbour anywhere on them (infinite where unknown), and per face the
// region the directions of its pixels reach (whole faces where unknown;
// the texels the filter reads around it are the store's to add).
struct CubeSampling {
    uint8_t faces = ALL_CUBE_FACES;
    float maxStep = std::numeric_limits<float>::infinity();
    std::array<FaceRegion, NUM_CUBE_FACES> regions{};
};

// How a context stores and fills its cube, fixed when it is made.
struct UploadPaths {
    // Six 2D textures with the I420 planes stacked instead of cube maps
    // (I420 only; taken anyway where a cube map would exceed GL's limit).
    bool faceTextures = false;
    // Mip levels built on the CPU instead of by glGenerateMipmap (cube maps
    // only): a software rasteriser runs one blit per face and level, which
    // costs more than reducing the frame in host memory.
    bool cpuMipmaps = false;
    // I420 on cube maps: Cb and Cr in one two-channel cube, so that a pixel
    // samples two textures instead of three. Worth the interleaving on a
    // software rasteriser, where sampling dominates; a GPU samples cheaply
    // and reads mapped buffers slowly.
    bool interleavedChroma = false;
    // Mipmapped cubes: a render in which every pixel magnifies samples with
    // the bilinear filter alone (its texels are level 0's either way, and a
    // software rasteriser samples without the level of detail much more
    // cheaply), and the levels wait for a render that minifies.
    bool levelZeroFiltering = true;
};

// The paths for a GL renderer (GL_RENDERER) and sample format. Deterministic:
// two contexts on one renderer fill their cubes the same way.
UploadPaths chooseUploadPaths(const char* renderer, bool i420);

namespace testseam {
// Paths every context made from now on takes instead (null: the chosen ones).
void setUploadPathsOverride(const UploadPaths* paths);
} // namespace testseam

// The texel format of the frames.
struct SampleFormat {
    bool i420;
    size_t numPlanes;
    size_t bytesPerSample;
    GLenum internalFormat;
    GLenum format;
    GLenum dataType;
};
SampleFormat sampleFormatFor(bool i420);

// How a plane's cube texture stores its texels.
struct CubePlaneStorage {
    GLint internalFormat;
    GLenum format;
    size_t bytesPerTexel;
};
// With interleaved chroma plane 1's cube holds Cb and Cr in two channels.
CubePlaneStorage cubePlaneStorage(const SampleFormat& sample, bool interleavedChroma, size_t plane);

// One facet's rectangle of a plane and where it goes on its face: texels of
// the plane from (sourceX, sourceY), rows rowLength texels apart, to
// (destX, destY) of the face's texture of that plane.
struct FacetCopy {
    uint32_t plane;
    uint32_t face;
    uint64_t sourceX, sourceY, rowLength;
    uint64_t destX, destY, width, height;
    uint64_t faceSide;
    bool wholeFace() const { return destX == 0 && destY == 0 && width == faceSide && height == faceSide; }
};

// The copies of the facets of a planeWidth x planeHeight plane that lie on
// one of the given faces of side faceSide, one source pixel per texel, in
// layout order; facets without pixels of their own give none.
void facetCopies(const std::vector<Facet>& facets, uint32_t plane, uint64_t planeWidth, uint64_t planeHeight,
                 uint32_t faceSide, uint8_t faces, std::vector<FacetCopy>& copies);

// A frame a stream released: the unpack buffer of each plane (unmapped,
// alive until the stream calls finishFrame and forgetFrame), its facets
// (the stream's, unchanged until then) and its size.
struct ReleasedFrame {
    const void* source = nullptr;
    std::array<GLuint, 3> buffers{};
    const std::vector<Facet>* facets = nullptr;
    uint64_t width = 0, height = 0;
};

class CubeStore {
public:
    CubeStore(const SampleFormat& sample, const UploadPaths& paths, bool mipmaps);
    CubeStore(const CubeStore&) = delete;
    CubeStore& operator=(const CubeStore&) = delete;

    // Textures whose faces are side texels wide (black; the waiting frame is
    // dropped). Commits or rolls back.
    void resize(uint32_t side);
    // A frame released with upload: the waiting frame of another source is
    // copied first, then this one's faces as the header says.
    void takeFrame(const ReleasedFrame& frame);
    // Copies the faces source's frame has still waiting.
    void finishFrame(const void* source);
    // Drops source's waiting frame (it goes) or any.
    void forgetFrame(const void* source) noexcept;
    void forgetFrames() noexcept;
    // Makes what a render samples ready and binds the textures to units 0 on;
    // returns the number of units bound.
    size_t prepareForRender(const CubeSampling& sampling);

    uint32_t side() const { return _side; }
    bool useCubeMaps() const { return !_faceTextures; }
    bool cpuMipmaps() const { return _mipmaps && _paths.cpuMipmaps && useCubeMaps(); }
    bool interleavedChroma() const { return _paths.interleavedChroma && useCubeMaps(); }
    bool cubeChromaInterleaved() const { return _paths.interleavedChroma; }
    const UploadPaths& paths() const { return _paths; }
    const SampleFormat& sample() const { return _sample; }
    size_t planesWithStorage() const { return _paths.interleavedChroma ? 2 : _sample.numPlanes; }
    CubePlaneStorage planeStorage(size_t plane) const {
        return cubePlaneStorage(_sample, _paths.interleavedChroma, plane);
    }
    // With interleaved chroma plane 2 shares plane 1's texture (its second
    // channel).
    GLuint cubeTexture(size_t plane) const { return _cube[plane == 2 && interleavedChroma() ? 1 : plane]; }
    GLuint faceTexture(size_t face) const { return _faces[face]; }

private:
    struct Textures;
    void makeCubeTextures(Textures& next, uint32_t side) const;
    void makeFaceTextures(Textures& next, uint32_t side) const;
    // Brings each of the waiting frame's faces among faces to the smallest
    // rectangle round what arrived of it and what needed asks of it (the
    // whole face where needed is null or regions are not copied), copying
    // only what had not arrived.
    void copyWaiting(uint8_t faces, const std::array<FaceRegion, NUM_CUBE_FACES>* needed);
    // Copies the faces of the frame among faces: whole where regions is
    // null, else the texels of each face's region with the filter's margin
    // that are not those of its region in copied (if any).
    void copyFrame(const ReleasedFrame& frame, uint8_t faces, const std::array<FaceRegion, NUM_CUBE_FACES>* regions,
                   const std::array<FaceRegion, NUM_CUBE_FACES>* copied);
    // Regions of faces copied instead of whole faces: cube maps without mip
    // levels (a level is built from all of level 0).
    bool copiesRegions() const { return useCubeMaps() && !_mipmaps; }
    void copyPlane(const FacetCopy& copy);
    void copyInterleavedChroma(const FacetCopy& copy, const uint8_t* cb, const uint8_t* cr);
    // With CPU mip levels: the face of the copy changed; a whole face stays
    // to be built from the frame.
    void markLevelsChanged(const ReleasedFrame& frame, const FacetCopy& copy);
    void forgetHeldFaces() noexcept;
    // Levels 1 to the level a render samples of the held faces among faces,
    // from the held frame's buffers, uploaded into the cube bound on the
    // active unit.
    void buildHeldFaces(size_t plane, uint8_t faces, size_t topLevel);
    void uploadHostRows(GLuint texture, uint32_t face, const FacetCopy& copy, const uint8_t* first);

    SampleFormat _sample;
    UploadPaths _paths;
    bool _mipmaps;
    uint32_t _side = 0;
    bool _faceTextures = false;
    GlNames<GlTextureKind, 3> _cube;
    GlNames<GlTextureKind, NUM_CUBE_FACES> _faces;
    std::array<MipmapChain, 3> _chains;
    MipScratch _mipScratch;
    bool _mipmapsStale = false;
    std::array<bool, NUM_CUBE_FACES> _faceMipmapsStale{};
    // The minifying filter the cube textures have: the mipmapped one (as
    // made), level 0's bilinear one, or unknown after a failed change.
    enum class MinFilter { Mipmapped, LevelZero, Unknown };
    MinFilter _minFilter = MinFilter::Mipmapped;
    void setMinFilter(MinFilter wanted);
    // What the renders since the last hand-over sampled (none: no render),
    // with the regions of those faces they reached.
    uint8_t _facesSampled = 0;
    std::array<FaceRegion, NUM_CUBE_FACES> _regionsSampled{};
    // The waiting frame and its faces not wholly copied yet (none: no frame),
    // with the region of each that arrived (empty: none of it).
    ReleasedFrame _waiting;
    uint8_t _waitingFaces = 0;
    std::array<FaceRegion, NUM_CUBE_FACES> _regionsCopied{};
    // With CPU mip levels: the latest frame copied, while its stream keeps
    // it, and per plane the faces that came whole from one of its facets
    // and whose levels are still to be built, with that facet.
    ReleasedFrame _held;
    std::array<uint8_t, 3> _heldFaces{};
    std::array<std::array<FacetCopy, NUM_CUBE_FACES>, 3> _heldCopies{};
    // Scratch of the copies, kept so that a hand-over allocates nothing.
    std::vector<FacetCopy> _copies, _parts;
    std::vector<uint8_t> _interleaved;
};

} // namespace zelvo::pamrix
