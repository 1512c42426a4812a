// Mip levels of a cube-map plane built on the CPU. Where the driver runs one
// blit per face and level (a software rasteriser spends a fixed time on each,
// whatever its size), reducing the frame in host memory and uploading the
// levels costs a fraction of that. The reduction follows the driver's: every
// texel of a level is the bilinear sample of the level above at the texel's
// centre, which for an even side is the mean of a 2 x 2 block.
//
// The texture is the only copy of the levels: a face's levels are built one
// from the other in a scratch shared by the planes of a cube and uploaded as
// they are made; a face whose higher levels are built later starts from the
// highest level the texture holds of the current frame, read back.
#pragma once

#include "platform/gl.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelvo::pamrix {

// Working memory of the chains of one cube: room for the largest face's
// level 0 and for its level 1. A face's odd levels go to the second region,
// its even levels above 0 (and a level 0 read back) to the first, so that
// every level is made from the one above without a copy.
class MipScratch {
public:
    // Room for faces of up to side texels of bytesPerTexel bytes (both the
    // largest of the planes). A failed allocation leaves it as it was.
    void allocate(uint32_t side, size_t bytesPerTexel);
    void release() noexcept;
    bool empty() const { return _storage.empty(); }
    size_t bytes() const { return _storage.size(); }
    // Where level `level` of a face is built.
    uint8_t* region(size_t level) { return _storage.data() + ((level & 1) != 0 ? _baseBytes : 0); }
    uint32_t* sampleIndex() { return _sampleIndex.data(); }
    uint32_t* sampleWeight() { return _sampleWeight.data(); }

private:
    std::vector<uint8_t> _storage;
    size_t _baseBytes = 0;
    // Per-axis sample positions for odd sides (index and weight of 256).
    std::vector<uint32_t> _sampleIndex;
    std::vector<uint32_t> _sampleWeight;
};

class MipmapChain {
public:
    // The levels of six square faces of side texels, all of them the
    // texture's initial content.
    void allocate(uint32_t side, size_t bytesPerTexel);
    void release() noexcept;
    bool empty() const { return _side == 0; }

    // Number of levels, level 0 included, and the side of one.
    size_t levels() const { return _levels; }
    uint32_t levelSide(size_t level) const;
    size_t bytesPerTexel() const { return _bytesPerTexel; }

    // Level 0 of the face changed in the texture; the higher levels follow
    // when a render samples them.
    void markChanged(size_t face) {
        _current[face] = 0;
        _changed[face] = _levels > 1;
    }
    bool changed(size_t face) const { return _changed[face]; }
    bool anyChanged() const;

    // Level 0 of a face changed to `texels` (side x side, rows rowBytes
    // apart): levels 1 to topLevel built from them and uploaded into the
    // cube map bound to GL_TEXTURE_CUBE_MAP on the active unit, the higher
    // ones left for when a render samples them. The caller has no unpack
    // buffer bound, row length 0 and alignment 1. texels may be scratch's
    // region(0).
    void buildFrom(size_t face, const uint8_t* texels, size_t rowBytes, size_t topLevel, GLenum format, GLenum type,
                   MipScratch& scratch);

    // Brings levels 1 to topLevel of every changed face in `faces` (bit i
    // for face i) up to date and uploads them into the cube map bound to
    // GL_TEXTURE_CUBE_MAP on the active unit, starting from the highest
    // level of the current frame the texture holds, read back. Other faces
    // and levels keep what they hold until asked for. Host memory on both
    // sides: the caller has no unpack or pack buffer bound, row lengths 0
    // and alignments 1.
    void rebuildAndUpload(GLenum format, GLenum type, MipScratch& scratch, uint8_t faces = 0x3F,
                          size_t topLevel = SIZE_MAX);

private:
    // Levels from+1 to top of a face from level `from` in src (rows rowBytes
    // apart), each uploaded once made.
    void build(size_t face, const uint8_t* src, size_t rowBytes, size_t from, size_t top, GLenum format, GLenum type,
               MipScratch& scratch);

    size_t _levels = 0;
    size_t _bytesPerTexel = 1;
    uint32_t _side = 0;
    // Per face: some level above 0 is not yet the current frame's; the
    // highest level of the texture that is.
    std::array<bool, 6> _changed{};
    std::array<size_t, 6> _current{};
};

// One level from the one above: src is srcSide x srcSide (rows srcRowBytes
// apart), dst dstSide x
// dstSide, bytesPerTexel interleaved channels. index/weight hold at least
// dstSide entries of scratch for sides that do not halve exactly.
void reduceLevel(const uint8_t* src, uint32_t srcSide, size_t srcRowBytes, uint8_t* dst, uint32_t dstSide,
                 size_t bytesPerTexel, uint32_t* index, uint32_t* weight);

} // namespace zelvo::pamrix
